// Numbered clips whose pictures are shown for uneven times, each with a trim
// and the picture on screen at the trim's start: the one a trimmed
// conversion must start with. Some also tell how long the converted picture
// lasts and its last picture is shown.
#pragma once

#include "NumberedClips.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace testsupport {

struct UnevenClip {
    std::string name;
    std::string path;  // empty when ffmpeg could not make it
    double start;
    int seconds;
    int first;  // frame number (modulo 250) of the picture on screen at the start
    double lasts = 0;       // seconds the converted picture lasts; 0: not looked at
    double lastShown = 0;   // seconds its last picture is shown (at 25 pictures a second)
};

inline std::vector<UnevenClip> MakeUnevenClips()
{
    const std::filesystem::path dir = MakeTempDir("uneven-clips");
    auto make = [&](const std::string& file, const std::string& pictures, double soundSeconds,
                    std::vector<std::string> outputArgs) {
        const std::string path = (dir / file).string();
        std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", pictures};
        if (soundSeconds > 0)
            argv.insert(argv.end(), {"-f", "lavfi", "-i", "sine=d=" + std::to_string(soundSeconds)});
        argv.insert(argv.end(), {"-threads", "1"});
        argv.insert(argv.end(), outputArgs.begin(), outputArgs.end());
        argv.push_back(path);
        return RunProgram(argv) == 0 ? path : std::string();
    };
    const std::vector<std::string> h264 = {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "125", "-c:a", "aac"};
    const std::string aSecond = NumberedPictures(2) + ",select='not(mod(n\\,25))',fps=1";
    std::vector<std::string> vfr = h264;
    vfr.insert(vfr.begin(), {"-fps_mode", "vfr"});
    return {
        // Pictures 160 to 190 left out: picture 159 (6.36 s) is on screen at 7 s, to 7.64 s.
        {"PictureGap", make("gap.mkv", NumberedPictures(10) + ",select='not(between(n\\,160\\,190))'", 10, vfr), 7, 2,
         159},
        // 15 pictures a second whose times, counted in a rate a little over
        // 15, come out a few microseconds early: 1.999933 s for the 2 s one.
        {"EarlyStamps", make("early.avi", NumberedPictures(10) + ",fps=15", 10,
                            {"-c:v", "mpeg4", "-enc_time_base", "2000/30001", "-g", "15", "-c:a", "libmp3lame"}),
         2, 2, 50},
        // The picture ends at 12 s, the sound and the file at 15 s: the last
        // picture (299) stays on screen.
        {"LastPictureShownOn", make("last.mkv", NumberedPictures(12), 15, h264), 13, 2, 299 % 250},
        // A picture a second, pictures 0 and 25, without lengths of their
        // own; the file states 2 s, so the last one is shown for a second.
        {"PictureASecondFlv", make("slow.flv", aSecond, 0, {"-c:v", "flv1"}), 0, 2, 0, 2, 1},
        {"PictureASecondWmv", make("slow.wmv", aSecond, 0, {"-c:v", "msmpeg4v3", "-f", "asf"}), 0, 2, 0, 2, 1},
        // Cut at 1 s, where the next picture comes: the first is shown up to the cut.
        {"PictureASecondCut", make("cut.wmv", aSecond, 0, {"-c:v", "msmpeg4v3", "-f", "asf"}), 0, 1, 0, 1, 1},
    };
}

// The file's stated length in seconds; 0 when it states none.
inline double FileSeconds(const std::string& file)
{
    std::string text;
    RunProgram({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", file}, &text);
    return std::max(0.0, std::atof(text.c_str()));
}

// Where the file's picture ends: its last picture's time and length.
inline double PictureEnds(const std::string& file)
{
    std::string text;
    if (RunProgram({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "packet=pts_time,duration_time",
                    "-of", "csv=p=0", file},
                   &text) != 0)
        return -1;
    double end = -1;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        double at = 0, length = 0;
        if (std::sscanf(line.c_str(), "%lf,%lf", &at, &length) >= 1)
            end = std::max(end, at + length);
    }
    return end;
}

}  // namespace testsupport
