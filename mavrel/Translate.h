// Translation of the converter's option set (the option names of the FFmpeg
// the converter was written for) into the options of the FFmpeg 5.1 that
// mavrel runs. The rules are one table in Translate.cpp, a row per option.
#pragma once

#include <string>
#include <vector>

#include "AvsScript.h"
#include "MediaProbe.h"

namespace mavrel {

// One option as it came on the command line.
struct OldOption {
    std::string name;   // without the leading '-'
    std::string value;  // empty for switches
    bool hasValue = false;
};

struct OldCommand {
    std::string input;                // the text after the first -i
    std::string output;               // the last argument
    std::vector<OldOption> options;   // everything else, in order
    std::vector<std::string> notes;   // stray words that were ignored
    std::string error;                // set when the command cannot be read
};

// Splits the arguments that follow the mode argument.
OldCommand ParseOldCommand(const std::vector<std::string>& args);

struct Translation {
    std::string error;                // non-empty: refuse, nothing is run
    std::string input;                // as named after -i (a script or the source)
    std::string source;               // the media file FFmpeg reads; empty when unknown
    std::string output;               // the file FFmpeg writes
    std::vector<std::string> args;    // FFmpeg's arguments (no program name)
    std::vector<std::string> notes;   // every option dropped or changed, a line each
    bool dependsOnSource = false;     // args may differ with what the source holds (cover, subtitles, image)
    bool needsPictureAndSound = false; // the muxer refuses a source without both
    bool wantsVideo = false;          // the source's picture, and its sound, belong in the output
    bool wantsAudio = false;
};

// Pure translation: facts describe the source, avs is set when the input was
// a script (its frame-rate handling is applied), seek tells where the source
// may be sought for the command's start time (without it, on the input);
// last, where known, tells how long the source's last picture is shown.
Translation TranslateOld(const OldCommand& cmd, const MediaFacts& facts, const AvsSource* avs,
                         const TrimSeek* seek = nullptr, const LastPicture* last = nullptr);

// The start time of the command's (last) -ss in seconds; false when it has
// none or it is no time.
bool TrimStart(const OldCommand& cmd, double* seconds);

// The length of the command's (last) -t in seconds; false when it has none
// or it is no positive time.
bool TrimLength(const OldCommand& cmd, double* seconds);

// What is assumed of a source that has not been probed: a picture and sound,
// no cover picture, no subtitles, not a still image.
MediaFacts AssumedFacts();

// The command as read, before the source is probed.
struct Request {
    OldCommand cmd;
    bool isAvs = false;
    AvsSource avs;
    std::string source;  // the media file; empty while unknown
    std::string error;   // set when the command, the script or the source file is unusable
    TrimSeek seek;       // where the start time is sought, once planned
    LastPicture last;    // the source's last picture, once looked for
    const AvsSource* Script() const { return isAvs ? &avs : nullptr; }
};

// Parses the command, reads the script (when the input is one) and checks
// that the source is a regular, non-empty file; nothing is probed.
Request ReadRequest(const std::vector<std::string>& args);

// The translation of a request for the given facts, or its refusal.
Translation Translate(const Request& request, const MediaFacts& facts);

// True when the table has a row for the option (name without '-').
bool HasRule(const std::string& name);

}  // namespace mavrel
