// Converts a batch of clips through the main window's batch run and then the
// same conversions directly with ffmpeg; prints both times, their ratio, and
// the longest time the UI thread went without handling events during the run.
//
//   batch_bench [clips] [seconds per clip]
#include "COstradeDlg.h"
#include "FileDialogs.h"
#include "MessageBox.h"
#include "OstradeGlobals.h"
#include "Power.h"
#include "Settings.h"
#include "Shell.h"
#include "TestSupport.h"
#include "WinStyles.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// A power backend that never powers off. Inhibit returns 1 and Release ignores its argument, so
// the dialog's power handling does nothing to the machine during the bench.
class NoPower : public PowerBackend {
public:
    void PowerOff() override {}
    int Inhibit() override { return 1; }
    void Release(int) override {}
};

// Written as profiles/avi.pf in the temporary program folder. Its settings match the ffmpeg
// command run directly later: mpeg4 at 320x240, 800k, 25 fps, and mp3 at 128k, 44100 Hz, stereo.
const char* const kProfile =
    "[Main]\nName=AVI bench\nSName=AVI\nFormat=avi\nExtName=avi\nMediaType=AVI\nQALevel=1\n[Parameter]\n"
    "vcodec=READONLY,,mpeg4\ns=,,320x240\nb=,,800\nr=,,25\nacodec=READONLY,,mp3\nab=,,128\nar=,,44100\n"
    "ac=,,2 (Stereo)\n";

}  // namespace

int main(int argc, char** argv) {
    // Both values are floored at 1. Because atoi and atof give 0 for non-numeric text, an argument
    // such as "x" also means one clip or one second.
    const int clips = argc > 1 ? std::max(1, atoi(argv[1])) : 4;
    const double seconds = argc > 2 ? std::max(1.0, atof(argv[2])) : 10.0;
    QApplication app(argc, argv);

    const auto dir = testsupport::MakeTempDir("batch-bench");
    std::filesystem::create_directories(dir / "profiles");
    std::ofstream(dir / "profiles" / "avi.pf") << kProfile;
    // mavrel is linked into the temporary folder, which SetProgramDirOverride then makes the
    // program folder.
    std::filesystem::create_symlink(testsupport::BinDir() + "mavrel", dir / "mavrel");
    SetProgramDirOverride(dir.string() + "/");
    NoPower power;
    SetPowerBackend(&power);
    // Every message box is answered with IDOK, so the unattended run never waits on a prompt. The
    // spawn function is replaced by one that returns 0 without starting any process.
    platform::SetMessageBoxHandler([](QWidget*, const std::string&, const std::string&, unsigned) {
        return platform::IDOK;
    });
    platform::SetSpawnFunction([](const std::vector<std::string>&) { return 0; });

    testsupport::ClipSpec spec;
    spec.seconds = seconds;
    // One clip is generated and then copied, so every source has the same content and length.
    const std::string clip = testsupport::MakeClip(spec);
    std::vector<std::string> sources;
    for (int i = 0; i < clips; ++i) {
        const auto path = dir / ("clip" + std::to_string(i) + ".mp4");
        std::filesystem::copy_file(clip, path);
        sources.push_back(path.string());
    }

    COstradeDlg dlg;
    dlg.Create();
    const auto out = dir / "out";
    dlg.m_editOutputDir.setText(QString::fromStdString(out.string()));
    dlg.m_chkAutoOpen.setChecked(false);
    for (const auto& s : sources) dlg.AddFile(s);

    QElapsedTimer run;
    QElapsedTimer sinceEvent;
    qint64 longestStall = 0;
    run.start();
    dlg.StartConversion();
    // The longest single pass of the UI thread's event handling: what the
    // worker's calls onto the UI thread cost the user at worst.
    while (dlg.IsRunInProgress()) {
        sinceEvent.start();
        // processEvents handles pending events for about 5 ms at most, but a single slow event can
        // run longer. That extra time is what longestStall records.
        app.processEvents(QEventLoop::AllEvents, 5);
        longestStall = std::max(longestStall, sinceEvent.elapsed());
        QThread::usleep(200);
    }
    const double batchSeconds = run.elapsed() / 1000.0;
    int completed = 0;
    // A row counts only when its status column reads exactly "Completed".
    for (int i = 0; i < dlg.m_listFiles.GetItemCount(); ++i)
        completed += dlg.m_listFiles.GetItemText(i, COL_STATUS) == "Completed";

    const auto direct = dir / "direct";
    std::filesystem::create_directories(direct);
    QElapsedTimer plain;
    plain.start();
    // The direct conversions run one after another into a separate folder, using the same settings
    // as kProfile.
    for (int i = 0; i < clips; ++i) {
        testsupport::RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", sources[i], "-vcodec", "mpeg4",
                                 "-s", "320x240", "-b:v", "800k", "-r", "25", "-acodec", "libmp3lame", "-b:a",
                                 "128k", "-ar", "44100", "-ac", "2", (direct / ("clip" + std::to_string(i) + ".avi")).string()});
    }
    const double plainSeconds = plain.elapsed() / 1000.0;

    std::printf("clips: %d of %.0f s, completed: %d\n", clips, seconds, completed);
    // The ratio is batch time over direct time. It prints 0 when the direct runs measured under a
    // millisecond.
    std::printf("batch run: %.2f s, ffmpeg directly: %.2f s, ratio: %.3f\n", batchSeconds, plainSeconds,
                plainSeconds > 0 ? batchSeconds / plainSeconds : 0.0);
    std::printf("longest UI stall during the run: %lld ms\n", static_cast<long long>(longestStall));
    // The backend is cleared before power, a local object, goes out of scope.
    SetPowerBackend(nullptr);
    // The exit status is 1 unless every clip completed.
    return completed == clips ? 0 : 1;
}
