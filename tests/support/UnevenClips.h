// Numbered clips whose pictures are shown for uneven times, each with a trim
// and the picture on screen at the trim's start: the one a trimmed
// conversion must start with.
#pragma once

#include "NumberedClips.h"

#include <string>
#include <vector>

namespace testsupport {

struct UnevenClip {
    std::string name;
    std::string path;  // empty when ffmpeg could not make it
    double start;
    int seconds;
    int first;  // frame number (modulo 250) of the picture on screen at the start
};

inline std::vector<UnevenClip> MakeUnevenClips()
{
    const std::filesystem::path dir = MakeTempDir("uneven-clips");
    auto make = [&](const std::string& file, const std::string& pictures, double soundSeconds,
                    std::vector<std::string> outputArgs) {
        const std::string path = (dir / file).string();
        std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", pictures,
                                         "-f", "lavfi", "-i", "sine=d=" + std::to_string(soundSeconds), "-threads", "1"};
        argv.insert(argv.end(), outputArgs.begin(), outputArgs.end());
        argv.push_back(path);
        return RunProgram(argv) == 0 ? path : std::string();
    };
    const std::vector<std::string> h264 = {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "125", "-c:a", "aac"};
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
    };
}

}  // namespace testsupport
