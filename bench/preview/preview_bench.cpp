// The main window's preview, per container the preview must open and for a
// long 720p transport stream with a large start offset (a TV recording):
//   - how long Play holds the UI thread (the call itself);
//   - the time from Play to the first picture on screen;
//   - how long a seek holds the UI thread, and the time until the paused
//     preview shows the picture of the new place;
// beside ffmpeg decoding its first picture of the same file, and after a seek
// to the same place, in the same run, with the ratios of ours to theirs.
// Prints the medians and the worst of several rounds; the goal is printed
// beside them. Sound goes to the machine's output as in the program (a
// machine without one logs ALSA's complaints on standard error). Not a test: it always
// exits 0 once the clips are made.
//
//   preview_bench [rounds] [seconds of the long .ts] [more files...]
#include "COstradeDlg.h"
#include "FormatClips.h"
#include "MediaGraph.h"
#include "MessageBox.h"
#include "Power.h"
#include "Settings.h"
#include "TestSupport.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr double kGoalHeldMs = 100.0;
constexpr qint64 kGiveUpMs = 20000;

class NoPower : public PowerBackend {
public:
    void PowerOff() override {}
    int Inhibit() override { return 1; }
    void Release(int) override {}
};

double Median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double Worst(const std::vector<double>& v) { return v.empty() ? -1 : *std::max_element(v.begin(), v.end()); }

double Ms(const QElapsedTimer& t) { return t.nsecsElapsed() / 1e6; }

// Runs the event loop until done() holds; false after kGiveUpMs.
template <typename Done>
bool Until(Done done)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > kGiveUpMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

struct Figures {
    std::vector<double> playHeld, firstPicture, seekHeld, seekPicture;
    double ffmpegFirst = -1, ffmpegSeek = -1;
    int failures = 0;
};

double TimeProgram(const std::vector<std::string>& argv)
{
    QElapsedTimer t;
    t.start();
    return testsupport::RunProgram(argv) == 0 ? Ms(t) : -1;
}

std::string Seconds(double s)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", s);
    return text;
}

// One file: Play, first picture, pause, seek to 60 % and wait for its picture, stop.
Figures Measure(COstradeDlg& dlg, const std::string& file, int rounds)
{
    Figures f;
    dlg.StopPreview();
    dlg.m_listFiles.DeleteAllItems();
    dlg.AddFile(file);
    if (dlg.m_listFiles.GetItemCount() != 1) {
        f.failures = rounds;
        return f;
    }
    dlg.m_listFiles.SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    auto video = [&] { return dlg.m_staticPreview.findChild<mediagraph::VideoWidget*>(); };
    double target = 0;
    for (int round = 0; round < rounds; ++round) {
        dlg.StopPreview();
        QCoreApplication::processEvents();
        QElapsedTimer t;
        t.start();
        dlg.PlayPreview();
        const double held = Ms(t);
        if (dlg.m_nPreviewState != PREVIEW_PLAYING) {
            ++f.failures;
            continue;
        }
        f.playHeld.push_back(held);
        if (!Until([&] { return video() && video()->FramesShown() > 0; })) {
            ++f.failures;
            continue;
        }
        f.firstPicture.push_back(Ms(t));

        dlg.PausePreview();
        Until([&] { return dlg.m_previewPlayer.GetPosition(&target); });
        target = dlg.m_dPreviewDuration * 0.6;
        const int shown = video()->FramesShown();
        t.restart();
        dlg.m_previewPlayer.SeekTo(target);
        f.seekHeld.push_back(Ms(t));
        double position = -1;
        // Its picture: a new one on screen and the position where the seek went
        // (key frames may lie up to a few seconds apart).
        if (Until([&] {
                return video()->FramesShown() > shown && dlg.m_previewPlayer.GetPosition(&position) &&
                       std::abs(position - target) < 5.0;
            }))
            f.seekPicture.push_back(Ms(t));
        else
            ++f.failures;
    }
    dlg.StopPreview();
    f.ffmpegFirst = TimeProgram({"ffmpeg", "-nostdin", "-v", "error", "-i", file, "-map", "0:v:0?", "-map", "0:a:0?",
                                 "-frames:v", "1", "-f", "null", "-"});
    f.ffmpegSeek = TimeProgram({"ffmpeg", "-nostdin", "-v", "error", "-ss", Seconds(target), "-i", file, "-map",
                                "0:v:0?", "-frames:v", "1", "-f", "null", "-"});
    return f;
}

void PrintRow(const std::string& name, const Figures& f, double* worstHeld)
{
    const double held = Worst(f.playHeld);
    *worstHeld = std::max(*worstHeld, held);
    auto ratio = [](double ours, double theirs) { return ours >= 0 && theirs > 0 ? ours / theirs : -1.0; };
    const std::string failed = f.failures ? "  (" + std::to_string(f.failures) + " rounds failed)" : "";
    std::printf("%-14s %7.1f %7.1f %9.1f %7.1f %9.1f %8.1f %10.1f %11.1f %6.2f %6.2f  %s%s\n", name.c_str(),
                Median(f.playHeld), held, Median(f.firstPicture), Median(f.seekHeld), Median(f.seekPicture),
                Worst(f.seekPicture), f.ffmpegFirst, f.ffmpegSeek, ratio(Median(f.firstPicture), f.ffmpegFirst),
                ratio(Median(f.seekPicture), f.ffmpegSeek), held >= 0 && held <= kGoalHeldMs ? "ok" : "OVER",
                failed.c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const double longSeconds = argc > 2 ? std::max(10.0, std::atof(argv[2])) : 90.0;
    QApplication app(argc, argv);

    const auto dir = testsupport::MakeTempDir("preview-bench");
    std::filesystem::create_directories(dir / "profiles");
    SetProgramDirOverride(dir.string() + "/");
    NoPower power;
    SetPowerBackend(&power);
    platform::SetMessageBoxHandler([](QWidget*, const std::string& text, const std::string&, unsigned) {
        std::fprintf(stderr, "message: %s\n", text.c_str());
        return platform::IDOK;
    });

    struct Entry {
        std::string name, file;
    };
    std::vector<Entry> files;
    for (const auto& format : testsupport::PreviewFormats())
        files.push_back({format.name, testsupport::MakeFormatClip(format)});
    // A TV recording: 720p MPEG-2 with its clock starting at 30000 s.
    const std::string longTs = (dir / "long-720p.ts").string();
    const std::string duration = Seconds(longSeconds);
    if (testsupport::RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                 "testsrc2=size=1280x720:rate=25:duration=" + duration, "-f", "lavfi", "-i",
                                 "sine=frequency=440:sample_rate=48000:duration=" + duration, "-c:v", "mpeg2video",
                                 "-b:v", "6M", "-g", "12", "-c:a", "mp2", "-output_ts_offset", "30000", "-f", "mpegts",
                                 longTs}) == 0)
        files.push_back({"LongTs" + std::to_string(static_cast<int>(longSeconds)) + "s", longTs});
    else
        std::fprintf(stderr, "could not make the long .ts\n");
    for (int i = 3; i < argc; ++i)
        files.push_back({std::filesystem::path(argv[i]).filename().string(), argv[i]});
    for (const auto& e : files)
        if (e.file.empty()) {
            std::fprintf(stderr, "could not make the clip for %s\n", e.name.c_str());
            return 1;
        }

    COstradeDlg dlg;
    dlg.Create();
    dlg.show();
    // Loads GStreamer's plug-ins once, as the first preview of a session does.
    Measure(dlg, files.front().file, 1);

    std::printf("preview, %d rounds per file; times in ms (median, worst); seek to 60 %% of the length while paused\n",
                rounds);
    std::printf("goal: Play holds the UI thread at most %.0f ms, for every format\n", kGoalHeldMs);
    std::printf("%-14s %7s %7s %9s %7s %9s %8s %10s %11s %6s %6s  %s\n", "file", "held", "worst", "1st pic", "seek",
                "seek pic", "worst", "ffmpeg 1st", "ffmpeg seek", "ratio", "ratio", "goal (held)");
    double worstHeld = 0;
    for (const auto& e : files)
        PrintRow(e.name, Measure(dlg, e.file, rounds), &worstHeld);
    std::printf("worst Play hold: %.1f ms (goal %.0f ms): %s\n", worstHeld, kGoalHeldMs,
                worstHeld <= kGoalHeldMs ? "met" : "NOT met");
    dlg.StopPreview();
    platform::SetMessageBoxHandler(nullptr);
    SetPowerBackend(nullptr);
    return 0;
}
