#include "MediaDetector.h"

#include "AvFileInput.h"

#include <cerrno>
#include <climits>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
}

namespace {

int ClampToInt(int64_t v)
{
    if (v < 0)
        return 0;
    return v > INT_MAX ? INT_MAX : int(v);
}

double Seconds(int64_t value, AVRational base)
{
    if (value == AV_NOPTS_VALUE || value <= 0 || base.den == 0)
        return 0.0;
    return double(value) * av_q2d(base);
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
    const AVFormatContext* format = input.Format();
    const double containerLength = Seconds(format->duration, AVRational{1, AV_TIME_BASE});
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* stream = format->streams[i];
        const AVCodecParameters* par = stream->codecpar;
        MediaStreamInfo s;
        s.length = Seconds(stream->duration, stream->time_base);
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
            s.height = par->height < 0 ? -par->height : par->height;
            s.bitRate = ClampToInt(par->bit_rate);
        } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
            s.kind = MediaStreamKind::Audio;
            s.avgBytesPerSecond = ClampToInt(par->bit_rate / 8);
            s.bitRate = ClampToInt(par->bit_rate);
            s.sampleRate = par->sample_rate;
            s.channels = par->ch_layout.nb_channels;
        }
        streams->push_back(s);
    }
    return 0;
}
