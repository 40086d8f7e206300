// ctest-labels: threads
// The batch run on the real main window with the real engine: rows convert
// through mavrel and FFmpeg (and the producer library for RealMedia rows) on
// the worker thread while the test keeps the UI thread busy.
#include "CFfmpegEncoder.h"
#include "COstradeDlg.h"
#include "MockLogind.h"
#include "OstradeGlobals.h"
#include "OstradeTestEnv.h"
#include "OutputFile.h"
#include "ProfileString.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QThread>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <chrono>
#include <functional>
#include <memory>

namespace {

const char* const kAviProfile =
    "[Main]\nName=AVI small\nSName=AVI\nFormat=avi\nExtName=avi\nMediaType=AVI\nQALevel=1\n[Parameter]\n"
    "vcodec=READONLY,,mpeg4,\"mpeg4\"\ns=,,160x120,\"160x120,320x240\"\nb=,,300\nr=,,25\n"
    "acodec=READONLY,,mp3,\"mp3\"\nab=,,64\nar=,,44100\nac=,,2 (Stereo)\n";
const char* const kRmProfile =
    "[Main]\nName=RM small\nSName=RM\nFormat=rm\nExtName=rm\nMediaType=RM\nQALevel=0\n[Parameter]\n"
    "vcodec=,,56k Dial-up\ns=,,160x120\n";
// A generic-form profile asking for an encoder that does not exist.
const char* const kBrokenProfile =
    "[Main]\nName=Broken\nSName=X\nFormat=mkv\nExtName=mkv\nMediaType=NOPE\nQALevel=0\n[Parameter]\n"
    "vcodec=,,nosuchcodec\n";

const char* const kMp3Profile =
    "[Main]\nName=MP3 audio\nSName=MP3\nFormat=mp3\nExtName=mp3\nMediaType=MP3\nQALevel=0\n[Parameter]\n"
    "acodec=READONLY,,mp3,\"mp3\"\nab=,,64\nar=,,44100\nac=,,2 (Stereo)\n";

// The AVI profile with a sample rate no encoder takes: FFmpeg fails, the
// output name is the same.
const char* const kFailingAviProfile =
    "[Main]\nName=AVI failing\nSName=AVI\nFormat=avi\nExtName=avi\nMediaType=AVI\nQALevel=1\n[Parameter]\n"
    "vcodec=READONLY,,mpeg4,\"mpeg4\"\ns=,,160x120,\"160x120,320x240\"\nb=,,300\nr=,,25\n"
    "acodec=READONLY,,mp3,\"mp3\"\nab=,,64\nar=,,3\nac=,,2 (Stereo)\n";

enum { kAvi = 0, kRm = 1, kBroken = 2, kMp3 = 3, kFailingAvi = 3 };  // combo order: the files sort by name

// The length of a media file in seconds, from ffprobe; -1 when unknown.
double Seconds(const std::string& path) {
    const std::string probe = testsupport::Probe(path);
    const auto at = probe.find("duration=");
    return at == std::string::npos ? -1.0 : std::atof(probe.c_str() + at + 9);
}

struct BatchFixture : ::testing::Test {
    BatchFixture() : folder("batch") {
        folder.Write("profiles/a_avi.pf", kAviProfile);
        folder.Write("profiles/b_rm.pf", kRmProfile);
        folder.Write("profiles/c_broken.pf", kBrokenProfile);
        std::filesystem::create_symlink(testsupport::BinDir() + "mavrel", folder.dir / "mavrel");
        output = folder.dir / "out dir";
        folder.answer = platform::IDOK;
    }

    // Power goes through the real backend to a login manager of the test's
    // own; every message box then also notes how many blocks it holds and
    // how many power-offs it was asked for. Without one (no python3-dbusmock)
    // the fake backend stays and only the login manager's own checks are left out.
    void UseLogind() {
        std::string why;
        logind = testsupport::MockLogind::Get(&why);
        if (logind) {
            logind->ClearCalls();
            SetPowerBackend(nullptr);
        }
        platform::SetMessageBoxHandler([this](QWidget*, const std::string& text, const std::string& caption,
                                              unsigned type) {
            folder.messages.push_back({text, caption, type});
            heldAtMessage.push_back(logind ? logind->Inhibitors().size() : static_cast<size_t>(folder.power.held));
            powerOffsAtMessage.push_back(logind ? logind->Calls("PowerOff").size()
                                                : static_cast<size_t>(folder.power.powerOffs));
            return folder.answer;
        });
    }
    size_t PowerOffs() const {
        return logind ? logind->Calls("PowerOff").size() : static_cast<size_t>(folder.power.powerOffs);
    }
    // From the start of a run to its end one idle and sleep block is held, and let go after.
    void ExpectBlockedForTheWholeRun() {
        for (size_t i = 0; i < heldAtMessage.size(); ++i)
            EXPECT_EQ(heldAtMessage[i], 1u) << folder.messages[i].text;
        if (!logind) {
            EXPECT_TRUE(WaitFor([&] { return folder.power.held == 0; }, 10));
            EXPECT_EQ(folder.power.inhibits, 1);
            return;
        }
        EXPECT_TRUE(logind->WaitForInhibitors(0));
        EXPECT_EQ(logind->Calls("Inhibit"),
                  std::vector<std::string>{R"(Inhibit "idle:sleep" "Ostrade" "Converting video files" "block")"});
    }

    void WithProducerLibrary() {
        std::filesystem::create_symlink(testsupport::BinDir() + "tools", folder.dir / "tools");
    }

    std::unique_ptr<COstradeDlg> Open() {
        auto dlg = std::make_unique<COstradeDlg>();
        EXPECT_TRUE(dlg->Create());
        dlg->m_editOutputDir.setText(QString::fromStdString(output.string()));
        dlg->m_chkAutoOpen.setChecked(true);
        return dlg;
    }

    std::string Clip(double seconds, const std::string& name) {
        testsupport::ClipSpec spec;
        spec.seconds = seconds;
        spec.width = 160;
        spec.height = 120;
        const std::string made = testsupport::MakeClip(spec);
        // Each row gets a source of its own name, so that outputs do not collide.
        const auto path = folder.dir / name;
        std::filesystem::copy_file(made, path);
        return path.string();
    }

    // Adds a file (as a drop does) and gives its row the profile at `index`.
    void AddRow(COstradeDlg& dlg, const std::string& path, int index) {
        const int before = dlg.m_listFiles.GetItemCount();
        dlg.AddFile(path);
        ASSERT_EQ(dlg.m_listFiles.GetItemCount(), before + 1) << path;
        dlg.m_comboProfile.setCurrentIndex(index);
        dlg.OnProfileChanged();
    }

    static bool WaitFor(const std::function<bool()>& done, int seconds = 240) {
        QElapsedTimer timer;
        timer.start();
        while (!done()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            if (timer.elapsed() > seconds * 1000) return false;
            QThread::msleep(2);
        }
        return true;
    }
    static bool WaitForRunEnd(COstradeDlg& dlg) {
        return WaitFor([&] { return !dlg.IsRunInProgress(); });
    }

    static std::string Status(COstradeDlg& dlg, int row) { return dlg.m_listFiles.GetItemText(row, COL_STATUS); }
    static bool Ticked(COstradeDlg& dlg, int row) { return dlg.m_listFiles.GetCellCheck(row, COL_CHECK) > 0; }
    static ConversionJob* Job(COstradeDlg& dlg, int row) {
        return static_cast<ConversionJob*>(dlg.m_listFiles.GetItemData(row));
    }
    bool Said(const std::string& text) const {
        for (const auto& m : folder.messages)
            if (m.text == text) return true;
        return false;
    }

    ProgramFolder folder;
    std::filesystem::path output;
    testsupport::MockLogind* logind = nullptr;
    std::vector<size_t> heldAtMessage;
    std::vector<size_t> powerOffsAtMessage;
};

const char* const kDone = "    Mission accomplished!        ";
const char* const kRunning = "The convert is running, please stop convert and then exit.";

TEST_F(BatchFixture, StartWithNothingToConvert) {
    auto dlg = Open();
    dlg->StartConversion();  // empty list: nothing happens, nothing is said
    EXPECT_FALSE(dlg->IsRunInProgress());
    EXPECT_TRUE(folder.messages.empty());

    AddRow(*dlg, Clip(1, "one.mp4"), kAvi);
    dlg->m_listFiles.SetCellCheck(0, COL_CHECK, 0);
    dlg->StartConversion();
    EXPECT_FALSE(dlg->IsRunInProgress());
    ASSERT_EQ(folder.messages.size(), 1u);
    EXPECT_EQ(folder.messages[0].text, "There is no selected file in list! ");
    EXPECT_EQ(folder.messages[0].caption, "Warning");

    dlg->StopConversion();  // no run: no question
    EXPECT_EQ(folder.messages.size(), 1u);
}

// Three rows convert; meanwhile the user moves the selection about (which
// reads the panel back into the rows' profiles on the UI thread) and tries
// every way to close the window and to start a second run.
TEST_F(BatchFixture, ThreeRowsConvertWhileTheUserWorks) {
    UseLogind();
    auto dlg = Open();
    for (int i = 0; i < 3; ++i) AddRow(*dlg, Clip(2, "clip " + std::to_string(i) + ".mp4"), kAvi);
    dlg->m_chkShutdown.setChecked(false);

    dlg->StartConversion();
    ASSERT_TRUE(dlg->IsRunInProgress());
    EXPECT_EQ(logind ? logind->Inhibitors().size() : static_cast<size_t>(folder.power.held), 1u);
    QThread* worker = dlg->m_worker;
    dlg->StartConversion();  // a second click starts no second worker
    EXPECT_EQ(dlg->m_worker, worker);

    ASSERT_TRUE(WaitFor([&] { return !dlg->m_btnAdd.isEnabled() || !dlg->IsRunInProgress(); }));
    // Close box, Enter and Esc are all refused while the run goes on.
    QCloseEvent closing;
    QCoreApplication::sendEvent(dlg.get(), &closing);
    dlg->m_listFiles.setFocus();  // Enter on a focused button would press it instead
    for (int key : {Qt::Key_Return, Qt::Key_Escape}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(dlg.get(), &press);
    }
    int row = 0;
    ASSERT_TRUE(WaitFor([&] {
        if (dlg->IsRunInProgress()) {
            row = (row + 1) % 3;
            dlg->m_listFiles.selectRow(row);
        }
        return !dlg->IsRunInProgress();
    }));

    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Status(*dlg, i), "Completed") << i;
        EXPECT_FALSE(Ticked(*dlg, i)) << i;
        const std::string out = Job(*dlg, i)->outputPath;
        EXPECT_EQ(std::filesystem::path(out).parent_path(), output);
        EXPECT_EQ(std::filesystem::path(out).filename().string().rfind("clip " + std::to_string(i), 0), 0u) << out;
        const std::string probe = testsupport::Probe(out);
        EXPECT_NE(probe.find("format_name=avi"), std::string::npos) << probe;
        EXPECT_NE(probe.find("codec_name=mpeg4"), std::string::npos) << probe;
        EXPECT_NE(probe.find("codec_type=audio"), std::string::npos) << probe;
    }
    int refusals = 0;
    for (const auto& m : folder.messages) refusals += m.text == kRunning;
    EXPECT_EQ(refusals, 3);
    ASSERT_FALSE(folder.messages.empty());
    EXPECT_EQ(folder.messages.back().text, kDone);
    EXPECT_EQ(folder.messages.back().caption, "");
    EXPECT_EQ(folder.messages.back().type & 0xF0, platform::MB_ICONINFORMATION);
    // The output folder opens after the end message.
    ASSERT_EQ(folder.spawned.size(), 1u);
    EXPECT_EQ(folder.spawned[0].back(), output.string());
    ExpectBlockedForTheWholeRun();
    EXPECT_EQ(PowerOffs(), 0u);
    for (QWidget* w : std::initializer_list<QWidget*>{&dlg->m_btnStartConvert, &dlg->m_btnAdd, &dlg->m_btnRemove,
                                                      &dlg->m_btnBrowse, &dlg->m_editOutputDir, &dlg->m_comboProfile})
        EXPECT_TRUE(w->isEnabled());
    EXPECT_EQ(dlg->m_nConvertState.load(), CONVERT_FINISHED);
}

TEST_F(BatchFixture, FailedRowEndsTheRunAfterTheShutdownRequest) {
    UseLogind();
    auto dlg = Open();
    AddRow(*dlg, Clip(1, "good.mp4"), kAvi);
    AddRow(*dlg, Clip(1, "bad.mp4"), kBroken);
    AddRow(*dlg, Clip(1, "after.mp4"), kAvi);
    dlg->m_listFiles.SetItemText(2, COL_STATUS, "untouched");
    dlg->m_chkShutdown.setChecked(true);

    dlg->StartConversion();
    ASSERT_TRUE(WaitForRunEnd(*dlg));

    EXPECT_EQ(Status(*dlg, 0), "Completed");
    EXPECT_EQ(Status(*dlg, 1), "Fail");
    EXPECT_TRUE(Ticked(*dlg, 1));
    EXPECT_EQ(Status(*dlg, 2), "untouched");
    EXPECT_TRUE(Ticked(*dlg, 2));
    ASSERT_EQ(folder.messages.size(), 1u);
    EXPECT_EQ(folder.messages[0].text, "Convert fail! Please send the trace file \"" + folder.dir.string() +
                                           "/trace.flt\" to " + std::string(OSTRADE_SUPPORT_EMAIL));
    EXPECT_EQ(folder.messages[0].caption, "Error");
    if (logind) EXPECT_EQ(logind->Calls("PowerOff"), std::vector<std::string>{"PowerOff False"});
    EXPECT_EQ(PowerOffs(), 1u);
    EXPECT_EQ(powerOffsAtMessage, std::vector<size_t>{1});
    ExpectBlockedForTheWholeRun();
    EXPECT_EQ(g_shutdownWhenDone, 1);
    EXPECT_FALSE(Said(kDone));
    EXPECT_EQ(folder.spawned.size(), 1u);  // the folder opens also after a failure
    EXPECT_TRUE(dlg->m_btnAdd.isEnabled());
}

struct StopCase {
    int answer;
    const char* second;  // nullptr: the row keeps what it showed
    const char* third;
    bool folderOpens;    // whether the desktop has a program that opens folders
};

class StopTest : public BatchFixture, public ::testing::WithParamInterface<StopCase> {};

// Stop is asked for as soon as the first row reports progress.
TEST_P(StopTest, StopDuringTheFirstRow) {
    UseLogind();
    const StopCase c = GetParam();
    if (!c.folderOpens)
        platform::SetQueryFunction([](const std::vector<std::string>&) { return std::string(); });
    auto dlg = Open();
    AddRow(*dlg, Clip(90, "long.mp4"), kAvi);
    AddRow(*dlg, Clip(1, "second.mp4"), kAvi);
    AddRow(*dlg, Clip(1, "third.mp4"), kAvi);
    folder.answer = c.answer;
    const std::string waiting = Status(*dlg, 2);

    dlg->StartConversion();
    ASSERT_TRUE(WaitFor([&] { return dlg->m_listFiles.GetProgressPercent(0, COL_STATUS) > 0 || !dlg->IsRunInProgress(); }));
    ASSERT_TRUE(dlg->IsRunInProgress());
    dlg->StopConversion();
    ASSERT_TRUE(WaitForRunEnd(*dlg));

    ASSERT_GE(folder.messages.size(), 2u);
    EXPECT_EQ(folder.messages[0].text, "  Stop the video convert operation?   ");
    EXPECT_EQ(folder.messages[0].caption, "Warning");
    // The first row is judged by its file: a stopped conversion still leaves one.
    EXPECT_EQ(Status(*dlg, 0), "Completed");
    EXPECT_FALSE(testsupport::Probe(Job(*dlg, 0)->outputPath).empty());
    EXPECT_EQ(Status(*dlg, 1), c.second);
    EXPECT_EQ(Status(*dlg, 2), c.third ? c.third : waiting);
    EXPECT_EQ(Ticked(*dlg, 2), c.third == nullptr);
    EXPECT_EQ(folder.messages[1].text, kDone);
    // The output folder opens after the end message, or the user hears why not.
    if (c.folderOpens) {
        EXPECT_EQ(folder.messages.size(), 2u);
        EXPECT_EQ(folder.spawned.size(), 1u);
    } else {
        ASSERT_EQ(folder.messages.size(), 3u);
        EXPECT_EQ(folder.messages[2].text, "Unable to open the output folder:\n\n\"" + output.string() +
                                               "\"\n\nNo application is set up to open folders.");
        EXPECT_TRUE(folder.spawned.empty());
    }
    ExpectBlockedForTheWholeRun();

    // A stop ends that run only: the next start converts what is still ticked.
    if (c.answer == platform::IDYES) {
        dlg->StartConversion();
        ASSERT_TRUE(WaitForRunEnd(*dlg));
        EXPECT_EQ(Status(*dlg, 1), "Completed");
        EXPECT_EQ(Status(*dlg, 2), "Completed");
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, StopTest,
                         ::testing::Values(StopCase{platform::IDYES, "Abort", nullptr, true},
                                           StopCase{platform::IDNO, "Completed", "Completed", false}),
                         [](const auto& info) { return info.param.answer == platform::IDYES ? "Yes" : "No"; });

// The real external encoder, with "Stop convert" answered Yes on the UI
// thread just before or just after the first row's preparation: after the
// row was let through, before its child could start.
class StopAroundPrepare : public CFfmpegEncoder {
public:
    StopAroundPrepare(COstradeDlg* dlg, bool afterPrepare) : m_dlg(dlg), m_after(afterPrepare) {}
    int Prepare(ConversionJob* job) override {
        if (!m_after) StopOnce();
        const int result = CFfmpegEncoder::Prepare(job);
        if (m_after) StopOnce();
        return result;
    }

private:
    void StopOnce() {
        if (m_stopped) return;
        m_stopped = true;
        m_dlg->RunOnUiThread([this] { m_dlg->StopConversion(); });
    }
    COstradeDlg* m_dlg;
    bool m_after;
    bool m_stopped = false;
};

class StopBeforeTheStartTest : public BatchFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(StopBeforeTheStartTest, TheRowIsAbortedAndNothingIsWritten) {
    auto dlg = Open();
    AddRow(*dlg, Clip(2, "first.mp4"), kAvi);
    AddRow(*dlg, Clip(1, "second.mp4"), kAvi);
    const std::string waiting = Status(*dlg, 1);
    const bool afterPrepare = GetParam();
    COstradeDlg* window = dlg.get();
    dlg->m_mediaCntl.SetEncoderFactory([window, afterPrepare](int type) -> CMediaEncoder* {
        if (type == ENCODER_FFMPEG) return new StopAroundPrepare(window, afterPrepare);
        return CreateRealMediaEncoder();
    });
    ASSERT_EQ(dlg->m_mediaCntl.Init(&dlg->m_encoderSetup), 1);
    folder.answer = platform::IDYES;

    dlg->StartConversion();
    ASSERT_TRUE(WaitForRunEnd(*dlg));

    EXPECT_EQ(Status(*dlg, 0), "Abort");
    EXPECT_TRUE(Ticked(*dlg, 0));
    EXPECT_EQ(Status(*dlg, 1), waiting);
    EXPECT_TRUE(Ticked(*dlg, 1));
    ASSERT_EQ(folder.messages.size(), 2u);
    EXPECT_EQ(folder.messages[0].text, "  Stop the video convert operation?   ");
    EXPECT_EQ(folder.messages[1].text, kDone);
    // No output at all: the child never started.
    std::error_code error;
    EXPECT_TRUE(!std::filesystem::exists(output) || std::filesystem::is_empty(output, error));
    EXPECT_TRUE(dlg->m_btnStartConvert.isEnabled());
}

INSTANTIATE_TEST_SUITE_P(Moments, StopBeforeTheStartTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "AfterPrepare" : "BeforePrepare"; });

// The output box's text is a folder under the home folder unless it is
// absolute, whatever the current directory; no folder named "~" appears.
TEST_F(BatchFixture, TypedOutputFolderIsTakenFromTheHomeFolder) {
    testsupport::TempHome home;
    const std::filesystem::path cwd = testsupport::MakeTempDir("batch-cwd");
    // The working folder comes back however the test ends (an ASSERT returns early).
    struct WorkingFolder {
        std::filesystem::path saved = std::filesystem::current_path();
        ~WorkingFolder() {
            std::error_code ec;
            std::filesystem::current_path(saved, ec);
        }
    } workingFolder;
    std::filesystem::current_path(cwd);
    folder.Write("config.ini", "[Config]\nOutput=~/kept\n");
    auto dlg = Open();
    const std::string clip = Clip(1, "typed.mp4");
    struct Case {
        const char* typed;
        std::filesystem::path folder;
    } cases[] = {
        {"~/x", home.Path() / "x"},   {"x/y", home.Path() / "x" / "y"}, {"./z", home.Path() / "z"},
        {"~", home.Path()},           {"~/t/", home.Path() / "t"},
    };
    for (const Case& c : cases) {
        dlg->RemoveAllItems();
        AddRow(*dlg, clip, kAvi);
        folder.spawned.clear();
        dlg->m_editOutputDir.setText(c.typed);
        dlg->StartConversion();
        ASSERT_TRUE(WaitForRunEnd(*dlg)) << c.typed;
        EXPECT_EQ(Status(*dlg, 0), "Completed") << c.typed;
        const std::string out = Job(*dlg, 0)->outputPath;
        EXPECT_EQ(std::filesystem::path(out).parent_path(), c.folder) << c.typed;
        EXPECT_FALSE(testsupport::Probe(out).empty()) << out;
        EXPECT_EQ(dlg->m_editOutputDir.text().toStdString(), c.typed);  // the box keeps what was typed
        ASSERT_EQ(folder.spawned.size(), 1u);
        EXPECT_EQ(folder.spawned[0].back(), c.folder.string());  // the folder opened is the one written
    }
    EXPECT_TRUE(std::filesystem::is_empty(cwd));
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home.Path()))
        EXPECT_NE(entry.path().filename(), "~") << entry.path();
    EXPECT_EQ(GetProfileString("Config", "Output", "", 300, g_configPath), "~/kept");
}

TEST_F(BatchFixture, OutputFolderThatCannotBeMadeEndsTheRunWithAMessage) {
    testsupport::TempHome home;
    auto dlg = Open();
    AddRow(*dlg, Clip(1, "nowhere.mp4"), kAvi);
    folder.Write("plain", "a file, not a folder");
    // A folder whose parent cannot hold one, and one under a read-only tree.
    for (const std::string& target : {folder.Path("plain") + "/out", std::string("/proc/ostrade-out/x")}) {
        folder.messages.clear();
        folder.spawned.clear();
        dlg->m_editOutputDir.setText(QString::fromStdString(target));
        dlg->StartConversion();
        ASSERT_TRUE(WaitForRunEnd(*dlg));
        ASSERT_EQ(folder.messages.size(), 1u) << target;
        EXPECT_EQ(folder.messages[0].text, "The output folder \"" + target + "\" can not be created.");
        EXPECT_EQ(folder.messages[0].caption, "Error");
        EXPECT_EQ(folder.messages[0].type, platform::MB_OK | platform::MB_ICONERROR);
        EXPECT_EQ(Status(*dlg, 0), "Ready");
        EXPECT_TRUE(Ticked(*dlg, 0));
        EXPECT_TRUE(folder.spawned.empty());
        EXPECT_TRUE(dlg->m_btnStartConvert.isEnabled());
        EXPECT_TRUE(dlg->m_btnAdd.isEnabled());
    }
    EXPECT_TRUE(std::filesystem::is_empty(home.Path()));
}

// The encoder gets the row's probed length, so the bar moves with the work.
TEST_F(BatchFixture, ProgressFollowsTheProbedLength) {
    auto dlg = Open();
    testsupport::ClipSpec spec;
    spec.seconds = 60;
    spec.width = 640;
    spec.height = 480;
    const std::filesystem::path source = folder.dir / "bar.mp4";
    std::filesystem::copy_file(testsupport::MakeClip(spec), source);
    AddRow(*dlg, source.string(), kAvi);
    const double probed = Job(*dlg, 0)->duration;
    ASSERT_GT(probed, 59.0);
    int highest = 0;
    QObject::connect(dlg->m_listFiles.model(), &QAbstractItemModel::dataChanged, dlg.get(),
                     [&] { highest = std::max(highest, dlg->m_listFiles.GetProgressPercent(0, COL_STATUS)); });
    dlg->StartConversion();
    ASSERT_TRUE(WaitForRunEnd(*dlg));
    EXPECT_EQ(Status(*dlg, 0), "Completed");
    EXPECT_EQ(Job(*dlg, 0)->progressDuration, probed);  // what the encoder was handed
    EXPECT_GT(highest, 50);
}

// Within one run a row never overwrites what an earlier row of the run
// wrote; a file left by an earlier run is overwritten as before.
TEST_F(BatchFixture, SourcesWithOneBaseNameEachGetTheirOwnFile) {
    auto dlg = Open();
    AddRow(*dlg, Clip(1, "clip.mp4"), kAvi);
    AddRow(*dlg, Clip(3, "clip.avi"), kAvi);
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        folder.messages.clear();
        for (int row = 0; row < 2; ++row) dlg->m_listFiles.SetCellCheck(row, COL_CHECK, 1);
        dlg->StartConversion();
        ASSERT_TRUE(WaitForRunEnd(*dlg));
        EXPECT_EQ(Status(*dlg, 0), "Completed");
        EXPECT_EQ(Status(*dlg, 1), "Completed");
        ASSERT_FALSE(folder.messages.empty());
        EXPECT_EQ(folder.messages.back().text, kDone);
        const std::string first = Job(*dlg, 0)->outputPath, second = Job(*dlg, 1)->outputPath;
        EXPECT_EQ(first, (output / "clip_mpeg4_mp3.avi").string());
        EXPECT_EQ(second, (output / "clip_mpeg4_mp3 (2).avi").string());
        // Each file holds its own source.
        EXPECT_NEAR(Seconds(first), 1.0, 0.3) << first;
        EXPECT_NEAR(Seconds(second), 3.0, 0.3) << second;
        size_t files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(output)) files += entry.is_regular_file();
        EXPECT_EQ(files, 2u);
    }
}

// An MP3 converted to MP3 into its own folder would be named as the source.
TEST_F(BatchFixture, AnAudioFileConvertedIntoItsOwnFolderKeepsItsSource) {
    folder.Write("profiles/d_mp3.pf", kMp3Profile);
    auto dlg = Open();
    testsupport::ClipSpec spec;
    spec.seconds = 2;
    spec.video = false;
    spec.extension = "mp3";
    const std::filesystem::path music = folder.dir / "music";
    std::filesystem::create_directories(music);
    const std::filesystem::path source = music / "song.mp3";
    std::filesystem::copy_file(testsupport::MakeClip(spec), source);
    const auto size = std::filesystem::file_size(source);
    const auto changed = std::filesystem::last_write_time(source);
    dlg->m_editOutputDir.setText(QString::fromStdString(music.string()));
    AddRow(*dlg, source.string(), kMp3);

    dlg->StartConversion();
    ASSERT_TRUE(WaitForRunEnd(*dlg));
    EXPECT_EQ(Status(*dlg, 0), "Completed");
    ASSERT_FALSE(folder.messages.empty());
    EXPECT_EQ(folder.messages.back().text, kDone);
    const std::string out = Job(*dlg, 0)->outputPath;
    EXPECT_EQ(out, (music / "song (2).mp3").string());
    EXPECT_NE(testsupport::Probe(out).find("codec_name=mp3"), std::string::npos) << out;
    EXPECT_EQ(std::filesystem::file_size(source), size);
    EXPECT_EQ(std::filesystem::last_write_time(source), changed);
}

// The encoder program refuses, or says it could not convert: a file at the
// output name is no result, and the run does not report success. The next
// run of the same row is judged afresh.
TEST_F(BatchFixture, ARefusedConversionNeverCountsAsDone) {
    const char* const lines[] = {
        "mavrel: refused: the output \\\"x\\\" is the input file itself",
        "mavrel: cannot convert: the output holds no picture and no sound",
        // A file that appeared at the name during a failed run is not its result.
        "mavrel: conversion failed: ffmpeg ended with status 1 (its messages are above)",
    };
    const auto program = folder.dir / "mavrel";
    int n = 0;
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        folder.messages.clear();
        auto dlg = Open();
        AddRow(*dlg, Clip(1, "refused" + std::to_string(n++) + ".mp4"), kAvi);
        // A stand-in that answers the way the encoder program does, with a
        // file at the output name (the last argument).
        std::filesystem::remove(program);
        std::ofstream(program) << "#!/bin/sh\nfor a; do last=$a; done\necho 'left at the name' > \"$last\"\necho \""
                               << line << "\" >&2\nexit 1\n";
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);

        dlg->StartConversion();
        ASSERT_TRUE(WaitForRunEnd(*dlg));
        EXPECT_EQ(Status(*dlg, 0), "Fail");
        EXPECT_TRUE(Ticked(*dlg, 0));
        EXPECT_FALSE(Said(kDone));

        // The real encoder program back: the row converts.
        std::filesystem::remove(program);
        std::filesystem::create_symlink(testsupport::BinDir() + "mavrel", program);
        dlg->StartConversion();
        ASSERT_TRUE(WaitForRunEnd(*dlg));
        EXPECT_EQ(Status(*dlg, 0), "Completed");
        ASSERT_FALSE(folder.messages.empty());
        EXPECT_EQ(folder.messages.back().text, kDone);
        EXPECT_NE(testsupport::Probe(Job(*dlg, 0)->outputPath).find("format_name=avi"), std::string::npos);
    }
}

// The encoder program wrote the earlier output's own file (no new file could
// be made beside it) and said so: the row is done, though its name leads to
// the file it led to before.
TEST_F(BatchFixture, ARowWrittenInPlaceIsDone) {
    auto dlg = Open();
    AddRow(*dlg, Clip(1, "in place.mp4"), kAvi);
    dlg->StartConversion();
    ASSERT_TRUE(WaitForRunEnd(*dlg));
    ASSERT_EQ(Status(*dlg, 0), "Completed");
    const std::string out = Job(*dlg, 0)->outputPath;
    // A stand-in that writes into the file at the output name (the last
    // argument) and says so, as the encoder program does.
    const auto program = folder.dir / "mavrel";
    std::filesystem::remove(program);
    std::ofstream(program) << "#!/bin/sh\nfor a; do last=$a; done\necho 'written in place' >> \"$last\"\necho '"
                           << WrittenInPlaceReport << "' >&2\n";
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    folder.messages.clear();
    dlg->m_listFiles.SetCellCheck(0, COL_CHECK, 1);
    dlg->StartConversion();
    ASSERT_TRUE(WaitForRunEnd(*dlg));
    EXPECT_EQ(Job(*dlg, 0)->outputPath, out);
    EXPECT_EQ(Status(*dlg, 0), "Completed");
    EXPECT_FALSE(Ticked(*dlg, 0));
    ASSERT_FALSE(folder.messages.empty());
    EXPECT_EQ(folder.messages.back().text, kDone);
}

// A failed conversion is a failure whether or not an earlier run left a file
// at its output name; that file stays as it was and nothing else is left.
TEST_F(BatchFixture, AFailureOverAnEarlierOutputIsAFailure) {
    folder.Write("profiles/d_avi_failing.pf", kFailingAviProfile);
    auto dlg = Open();
    AddRow(*dlg, Clip(1, "clip.mp4"), kAvi);
    dlg->StartConversion();
    ASSERT_TRUE(WaitForRunEnd(*dlg));
    ASSERT_EQ(Status(*dlg, 0), "Completed");
    const std::string out = Job(*dlg, 0)->outputPath;
    const auto read = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string earlier = read(out);
    ASSERT_FALSE(earlier.empty());
    dlg->m_comboProfile.setCurrentIndex(kFailingAvi);
    dlg->OnProfileChanged();
    for (const bool earlierFile : {true, false}) {
        SCOPED_TRACE(earlierFile ? "an earlier file at the name" : "no file at the name");
        if (!earlierFile) std::filesystem::remove(out);
        folder.messages.clear();
        dlg->m_listFiles.SetCellCheck(0, COL_CHECK, 1);
        dlg->StartConversion();
        ASSERT_TRUE(WaitForRunEnd(*dlg));
        EXPECT_EQ(Status(*dlg, 0), "Fail");
        EXPECT_TRUE(Ticked(*dlg, 0));
        EXPECT_EQ(Job(*dlg, 0)->outputPath, out);
        ASSERT_EQ(folder.messages.size(), 1u);
        EXPECT_EQ(folder.messages[0].text.rfind("Convert fail! Please send the trace file", 0), 0u);
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(output))
            names.push_back(entry.path().filename().string());
        if (earlierFile) {
            EXPECT_EQ(names, std::vector<std::string>{std::filesystem::path(out).filename().string()});
            EXPECT_TRUE(read(out) == earlier) << "the earlier file changed";
        } else {
            EXPECT_TRUE(names.empty()) << names.front();
        }
    }
}

// A long but legal source name gives an output name that still fits, cut
// between characters.
TEST_F(BatchFixture, ALongSourceNameGivesAnOutputNameThatFits) {
    auto dlg = Open();
    std::string accented;
    for (int i = 0; i < 123; ++i) accented += "\xC3\xA9";  // e acute, two bytes
    for (const std::string& base : {std::string(246, 'a'), accented}) {
        const std::string name = base + ".mp4";
        ASSERT_EQ(name.size(), 250u);
        dlg->RemoveAllItems();
        AddRow(*dlg, Clip(1, name), kAvi);
        dlg->StartConversion();
        ASSERT_TRUE(WaitForRunEnd(*dlg));
        EXPECT_EQ(Status(*dlg, 0), "Completed") << name;
        const std::filesystem::path out = Job(*dlg, 0)->outputPath;
        const std::string file = out.filename().string();
        EXPECT_LE(file.size(), 255u);
        EXPECT_EQ(out.parent_path(), output);
        EXPECT_EQ(file.substr(file.size() - 14), "_mpeg4_mp3.avi");
        const std::string kept = file.substr(0, file.size() - 14);
        EXPECT_EQ(base.compare(0, kept.size(), kept), 0) << kept;
        EXPECT_EQ(QString::fromUtf8(file.c_str()).toUtf8().toStdString(), file);  // whole characters only
        EXPECT_FALSE(testsupport::Probe(out.string()).empty());
    }
}

// Progress of a trimmed row is measured against its start and end, not the
// whole file.
TEST_F(BatchFixture, ATrimmedRowIsMeasuredAgainstItsTrim) {
    auto dlg = Open();
    AddRow(*dlg, Clip(20, "trim.mp4"), kAvi);
    const double probed = Job(*dlg, 0)->duration;
    const std::string end = dlg->m_listFiles.GetItemText(0, COL_END);
    const struct {
        const char* start;
        std::string end;
        double length;
    } cases[] = {
        {"00:00:00", end, probed},  // not trimmed: the probed length
        {"00:00:05", "00:00:12", 7.0},
        {"00:00:15", end, static_cast<int>(probed) - 15.0},
    };
    // What the row's bar shows, in order.
    std::vector<int> shown;
    QObject::connect(dlg->m_listFiles.model(), &QAbstractItemModel::dataChanged, dlg.get(), [&] {
        const int percent = dlg->m_listFiles.GetProgressPercent(0, COL_STATUS);
        if (percent >= 0 && (shown.empty() || shown.back() != percent)) shown.push_back(percent);
    });
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.start) + " " + c.end);
        dlg->m_listFiles.SetItemText(0, COL_START, c.start);
        dlg->m_listFiles.SetItemText(0, COL_END, c.end);
        dlg->m_listFiles.SetCellCheck(0, COL_CHECK, 1);
        shown.clear();
        dlg->StartConversion();
        ASSERT_TRUE(WaitForRunEnd(*dlg));
        EXPECT_EQ(Status(*dlg, 0), "Completed");
        EXPECT_DOUBLE_EQ(Job(*dlg, 0)->progressDuration, c.length);
        // The bar never goes back, also not at the row's end.
        ASSERT_FALSE(shown.empty());
        EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end())) << ::testing::PrintToString(shown);
    }
}

TEST_F(BatchFixture, RealMediaRowsSwitchOnceAndRestoreOnce) {
    WithProducerLibrary();
    auto dlg = Open();
    AddRow(*dlg, Clip(1, "r1.mp4"), kRm);
    AddRow(*dlg, Clip(1, "r2.mp4"), kRm);
    AddRow(*dlg, Clip(1, "a3.mp4"), kAvi);

    dlg->StartConversion();
    ASSERT_TRUE(WaitForRunEnd(*dlg));

    for (int i = 0; i < 3; ++i) EXPECT_EQ(Status(*dlg, i), "Completed") << i;
    EXPECT_EQ(dlg->m_encoderSetup.encoderType, ENCODER_FFMPEG);
    for (const char* name : {"r1_new.rm", "r2_new.rm"}) {
        const std::string probe = testsupport::Probe((output / name).string());
        EXPECT_NE(probe.find("format_name=rm"), std::string::npos) << name << ": " << probe;
    }
    EXPECT_NE(testsupport::Probe(Job(*dlg, 2)->outputPath).find("format_name=avi"), std::string::npos);
    EXPECT_EQ(folder.messages.back().text, kDone);
}

TEST_F(BatchFixture, FailedSwitchLeavesTheControlsDisabledAndAllowsClosing) {
    // No producer library in the program folder: the switch fails.
    auto dlg = Open();
    AddRow(*dlg, Clip(1, "rm.mp4"), kRm);

    dlg->StartConversion();
    ASSERT_TRUE(WaitForRunEnd(*dlg));

    EXPECT_EQ(Status(*dlg, 0), "Fail");
    ASSERT_EQ(folder.messages.size(), 1u);
    EXPECT_EQ(folder.messages[0].text, "Encounter a problem,please Restart !!!");
    EXPECT_EQ(folder.messages[0].caption, "Error");
    EXPECT_FALSE(dlg->m_btnStartConvert.isEnabled());
    EXPECT_FALSE(dlg->m_btnAdd.isEnabled());
    EXPECT_TRUE(folder.spawned.empty());
    EXPECT_EQ(dlg->m_nConvertState.load(), CONVERT_FINISHED);

    dlg->OnClose();  // allowed now: no refusal
    EXPECT_EQ(folder.messages.size(), 1u);
}

}  // namespace
