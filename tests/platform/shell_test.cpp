#include "DesktopAnswers.h"
#include "Shell.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>

using namespace platform;

namespace {
struct SpawnRecorder {
    std::vector<std::vector<std::string>> calls;
    int answer = 0;
    SpawnRecorder()
    {
        SetSpawnFunction([this](const std::vector<std::string>& argv) {
            calls.push_back(argv);
            return answer;
        });
        SetQueryFunction(testsupport::EverythingOpens);
    }
    ~SpawnRecorder()
    {
        SetSpawnFunction({});
        SetQueryFunction({});
    }
};

}  // namespace

TEST(Shell, OpenHandsAddressesAndFilesToXdgOpen)
{
    SpawnRecorder spawn;
    const auto dir = testsupport::MakeTempDir("shell");
    const std::string file = (dir / "-dash name.txt").string();
    std::ofstream(file) << "x";

    EXPECT_EQ(ShellOpen("http://example.test/a b?x=1&y=2", SW_SHOW), kShellSuccess);
    EXPECT_EQ(ShellOpen(file, SW_SHOW), kShellSuccess);
    ASSERT_EQ(spawn.calls.size(), 2u);
    EXPECT_EQ(spawn.calls[0], (std::vector<std::string>{"xdg-open", "http://example.test/a b?x=1&y=2"}));
    EXPECT_EQ(spawn.calls[1], (std::vector<std::string>{"xdg-open", file}));
}

TEST(Shell, FailuresMapToShellExecuteCodes)
{
    SpawnRecorder spawn;
    const auto dir = testsupport::MakeTempDir("shell");
    EXPECT_EQ(ShellOpen((dir / "missing.txt").string(), SW_SHOW), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(ShellOpen((dir / "no" / "missing.txt").string(), SW_SHOW), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(ShellOpen("", SW_SHOW), ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(spawn.calls.empty());

    struct Case {
        int err;
        int shell;
        int exec;
    };
    for (const Case& c : {Case{ENOENT, SE_ERR_NOASSOC, ERROR_FILE_NOT_FOUND},
                          Case{EACCES, SE_ERR_ACCESSDENIED, SE_ERR_ACCESSDENIED},
                          Case{ENOEXEC, 0, ERROR_BAD_FORMAT}, Case{0, kShellSuccess, kExecSuccess}}) {
        SCOPED_TRACE(c.err);
        spawn.answer = c.err;
        EXPECT_EQ(ShellOpen("http://example.test/", SW_SHOW), c.shell);
        EXPECT_EQ(RunDetached({"browser", "x"}, SW_SHOW), c.exec);
    }
    EXPECT_EQ(RunDetached({}, SW_SHOW), 0);
}

TEST(Shell, RealSpawnStartsAProgramDetached)
{
    const auto dir = testsupport::MakeTempDir("shell");
    const std::string mark = (dir / "started").string();
    EXPECT_EQ(RunDetached({"touch", mark}, SW_HIDE), kExecSuccess);
    for (int i = 0; i < 500 && !std::filesystem::exists(mark); ++i)
        usleep(10000);
    EXPECT_TRUE(std::filesystem::exists(mark));
    EXPECT_EQ(RunDetached({"/nonexistent/program"}, SW_HIDE), ERROR_FILE_NOT_FOUND);
}

// Nothing is started for what no program opens; the desktop is asked about
// the address's scheme, or the file's type, and xdg-open only when it names a
// program.
TEST(Shell, WhatNoProgramOpensFailsWithoutStartingAnything)
{
    const auto dir = testsupport::MakeTempDir("shell");
    const std::string file = (dir / "clip.avi").string();
    std::ofstream(file) << "x";
    struct Case {
        std::string target;
        std::vector<std::vector<std::string>> questions;
        std::string type;
    };
    const Case cases[] = {
        {"HTTPS://example.test/a", {{"xdg-mime", "query", "default", "x-scheme-handler/https"}}, ""},
        {"mailto:someone@example.test", {{"xdg-mime", "query", "default", "x-scheme-handler/mailto"}}, ""},
        {dir.string(), {{"xdg-mime", "query", "default", "inode/directory"}}, ""},
        {file,
         {{"xdg-mime", "query", "filetype", file}, {"xdg-mime", "query", "default", "video/x-msvideo"}},
         "video/x-msvideo; charset=binary\n"},
    };
    for (const Case& c : cases) {
        for (const bool handled : {false, true}) {
            SCOPED_TRACE(c.target + (handled ? " handled" : " not handled"));
            SpawnRecorder spawn;
            std::vector<std::vector<std::string>> asked;
            SetQueryFunction([&](const std::vector<std::string>& argv) {
                asked.push_back(argv);
                if (argv[2] == "filetype")
                    return c.type;
                return std::string(handled ? "player.desktop\n" : "");
            });
            EXPECT_EQ(ShellOpen(c.target, SW_SHOW), handled ? kShellSuccess : SE_ERR_NOASSOC);
            EXPECT_EQ(asked, c.questions);
            EXPECT_EQ(spawn.calls.size(), handled ? 1u : 0u);
        }
    }
    // A file address and a file of no known type are left to xdg-open.
    SpawnRecorder spawn;
    SetQueryFunction([](const std::vector<std::string>&) { return std::string(); });
    EXPECT_EQ(ShellOpen("file:///tmp", SW_SHOW), kShellSuccess);
    EXPECT_EQ(ShellOpen(file, SW_SHOW), kShellSuccess);
    EXPECT_EQ(spawn.calls.size(), 2u);
}

// The same with the real xdg-mime, on a desktop of the test's own.
TEST(Shell, TheRealDesktopIsAskedForItsDefaultApplication)
{
    const auto desktop = testsupport::PrivateDesktop();
    std::ofstream(desktop / "data" / "applications" / "webby.desktop")
        << "[Desktop Entry]\nType=Application\nName=Webby\nExec=true %U\n";
    std::ofstream(desktop / "config" / "mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/https=webby.desktop\ninode/directory=webby.desktop\n";
    SetSpawnFunction([](const std::vector<std::string>&) { return 0; });
    EXPECT_EQ(ShellOpen("https://example.test/", SW_SHOW), kShellSuccess);
    EXPECT_EQ(ShellOpen(desktop.string(), SW_SHOW), kShellSuccess);
    EXPECT_EQ(ShellOpen("nohandler://example.test/", SW_SHOW), SE_ERR_NOASSOC);
    std::filesystem::remove(desktop / "config" / "mimeapps.list");
    EXPECT_EQ(ShellOpen("https://example.test/", SW_SHOW), SE_ERR_NOASSOC);
    EXPECT_EQ(ShellOpen(desktop.string(), SW_SHOW), SE_ERR_NOASSOC);
    SetSpawnFunction({});
}

// Without xdg-utils nothing can open anything; a desktop that does not
// answer is ended and leaves the decision to xdg-open.
TEST(Shell, AMissingOrSilentDesktopIsNoHang)
{
    const auto dir = testsupport::MakeTempDir("shell");
    const std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    SetSpawnFunction([](const std::vector<std::string>&) { return 0; });
    setenv("PATH", (dir / "empty").c_str(), 1);
    EXPECT_EQ(ShellOpen("https://example.test/", SW_SHOW), SE_ERR_NOASSOC);

    std::filesystem::create_directories(dir / "silent");
    const auto pidFile = dir / "pid";
    std::ofstream(dir / "silent" / "xdg-mime") << "#!/bin/sh\necho $$ > '" << pidFile.string() << "'\nexec sleep 600\n";
    std::filesystem::permissions(dir / "silent" / "xdg-mime", std::filesystem::perms::owner_all);
    setenv("PATH", ((dir / "silent").string() + ":" + savedPath).c_str(), 1);
    EXPECT_EQ(ShellOpen("https://example.test/", SW_SHOW), kShellSuccess);
    setenv("PATH", savedPath.c_str(), 1);
    SetSpawnFunction({});
    pid_t pid = 0;
    std::ifstream(pidFile) >> pid;
    ASSERT_GT(pid, 0);
    EXPECT_NE(kill(pid, 0), 0);  // ended and reaped
}

TEST(Shell, SplitExecLineFollowsDesktopEntryQuoting)
{
    struct Case {
        const char* line;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"firefox-esr %1", {"firefox-esr", "%1"}},
        {"  \"/opt/my browser/run\"   --new-window  ", {"/opt/my browser/run", "--new-window"}},
        {"sh -c \"a \\\"b\\\" \\\\c\"", {"sh", "-c", "a \"b\" \\c"}},
        {"", {}},
        {"\"\"", {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(SplitExecLine(c.line), c.args);
    }
}

TEST(Shell, HtmCommandComesFromTheDefaultBrowserEntry)
{
    const auto dir = testsupport::PrivateDesktop();
    std::ofstream(dir / "config" / "mimeapps.list")
        << "[Added Associations]\nx-scheme-handler/http=other.desktop\n"
        << "[Default Applications]\nx-scheme-handler/http=missing.desktop;webby.desktop;\n";
    std::ofstream(dir / "data" / "applications" / "webby.desktop")
        << "[Desktop Entry]\nName=Webby\nExec=webby --private %U %i\n[Desktop Action new]\nExec=webby --new\n";
    EXPECT_EQ(HtmOpenCommand(), "webby --private %1");

    std::filesystem::remove(dir / "config" / "mimeapps.list");
    EXPECT_EQ(HtmOpenCommand(), "");

    SetHtmOpenCommandProvider([] { return std::string("fake \"%1\""); });
    EXPECT_EQ(HtmOpenCommand(), "fake \"%1\"");
    SetHtmOpenCommandProvider({});
}
