/*
 * Starts mavrel for its tests, splits command texts into arguments and reads and writes files
 * whole. Child joins one pipe to mavrel's standard input and another to both of its output
 * streams. ReadUntil collects what comes out and hands complete lines to a predicate, SendStop
 * writes into the input pipe, and Wait drains the rest before reaping. LastSeconds pulls the final
 * elapsed-seconds value out of such output.
 */
#include "MavrelRun.h"

#include <fstream>
#include <sstream>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include "ConverterMode.h"
#include "TestSupport.h"

namespace mavreltest {

// Quotes toggle grouping and are dropped; any records that a quote or character was seen, so ""
// yields an empty argument while runs of blanks yield nothing. Example: a "b c" "" gives a, then b
// c, then an empty argument.
std::vector<std::string> Split(const std::string& text)
{
    std::vector<std::string> args;
    std::string cur;
    bool quoted = false, any = false;
    for (char c : text) {
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if (c == ' ' && !quoted) {
            if (any)
                args.push_back(cur);
            cur.clear();
            any = false;
        } else {
            cur += c;
            any = true;
        }
    }
    if (any)
        args.push_back(cur);
    return args;
}

std::vector<std::string> MavrelArgv(const std::string& commandAfterMode)
{
    std::vector<std::string> argv = {testsupport::BinDir() + "mavrel", ConverterModeArgument};
    for (auto& a : Split(commandAfterMode))
        argv.push_back(a);
    return argv;
}

std::string MakeCoverMp3(const std::string& dir)
{
    std::string path = dir + "/with cover.mp3";
    int rc = testsupport::RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=duration=2",
                                      "-f", "lavfi", "-i", "color=c=red:size=64x64:duration=0.04", "-map", "0", "-map",
                                      "1", "-c:v", "png", "-disposition:v", "attached_pic", path});
    return rc == 0 ? path : std::string();
}

namespace {

// Keeps the value from the last line the pattern matches. %d stops at the first non-digit, so with
// "%*s %*s time=%d" the line "x y time=12.5" gives 12; -1 when no line matches.
int LastSeconds(const std::string& output, const char* pattern)
{
    std::istringstream lines(output);
    std::string line;
    int last = -1;
    while (std::getline(lines, line)) {
        int seconds = -1;
        if (sscanf(line.c_str(), pattern, &seconds) == 1)
            last = seconds;
    }
    return last;
}

}  // namespace

int LastSecondsNinthToken(const std::string& output)
{
    return LastSeconds(output, "%*s %*s %*s %*s %*s %*s %*s %*s time=%d");
}

int LastSecondsThirdToken(const std::string& output) { return LastSeconds(output, "%*s %*s time=%d"); }

extern "C" char** environ;

Child::Child(const std::vector<std::string>& argv, const std::string& workDir)
{
    // Ignored for the whole test process, so a write into a pipe whose reader has gone fails with
    // EPIPE instead of ending the process.
    signal(SIGPIPE, SIG_IGN);
    int in[2], out[2];
    // On failure pid_ stays -1 and Started() reports false.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only the dup2 copies on 0, 1 and 2 lose close-on-exec; the O_CLOEXEC originals close when
    // mavrel starts, so the parent's ends are the only other ends of each pipe.
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn does no PATH search, so argv[0] must be a path to the program.
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) == 0)
        pid_ = pid;
    posix_spawn_file_actions_destroy(&actions);
    // Closing the child's ends here is what lets read return 0 once every holder of the output
    // pipe has exited.
    close(in[0]);
    close(out[1]);
    in_ = in[1];
    out_ = out[0];
}

Child::~Child()
{
    if (pid_ > 0)
        Wait();
    if (in_ >= 0)
        close(in_);
    if (out_ >= 0)
        close(out_);
}

bool Child::ReadUntil(bool (*predicate)(const std::string& line))
{
    for (;;) {
        size_t nl;
        // scanned_ persists across calls, so lines already handed to a predicate are not offered
        // again; a trailing piece without a newline waits for more data.
        while ((nl = output_.find('\n', scanned_)) != std::string::npos) {
            std::string line = output_.substr(scanned_, nl - scanned_);
            scanned_ = nl + 1;
            if (predicate(line))
                return true;
        }
        char buf[4096];
        ssize_t n = read(out_, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        // End of output and a read error both end the search with false.
        if (n <= 0)
            return false;
        output_.append(buf, static_cast<size_t>(n));
    }
}

void Child::SendStop()
{
    static const char stop[10] = {'q', 0, 0, 0, 0, 0, 0, 0, 0, 0};
    (void)!write(in_, stop, sizeof stop);
}

int Child::Wait()
{
    if (pid_ <= 0)
        return -1;
    // Draining first keeps a child that is blocked on a full output pipe from never exiting.
    ReadUntil([](const std::string&) { return false; });
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    // Also -1 when the child was ended by a signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    // A file that cannot be opened gives an empty string.
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

}  // namespace mavreltest
