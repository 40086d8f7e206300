// Memory kept per open, read from the resident size as the program runs (no
// malloc_trim anywhere: the allocator keeps what it keeps, as in the
// program). Play (open, first picture) and Stop of a small transport stream
// and MP4 many times over, through the main window's player; then a 20 s 4K
// MP4 and a 20 s 1080p MKV, each opened in the preview and in the Video
// Splitter (both its pictures, held open a while, then Cancel). Prints the
// resident size at the first open, half-way and at the last, and what each
// open kept from the first to the last. Not a test: it always exits 0 once
// the clips are made.
//
//   open_memory_bench [small cycles] [preview opens] [splitter opens] [ms the splitter stays open]
#include "CPreviewPlayer.h"
#include "CSplitterDlg.h"
#include "FormatClips.h"
#include "MediaGraph.h"
#include "TestSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr double kGoalKbPerOpen = 1024.0;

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

testsupport::FormatClip Format(const std::string& name)
{
    for (const auto& format : testsupport::PreviewFormats()) {
        if (format.name == name)
            return format;
    }
    return {};
}

void Idle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// One open: Play until the first picture is on screen, then Stop.
bool Cycle(const std::string& file, QWidget& window)
{
    CPreviewPlayer player;
    player.Open(file, &window, &window);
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

// One open in the splitter: both pictures on screen, open for holdMs in all,
// then Cancel, as a user who looks and changes nothing.
bool SplitterCycle(const std::string& file, int holdMs)
{
    CSplitterDlg dlg;
    dlg.SetFile(file);
    dlg.SetTimes(0, 5, 15, 20);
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
    Idle(std::max<int>(0, holdMs - int(t.elapsed())));
    dlg.SendCommand(platform::IDCANCEL);
    QCoreApplication::processEvents();
    return ok;
}

// A 20 s H.264/AAC clip as a camera writes it.
std::string MakeBig(const std::string& size, const std::string& extension)
{
    const std::string file =
        (testsupport::MakeTempDir("open-memory-bench") / ("big-" + size + "." + extension)).string();
    if (testsupport::RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                 "testsrc2=size=" + size + ":rate=30:duration=20", "-f", "lavfi", "-i",
                                 "sine=frequency=440:sample_rate=48000:duration=20", "-c:v", "libx264", "-preset",
                                 "veryfast", "-g", "30", "-pix_fmt", "yuv420p", "-c:a", "aac", file}) != 0)
        return {};
    return file;
}

// Opens `opens` times with `cycle`, reading the resident size after each
// open; prints it after the first, half-way and after the last, and what
// each open from the first to the last kept. False when over the goal.
bool Measure(const std::string& what, int opens, const std::function<bool()>& cycle, bool warmUp = false)
{
    int failures = 0;
    std::vector<double> rss;
    for (int n = 0; n < opens; ++n) {
        failures += cycle() ? 0 : 1;
        // Graphs let go of are torn down on their own threads: read once they are gone.
        QElapsedTimer t;
        t.start();
        while (mediagraph::GraphsBeingTornDown() > 0 && t.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        rss.push_back(ResidentKb());
    }
    const double perOpen = opens > 1 ? (rss.back() - rss.front()) / (opens - 1) : 0;
    const double laterPerOpen = opens > 3 ? (rss.back() - rss[opens / 2]) / (opens - 1 - opens / 2) : 0;
    const bool ok = warmUp || (perOpen <= kGoalKbPerOpen && !failures);
    std::printf("%-24s %6d %10.0f %10.0f %10.0f %12.1f %12.1f  %s%s\n", what.c_str(), opens, rss.front(),
                rss[opens / 2], rss.back(), perOpen, laterPerOpen,
                warmUp ? "(warm-up)" : perOpen <= kGoalKbPerOpen ? "ok" : "OVER",
                failures ? (" (" + std::to_string(failures) + " failed)").c_str() : "");
    std::fflush(stdout);
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const int cycles = argc > 1 ? std::max(2, std::atoi(argv[1])) : 50;
    const int previewOpens = argc > 2 ? std::max(2, std::atoi(argv[2])) : 50;
    const int splitterOpens = argc > 3 ? std::max(2, std::atoi(argv[3])) : 40;
    const int holdMs = argc > 4 ? std::max(0, std::atoi(argv[4])) : 3500;
    QApplication app(argc, argv);
    const std::string ts = testsupport::MakeFormatClip(Format("Ts")), mp4 = testsupport::MakeFormatClip(Format("Mp4"));
    const std::string big4k = MakeBig("3840x2160", "mp4"), big1080 = MakeBig("1920x1080", "mkv");
    if (ts.empty() || mp4.empty() || big4k.empty() || big1080.empty()) {
        std::printf("no clips: ffmpeg failed\n");
        return 0;
    }
    QWidget window;
    window.resize(320, 240);
    window.show();

    std::printf("resident KB after the first open, half-way and after the last; KB kept per open from the first\n"
                "to the last, and over the second half\n");
    std::printf("%-24s %6s %10s %10s %10s %12s %12s\n", "", "opens", "first", "half", "last", "per open",
                "2nd half");
    bool met = true;
    int n = 0;
    // The program's first opens load GStreamer's plug-ins and fill its caches: no goal.
    met &= Measure("preview .ts/.mp4 176x144", cycles * 2, [&] { return Cycle(n++ % 2 ? mp4 : ts, window); }, true);
    met &= Measure("preview 4K MP4", previewOpens, [&] { return Cycle(big4k, window); });
    met &= Measure("preview 1080p MKV", previewOpens, [&] { return Cycle(big1080, window); });
    met &= Measure("splitter 4K MP4", splitterOpens, [&] { return SplitterCycle(big4k, holdMs); });
    met &= Measure("splitter 1080p MKV", splitterOpens, [&] { return SplitterCycle(big1080, holdMs); });
    std::printf("goal: each open keeps at most %.0f KB; all goals: %s\n", kGoalKbPerOpen, met ? "met" : "NOT met");
    return 0;
}
