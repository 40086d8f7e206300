// The process runner's throughput on a child that writes many lines, against
// reading the same child's output directly. Usage: engine_runner_bench [lines]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "CPipeProcess.h"
#include "ProcessSpawn.h"
#include "Settings.h"
#include "Trace.h"

namespace {

// An encoder that only counts the runner's line events. Every other method returns 1 or does
// nothing.
class CountingSink : public CMediaEncoder {
public:
    int ReservedA(int, int, int) override { return 1; }
    int ReservedB(int, int) override { return 1; }
    void ReservedC(int) override {}
    int Prepare(ConversionJob*) override { return 1; }
    int ReservedD(int, int) override { return 1; }
    int Stop() override { return 1; }
    int Run(const char*, int) override { return 1; }
    int Setup(EncoderSetup*) override { return 1; }
    int Teardown() override { return 1; }
    int bGetMediaFileContent(const char*, ConversionJob*) override { return 1; }
    int OnRunnerEvent(int code, std::intptr_t param, void*) override
    {
        if (code == RUNNER_EVENT_LINE) {
            // For RUNNER_EVENT_LINE, param carries a heap string that this sink must delete. Each
            // line adds its length plus one, which stands for its line break when compared with
            // the direct byte count.
            auto* line = reinterpret_cast<std::string*>(param);
            bytes += line->size() + 1;
            ++lines;
            delete line;
        }
        return 1;
    }
    void SetWaitHandle(ProcessHandle) override {}
    void SetUseAviSynth(int) override {}
    size_t lines = 0;
    size_t bytes = 0;
};

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv)
{
    // Default is 200000 lines. atol gives 0 for non-numeric text.
    const long count = argc > 1 ? std::atol(argv[1]) : 200000;
    const std::string line = "frame=  250 fps=125 q=2.0 size=    512kB time=00:00:10.00 bitrate= 419.4kbits/s time=10";
    // yes repeats the line and head stops it after count lines. The line contains no single quote,
    // so the shell quoting stays intact.
    const std::vector<std::string> child = {"sh", "-c", "yes '" + line + "' | head -n " + std::to_string(count)};

    // The trace goes to a folder of our own.
    const auto dir = std::filesystem::temp_directory_path() / ("engine-runner-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    SetProgramDirOverride(dir.string());

    // Directly: the same child, its output read in the same 1024-byte reads.
    auto start = std::chrono::steady_clock::now();
    int out[2];
    MakePipe(out);
    pid_t pid = 0;
    if (SpawnProcess(child, -1, out[1], &pid) != 0)
        return 1;
    close(out[1]);
    char buffer[RUNNER_READ_SIZE];
    size_t directBytes = 0;
    // Reads until the read returns 0 at end of file, or -1 on an error.
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
        directBytes += size_t(n);
    close(out[0]);
    WaitProcess(pid);
    const double direct = Seconds(start);

    // Through the runner: lines cut, traced, one heap string per line.
    CountingSink sink;
    CPipeProcess runner;
    // The same pipeline as child, written as a single command line.
    runner.Init("sh -c \"yes '" + line + "' | head -n " + std::to_string(count) + "\"", &sink, nullptr);
    start = std::chrono::steady_clock::now();
    // Only Start is timed. The counts read afterwards are expected to be complete, since the exit
    // status checks that sink.lines equals count.
    runner.Start();
    const double viaRunner = Seconds(start);
    TraceClose();
    std::filesystem::remove_all(dir);

    std::printf("lines: %zu (%zu bytes; direct read %zu bytes)\n", sink.lines, sink.bytes, directBytes);
    std::printf("direct read:  %8.3f s  %10.0f lines/s\n", direct, double(count) / direct);
    std::printf("runner:       %8.3f s  %10.0f lines/s\n", viaRunner, double(sink.lines) / viaRunner);
    std::printf("ratio runner/direct: %.3f\n", viaRunner / direct);
    // Exits 0 only when the runner delivered exactly count lines.
    return sink.lines == size_t(count) ? 0 : 1;
}
