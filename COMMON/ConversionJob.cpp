/*
 * Fills one row's ConversionJob and picks its output name. The format table maps a profile's media
 * type to a format code, and ApplyFormatCode uses that code to decide whether the job keeps video.
 * ClearJobTarget, SetJobDefaults and ApplyProfileToJob reset, default and then overwrite only the
 * target fields, in that order. FreeOutputName builds a file name from the output base and a
 * suffix that is neither the source nor any file in outputsToAvoid, shortening the name and
 * numbering it when needed.
 */
#include "ConversionJob.h"

#include <filesystem>
#include <system_error>

#include "Profile.h"
#include "TextUtil.h"

using textutil::EqualsNoCase;

const MediaTypeCode g_mediaTypeCodes[MEDIA_TYPE_CODE_COUNT + 1] = {
    {"AVI", 1}, {"FLV", 5}, {"MPEG", 2}, {"WMV", 3}, {"MOV", 4}, {"iPod", 7},
    {"MP3", 11}, {"MP4", 9}, {"WMA", 10}, {"AAC", 13}, {"RM", 6}, {"PSP", 8},
    {"", 0},
};

// In the table this covers WMA 10, MP3 11 and AAC 13; no row has 12.
bool IsAudioOnlyFormatCode(int code) { return code >= 10 && code <= 13; }

int LookupFormatCode(const std::string& mediaType) {
    // Stops at the closing row, whose name is empty, so the first matching row wins and an unknown
    // type gives 0.
    for (const MediaTypeCode* row = g_mediaTypeCodes; row->name && *row->name; ++row)
        if (EqualsNoCase(mediaType, row->name)) return row->code;
    return 0;
}

void ApplyFormatCode(ConversionJob* job, const std::string& mediaType) {
    if (!job) return;
    // The first call records the probe's value; later calls restore from it. For example, a probe
    // with video (1) run as MP3 gets 0, and a later AVI run of the same row gets 1 back.
    if (job->probedHasVideo < 0) job->probedHasVideo = job->hasVideo;
    job->formatCode = LookupFormatCode(mediaType);
    job->hasVideo = IsAudioOnlyFormatCode(job->formatCode) ? 0 : job->probedHasVideo;
}

void ClearJobTarget(ConversionJob* job) {
    // Assigns a default-constructed base over the job, so source data, paths, probedHasVideo and
    // outputsToAvoid stay as they were.
    if (job) static_cast<ConversionTarget&>(*job) = ConversionTarget();
}

ConversionJob* SetJobDefaults(ConversionJob* job) {
    if (!job) return job;
    job->videoBitRate = 1200;
    job->frameRate = 25.0;
    job->width = 240;
    job->qaLevel = 0;
    job->audioBitRate = 64.0;
    job->sampleRate = 44100.0;
    job->channels = 1;
    job->volume = 256;
    return job;
}

bool ApplyProfileToJob(const Profile* profile, ConversionJob* job) {
    if (!profile || !job) return false;
    // The quality level is copied even when the profile has no parameters.
    job->qaLevel = profile->qaLevel;

    for (const ProfileParameter* p = profile->firstParameter; p; p = p->next) {
        std::string value = p->value;
        // A boolean option set to "False" is skipped; any other value is emptied so that only its
        // presence counts.
        if (p->optionFlags & OPTION_BOOLEAN) {
            if (EqualsNoCase(value, "False")) continue;
            value.clear();
        }
        // An option that takes a value but has none, and any "Auto" value, leaves the default or
        // earlier value in place.
        if ((p->optionFlags & OPTION_TAKES_VALUE) && value.empty()) continue;
        if (EqualsNoCase(value, "Auto")) continue;

        const std::string& key = p->key;
        if (EqualsNoCase(key, "author")) {
            job->author = textutil::Cut(value, JOB_SHORT_TEXT_MAX);
        } else if (EqualsNoCase(key, "copyright")) {
            job->copyright = textutil::Cut(value, JOB_SHORT_TEXT_MAX);
        } else if (EqualsNoCase(key, "comment")) {
            job->comment = textutil::Cut(value, JOB_SHORT_TEXT_MAX);
        } else if (EqualsNoCase(key, "album")) {
            job->album = textutil::Cut(value, JOB_SHORT_TEXT_MAX);
        } else if (EqualsNoCase(key, "vcodec")) {
            job->videoCodec = textutil::Cut(value, JOB_LONG_TEXT_MAX);
        } else if (EqualsNoCase(key, "title")) {
            job->title = textutil::Cut(value, JOB_LONG_TEXT_MAX);
        } else if (EqualsNoCase(key, "s")) {
            // "320x240" gives width 320 and height 240; a value without 'x' keeps the source's
            // size.
            size_t x = value.find('x');
            if (x != std::string::npos) {
                job->width = textutil::ParseInt(value.substr(0, x));
                job->height = textutil::ParseInt(value.substr(x + 1));
            } else {
                job->width = job->sourceWidth;
                job->height = job->sourceHeight;
            }
        } else if (EqualsNoCase(key, "b")) {
            job->videoBitRate = textutil::ParseInt(value);
        } else if (EqualsNoCase(key, "r")) {
            job->frameRate = textutil::ParseDouble(value);
        } else if (EqualsNoCase(key, "aspect")) {
            job->aspect = textutil::Cut(value, JOB_SHORT_TEXT_MAX);
        } else if (EqualsNoCase(key, "acodec")) {
            job->audioCodec = textutil::Cut(value, JOB_LONG_TEXT_MAX);
        } else if (EqualsNoCase(key, "ab")) {
            job->audioBitRate = textutil::ParseDouble(value);
        } else if (EqualsNoCase(key, "ar")) {
            job->sampleRate = textutil::ParseDouble(value);
        } else if (EqualsNoCase(key, "ac")) {
            // The first character alone: "2 (Stereo)" is 2, "12" is 1.
            job->channels = textutil::ParseInt(value.substr(0, 1));
        } else if (EqualsNoCase(key, "vol")) {
            job->volume = textutil::ParseInt(value);
        }
    }
    return true;
}

namespace {

// The same file: the same name, or two names of one file (links).
bool SameFile(const std::string& a, const std::string& b) {
    // An empty name never matches, not even another empty name.
    if (a.empty() || b.empty()) return false;
    namespace fs = std::filesystem;
    // Equal normalized paths ("a/./b" and "a/b") match without touching the disk. fs::equivalent
    // catches links, and any error, such as a missing candidate, counts as "not the same" instead
    // of throwing.
    if (fs::path(a).lexically_normal() == fs::path(b).lexically_normal()) return true;
    std::error_code ec;
    return fs::equivalent(a, b, ec) && !ec;
}

bool OutputTaken(const ConversionJob& job, const std::string& name) {
    if (SameFile(name, job.sourcePath)) return true;
    for (const std::string& other : job.outputsToAvoid)
        if (SameFile(name, other)) return true;
    return false;
}

}  // namespace

// Example: outputPath "/out/clip" with ending "_x.mp4" splits into folder "/out/", base "clip",
// head "_x" and extension ".mp4". The first candidate is "/out/clip_x.mp4", then "/out/clip_x
// (2).mp4".
std::string FreeOutputName(const ConversionJob& job, const std::string& ending) {
    const size_t slash = job.outputPath.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : job.outputPath.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? job.outputPath : job.outputPath.substr(slash + 1);
    const size_t dot = ending.find_last_of('.');
    const std::string head = dot == std::string::npos ? ending : ending.substr(0, dot);
    const std::string extension = dot == std::string::npos ? std::string() : ending.substr(dot);

    // Has no upper bound; it ends at the first candidate that is not taken.
    for (int n = 1;; ++n) {
        const std::string marker = n == 1 ? std::string() : " (" + std::to_string(n) + ")";
        const size_t fixed = head.size() + marker.size() + extension.size();
        std::string name = base;
        // Only the base is shortened, and only when the fixed part leaves room; if head, marker
        // and extension reach OUTPUT_NAME_MAX, the base is kept whole. The cut moves back over
        // continuation bytes (10xxxxxx) so it lands at the start of a character.
        if (fixed < OUTPUT_NAME_MAX && name.size() > OUTPUT_NAME_MAX - fixed) {
            // Cut on a character boundary, never inside a UTF-8 sequence.
            size_t cut = OUTPUT_NAME_MAX - fixed;
            while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
            name.resize(cut);
        }
        const std::string candidate = folder + name + head + marker + extension;
        if (!OutputTaken(job, candidate)) return candidate;
    }
}
