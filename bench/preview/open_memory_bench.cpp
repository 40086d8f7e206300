// Memory kept per preview open: Play (open, first picture) and Stop of a
// transport stream and an MP4 many times over, through the main window's
// player, printing the heap in use (malloc's own count) and the resident size
// after warm-up and at the end, and their growth per open. Not a test: it
// always exits 0 once the clips are made.
//
//   open_memory_bench [cycles per file]
#include "CPreviewPlayer.h"
#include "FormatClips.h"
#include "MediaGraph.h"
#include "TestSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kWarmUp = 5;
constexpr double kGoalKbPerOpen = 50.0;

double ResidentKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atof(line.c_str() + 6);
    }
    return -1;
}

double HeapKb()
{
    malloc_trim(0);
    return mallinfo2().uordblks / 1024.0;
}

testsupport::FormatClip Format(const std::string& name)
{
    for (const auto& format : testsupport::PreviewFormats()) {
        if (format.name == name)
            return format;
    }
    return {};
}

// One open: Play until the first picture is on screen, then Stop.
bool Cycle(const std::vector<std::string>& files, QWidget& window, int n)
{
    CPreviewPlayer player;
    player.Open(files[n % files.size()], &window, &window);
    if (!player.IsOpen())
        return false;
    player.Play();
    QElapsedTimer t;
    t.start();
    auto shown = [&] {
        auto* video = window.findChild<mediagraph::VideoWidget*>();
        return video && video->FramesShown() > 0;
    };
    while (!shown() && t.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const bool ok = shown();
    player.Stop();
    QCoreApplication::processEvents();
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const int cycles = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    QApplication app(argc, argv);
    const std::vector<std::string> files = {testsupport::MakeFormatClip(Format("Ts")),
                                            testsupport::MakeFormatClip(Format("Mp4"))};
    QWidget window;
    window.resize(320, 240);
    window.show();

    int failures = 0;
    for (int n = 0; n < kWarmUp * 2; ++n)
        failures += Cycle(files, window, n) ? 0 : 1;
    const double heap0 = HeapKb(), rss0 = ResidentKb();
    const int opens = cycles * 2;
    for (int n = 0; n < opens; ++n)
        failures += Cycle(files, window, n) ? 0 : 1;
    const double heap1 = HeapKb(), rss1 = ResidentKb();

    std::printf("%d opens of a .ts and an .mp4 after %d to warm up%s\n", opens, kWarmUp * 2,
                failures ? (" (" + std::to_string(failures) + " failed)").c_str() : "");
    std::printf("%-10s %12s %12s %14s\n", "", "before KB", "after KB", "KB per open");
    std::printf("%-10s %12.0f %12.0f %14.1f  %s\n", "heap", heap0, heap1, (heap1 - heap0) / opens,
                (heap1 - heap0) / opens <= kGoalKbPerOpen ? "ok" : "OVER");
    std::printf("%-10s %12.0f %12.0f %14.1f\n", "resident", rss0, rss1, (rss1 - rss0) / opens);
    std::printf("goal: the heap grows at most %.0f KB per open\n", kGoalKbPerOpen);
    return 0;
}
