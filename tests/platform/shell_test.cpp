#include "DesktopAnswers.h"
#include "PrivatePrograms.h"
#include "Shell.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <optional>

#include <fcntl.h>

extern char** environ;

using namespace platform;
using testsupport::kPatientLimit;
using testsupport::ScopedQueryLimit;

namespace {
// A desktop on which no fall-back program of xdg-open is found: what opens
// is what the answers say.
struct SpawnRecorder {
    testsupport::ScopedEnv env;
    // Every argv handed to the spawn hook, in call order.
    std::vector<std::vector<std::string>> calls;
    // Returned by the spawn hook and read as an errno: 0 stands for a successful start, other
    // values for the failures mapped in FailuresMapToShellExecuteCodes.
    int answer = 0;
    SpawnRecorder()
    {
        env.Set("PATH", testsupport::PathWithoutOpeners());
        env.Unset("BROWSER");
        SetSpawnFunction([this](const std::vector<std::string>& argv) {
            calls.push_back(argv);
            return answer;
        });
        // Desktop questions go to testsupport::EverythingOpens instead of the real xdg-mime, so no
        // external program runs while the recorder lives.
        SetQueryFunction(testsupport::EverythingOpens);
    }
    ~SpawnRecorder()
    {
        // Empty hooks put the real spawn and query back, which RealSpawnStartsAProgramDetached
        // relies on.
        SetSpawnFunction({});
        SetQueryFunction({});
    }
};

bool WaitForFile(const std::filesystem::path& file)
{
    // Polls every 10 ms for at most 3000 rounds, about 30 seconds, and then checks once more, so a
    // file that appears on the last round still counts.
    for (int i = 0; i < 3000 && !std::filesystem::exists(file); ++i)
        usleep(10000);
    return std::filesystem::exists(file);
}

std::string LastLine(const std::filesystem::path& file)
{
    // Returns an empty string when the file is missing or empty.
    std::ifstream in(file);
    std::string line, last;
    while (std::getline(in, line))
        last = line;
    return last;
}

// Ended, or a zombie nobody has reaped yet.
bool ProcessGone(pid_t pid)
{
    // Signal 0 only probes existence: it fails once the process has been reaped, while a zombie
    // still passes and has to be told apart through /proc.
    if (kill(pid, 0) != 0)
        return true;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    // The state letter follows the last ')' and one space, because the command name inside the
    // parentheses may itself contain spaces or ')'. For "1234 (sleep) Z 1" the ')' is at 11, so
    // the letter at 13 is "Z". An unreadable stat gives npos, which also counts as gone.
    const auto close = text.rfind(')');
    return close == std::string::npos || text.substr(close + 2, 1) == "Z";
}

}  // namespace

TEST(Shell, OpenHandsAddressesAndFilesToXdgOpen)
{
    SpawnRecorder spawn;
    const auto dir = testsupport::MakeTempDir("shell");
    const std::string file = (dir / "-dash name.txt").string();
    std::ofstream(file) << "x";

    // The address goes over as one argument, spaces, '?' and '&' included, with no shell quoting.
    // The file whose name begins with '-' is passed unchanged as well.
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
    // A missing file and a missing parent directory give different codes, and an empty target
    // counts as a missing file. None of the three spawns anything.
    EXPECT_EQ(ShellOpen((dir / "missing.txt").string(), SW_SHOW), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(ShellOpen((dir / "no" / "missing.txt").string(), SW_SHOW), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(ShellOpen("", SW_SHOW), ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(spawn.calls.empty());

    struct Case {
        int err;
        int shell;
        int exec;
    };
    // The same spawn errno maps differently for the two callers: ENOENT is SE_ERR_NOASSOC from
    // ShellOpen but ERROR_FILE_NOT_FOUND from RunDetached, and ENOEXEC gives 0 from ShellOpen but
    // ERROR_BAD_FORMAT from RunDetached.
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
    // Returns once the program has been started, without waiting for it, so the mark has to be
    // polled for.
    EXPECT_EQ(RunDetached({"touch", mark}, SW_HIDE), kExecSuccess);
    EXPECT_TRUE(WaitForFile(mark)) << "the program never ran";
    // With no hook set, a path that does not exist fails at once with the file-not-found code.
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
        // Each target is tried twice, once with the desktop naming no application and once naming
        // one, in a fresh recorder each time.
        for (const bool handled : {false, true}) {
            SCOPED_TRACE(c.target + (handled ? " handled" : " not handled"));
            SpawnRecorder spawn;
            std::vector<std::vector<std::string>> asked;
            SetQueryFunction([&](const std::vector<std::string>& argv) {
                asked.push_back(argv);
                // argv[2] is the kind of question, "filetype" or "default". A filetype question
                // gets the case's type text, and a default question gets a desktop file name only
                // when the case is handled.
                if (argv[2] == "filetype")
                    return c.type;
                return std::string(handled ? "player.desktop\n" : "");
            });
            EXPECT_EQ(ShellOpen(c.target, SW_SHOW), handled ? kShellSuccess : SE_ERR_NOASSOC);
            // The uppercase "HTTPS" is asked about as lowercase https, and a directory as
            // inode/directory with no filetype question. A file's type is taken from the text
            // before ';', so "video/x-msvideo; charset=binary\n" asks about video/x-msvideo.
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
    // The real xdg-mime gets the patient limit so that a slow start is not taken for silence.
    const ScopedQueryLimit patient(kPatientLimit);
    const auto desktop = testsupport::PrivateDesktop();
    testsupport::ScopedEnv env;
    env.Set("PATH", testsupport::PathWithoutOpeners());
    // Maps https and directories to webby.desktop. The spawn hook below keeps its Exec line from
    // ever running.
    std::ofstream(desktop / "data" / "applications" / "webby.desktop")
        << "[Desktop Entry]\nType=Application\nName=Webby\nExec=true %U\n";
    std::ofstream(desktop / "config" / "mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/https=webby.desktop\ninode/directory=webby.desktop\n";
    SetSpawnFunction([](const std::vector<std::string>&) { return 0; });
    EXPECT_EQ(ShellOpen("https://example.test/", SW_SHOW), kShellSuccess);
    EXPECT_EQ(ShellOpen(desktop.string(), SW_SHOW), kShellSuccess);
    // A scheme with no entry in mimeapps.list is refused without spawning.
    EXPECT_EQ(ShellOpen("nohandler://example.test/", SW_SHOW), SE_ERR_NOASSOC);
    // Removing the associations makes both targets that succeeded above fail, which shows the
    // answers came from this file.
    std::filesystem::remove(desktop / "config" / "mimeapps.list");
    EXPECT_EQ(ShellOpen("https://example.test/", SW_SHOW), SE_ERR_NOASSOC);
    EXPECT_EQ(ShellOpen(desktop.string(), SW_SHOW), SE_ERR_NOASSOC);
    SetSpawnFunction({});
}

// Without xdg-utils nothing can open anything; a desktop that does not
// answer is ended, with every helper it started, and leaves the decision to
// xdg-open.
TEST(Shell, AMissingOrSilentDesktopIsNoHang)
{
    const auto dir = testsupport::MakeTempDir("shell");
    testsupport::ScopedEnv env;
    env.Unset("BROWSER");
    SetSpawnFunction([](const std::vector<std::string>&) { return 0; });
    // A PATH of an empty directory holds neither xdg-mime nor xdg-open.
    env.Set("PATH", (dir / "empty").string());
    EXPECT_EQ(ShellOpen("https://example.test/", SW_SHOW), SE_ERR_NOASSOC);

    // Long enough for the silent desktop to have started its helper.
    const ScopedQueryLimit scoped(std::chrono::seconds(10));
    std::filesystem::create_directories(dir / "silent");
    const auto pidFile = dir / "pid";
    const auto helperFile = dir / "helper";
    // The script starts a background sleep as a helper, writes the helper's pid and its own, and
    // then replaces itself with a sleep, so its question is never answered.
    std::ofstream(dir / "silent" / "xdg-mime") << "#!/bin/sh\nsleep 600 >/dev/null 2>&1 &\necho $! > '"
                                               << helperFile.string() << "'\necho $$ > '" << pidFile.string()
                                               << "'\nexec sleep 600\n";
    // owner_all includes execute permission, which PATH lookup needs.
    std::filesystem::permissions(dir / "silent" / "xdg-mime", std::filesystem::perms::owner_all);
    env.Set("PATH", (dir / "silent").string() + ":" + testsupport::PathWithoutOpeners());
    // Success comes only after the 10-second limit: the unanswered question is killed and the fake
    // spawn reports a start.
    EXPECT_EQ(ShellOpen("https://example.test/", SW_SHOW), kShellSuccess);
    SetSpawnFunction({});
    pid_t pid = 0, helper = 0;
    // A pid stays 0 when its file was never written, which the asserts below catch.
    std::ifstream(pidFile) >> pid;
    std::ifstream(helperFile) >> helper;
    ASSERT_GT(pid, 0);
    ASSERT_GT(helper, 0);
    // A failing probe on the script's pid means ShellOpen both ended it and reaped it, not just
    // left a zombie.
    EXPECT_NE(kill(pid, 0), 0);  // ended and reaped
    // The helper is not our child: whoever adopted it reaps it.
    for (int i = 0; i < 3000 && !ProcessGone(helper); ++i)
        usleep(10000);
    EXPECT_TRUE(ProcessGone(helper));
    // Kills a helper that is still running so that it cannot outlive the test.
    if (!ProcessGone(helper))
        kill(helper, SIGKILL);
}

// Opening a file asks the desktop twice (its type, then its application):
// both questions share one limit, so a slow desktop holds the caller up for
// about one limit, not one per question. The type comes after half the limit
// and the application never: a limit per question would wait a whole limit
// after the type came.
TEST(Shell, TheQuestionsOfOneOpenShareOneTimeLimit)
{
    // With 8 s for both questions and 4 s for the type, the default question keeps about 4 s, for
    // some 8 s in all. A separate limit per question would take about 4 + 8 = 12 s, which the
    // check against limit + typeTakes rejects.
    constexpr std::chrono::seconds limit(8), typeTakes(4);
    const ScopedQueryLimit scoped(limit);
    const auto dir = testsupport::MakeTempDir("shell");
    const std::string file = (dir / "clip.avi").string();
    const auto asked = dir / "asked-default";
    std::ofstream(file) << "x";
    std::filesystem::create_directories(dir / "slow");
    // The filetype question answers after typeTakes. The default question marks that it was asked
    // and then hangs.
    std::ofstream(dir / "slow" / "xdg-mime") << "#!/bin/sh\nif [ \"$2\" = filetype ]; then sleep " << typeTakes.count()
                                             << "; echo video/x-msvideo; exit 0; fi\ntouch '" << asked.string()
                                             << "'\nexec sleep 600\n";
    std::filesystem::permissions(dir / "slow" / "xdg-mime", std::filesystem::perms::owner_all);
    testsupport::ScopedEnv env;
    env.Unset("BROWSER");
    env.Set("PATH", (dir / "slow").string() + ":" + testsupport::PathWithoutOpeners());
    int started = 0;
    SetSpawnFunction([&](const std::vector<std::string>&) {
        ++started;
        return 0;
    });
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(ShellOpen(file, SW_SHOW), kShellSuccess);
    const auto waited = std::chrono::steady_clock::now() - begin;
    SetSpawnFunction({});
    // Even after the default question times out, xdg-open is started exactly once.
    EXPECT_EQ(started, 1);
    ASSERT_TRUE(std::filesystem::exists(asked)) << "the application was never asked";
    EXPECT_LT(waited, limit + typeTakes) << "the application's question had a limit of its own";
}

// xdg-open's own fall-backs count as much as the desktop's default
// application: a stand-in browser reached through $BROWSER, x-www-browser,
// www-browser or another well-known name opens the address (a file too, and
// a mailcap viewer a file). Where xdg-open itself finds nothing, nothing is
// started and xdg-open, asked directly, fails as well.
TEST(Shell, WhatXdgOpenCanOpenIsOpenedAndNothingElse)
{
    const ScopedQueryLimit patient(kPatientLimit);
    const auto desktop = testsupport::PrivateDesktop();
    testsupport::ScopedEnv env;
    env.Set("HOME", desktop.string());
    // xdg-open tries the graphical browsers only on a display.
    env.Set("DISPLAY", ":97");
    env.Unset("WAYLAND_DISPLAY");
    env.Set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");  // no session to find or start
    const auto bin = desktop / "bin";
    const auto elsewhere = desktop / "elsewhere";
    const auto mark = desktop / "opened";
    env.Set("PATH", bin.string() + ":" + testsupport::PathWithoutOpeners());
    const std::string address = "https://example.test/page?a=1&b=2";
    const std::string file = (desktop / "clip.avi").string();
    std::ofstream(file) << "x";

    struct Case {
        const char* what;
        std::string standIn;  // a name in PATH, or a path
        std::optional<std::string> browser;
        std::string target;
        bool opens;
    };
    const std::string webbyPath = (elsewhere / "webby").string();
    const Case cases[] = {
        {"nothing", "", std::nullopt, address, false},
        {"BROWSER", "webby", "webby", address, true},
        {"BROWSER with arguments", "webby", "webby --new-window %s", address, true},
        {"BROWSER list", "webby", "missing-browser:webby", address, true},
        {"BROWSER as a path", webbyPath, webbyPath, address, true},
        {"BROWSER naming only xdg-open", "", "xdg-open", address, false},
        {"BROWSER naming a missing program", "x-www-browser", "missing-browser", address, false},
        {"x-www-browser", "x-www-browser", std::nullopt, address, true},
        {"www-browser", "www-browser", std::nullopt, address, true},
        {"firefox", "firefox", std::nullopt, address, true},
        {"w3m", "w3m", std::nullopt, address, true},
        {"mailto to a browser", "x-www-browser", std::nullopt, "mailto:someone@example.test", true},
        {"file, nothing", "", std::nullopt, file, false},
        {"file to a browser", "webby", "webby", file, true},
        {"file to a mailcap viewer", "run-mailcap", std::nullopt, file, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with an empty bin, no elsewhere directory and no mark, so nothing is
        // left over from the case before.
        std::filesystem::remove_all(bin);
        std::filesystem::remove_all(elsewhere);
        std::filesystem::create_directories(bin);
        std::filesystem::remove(mark);
        if (!c.standIn.empty())
            testsupport::WriteStandIn(
                c.standIn.find('/') == std::string::npos ? bin / c.standIn : std::filesystem::path(c.standIn), mark);
        if (c.browser)
            env.Set("BROWSER", *c.browser);
        else
            env.Unset("BROWSER");
        if (c.opens) {
            EXPECT_EQ(ShellOpen(c.target, SW_SHOW), kShellSuccess);
            ASSERT_TRUE(WaitForFile(mark));
            EXPECT_EQ(LastLine(mark), c.target);
        } else {
            EXPECT_EQ(ShellOpen(c.target, SW_SHOW), SE_ERR_NOASSOC);
            // The real xdg-open, run directly, must fail as well, so a refusal from ShellOpen
            // matches what xdg-open itself can do.
            EXPECT_NE(testsupport::RunProgram({"xdg-open", c.target}), 0);
            EXPECT_FALSE(std::filesystem::exists(mark));
        }
    }
}

TEST(Shell, SplitExecLineFollowsDesktopEntryQuoting)
{
    struct Case {
        const char* line;
        std::vector<std::string> args;
    };
    // Field codes such as %1 are kept as written, and blanks outside quotes only separate
    // arguments. Inside quotes a backslash escapes '"' and '\'. An empty line gives no arguments,
    // while "" gives one empty argument.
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
    // Only [Default Applications] counts. Its list is read in order and missing.desktop, which has
    // no file, is passed over for webby.desktop.
    std::ofstream(dir / "config" / "mimeapps.list")
        << "[Added Associations]\nx-scheme-handler/http=other.desktop\n"
        << "[Default Applications]\nx-scheme-handler/http=missing.desktop;webby.desktop;\n";
    std::ofstream(dir / "data" / "applications" / "webby.desktop")
        << "[Desktop Entry]\nName=Webby\nExec=webby --private %U %i\n[Desktop Action new]\nExec=webby --new\n";
    // The main entry's Exec line is used, not the action's: %U becomes %1 and %i is dropped.
    EXPECT_EQ(HtmOpenCommand(), "webby --private %1");

    std::filesystem::remove(dir / "config" / "mimeapps.list");
    // With no associations there is no command, and the result is empty rather than an error.
    EXPECT_EQ(HtmOpenCommand(), "");

    // A provider overrides the desktop lookup completely and is cleared again afterwards.
    SetHtmOpenCommandProvider([] { return std::string("fake \"%1\""); });
    EXPECT_EQ(HtmOpenCommand(), "fake \"%1\"");
    SetHtmOpenCommandProvider({});
}
