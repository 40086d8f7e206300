/*
 * Checks that a path is an existing, non-empty regular file, opens it through libavformat as a
 * plain file, and gathers MediaFacts: which kinds of stream it holds, the first real picture's
 * size, the subtitle codecs and the duration. ProbeMedia reopens the file at growing probe depths
 * from ProbeDepth.h while any stream still lacks its picture size or sound format. RunInfo turns
 * the facts into the single "-info" line, writes it to a descriptor, and sets the exit status from
 * whether a whole-second duration was found.
 */
#include "MediaProbe.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "Lav.h"
#include "ProbeDepth.h"

namespace mavrel {

namespace {

// The buffer is zeroed first, so the returned text is whatever av_strerror leaves in it, and empty
// if it writes nothing.
std::string AvError(const LavApi& lav, int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    lav.av_strerror(code, text, sizeof text);
    return text;
}

void WriteAll(int fd, const std::string& text)
{
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        // On a real error, or when nothing was written, the rest of the text is dropped without
        // any report.
        if (n <= 0)
            return;
        p += n;
        left -= static_cast<size_t>(n);
    }
}

}  // namespace

bool CheckMediaFile(const std::string& path, std::string* error)
{
    struct stat st {};
    // An empty path skips stat, so the message says "no file name" instead of an errno text.
    if (path.empty() || stat(path.c_str(), &st) != 0) {
        *error = "cannot open \"" + path + "\": " + (path.empty() ? "no file name" : strerror(errno));
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        *error = "\"" + path + "\" is not a regular file";
        return false;
    }
    if (st.st_size == 0) {
        *error = "\"" + path + "\" is empty";
        return false;
    }
    return true;
}

MediaFacts ProbeMedia(const std::string& path)
{
    MediaFacts facts;
    if (!CheckMediaFile(path, &facts.error))
        return facts;
    const LavApi* lav = TryLav(&facts.error);
    if (!lav)
        return facts;

    lav->av_log_set_level(AV_LOG_QUIET);
    struct stat st {};
    // A failed stat here gives 0 bytes, which NextProbeDepth takes as a file that was already read
    // whole.
    const std::int64_t fileBytes = stat(path.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : 0;
    AVFormatContext* ctx = nullptr;
    // The first pass sets no probe options, so FFmpeg's own reach applies. The depths then go 5 MB
    // to 20 MB to 80 MB, and at 80 MB NextProbeDepth stops, so there are at most three opens. The
    // last context stays open for reading the facts.
    for (;;) {
        // "file:" keeps names such as "http:x" or "pipe:1" from being read as
        // protocols; the whitelist keeps playlists from reaching anything else.
        AVDictionary* options = nullptr;
        lav->av_dict_set(&options, "protocol_whitelist", "file", 0);
        if (facts.depth.Deeper()) {
            lav->av_dict_set(&options, "probesize", std::to_string(facts.depth.probeSize).c_str(), 0);
            lav->av_dict_set(&options, "analyzeduration", std::to_string(facts.depth.analyzeDuration).c_str(), 0);
        }
        int rc = lav->avformat_open_input(&ctx, ("file:" + path).c_str(), nullptr, &options);
        lav->av_dict_free(&options);
        if (rc < 0) {
            facts.error = "cannot read \"" + path + "\" as media: " + AvError(*lav, rc);
            return facts;
        }
        rc = lav->avformat_find_stream_info(ctx, nullptr);
        if (rc < 0) {
            facts.error = "cannot find the streams of \"" + path + "\": " + AvError(*lav, rc);
            lav->avformat_close_input(&ctx);
            return facts;
        }
        // When the duration is unknown it is 0, so the duration test always passes and only the
        // byte count decides.
        const std::int64_t micro = ctx->duration != AV_NOPTS_VALUE && ctx->duration > 0 ? ctx->duration : 0;
        if (!AnyStreamUnknown(ctx) || !NextProbeDepth(&facts.depth, fileBytes, micro))
            break;
        // Closing resets ctx to null, which the next avformat_open_input call needs.
        lav->avformat_close_input(&ctx);
    }
    facts.opened = true;
    const char* demuxer = ctx->iformat ? ctx->iformat->name : "";
    // Matches "image2" and "image2pipe" by prefix, and any other demuxer whose name contains
    // "_pipe".
    facts.isImage = std::strncmp(demuxer, "image2", 6) == 0 || std::strstr(demuxer, "_pipe") != nullptr;

    double longest = 0;
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        const AVStream* s = ctx->streams[i];
        const AVCodecParameters* par = s->codecpar;
        // This is the longest stream length in seconds, used only when the container gives no
        // overall duration.
        if (s->duration != AV_NOPTS_VALUE && s->duration > 0)
            longest = std::max(longest, s->duration * av_q2d(s->time_base));
        switch (par->codec_type) {
        case AVMEDIA_TYPE_VIDEO:
            if (s->disposition & AV_DISPOSITION_ATTACHED_PIC) {
                facts.hasCover = true;
                break;
            }
            // Only the first real picture stream sets the size; cover pictures never do.
            if (!facts.hasVideo) {
                facts.width = par->width;
                facts.height = par->height;
            }
            facts.hasVideo = true;
            break;
        case AVMEDIA_TYPE_AUDIO:
            facts.hasAudio = true;
            break;
        case AVMEDIA_TYPE_SUBTITLE:
            facts.subtitleCodecs.push_back(par->codec_id);
            break;
        default:
            break;
        }
    }
    if (ctx->duration != AV_NOPTS_VALUE && ctx->duration > 0)
        facts.durationSeconds = ctx->duration / static_cast<double>(AV_TIME_BASE);
    else
        facts.durationSeconds = longest;
    // A still image has no length of its own.
    if (facts.isImage)
        facts.durationSeconds = 0;
    lav->avformat_close_input(&ctx);
    return facts;
}

int WholeSeconds(double seconds)
{
    if (!(seconds > 0))
        return 0;
    // For example, 0.3 s rounds to 0 and is raised to 1, and 2.5 s becomes 3. A NaN input fails
    // the test above and gives 0.
    double rounded = std::floor(seconds + 0.5);
    if (rounded < 1)
        return 1;
    if (rounded > 2147483647.0)
        return 2147483647;
    return static_cast<int>(rounded);
}

std::string InfoLine(const MediaFacts& facts)
{
    char line[100];
    snprintf(line, sizeof line, "Duration:%d Width:%d Height:%d Video:%d Audio:%d", WholeSeconds(facts.durationSeconds),
             facts.width, facts.height, facts.hasVideo ? 1 : 0, facts.hasAudio ? 1 : 0);
    return line;
}

int RunInfo(const std::string& path, int fd)
{
    MediaFacts facts = ProbeMedia(path);
    // The answer first and whole, in one write: the converter reads it from
    // the start of its first read.
    WriteAll(fd, InfoLine(facts) + "\n");
    if (!facts.opened)
        WriteAll(fd, "mavrel: " + facts.error + "\n");
    // An unopened file has duration 0, so it always gives status 1.
    return WholeSeconds(facts.durationSeconds) > 0 ? 0 : 1;
}

}  // namespace mavrel
