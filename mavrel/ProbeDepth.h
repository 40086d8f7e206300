// How far a source is read before its streams are taken as known. FFmpeg
// reads a few seconds of it; a stream whose first packets come later has no
// picture size or sound format by then, and a conversion leaves it out. Such
// a source is read again, further each time, within a bound. Header only:
// mavrel's probe and the RealMedia library read sources by the same rule.
#pragma once

#include <cstdint>

extern "C" {
#include <libavformat/avformat.h>
}

namespace mavrel {

struct ProbeDepth {
    std::int64_t probeSize = 0;        // bytes; 0: FFmpeg's own
    std::int64_t analyzeDuration = 0;  // microseconds; 0: FFmpeg's own
    bool Deeper() const { return probeSize > 0; }
};

// FFmpeg's own reach; each step reads four times as far, at most twice:
// 80 MB and 80 s, so that a stream that never begins costs little.
inline constexpr std::int64_t kOwnProbeSize = 5000000;
inline constexpr std::int64_t kOwnAnalyzeDuration = 5000000;
inline constexpr std::int64_t kProbeFactor = 4;
inline constexpr std::int64_t kDeepestProbeSize = kOwnProbeSize * 16;

// A picture or sound stream of a known codec that still lacks what a
// decoder needs: picture size, or sample rate and channels.
inline bool StreamUnknown(const AVStream* st)
{
    const AVCodecParameters* par = st->codecpar;
    if (par->codec_id == AV_CODEC_ID_NONE)
        return false;
    if (par->codec_type == AVMEDIA_TYPE_VIDEO)
        return !(st->disposition & AV_DISPOSITION_ATTACHED_PIC) && (par->width <= 0 || par->height <= 0);
    if (par->codec_type == AVMEDIA_TYPE_AUDIO)
        return par->sample_rate <= 0 || par->ch_layout.nb_channels <= 0;
    return false;
}

inline bool AnyStreamUnknown(const AVFormatContext* ctx)
{
    for (unsigned i = 0; i < ctx->nb_streams; ++i)
        if (StreamUnknown(ctx->streams[i]))
            return true;
    return false;
}

// The next depth after *depth; false when the bound is reached or the last
// read already took in the whole file (fileBytes, and microseconds when known).
inline bool NextProbeDepth(ProbeDepth* depth, std::int64_t fileBytes, std::int64_t fileMicroseconds)
{
    const std::int64_t size = depth->Deeper() ? depth->probeSize : kOwnProbeSize;
    const std::int64_t duration = depth->Deeper() ? depth->analyzeDuration : kOwnAnalyzeDuration;
    if (size >= kDeepestProbeSize || (size >= fileBytes && duration >= fileMicroseconds))
        return false;
    depth->probeSize = size * kProbeFactor;
    depth->analyzeDuration = duration * kProbeFactor;
    return true;
}

}  // namespace mavrel
