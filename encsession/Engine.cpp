// The encoding engine: FFmpeg decodes the input, the prefilters and the scaler
// work on the decoded pictures and sound, RealVideo and AC-3 or RealAudio 1.0
// encoders feed the RealMedia muxer. The file appears under its name only when
// it is complete.
#include "Library.h"
#include "OutputFile.h"
#include "ProbeDepth.h"

#include <sys/stat.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <tuple>
#include <vector>

namespace encsession {

namespace {

std::string AvError(int err)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, text, sizeof text);
    return text;
}

// Paths are files, never protocols: "file:" in front, and nothing but files
// may be opened on the way.
std::string FileUrl(const std::string& path)
{
    return "file:" + path;
}

struct FormatInput {
    AVFormatContext* ctx = nullptr;
    ~FormatInput() { avformat_close_input(&ctx); }
};

struct CodecCtx {
    AVCodecContext* ctx = nullptr;
    ~CodecCtx() { avcodec_free_context(&ctx); }
};
struct FramePtr {
    AVFrame* f = av_frame_alloc();
    ~FramePtr() { av_frame_free(&f); }
};
struct PacketPtr {
    AVPacket* p = av_packet_alloc();
    ~PacketPtr() { av_packet_free(&p); }
};

// A decoder for a look at the stream beside the conversion's own.
bool OpenDecoder(const AVStream* st, CodecCtx* dec)
{
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    dec->ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!dec->ctx || avcodec_parameters_to_context(dec->ctx, st->codecpar) < 0)
        return false;
    dec->ctx->pkt_timebase = st->time_base;
    return avcodec_open2(dec->ctx, codec, nullptr) >= 0;
}

// Read as far as the encoder program's probe reads, so that a stream that
// starts late is known here too.
int OpenInput(const std::string& path, FormatInput* in)
{
    struct stat st {};
    const std::int64_t fileBytes = ::stat(path.c_str(), &st) == 0 ? std::int64_t(st.st_size) : 0;
    mavrel::ProbeDepth depth;
    for (;;) {
        AVDictionary* opts = nullptr;
        av_dict_set(&opts, "protocol_whitelist", "file", 0);
        if (depth.Deeper()) {
            av_dict_set_int(&opts, "probesize", depth.probeSize, 0);
            av_dict_set_int(&opts, "analyzeduration", depth.analyzeDuration, 0);
        }
        int err = avformat_open_input(&in->ctx, FileUrl(path).c_str(), nullptr, &opts);
        av_dict_free(&opts);
        if (err < 0)
            return err;
        if ((err = avformat_find_stream_info(in->ctx, nullptr)) < 0)
            return err;
        const std::int64_t micro = in->ctx->duration != AV_NOPTS_VALUE && in->ctx->duration > 0 ? in->ctx->duration : 0;
        if (!mavrel::AnyStreamUnknown(in->ctx) || !mavrel::NextProbeDepth(&depth, fileBytes, micro))
            return err;
        avformat_close_input(&in->ctx);
    }
}

// The first real video stream (a cover picture is not video), or -1.
int VideoStreamOf(const AVFormatContext* ctx)
{
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        const AVStream* st = ctx->streams[i];
        if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC) &&
            st->codecpar->width > 0 && st->codecpar->height > 0)
            return int(i);
    }
    return -1;
}

int AudioStreamOf(AVFormatContext* ctx)
{
    const int i = av_find_best_stream(ctx, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    return i >= 0 ? i : -1;
}

// A picture or sound stream that even the deepest reading left unknown.
bool UnknownStreamOf(const AVFormatContext* ctx, AVMediaType type)
{
    for (unsigned i = 0; i < ctx->nb_streams; ++i)
        if (ctx->streams[i]->codecpar->codec_type == type && mavrel::StreamUnknown(ctx->streams[i]))
            return true;
    return false;
}

// A stream's length as its header states it (Matroska keeps it in a tag), or 0.
double StatedLength(const AVStream* st)
{
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
        return double(st->duration) * av_q2d(st->time_base);
    if (const AVDictionaryEntry* tag = av_dict_get(st->metadata, "DURATION", nullptr, 0)) {
        int h = 0, m = 0;
        double sec = 0.0;
        if (std::sscanf(tag->value, "%d:%d:%lf", &h, &m, &sec) == 3 && h >= 0 && m >= 0 && sec >= 0)
            return h * 3600.0 + m * 60.0 + sec;
    }
    return 0.0;
}

// How many quarter turns clockwise the pictures need to stand upright, as
// FFmpeg's conversions read the display matrix; other angles are left.
int QuarterTurns(const std::uint8_t* matrix, std::size_t size)
{
    if (!matrix || size < 9 * sizeof(std::int32_t))
        return 0;
    const double rotation = av_display_rotation_get(reinterpret_cast<const std::int32_t*>(matrix));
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

int QuarterTurns(const AVStream* st)
{
    std::size_t size = 0;
    const std::uint8_t* matrix = av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, &size);
    return QuarterTurns(matrix, size);
}

// H.264 and HEVC may state the turn inside the pictures instead; FFmpeg's
// conversions take the first picture's, and so does this one. -1 where the
// pictures state none. Read from a reading of its own, so that the
// conversion's reading starts untouched.
int FirstPictureTurns(const std::string& path, int index)
{
    // Enough to reach the first picture past other streams' packets.
    constexpr int kPacketLimit = 20000;
    FormatInput in;
    if (OpenInput(path, &in) < 0 || index >= int(in.ctx->nb_streams))
        return -1;
    const AVStream* st = in.ctx->streams[index];
    CodecCtx dec;
    if (st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO || !OpenDecoder(st, &dec))
        return -1;
    PacketPtr pkt;
    FramePtr frame;
    bool draining = false;
    for (int n = 0; n < kPacketLimit;) {
        if (!draining) {
            if (av_read_frame(in.ctx, pkt.p) < 0) {
                draining = true;
                avcodec_send_packet(dec.ctx, nullptr);
            } else {
                if (pkt.p->stream_index == index)
                    avcodec_send_packet(dec.ctx, pkt.p);
                av_packet_unref(pkt.p);
                ++n;
            }
        }
        const int rc = avcodec_receive_frame(dec.ctx, frame.f);
        if (rc >= 0) {
            const AVFrameSideData* sd = av_frame_get_side_data(frame.f, AV_FRAME_DATA_DISPLAYMATRIX);
            return sd ? QuarterTurns(sd->data, sd->size) : -1;
        }
        if (draining)
            return -1;
    }
    return -1;
}

// Turns a planar 8-bit picture by quarter turns clockwise into `to`, whose
// sides are already the turned ones.
void Turn(const AVFrame* from, AVFrame* to, int turns)
{
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(AVPixelFormat(from->format));
    for (int p = 0; p < 3; ++p) {
        const int w = AV_CEIL_RSHIFT(from->width, p > 0 ? desc->log2_chroma_w : 0);
        const int h = AV_CEIL_RSHIFT(from->height, p > 0 ? desc->log2_chroma_h : 0);
        const std::uint8_t* src = from->data[p];
        const int srcPitch = from->linesize[p];
        for (int y = 0; y < (turns == 2 ? h : w); ++y) {
            std::uint8_t* row = to->data[p] + std::ptrdiff_t(y) * to->linesize[p];
            if (turns == 1) {
                for (int x = 0; x < h; ++x)
                    row[x] = src[std::ptrdiff_t(h - 1 - x) * srcPitch + y];
            } else if (turns == 2) {
                for (int x = 0; x < w; ++x)
                    row[x] = src[std::ptrdiff_t(h - 1 - y) * srcPitch + (w - 1 - x)];
            } else {
                for (int x = 0; x < h; ++x)
                    row[x] = src[std::ptrdiff_t(x) * srcPitch + (w - 1 - y)];
            }
        }
    }
}

// ---- prefilters -----------------------------------------------------------

// Dark noise becomes black: luma below 24 goes to 16 and the band up to 40 is
// stretched so that no edge appears.
void BlackLevel(AVFrame* f)
{
    for (int y = 0; y < f->height; ++y) {
        std::uint8_t* row = f->data[0] + std::ptrdiff_t(y) * f->linesize[0];
        for (int x = 0; x < f->width; ++x) {
            const int v = row[x];
            if (v < 24)
                row[x] = 16;
            else if (v < 40)
                row[x] = std::uint8_t(16 + (v - 24) * 24 / 16);
        }
    }
}

void Gain(std::uint8_t** data, int samples, AVSampleFormat fmt, int channels, double factor)
{
    const bool planar = av_sample_fmt_is_planar(fmt);
    const int planes = planar ? channels : 1;
    const int perPlane = planar ? samples : samples * channels;
    const AVSampleFormat packed = av_get_packed_sample_fmt(fmt);
    for (int p = 0; p < planes; ++p) {
        if (packed == AV_SAMPLE_FMT_FLT) {
            float* s = reinterpret_cast<float*>(data[p]);
            for (int i = 0; i < perPlane; ++i)
                s[i] = std::clamp(float(s[i] * factor), -1.0f, 1.0f);
        } else if (packed == AV_SAMPLE_FMT_S16) {
            std::int16_t* s = reinterpret_cast<std::int16_t*>(data[p]);
            for (int i = 0; i < perPlane; ++i)
                s[i] = std::int16_t(std::clamp(std::lround(s[i] * factor), -32768L, 32767L));
        }
    }
}

// ---- the conversion -------------------------------------------------------


class Conversion {
public:
    Conversion(const EncodeRequest& rq, const EventFn& events) : m_rq(rq), m_events(events) {}
    ~Conversion();
    Result Run();

private:
    Result Fail(const std::string& what, int err = 0)
    {
        Log(LogLevel::Error, err ? what + ": " + AvError(err) : what);
        return E_FAIL;
    }
    Result OpenSource();
    void SeekToStart();
    bool DecodesWhole(std::int64_t at);
    std::int64_t Origin(const AVStream* st) const;
    void FindFirstStart();
    int PadSilence(double seconds);
    bool BeginsLate(const AVStream* st) const;
    double NextKeyTime(int index);
    Result OpenOutput();
    Result MoveOverOutput();
    Result SetUpVideo();
    Result SetUpAudio();
    Result Pump();
    int DecodeSend(AVCodecContext* dec, const AVPacket* pkt, bool video);
    int OnVideoFrame(AVFrame* frame);
    int ShowHeld(bool last = false);
    int ShowLastOn();
    int OnAudioFrame(AVFrame* frame);
    int Resample(const std::uint8_t** in, int samples);
    int Silence(const AVFrame* like, std::int64_t samples, int rate);
    bool PastTheEnd() const;
    int DrainAudioFifo(bool flush);
    int EncodeAndWrite(AVCodecContext* enc, AVStream* st, AVFrame* frame);
    void Progress(const AVPacket* pkt);

    const EncodeRequest& m_rq;
    const EventFn& m_events;

    FormatInput m_in;
    int m_vIndex = -1, m_aIndex = -1;
    CodecCtx m_vDec, m_aDec, m_vEnc, m_aEnc;
    AVFormatContext* m_out = nullptr;
    AVStream* m_vOut = nullptr;
    AVStream* m_aOut = nullptr;
    outputfile::NewOutputFile m_file;

    SwsContext* m_sws = nullptr;
    FramePtr m_scaled;
    // A picture the file states as turned is scaled, then stood upright.
    int m_quarterTurns = 0;
    FramePtr m_unturned;
    AVRational m_fps{25, 1};
    std::int64_t m_lastVideoIndex = -1;
    // The last picture before a trim's start: still on screen at the start
    // when the next one comes later than the source's rate has it.
    FramePtr m_held;
    double m_heldSeconds = -1.0;
    bool m_showingHeld = false;
    // The last pictures written, by their own times (seconds), the last
    // one's own length, and the first one left out after them at a trim's end.
    double m_lastPicture = -1.0, m_pictureBefore = -1.0, m_lastLength = 0.0, m_pictureAfter = -1.0;

    SwrContext* m_swr = nullptr;
    AVAudioFifo* m_fifo = nullptr;
    FramePtr m_audioFrame;
    std::int64_t m_audioPts = 0;
    double m_gainFactor = 1.0;

    // The part of the source to encode, in seconds from each stream's start.
    double m_trimStart = 0.0;
    double m_trimEnd = 0.0;  // 0: to the end
    bool m_videoEnded = false, m_audioEnded = false;
    double m_nextAudioTime = 0.0;
    bool m_anyEncoded = false;

    // How far the source's sound (or, without sound, the source) reaches: a
    // jump of the picture's time stamps beyond it is a break, not a gap.
    int m_soundIndex = -1;
    double m_soundEnd = 0.0;
    double m_sourceLength = 0.0;
    // Without a trim: where the first of the encoded streams begins
    // (AV_TIME_BASE units), so that one that begins later keeps its place.
    std::int64_t m_firstStart = AV_NOPTS_VALUE;
    bool m_audioBegun = false;
    std::int64_t m_slotShift = 0;
    // Seconds the picture left out at such breaks that the sound has yet to
    // jump too: when it does, the jump is the same break, not a gap.
    double m_breakAhead = 0.0;
    bool IsBreak(double seconds) const;
    void NoteSound(const AVPacket* pkt);

    // Containers whose clock may restart (a broadcast's splice): each stream
    // goes on from where it was, without the jump. Times in the stream's own
    // units, mended.
    struct StreamClock {
        std::int64_t next = AV_NOPTS_VALUE;  // where the next packet is due
        std::int64_t last = AV_NOPTS_VALUE;  // the latest packet's time
        std::int64_t shift = 0;
    };
    std::vector<StreamClock> m_clocks;
    void MendClock(AVPacket* pkt);
    std::int64_t OthersReach(std::size_t index) const;

    PacketPtr m_encoded;
    double m_duration = 0.0;
    std::uint32_t m_percent = 0;
};

Conversion::~Conversion()
{
    sws_freeContext(m_sws);
    swr_free(&m_swr);
    if (m_fifo)
        av_audio_fifo_free(m_fifo);
    if (m_out) {
        avio_closep(&m_out->pb);
        avformat_free_context(m_out);
    }
}

Result Conversion::OpenSource()
{
    if (int err = OpenInput(m_rq.sourcePath, &m_in); err < 0)
        return Fail("Cannot open the input " + m_rq.sourcePath, err);
    if (m_rq.video)
        m_vIndex = VideoStreamOf(m_in.ctx);
    if (m_rq.audio)
        m_aIndex = AudioStreamOf(m_in.ctx);
    if (m_vIndex < 0 && m_aIndex < 0)
        return Fail("The input has no stream to encode");
    for (const auto& [wanted, index, kind] : {std::tuple{m_rq.video, m_vIndex, "picture"},
                                              std::tuple{m_rq.audio, m_aIndex, "sound"}})
        if (wanted && index < 0)
            return Fail(std::string("The input's ") + kind +
                        " cannot be read: it begins too late in the file, or nothing of it can be decoded");
    if (m_in.ctx->duration != AV_NOPTS_VALUE && m_in.ctx->duration > 0)
        m_duration = double(m_in.ctx->duration) / AV_TIME_BASE;
    m_sourceLength = m_duration;
    FindFirstStart();
    m_soundIndex = AudioStreamOf(m_in.ctx);
    if (m_soundIndex >= 0)
        m_soundEnd = StatedLength(m_in.ctx->streams[m_soundIndex]);
    m_trimStart = m_rq.startSeconds;
    m_trimEnd = m_rq.endSeconds > m_trimStart ? m_rq.endSeconds : 0.0;
    if (m_duration > 0)
        m_duration = std::max(0.0, (m_trimEnd > 0 ? std::min(m_trimEnd, m_duration) : m_duration) - m_trimStart);
    if (m_trimStart > 0)
        SeekToStart();

    for (int index : {m_vIndex, m_aIndex}) {
        if (index < 0)
            continue;
        const AVStream* st = m_in.ctx->streams[index];
        const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
        if (!codec)
            return Fail(std::string("No decoder for ") + avcodec_get_name(st->codecpar->codec_id));
        CodecCtx& dec = index == m_vIndex ? m_vDec : m_aDec;
        dec.ctx = avcodec_alloc_context3(codec);
        if (!dec.ctx)
            return E_OUTOFMEMORY;
        if (int err = avcodec_parameters_to_context(dec.ctx, st->codecpar); err < 0)
            return Fail("Cannot read the stream parameters", err);
        dec.ctx->pkt_timebase = st->time_base;
        if (int err = avcodec_open2(dec.ctx, codec, nullptr); err < 0)
            return Fail(std::string("Cannot open the decoder ") + codec->name, err);
    }
    return S_OK;
}

// Where a stream's seconds count from. A trim's times are the source's, the
// same instant for every stream; without one the streams count from the
// first of them, so that one that begins later keeps its place.
std::int64_t Conversion::Origin(const AVStream* st) const
{
    if ((m_trimStart > 0 || m_trimEnd > 0) && m_in.ctx->start_time != AV_NOPTS_VALUE)
        return av_rescale_q(m_in.ctx->start_time, AV_TIME_BASE_Q, st->time_base);
    if (m_firstStart != AV_NOPTS_VALUE)
        return av_rescale_q(m_firstStart, AV_TIME_BASE_Q, st->time_base);
    return st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
}

void Conversion::FindFirstStart()
{
    std::int64_t first = AV_NOPTS_VALUE, last = AV_NOPTS_VALUE;
    for (int index : {m_vIndex, m_aIndex}) {
        const AVStream* st = index >= 0 ? m_in.ctx->streams[index] : nullptr;
        if (!st || st->start_time == AV_NOPTS_VALUE)
            return;
        const std::int64_t start = av_rescale_q(st->start_time, st->time_base, AV_TIME_BASE_Q);
        first = first == AV_NOPTS_VALUE ? start : std::min(first, start);
        last = last == AV_NOPTS_VALUE ? start : std::max(last, start);
    }
    // Starts further apart than the source is long are no places in it, but
    // clocks that disagree: each stream keeps its own.
    if (double(last - first) / AV_TIME_BASE < m_sourceLength)
        m_firstStart = first;
}

// Whether the stream's own first frame comes after the output's start, so
// that the time before it is filled. A trim that starts inside the stream
// begins with a frame of its own.
bool Conversion::BeginsLate(const AVStream* st) const
{
    return st->start_time != AV_NOPTS_VALUE && double(st->start_time - Origin(st)) * av_q2d(st->time_base) > m_trimStart;
}

// Silence ahead of a sound that begins after the picture.
int Conversion::PadSilence(double seconds)
{
    AVCodecContext* enc = m_aEnc.ctx;
    for (std::int64_t left = std::llround(seconds * enc->sample_rate); left > 0;) {
        const int n = int(std::min<std::int64_t>(left, 4096));
        std::uint8_t** data = nullptr;
        int err = av_samples_alloc_array_and_samples(&data, nullptr, enc->ch_layout.nb_channels, n, enc->sample_fmt, 0);
        if (err < 0)
            return err;
        av_samples_set_silence(data, 0, n, enc->ch_layout.nb_channels, enc->sample_fmt);
        err = av_audio_fifo_write(m_fifo, reinterpret_cast<void**>(data), n);
        av_freep(&data[0]);
        av_freep(&data);
        if (err < 0 || (err = DrainAudioFifo(false)) < 0)
            return err;
        left -= n;
    }
    return 0;
}

// The time of the first key frame of the stream from where the input stands,
// in seconds from the stream's start; negative when none comes.
double Conversion::NextKeyTime(int index)
{
    // Enough for any key frame interval a player would seek in.
    constexpr int kPacketLimit = 20000;
    const AVStream* st = m_in.ctx->streams[index];
    const std::int64_t start = Origin(st);
    PacketPtr pkt;
    for (int n = 0; n < kPacketLimit && av_read_frame(m_in.ctx, pkt.p) >= 0; ++n) {
        const std::int64_t ts = pkt.p->pts != AV_NOPTS_VALUE ? pkt.p->pts : pkt.p->dts;
        const bool key = pkt.p->stream_index == index && (pkt.p->flags & AV_PKT_FLAG_KEY) && ts != AV_NOPTS_VALUE;
        av_packet_unref(pkt.p);
        if (key)
            return std::max(0.0, double(ts - start) * av_q2d(st->time_base));
    }
    return -1.0;
}

// Decoding starts at a key frame well before the start; what lies before the
// start is decoded and dropped. Some containers' seeks land after the time
// asked for, or between key frames: the seek then goes further back, down to
// the top of the source.
void Conversion::SeekToStart()
{
    // The time stamps of the first packets after a seek may be guessed; by
    // then they are read from the stream again.
    constexpr double kSettle = 1.0;
    const std::int64_t origin = m_in.ctx->start_time != AV_NOPTS_VALUE ? m_in.ctx->start_time : 0;
    const int probe = m_vIndex >= 0 ? m_vIndex : m_aIndex;
    double damaged = -1.0;  // the earliest key frame known to decode damaged
    for (double back = 0.0;; back = back > 0 ? back * 2 : kSettle) {
        const std::int64_t at = origin + std::llround((m_trimStart - back) * AV_TIME_BASE);
        if (at <= origin || avformat_seek_file(m_in.ctx, -1, INT64_MIN, at, at, 0) < 0)
            break;
        const double key = NextKeyTime(probe);
        if (key >= 0 && key <= m_trimStart - kSettle && (damaged < 0 || key < damaged)) {
            if (!DecodesWhole(at)) {
                damaged = key;
                continue;
            }
            if (avformat_seek_file(m_in.ctx, -1, INT64_MIN, at, at, 0) >= 0)
                return;
            break;
        }
    }
    avformat_seek_file(m_in.ctx, -1, INT64_MIN, origin, origin, 0);
}

// Whether the picture, decoded from the seek to `at`, comes whole: a key
// frame may need what came before it (parameters sent once, an encoder's
// quirk told only at the top), and the decoder then reports damage at once.
// The first second from the key picture on is judged, up to the start: later
// damage is the file's own. Pictures an open GOP shows before its key
// picture are cut anyway.
bool Conversion::DecodesWhole(std::int64_t at)
{
    if (m_vIndex < 0 || avformat_seek_file(m_in.ctx, -1, INT64_MIN, at, at, 0) < 0)
        return true;
    const AVStream* st = m_in.ctx->streams[m_vIndex];
    CodecCtx dec;
    if (!OpenDecoder(st, &dec))
        return true;
    const std::int64_t origin = Origin(st);
    const auto seconds = [&](std::int64_t ts) { return double(ts - origin) * av_q2d(st->time_base); };
    PacketPtr pkt;
    FramePtr frame;
    double key = 0.0;  // the first key picture's time, once keyed
    bool keyed = false, whole = true, reached = false, draining = false;
    while (whole && !reached) {
        if (!draining) {
            if (av_read_frame(m_in.ctx, pkt.p) < 0) {
                draining = true;
                avcodec_send_packet(dec.ctx, nullptr);
            } else if (pkt.p->stream_index == m_vIndex) {
                const int sent = avcodec_send_packet(dec.ctx, pkt.p);
                if (sent < 0 && sent != AVERROR(EAGAIN) && keyed)
                    whole = false;
                // In decoding order: past this, no picture shows at the start.
                const std::int64_t ts = pkt.p->dts != AV_NOPTS_VALUE ? pkt.p->dts : pkt.p->pts;
                if (ts != AV_NOPTS_VALUE && seconds(ts) > m_trimStart + 1.0) {
                    draining = true;
                    avcodec_send_packet(dec.ctx, nullptr);
                }
            }
            av_packet_unref(pkt.p);
        }
        int rc = 0;
        while (whole && !reached && (rc = avcodec_receive_frame(dec.ctx, frame.f)) >= 0) {
            const std::int64_t ts = frame.f->best_effort_timestamp;
            const double t = ts != AV_NOPTS_VALUE ? seconds(ts) : key;
            if (!keyed && frame.f->key_frame) {
                keyed = true;
                key = t;
            }
            if (keyed && (frame.f->decode_error_flags || (frame.f->flags & AV_FRAME_FLAG_CORRUPT)))
                whole = false;
            reached = ts != AV_NOPTS_VALUE && (t >= m_trimStart - 1e-6 || (keyed && t >= key + 1.0));
        }
        if (draining && rc == AVERROR_EOF)
            break;
    }
    return whole;
}

Result Conversion::OpenOutput()
{
    const std::string& path = m_rq.outputPath;
    if (path.empty() || path.back() == '/')
        return Fail("The destination has no file name");
    // The muxer is named, so the file may have no name until it is complete.
    if (const int why = m_file.Make(path, true); why != 0)
        return Fail("Cannot write in the folder of " + path + ": " + std::strerror(why));

    if (int err = avformat_alloc_output_context2(&m_out, nullptr, "rm", nullptr); err < 0)
        return Fail("The RealMedia muxer is missing", err);
    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "protocol_whitelist", "file", 0);
    const int err = avio_open2(&m_out->pb, FileUrl(m_file.WritePath()).c_str(), AVIO_FLAG_WRITE, nullptr, &opts);
    av_dict_free(&opts);
    if (err < 0)
        return Fail("Cannot write " + path, err);
    return S_OK;
}

Result Conversion::MoveOverOutput()
{
    const bool inPlace = m_file.InPlace();
    if (const int why = m_file.MoveOver(); why != 0)
        return Fail("Cannot name the file " + m_rq.outputPath + ": " + std::strerror(why));
    if (inPlace)
        Log(LogLevel::Note, "The earlier file was written in place: no new file could be made beside it");
    return S_OK;
}

std::uint32_t RoundTo(double v, std::uint32_t step)
{
    const auto n = std::uint32_t(std::lround(v / step)) * step;
    return std::clamp<std::uint32_t>(n, step, kMaxPictureSide / step * step);
}

Result Conversion::SetUpVideo()
{
    const AVStream* st = m_in.ctx->streams[m_vIndex];
    const AVCodecContext* dec = m_vDec.ctx;

    // The picture as it is shown, then the size asked for, keeping its shape
    // where one side is left open.
    double dispW = dec->width, dispH = dec->height;
    const AVRational sar = av_guess_sample_aspect_ratio(m_in.ctx, const_cast<AVStream*>(st), nullptr);
    if (sar.num > 0 && sar.den > 0)
        dispW = dispW * sar.num / sar.den;
    m_quarterTurns = QuarterTurns(st);
    if (std::size_t size = 0; (st->codecpar->codec_id == AV_CODEC_ID_H264 || st->codecpar->codec_id == AV_CODEC_ID_HEVC) &&
                              !av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, &size)) {
        if (const int turns = FirstPictureTurns(m_rq.sourcePath, m_vIndex); turns >= 0)
            m_quarterTurns = turns;
    }
    if (m_quarterTurns % 2)
        std::swap(dispW, dispH);
    double w = m_rq.width, h = m_rq.height;
    if (w == 0 && h == 0) {
        w = dispW;
        h = dispH;
    } else if (h == 0) {
        h = w * dispH / dispW;
    } else if (w == 0) {
        w = h * dispW / dispH;
    }
    const bool rv10 = m_rq.videoCodec == VideoCodec::Rv10;
    const std::uint32_t step = rv10 ? 16 : 4;
    // Larger pictures than the codec can write are scaled down, shape kept.
    double fit = std::min({1.0, kMaxPictureSide / w, kMaxPictureSide / h});
    auto fits = [&](double f) {
        const std::uint32_t mbs = RoundTo(w * f, step) / 16 * (RoundTo(h * f, step) / 16);
        return !rv10 || mbs <= kMaxRv10Macroblocks;
    };
    if (!fits(fit))
        fit = std::min(fit, std::sqrt(kMaxRv10Macroblocks * 256.0 / (w * h)));
    while (!fits(fit))
        fit *= 0.99;

    const char* codecName = VideoCodecName(m_rq.videoCodec);
    const AVCodec* codec = avcodec_find_encoder_by_name(codecName);
    if (!codec)
        return Fail(std::string("No encoder ") + codecName);
    m_vEnc.ctx = avcodec_alloc_context3(codec);
    AVCodecContext* enc = m_vEnc.ctx;
    if (!enc)
        return E_OUTOFMEMORY;
    enc->width = int(RoundTo(w * fit, step));
    enc->height = int(RoundTo(h * fit, step));
    if (fit < 1.0)
        Log(LogLevel::Warning, "Picture size " + std::to_string(std::lround(w)) + "x" + std::to_string(std::lround(h)) +
                                   " is more than " + codecName + " can take; scaled down to " +
                                   std::to_string(enc->width) + "x" + std::to_string(enc->height));
    enc->pix_fmt = AV_PIX_FMT_YUV420P;
    enc->sample_aspect_ratio = AVRational{1, 1};

    AVRational fps = st->avg_frame_rate.num > 0 && st->avg_frame_rate.den > 0 ? st->avg_frame_rate : st->r_frame_rate;
    if (fps.num <= 0 || fps.den <= 0 || av_q2d(fps) > 120.0)
        fps = AVRational{25, 1};
    if (m_rq.maxFrameRate > 0 && av_q2d(fps) > m_rq.maxFrameRate)
        fps = av_d2q(m_rq.maxFrameRate, 1000);
    m_fps = fps;
    enc->time_base = av_inv_q(fps);
    enc->framerate = fps;
    enc->bit_rate = std::max<std::uint32_t>(m_rq.videoBitRate, 8000);
    enc->gop_size = std::max(1, int(std::lround(av_q2d(fps) * m_rq.keyFrameInterval)));
    enc->max_b_frames = 0;
    // The decoder's buffer covers the start-up latency; it also bounds a
    // single frame, which the RealMedia muxer cannot take beyond 64 kB.
    enc->rc_buffer_size = int(std::min(double(enc->bit_rate) * m_rq.startupLatency, 60.0 * 1024 * 8));
    enc->rc_max_rate = enc->bit_rate * 2;
    if (m_out->oformat->flags & AVFMT_GLOBALHEADER)
        enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "mbd", m_rq.complexity == "low" ? "simple" : m_rq.complexity == "high" ? "rd" : "bits", 0);
    if (m_rq.complexity == "high")
        av_dict_set(&opts, "trellis", "1", 0);
    const int err = avcodec_open2(enc, codec, &opts);
    av_dict_free(&opts);
    if (err < 0)
        return Fail(std::string("Cannot open the encoder ") + codecName, err);

    m_vOut = avformat_new_stream(m_out, nullptr);
    if (!m_vOut)
        return E_OUTOFMEMORY;
    m_vOut->time_base = enc->time_base;
    if (int e = avcodec_parameters_from_context(m_vOut->codecpar, enc); e < 0)
        return Fail("Cannot set up the video stream", e);

    m_scaled.f->format = enc->pix_fmt;
    m_scaled.f->width = enc->width;
    m_scaled.f->height = enc->height;
    if (int e = av_frame_get_buffer(m_scaled.f, 0); e < 0)
        return Fail("No memory for pictures", e);
    if (m_quarterTurns) {
        m_unturned.f->format = enc->pix_fmt;
        m_unturned.f->width = m_quarterTurns % 2 ? enc->height : enc->width;
        m_unturned.f->height = m_quarterTurns % 2 ? enc->width : enc->height;
        if (int e = av_frame_get_buffer(m_unturned.f, 0); e < 0)
            return Fail("No memory for pictures", e);
    }
    Log(LogLevel::Note, std::string("Video: ") + codecName + " " + std::to_string(enc->width) + "x" +
                            std::to_string(enc->height) + " at " + std::to_string(enc->bit_rate / 1000) + " kbit/s");
    return S_OK;
}

Result Conversion::SetUpAudio()
{
    const char* codecName = AudioCodecName(m_rq.audioCodec);
    const AVCodec* codec = avcodec_find_encoder_by_name(codecName);
    if (!codec)
        return Fail(std::string("No encoder ") + codecName);
    m_aEnc.ctx = avcodec_alloc_context3(codec);
    AVCodecContext* enc = m_aEnc.ctx;
    if (!enc)
        return E_OUTOFMEMORY;
    const AVCodecContext* dec = m_aDec.ctx;

    enc->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    int channels = 1;
    if (m_rq.audioCodec == AudioCodec::RealAudio144) {
        enc->sample_rate = 8000;
        enc->bit_rate = 8000;
    } else {
        const int in = dec->sample_rate;
        enc->sample_rate = in == 48000 || in == 44100 || in == 32000 ? in : in < 44100 ? 44100 : 48000;
        const int srcChannels = std::max(1, dec->ch_layout.nb_channels);
        const int n = std::min(srcChannels, m_rq.maxChannels);
        channels = n >= 3 && m_rq.maxChannels >= 6 ? 6 : n >= 2 ? 2 : 1;
        enc->bit_rate = std::max<std::uint32_t>(m_rq.audioBitRate, channels == 6 ? 192000 : 32000);
    }
    av_channel_layout_default(&enc->ch_layout, channels);
    enc->time_base = AVRational{1, enc->sample_rate};
    if (m_out->oformat->flags & AVFMT_GLOBALHEADER)
        enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (int err = avcodec_open2(enc, codec, nullptr); err < 0)
        return Fail(std::string("Cannot open the encoder ") + codecName, err);

    m_aOut = avformat_new_stream(m_out, nullptr);
    if (!m_aOut)
        return E_OUTOFMEMORY;
    m_aOut->time_base = enc->time_base;
    if (int e = avcodec_parameters_from_context(m_aOut->codecpar, enc); e < 0)
        return Fail("Cannot set up the audio stream", e);

    m_fifo = av_audio_fifo_alloc(enc->sample_fmt, channels, std::max(enc->frame_size, 1024));
    if (!m_fifo)
        return E_OUTOFMEMORY;
    if (m_rq.audioGain)
        m_gainFactor = std::pow(10.0, m_rq.gainDb / 20.0);
    Log(LogLevel::Note, std::string("Audio: ") + codecName + " " + std::to_string(enc->sample_rate) + " Hz, " +
                            std::to_string(channels) + " channel(s) at " + std::to_string(enc->bit_rate / 1000) +
                            " kbit/s");
    return S_OK;
}

int Conversion::EncodeAndWrite(AVCodecContext* enc, AVStream* st, AVFrame* frame)
{
    int err = avcodec_send_frame(enc, frame);
    if (err < 0)
        return err;
    for (;;) {
        err = avcodec_receive_packet(enc, m_encoded.p);
        if (err == AVERROR(EAGAIN) || err == AVERROR_EOF)
            return 0;
        if (err < 0)
            return err;
        av_packet_rescale_ts(m_encoded.p, enc->time_base, st->time_base);
        m_encoded.p->stream_index = st->index;
        err = av_interleaved_write_frame(m_out, m_encoded.p);
        if (err < 0)
            return err;
    }
}

int Conversion::OnVideoFrame(AVFrame* frame)
{
    if (m_videoEnded)
        return 0;
    const AVStream* st = m_in.ctx->streams[m_vIndex];
    std::int64_t ts = frame->best_effort_timestamp;
    std::int64_t index;
    double seconds;
    if (m_showingHeld) {
        seconds = m_trimStart;
        index = 0;
    } else if (ts == AV_NOPTS_VALUE) {
        // The slot after the last (a decoder's last frames may come without time).
        index = m_lastVideoIndex + 1;
        seconds = m_trimStart + double(index + m_slotShift) / av_q2d(m_fps);
    } else {
        seconds = double(ts - Origin(st)) * av_q2d(st->time_base);
        // A trim starts with the first picture at or after its start, as
        // FFmpeg's does (one a millisecond before counting as at it), or
        // with the one before, held, when that one is on screen past it.
        if (m_trimStart > 0 && seconds < m_trimStart - 1e-3) {
            if (m_lastVideoIndex >= 0)
                return 0;
            av_frame_unref(m_held.f);
            m_heldSeconds = -1.0;
            if (int err = av_frame_ref(m_held.f, frame); err < 0)
                return err;
            m_heldSeconds = seconds;
            return 0;
        }
        if (m_heldSeconds >= 0) {
            const AVRational rate = av_guess_frame_rate(m_in.ctx, m_in.ctx->streams[m_vIndex], nullptr);
            const double frameSeconds = rate.num > 0 && rate.den > 0 ? av_q2d(av_inv_q(rate)) : 0.04;
            if (seconds - m_heldSeconds <= 1.5 * frameSeconds)
                m_heldSeconds = -1.0;
            else if (int err = ShowHeld(); err < 0)
                return err;
        }
        index = std::llround((seconds - m_trimStart) * av_q2d(m_fps)) - m_slotShift;
    }
    if (m_trimEnd > 0 && seconds >= m_trimEnd) {
        if (!m_videoEnded && ts != AV_NOPTS_VALUE)
            m_pictureAfter = seconds;
        m_videoEnded = true;
        return 0;
    }
    if (ts != AV_NOPTS_VALUE && m_lastVideoIndex >= 0 && index > m_lastVideoIndex + 1 && IsBreak(seconds)) {
        const std::int64_t skipped = index - (m_lastVideoIndex + 1);
        Log(LogLevel::Warning, "The picture's time stamps jump by " +
                                   std::to_string(std::llround(double(skipped) / av_q2d(m_fps))) +
                                   " s beyond the sound; the picture goes on without the gap");
        m_slotShift += skipped;
        m_breakAhead += double(skipped) / av_q2d(m_fps);
        index -= skipped;
    }
    // A frame that falls on a slot already written is dropped: this also
    // lowers the frame rate to the audience's.
    if (index <= m_lastVideoIndex)
        return 0;
    const std::int64_t previous = m_lastVideoIndex;
    m_lastVideoIndex = index;
    m_pictureBefore = m_showingHeld ? -1.0 : m_lastPicture;
    m_lastPicture = ts != AV_NOPTS_VALUE ? double(ts - Origin(st)) * av_q2d(st->time_base) : seconds;
    m_lastLength = frame->pkt_duration > 0 ? double(frame->pkt_duration) * av_q2d(st->time_base) : 0.0;

    AVCodecContext* enc = m_vEnc.ctx;
    // The RealMedia writer times frames by their count: the slots a variable
    // rate leaves empty get the last picture again, so picture and sound stay together.
    for (std::int64_t slot = previous + 1; previous >= 0 && slot < index; ++slot) {
        m_scaled.f->pts = slot;
        const int err = EncodeAndWrite(enc, m_vOut, m_scaled.f);
        if (err < 0)
            return err;
    }
    AVFrame* scaled = m_quarterTurns ? m_unturned.f : m_scaled.f;
    m_sws = sws_getCachedContext(m_sws, frame->width, frame->height, AVPixelFormat(frame->format), scaled->width,
                                 scaled->height, enc->pix_fmt, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!m_sws)
        return AVERROR(EINVAL);
    int err = av_frame_make_writable(m_scaled.f);
    if (err < 0)
        return err;
    sws_scale(m_sws, frame->data, frame->linesize, 0, frame->height, scaled->data, scaled->linesize);
    if (m_quarterTurns)
        Turn(scaled, m_scaled.f, m_quarterTurns);
    if (m_rq.blackLevel)
        BlackLevel(m_scaled.f);
    // A picture that begins after the sound fills the time before it with its
    // first frame, as the encoder program's conversions do.
    for (std::int64_t slot = 0; previous < 0 && BeginsLate(st) && slot < index; ++slot) {
        m_scaled.f->pts = slot;
        if ((err = EncodeAndWrite(enc, m_vOut, m_scaled.f)) < 0)
            return err;
    }
    m_scaled.f->pts = index;
    m_anyEncoded = true;
    return EncodeAndWrite(enc, m_vOut, m_scaled.f);
}

// The last picture written stays on screen as long as the source shows it:
// its own length, else up to the stated end of its stream (or of the file)
// and no longer than the pictures before it were apart; the writer times
// pictures by their count, so the slots up to there get it again.
int Conversion::ShowLastOn()
{
    if (m_lastVideoIndex < 0 || m_lastPicture < 0)
        return 0;
    const AVStream* st = m_in.ctx->streams[m_vIndex];
    const std::int64_t origin = Origin(st);
    double end = -1.0;
    if (m_in.ctx->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE) {
        if (const double stated = StatedLength(st); stated > 0)
            end = double((st->start_time != AV_NOPTS_VALUE ? st->start_time : origin) - origin) * av_q2d(st->time_base) +
                  stated;
        else if (m_in.ctx->duration != AV_NOPTS_VALUE && m_in.ctx->duration > 0)
            end = double(av_rescale_q(m_in.ctx->start_time != AV_NOPTS_VALUE ? m_in.ctx->start_time : 0, AV_TIME_BASE_Q,
                                      st->time_base) -
                         origin) * av_q2d(st->time_base) +
                  double(m_in.ctx->duration) / AV_TIME_BASE;
    }
    double shown = end - m_lastPicture;
    if (m_pictureBefore >= 0)
        shown = std::min(shown, m_lastPicture - m_pictureBefore);
    if (m_pictureAfter >= 0)
        shown = std::min(shown, m_pictureAfter - m_lastPicture);
    shown = std::max(shown, m_lastLength);
    double until = m_lastPicture + shown;
    if (m_trimEnd > 0)
        until = std::min(until, m_trimEnd);
    const std::int64_t endIndex = std::llround((until - m_trimStart) * av_q2d(m_fps)) - m_slotShift;
    for (std::int64_t slot = m_lastVideoIndex + 1; slot < endIndex; ++slot) {
        m_scaled.f->pts = slot;
        if (const int err = EncodeAndWrite(m_vEnc.ctx, m_vOut, m_scaled.f); err < 0)
            return err;
        m_lastVideoIndex = slot;
    }
    return 0;
}

// The held picture, at the start's slot; after the last picture, only for a
// start within the source's stated length.
int Conversion::ShowHeld(bool last)
{
    const bool held = m_heldSeconds >= 0 && m_lastVideoIndex < 0 && (!last || m_trimStart < m_sourceLength);
    m_heldSeconds = -1.0;
    if (!held)
        return 0;
    m_showingHeld = true;
    const int err = OnVideoFrame(m_held.f);
    m_showingHeld = false;
    return err;
}

int Conversion::OnAudioFrame(AVFrame* frame)
{
    if (!frame)
        return Resample(nullptr, 0);
    // Only the samples between the start and the end go on.
    const AVStream* st = m_in.ctx->streams[m_aIndex];
    const int rate = frame->sample_rate > 0 ? frame->sample_rate : m_aDec.ctx->sample_rate;
    const double due = m_nextAudioTime;
    double first = due;
    if (frame->best_effort_timestamp != AV_NOPTS_VALUE)
        first = double(frame->best_effort_timestamp - Origin(st)) * av_q2d(st->time_base);
    m_nextAudioTime = rate > 0 ? first + double(frame->nb_samples) / rate : first;
    // A gap in the sound is silence as long as the gap, as the picture shows
    // its last frame across one of its own: both go on in step.
    constexpr double kSoundGap = 0.5;
    if (m_swr && rate > 0 && first - due > kSoundGap) {
        const double followed = std::min(first - due, m_breakAhead);
        m_breakAhead -= followed;
        const double from = std::max(due + followed, m_trimStart);
        const double to = m_trimEnd > 0 ? std::min(first, m_trimEnd) : first;
        if (to > from) {
            if (int err = Silence(frame, std::llround((to - from) * rate), rate); err < 0)
                return err;
        }
    }
    int skip = 0, keep = frame->nb_samples;
    if (rate > 0) {
        if (m_trimStart > 0)
            skip = int(std::clamp<double>(std::llround((m_trimStart - first) * rate), 0, keep));
        if (m_trimEnd > 0) {
            keep = int(std::clamp<double>(std::llround((m_trimEnd - first) * rate), 0, keep));
            if (keep < frame->nb_samples)
                m_audioEnded = true;
        }
    }
    if (skip >= keep)
        return 0;
    const bool planar = av_sample_fmt_is_planar(AVSampleFormat(frame->format));
    const int channels = std::max(1, frame->ch_layout.nb_channels);
    const int offset = skip * av_get_bytes_per_sample(AVSampleFormat(frame->format)) * (planar ? 1 : channels);
    std::vector<const std::uint8_t*> in(planar ? channels : 1);
    for (std::size_t p = 0; p < in.size(); ++p)
        in[p] = frame->extended_data[p] + offset;
    if (!m_swr) {
        AVChannelLayout layout{};
        if (frame->ch_layout.order != AV_CHANNEL_ORDER_UNSPEC && frame->ch_layout.nb_channels > 0)
            av_channel_layout_copy(&layout, &frame->ch_layout);
        else
            av_channel_layout_default(&layout, channels);
        int err = swr_alloc_set_opts2(&m_swr, &m_aEnc.ctx->ch_layout, m_aEnc.ctx->sample_fmt,
                                      m_aEnc.ctx->sample_rate, &layout, AVSampleFormat(frame->format),
                                      frame->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&layout);
        if (err < 0)
            return err;
        if ((err = swr_init(m_swr)) < 0)
            return err;
    }
    if (!m_audioBegun && BeginsLate(st)) {
        const double lead = rate > 0 ? first + double(skip) / rate - m_trimStart : 0.0;
        if (lead > 0 && lead < m_sourceLength) {
            if (int err = PadSilence(lead); err < 0)
                return err;
        }
    }
    m_audioBegun = true;
    m_anyEncoded = true;
    return Resample(in.data(), keep - skip);
}

// Samples of silence in the format of the given frame, a second at a time.
int Conversion::Silence(const AVFrame* like, std::int64_t samples, int rate)
{
    const AVSampleFormat fmt = AVSampleFormat(like->format);
    const int channels = std::max(1, like->ch_layout.nb_channels);
    const int chunk = std::max(1, rate);
    std::uint8_t** data = nullptr;
    int err = av_samples_alloc_array_and_samples(&data, nullptr, channels, chunk, fmt, 0);
    if (err < 0)
        return err;
    av_samples_set_silence(data, 0, chunk, channels, fmt);
    for (std::int64_t left = samples; left > 0 && err >= 0; left -= chunk)
        err = Resample(const_cast<const std::uint8_t**>(data), int(std::min<std::int64_t>(left, chunk)));
    av_freep(&data[0]);
    av_freep(&data);
    return err;
}

// Converts samples (none: the resampler's rest) into the encoder's format and
// encodes every whole frame.
int Conversion::Resample(const std::uint8_t** in, int samples)
{
    AVCodecContext* enc = m_aEnc.ctx;
    const int room = swr_get_out_samples(m_swr, samples);
    if (room < 0)
        return room;
    if (room == 0)
        return 0;
    std::uint8_t** data = nullptr;
    int err = av_samples_alloc_array_and_samples(&data, nullptr, enc->ch_layout.nb_channels, room, enc->sample_fmt, 0);
    if (err < 0)
        return err;
    const int got = swr_convert(m_swr, data, room, in, samples);
    if (got > 0) {
        if (m_gainFactor != 1.0)
            Gain(data, got, enc->sample_fmt, enc->ch_layout.nb_channels, m_gainFactor);
        err = av_audio_fifo_write(m_fifo, reinterpret_cast<void**>(data), got);
    } else {
        err = got;
    }
    av_freep(&data[0]);
    av_freep(&data);
    if (err < 0)
        return err;
    return DrainAudioFifo(false);
}

int Conversion::DrainAudioFifo(bool flush)
{
    AVCodecContext* enc = m_aEnc.ctx;
    const int frameSize = enc->frame_size > 0 ? enc->frame_size : 1024;
    while (av_audio_fifo_size(m_fifo) >= frameSize || (flush && av_audio_fifo_size(m_fifo) > 0)) {
        AVFrame* f = m_audioFrame.f;
        av_frame_unref(f);
        f->nb_samples = frameSize;
        f->format = enc->sample_fmt;
        f->sample_rate = enc->sample_rate;
        if (int err = av_channel_layout_copy(&f->ch_layout, &enc->ch_layout); err < 0)
            return err;
        if (int err = av_frame_get_buffer(f, 0); err < 0)
            return err;
        const int n = av_audio_fifo_read(m_fifo, reinterpret_cast<void**>(f->data), frameSize);
        if (n < 0)
            return n;
        // The last frame is filled up with silence.
        if (n < frameSize)
            av_samples_set_silence(f->extended_data, n, frameSize - n, enc->ch_layout.nb_channels, enc->sample_fmt);
        f->pts = m_audioPts;
        m_audioPts += frameSize;
        if (int err = EncodeAndWrite(enc, m_aOut, f); err < 0)
            return err;
    }
    return 0;
}

int Conversion::DecodeSend(AVCodecContext* dec, const AVPacket* pkt, bool video)
{
    int err = avcodec_send_packet(dec, pkt);
    // A damaged packet is skipped, as players do.
    if (err < 0 && err != AVERROR_EOF && pkt)
        return 0;
    FramePtr frame;
    for (;;) {
        err = avcodec_receive_frame(dec, frame.f);
        if (err == AVERROR(EAGAIN) || err == AVERROR_EOF)
            return 0;
        if (err < 0)
            return err;
        err = video ? OnVideoFrame(frame.f) : OnAudioFrame(frame.f);
        av_frame_unref(frame.f);
        if (err < 0)
            return err;
    }
}

bool Conversion::IsBreak(double seconds) const
{
    // Some slack for the interleaving of the sound with the picture.
    constexpr double kSlack = 2.0;
    const double reach = m_soundIndex >= 0 ? m_soundEnd : m_sourceLength;
    return reach > 0 && seconds > reach + kSlack;
}

void Conversion::NoteSound(const AVPacket* pkt)
{
    const AVStream* st = m_in.ctx->streams[m_soundIndex];
    const std::int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
    if (ts == AV_NOPTS_VALUE)
        return;
    const std::int64_t start = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
    const double end = double(ts - start + std::max<std::int64_t>(pkt->duration, 0)) * av_q2d(st->time_base);
    m_soundEnd = std::max(m_soundEnd, end);
}

// The furthest time, mended, that the followed streams other than the given
// one have reached, in AV_TIME_BASE units; AV_NOPTS_VALUE before any.
std::int64_t Conversion::OthersReach(std::size_t index) const
{
    std::int64_t reach = AV_NOPTS_VALUE;
    for (std::size_t i = 0; i < m_clocks.size(); ++i) {
        if (i == index || m_clocks[i].last == AV_NOPTS_VALUE)
            continue;
        const std::int64_t at = av_rescale_q(m_clocks[i].last, m_in.ctx->streams[i]->time_base, AV_TIME_BASE_Q);
        reach = reach == AV_NOPTS_VALUE ? at : std::max(reach, at);
    }
    return reach;
}

void Conversion::MendClock(AVPacket* pkt)
{
    // As FFmpeg's own reading of such containers: a jump of more than 10 s,
    // or a step back of more than 0.1 s, is a new clock.
    constexpr std::int64_t kJump = 10 * std::int64_t(AV_TIME_BASE);
    constexpr std::int64_t kStepBack = AV_TIME_BASE / 10;
    if (!(m_in.ctx->iformat->flags & AVFMT_TS_DISCONT))
        return;
    // Streams may appear while the container is read.
    const auto index = std::size_t(pkt->stream_index);
    if (index >= m_clocks.size())
        m_clocks.resize(index + 1);
    StreamClock& clock = m_clocks[index];
    const AVRational tb = m_in.ctx->streams[index]->time_base;
    if (pkt->dts != AV_NOPTS_VALUE && clock.next != AV_NOPTS_VALUE) {
        const std::int64_t jump = pkt->dts - clock.shift - clock.next;
        const std::int64_t jumpUs = av_rescale_q(jump, tb, AV_TIME_BASE_Q);
        const std::int64_t at = av_rescale_q(pkt->dts - clock.shift, tb, AV_TIME_BASE_Q);
        // Decoding times never go back. A stream that leaps ahead has a gap
        // when it lands where the other streams are, a new clock when it
        // leaves them behind: they follow it, or have ended.
        bool restart = at + kStepBack < av_rescale_q(clock.last, tb, AV_TIME_BASE_Q);
        if (jumpUs > kJump) {
            const std::int64_t others = OthersReach(index);
            restart = others == AV_NOPTS_VALUE || at - others > jumpUs / 2;
        }
        if (restart) {
            clock.shift += jump;
            Log(LogLevel::Warning, "The time stamps of stream " + std::to_string(index) + " jump by " +
                                       std::to_string(std::llround(double(jumpUs) / AV_TIME_BASE)) +
                                       " s; the stream goes on without the jump");
        }
    }
    if (pkt->pts != AV_NOPTS_VALUE)
        pkt->pts -= clock.shift;
    if (pkt->dts != AV_NOPTS_VALUE) {
        pkt->dts -= clock.shift;
        clock.last = pkt->dts;
        clock.next = pkt->dts + std::max<std::int64_t>(pkt->duration, 0);
    }
}

void Conversion::Progress(const AVPacket* pkt)
{
    if (m_duration <= 0 || pkt->pts == AV_NOPTS_VALUE)
        return;
    const AVStream* st = m_in.ctx->streams[pkt->stream_index];
    const std::int64_t start = m_in.ctx->start_time != AV_NOPTS_VALUE
                                   ? av_rescale_q(m_in.ctx->start_time, AV_TIME_BASE_Q, st->time_base)
                                   : 0;
    const double seconds = double(pkt->pts - start) * av_q2d(st->time_base) - m_trimStart;
    const double percent = std::clamp(seconds / m_duration * 100.0, 0.0, 99.0);
    const auto value = std::uint32_t(percent);
    if (value > m_percent) {
        m_percent = value;
        m_events(EVENT_PERCENT_DONE, &value);
    }
}

Result Conversion::Pump()
{
    PacketPtr pkt;
    for (;;) {
        int err = av_read_frame(m_in.ctx, pkt.p);
        if (err == AVERROR_EOF)
            break;
        if (err < 0)
            return Fail("Cannot read the input", err);
        if (pkt.p->stream_index == m_vIndex || pkt.p->stream_index == m_aIndex || pkt.p->stream_index == m_soundIndex)
            MendClock(pkt.p);
        if (m_soundIndex >= 0 && pkt.p->stream_index == m_soundIndex)
            NoteSound(pkt.p);
        if (pkt.p->stream_index == m_vIndex)
            err = DecodeSend(m_vDec.ctx, pkt.p, true);
        else if (pkt.p->stream_index == m_aIndex)
            err = DecodeSend(m_aDec.ctx, pkt.p, false);
        if (err >= 0 && (pkt.p->stream_index == m_vIndex || pkt.p->stream_index == m_aIndex))
            Progress(pkt.p);
        av_packet_unref(pkt.p);
        if (err < 0)
            return Fail("Cannot encode", err);
        if (PastTheEnd())
            break;
    }
    // Empty the decoders, the resampler and the encoders.
    if (m_vIndex >= 0) {
        if (int err = DecodeSend(m_vDec.ctx, nullptr, true); err < 0)
            return Fail("Cannot encode the video", err);
        // A trim after the last picture, before its time is up.
        if (int err = ShowHeld(true); err < 0)
            return Fail("Cannot encode the video", err);
        if (int err = ShowLastOn(); err < 0)
            return Fail("Cannot encode the video", err);
        if (int err = EncodeAndWrite(m_vEnc.ctx, m_vOut, nullptr); err < 0)
            return Fail("Cannot encode the video", err);
    }
    if (m_aIndex >= 0) {
        if (int err = DecodeSend(m_aDec.ctx, nullptr, false); err < 0)
            return Fail("Cannot encode the audio", err);
        if (m_swr) {
            if (int err = OnAudioFrame(nullptr); err < 0)
                return Fail("Cannot encode the audio", err);
        }
        if (int err = DrainAudioFifo(true); err < 0)
            return Fail("Cannot encode the audio", err);
        if (int err = EncodeAndWrite(m_aEnc.ctx, m_aOut, nullptr); err < 0)
            return Fail("Cannot encode the audio", err);
    }
    return S_OK;
}

bool Conversion::PastTheEnd() const
{
    return m_trimEnd > 0 && (m_vIndex < 0 || m_videoEnded) && (m_aIndex < 0 || m_audioEnded);
}

Result Conversion::Run()
{
    Result r = OpenSource();
    if (Failed(r))
        return r;
    if (Failed(r = OpenOutput()))
        return r;
    if (m_vIndex >= 0 && Failed(r = SetUpVideo()))
        return r;
    if (m_aIndex >= 0 && Failed(r = SetUpAudio()))
        return r;
    if (int err = avformat_write_header(m_out, nullptr); err < 0)
        return Fail("Cannot start the RealMedia file", err);

    m_events(EVENT_ENCODING_STARTED, nullptr);
    if (Failed(r = Pump()))
        return r;
    if (!m_anyEncoded)
        return Fail(m_trimStart > 0 ? "Nothing to encode: the start lies beyond the end of the input"
                                    : "Nothing to encode: the input holds no picture and no sound");
    if (int err = av_write_trailer(m_out); err < 0)
        return Fail("Cannot finish the RealMedia file", err);
    if (int err = avio_closep(&m_out->pb); err < 0)
        return Fail("Cannot write " + m_rq.outputPath, err);
    if (Failed(r = MoveOverOutput()))
        return r;
    Log(LogLevel::Note, "Wrote " + m_rq.outputPath);
    m_events(EVENT_ENCODING_FINISHED, nullptr);
    return S_OK;
}

}  // namespace

Result ProbeSource(const std::string& path, SourceInfo* info)
{
    FormatInput in;
    if (int err = OpenInput(path, &in); err < 0) {
        Log(LogLevel::Error, "Cannot open the input " + path + ": " + AvError(err));
        return E_FAIL;
    }
    // A stream that cannot be read still counts: its conversion fails
    // instead of leaving it out unnoticed.
    info->hasVideo = VideoStreamOf(in.ctx) >= 0 || UnknownStreamOf(in.ctx, AVMEDIA_TYPE_VIDEO);
    info->hasAudio = AudioStreamOf(in.ctx) >= 0 || UnknownStreamOf(in.ctx, AVMEDIA_TYPE_AUDIO);
    info->pluginName = std::string("rn-avfile-") + in.ctx->iformat->name;
    return S_OK;
}

Result Encode(const EncodeRequest& request, const EventFn& events)
{
    if (request.sourcePath.empty() || request.outputPath.empty())
        return E_INVALIDARG;
    Log(LogLevel::Note, "Encoding " + request.sourcePath);
    Conversion conversion(request, events);
    return conversion.Run();
}

}  // namespace encsession
