// Shared set-up of the main-window tests: one QApplication, a program folder
// of the test's own with profiles and config.ini, and answers in place of the
// user for message boxes, file and folder choosers, the shell and power.
#pragma once

#include <QApplication>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "DesktopAnswers.h"
#include "FileDialogs.h"
#include "MessageBox.h"
#include "Power.h"
#include "Settings.h"
#include "Shell.h"
#include "TestSupport.h"
#include "WinStyles.h"

inline QApplication* TestApp() {
    static int argc = 1;
    static char name[] = "ostrade-test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return app;
}

class FakePower : public PowerBackend {
public:
    std::atomic<int> powerOffs{0};
    std::atomic<int> inhibits{0};  // blocks taken
    std::atomic<int> held{0};      // blocks not yet given back
    void PowerOff() override { ++powerOffs; }
    int Inhibit() override {
        ++inhibits;
        ++held;
        return 1;
    }
    void Release(int) override { --held; }
};

struct Message {
    std::string text;
    std::string caption;
    unsigned type;
};

// A program folder for one test.
class ProgramFolder {
public:
    explicit ProgramFolder(const std::string& hint) {
        TestApp();
        dir = testsupport::MakeTempDir(hint);
        std::filesystem::create_directories(dir / "profiles");
        SetProgramDirOverride(dir.string() + "/");
        SetPowerBackend(&power);
        platform::SetMessageBoxHandler([this](QWidget*, const std::string& text, const std::string& caption,
                                              unsigned type) {
            messages.push_back({text, caption, type});
            return answer;
        });
        platform::SetSpawnFunction([this](const std::vector<std::string>& argv) {
            spawned.push_back(argv);
            return 0;
        });
        platform::SetQueryFunction(testsupport::EverythingOpens);
    }
    ~ProgramFolder() {
        platform::SetMessageBoxHandler(nullptr);
        platform::SetSpawnFunction(nullptr);
        platform::SetQueryFunction(nullptr);
        SetFileDialogHook(nullptr);
        SetFolderDialogHook(nullptr);
        SetPowerBackend(nullptr);
        SetProgramDirOverride("");
    }
    void Write(const std::string& relative, const std::string& text) const {
        std::ofstream(dir / relative) << text;
    }
    std::string Path(const std::string& relative) const { return (dir / relative).string(); }

    std::filesystem::path dir;
    FakePower power;
    std::vector<Message> messages;
    std::vector<std::vector<std::string>> spawned;
    int answer = platform::IDOK;
};

// Two listed profiles (sorted by file name) and one without a name.
inline void WriteTestProfiles(const ProgramFolder& folder) {
    folder.Write("profiles/b_avi.pf",
                 "[Main]\nName=AVI Video\nSName=AVI\nFormat=avi\nExtName=avi\nMediaType=AVI\nQALevel=0\n"
                 "[Parameter]\nb=,,1200\nab=,,128\n");
    folder.Write("profiles/a_mp4.pf",
                 "[Main]\nName=MP4 Video\nSName=\nFormat=mp4\nExtName=mp4\nMediaType=MP4\nQALevel=0\n"
                 "[Parameter]\nb=,,200\nvcodec=,,libx264\nab=,,32\ns=,,320x240\nac=,,2 (Stereo)\n"
                 "title=,,Hello\ncroptop=,,4\ncropbottom=,,8\nr=READONLY,,25.0\n");
    folder.Write("profiles/c_noname.pf", "[Main]\nSName=X\n[Parameter]\nb=,,1\n");
}
