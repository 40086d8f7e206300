#include "Shell.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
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
    }
    ~SpawnRecorder() { SetSpawnFunction({}); }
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
    const auto dir = testsupport::MakeTempDir("xdg");
    std::filesystem::create_directories(dir / "config");
    std::filesystem::create_directories(dir / "data" / "applications");
    std::ofstream(dir / "config" / "mimeapps.list")
        << "[Added Associations]\nx-scheme-handler/http=other.desktop\n"
        << "[Default Applications]\nx-scheme-handler/http=missing.desktop;webby.desktop;\n";
    std::ofstream(dir / "data" / "applications" / "webby.desktop")
        << "[Desktop Entry]\nName=Webby\nExec=webby --private %U %i\n[Desktop Action new]\nExec=webby --new\n";
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (dir / "none").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    setenv("XDG_DATA_DIRS", (dir / "none").c_str(), 1);
    EXPECT_EQ(HtmOpenCommand(), "webby --private %1");

    std::filesystem::remove(dir / "config" / "mimeapps.list");
    EXPECT_EQ(HtmOpenCommand(), "");

    SetHtmOpenCommandProvider([] { return std::string("fake \"%1\""); });
    EXPECT_EQ(HtmOpenCommand(), "fake \"%1\"");
    SetHtmOpenCommandProvider({});
}
