// Times one AVI conversion as the converter asks for it, through mavrel, against
// ffmpeg run directly with the options mavrel translates it to, and prints the
// ratio. Runs alternate so that both see the same machine load.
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
#include "Translate.h"

namespace {

using benchtiming::Median;
using benchtiming::Run;
using benchtiming::Seconds;

}  // namespace

int main(int argc, char** argv)
{
    int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    auto dir = std::filesystem::temp_directory_path() / ("mavrel-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::string clip = (dir / "source.mp4").string();
    if (Run({"ffmpeg", "-nostdin", "-y", "-f", "lavfi", "-i", "testsrc2=size=640x480:rate=25:duration=20", "-f",
             "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=20", "-pix_fmt", "yuv420p", clip}) != 0) {
        fprintf(stderr, "cannot make the source clip\n");
        return 1;
    }
    std::string viaMavrel = (dir / "clip_xvid_mp3.avi").string();
    std::string direct = (dir / "direct_xvid_mp3.avi").string();
    // The converter's AVI command (quality level 0), split as the converter splits it.
    std::vector<std::string> old = {"-vsync", "24",      "-async", "24",       "-i",     clip,          "-b",
                                    "1200k",  "-s",      "320x0",  "-r",       "25.00",  "-scodec",     "copy",
                                    "-title", "",        "-ab",    "64.00k",   "-ac",    "1",           "-ar",
                                    "44100.00", "-vol",  "256",    "-vcodec",  "libxvid", "-vtag",      "xvid",
                                    "-acodec", "libmp3lame", "-y", viaMavrel};
    std::vector<std::string> mavrel = {MAVREL_PROGRAM, ConverterModeArgument};
    mavrel.insert(mavrel.end(), old.begin(), old.end());

    old.back() = direct;
    mavrel::Translation t = mavrel::Translate(mavrel::ReadRequest(old), mavrel::ProbeMedia(clip));
    if (!t.error.empty()) {
        fprintf(stderr, "translation failed: %s\n", t.error.c_str());
        return 1;
    }
    std::vector<std::string> ffmpeg = {"ffmpeg", "-nostdin", "-hide_banner", "-nostats", "-loglevel", "warning"};
    ffmpeg.insert(ffmpeg.end(), t.args.begin(), t.args.end());

    Seconds(ffmpeg);  // warm the caches
    std::vector<double> m, f;
    for (int i = 0; i < rounds; ++i) {
        m.push_back(Seconds(mavrel));
        f.push_back(Seconds(ffmpeg));
    }
    double mm = Median(m), fm = Median(f);
    printf("AVI (xvid/mp3) conversion of a 20 s 640x480 clip, median of %d runs\n", rounds);
    printf("  through mavrel: %.3f s\n  plain ffmpeg:   %.3f s\n  ratio mavrel/ffmpeg: %.3f (goal: at most 1.03)\n", mm,
           fm, mm / fm);
    std::filesystem::remove_all(dir);
    return 0;
}
