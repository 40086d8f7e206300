/*
 * Tests the Settings helpers: time text in both directions, whole seconds, file name parts, folder
 * creation, the output folder, reading and writing the config file, the program folder, and the
 * per-process script path. Several tests change process-wide state: the current folder, the home
 * folder through TempHome, XDG_CONFIG_HOME, the program folder override and globals such as
 * g_outputDir. The current folder and the override are put back by guards or by the tests' last
 * lines.
 */
#include "Settings.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "GermanLocale.h"
#include "TestSupport.h"

namespace fs = std::filesystem;

namespace {

// Returns "" when getcwd fails, for example for a path longer than PATH_MAX.
std::string Cwd() {
    char buf[PATH_MAX];
    return getcwd(buf, sizeof buf) ? buf : "";
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Each EnsureFolder test changes the current directory; put it back.
struct CwdGuard {
    // Captures the current folder when the guard is made; the destructor changes back to it and
    // ignores the result.
    std::string saved = Cwd();
    ~CwdGuard() { (void)chdir(saved.c_str()); }
};

}  // namespace

// Hours are not wrapped at 24, so 360000 s is "100:00:00". Negative input makes each part
// negative: -3725 gives -1 h, a remainder of -125 s, so -2 min and -5 s. INT_MAX gives 596523 h,
// with 847 s left over, which is 14 min 7 s.
TEST(TimeText, SecondsAndTextBothWays) {
    struct ToText {
        int seconds;
        const char* text;
    } toText[] = {
        {0, "00:00:00"}, {59, "00:00:59"}, {3725, "01:02:05"}, {360000, "100:00:00"},
        {-3725, "-1:-2:-5"}, {INT_MAX, "596523:14:07"},
    };
    for (const ToText& c : toText) {
        std::string text;
        EXPECT_EQ(SecondsToHms(c.seconds, &text), 1);
        EXPECT_EQ(text, c.text);
    }
    EXPECT_EQ(SecondsToHms(5, nullptr), 0);

    // Three colon-separated fields are required. Minutes and seconds are not range-checked:
    // "00:99:99" is 99*60+99 = 6039. A three-digit hour is refused, although SecondsToHms writes
    // one. A leading blank and text after the seconds are accepted. On failure the output stays at
    // -7.
    struct FromText {
        const char* text;
        int result;
        int seconds;
    } fromText[] = {
        {"01:02:05", 1, 3725}, {"0:5:7", 1, 307}, {"00:99:99", 1, 6039}, {" 1:2:3", 1, 3723},
        {"12:30", 0, -7}, {"100:00:00", 0, -7}, {"", 0, -7}, {"aa:bb:cc", 0, -7}, {"1:2:3xyz", 1, 3723},
    };
    for (const FromText& c : fromText) {
        int seconds = -7;
        EXPECT_EQ(HmsToSeconds(&seconds, c.text), c.result) << c.text;
        EXPECT_EQ(seconds, c.seconds) << c.text;
    }
    int seconds = 0;
    EXPECT_EQ(HmsToSeconds(nullptr, "01:00:00"), 0);
    EXPECT_EQ(HmsToSeconds(&seconds, nullptr), 0);
}

// A probed length in whole seconds: whatever a file states, an int.
TEST(TimeText, WholeSecondsOfAnyLength) {
    const struct {
        double seconds;
        int whole;
    } cases[] = {
        {0.0, 0}, {10.6, 10}, {2147483646.9, 2147483646}, {2147483647.0, INT_MAX}, {1e10 + 1, INT_MAX},
        {1e300, INT_MAX}, {HUGE_VAL, INT_MAX}, {-5.5, 0}, {-1e300, 0}, {NAN, 0},
    };
    // The cases show truncation toward zero, INT_MAX for anything at or above it and for infinity,
    // and 0 for negatives and NaN.
    for (const auto& c : cases) EXPECT_EQ(WholeSeconds(c.seconds), c.whole) << c.seconds;
}

// FileNamePart keeps the text after the last '/', which is empty for a path ending in '/'. An
// empty path fails and leaves the output untouched. MakeOutputBase joins the folder, without
// doubling its trailing slash, and the name with only its last extension removed.
TEST(FileNames, NamePartAndOutputBase) {
    struct NameCase {
        const char* path;
        int result;
        const char* name;
    } names[] = {
        {"/video/clip.avi", 1, "clip.avi"}, {"/video/", 1, ""}, {"clip.avi", 1, "clip.avi"},
        {"//server/share/a%d.avi", 1, "a%d.avi"}, {"", 0, "untouched"},
    };
    for (const NameCase& c : names) {
        std::string name = "untouched";
        EXPECT_EQ(FileNamePart(c.path, &name), c.result) << c.path;
        EXPECT_EQ(name, c.name) << c.path;
    }

    struct BaseCase {
        const char* source;
        const char* folder;
        const char* base;
    } bases[] = {
        {"/in/clip.part1.avi", "/out", "/out/clip.part1"},
        {"/in/clip.part1.avi", "/out/", "/out/clip.part1"},
        {"clip.avi", "/out", "/out/clip"},
        {"/in/README", "/out", "/out/README"},      // no extension: the whole name
        {"/in.d/README", "/out", "/out/README"},    // a dot in the folder is not an extension
        {"/in/.hidden", "/out", "/out/.hidden"},    // nor is a leading dot
        {"/in/a b.mkv", "/o u t", "/o u t/a b"},
    };
    for (const BaseCase& c : bases) EXPECT_EQ(MakeOutputBase(c.source, c.folder), c.base) << c.source;
}

// EnsureFolder returns 0 when it made the folder, creating any missing parents such as b and c
// here, and -1 otherwise. Either way it changes into the folder when that folder exists
// afterwards.
TEST(EnsureFolder, CreatesMissingParentsAndEntersTheFolder) {
    CwdGuard guard;
    fs::path root = testsupport::MakeTempDir("ensure");
    fs::create_directories(root / "a");
    std::string target = (root / "a" / "b" / "c").string();
    EXPECT_EQ(EnsureFolder(target), 0);
    EXPECT_TRUE(fs::is_directory(target));
    EXPECT_EQ(Cwd(), target);

    ASSERT_EQ(chdir("/"), 0);
    EXPECT_EQ(EnsureFolder(target + "/"), -1);  // exists: entered, -1
    EXPECT_EQ(Cwd(), target);

    // A relative path with a folder part is taken from the current folder.
    ASSERT_EQ(chdir(root.c_str()), 0);
    EXPECT_EQ(EnsureFolder("rel/sub"), 0);
    EXPECT_EQ(Cwd(), (root / "rel" / "sub").string());

    // No '/' at all: only entered when it exists.
    ASSERT_EQ(chdir(root.c_str()), 0);
    // A bare name is never created. "plain" does not exist, so it gives -1 with nothing made,
    // while the existing "a" is entered.
    EXPECT_EQ(EnsureFolder("plain"), -1);
    EXPECT_FALSE(fs::exists(root / "plain"));
    EXPECT_EQ(EnsureFolder("a"), -1);
    EXPECT_EQ(Cwd(), (root / "a").string());

    EXPECT_EQ(EnsureFolder("/"), -1);
    EXPECT_EQ(Cwd(), "/");
}

// The parent is a regular file, so nothing can be made. The call must fail without creating "x" or
// "y" relative to the current folder, and without moving away from it.
TEST(EnsureFolder, AParentThatCannotBeMadeCreatesNothingElsewhere) {
    CwdGuard guard;
    fs::path root = testsupport::MakeTempDir("ensure-fail");
    std::ofstream(root / "file") << "x";
    ASSERT_EQ(chdir(root.c_str()), 0);
    EXPECT_EQ(EnsureFolder((root / "file" / "x" / "y").string()), -1);
    EXPECT_FALSE(fs::exists(root / "y"));
    EXPECT_FALSE(fs::exists(root / "x"));
    EXPECT_EQ(Cwd(), root.string());
}

// Relative text and "~" forms are joined to HOME, not to the current folder, which /tmp stands in
// for. Absolute paths are normalised, with doubled slashes, "." and ".." resolved and the trailing
// slash dropped. "~x" is a plain name, and the URL is taken as a relative path with its "//"
// collapsed.
TEST(OutputFolder, TypedTextBecomesAnAbsoluteFolderUnderHome) {
    testsupport::TempHome guard;
    CwdGuard cwd;
    const std::string home = guard.Path().string();
    ASSERT_EQ(chdir("/tmp"), 0);  // the current directory plays no part
    struct Case {
        const char* typed;
        std::string folder;
    } cases[] = {
        {"~", home},
        {"~/", home},
        {"~/x", home + "/x"},
        {"~/x/", home + "/x"},
        {"x/y", home + "/x/y"},
        {"./x", home + "/x"},
        {"x", home + "/x"},
        {"~x", home + "/~x"},
        {"/srv/out/", "/srv/out"},
        {"/srv//out/./a/..", "/srv/out"},
        {"/", "/"},
        {"https://example.org/x", home + "/https:/example.org/x"},
    };
    for (const Case& c : cases) EXPECT_EQ(AbsoluteOutputDir(c.typed), c.folder) << c.typed;
}

// Without user-dirs.dirs the default is HOME/Videos. XDG_VIDEOS_DIR in ~/.config/user-dirs.dirs is
// used with $HOME expanded, and a file under XDG_CONFIG_HOME takes precedence. ReadConfigBasics
// with no config file takes this default for g_outputDir.
TEST(OutputFolder, DefaultIsTheDesktopsVideosFolder) {
    testsupport::TempHome guard;
    const fs::path home = guard.Path();
    // Without desktop settings: Videos in the home folder.
    EXPECT_EQ(DefaultOutputDir(), home.string() + "/Videos");
    EXPECT_EQ(EmptyOutputFallbackDir(), home.string());
    fs::create_directories(home / ".config");
    std::ofstream(home / ".config" / "user-dirs.dirs") << "XDG_VIDEOS_DIR=\"$HOME/Filme\"\n";
    EXPECT_EQ(DefaultOutputDir(), home.string() + "/Filme");
    const fs::path config = testsupport::MakeTempDir("xdg-config");
    std::ofstream(config / "user-dirs.dirs") << "XDG_VIDEOS_DIR=\"$HOME/My Clips\"\n";
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    EXPECT_EQ(DefaultOutputDir(), home.string() + "/My Clips");
    fs::path dir = testsupport::MakeTempDir("config-home");
    ReadConfigBasics((dir / "config.ini").string());
    EXPECT_EQ(g_outputDir, home.string() + "/My Clips");
}

// With no file every value is a default, and g_outputDir never ends in '/'. The keys are written
// in varied case and are still read. Version is cut to 31 characters, softname to 127 and
// ProfileID to 7, but the output path is kept whole.
TEST(Config, BasicsDefaultsAndCuts) {
    fs::path dir = testsupport::MakeTempDir("config");
    std::string path = (dir / "config.ini").string();

    ReadConfigBasics(path);  // no file
    EXPECT_EQ(g_version, "1.0.1");
    EXPECT_EQ(g_softName, "Corvane Ostrade");
    EXPECT_FALSE(g_outputDir.empty());
    EXPECT_NE(g_outputDir.back(), '/');
    EXPECT_EQ(ReadConfigValue(path, CONFIG_KEY_PROFILE_ID), "0");
    EXPECT_EQ(ReadConfigValue(path, CONFIG_KEY_FORCE_AVS), "");

    std::string longPath = "/" + std::string(300, 'p');
    std::ofstream(path) << "[config]\nVERSION=" << std::string(40, 'v') << "\nsoftname=" << std::string(200, 's')
                        << "\nOutput=" << longPath << "\nProfileID=123456789\n";
    std::string before = ReadFile(path);
    ReadConfigBasics(path);
    EXPECT_EQ(g_version, std::string(31, 'v'));
    EXPECT_EQ(g_softName, std::string(127, 's'));
    EXPECT_EQ(g_outputDir, longPath);  // a path is never cut
    EXPECT_EQ(ReadConfigValue(path, CONFIG_KEY_PROFILE_ID), "1234567");
    EXPECT_EQ(ReadFile(path), before);  // reading never writes

    // A binary file reads as defaults.
    std::string binary;
    // 13 is odd, so every byte value appears in this pattern; such a file must read as defaults
    // and stay unchanged.
    for (int i = 0; i < 2048; ++i) binary += static_cast<char>((i * 13) & 0xFF);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << binary;
    ReadConfigBasics(path);
    EXPECT_EQ(g_version, "1.0.1");
    EXPECT_EQ(ReadFile(path), binary);
}

// ForceAVS counts as on only for "true" in any case, even with a trailing blank or surrounding
// quotes; "1" and "yes" count as off.
TEST(Config, ForceAvsAndWrites) {
    fs::path dir = testsupport::MakeTempDir("config-avs");
    std::string path = (dir / "config.ini").string();
    struct Case {
        const char* value;
        bool on;
    } cases[] = {{"TRUE", true}, {"true", true}, {"True", true}, {"1", false}, {"yes", false},
                 {"", false}, {"TRUE ", true}, {"\"true\"", true}};
    for (const Case& c : cases) {
        ASSERT_TRUE(WriteConfigValue(path, CONFIG_KEY_FORCE_AVS, c.value));
        EXPECT_EQ(ReadForceAvs(path), c.on) << c.value;
    }
    ASSERT_TRUE(WriteConfigValue(path, CONFIG_KEY_PROFILE_ID, "4"));
    ASSERT_TRUE(WriteConfigValue(path, CONFIG_KEY_OUTPUT, "/home/u/My Videos"));
    EXPECT_EQ(ReadConfigValue(path, CONFIG_KEY_PROFILE_ID), "4");
    ReadConfigBasics(path);
    EXPECT_EQ(g_outputDir, "/home/u/My Videos");
    // A folder name with a line break would add a key of its own: refused.
    std::string before = ReadFile(path);
    // WriteConfigValue refuses the value with false and leaves the file byte-for-byte the same.
    EXPECT_FALSE(WriteConfigValue(path, CONFIG_KEY_OUTPUT, "/x\nForceAVS=TRUE"));
    EXPECT_EQ(ReadFile(path), before);
}

// All three getters give the running executable's folder with a trailing '/'. An override replaces
// it with '/' appended, and an empty override restores the executable's folder.
TEST(ProgramFolder, ExecutableFolderOrOverride) {
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    std::string folder = fs::path(std::string(exe, static_cast<size_t>(n))).parent_path().string() + "/";
    EXPECT_EQ(GetModuleDir(), folder);
    EXPECT_EQ(GetInstanceDir(), folder);
    EXPECT_EQ(GetProgramDir(), folder);
    SetProgramDirOverride("/tmp/elsewhere");
    EXPECT_EQ(GetModuleDir(), "/tmp/elsewhere/");
    SetProgramDirOverride("");
    EXPECT_EQ(GetInstanceDir(), folder);
    EXPECT_NE(EmptyOutputFallbackDir(), "");
}

// The time text must be the same under a German locale; the test is skipped when no such locale
// can be set up.
TEST(TimeText, IgnoresAGermanLocale) {
    GermanLocaleScope german;
    if (!german.active) GTEST_SKIP() << "no German locale and localedef could not build one";
    std::string text;
    SecondsToHms(3725, &text);
    EXPECT_EQ(text, "01:02:05");
    int seconds = 0;
    EXPECT_EQ(HmsToSeconds(&seconds, "01:02:05"), 1);
    EXPECT_EQ(seconds, 3725);
}

// ProcessScriptPath returns input-<pid>.avs in the program folder. It also deletes
// input-<number>.avs files whose process has ended, but keeps those of living processes, such as
// the parent's, and names without a numeric id.
TEST(ProcessScript, OwnNameInTheProgramFolderAndLeftoversOfEndedProcessesGo) {
    const fs::path dir = testsupport::MakeTempDir("scripts");
    SetProgramDirOverride(dir.string());
    // A process id that is surely free now: a child that has ended and been reaped.
    const pid_t ended = fork();
    if (ended == 0) _exit(0);
    ASSERT_GT(ended, 0);
    int status = 0;
    ASSERT_EQ(waitpid(ended, &status, 0), ended);
    const std::string stale = "input-" + std::to_string(ended) + ".avs";
    const std::string living = "input-" + std::to_string(getppid()) + ".avs";
    for (const std::string& name : {stale, living, std::string("input.avs"), std::string("input-x.avs")})
        std::ofstream(dir / name) << "return last";

    const std::string own = ProcessScriptPath();
    EXPECT_EQ(own, (dir / ("input-" + std::to_string(getpid()) + ".avs")).string());
    EXPECT_FALSE(fs::exists(dir / stale));
    for (const char* kept : {"input.avs", "input-x.avs"}) EXPECT_TRUE(fs::exists(dir / kept)) << kept;
    EXPECT_TRUE(fs::exists(dir / living));
    // The override is cleared so later tests see the executable's folder again.
    SetProgramDirOverride("");
}
