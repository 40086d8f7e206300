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

struct RunOutcome {
    bool started = false;
    int ffmpegStatus = -1;   // exit status, or 128+signal
    bool stopped = false;    // a stop request reached ffmpeg
    std::string error;       // why it could not start
};

// ffmpeg from PATH with ffmpegArgs after its own fixed head. Progress lines go
// to progressFd, ffmpeg's other lines to messageFd, one write per line. A "q"
// read from stopFd (or SIGINT/SIGTERM/SIGHUP) is passed on as ffmpeg's own
// stop key, so it closes the output properly. Returns after ffmpeg has exited.
RunOutcome RunFfmpeg(const std::vector<std::string>& ffmpegArgs, int stopFd, int progressFd, int messageFd);

// Writes one line (LF added) in a single write.
void WriteLine(int fd, const std::string& text);

}  // namespace mavrel
