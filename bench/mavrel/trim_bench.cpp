// Times a late trim against an early one of a five-minute MPEG-4 AVI with
// B-frames (DivX style: the pictures carry no times of their own), both
// converted as a row trimmed in the splitter asks, and prints the ratio. The
// late one must not decode the file up to its start. Runs alternate so that
// both see the same machine load.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "ConverterMode.h"
#include "Timing.h"

namespace {

using benchtiming::Median;
using benchtiming::Run;
using benchtiming::Seconds;

// The converter's MKV command for a row trimmed to ten seconds from `start`.
std::vector<std::string> Trim(const std::string& clip, const std::string& start, const std::string& output)
{
    return {MAVREL_PROGRAM, ConverterModeArgument, "-i", clip, "-ss", start, "-t", "10", "-vcodec", "libx264", "-s",
            "176x144", "-b", "300k", "-r", "25", "-acodec", "libfaac", "-ab", "64k", "-ar", "44100", "-ac", "2",
            "-async", "24", "-vsync", "24", "-y", output};
}

}  // namespace

int main(int argc, char** argv)
{
    int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    auto dir = std::filesystem::temp_directory_path() / ("mavrel-trim-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string clip = (dir / "source.avi").string();
    if (Run({"ffmpeg", "-nostdin", "-y", "-f", "lavfi", "-i", "testsrc2=size=720x576:rate=25:duration=300", "-f",
             "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=300", "-c:v", "mpeg4", "-vtag", "XVID",
             "-bf", "2", "-g", "250", "-b:v", "2M", "-c:a", "libmp3lame", clip}) != 0) {
        fprintf(stderr, "cannot make the source clip\n");
        return 1;
    }
    const std::string output = (dir / "clip_h264_aac.mkv").string();
    const auto early = Trim(clip, "00:00:10", output), late = Trim(clip, "00:04:30", output);

    Seconds(early);  // warm the caches
    std::vector<double> e, l;
    for (int i = 0; i < rounds; ++i) {
        e.push_back(Seconds(early));
        l.push_back(Seconds(late));
    }
    double em = Median(e), lm = Median(l);
    printf("10 s trims of a 5 min 720x576 MPEG-4 AVI with B-frames to MKV, median of %d runs\n", rounds);
    printf("  from 0:10: %.3f s\n  from 4:30: %.3f s\n  ratio late/early: %.3f (goal: at most 2)\n", em, lm, lm / em);
    std::filesystem::remove_all(dir);
    return 0;
}
