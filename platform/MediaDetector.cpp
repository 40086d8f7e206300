/*
 * Lists a file's streams as MediaStreamInfo records, read through AvFileInput and libavformat.
 * DetectMediaStreams opens the file and takes the container's length. When that length is only a
 * bit-rate guess, LengthsFromPackets replaces it with per-stream spans measured from packet time
 * stamps. Each stream then takes its own measured or stated length, falling back to the
 * container's. Video and audio streams get their kind-specific fields; any other stream stays
 * Other, with only a length.
 */
#include "MediaDetector.h"

#include "AvFileInput.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
}

namespace {

// Negative values become 0 and values above INT_MAX become INT_MAX, so a 5000000000 bit rate reads
// as INT_MAX.
int ClampToInt(int64_t v)
{
    if (v < 0)
        return 0;
    return v > INT_MAX ? INT_MAX : int(v);
}

double Seconds(int64_t value, AVRational base)
{
    // Unknown, non-positive or unusable values give 0.0, which callers treat as "no length".
    if (value == AV_NOPTS_VALUE || value <= 0 || base.den == 0)
        return 0.0;
    return double(value) * av_q2d(base);
}

// Where the header's length is only a guess from its bit rate (elementary
// streams), each stream's length from its packets' time stamps. Reading stops
// after kReadLimit bytes; the rest of the file is then reckoned at the same rate.
std::vector<double> LengthsFromPackets(AVFormatContext* format)
{
    // 64 MiB of packet payload.
    constexpr int64_t kReadLimit = 64 << 20;
    std::vector<int64_t> first(format->nb_streams, AV_NOPTS_VALUE);
    std::vector<int64_t> last(format->nb_streams, AV_NOPTS_VALUE);
    AVPacket* packet = av_packet_alloc();
    if (!packet)
        return {};
    int64_t bytes = 0;
    bool cut = false;
    while (av_read_frame(format, packet) >= 0) {
        const unsigned i = unsigned(packet->stream_index);
        const int64_t ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        // A container without a header may add streams while it is read.
        if (i < first.size() && ts != AV_NOPTS_VALUE) {
            if (first[i] == AV_NOPTS_VALUE || ts < first[i])
                first[i] = ts;
            // The last packet's duration is added, so the span covers that packet too: first pts 0
            // and last pts 900 with duration 100 give 1000 ticks.
            const int64_t end = ts + std::max<int64_t>(packet->duration, 0);
            if (last[i] == AV_NOPTS_VALUE || end > last[i])
                last[i] = end;
        }
        bytes += packet->size;
        av_packet_unref(packet);
        if (bytes > kReadLimit) {
            cut = true;
            break;
        }
    }
    // The read position is taken after the loop stops; avio_size may be negative for unsized
    // input, and then no scaling happens.
    const int64_t read = format->pb ? avio_tell(format->pb) : 0;
    const int64_t size = format->pb ? avio_size(format->pb) : 0;
    av_packet_free(&packet);
    // Only a cut read is scaled: 64 MiB read of a 256 MiB file multiplies every length by 4.
    const double scale = cut && read > 0 && size > read ? double(size) / double(read) : 1.0;
    std::vector<double> lengths(first.size(), 0.0);
    for (unsigned i = 0; i < first.size(); ++i)
        if (first[i] != AV_NOPTS_VALUE && last[i] > first[i])
            lengths[i] = double(last[i] - first[i]) * av_q2d(format->streams[i]->time_base) * scale;
    return lengths;
}

}  // namespace

int DetectMediaStreams(const std::string& path, std::vector<MediaStreamInfo>* streams)
{
    if (!streams)
        return AVERROR(EINVAL);
    streams->clear();

    AvFileInput input;
    int rc = input.Open(path);
    if (rc < 0)
        return rc;
    AVFormatContext* format = input.Format();
    double containerLength = Seconds(format->duration, AVRational{1, AV_TIME_BASE});
    std::vector<double> measured;
    // Streams keep their header lengths unless libavformat guessed them from the bit rate.
    if (format->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE) {
        measured = LengthsFromPackets(format);
        const auto longest = std::max_element(measured.begin(), measured.end());
        if (longest != measured.end() && *longest > 0.0)
            containerLength = *longest;
    }
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* stream = format->streams[i];
        const AVCodecParameters* par = stream->codecpar;
        MediaStreamInfo s;
        // Measured length first, then the stream's own duration, then the container's length.
        s.length = i < measured.size() && measured[i] > 0.0 ? measured[i] : Seconds(stream->duration, stream->time_base);
        if (s.length <= 0.0)
            s.length = containerLength;
        if (par->codec_type == AVMEDIA_TYPE_VIDEO &&
            !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            s.kind = MediaStreamKind::Video;
            AVRational rate = stream->avg_frame_rate;
            if (rate.num <= 0 || rate.den <= 0)
                rate = stream->r_frame_rate;
            s.frameRate = (rate.num > 0 && rate.den > 0) ? av_q2d(rate) : 0.0;
            s.width = par->width;
            // A negative height is stored as its absolute value.
            s.height = par->height < 0 ? -par->height : par->height;
            s.bitRate = ClampToInt(par->bit_rate);
        } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
            s.kind = MediaStreamKind::Audio;
            // The bit rate divided by 8 gives bytes per second.
            s.avgBytesPerSecond = ClampToInt(par->bit_rate / 8);
            s.bitRate = ClampToInt(par->bit_rate);
            s.sampleRate = par->sample_rate;
            s.channels = par->ch_layout.nb_channels;
        }
        streams->push_back(s);
    }
    // Success even when the file has no streams; the vector is then empty.
    return 0;
}
