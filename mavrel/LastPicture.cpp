#include <algorithm>
#include <cstdint>

#include "Lav.h"
#include "MediaProbe.h"

namespace mavrel {

namespace {

using Micro = long long;
constexpr Micro kSecond = AV_TIME_BASE;

// The pictures read from `from` (after the file's start) to the end, or to
// a cut at `until`: the last one shown before it, the one shown before that,
// the last one's own length, and the first one at or after the cut.
struct Tail {
    int count = 0;
    Micro last = -1, before = -1, length = 0, after = -1;
};

Tail ReadTail(const LavApi& lav, AVFormatContext* ctx, int video, Micro from, Micro until)
{
    Tail tail;
    const Micro zero = ctx->start_time != AV_NOPTS_VALUE ? ctx->start_time : 0;
    const int64_t ts = from + zero;
    if (lav.avformat_seek_file(ctx, -1, INT64_MIN, ts, ts, 0) < 0)
        return tail;
    const AVStream* st = ctx->streams[video];
    AVPacket* pkt = lav.av_packet_alloc();
    while (pkt && lav.av_read_frame(ctx, pkt) >= 0) {
        const int64_t stamp = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
        if (pkt->stream_index == video && stamp != AV_NOPTS_VALUE) {
            const Micro t = lav.av_rescale_q(stamp, st->time_base, AV_TIME_BASE_Q) - zero;
            const Micro length = lav.av_rescale_q(pkt->duration, st->time_base, AV_TIME_BASE_Q);
            // Pictures come in decoding order: a second past the cut, none
            // shows before it.
            if (until >= 0 && t >= until) {
                tail.after = tail.after < 0 ? t : std::min(tail.after, t);
                lav.av_packet_unref(pkt);
                if (t > until + kSecond)
                    break;
                continue;
            }
            ++tail.count;
            // The last shown has the latest time.
            if (t > tail.last) {
                tail.before = tail.last;
                tail.last = t;
                tail.length = length;
            } else if (t < tail.last && t > tail.before) {
                tail.before = t;
            }
        }
        lav.av_packet_unref(pkt);
    }
    lav.av_packet_free(&pkt);
    return tail;
}

}  // namespace

LastPicture FindLastPicture(const std::string& path, double until)
{
    LastPicture found;
    std::string error;
    const LavApi* lav = TryLav(&error);
    if (!lav || !CheckMediaFile(path, &error))
        return found;
    lav->av_log_set_level(AV_LOG_QUIET);
    AVDictionary* options = nullptr;
    lav->av_dict_set(&options, "protocol_whitelist", "file", 0);
    AVFormatContext* ctx = nullptr;
    const int rc = lav->avformat_open_input(&ctx, ("file:" + path).c_str(), nullptr, &options);
    lav->av_dict_free(&options);
    if (rc < 0)
        return found;
    int video = -1;
    if (lav->avformat_find_stream_info(ctx, nullptr) >= 0)
        for (unsigned i = 0; i < ctx->nb_streams && video < 0; ++i) {
            const AVStream* st = ctx->streams[i];
            if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC))
                video = static_cast<int>(i);
        }
    // A length guessed from the bit rate states nothing.
    Micro end = -1;
    if (video >= 0 && ctx->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE) {
        const AVStream* st = ctx->streams[video];
        const Micro zero = ctx->start_time != AV_NOPTS_VALUE ? ctx->start_time : 0;
        if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
            end = lav->av_rescale_q((st->start_time != AV_NOPTS_VALUE ? st->start_time : 0) + st->duration,
                                    st->time_base, AV_TIME_BASE_Q) - zero;
        else if (ctx->duration != AV_NOPTS_VALUE && ctx->duration > 0)
            end = ctx->duration;
    }
    // A cut before the end ends the output's last picture there.
    const Micro cut = until > 0 ? Micro(std::llround(until * kSecond)) : -1;
    if (cut >= 0 && (end <= 0 || cut < end))
        end = cut;
    if (video >= 0 && end > 0) {
        // Back from the end until two pictures show how far apart they come.
        Tail tail;
        for (Micro back = 4 * kSecond; tail.count < 2; back *= 2) {
            const Micro from = std::max<Micro>(0, end - back);
            tail = ReadTail(*lav, ctx, video, from, end == cut ? cut : -1);
            if (from == 0 || back >= 64 * kSecond)
                break;
        }
        if (tail.last >= 0) {
            found.found = true;
            found.at = tail.last / double(kSecond);
            // A length the file does not give is one the reader guesses
            // from a rate that can be its clock's (a thousandth of a second).
            // Where the next one comes at the cut or later, the last is on
            // screen up to the cut.
            Micro shown = end - tail.last;
            if (tail.after < 0 && tail.before >= 0)
                shown = std::min(shown, tail.last - tail.before);
            found.until = end == cut ? until : 0;
            found.shown = std::max<Micro>({0, shown, tail.length}) / double(kSecond);
            const AVRational rate = lav->av_guess_frame_rate(ctx, ctx->streams[video], nullptr);
            found.rate = rate.num > 0 && rate.den > 0 ? rate.num / double(rate.den) : 0;
        }
    }
    lav->avformat_close_input(&ctx);
    return found;
}

}  // namespace mavrel
