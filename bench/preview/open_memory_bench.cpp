// Memory kept per preview open: Play (open, first picture) and Stop of a
// transport stream and an MP4 many times over, through the main window's
// player, printing the heap in use (malloc's own count) and the resident size
// after warm-up and at the end, and their growth per open. Then a 4K MP4,
// opened in the preview and in the Video Splitter (both its pictures), with
// the resident size kept per open after the first few. Not a test: it always
// exits 0 once the clips are made.
//
//   open_memory_bench [cycles per file] [4K preview opens] [4K splitter opens]
#include "CPreviewPlayer.h"
#include "CSplitterDlg.h"
#include "FormatClips.h"
#include "MediaGraph.h"
#include "TestSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kWarmUp = 5;
constexpr double kGoalKbPerOpen = 50.0;
// The 4K opens: resident size kept per open, measured after this many.
constexpr int kBigWarmUp = 3;
constexpr double kGoalBigKbPerOpen = 1024.0;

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

// One open in the splitter: both pictures on screen, then OK.
bool SplitterCycle(const std::string& file)
{
    CSplitterDlg dlg;
    dlg.SetFile(file);
    dlg.SetTimes(0, 1, 3, 4);
    if (!dlg.Create())
        return false;
    dlg.show();
    auto shown = [](QWidget* area) {
        auto* video = area ? area->findChild<mediagraph::VideoWidget*>() : nullptr;
        return video && video->FramesShown() > 0;
    };
    QElapsedTimer t;
    t.start();
    while (!(shown(dlg.m_staticStartFrame) && shown(dlg.m_staticEndFrame)) && t.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const bool ok = shown(dlg.m_staticStartFrame) && shown(dlg.m_staticEndFrame);
    dlg.SendCommand(platform::IDOK);
    QCoreApplication::processEvents();
    return ok;
}

std::string Make4kMp4()
{
    const std::string file = (testsupport::MakeTempDir("open-memory-bench") / "big-3840x2160.mp4").string();
    if (testsupport::RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                 "testsrc2=size=3840x2160:rate=25:duration=4", "-f", "lavfi", "-i",
                                 "sine=frequency=440:sample_rate=48000:duration=4", "-c:v", "libx264", "-preset",
                                 "veryfast", "-g", "25", "-pix_fmt", "yuv420p", "-c:a", "aac", file}) != 0)
        return {};
    return file;
}

// Opens the file `opens` times with `cycle`, printing the resident size
// after the first few and at the end, and what each open after them kept.
template <typename Cycle>
void MeasureBig(const char* where, int opens, Cycle cycle)
{
    int failures = 0;
    double rss0 = -1;
    const double start = ResidentKb();
    for (int n = 0; n < opens; ++n) {
        if (n == kBigWarmUp)
            rss0 = ResidentKb();
        failures += cycle() ? 0 : 1;
    }
    const double rss1 = ResidentKb();
    const int counted = opens - kBigWarmUp;
    const double perOpen = counted > 0 ? (rss1 - rss0) / counted : 0;
    std::printf("%-14s %6d %12.0f %12.0f %12.0f %14.1f  %s%s\n", where, opens, start, rss0, rss1, perOpen,
                perOpen <= kGoalBigKbPerOpen ? "ok" : "OVER",
                failures ? (" (" + std::to_string(failures) + " failed)").c_str() : "");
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

    const int bigPreview = argc > 2 ? std::max(kBigWarmUp + 1, std::atoi(argv[2])) : 50;
    const int bigSplitter = argc > 3 ? std::max(kBigWarmUp + 1, std::atoi(argv[3])) : 20;
    const std::string big = Make4kMp4();
    if (big.empty()) {
        std::printf("no 4K clip: ffmpeg failed\n");
        return 0;
    }
    std::printf("\n4K MP4 (3840x2160), resident KB: at the start, after %d opens, at the end\n", kBigWarmUp);
    std::printf("%-14s %6s %12s %12s %12s %14s\n", "", "opens", "start", "warm", "end", "KB per open");
    MeasureBig("preview", bigPreview, [&] { return Cycle({big}, window, 0); });
    MeasureBig("splitter", bigSplitter, [&] { return SplitterCycle(big); });
    std::printf("goal: each open after the first %d keeps under %.0f KB\n", kBigWarmUp, kGoalBigKbPerOpen);
    return 0;
}
