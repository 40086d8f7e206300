#include "MediaGraphFfmpeg.h"

#include "AvFileInput.h"
#include "ThreadOrder.h"

#include <gst/app/gstappsrc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <initializer_list>
#include <mutex>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace mediagraph::detail {

namespace {

constexpr AVRational kNanoseconds{1, 1000000000};
// How many packets a file without a stated length is read for its length.
constexpr int kMaxScanPackets = 500000;
// How many packets of a stream may give no frame at all before the stream
// counts as undecodable: a bound on data, not time, so a slow machine
// judges a file as a fast one does. Far more than any file needs before its
// first key frame.
constexpr int kMaxUndecodedPackets = 1000;
// A start later than this counts as a gap before the streams, not as the
// delay of their first pictures.
constexpr int64_t kLateStartUs = 500000;

std::atomic<uint64_t> g_packetsRead{0};

bool AddToBin(GstElement* bin, GstElement* element)
{
    // The bin takes over a floating reference; a plain one stays ours.
    const bool floating = g_object_is_floating(element);
    const bool added = gst_bin_add(GST_BIN(bin), element);
    if (!floating)
        gst_object_unref(element);
    return added;
}

void DropElement(GstElement* element)
{
    if (!element)
        return;
    if (g_object_is_floating(element))
        gst_object_ref_sink(element);
    gst_object_unref(element);
}

// The stream FFmpeg would pick of one kind, when it has a decoder for it.
int DecodableStream(AVFormatContext* format, AVMediaType type)
{
    const AVCodec* decoder = nullptr;
    int index = av_find_best_stream(format, type, -1, -1, &decoder, 0);
    if (index < 0 || !decoder)
        return -1;
    const AVStream* stream = format->streams[index];
    if (type == AVMEDIA_TYPE_VIDEO &&
        ((stream->disposition & AV_DISPOSITION_ATTACHED_PIC) || stream->codecpar->width <= 0 ||
         stream->codecpar->height <= 0))
        return -1;
    if (type == AVMEDIA_TYPE_AUDIO && stream->codecpar->sample_rate <= 0)
        return -1;
    return index;
}

int64_t StartMicroseconds(const AVFormatContext* format)
{
    return format->start_time != AV_NOPTS_VALUE ? format->start_time : 0;
}

// How many quarter turns clockwise pictures need to stand upright, read
// from a display matrix as ffmpeg reads it when converting.
int QuarterTurns(const uint8_t* matrix, size_t size)
{
    if (!matrix || size < 9 * sizeof(int32_t))
        return 0;
    const double rotation = av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
    if (std::isnan(rotation))
        return 0;
    double theta = -std::round(rotation);
    theta -= 360 * std::floor(theta / 360 + 0.9 / 360);
    for (int turns = 1; turns <= 3; ++turns) {
        if (std::fabs(theta - 90.0 * turns) < 1.0)
            return turns;
    }
    return 0;
}

// From the file's start to the end of the last of the given streams, from
// their stated starts and lengths; -1 when one of them does not state both.
gint64 StreamsExtentNs(const AVFormatContext* format, std::initializer_list<int> streams)
{
    gint64 end = -1;
    for (int index : streams) {
        if (index < 0)
            continue;
        const AVStream* stream = format->streams[index];
        if (stream->start_time == AV_NOPTS_VALUE || stream->duration == AV_NOPTS_VALUE || stream->duration <= 0)
            return -1;
        end = std::max(end, av_rescale_q(stream->start_time + stream->duration, stream->time_base, kNanoseconds));
    }
    return end < 0 ? -1 : end - StartMicroseconds(format) * 1000;
}

// Whether the file's length is only a guess from its bit rate: a bare
// video stream, which has no stamps to say it.
bool LengthFromBitRate(const AVFormatContext* format)
{
    return format->nb_streams == 1 && format->streams[0]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
           format->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE;
}

// Whether the stream's time stamps stay put (FFmpeg stamps every RealAudio
// 14.4 packet 0): read from the first few of its packets.
bool FlatStamps(AVFormatContext* format, int stream)
{
    if (stream < 0)
        return false;
    AVPacket* packet = av_packet_alloc();
    if (!packet)
        return false;
    int seen = 0;
    bool flat = true;
    int64_t first = AV_NOPTS_VALUE;
    for (int n = 0; n < 2000 && seen < 8 && av_read_frame(format, packet) >= 0; ++n) {
        if (packet->stream_index == stream) {
            const int64_t ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
            if (seen++ == 0)
                first = ts;
            else if (ts != AV_NOPTS_VALUE && ts > first)
                flat = false;
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    return seen > 1 && flat;
}

// The end of the last packet of the given streams, for containers that do
// not state their length. Stamps that do not move forward count as missing:
// such a packet starts where the one before ended.
gint64 ScanDurationNs(AVFormatContext* format, int video, int audio)
{
    AVPacket* packet = av_packet_alloc();
    if (!packet)
        return -1;
    const gint64 start = StartMicroseconds(format) * 1000;
    gint64 end = -1;
    int64_t last[2] = {AV_NOPTS_VALUE, AV_NOPTS_VALUE};
    int64_t next[2] = {AV_NOPTS_VALUE, AV_NOPTS_VALUE};
    for (int n = 0; n < kMaxScanPackets && av_read_frame(format, packet) >= 0; ++n) {
        const int index = packet->stream_index;
        const int k = index == video ? 0 : index == audio ? 1 : -1;
        if (k >= 0) {
            int64_t ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
            int64_t length = packet->duration;
            const AVCodecParameters* par = format->streams[index]->codecpar;
            if (length <= 0 && k == 1 && par->sample_rate > 0) {
                const int samples = av_get_audio_frame_duration2(format->streams[index]->codecpar, packet->size);
                length = av_rescale_q(samples, AVRational{1, par->sample_rate}, format->streams[index]->time_base);
            }
            length = std::max<int64_t>(length, 0);
            // Video stamps come in decoding order; only sound stamps must rise.
            if (k == 1 && last[k] != AV_NOPTS_VALUE && (ts == AV_NOPTS_VALUE || ts <= last[k]))
                ts = next[k];
            else if (ts != AV_NOPTS_VALUE)
                last[k] = ts;
            if (ts != AV_NOPTS_VALUE) {
                next[k] = ts + length;
                const AVRational base = format->streams[index]->time_base;
                end = std::max(end, av_rescale_q(ts + length, base, kNanoseconds) - start);
            }
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    return end;
}

}  // namespace

// Decodes one stream of the file on a thread of its own and pushes it into
// one appsrc. A seek on the pipeline reaches the appsrc, which asks the feed
// (seek-data) to go on from the new position; each request starts a new
// generation, and data of an older generation are never pushed. Pushes never
// block: the feed waits while the appsrc has enough.
class FfmpegFeed {
public:
    FfmpegFeed(std::string path, int stream, gint64 durationNs, bool flatStamps, const void* graph)
        : m_path(std::move(path)), m_stream(stream), m_durationNs(durationNs), m_flatStamps(flatStamps),
          m_graph(graph)
    {
    }
    ~FfmpegFeed()
    {
        Quit();
        sws_freeContext(m_sws);
        swr_free(&m_swr);
        avcodec_free_context(&m_decoder);
        av_frame_free(&m_frame);
        av_frame_free(&m_held);
        av_packet_free(&m_packet);
    }

    // Opens the file and the decoder on the calling thread.
    bool Prepare()
    {
        if (m_input.Open(m_path) < 0)
            return false;
        AVFormatContext* format = m_input.Format();
        if (m_stream < 0 || m_stream >= int(format->nb_streams))
            return false;
        const AVStream* stream = format->streams[m_stream];
        const AVCodecParameters* par = stream->codecpar;
        const AVCodec* codec = avcodec_find_decoder(par->codec_id);
        m_decoder = codec ? avcodec_alloc_context3(codec) : nullptr;
        m_frame = av_frame_alloc();
        m_held = av_frame_alloc();
        m_packet = av_packet_alloc();
        if (!m_decoder || !m_frame || !m_held || !m_packet || avcodec_parameters_to_context(m_decoder, par) < 0)
            return false;
        m_decoder->pkt_timebase = stream->time_base;
        m_decoder->thread_count = 2;
        if (avcodec_open2(m_decoder, codec, nullptr) < 0)
            return false;
        m_video = par->codec_type == AVMEDIA_TYPE_VIDEO;
        m_startNs = StartMicroseconds(format) * 1000;
        if (m_video) {
            m_width = par->width & ~1;
            m_height = par->height & ~1;
            AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
            m_frameNs = rate.num > 0 && rate.den > 0 ? av_rescale_q(1, av_inv_q(rate), kNanoseconds) : 40000000;
            // Non-square pixels (PAL and NTSC recordings) are drawn at the shape the file states.
            const AVRational pixel = av_guess_sample_aspect_ratio(format, const_cast<AVStream*>(stream), nullptr);
            if (pixel.num > 0 && pixel.den > 0)
                av_reduce(&m_pixelNum, &m_pixelDen, pixel.num, pixel.den, 1 << 16);
            size_t size = 0;
            const uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
            const int statedTurns = QuarterTurns(matrix, size);
            // Last: the check opens the input anew, which frees `stream` and `par`.
            int pictureTurns = 0;
            if (m_width <= 0 || m_height <= 0 || !DecodesAtTheStart(&pictureTurns))
                return false;
            m_quarterTurns = matrix ? statedTurns : pictureTurns;
            return true;
        }
        m_rate = par->sample_rate;
        m_channels = std::clamp(par->ch_layout.nb_channels, 1, 2);
        return m_rate > 0 && DecodesAtTheStart();
    }

    // Whether the stream's first packets give a frame; the input is then
    // back at the start. A file whose data are damaged throughout (its header
    // sound) gives none: played, it would only end at once, and a preview
    // that loops would read it again and again. *turns gets the turn the
    // first picture states (H.264 and HEVC may state it there, in a transport
    // stream's orientation message, which ffmpeg honours too).
    bool DecodesAtTheStart(int* turns = nullptr)
    {
        AVFormatContext* format = m_input.Format();
        bool decoded = false;
        for (int packets = 0; !decoded && packets < kMaxUndecodedPackets;) {
            const int rc = av_read_frame(format, m_packet);
            if (rc < 0) {
                avcodec_send_packet(m_decoder, nullptr);
            } else {
                ++g_packetsRead;
                if (m_packet->stream_index == m_stream) {
                    ++packets;
                    avcodec_send_packet(m_decoder, m_packet);
                }
                av_packet_unref(m_packet);
            }
            decoded = avcodec_receive_frame(m_decoder, m_frame) >= 0;
            if (decoded && turns) {
                if (const AVFrameSideData* side = av_frame_get_side_data(m_frame, AV_FRAME_DATA_DISPLAYMATRIX))
                    *turns = QuarterTurns(side->data, side->size);
            }
            av_frame_unref(m_frame);
            if (rc < 0)
                break;
        }
        avcodec_flush_buffers(m_decoder);
        return decoded && m_input.Open(m_path) >= 0;
    }

    GstElement* MakeSource()
    {
        GstCaps* caps;
        guint64 maxBytes;
        if (m_video) {
            FitToBox(&m_outWidth, &m_outHeight);
            caps = PictureCaps();
            maxBytes = PicturesQueued();
        } else {
            caps = gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "layout", G_TYPE_STRING,
                                       "interleaved", "rate", G_TYPE_INT, m_rate, "channels", G_TYPE_INT, m_channels,
                                       nullptr);
            if (m_channels == 2)
                gst_caps_set_simple(caps, "channel-mask", GST_TYPE_BITMASK, guint64(0x3), nullptr);
            maxBytes = guint64(m_rate) * m_channels * 2 / 4;
        }
        m_maxBytes = maxBytes;
        GstElement* element = gst_element_factory_make("appsrc", nullptr);
        if (!element) {
            gst_caps_unref(caps);
            return nullptr;
        }
        m_source = GST_APP_SRC(element);
        g_object_set(element, "caps", caps, "format", GST_FORMAT_TIME, "stream-type", GST_APP_STREAM_TYPE_SEEKABLE,
                     "block", FALSE, "max-bytes", maxBytes, "min-percent", 50u, nullptr);
        gst_caps_unref(caps);
        if (m_durationNs > 0)
            gst_app_src_set_duration(m_source, GstClockTime(m_durationNs));
        GstAppSrcCallbacks callbacks{};
        callbacks.need_data = &FfmpegFeed::OnNeedData;
        callbacks.seek_data = &FfmpegFeed::OnSeekData;
        // Made here, read by the callbacks on the streaming threads.
        platform::HandOver(this);
        gst_app_src_set_callbacks(m_source, &callbacks, this, nullptr);
        return element;
    }

    void Start() { m_thread = std::thread([this] { Run(); }); }

    void SetPictureBox(const PictureBox* box) { m_box = box; }
    void UprightSize(int* width, int* height) const
    {
        const bool across = m_quarterTurns % 2 != 0;
        *width = across ? m_height : m_width;
        *height = across ? m_width : m_height;
    }

    void Restart(gint64 ns)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_seekNs = std::max<gint64>(ns, 0);
            // The appsrc refuses data until its flush ends: wait until it asks again.
            m_awaitingRequest = true;
            ++m_generation;
        }
        m_wake.notify_all();
    }

    void Quit()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_quit = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    // From the streaming thread, never from inside a push: the lock is free to take.
    static void OnNeedData(GstAppSrc*, guint, gpointer self)
    {
        platform::LibraryCallback callback(self);
        auto* feed = static_cast<FfmpegFeed*>(self);
        {
            std::lock_guard<std::mutex> lock(feed->m_mutex);
            feed->m_awaitingRequest = false;
        }
        feed->m_wake.notify_all();
    }
    static gboolean OnSeekData(GstAppSrc*, guint64 offset, gpointer self)
    {
        platform::LibraryCallback callback(self);
        static_cast<FfmpegFeed*>(self)->Restart(gint64(offset));
        return TRUE;
    }

    bool Current(uint64_t generation) const { return !m_quit && m_generation == generation; }

    // The appsrc's own queue level, not a remembered "enough data": that
    // signal can arrive after a newer request and would stall the feed.
    bool Demand() const
    {
        return !m_awaitingRequest && gst_app_src_get_current_level_bytes(m_source) < m_maxBytes;
    }

    // Waits, holding the feed's lock, until the appsrc takes data; false
    // when a newer request or the end of the feed came first.
    bool AwaitDemand(std::unique_lock<std::mutex>& lock, uint64_t generation)
    {
        while (!Demand() && Current(generation))
            m_wake.wait_for(lock, std::chrono::milliseconds(5));
        return Current(generation);
    }

    void Run()
    {
        uint64_t generation = 0;
        gint64 from = 0;
        for (;;) {
            bool reposition = false;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_quit)
                    return;
                if (m_generation != generation) {
                    generation = m_generation;
                    from = m_seekNs;
                    reposition = true;
                }
            }
            if (reposition && !Reposition(from)) {
                m_input.Close();
            }
            if (Pump(generation, from)) {
                // The end waits for demand like data: sent while a seek is
                // still under way, the appsrc would clear it when it empties
                // its queue, and the stream would never end.
                std::unique_lock<std::mutex> lock(m_mutex);
                if (AwaitDemand(lock, generation))
                    gst_app_src_end_of_stream(m_source);
            }
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [&] { return m_quit || m_generation != generation; });
        }
    }

    // Moves the input to a key frame at or before the position; from the
    // start, or in a file that cannot seek, the file is read again from its
    // beginning.
    bool Reposition(gint64 ns)
    {
        avcodec_flush_buffers(m_decoder);
        swr_free(&m_swr);
        m_nextNs = -1;
        m_lastShownNs = -1;
        m_lastSpacingNs = -1;
        m_lastStamp = AV_NOPTS_VALUE;
        m_keyStamp = AV_NOPTS_VALUE;
        m_awaitKey = false;
        AVFormatContext* format = m_input.Format();
        // Flat stamps cannot say where a seek landed: count from the start.
        if (ns > 0 && !m_flatStamps && format) {
            // Some demuxers (MPEG transport streams) land near the time, not
            // on a key frame before it: go back further until one is.
            const int64_t target = (m_startNs + ns) / 1000;
            for (int64_t back = 0; back <= 64 * int64_t(AV_TIME_BASE); back = back ? back * 2 : AV_TIME_BASE) {
                if (av_seek_frame(format, -1, target - back, AVSEEK_FLAG_BACKWARD) < 0)
                    break;
                if (FirstKeyMicroseconds() > target)
                    continue;
                if (av_seek_frame(format, -1, target - back, AVSEEK_FLAG_BACKWARD) < 0)
                    break;
                m_awaitKey = true;
                return true;
            }
        }
        return m_input.Open(m_path) >= 0;
    }

    // Where the stream's first key frame from the input's place on starts;
    // INT64_MAX when none follows.
    int64_t FirstKeyMicroseconds()
    {
        AVFormatContext* format = m_input.Format();
        const AVRational base = format->streams[m_stream]->time_base;
        while (av_read_frame(format, m_packet) >= 0) {
            ++g_packetsRead;
            const bool key = !m_video || (m_packet->flags & AV_PKT_FLAG_KEY);
            // With B-frames a key frame is shown after its decoding time: only its own stamp places it.
            const int64_t ts = m_packet->pts != AV_NOPTS_VALUE                 ? m_packet->pts
                               : m_video && m_decoder->has_b_frames > 0 ? AV_NOPTS_VALUE
                                                                        : m_packet->dts;
            const bool found = m_packet->stream_index == m_stream && key && ts != AV_NOPTS_VALUE;
            av_packet_unref(m_packet);
            if (found)
                return av_rescale_q(ts, base, AV_TIME_BASE_Q);
        }
        return INT64_MAX;
    }

    // Pushes decoded data from `from` on; true at the end of the file, false
    // when a newer request or a flush came first.
    bool Pump(uint64_t generation, gint64 from)
    {
        AVFormatContext* format = m_input.Format();
        m_pushed = false;
        av_frame_unref(m_held);
        if (!format)
            return true;
        bool draining = false;
        while (!draining) {
            if (!Current(generation))
                return false;
            int rc = av_read_frame(format, m_packet);
            if (rc >= 0)
                ++g_packetsRead;
            if (rc < 0) {
                draining = true;
                avcodec_send_packet(m_decoder, nullptr);
            } else if (m_packet->stream_index == m_stream) {
                // After a seek, pictures before the first key frame cannot be decoded whole.
                if (m_awaitKey && m_video && !(m_packet->flags & AV_PKT_FLAG_KEY)) {
                    av_packet_unref(m_packet);
                    continue;
                }
                if (m_awaitKey)
                    m_keyStamp = m_packet->pts != AV_NOPTS_VALUE ? m_packet->pts : m_packet->dts;
                m_awaitKey = false;
                rc = avcodec_send_packet(m_decoder, m_packet);
                av_packet_unref(m_packet);
                if (rc < 0 && rc != AVERROR(EAGAIN))
                    continue;  // a damaged packet: go on with the next
            } else {
                av_packet_unref(m_packet);
                continue;
            }
            while (avcodec_receive_frame(m_decoder, m_frame) >= 0) {
                bool pushed = Deliver(generation, from);
                av_frame_unref(m_frame);
                if (!pushed)
                    return false;
            }
        }
        // Asked for a place at or past the last picture: that picture is
        // shown there, as the end's picture.
        if (m_video && !m_pushed && m_held->buf[0]) {
            av_frame_move_ref(m_frame, m_held);
            const bool pushed = Push(generation, from, m_heldLength);
            av_frame_unref(m_frame);
            return pushed;
        }
        // A picture without a length of its own is given one output frame,
        // a millisecond where the rate is the stamps' time base (ASF, FLV):
        // the last one stays up to the file's length, no longer than the
        // spacing of the last two, so the play does not end early.
        if (m_video && m_pushed && m_held->buf[0] && m_lastSpacingNs > 0) {
            const gint64 end = std::min(m_durationNs, m_lastShownNs + m_lastSpacingNs);
            if (end > m_nextNs + m_frameNs) {
                av_frame_move_ref(m_frame, m_held);
                const bool pushed = Push(generation, m_nextNs, end - m_nextNs);
                av_frame_unref(m_frame);
                return pushed;
            }
        }
        return true;
    }

    bool Deliver(uint64_t generation, gint64 from)
    {
        const AVRational base = m_input.Format()->streams[m_stream]->time_base;
        gint64 ns = m_nextNs;
        int64_t stamp = m_frame->best_effort_timestamp;
        // A picture without a stamp of its own follows the one before it, and
        // the first after a seek is the key frame's. The decoder would stamp
        // it with a later packet's decoding time: in MPEG program streams,
        // whose decoding times after a seek are the pictures' own, that shows
        // every picture a frame late.
        if (m_video && m_frame->pts == AV_NOPTS_VALUE) {
            if (m_nextNs >= 0)
                stamp = AV_NOPTS_VALUE;
            else if (m_keyStamp != AV_NOPTS_VALUE)
                stamp = m_keyStamp;
        }
        // A sound stamp that does not move forward counts as missing: the
        // sound goes on from the samples decoded so far.
        if (!m_video && stamp != AV_NOPTS_VALUE) {
            if (m_lastStamp != AV_NOPTS_VALUE && stamp <= m_lastStamp && m_nextNs >= 0)
                stamp = AV_NOPTS_VALUE;
            else
                m_lastStamp = stamp;
        }
        if (stamp != AV_NOPTS_VALUE)
            ns = av_rescale_q(stamp, base, kNanoseconds) - m_startNs;
        if (ns < 0)
            ns = std::max<gint64>(m_nextNs, 0);
        gint64 length;
        if (m_video) {
            length = m_frame->pkt_duration > 0 ? av_rescale_q(m_frame->pkt_duration, base, kNanoseconds) : m_frameNs;
        } else {
            length = av_rescale(m_frame->nb_samples, 1000000000, std::max(m_frame->sample_rate, 1));
        }
        m_nextNs = ns + length;
        // Data that end before the position asked for are decoded, not shown.
        if (ns + length <= from) {
            if (m_video) {
                av_frame_unref(m_held);
                av_frame_ref(m_held, m_frame);
                m_heldLength = length;
            }
            return true;
        }
        if (m_video) {
            m_lastSpacingNs = m_lastShownNs >= 0 ? ns - m_lastShownNs : -1;
            m_lastShownNs = ns;
            av_frame_unref(m_held);
            av_frame_ref(m_held, m_frame);
        }
        return Push(generation, ns, length);
    }

    // Converts the decoded frame and pushes it once the appsrc takes data.
    bool Push(uint64_t generation, gint64 ns, gint64 length)
    {
        GstBuffer* buffer = m_video ? ConvertPicture() : ConvertSound();
        if (!buffer)
            return true;
        GST_BUFFER_PTS(buffer) = GstClockTime(ns);
        GST_BUFFER_DURATION(buffer) = GstClockTime(length);

        std::unique_lock<std::mutex> lock(m_mutex);
        if (!AwaitDemand(lock, generation)) {
            // Let go here, its memory may next go to any graph's thread:
            // that one's writes come after ours.
            platform::HandOver(platform::BufferKey(buffer));
            gst_buffer_unref(buffer);
            return false;
        }
        // Pushed under the lock: seek-data cannot slip in between the check
        // and the push, so no data of an older generation follow a seek.
        m_pushed = true;
        // The appsrc's queue hands the buffer to a streaming thread, and the
        // buffer's memory goes back to the allocator from some thread.
        platform::HandOver(m_graph);
        platform::HandOver(platform::BufferKey(buffer));
        return gst_app_src_push_buffer(m_source, buffer) == GST_FLOW_OK;
    }

    // GLib's slice allocator may hand out a buffer that a streaming thread
    // has just read and let go, through locks the thread checker cannot see:
    // taking the hand-over after getting it orders our writes after that read.
    static GstBuffer* NewBuffer(gsize bytes)
    {
        GstBuffer* buffer = gst_buffer_new_allocate(nullptr, bytes, nullptr);
        platform::HandOver(platform::BufferKey(buffer));
        return buffer;
    }

    // The size pictures are made at, as decoded (before turning): no larger
    // than the box the window draws them in.
    void FitToBox(int* width, int* height) const
    {
        int boxWidth = 0, boxHeight = 0;
        if (m_box)
            m_box->Get(&boxWidth, &boxHeight);
        if (m_quarterTurns % 2 != 0)
            std::swap(boxWidth, boxHeight);
        *width = boxWidth > 0 ? std::min(m_width, boxWidth) : m_width;
        *height = boxHeight > 0 ? std::min(m_height, boxHeight) : m_height;
    }

    // Upright, with the pixel shape that keeps the picture's shape at its size.
    GstCaps* PictureCaps() const
    {
        int num = 1, den = 1;
        av_reduce(&num, &den, int64_t(m_width) * m_pixelNum * m_outHeight, int64_t(m_height) * m_pixelDen * m_outWidth,
                  1 << 16);
        const bool across = m_quarterTurns % 2 != 0;
        return gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRx", "width", G_TYPE_INT,
                                   across ? m_outHeight : m_outWidth, "height", G_TYPE_INT,
                                   across ? m_outWidth : m_outHeight, "framerate", GST_TYPE_FRACTION, 0, 1,
                                   "pixel-aspect-ratio", GST_TYPE_FRACTION, across ? den : num, across ? num : den,
                                   nullptr);
    }

    // Three pictures wait in the appsrc at most.
    guint64 PicturesQueued() const { return guint64(m_outWidth) * m_outHeight * 4 * 3; }

    GstBuffer* ConvertPicture()
    {
        int width = 0, height = 0;
        FitToBox(&width, &height);
        if (width != m_outWidth || height != m_outHeight) {
            m_outWidth = width;
            m_outHeight = height;
            GstCaps* caps = PictureCaps();
            gst_app_src_set_caps(m_source, caps);
            gst_caps_unref(caps);
            m_maxBytes = PicturesQueued();
            g_object_set(m_source, "max-bytes", m_maxBytes, nullptr);
        }
        m_sws = sws_getCachedContext(m_sws, m_frame->width, m_frame->height, AVPixelFormat(m_frame->format),
                                     m_outWidth, m_outHeight, AV_PIX_FMT_BGR0, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!m_sws)
            return nullptr;
        const gsize bytes = gsize(m_outWidth) * m_outHeight * 4;
        GstBuffer* buffer = NewBuffer(bytes);
        GstMapInfo map;
        if (!buffer || !gst_buffer_map(buffer, &map, GST_MAP_WRITE)) {
            if (buffer)
                gst_buffer_unref(buffer);
            return nullptr;
        }
        if (m_quarterTurns != 0)
            m_upright.resize(gsize(m_outWidth) * m_outHeight);
        uint8_t* planes[4] = {m_quarterTurns ? reinterpret_cast<uint8_t*>(m_upright.data()) : map.data, nullptr,
                              nullptr, nullptr};
        int strides[4] = {m_outWidth * 4, 0, 0, 0};
        sws_scale(m_sws, m_frame->data, m_frame->linesize, 0, m_frame->height, planes, strides);
        // The only picture memory we write ourselves: ordered with whoever
        // wrote there before and whoever gets it next, as the buffer is.
        if (m_quarterTurns != 0) {
            platform::HandOver(platform::BufferKey(map.data));
            Turn(reinterpret_cast<uint32_t*>(map.data));
            platform::HandOver(platform::BufferKey(map.data));
        }
        gst_buffer_unmap(buffer, &map);
        return buffer;
    }

    // Turns the converted picture clockwise as the conversion does (ffmpeg
    // turns pictures upright by their display matrix).
    void Turn(uint32_t* out) const
    {
        const int w = m_outWidth, h = m_outHeight;
        const uint32_t* in = m_upright.data();
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const uint32_t pixel = in[size_t(y) * w + x];
                switch (m_quarterTurns) {
                case 1: out[size_t(x) * h + (h - 1 - y)] = pixel; break;
                case 2: out[size_t(h - 1 - y) * w + (w - 1 - x)] = pixel; break;
                default: out[size_t(w - 1 - x) * h + y] = pixel; break;
                }
            }
        }
    }

    GstBuffer* ConvertSound()
    {
        if (!m_swr) {
            AVChannelLayout out{};
            av_channel_layout_default(&out, m_channels);
            if (swr_alloc_set_opts2(&m_swr, &out, AV_SAMPLE_FMT_S16, m_rate, &m_frame->ch_layout,
                                    AVSampleFormat(m_frame->format), m_frame->sample_rate, 0, nullptr) < 0 ||
                swr_init(m_swr) < 0) {
                swr_free(&m_swr);
                return nullptr;
            }
        }
        const int capacity = swr_get_out_samples(m_swr, m_frame->nb_samples);
        if (capacity <= 0)
            return nullptr;
        const gsize frameBytes = gsize(m_channels) * 2;
        GstBuffer* buffer = NewBuffer(gsize(capacity) * frameBytes);
        GstMapInfo map;
        if (!buffer || !gst_buffer_map(buffer, &map, GST_MAP_WRITE)) {
            if (buffer)
                gst_buffer_unref(buffer);
            return nullptr;
        }
        uint8_t* out[1] = {map.data};
        int got = swr_convert(m_swr, out, capacity, const_cast<const uint8_t**>(m_frame->extended_data),
                              m_frame->nb_samples);
        gst_buffer_unmap(buffer, &map);
        if (got <= 0) {
            gst_buffer_unref(buffer);
            return nullptr;
        }
        gst_buffer_set_size(buffer, gsize(got) * frameBytes);
        return buffer;
    }

    const std::string m_path;
    const int m_stream;
    const gint64 m_durationNs;
    const bool m_flatStamps;
    const void* const m_graph;  // whose threads take what this feed hands over
    GstAppSrc* m_source = nullptr;  // owned by the pipeline
    guint64 m_maxBytes = 0;

    // The feeding thread's own.
    AvFileInput m_input;
    AVCodecContext* m_decoder = nullptr;
    AVFrame* m_frame = nullptr;
    // The last picture decoded before the place asked for, or the last shown.
    AVFrame* m_held = nullptr;
    gint64 m_heldLength = 0;
    bool m_pushed = false;  // since the last (re)start
    bool m_awaitKey = false;  // the input was moved onto a key frame that is still to come
    AVPacket* m_packet = nullptr;
    SwsContext* m_sws = nullptr;
    SwrContext* m_swr = nullptr;
    bool m_video = false;
    int m_width = 0, m_height = 0;  // as decoded, before turning
    int m_outWidth = 0, m_outHeight = 0;  // as made, before turning
    const PictureBox* m_box = nullptr;
    int m_quarterTurns = 0;          // clockwise, to stand upright
    int m_pixelNum = 1, m_pixelDen = 1;  // a stored pixel's width to its height
    std::vector<uint32_t> m_upright;
    int m_rate = 0, m_channels = 0;
    gint64 m_frameNs = 0;
    gint64 m_startNs = 0;
    gint64 m_nextNs = -1;
    gint64 m_lastShownNs = -1;
    gint64 m_lastSpacingNs = -1;  // from the picture shown before the last
    int64_t m_lastStamp = AV_NOPTS_VALUE;
    int64_t m_keyStamp = AV_NOPTS_VALUE;  // the key frame's packet after a seek

    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::atomic<uint64_t> m_generation{0};
    std::atomic<bool> m_quit{false};
    // Since the last (re)start the appsrc has not asked for data yet.
    bool m_awaitingRequest = true;
    gint64 m_seekNs = 0;
};

uint64_t FfmpegPacketsRead()
{
    return g_packetsRead;
}

gint64 LastPictureToEndNs(const std::string& path, const std::atomic<bool>& cancel, gint64* soundToEndNs)
{
    if (soundToEndNs)
        *soundToEndNs = -1;
    AvFileInput input;
    if (input.Open(path) < 0)
        return -1;
    AVFormatContext* format = input.Format();
    const int video = DecodableStream(format, AVMEDIA_TYPE_VIDEO);
    if (video < 0 || format->duration == AV_NOPTS_VALUE || format->duration <= 0)
        return -1;
    const AVStream* stream = format->streams[video];
    const int audio = DecodableStream(format, AVMEDIA_TYPE_AUDIO);
    gint64 soundEndNs = -1;
    const int64_t startUs = StartMicroseconds(format);
    const int64_t endUs = startUs + format->duration;
    AVPacket* packet = av_packet_alloc();
    if (!packet)
        return -1;
    int64_t last = AV_NOPTS_VALUE, length = 0;
    // Only the last seconds are read; a file that cannot seek is read whole.
    // A cut-off file ends before its stated length (its packets past the cut
    // cannot be read): further back, until a picture is found.
    for (int64_t back = 3000000; last == AV_NOPTS_VALUE && !cancel; back *= 2) {
        const int64_t from = std::max<int64_t>(endUs - back, startUs);
        const bool seeked = av_seek_frame(format, -1, from, AVSEEK_FLAG_BACKWARD) >= 0;
        for (int n = 0; n < kMaxScanPackets && !cancel && av_read_frame(format, packet) >= 0; ++n) {
            const int64_t ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
            if (packet->stream_index == video && ts != AV_NOPTS_VALUE && !(packet->flags & AV_PKT_FLAG_CORRUPT) &&
                (last == AV_NOPTS_VALUE || ts > last)) {
                last = ts;
                length = packet->duration;
            }
            if (packet->stream_index == audio && ts != AV_NOPTS_VALUE)
                soundEndNs = std::max(soundEndNs, av_rescale_q(ts + std::max<int64_t>(packet->duration, 0),
                                                               format->streams[audio]->time_base, kNanoseconds));
            av_packet_unref(packet);
        }
        if (!seeked || from <= startUs)
            break;
    }
    av_packet_free(&packet);
    if (last == AV_NOPTS_VALUE || cancel)
        return -1;
    if (length <= 0) {
        const AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
        length = rate.num > 0 && rate.den > 0 ? av_rescale_q(1, av_inv_q(rate), stream->time_base) : 0;
    }
    // The middle of the last picture: any seek there shows it.
    const gint64 middleNs = av_rescale_q(last, stream->time_base, kNanoseconds) +
                            av_rescale_q(length, stream->time_base, kNanoseconds) / 2;
    if (soundToEndNs && soundEndNs >= 0)
        *soundToEndNs = std::max<gint64>(endUs * 1000 - soundEndNs, 0);
    return std::max<gint64>(endUs * 1000 - middleNs, 0);
}

bool SeeksBetterWithFfmpeg(const std::string& path)
{
    AvFileInput probe;
    if (probe.Open(path) < 0)
        return false;
    const AVFormatContext* format = probe.Format();
    const std::string name = format->iformat->name;
    if (name == "mpegts" || name == "mpeg")
        return true;
    // A bare video stream (MPEG-1 video without a container, say) states no
    // length: GStreamer guesses it from the bit rate, keeps the position at
    // 0 until it has, and seeks by the guess. The feed reads the length from
    // the stamps.
    if (LengthFromBitRate(format))
        return true;
    // An MP4 whose streams start late (an edit list that begins with a gap):
    // GStreamer plays the gap as black and counts it; the conversion counts
    // from the streams' start, as the feed does.
    if (name.rfind("mov,", 0) == 0 && StartMicroseconds(format) > kLateStartUs)
        return true;
    // An AVI that lost its index: GStreamer takes every picture for a key
    // frame and seeks onto pictures it cannot decode whole.
    if (name == "avi") {
        for (unsigned i = 0; i < format->nb_streams; ++i) {
            AVStream* stream = format->streams[i];
            if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && avformat_index_get_entries_count(stream) < 2)
                return true;
        }
    }
    return false;
}

std::unique_ptr<FfmpegSource> FfmpegSource::Open(const std::string& path, const void* graph)
{
    AvFileInput probe;
    if (probe.Open(path) < 0)
        return nullptr;
    AVFormatContext* format = probe.Format();
    std::unique_ptr<FfmpegSource> source(new FfmpegSource);
    source->m_path = path;
    source->m_videoStream = DecodableStream(format, AVMEDIA_TYPE_VIDEO);
    source->m_audioStream = DecodableStream(format, AVMEDIA_TYPE_AUDIO);
    const bool flat = FlatStamps(format, source->m_audioStream);
    // Back to the start for the scan below.
    if (source->m_audioStream >= 0 && probe.Open(path) < 0)
        return nullptr;
    format = probe.Format();
    if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
        source->m_durationNs = format->duration * 1000;
    // A stated length that counts a gap before the streams (an MP4 whose
    // edit list starts them late) is longer than anything that plays.
    const gint64 extent = StreamsExtentNs(format, {source->m_videoStream, source->m_audioStream});
    if (extent > 0 && source->m_durationNs > extent + 1000000000)
        source->m_durationNs = extent;
    // With flat stamps the stated length is that of the pictures at best:
    // the sound's length comes from its sample count.
    if (source->m_durationNs <= 0 || flat)
        source->m_durationNs =
            std::max(source->m_durationNs, ScanDurationNs(format, source->m_videoStream, source->m_audioStream));
    else if (const gint64 scanned = LengthFromBitRate(format) ? ScanDurationNs(format, source->m_videoStream, -1) : -1;
             scanned > 0)
        source->m_durationNs = scanned;
    probe.Close();

    auto prepare = [&](int stream, std::unique_ptr<FfmpegFeed>& feed, int& index) {
        if (index < 0)
            return;
        feed = std::make_unique<FfmpegFeed>(path, stream, source->m_durationNs,
                                            flat && stream == source->m_audioStream, graph);
        if (!feed->Prepare()) {
            feed.reset();
            index = -1;
        }
    };
    prepare(source->m_videoStream, source->m_video, source->m_videoStream);
    prepare(source->m_audioStream, source->m_audio, source->m_audioStream);
    if (!source->HasVideo() && !source->HasAudio())
        return nullptr;
    return source;
}

FfmpegSource::~FfmpegSource()
{
    Shutdown();
}

bool FfmpegSource::Build(GstElement* pipeline, GstElement* videoSink, GstElement* audioSink, GstElement** volume)
{
    *volume = nullptr;
    bool ok = true;
    if (m_video) {
        GstElement* source = m_video->MakeSource();
        ok = source && AddToBin(pipeline, source) && AddToBin(pipeline, videoSink) && gst_element_link(source, videoSink);
        videoSink = nullptr;
    }
    if (ok && m_audio) {
        GstElement* source = m_audio->MakeSource();
        GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
        GstElement* resample = gst_element_factory_make("audioresample", nullptr);
        GstElement* level = gst_element_factory_make("volume", nullptr);
        ok = source && convert && resample && level;
        for (GstElement* element : {source, convert, resample, level, audioSink}) {
            if (ok)
                ok = AddToBin(pipeline, element);
            else
                DropElement(element);
        }
        ok = ok && gst_element_link_many(source, convert, resample, level, audioSink, nullptr);
        audioSink = nullptr;
        if (ok)
            *volume = level;
    }
    DropElement(videoSink);
    DropElement(audioSink);
    if (!ok)
        return false;
    if (m_video)
        m_video->Start();
    if (m_audio)
        m_audio->Start();
    return true;
}

bool FfmpegSource::PictureSize(int* width, int* height) const
{
    if (!m_video)
        return false;
    m_video->UprightSize(width, height);
    return true;
}

void FfmpegSource::SetPictureBox(const PictureBox* box)
{
    if (m_video)
        m_video->SetPictureBox(box);
}

void FfmpegSource::Rewind()
{
    for (FfmpegFeed* feed : {m_video.get(), m_audio.get()}) {
        if (feed)
            feed->Restart(0);
    }
}

void FfmpegSource::Shutdown()
{
    for (FfmpegFeed* feed : {m_video.get(), m_audio.get()}) {
        if (feed)
            feed->Quit();
    }
}

}  // namespace mediagraph::detail
