// Stop, failure, refusals and the AviSynth script input, run through the real
// mavrel and FFmpeg.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <pwd.h>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "MavrelRun.h"
#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;
using mavreltest::MavrelArgv;

using mavreltest::ReadFile;
using mavreltest::WriteFile;

// The exit status is ignored, so a failing probe returns whatever it printed, usually nothing.
std::string Ffprobe(const std::vector<std::string>& args)
{
    std::vector<std::string> argv = {"ffprobe", "-v", "error"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out;
    testsupport::RunProgram(argv, &out);
    return out;
}

double DurationOf(const std::string& path)
{
    std::string out = Ffprobe({"-show_entries", "format=duration", "-of", "csv=p=0", path});
    // atof gives 0.0 for empty or unreadable output, so a missing file measures as zero length.
    return std::atof(out.c_str());
}

TEST(MavrelStop, StopInTheMiddleLeavesAPlayableFile)
{
    // A 20-second clip read at real-time pace, so the one-second mark comes long before the end.
    std::string clip = testsupport::MakeClip({.seconds = 20, .width = 160, .height = 120});
    auto dir = testsupport::MakeTempDir("mavrel-stop");
    std::string output = (dir / "clip_h264_aac.mp4").string();
    // -re paces the reading at the clip's own speed, so the stop lands in the middle.
    mavreltest::Child child(MavrelArgv(" -i \"" + clip + "\" -re  -vcodec libx264 -acodec aac  -async 24 -vsync 24  -y \"" +
                                       output + "\""),
                            dir.string());
    ASSERT_TRUE(child.Started());
    // Waits for a progress line whose time value is at least 1, that is a second converted; false
    // means the output ended first.
    ASSERT_TRUE(child.ReadUntil([](const std::string& line) {
        int seconds = -1;
        return sscanf(line.c_str(), "%*s %*s %*s %*s %*s %*s %*s %*s time=%d", &seconds) == 1 && seconds >= 1;
    })) << child.Output();
    // The stop bytes go into mavrel's input pipe; Wait then drains the output and reaps.
    child.SendStop();
    EXPECT_EQ(child.Wait(), 0) << child.Output();
    ASSERT_TRUE(fs::exists(output)) << child.Output();
    // ffmpeg's own words on the stop are no warnings for the event log.
    EXPECT_EQ(child.Output().find("command received"), std::string::npos) << child.Output();
    std::istringstream lines(child.Output());
    for (std::string line; std::getline(lines, line);)
        EXPECT_NE(line.rfind("[info]", 0), 0u) << child.Output();
    double seconds = DurationOf(output);
    // Between half a second and 15 of the 20 seconds: something was converted, and the stop ended
    // it early.
    EXPECT_GT(seconds, 0.5);
    EXPECT_LT(seconds, 15.0) << "the stop did not end the conversion early";
    // Closed properly: the whole file decodes without a complaint.
    std::string errors;
    // -f null decodes every frame without writing anything, and -v error leaves only errors in
    // errors.
    EXPECT_EQ(testsupport::RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-i", output, "-f", "null", "-"}, &errors), 0);
    EXPECT_EQ(errors, "");
}

// The stop comes before ffmpeg has listed the source, whose cover would
// have it started again: it is the answer, not a probe and a second start.
TEST(MavrelStop, AStopDuringTheFirstStartIsAStop)
{
    auto dir = testsupport::MakeTempDir("mavrel-early-stop");
    std::string source = mavreltest::MakeCoverMp3(dir.string());
    ASSERT_FALSE(source.empty());
    std::string output = (dir / "clip_mpeg4_mp3.avi").string();
    mavreltest::Child child(MavrelArgv(" -vsync 24 -async 24 -i \"" + source +
                                       "\" -b 1200k -s 240x0 -r 25.00 -vcodec mpeg4 -acodec libmp3lame -y \"" + output +
                                       "\""),
                            dir.string());
    ASSERT_TRUE(child.Started());
    // Sent before anything is read, so the stop is waiting in the pipe from mavrel's very start.
    child.SendStop();
    EXPECT_NE(child.Wait(), 0) << child.Output();
    EXPECT_NE(child.Output().find("mavrel: stopped on request before the conversion began"), std::string::npos)
        << child.Output();
    EXPECT_EQ(child.Output().find("cannot convert"), std::string::npos) << child.Output();
    // Not a single progress line: the conversion never ran.
    EXPECT_EQ(child.Output().find("time="), std::string::npos) << child.Output();
    EXPECT_FALSE(fs::exists(output)) << child.Output();
}

// An ffmpeg that does not take the stop key is interrupted; what it had
// converted then takes the earlier output's place.
TEST(MavrelStop, AnInterruptedFfmpegKeepsWhatItConverted)
{
    // 90 seconds at real-time pace keeps ffmpeg running long after the stop.
    std::string clip = testsupport::MakeClip({.seconds = 90, .width = 160, .height = 120});
    auto dir = testsupport::MakeTempDir("mavrel-interrupted");
    std::string real;
    ASSERT_EQ(testsupport::RunProgram({"sh", "-c", "command -v ffmpeg"}, &real), 0);
    // command -v prints the path followed by a newline, which is cut off here.
    real.erase(real.find_last_not_of("\n") + 1);
    // The real ffmpeg, which never reads the key.
    fs::create_directories(dir / "bin");
    // The wrapper runs the real ffmpeg with standard input from /dev/null, so the stop key written
    // to mavrel never reaches it; owner_all below makes the script executable.
    WriteFile(dir / "bin" / "ffmpeg", "#!/bin/sh\nexec '" + real + "' \"$@\" < /dev/null\n");
    fs::permissions(dir / "bin" / "ffmpeg", fs::perms::owner_all);
    fs::create_directories(dir / "out");
    const std::string output = (dir / "out" / "clip_mpeg4_mp3.avi").string();
    WriteFile(output, "an earlier run's file");
    const std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    // posix_spawn passes environ, so mavrel inherits the changed PATH and finds the wrapper first;
    // PATH is restored right after, so later programs of the test process use the usual one.
    setenv("PATH", ((dir / "bin").string() + ":" + savedPath).c_str(), 1);
    mavreltest::Child child(MavrelArgv(" -i \"" + clip + "\" -re -vcodec mpeg4 -acodec libmp3lame -async 24 -vsync 24 -y \"" +
                                       output + "\""),
                            dir.string());
    setenv("PATH", savedPath.c_str(), 1);
    ASSERT_TRUE(child.Started());
    // Two seconds converted before the stop, so the kept result can outlast one second.
    ASSERT_TRUE(child.ReadUntil([](const std::string& line) {
        int seconds = -1;
        return sscanf(line.c_str(), "%*s %*s %*s %*s %*s %*s %*s %*s time=%d", &seconds) == 1 && seconds >= 2;
    })) << child.Output();
    child.SendStop();
    EXPECT_NE(child.Wait(), 0) << child.Output();
    EXPECT_NE(child.Output().find("mavrel: stopped on request; ffmpeg ended with status"), std::string::npos)
        << child.Output();
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir / "out"))
        names.push_back(entry.path().filename().string());
    // Only the output name remains: no temporary or partial file is left beside it.
    EXPECT_EQ(names, std::vector<std::string>{"clip_mpeg4_mp3.avi"}) << child.Output();
    // More than one second means the converted part took the place of the earlier text file.
    EXPECT_GT(DurationOf(output), 1.0) << "what was converted is not at the output name\n" << child.Output();
}

// A process is over when it no longer exists or is only waiting to be reaped.
bool Over(int pid)
{
    // A stat file that cannot be read means the process no longer exists.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text))
        return true;
    // The state follows the last ')' because the command name in parentheses may itself hold ')'
    // or blanks; " Z " marks a process waiting to be reaped, and text without ')' also counts as
    // over.
    size_t paren = text.rfind(')');
    return paren == std::string::npos || text.compare(paren + 1, 3, " Z ") == 0;
}

// The children of a process, from every process's parent field.
std::vector<int> ChildrenOf(int parent)
{
    std::vector<int> children;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::string name = entry.path().filename().string();
        // Only entries made of digits are processes.
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string text;
        // A process that ended between listing and reading is skipped.
        if (!std::getline(stat, text))
            continue;
        size_t paren = text.rfind(')');
        char state = 0;
        int ppid = 0;
        // After the command name come the state and then the parent's id.
        if (paren != std::string::npos && sscanf(text.c_str() + paren + 1, " %c %d", &state, &ppid) == 2 &&
            ppid == parent)
            children.push_back(std::stoi(name));
    }
    return children;
}

// Global because ReadUntil takes a plain function pointer, and only a lambda without captures
// converts to one.
int g_reportFd = -1;

TEST(MavrelParent, ADeadConverterEndsTheConversionAndLeavesNoFile)
{
    std::string clip = testsupport::MakeClip({.seconds = 20, .width = 160, .height = 120});
    auto dir = testsupport::MakeTempDir("mavrel-orphan");
    std::string output = (dir / "clip_h264_aac.mp4").string();
    auto argv = MavrelArgv(" -i \"" + clip + "\" -re  -vcodec libx264 -acodec aac  -async 24 -vsync 24  -y \"" +
                           output + "\"");
    int report[2];
    // Close-on-exec keeps mavrel from inheriting the write end, so fgets below sees end of file
    // once the forked converter is gone.
    ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
    // The stand-in converter: starts mavrel through pipes as the runner does,
    // reports its id and passes its output on, until it is killed.
    pid_t converter = fork();
    ASSERT_GE(converter, 0);
    // In the forked copy: it spawns mavrel, reports mavrel's id as its first line, then forwards
    // each output line; the predicate never passes, so it reads until the output ends.
    if (converter == 0) {
        close(report[0]);
        g_reportFd = report[1];
        mavreltest::Child child(argv, dir.string());
        std::string id = std::to_string(child.Pid()) + "\n";
        (void)!write(g_reportFd, id.data(), id.size());
        child.ReadUntil([](const std::string& line) {
            std::string copy = line + "\n";
            (void)!write(g_reportFd, copy.data(), copy.size());
            return false;
        });
        // _exit skips destructors and the test framework's exit handling in this copy of the
        // process.
        _exit(0);
    }
    // The parent drops its write end, so only the converter holds one.
    close(report[1]);
    FILE* lines = fdopen(report[0], "r");
    ASSERT_NE(lines, nullptr);
    char line[4096];
    int mavrel = 0;
    ASSERT_NE(fgets(line, sizeof line, lines), nullptr);
    // The first reported line is mavrel's process id.
    mavrel = std::atoi(line);
    ASSERT_GT(mavrel, 0);
    bool running = false;
    while (!running && fgets(line, sizeof line, lines)) {
        int seconds = -1;
        running = sscanf(line, "%*s %*s %*s %*s %*s %*s %*s %*s time=%d", &seconds) == 1 && seconds >= 1;
    }
    ASSERT_TRUE(running) << "the conversion never got going";
    // Exactly one child of mavrel, the running ffmpeg.
    std::vector<int> ffmpeg = ChildrenOf(mavrel);
    ASSERT_EQ(ffmpeg.size(), 1u);
    // The run writes a new file of its own; another run finishes the same name meanwhile.
    ASSERT_FALSE(fs::exists(output));
    const std::string another = "another run's finished file";
    WriteFile(output, another);

    // The pipes were made inside the converter, so killing it closes the only write end of
    // mavrel's input and the only read end of its output.
    kill(converter, SIGKILL);
    waitpid(converter, nullptr, 0);
    // Generous: a busy machine takes its time to notice and clear up.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // One entry in the folder: the other run's file, with nothing of mavrel's beside it.
    auto onlyTheOther = [&] {
        auto entries = fs::directory_iterator(dir);
        return std::distance(fs::begin(entries), fs::end(entries)) == 1;
    };
    bool cleared = false;
    while (!cleared && std::chrono::steady_clock::now() < deadline) {
        // Polls every 50 ms until both processes are over and the folder holds that one entry, or
        // 60 seconds pass.
        cleared = Over(mavrel) && Over(ffmpeg[0]) && onlyTheOther();
        if (!cleared)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(Over(mavrel)) << "mavrel still runs";
    EXPECT_TRUE(Over(ffmpeg[0])) << "ffmpeg still runs";
    EXPECT_TRUE(onlyTheOther()) << "a partial output was left";
    EXPECT_EQ(ReadFile(output), another);
    // Kills any survivor, so a failing run leaves no process running.
    for (int pid : {mavrel, ffmpeg[0]})
        if (!Over(pid))
            kill(pid, SIGKILL);
    fclose(lines);
}

// mavrel itself is killed, with no chance to clear up: its ffmpeg ends with
// it and no file of the run is left; an earlier output stays as it was.
TEST(MavrelParent, AKilledMavrelLeavesNothingBehind)
{
    std::string clip = testsupport::MakeClip({.seconds = 20, .width = 160, .height = 120});
    const struct {
        const char* name;
        const char* codecs;
        bool earlier;
    } cases[] = {
        {"clip_h264_aac.mp4", " -vcodec libx264 -acodec aac", false},
        {"clip_h264_aac.mp4", " -vcodec libx264 -acodec aac", true},
        // A container the converter writes with nothing but the name to choose it.
        {"clip_theora_vorbis.ogv", " -vcodec libtheora -acodec libvorbis", false},
    };
    for (const auto& c : cases) {
        const bool earlier = c.earlier;
        SCOPED_TRACE(std::string(c.name) + (earlier ? " over an earlier output" : ", no earlier output"));
        auto dir = testsupport::MakeTempDir(std::string("mavrel-killed-") + (earlier ? "over" : "new"));
        std::string output = (dir / c.name).string();
        const std::string kept = "an earlier run's file";
        if (earlier)
            WriteFile(output, kept);
        mavreltest::Child child(MavrelArgv(" -i \"" + clip + "\" -re " + c.codecs + "  -async 24 -vsync 24  -y \"" +
                                           output + "\""),
                                dir.string());
        ASSERT_TRUE(child.Started());
        ASSERT_TRUE(child.ReadUntil([](const std::string& line) {
            int seconds = -1;
            return sscanf(line.c_str(), "%*s %*s %*s %*s %*s %*s %*s %*s time=%d", &seconds) == 1 && seconds >= 1;
        })) << child.Output();
        // Taken before the kill, while ffmpeg still lists mavrel as its parent.
        std::vector<int> ffmpeg = ChildrenOf(child.Pid());
        ASSERT_EQ(ffmpeg.size(), 1u);
        // SIGKILL gives mavrel no chance to act; Wait then reaps it and returns -1.
        kill(child.Pid(), SIGKILL);
        child.Wait();
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!Over(ffmpeg[0]) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_TRUE(Over(ffmpeg[0])) << "ffmpeg still runs";
        // Kills a surviving ffmpeg so the next case starts without it.
        if (!Over(ffmpeg[0]))
            kill(ffmpeg[0], SIGKILL);
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir))
            names.push_back(entry.path().filename().string());
        if (earlier) {
            EXPECT_EQ(names, std::vector<std::string>{c.name});
            EXPECT_EQ(ReadFile(output), kept);
        } else {
            // The streamed names.front() is evaluated only when the expectation fails, that is
            // when names holds an entry.
            EXPECT_TRUE(names.empty()) << names.front();
        }
    }
}

TEST(MavrelParent, RunByHandWithATerminalOrNothingAsInputItConverts)
{
    std::string clip = testsupport::MakeClip({.seconds = 2, .width = 160, .height = 120});
    // The master side of a new pseudo-terminal; ptsname gives its slave path, which serves as
    // mavrel's input, and O_NOCTTY keeps it from becoming this process's controlling terminal.
    int terminal = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(grantpt(terminal), 0);
    ASSERT_EQ(unlockpt(terminal), 0);
    // ptsname's result is copied into the std::string at once. /dev/null gives mavrel an input
    // that ends at once; the terminal gives one to which nothing is written.
    const std::pair<const char*, std::string> inputs[] = {{"nothing", "/dev/null"}, {"terminal", ptsname(terminal)}};
    for (const auto& [name, input] : inputs) {
        SCOPED_TRACE(name);
        auto dir = testsupport::MakeTempDir(std::string("mavrel-by-hand-") + name);
        std::string output = (dir / "clip_mpeg4_mp3.avi").string();
        auto argv = MavrelArgv(" -i \"" + clip + "\" -vcodec mpeg4 -acodec libmp3lame  -async 24 -vsync 24  -y \"" +
                               output + "\"");
        int out[2];
        ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Opened in the child with O_NOCTTY as well, so the terminal does not become mavrel's
        // controlling terminal.
        posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY | O_NOCTTY, 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, out[1], 2);
        std::vector<char*> args;
        for (auto& a : argv)
            args.push_back(a.data());
        args.push_back(nullptr);
        pid_t pid = -1;
        ASSERT_EQ(posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        std::string log;
        char buf[4096];
        ssize_t n;
        // Reads until end of file, which comes when mavrel and everything that inherited the pipe
        // have closed it.
        while ((n = read(out[0], buf, sizeof buf)) > 0)
            log.append(buf, static_cast<size_t>(n));
        close(out[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << log;
        // Within 0.3 seconds of the 2-second clip, so the clip was converted in full.
        EXPECT_NEAR(DurationOf(output), 2.0, 0.3) << log;
    }
    // The master stays open through both cases, so the slave path stays usable.
    close(terminal);
}

// One conversion that must fail: options go between input and output, file is the output name in a
// fresh folder, and says is text the log must contain.
struct Failing {
    const char* name;
    const char* options;  // between the input and the output
    const char* file;
    const char* says;
};

// Names a case by its name field in test output.
void PrintTo(const Failing& f, std::ostream* os) { *os << f.name; }

class MavrelFailure : public testing::TestWithParam<Failing> {};

TEST_P(MavrelFailure, LeavesNoOutputOfItsOwnAndSaysWhy)
{
    const Failing& f = GetParam();
    std::string clip = testsupport::MakeClip({.seconds = 2, .width = 160, .height = 120});
    auto dir = testsupport::MakeTempDir(std::string("mavrel-fail-") + f.name);
    std::string output = (dir / f.file).string();
    // The same command runs twice: into an empty folder, then over an earlier file.
    const std::string command = std::string(" -vsync 24 -async 24 -i \"") + clip + "\"" + f.options + " -y \"" + output + "\"";
    std::string log;
    EXPECT_NE(testsupport::RunProgram(MavrelArgv(command), &log, dir.string()), 0) << log;
    EXPECT_FALSE(fs::exists(output)) << log;
    EXPECT_NE(log.find(f.says), std::string::npos) << log;

    // A failed run leaves a file of an earlier run as it was.
    const std::string earlier = "result of an earlier run";
    WriteFile(output, earlier);
    EXPECT_NE(testsupport::RunProgram(MavrelArgv(command), &log, dir.string()), 0) << log;
    EXPECT_EQ(ReadFile(output), earlier) << log;
    // Once the earlier file is removed the folder must be empty, so neither run left a temporary
    // or partial file.
    fs::remove(output);
    EXPECT_TRUE(fs::is_empty(dir)) << "a new file was left behind\n" << log;
}

// Case names become test names, so they must be unique and made of letters, digits and
// underscores.
const Failing kFailing[] = {
    // H.263 takes only its own picture sizes: FFmpeg itself fails.
    {"EncoderRefuses", " -b 1200k -s 160x120 -r 25.00 -vcodec h263 -acodec  libfaac  -f 3gp ", "clip_h263_aac.3gp",
     "conversion failed"},
    {"AmrRequested", " -vcodec h263 -acodec  libamr_nb  -f 3gp ", "clip_h263_amr_nb.3gp", "AMR"},
    {"EndBeforeStart", " -vol 256 -ss 00:00:01 -t -1 -vcodec mpeg4 ", "clip_mpeg4_mp3.avi", "end time"},
    {"UnknownEncoder", " -vcodec nosuchcodec -acodec mp2 ", "clip_x_mp2.avi", "conversion failed"},
};

INSTANTIATE_TEST_SUITE_P(Cases, MavrelFailure, testing::ValuesIn(kFailing),
                         [](const testing::TestParamInfo<Failing>& info) { return std::string(info.param.name); });

// Run A wrote the file; run B to the same name fails before ffmpeg opens it.
TEST(MavrelFailure, AnotherRunsFinishedFileStays)
{
    std::string clip = testsupport::MakeClip({.seconds = 2, .width = 160, .height = 120});
    auto dir = testsupport::MakeTempDir("mavrel-other-run");
    std::string output = (dir / "x.mp4").string();
    std::string log;
    // A first run fills the output; its bytes are what later failures must leave in place.
    ASSERT_EQ(testsupport::RunProgram(MavrelArgv(" -i \"" + clip + "\" -vcodec mpeg4 -acodec aac -y \"" + output + "\""),
                                      &log, dir.string()),
              0)
        << log;
    const std::string finished = ReadFile(output);
    std::string broken = (dir / "broken.avi").string();
    // 4096 'x' bytes under an .avi name, an input that is no media file.
    WriteFile(broken, std::string(4096, 'x'));
    // Two option sets, one with a size and one without; each run must fail and leave the finished
    // file byte for byte.
    for (const char* options : {" -s 120x0 -vcodec mpeg4", " -vcodec mpeg4"}) {
        EXPECT_NE(testsupport::RunProgram(MavrelArgv(" -i \"" + broken + "\"" + options + " -y \"" + output + "\""), &log,
                                          dir.string()),
                  0);
        EXPECT_EQ(ReadFile(output), finished) << options << "\n" << log;
    }
}

// The unprivileged account may not reach the build tree (a clone in a private
// folder): it gets a folder of its own in the temporary folder, with its own
// copy of mavrel and of the leak checker's suppressions.
struct NobodysFolder {
    fs::path dir;
    std::vector<std::string> runAs;  // up to and including the program to run
    std::string whyNot;              // set when the account cannot be used
    uid_t uid = 0;
    gid_t gid = 0;

    // Each failing step sets whyNot and returns, and the tests then skip. dir is set only once
    // mkdtemp has made the folder, so the destructor removes only what was made.
    NobodysFolder()
    {
        const passwd* nobody = getpwnam("nobody");
        if (!nobody || nobody->pw_uid == 0) {
            whyNot = "no unprivileged account \"nobody\" to run as";
            return;
        }
        uid = nobody->pw_uid;
        gid = nobody->pw_gid;
        // setpriv is needed to switch user and group ids.
        if (testsupport::RunProgram({"setpriv", "--version"}) != 0) {
            whyNot = "no setpriv to run as the account \"nobody\"";
            return;
        }
        std::string tmpl = (fs::temp_directory_path() / "ostrade-nobody-XXXXXX").string();
        // mkdtemp replaces the six X characters in place, so tmpl then holds the folder's real
        // name.
        if (!mkdtemp(tmpl.data())) {
            whyNot = "no folder of its own for the account \"nobody\" in " + fs::temp_directory_path().string();
            return;
        }
        dir = tmpl;
        Own(dir);
        const fs::path mavrel = dir / "mavrel";
        fs::copy_file(testsupport::BinDir() + "mavrel", mavrel);
        Own(mavrel);
        // --clear-groups drops supplementary groups so only the account's own rights apply; env
        // lets an LSAN_OPTIONS setting come before the program.
        runAs = {"setpriv", "--reuid=" + std::to_string(uid), "--regid=" + std::to_string(gid), "--clear-groups", "--",
                 "env"};
        // The suppressions file may lie out of the account's reach, so it is copied into the
        // folder and the option rewritten to name the copy.
        if (const char* lsan = getenv("LSAN_OPTIONS")) {
            std::string options = lsan;
            const std::string key = "suppressions=";
            if (size_t at = options.find(key); at != std::string::npos) {
                const size_t from = at + key.size();
                const size_t count = options.find(':', from) - from;  // to the end when there is no ':'
                const fs::path copy = dir / "lsan.supp";
                fs::copy_file(options.substr(from, count), copy);
                Own(copy);
                options.replace(from, count, copy.string());
            }
            runAs.push_back("LSAN_OPTIONS=" + options);
        }
        // A check run as the account itself: test -x fails when the copy or any folder on its path
        // is out of the account's reach.
        std::vector<std::string> probe = runAs;
        probe.insert(probe.end(), {"test", "-x", mavrel.string()});
        if (testsupport::RunProgram(probe) != 0) {
            whyNot = "the account \"nobody\" cannot run programs from " + dir.parent_path().string();
            return;
        }
        // runAs ends with the program, so Run can put it in place of argv[0].
        runAs.push_back(mavrel.string());
    }
    ~NobodysFolder()
    {
        std::error_code ignored;
        if (!dir.empty())
            fs::remove_all(dir, ignored);
    }
    // ASSERT_EQ returns from Own alone; a failed chown is still recorded against the running test.
    void Own(const fs::path& path) const { ASSERT_EQ(chown(path.c_str(), uid, gid), 0) << path; }
};

// Where a test's mavrel runs go when the superuser's rights would hide what
// the test looks for: as the superuser, as "nobody" in a folder of its own;
// otherwise as the caller, in a temporary folder.
struct UnprivilegedRuns {
    std::optional<NobodysFolder> nobody;
    fs::path dir;
    std::string whyNot;  // set when the superuser cannot run as "nobody"

    // Not the superuser: runs go as the caller in a temporary folder and nobody stays empty. As
    // the superuser, whyNot and dir come from NobodysFolder, so dir may be empty when whyNot is
    // set.
    explicit UnprivilegedRuns(const std::string& name)
    {
        if (geteuid() != 0) {
            dir = testsupport::MakeTempDir(name);
            return;
        }
        nobody.emplace();
        whyNot = nobody->whyNot;
        dir = nobody->dir;
    }
    int Run(const std::string& command, std::string* log) const
    {
        std::vector<std::string> argv = MavrelArgv(command);
        // erase drops the build-tree mavrel and returns its position, where runAs, ending with the
        // account's copy, is inserted.
        if (nobody)
            argv.insert(argv.erase(argv.begin()), nobody->runAs.begin(), nobody->runAs.end());
        return testsupport::RunProgram(argv, log, dir.string());
    }
    // Only with nobody; as the caller, the files already belong to whoever runs mavrel.
    void Own(const fs::path& path) const
    {
        if (nobody)
            nobody->Own(path);
    }
};

TEST(MavrelFailure, AReadOnlyEarlierOutputStays)
{
    // The superuser writes into read-only files: as the superuser, the runs go
    // as the unprivileged account, in a folder and on files of its own.
    const UnprivilegedRuns runs("mavrel-read-only");
    if (!runs.whyNot.empty())
        GTEST_SKIP() << "run as the superuser, who writes into read-only files, and " << runs.whyNot;
    const fs::path& dir = runs.dir;
    const auto run = [&](const std::string& command, std::string* log) { return runs.Run(command, log); };
    // The clip is copied into the folder, where the runner can read it.
    const std::string clip = (dir / "clip.mp4").string();
    fs::copy_file(testsupport::MakeClip({.seconds = 2, .width = 160, .height = 120}), clip);
    std::string output = (dir / "clip_mpeg4_mp3.avi").string();
    WriteFile(output, "copied from a disc");
    runs.Own(clip);
    runs.Own(output);
    // Read-only for owner, group and others alike.
    fs::permissions(output, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const std::string options = " -vsync 24 -async 24 -i \"" + clip + "\"";
    const std::string codecs = " -vcodec mpeg4 -acodec libmp3lame -y \"";
    std::string log;
    // The same run to another name converts: the clip and the folder are the runner's.
    ASSERT_EQ(run(options + codecs + (dir / "fresh.avi").string() + "\"", &log), 0) << log;
    // With and without a size setting, each run must fail with "Permission denied" and leave the
    // earlier bytes untouched.
    for (const char* sizing : {" -b 1200k -s 240x0 -r 25.00", ""}) {
        EXPECT_NE(run(options + sizing + codecs + output + "\"", &log), 0);
        EXPECT_NE(log.find("Permission denied"), std::string::npos) << log;
        ASSERT_TRUE(fs::exists(output)) << log;
        EXPECT_TRUE(ReadFile(output) == "copied from a disc") << "the earlier file was written over\n" << log;
    }
}

// A folder that takes no new file: a writable earlier output there is
// written in place, and mavrel says so; with no earlier file, or one with
// another name too, it refuses.
TEST(MavrelOutput, AWritableFileInAFolderThatTakesNoNewFileIsWrittenInPlace)
{
    const UnprivilegedRuns runs("mavrel-in-place");
    if (!runs.whyNot.empty())
        GTEST_SKIP() << "run as the superuser, who writes in any folder, and " << runs.whyNot;
    const fs::path& dir = runs.dir;
    const auto run = [&](const std::string& command, std::string* log) { return runs.Run(command, log); };
    const std::string clip = (dir / "clip.mp4").string();
    fs::copy_file(testsupport::MakeClip({.seconds = 2, .width = 160, .height = 120}), clip);
    // locked later gets only read and search rights for its owner, so no entry can be made there
    // while the writable files inside stay writable.
    const fs::path locked = dir / "locked";
    fs::create_directory(locked);
    const std::string output = (locked / "clip_mpeg4_mp3.avi").string();
    WriteFile(output, "an earlier conversion");
    const std::string linked = (locked / "linked.avi").string();
    const fs::path otherName = dir / "the same file.avi";
    WriteFile(linked, "a file of the user's");
    // otherName is a second link to linked, outside locked.
    fs::create_hard_link(linked, otherName);
    runs.Own(clip);
    runs.Own(locked);
    runs.Own(output);
    runs.Own(linked);
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    // The inode number before the run; the same number afterwards shows the file was rewritten,
    // not replaced by a new one.
    struct stat before {};
    ASSERT_EQ(stat(output.c_str(), &before), 0);
    const std::string command = " -vsync 24 -async 24 -i \"" + clip + "\" -vcodec mpeg4 -acodec libmp3lame -y \"";
    std::string log;
    EXPECT_EQ(run(command + output + "\"", &log), 0) << log;
    EXPECT_NE(log.find("mavrel: the output was written in place"), std::string::npos) << log;
    struct stat after {};
    ASSERT_EQ(stat(output.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    // Its contents are now an AVI conversion.
    EXPECT_NE(testsupport::Probe(output).find("format_name=avi"), std::string::npos) << log;
    const std::string fresh = (locked / "fresh.avi").string();
    EXPECT_NE(run(command + fresh + "\"", &log), 0) << log;
    EXPECT_NE(log.find("cannot create a new file beside"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(fresh));
    // A file that has another name as well is refused, so that other name keeps the user's bytes.
    EXPECT_NE(run(command + linked + "\"", &log), 0) << log;
    EXPECT_NE(log.find("cannot create a new file beside"), std::string::npos) << log;
    EXPECT_TRUE(ReadFile(otherName) == "a file of the user's") << "written through its other name\n" << log;
    // Write rights come back so the temporary folder and its entries can be removed later.
    fs::permissions(locked, fs::perms::owner_all);
}

TEST(MavrelFailure, MissingInputLeavesNoOutput)
{
    auto dir = testsupport::MakeTempDir("mavrel-missing");
    std::string output = (dir / "out.avi").string();
    std::string log;
    // The output never appears, and the log must name the missing input.
    EXPECT_NE(testsupport::RunProgram(MavrelArgv(" -i \"" + (dir / "gone.avi").string() + "\" -y \"" + output + "\""), &log), 0);
    EXPECT_FALSE(fs::exists(output));
    EXPECT_NE(log.find("gone.avi"), std::string::npos) << log;
}

TEST(MavrelRefusal, OutputEqualToTheInputIsRefusedAndTheInputKept)
{
    std::string clip = testsupport::MakeClip({.seconds = 1, .width = 160, .height = 120});
    auto dir = testsupport::MakeTempDir("mavrel-same");
    fs::path source = dir / "same clip.mp4";
    fs::copy_file(clip, source);
    std::string before = ReadFile(source);
    fs::create_directory(dir / "sub");
    // The same file by another spelling, through a script, and through a hard link.
    fs::create_hard_link(source, dir / "linked.mp4");
    // The script names the source as its DirectShowSource, so converting it would read the same
    // file the output names.
    WriteFile(dir / "input.avs", "LoadPlugin(\"plugin\\DirectShowSource.dll\")\r\nDirectShowSource(\"" + source.string() +
                                     "\")\r\nreturn last");
    // Each pair is an input and an output that name the same file.
    const std::pair<std::string, std::string> cases[] = {
        {source.string(), source.string()},
        {source.string(), (dir / "sub" / ".." / "same clip.mp4").string()},
        {(dir / "input.avs").string(), source.string()},
        {source.string(), (dir / "linked.mp4").string()},
    };
    for (const auto& [input, output] : cases) {
        std::string log;
        EXPECT_NE(testsupport::RunProgram(MavrelArgv(" -i \"" + input + "\" -vcodec mpeg4 -y \"" + output + "\""), &log), 0);
        EXPECT_NE(log.find("is the input file itself"), std::string::npos) << log;
        EXPECT_EQ(ReadFile(source), before);
    }
}

TEST(MavrelRefusal, OutputThatIsNoRegularFileIsRefused)
{
    std::string clip = testsupport::MakeClip({.seconds = 1, .width = 160, .height = 120});
    auto dir = testsupport::MakeTempDir("mavrel-dirout");
    fs::create_directory(dir / "folder.avi");
    std::string log;
    EXPECT_NE(testsupport::RunProgram(MavrelArgv(" -i \"" + clip + "\" -y \"" + (dir / "folder.avi").string() + "\""), &log), 0);
    // The folder is left as a folder.
    EXPECT_TRUE(fs::is_directory(dir / "folder.avi"));
    EXPECT_NE(log.find("not a regular file"), std::string::npos) << log;
}

struct ScriptForm {
    const char* name;
    const char* call;   // the DirectShowSource line with %s for the path
    double targetFps;   // 0: the output keeps the source's rate
};

struct ScriptCase {
    ScriptForm form;
    int sourceFps;
};

void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.form.name << c.sourceFps; }

// Per-stream "codec_type,duration,frames" lines, and the container's duration.
struct Measured {
    // -1 means the stream was not found; container stays 0 when probing fails.
    double container = 0, video = -1, audio = -1;
    std::string rate;
    int frames = -1;
};

Measured Measure(const std::string& path)
{
    Measured m;
    m.container = DurationOf(path);
    std::istringstream lines(Ffprobe({"-count_frames", "-show_entries",
                                      "stream=codec_type,duration,r_frame_rate,nb_read_frames", "-of", "csv=p=0", path}));
    std::string line;
    while (std::getline(lines, line)) {
        char type[16] = {0}, rate[32] = {0};
        double duration = -1;
        int frames = -1;
        // Fields are taken in the order type, rate, duration, frames; a line with fewer than three
        // of them, such as one whose duration is no number, is skipped, and frames may stay -1.
        if (sscanf(line.c_str(), "%15[^,],%31[^,],%lf,%d", type, rate, &duration, &frames) < 3)
            continue;
        if (std::string(type) == "video") {
            m.video = duration;
            m.rate = rate;
            m.frames = frames;
        } else if (std::string(type) == "audio") {
            m.audio = duration;
        }
    }
    return m;
}

// Every elapsed-seconds value of the progress lines.
std::vector<int> ProgressSeconds(const std::string& log)
{
    std::vector<int> seconds;
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        int s = -1;
        if (sscanf(line.c_str(), "%*s %*s %*s %*s %*s %*s %*s %*s time=%d", &s) == 1)
            seconds.push_back(s);
    }
    return seconds;
}

class MavrelScript : public testing::TestWithParam<ScriptCase> {};

TEST_P(MavrelScript, KeepsTheSourcesTiming)
{
    const ScriptCase& c = GetParam();
    const double length = 3.0;
    std::string clip = testsupport::MakeClip(
        {.seconds = length, .width = 160, .height = 120, .fps = c.sourceFps, .extension = "mov"});
    ASSERT_FALSE(clip.empty());
    auto dir = testsupport::MakeTempDir(std::string("mavrel-avs-") + c.form.name + std::to_string(c.sourceFps));
    // A source name with a blank and a double quote, written into the script unescaped.
    fs::path source = dir / "my \"best\" clip.mov";
    fs::copy_file(clip, source);
    char call[2048];
    // form.call is the format, so %s takes the path unescaped; a result longer than 2047
    // characters would be cut.
    snprintf(call, sizeof call, c.form.call, source.string().c_str());
    WriteFile(dir / "input.avs", std::string("LoadPlugin(\"plugin\\DirectShowSource.dll\")\r\n") + call + "\r\nreturn last");
    std::string output = (dir / "clip_mpeg4_aac.mp4").string();
    std::string log;
    ASSERT_EQ(testsupport::RunProgram(MavrelArgv(" -i \"" + (dir / "input.avs").string() +
                                                 "\" -vcodec mpeg4 -acodec aac  -async 24 -vsync 24  -y \"" + output +
                                                 "\""),
                                      &log, dir.string()),
              0)
        << log;
    Measured in = Measure(source.string()), out = Measure(output);
    EXPECT_NEAR(out.container, in.container, 0.3) << log;
    ASSERT_GE(out.video, 0);
    ASSERT_GE(out.audio, 0);
    EXPECT_NEAR(out.video, in.video, 0.3);
    EXPECT_NEAR(out.audio, in.audio, 0.3);
    EXPECT_NEAR(out.video, out.audio, 0.3) << "picture and sound out of step";
    // The converter's percentage is the elapsed seconds over the probed length plus one.
    for (int seconds : ProgressSeconds(log))
        EXPECT_LE(seconds, in.container + 1) << log;
    // With the 3-second source no progress value may exceed about 4, and at least one progress
    // line must appear.
    EXPECT_FALSE(ProgressSeconds(log).empty()) << log;
    // Example: a target of 23.976 with 3.0 seconds of video expects about 72 frames within 2; a
    // 25-fps source kept as it is reports 25/1 and 75 frames within 1.
    if (c.form.targetFps > 0) {
        EXPECT_EQ(out.rate, "24000/1001");
        EXPECT_NEAR(out.frames, out.video * c.form.targetFps, 2);
    } else {
        EXPECT_EQ(out.rate, std::to_string(c.sourceFps) + "/1");
        EXPECT_NEAR(out.frames, length * c.sourceFps, 1);
    }
}

const ScriptForm kForms[] = {
    {"ConvertFps", "DirectShowSource(\"%s\", fps=23.976, convertfps=true )", 23.976},
    {"NoConvertFps", "DirectShowSource(\"%s\", fps=23.976, convertfps=false )", 23.976},
    {"SourceTiming", "DirectShowSource(\"%s\")", 0},
};

// Three forms times four rates, twelve cases, named like ConvertFps24.
std::vector<ScriptCase> ScriptCases()
{
    std::vector<ScriptCase> cases;
    for (const ScriptForm& form : kForms)
        for (int fps : {24, 25, 30, 60})
            cases.push_back({form, fps});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Forms, MavrelScript, testing::ValuesIn(ScriptCases()),
                         [](const testing::TestParamInfo<ScriptCase>& info) {
                             return std::string(info.param.form.name) + std::to_string(info.param.sourceFps);
                         });

TEST(MavrelScript, AScriptWithoutASourceIsRefused)
{
    auto dir = testsupport::MakeTempDir("mavrel-avs-bad");
    // A script that opens no file, so mavrel cannot tell which file it would read.
    WriteFile(dir / "input.avs", "Version()\r\nreturn last");
    // The output might be the unknown source itself: it is left alone.
    std::string output = (dir / "out.avi").string();
    WriteFile(output, "whatever the script would have read");
    std::string log;
    EXPECT_NE(testsupport::RunProgram(MavrelArgv(" -i \"" + (dir / "input.avs").string() + "\" -y \"" + output + "\""), &log), 0);
    EXPECT_NE(log.find("DirectShowSource"), std::string::npos) << log;
    EXPECT_EQ(ReadFile(output), "whatever the script would have read");
}

}  // namespace

namespace {

// The source is the clip with an SRT stream copied in; every target must convert with a subtitle
// copy requested, whatever the container does with it.
TEST(MavrelSubtitles, SubtitleCopyKeepsWhatTheContainerTakesAndNeverFails)
{
    std::string clip = testsupport::MakeClip({.seconds = 2, .width = 160, .height = 120});
    auto dir = testsupport::MakeTempDir("mavrel-subs");
    WriteFile(dir / "subs.srt", "1\n00:00:00,000 --> 00:00:01,500\nHello\n");
    std::string source = (dir / "with subs.mkv").string();
    ASSERT_EQ(testsupport::RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", clip, "-i",
                                       (dir / "subs.srt").string(), "-map", "0", "-map", "1", "-c", "copy", "-c:s",
                                       "srt", source}),
              0);
    const struct {
        const char* file;
        const char* builder;
        bool keepsSubtitles;
    } cases[] = {
        {"clip_xvid_mp3.avi", " -vcodec  libxvid  -vtag xvid  -acodec  libmp3lame ", false},
        {"clip_h264_aac.mp4", " -vcodec  libx264  -acodec  libfaac ", false},
        {"clip_h264_vorbis.mkv", " -vcodec  libx264  -acodec  libvorbis ", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        std::string output = (dir / c.file).string();
        std::string log;
        // The builder strings hold doubled blanks; Split treats a run of blanks as one separator.
        ASSERT_EQ(testsupport::RunProgram(MavrelArgv(std::string(" -vsync 24 -async 24 -i \"") + source +
                                                     "\" -b 1200k -s 240x0 -r 25.00 -scodec copy  -title \"\"  -ab "
                                                     "64.00k  -ac 1 -ar 44100.00 -vol 256" +
                                                     c.builder + " -y \"" + output + "\""),
                                          &log),
                  0)
            << log;
        std::string probe = testsupport::Probe(output);
        // Subtitles survive only in the Matroska output.
        EXPECT_EQ(probe.find("codec_type=subtitle") != std::string::npos, c.keepsSubtitles) << probe;
    }
}

}  // namespace

namespace {

// The MP3's attached picture must not become a video stream, even though mpeg4 and a size are
// requested.
TEST(MavrelCover, ACoverPictureIsNoVideo)
{
    auto dir = testsupport::MakeTempDir("mavrel-cover-convert");
    std::string source = mavreltest::MakeCoverMp3(dir.string());
    ASSERT_FALSE(source.empty());
    std::string output = (dir / "clip_mpeg4_mp3.avi").string();
    std::string log;
    ASSERT_EQ(testsupport::RunProgram(MavrelArgv(" -i \"" + source +
                                                 "\" -vcodec mpeg4 -s 320x240 -acodec libmp3lame  -async 24 -vsync 24  "
                                                 "-y \"" + output + "\""),
                                      &log),
              0)
        << log;
    std::string probe = testsupport::Probe(output);
    EXPECT_EQ(probe.find("codec_type=video"), std::string::npos) << probe;
    EXPECT_NE(probe.find("codec_type=audio"), std::string::npos) << probe;
}

}  // namespace
