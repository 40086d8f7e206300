#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "Lav.h"
#include "MediaProbe.h"

namespace mavrel {

namespace {

// Times are microseconds after the file's start time: ffmpeg's -ss scale.
using Micro = long long;
constexpr Micro kSecond = AV_TIME_BASE;

struct Source {
    const LavApi& lav;
    AVFormatContext* ctx;
    int video = -1;  // the stream whose pictures decide, when there is a picture
    int audio = -1;
    AVCodecContext* decoder = nullptr;
    bool listed = false;  // the container's index lists every picture (an AVI's)
};

Micro Time(const Source& s, const AVStream* st, int64_t ts)
{
    Micro t = s.lav.av_rescale_q(ts, st->time_base, AV_TIME_BASE_Q);
    return s.ctx->start_time != AV_NOPTS_VALUE ? t - s.ctx->start_time : t;
}

// The seek ffmpeg makes for an input -ss of `at`.
bool SeekAsFfmpeg(const Source& s, Micro at)
{
    int64_t ts = at + (s.ctx->start_time != AV_NOPTS_VALUE ? s.ctx->start_time : 0);
    if (!(s.ctx->iformat->flags & AVFMT_SEEK_TO_PTS))
        for (unsigned i = 0; i < s.ctx->nb_streams; ++i)
            if (s.ctx->streams[i]->codecpar->video_delay) {
                ts -= 3 * kSecond / 23;
                break;
            }
    return s.lav.avformat_seek_file(s.ctx, -1, INT64_MIN, ts, ts, 0) >= 0;
}

// Decodes the picture stream from the seek to `at` and hands each picture's
// time and byte position in the file (-1: unknown) to `seen` until it
// returns false or the pictures reach a second past the start. Only key
// pictures when keysOnly: packet flags cannot be trusted
// (a program stream marks pictures that are none). whole: the decoder
// reported no damage in the first second from the first key picture on (up
// to the last picture handed over). What a key frame lacks shows at once,
// while later damage is the file's own and no fault of the landing; the
// pictures an open GOP shows before its key picture are cut anyway.
template <typename Seen>
void DecodeFrom(const Source& s, Micro at, Micro start, bool keysOnly, Seen seen, bool* stamped = nullptr,
                bool* whole = nullptr)
{
    if (!SeekAsFfmpeg(s, at))
        return;
    if (stamped)
        *stamped = true;
    if (whole)
        *whole = true;
    Micro key = 0;  // the first key picture's time, once keyed
    bool keyed = false, judged = false;
    s.lav.avcodec_flush_buffers(s.decoder);
    s.decoder->skip_frame = keysOnly ? AVDISCARD_NONKEY : AVDISCARD_DEFAULT;
    const AVStream* st = s.ctx->streams[s.video];
    AVPacket* pkt = s.lav.av_packet_alloc();
    AVFrame* frame = s.lav.av_frame_alloc();
    bool more = pkt && frame, draining = false;
    while (more) {
        int rc = 0;
        if (!draining) {
            rc = s.lav.av_read_frame(s.ctx, pkt);
            const bool ours = rc >= 0 && pkt->stream_index == s.video;
            // A decoding time from an index that lists every picture is
            // enough: ffmpeg counts from it after a seek as from the
            // beginning (an AVI's B-frames).
            if (ours && stamped && pkt->pts == AV_NOPTS_VALUE && !(s.listed && pkt->dts != AV_NOPTS_VALUE))
                *stamped = false;
            if (ours) {
                const int sent = s.lav.avcodec_send_packet(s.decoder, pkt);
                if (sent < 0 && sent != AVERROR(EAGAIN) && judged && whole)
                    *whole = false;
            }
            const int64_t decoded = !ours ? AV_NOPTS_VALUE : pkt->dts != AV_NOPTS_VALUE ? pkt->dts : pkt->pts;
            if (rc >= 0)
                s.lav.av_packet_unref(pkt);
            // Pictures come in decoding order: past this, none shows at the
            // start; the decoder still holds those it reorders.
            if (rc < 0 || (decoded != AV_NOPTS_VALUE && Time(s, st, decoded) > start + kSecond)) {
                draining = true;
                s.lav.avcodec_send_packet(s.decoder, nullptr);
            }
        }
        while (more && (rc = s.lav.avcodec_receive_frame(s.decoder, frame)) >= 0) {
            const int64_t ts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
            const Micro t = ts != AV_NOPTS_VALUE ? Time(s, st, ts) : key;
            if (!keyed && frame->key_frame) {
                keyed = true;
                key = t;
            }
            judged = keyed && t <= key + kSecond;
            if (whole && judged && (frame->decode_error_flags || (frame->flags & AV_FRAME_FLAG_CORRUPT)))
                *whole = false;
            if (ts != AV_NOPTS_VALUE)
                more = seen(t, frame->pkt_pos);
        }
        if (draining && rc == AVERROR_EOF)
            more = false;
    }
    s.lav.av_frame_free(&frame);
    s.lav.av_packet_free(&pkt);
}

struct Landing {
    bool early = false;  // decoding from here gives the picture at the start
    Micro key = -1;      // the key picture decoding starts with
};

// What ffmpeg meets after its input seek to `at`.
Landing Look(const Source& s, Micro at, Micro start)
{
    Landing l;
    if (s.video < 0) {
        // Every sound packet decodes: the first one decides.
        if (!SeekAsFfmpeg(s, at))
            return l;
        AVPacket* pkt = s.lav.av_packet_alloc();
        while (pkt && s.lav.av_read_frame(s.ctx, pkt) >= 0) {
            const AVStream* st = s.ctx->streams[pkt->stream_index];
            const bool ours = pkt->stream_index == s.audio && pkt->pts != AV_NOPTS_VALUE;
            const Micro t = ours ? Time(s, st, pkt->pts) : 0;
            s.lav.av_packet_unref(pkt);
            if (ours) {
                l.early = t <= start + kSecond / 20;
                break;
            }
        }
        s.lav.av_packet_free(&pkt);
        return l;
    }
    DecodeFrom(s, at, start, true, [&](Micro t, int64_t) {
        l.early = t <= start + kSecond / 1000;
        l.key = t;
        return false;
    });
    return l;
}

// The pictures around the start, decoded from the seek to `at`: the last at
// or before it (a millisecond after counting as at it), and the first after.
// stamped: every picture came with its own time; whole: none up to the
// start was damaged.
struct Around {
    Micro before = -1, after = -1;
    Micro frame = kSecond / 25;  // at the stream's own rate
};

Around PicturesAround(const Source& s, Micro at, Micro start, bool* stamped = nullptr, bool* whole = nullptr)
{
    Around around;
    if (stamped)
        *stamped = true;
    if (whole)
        *whole = true;
    if (s.video < 0)
        return around;
    const AVStream* st = s.ctx->streams[s.video];
    const AVRational rate = st->avg_frame_rate.num > 0 && st->avg_frame_rate.den > 0 ? st->avg_frame_rate : st->r_frame_rate;
    if (rate.num > 0 && rate.den > 0)
        around.frame = Micro(double(kSecond) * rate.den / rate.num);
    DecodeFrom(
        s, at, start, false,
        [&](Micro t, int64_t) {
            (t <= start + kSecond / 1000 ? around.before : around.after) = t;
            return around.after < 0;
        },
        stamped, whole);
    return around;
}

// Where the output is cut for the picture on screen at the start. Just
// before the first picture at or after the start when it is not far after
// it (also the first after a gap of the pictures): the output's timeline
// then begins with it, and a constant-rate output does not show it twice.
// An earlier picture shown on past the start, apart from its next by more
// than the stream's rate has them, or the last one within the file's stated
// length, is held: moved to the start, where the cut keeps it.
struct Cut {
    Micro at;
    Micro held = -1;
    Micro first = -1;  // the picture the cut lies just before
};

Cut CutFor(const Source& s, const Around& a, Micro start)
{
    constexpr Micro kClock = kSecond / 1000;
    const bool shownOn = a.after >= 0 ? a.after - a.before > a.frame * 3 / 2
                                      : s.ctx->duration != AV_NOPTS_VALUE && start < s.ctx->duration;
    if (a.before >= 0 && a.before < start - kClock && shownOn)
        return {start, a.before};
    const Micro first = a.before >= start - kClock ? a.before : a.after;
    if (first >= 0 && first - start <= kSecond / 4)
        return {std::max<Micro>(0, first - kClock), -1, first};
    return {start};
}

// The seeks for `cut`, the input one at `input` (0: none). An input seek
// just before a held picture leaves no earlier picture after ffmpeg's own
// cut there, whatever its time base rounds: every picture before the cut is
// moved to it. Else only from half a millisecond before the held picture,
// whose time is read to the microsecond.
TrimSeek Seeks(Micro input, const Cut& cut)
{
    TrimSeek seek;
    seek.planned = true;
    seek.input = input / double(kSecond);
    seek.output = (cut.at - input) / double(kSecond);
    if (cut.held >= 0)
        seek.held = input > 0 ? 0 : std::max<Micro>(0, cut.held - kSecond / 2000) / double(kSecond);
    return seek;
}

// The places of the cut's first picture and of the last sound packet at or
// before the cut, for a source whose clock ffmpeg mends after its input
// seek to `input`. Only places that name one picture, and a sound packet
// past the first one after the seek (which may come whole or not); without
// them the seeks are left as they are.
void MarkFirst(const Source& s, Micro input, const Cut& cut, TrimSeek* seek)
{
    if (!(s.ctx->iformat->flags & AVFMT_TS_DISCONT) || cut.first < 0 || s.video < 0)
        return;
    // ffmpeg picks its own streams where there is a choice.
    int pictureStreams = 0, soundStreams = 0;
    for (unsigned i = 0; i < s.ctx->nb_streams; ++i) {
        pictureStreams += s.ctx->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
        soundStreams += s.ctx->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
    }
    if (pictureStreams > 1 || soundStreams > 1)
        return;
    int64_t picture = -1;
    std::vector<int64_t> places;
    DecodeFrom(s, input, cut.first, false, [&](Micro t, int64_t pos) {
        places.push_back(pos);
        if (t == cut.first)
            picture = pos;
        return true;
    });
    if (picture < 0 || std::count(places.begin(), places.end(), picture) != 1)
        return;
    int64_t sound = -1, last = -1;
    Micro soundAt = 0;
    if (s.audio >= 0 && SeekAsFfmpeg(s, input)) {
        const AVStream* st = s.ctx->streams[s.audio];
        const AVStream* vst = s.ctx->streams[s.video];
        bool first = true;
        AVPacket* pkt = s.lav.av_packet_alloc();
        while (pkt && s.lav.av_read_frame(s.ctx, pkt) >= 0) {
            const bool ours = pkt->stream_index == s.audio && pkt->pts != AV_NOPTS_VALUE;
            const Micro t = ours ? Time(s, st, pkt->pts) : 0;
            const bool pictures = pkt->stream_index == s.video && pkt->dts != AV_NOPTS_VALUE &&
                                  Time(s, vst, pkt->dts) > cut.at + 2 * kSecond;
            const int64_t pos = pkt->pos;
            s.lav.av_packet_unref(pkt);
            if (pictures || (ours && t > cut.at))
                break;
            if (!ours || pos < 0 || pos == last)
                continue;
            last = pos;
            if (!first) {
                sound = pos;
                soundAt = t;
            }
            first = false;
        }
        s.lav.av_packet_free(&pkt);
        if (sound < 0)
            return;
    }
    seek->picturePos = picture;
    seek->soundPos = sound;
    seek->soundAt = sound >= 0 ? (soundAt - input) / double(kSecond) : 0;
}

// A held picture's seeks: the input one just before it, where that lands on
// a key frame no later than the picture. Not where the clock may jump: there
// ffmpeg closes a gap of the pictures after some seeks (an Ogg file), moving
// the held one. Nor onto a key frame known to decode damaged.
TrimSeek HeldSeeks(const Source& s, const Cut& cut, Micro damaged)
{
    const Micro input = cut.held - kSecond / 1000;
    bool seeks = input > 0 && !(s.ctx->iformat->flags & AVFMT_TS_DISCONT);
    if (seeks) {
        const Landing l = Look(s, input, input);
        seeks = l.early && (damaged < 0 || l.key < damaged);
    }
    return Seeks(seeks ? input : 0, cut);
}

TrimSeek Plan(const Source& s, Micro start)
{
    // After a seek ffmpeg guesses anew the times of pictures that carry none
    // of their own (a program stream with B-frames), a frame or two off: such
    // a source is decoded from the beginning. Elsewhere the input seek, where
    // it lands on a key frame at or before the start; it goes to the cut
    // itself, where it must land as well. A key frame that does not decode
    // whole on its own (it needs what came before it) is no place to land.
    bool stamped = true, whole = true;
    Micro damaged = -1;  // the earliest key picture known to decode damaged
    const Landing landing = Look(s, start, start);
    if (landing.early) {
        const Cut cut = CutFor(s, PicturesAround(s, start, start, &stamped, &whole), start);
        if (!whole)
            damaged = landing.key;
        if (stamped && whole && cut.held >= 0)
            return HeldSeeks(s, cut, damaged);
        if (stamped && whole) {
            const Landing there = cut.at == start ? landing : Look(s, cut.at, start);
            if (there.early && there.key != landing.key)
                PicturesAround(s, cut.at, start, nullptr, &whole);
            if (there.early && whole)
                return Seeks(cut.at, cut);
            if (!whole)
                damaged = there.key;
        }
    }
    // Else a little earlier, the rest cut on the output.
    for (Micro margin = kSecond; stamped && margin <= 64 * kSecond && margin < start; margin *= 2) {
        const Landing l = Look(s, start - margin, start);
        if (!l.early || (damaged >= 0 && l.key >= damaged))
            continue;
        const Cut cut = CutFor(s, PicturesAround(s, start - margin, start, &stamped, &whole), start);
        if (!stamped)
            break;
        if (!whole) {
            damaged = l.key;
            continue;
        }
        if (cut.held >= 0)
            return HeldSeeks(s, cut, damaged);
        TrimSeek seek = Seeks(start - margin, cut);
        MarkFirst(s, start - margin, cut, &seek);
        return seek;
    }
    // Else decoded from the beginning; not twice over for a late start.
    return Seeks(0, start > 64 * kSecond ? Cut{start} : CutFor(s, PicturesAround(s, 0, start), start));
}

}  // namespace

TrimSeek PlanTrimSeek(const std::string& path, double start)
{
    TrimSeek none;
    std::string error;
    const LavApi* lav = TryLav(&error);
    if (!lav || !(start > 0) || !CheckMediaFile(path, &error))
        return none;
    lav->av_log_set_level(AV_LOG_QUIET);
    AVDictionary* options = nullptr;
    lav->av_dict_set(&options, "protocol_whitelist", "file", 0);
    AVFormatContext* ctx = nullptr;
    int rc = lav->avformat_open_input(&ctx, ("file:" + path).c_str(), nullptr, &options);
    lav->av_dict_free(&options);
    if (rc < 0)
        return none;
    TrimSeek seek;
    if (lav->avformat_find_stream_info(ctx, nullptr) >= 0) {
        Source s{*lav, ctx};
        for (unsigned i = 0; i < ctx->nb_streams; ++i) {
            const AVStream* st = ctx->streams[i];
            if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC) &&
                s.video < 0)
                s.video = static_cast<int>(i);
            if (st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && s.audio < 0)
                s.audio = static_cast<int>(i);
        }
        if (s.video >= 0) {
            const AVStream* st = ctx->streams[s.video];
            s.listed = st->nb_frames > 0 && lav->avformat_index_get_entries_count(st) >= st->nb_frames;
            const AVCodecParameters* par = st->codecpar;
            const AVCodec* codec = lav->avcodec_find_decoder(par->codec_id);
            s.decoder = codec ? lav->avcodec_alloc_context3(codec) : nullptr;
            if (!s.decoder || lav->avcodec_parameters_to_context(s.decoder, par) < 0 ||
                lav->avcodec_open2(s.decoder, codec, nullptr) < 0)
                s.video = -1;
        }
        if (s.video >= 0 || s.audio >= 0)
            seek = Plan(s, std::llround(start * kSecond));
        lav->avcodec_free_context(&s.decoder);
    }
    lav->avformat_close_input(&ctx);
    return seek;
}

}  // namespace mavrel
