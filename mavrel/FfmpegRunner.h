// Runs the real ffmpeg for one conversion and turns what it reports into the
// lines the converter reads.
#pragma once

#include <string>
#include <vector>

namespace mavrel {

struct ProgressState {
    std::string frame = "0", fps = "0", size = "0kB", bitrate = "N/A", speed = "N/A";
    long long outTimeUs = 0;
};

// The converter finds the elapsed whole seconds after "time=" as the 3rd and
// as the 9th blank-separated token, so that both of its scan patterns read it.
std::string ProgressLine(const ProgressState& state);

// Feeds one "key=value" line of ffmpeg's -progress output; true when the
// block is complete and a progress line is due.
bool FeedProgress(ProgressState* state, const std::string& line);

// What ffmpeg's own listing of its input shows, as far as the options
// depend on it. Only a hint: when it shows anything unusual, mavrel probes.
// Only ffmpeg's own lines count: a line that ffmpeg does not write in its
// listing (a file name or a metadata key with a line break) makes it odd.
struct InputListing {
    // Set before the listing is read.
    std::string name;        // the input as ffmpeg names it ("file:..."); empty: any
    bool needsPictureAndSound = false;  // the muxer takes nothing else
    bool sourceMatters = true;  // the options hang on what the source holds
    // Read from the listing.
    bool complete = false;   // the listing has ended
    bool picture = false;    // a video stream that is no cover
    bool cover = false;      // an attached picture
    bool sound = false;
    bool subtitles = false;
    bool image = false;      // a still-image reader
    bool odd = false;        // a line ffmpeg does not write there
    bool unread = false;     // a picture or sound stream ffmpeg read too little of to know it
    bool inInput = false;    // inside the block of the first input
    size_t metadataIndent = 0;  // inside a block of tags: their indent
    bool Plain() const
    {
        return complete && !unread &&
               (!sourceMatters || (!odd && !subtitles && !image && (picture || !cover) &&
                                   (!needsPictureAndSound || (picture && sound))));
    }
};

// Feeds one line of ffmpeg's informational output (level tag removed, not
// trimmed). continued: the line carried no level tag of its own, it goes on
// a message begun on an earlier line.
void FeedListing(InputListing* listing, const std::string& line, bool continued = false);

// Feeds one warning of ffmpeg's: the one that tells of a picture or sound
// stream it could not make out within what it read of the input.
void FeedWarning(InputListing* listing, const std::string& line);

// Reads the packets written to the output from a line of ffmpeg's final
// statistics (verbose level, level tag removed); other lines leave it.
void ReadMuxedTotal(const std::string& line, long long* packets);

// Splits "[ctx @ 0x..] [level] text" into the level and the line without the
// level tag; the level is empty for a line without one.
std::string SplitLevel(const std::string& line, std::string* rest);

// The kinds of stream ffmpeg wrote, from its final statistics.
struct OutputStreams {
    bool counted = false;  // the statistics named the output's streams
    bool video = false;
    bool audio = false;
};

// Reads an output stream's kind from a line of ffmpeg's final statistics
// (verbose level, level tag removed); other lines leave it.
void ReadOutputStream(const std::string& line, OutputStreams* streams);

struct RunOutcome {
    bool started = false;
    int ffmpegStatus = -1;   // exit status, or 128+signal
    bool stopped = false;    // a stop request reached ffmpeg
    bool orphaned = false;   // mavrel's parent died: ffmpeg was killed
    bool discarded = false;  // the listing was not plain: ffmpeg was killed, nothing passed on
    InputListing listing;
    long long packetsWritten = -1;  // ffmpeg's own count; -1 when it gave none
    OutputStreams output;    // from ffmpeg's final statistics
    std::string error;       // why it could not start
};

// A started ffmpeg and mavrel's ends of its pipes.
struct FfmpegChild {
    int pid = -1;
    int input = -1;     // its standard input
    int messages = -1;  // its standard output and error
    int progress = -1;  // its -progress output
};

// Starts ffmpeg from PATH with ffmpegArgs after its own fixed head; false
// with *error set when it cannot. outputFd (when not -1) is ffmpeg's
// descriptor 4. ffmpeg is killed when mavrel dies, however it dies.
bool StartFfmpeg(const std::vector<std::string>& ffmpegArgs, FfmpegChild* child, std::string* error,
                 int outputFd = -1);

// Ends a child whose work is not wanted: killed at once and reaped.
void DiscardFfmpeg(FfmpegChild* child);

// Follows a started child to its end. Progress lines go to progressFd,
// ffmpeg's other lines to messageFd, one write per line. A "q" read from
// stopFd (or SIGINT/SIGTERM/SIGHUP) is passed on as ffmpeg's own stop key, so
// it closes the output properly. When the parent named by WatchParent dies,
// ffmpeg is killed at once. Returns after ffmpeg has exited.
// With expect (the listing's settings), nothing is passed on until ffmpeg
// has listed its input; a listing that is not Plain() ends ffmpeg at once
// (outcome.discarded), and so does a stop that comes before it ends.
RunOutcome FollowFfmpeg(FfmpegChild* child, int stopFd, int progressFd, int messageFd,
                        const InputListing* expect = nullptr);

// StartFfmpeg, then FollowFfmpeg.
RunOutcome RunFfmpeg(const std::vector<std::string>& ffmpegArgs, int stopFd, int progressFd, int messageFd);

// Catches SIGINT, SIGTERM and SIGHUP from now on as stop requests for the
// next FollowFfmpeg, so that none is lost while ffmpeg starts.
void CatchStopSignals();

// The process whose death ends the conversion (0: none). Its death is seen
// as a change of our parent, whatever our standard input is.
void WatchParent(int parentPid);

// ffmpeg's messages name the output as `written` where the file it writes
// has no name yet: they are passed on with `shown` in its place.
void NameOutputInMessages(const std::string& written, const std::string& shown);

// Writes one line (LF added) in a single write.
void WriteLine(int fd, const std::string& text);

}  // namespace mavrel
