// What mavrel needs to know about a source: the "-info" answer and the facts
// the option translation depends on. Every path is opened as a plain file.
#pragma once

#include <string>
#include <vector>

#include "ProbeDepth.h"

namespace mavrel {

struct MediaFacts {
    bool opened = false;        // libavformat read the file
    std::string error;          // why not, when !opened
    double durationSeconds = 0; // 0 when unknown
    int width = 0;
    int height = 0;
    bool hasVideo = false;      // a real picture stream; cover pictures do not count
    bool hasAudio = false;
    bool hasCover = false;      // an attached (cover) picture
    bool isImage = false;       // a still-image demuxer (loop_input makes sense)
    std::vector<int> subtitleCodecs; // AVCodecID of every subtitle stream
    ProbeDepth depth;           // how far it had to be read to know its streams
};

// Regular files only: devices, FIFOs, folders and URLs are refused.
MediaFacts ProbeMedia(const std::string& path);
// The file checks of ProbeMedia alone: an existing, non-empty regular file.
bool CheckMediaFile(const std::string& path, std::string* error);

// The "-info" answer line, without its line end.
std::string InfoLine(const MediaFacts& facts);
// Whole seconds of a duration as "-info" reports it: rounded, at least 1 when
// anything at all was measured.
int WholeSeconds(double seconds);

// Where ffmpeg seeks for a trim that starts at a given time: on the input,
// which is fast, as far as the source's own seeking lands on a key frame no
// later than the start; the rest on the output, which decodes up to it.
struct TrimSeek {
    bool planned = false;  // false: the source could not be read for it
    double input = 0;      // seconds; 0: no seek on the input
    double output = 0;     // seconds after the input seek; 0: none
    // The picture on screen at the start comes before the cut: pictures from
    // this many seconds after the input seek on are moved to the cut.
    // Negative: none.
    double held = -1;
    // After its input seek ffmpeg may move every later time by a little, as
    // it mends what it takes for a break in a clock that may have them. The
    // output's first picture and a sound packet at or before the cut, known
    // by their byte positions in the file (negative: none), let the filters
    // put both where the plan has them: the sound packet at `soundAt`
    // seconds after the input seek, the picture at the cut.
    long long picturePos = -1;
    long long soundPos = -1;
    double soundAt = 0;
};

// The seeks for a trim of the file from `start` seconds (after its own start
// time, as ffmpeg counts). The output's first picture is the one on screen at
// the start; the cut lies just before it when it is the start's own, so that
// it begins the output's timeline.
TrimSeek PlanTrimSeek(const std::string& path, double start);

// The source's last picture, in seconds after the file's start time as
// ffmpeg counts, and how long it stays on screen: its own length where the
// file gives one, else up to the stated end of its stream (or of the file),
// but no longer than the pictures before it were apart. With a cut at
// `until` before the end, the last picture before the cut, on screen up to
// it where the next one comes at it or later.
struct LastPicture {
    bool found = false;
    double at = 0;
    double shown = 0;
    double rate = 0;   // pictures a second, as ffmpeg takes the stream's rate; 0: unknown
    double until = 0;  // the cut it ends at; 0: the file's end
};

LastPicture FindLastPicture(const std::string& path, double until = 0);

// Runs the "-info" mode: writes the answer (one write, LF ended) to fd and
// returns the exit status (0 when the duration is known, else 1).
int RunInfo(const std::string& path, int fd);

}  // namespace mavrel
