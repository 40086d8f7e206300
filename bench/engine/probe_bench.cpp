// Probing one file through the media detector layer against running ffprobe
// on it. Usage: engine_probe_bench [file] [rounds]; without a file a clip is
// generated with ffmpeg's test sources.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "MediaProbe.h"
#include "ProcessSpawn.h"

namespace {

// Seconds elapsed on the steady clock since the given point.
double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Drains and discards the child's output, so ffprobe's printing is part of what gets timed.
// Returns the exit code, or -1 on a pipe or spawn failure or an abnormal exit.
int RunQuiet(const std::vector<std::string>& argv)
{
    int out[2];
    if (MakePipe(out) != 0)
        return -1;
    pid_t pid = 0;
    int rc = SpawnProcess(argv, -1, out[1], &pid);
    close(out[1]);
    char buffer[4096];
    if (rc == 0)
        while (read(out[0], buffer, sizeof buffer) > 0) {
        }
    close(out[0]);
    if (rc != 0)
        return -1;
    int status = WaitProcess(pid);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string file = argc > 1 ? argv[1] : "";
    // Both loops run this many rounds, and each result below is its total time divided by it.
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 50;
    // Without a file argument, a 10 s, 640x480 clip is made in the temp folder and removed at the
    // end.
    if (file.empty()) {
        file = (std::filesystem::temp_directory_path() / ("engine-probe-bench-" + std::to_string(getpid()) + ".mp4")).string();
        if (RunQuiet({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", "testsrc2=s=640x480:r=25:d=10",
                      "-f", "lavfi", "-i", "sine=d=10", "-c:v", "libx264", "-c:a", "aac", "-shortest", "-y", file}) != 0) {
            std::fprintf(stderr, "could not make a clip with ffmpeg\n");
            return 1;
        }
    }

    double duration = 0;
    int hasVideo = 0, hasAudio = 0, width = 0, height = 0;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) {
        // Only the duration, the stream flags and the picture size are asked for; the other
        // outputs are passed as null. Any nonzero return ends the bench.
        if (ProbeMediaFile(file.c_str(), &duration, &hasVideo, &hasAudio, nullptr, &width, &height, nullptr, nullptr,
                           nullptr, nullptr) != 0) {
            std::fprintf(stderr, "the detector cannot read %s\n", file.c_str());
            return 1;
        }
    }
    // Time per probe. For example, 0.5 s over 50 rounds gives 10 ms.
    const double detector = Seconds(start) / rounds;

    start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) {
        if (RunQuiet({"ffprobe", "-v", "error", "-show_streams", "-show_format", file}) != 0) {
            std::fprintf(stderr, "ffprobe failed on %s\n", file.c_str());
            return 1;
        }
    }
    const double ffprobe = Seconds(start) / rounds;

    // These values come from the last probe round.
    std::printf("file: %s (%.2f s, %dx%d, video %d, audio %d)\n", file.c_str(), duration, width, height, hasVideo,
                hasAudio);
    std::printf("detector probe: %8.3f ms\n", detector * 1000);
    std::printf("ffprobe:        %8.3f ms\n", ffprobe * 1000);
    std::printf("ratio detector/ffprobe: %.3f\n", detector / ffprobe);
    // Only a generated clip is removed; a file named on the command line is kept.
    if (argc <= 1)
        std::filesystem::remove(file);
    return 0;
}
