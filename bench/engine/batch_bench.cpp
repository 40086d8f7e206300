// Converting a batch of clips through the engine (media control, external
// encoder, runner, `mavrel`) against the equivalent ffmpeg commands run
// directly, in one run. Usage: engine_batch_bench [clips]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "CCorvaneMediaCntl.h"
#include "CProfileManager.h"
#include "Profile.h"
#include "ProcessSpawn.h"
#include "Settings.h"
#include "Trace.h"

namespace fs = std::filesystem;

namespace {

// Seconds elapsed on the steady clock since the given point.
double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Runs argv with its standard output on a pipe, reads that output to the end and discards it, then
// waits for the child. Returns the child's exit code, or -1 when the pipe or the spawn fails or
// the child did not exit normally.
int RunQuiet(const std::vector<std::string>& argv)
{
    int out[2];
    if (MakePipe(out) != 0)
        return -1;
    pid_t pid = 0;
    int rc = SpawnProcess(argv, -1, out[1], &pid);
    // The parent closes its write end so that read sees end of file once the child exits. Draining
    // the pipe keeps the child from blocking when the pipe is full.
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

void Progress(int, void*) {}

}  // namespace

int main(int argc, char** argv)
{
    // There is no lower bound here: 0 or a negative count makes no clips.
    const int clips = argc > 1 ? std::atoi(argv[1]) : 4;
    // OSTRADE_BIN_DIR has to expand to a string literal, since it is joined to "/" at compile
    // time.
    const std::string bin = OSTRADE_BIN_DIR "/";
    const fs::path dir = fs::temp_directory_path() / ("engine-batch-bench-" + std::to_string(getpid()));
    fs::create_directories(dir / "program");
    fs::create_symlink(bin + "mavrel", dir / "program" / "mavrel");
    SetProgramDirOverride((dir / "program").string());

    std::vector<std::string> sources;
    for (int i = 0; i < clips; ++i) {
        const std::string source = (dir / ("clip" + std::to_string(i) + ".mp4")).string();
        // Each source is an 8 s, 640x480, 25 fps H.264 test picture with a sine tone in AAC. Any
        // ffmpeg failure ends the bench.
        if (RunQuiet({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", "testsrc2=s=640x480:r=25:d=8", "-f",
                      "lavfi", "-i", "sine=d=8", "-c:v", "libx264", "-c:a", "aac", "-shortest", "-y", source}) != 0) {
            std::fprintf(stderr, "could not make clips with ffmpeg\n");
            return 1;
        }
        sources.push_back(source);
    }

    CProfileManager manager;
    // The profile map gets by hand the one entry this bench uses. LoadProfile must return 1 for
    // the run to continue.
    manager.m_profileFiles["avi"] = bin + "profiles/avi_divx.pf";
    Profile profile;
    if (manager.LoadProfile("avi", &profile) != 1) {
        std::fprintf(stderr, "no avi_divx profile in %sprofiles\n", bin.c_str());
        return 1;
    }
    CCorvaneMediaCntl cntl;
    EncoderSetup setup;
    setup.progressCallback = Progress;
    setup.programDir = (dir / "program").string() + "/";
    cntl.Init(&setup);

    auto start = std::chrono::steady_clock::now();
    int converted = 0;
    for (const auto& source : sources) {
        // Each source gets a fresh job, filled in the same order for every clip before Convert
        // runs.
        ConversionJob job;
        job.sourcePath = source;
        cntl.GetMediaInfo(source.c_str(), &job);
        ClearJobTarget(&job);
        SetJobDefaults(&job);
        ApplyFormatCode(&job, profile.mediaType);
        job.outputPath = MakeOutputBase(source, (dir / "engine").string());
        fs::create_directories(dir / "engine");
        job.progressDuration = job.duration;
        // An untrimmed row, as the file list fills its Start and End columns.
        job.startTime = "00:00:00";
        // The end time is the duration cut to whole seconds. For example, 8.04 s becomes 8, which
        // is "00:00:08".
        SecondsToHms(static_cast<int>(job.duration), &job.endTime);
        job.profile = &profile;
        ApplyProfileToJob(&profile, &job);
        // Clips convert one at a time, so they can share one script path.
        job.avsScriptPath = (dir / "program" / "input.avs").string();
        cntl.SetUseAviSynth(0);
        // A clip counts only when Convert returns 1 and the output file exists.
        converted += cntl.Convert(&job) == 1 && fs::exists(job.outputPath);
    }
    const double engine = Seconds(start);
    // The control is released before the direct runs start, so its teardown falls inside neither
    // timing.
    cntl.Release();

    // The same work as plain ffmpeg commands: the profile's codecs, size,
    // rates and channels.
    fs::create_directories(dir / "direct");
    start = std::chrono::steady_clock::now();
    int direct = 0;
    for (size_t i = 0; i < sources.size(); ++i) {
        const std::string out = (dir / "direct" / ("clip" + std::to_string(i) + ".avi")).string();
        // A direct run counts only when ffmpeg exits with code 0.
        direct += RunQuiet({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", sources[i], "-c:v", "mpeg4", "-vtag",
                            "DIVX", "-b:v", "1200k", "-s", "640x480", "-r", "25", "-c:a", "libmp3lame", "-b:a", "128k",
                            "-ac", "2", "-ar", "44100", out}) == 0;
    }
    const double plain = Seconds(start);
    // The trace is written into the program folder, so it is closed before that folder is removed.
    TraceClose();
    fs::remove_all(dir);

    std::printf("clips: %d (engine converted %d, ffmpeg %d)\n", clips, converted, direct);
    std::printf("engine: %8.3f s\n", engine);
    std::printf("ffmpeg: %8.3f s\n", plain);
    std::printf("ratio engine/ffmpeg: %.3f\n", engine / plain);
    // Succeeds only when both paths converted every clip.
    return converted == clips && direct == clips ? 0 : 1;
}
