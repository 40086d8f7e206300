// The main window's preview, per container the preview must open, for a
// 1080p and a 4096x2160 MP4 and for a long 720p transport stream with a
// large start offset (a TV recording):
//   - how long Play holds the UI thread (the call itself);
//   - the time from Play to the first picture on screen;
//   - how long a seek holds the UI thread, and the time until the paused
//     preview shows the picture of the new place;
//   - how long opening the Video Splitter holds the UI thread, and the time
//     until both its frames show pictures;
//   - how long Stop of the playing preview, Play on another row while this
//     file plays, and closing the Video Splitter hold the UI thread;
//   - how late a timer on the UI thread, due every few milliseconds, fires
//     at worst while the file plays and across Play on another row (what
//     the calls leave to the event loop: drawing and freeing pictures);
// beside ffmpeg decoding its first picture of the same file, and after a seek
// to the same place, in the same run, with the ratios of ours to theirs.
// Prints the medians and the worst of several rounds; the goals are printed
// beside them. Sound goes to the machine's output as in the program (a
// machine without one logs ALSA's complaints on standard error). Not a test: it always
// exits 0 once the clips are made.
//
//   preview_bench [rounds] [seconds of the long .ts] [more files...]
#include "COstradeDlg.h"
#include "CSplitterDlg.h"
#include "FormatClips.h"
#include "MediaGraph.h"
#include "MessageBox.h"
#include "Power.h"
#include "Settings.h"
#include "TestSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// Play, a seek, Stop, another row, opening and closing the splitter each hold
// the UI thread at most this long.
constexpr double kGoalHeldMs = 20.0;
// The first picture comes within this many times ffmpeg's own first picture;
// for the large pictures (1080p and 4K) as fast as ffmpeg's.
constexpr double kGoalFirstRatio = 1.5;
constexpr double kGoalLargeFirstRatio = 1.0;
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

// A timer on the UI thread, due every kTickMs: the worst it fired late by
// since Restart is the longest the UI thread was held meanwhile.
class Lateness {
public:
    static constexpr int kTickMs = 3;
    Lateness()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(kTickMs);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_worst = std::max(m_worst, Ms(m_since) - kTickMs);
            m_since.restart();
        });
    }
    void Restart()
    {
        m_worst = 0;
        m_since.start();
        m_timer.start();
    }
    // The worst so far, counting the time since the last firing.
    double Worst() const { return std::max(m_worst, Ms(m_since) - kTickMs); }

private:
    QTimer m_timer;
    QElapsedTimer m_since;
    double m_worst = 0;
};

// Keeps the event loop running for ms.
void Spin(double ms)
{
    QElapsedTimer t;
    t.start();
    while (Ms(t) < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

struct Figures {
    std::vector<double> playHeld, firstPicture, seekHeld, seekPicture, splitHeld, splitPictures;
    std::vector<double> stopHeld, switchHeld, closeHeld, playLate, switchLate;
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

// One file: Play, first picture, pause, seek to 60 % and wait for its picture,
// Play and Stop; Play and Play on another row (other); the splitter.
Figures Measure(COstradeDlg& dlg, const std::string& file, const std::string& other, int rounds)
{
    Figures f;
    dlg.StopPreview();
    dlg.m_listFiles.DeleteAllItems();
    dlg.AddFile(file);
    dlg.AddFile(other);
    if (dlg.m_listFiles.GetItemCount() != 2) {
        f.failures = rounds;
        return f;
    }
    auto select = [&](int row) {
        dlg.m_listFiles.SetItemState(1 - row, 0, LVIS_SELECTED | LVIS_FOCUSED);
        dlg.m_listFiles.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    };
    select(0);
    auto video = [&] { return dlg.m_staticPreview.findChild<mediagraph::VideoWidget*>(); };
    // A picture on screen: the video window is shown and has painted one.
    auto shows = [](mediagraph::VideoWidget* v) { return v && v->isVisible() && v->FramesShown() > 0; };
    double target = 0;
    Lateness late;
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
        if (!Until([&] { return shows(video()); })) {
            ++f.failures;
            continue;
        }
        f.firstPicture.push_back(Ms(t));
        // The pictures as they come, for a second and a half.
        late.Restart();
        Spin(1500);
        f.playLate.push_back(late.Worst());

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

        // Stop while it plays (the pictures of the new place on their way).
        dlg.PlayPreview();
        Until([&] { return video() && video()->FramesShown() > shown + 2; });
        t.restart();
        dlg.StopPreview();
        f.stopHeld.push_back(Ms(t));

        // Another row's file while this one plays.
        dlg.PlayPreview();
        Until([&] { return shows(video()); });
        Spin(300);
        late.Restart();
        select(1);
        t.restart();
        dlg.PlayPreview();
        f.switchHeld.push_back(Ms(t));
        Until([&] { return shows(video()); });
        Spin(500);
        f.switchLate.push_back(late.Worst());
        dlg.StopPreview();
        select(0);

        // The splitter, from a stopped preview, as the user opens it.
        dlg.StopPreview();
        QCoreApplication::processEvents();
        t.restart();
        {
            auto split = std::make_unique<CSplitterDlg>(&dlg);
            split->SetFile(file);
            const int max = static_cast<int>(dlg.m_dPreviewDuration);
            split->SetTimes(0, max / 4, max * 3 / 4, max);
            split->Create();
            split->show();
            f.splitHeld.push_back(Ms(t));
            auto frame = [](QWidget* w) { return w ? w->findChild<mediagraph::VideoWidget*>() : nullptr; };
            if (Until([&] { return shows(frame(split->m_staticStartFrame)) && shows(frame(split->m_staticEndFrame)); }))
                f.splitPictures.push_back(Ms(t));
            else
                ++f.failures;
            t.restart();
            split->SendCommand(platform::IDOK);
            split.reset();
            f.closeHeld.push_back(Ms(t));
        }
    }
    dlg.StopPreview();
    f.ffmpegFirst = TimeProgram({"ffmpeg", "-nostdin", "-v", "error", "-i", file, "-map", "0:v:0?", "-map", "0:a:0?",
                                 "-frames:v", "1", "-f", "null", "-"});
    f.ffmpegSeek = TimeProgram({"ffmpeg", "-nostdin", "-v", "error", "-ss", Seconds(target), "-i", file, "-map",
                                "0:v:0?", "-frames:v", "1", "-f", "null", "-"});
    return f;
}

// Prints one file's row; false when it misses a goal.
bool PrintRow(const std::string& name, const Figures& f, bool large, double* worstHeld)
{
    const double held = std::max({Worst(f.playHeld), Worst(f.seekHeld), Worst(f.splitHeld), Worst(f.stopHeld),
                                  Worst(f.switchHeld), Worst(f.closeHeld), Worst(f.playLate), Worst(f.switchLate)});
    *worstHeld = std::max(*worstHeld, held);
    auto ratio = [](double ours, double theirs) { return ours >= 0 && theirs > 0 ? ours / theirs : -1.0; };
    const double firstRatio = ratio(Median(f.firstPicture), f.ffmpegFirst);
    const bool heldOk = held >= 0 && held <= kGoalHeldMs;
    const bool firstOk = firstRatio >= 0 && firstRatio <= (large ? kGoalLargeFirstRatio : kGoalFirstRatio);
    const std::string failed = f.failures ? "  (" + std::to_string(f.failures) + " rounds failed)" : "";
    std::printf("%-14s %5.1f %5.1f %5.1f %5.1f %5.1f %5.1f %5.1f %5.1f %5.1f %5.1f %5.1f %5.1f %5.1f %5.1f %5.1f %5.1f "
                "%8.1f %8.1f %8.1f %8.1f %8.1f %8.1f %5.2f %5.2f  %s %s%s\n",
                name.c_str(), Median(f.playHeld), Worst(f.playHeld), Median(f.seekHeld), Worst(f.seekHeld),
                Median(f.splitHeld), Worst(f.splitHeld), Median(f.stopHeld), Worst(f.stopHeld), Median(f.switchHeld),
                Worst(f.switchHeld), Median(f.closeHeld), Worst(f.closeHeld), Median(f.playLate), Worst(f.playLate),
                Median(f.switchLate), Worst(f.switchLate), Median(f.firstPicture), f.ffmpegFirst,
                Median(f.seekPicture),
                f.ffmpegSeek, Median(f.splitPictures), Worst(f.splitPictures), firstRatio,
                ratio(Median(f.seekPicture), f.ffmpegSeek), heldOk ? "ok" : "OVER", firstOk ? "ok" : "SLOW",
                failed.c_str());
    return heldOk && firstOk && !f.failures;
}

// An H.264/AAC MP4 of the given picture size, as cameras and phones write.
std::string MakeMp4(const std::filesystem::path& dir, const std::string& size, double seconds)
{
    const std::string file = (dir / ("big-" + size + ".mp4")).string();
    const std::string duration = Seconds(seconds);
    if (testsupport::RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                 "testsrc2=size=" + size + ":rate=25:duration=" + duration, "-f", "lavfi", "-i",
                                 "sine=frequency=440:sample_rate=48000:duration=" + duration, "-c:v", "libx264",
                                 "-preset", "veryfast", "-g", "25", "-pix_fmt", "yuv420p", "-c:a", "aac", file}) != 0)
        return {};
    return file;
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
        bool large = false;
    };
    std::vector<Entry> files;
    for (const auto& format : testsupport::PreviewFormats())
        files.push_back({format.name, testsupport::MakeFormatClip(format)});
    files.push_back({"Mp4-1080p", MakeMp4(dir, "1920x1080", 10.0), true});
    files.push_back({"Mp4-4096x2160", MakeMp4(dir, "4096x2160", 5.0), true});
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
    // Another row to switch to: a small clip, another than the file measured.
    auto otherThan = [&](const std::string& file) {
        return file == files.front().file ? files[1].file : files.front().file;
    };
    Measure(dlg, files.front().file, otherThan(files.front().file), 1);

    std::printf("preview, %d rounds per file; times in ms; seek to 60 %% of the length while paused; the splitter\n"
                "opened on a quarter and three quarters of the length\n",
                rounds);
    std::printf("goals: Play, the seek, Stop, Play on another row, opening and closing the splitter each hold the UI\n"
                "thread at most %.0f ms (median and worst), and a %d ms timer on it is never later than that\n"
                "while the file plays (play late) nor across Play on another row (row late); the first picture\n"
                "within %.1fx of ffmpeg's, %.1fx for the 1080p and 4K MP4s\n",
                kGoalHeldMs, Lateness::kTickMs, kGoalFirstRatio, kGoalLargeFirstRatio);
    std::printf("%-14s %11s %11s %11s %11s %11s %11s %11s %11s %17s %17s %17s %11s  %s\n", "", "Play held",
                "seek held", "split held", "Stop held", "row held", "close held", "play late", "row late",
                "first picture", "seek picture", "split pictures", "ratio", "goals");
    std::printf("%-14s %5s %5s %5s %5s %5s %5s %5s %5s %5s %5s %5s %5s %5s %5s %5s %5s %8s %8s %8s %8s %8s %8s %5s %5s  %s\n",
                "file", "med", "worst", "med", "worst", "med", "worst", "med", "worst", "med", "worst", "med", "worst",
                "med", "worst", "med", "worst", "ours",
                "ffmpeg", "ours", "ffmpeg", "med", "worst", "1st", "seek", "held first");
    double worstHeld = 0;
    bool met = true;
    for (const auto& e : files)
        met &= PrintRow(e.name, Measure(dlg, e.file, otherThan(e.file), rounds), e.large, &worstHeld);
    std::printf("worst hold of the UI thread (calls and timer): %.1f ms (goal %.0f ms); all goals: %s\n", worstHeld, kGoalHeldMs,
                met ? "met" : "NOT met");
    dlg.StopPreview();
    platform::SetMessageBoxHandler(nullptr);
    SetPowerBackend(nullptr);
    return 0;
}
