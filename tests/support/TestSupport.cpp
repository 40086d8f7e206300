/*
 * Helpers that the test support headers build on: fixed build and source folders, fresh temporary
 * folders, a temporary HOME, running a program with its output captured, and clips made with
 * ffmpeg, cached on disk and shared between threads and processes. MakeClip runs ffmpeg through
 * RunProgram, and Probe reads a file back with ffprobe. Every environment change a test makes with
 * setenv reaches the programs started here.
 */
#include "TestSupport.h"

#include <atomic>
#include <cstdlib>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

// Passed to posix_spawnp, so each child gets the process's current environment, including a HOME
// set by TempHome.
extern char** environ;

namespace testsupport {

std::string BinDir() { return OSTRADE_BIN_DIR; }
std::string SourceDir() { return OSTRADE_SOURCE_DIR; }

std::filesystem::path MakeTempDir(const std::string& hint)
{
    // The process id keeps names apart between test programs, and the counter keeps them apart
    // within one; remove_all clears anything a past process with the same id left there.
    static std::atomic<int> counter{0};
    std::filesystem::path dir = std::filesystem::path(OSTRADE_TEST_TMP) /
        (hint + "-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// Saves HOME and XDG_CONFIG_HOME, recording unset apart from empty, then unsets the latter so that
// settings follow the new HOME alone.
TempHome::TempHome() : m_home(MakeTempDir("home"))
{
    const char* home = getenv("HOME");
    const char* config = getenv("XDG_CONFIG_HOME");
    m_hadHome = home != nullptr;
    m_hadConfig = config != nullptr;
    m_savedHome = home ? home : "";
    m_savedConfig = config ? config : "";
    setenv("HOME", m_home.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
}

TempHome::~TempHome()
{
    if (m_hadHome)
        setenv("HOME", m_savedHome.c_str(), 1);
    else
        unsetenv("HOME");
    if (m_hadConfig)
        setenv("XDG_CONFIG_HOME", m_savedConfig.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
}

// Runs argv found on PATH with stdin from /dev/null and stdout and stderr sent into one pipe.
// Returns the exit status, or -1 when no pipe, no process or no normal exit.
int RunProgram(const std::vector<std::string>& argv, std::string* output, const std::string& workDir)
{
    int fds[2];
    // O_CLOEXEC keeps both ends out of any child; the dup2 actions below give this child its own
    // copies without the flag.
    if (pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    if (!workDir.empty())
        posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end must go first: while any copy is open, read never sees end of file.
    close(fds[1]);
    std::string text;
    if (rc == 0) {
        char buf[4096];
        ssize_t n;
        // All output is read before waitpid, so a child that fills the pipe cannot stall both
        // sides.
        while ((n = read(fds[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
            if (n > 0)
                text.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    if (output)
        *output = text;
    if (rc != 0)
        return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

namespace {

// Held while one process makes a clip: test programs run side by side wait for
// it instead of making the same clip again.
class ClipLock {
public:
    // flock blocks until another process holding the lock on this file closes it. If the file
    // cannot be opened, the clip is made without a lock.
    explicit ClipLock(const std::filesystem::path& path) : m_fd(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644))
    {
        if (m_fd >= 0)
            while (flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    ~ClipLock()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    ClipLock(const ClipLock&) = delete;
    ClipLock& operator=(const ClipLock&) = delete;

private:
    int m_fd;
};

}  // namespace

std::string MakeClip(const ClipSpec& spec)
{
    // The mutex orders the threads of this process; ClipLock orders separate processes.
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    char name[256];
    // Example: 2 s, video and audio, 176x144, fps 25, tag "Mpeg1", extension mpg give
    // "clip-2-11-176x144-25-Mpeg1.mpg". outputArgs, videoSource and audioRate are not in the name,
    // so the tag must tell such clips apart.
    snprintf(name, sizeof name, "clip-%g-%d%d-%dx%d-%d%s%s%s.%s", spec.seconds, spec.video, spec.audio, spec.width,
             spec.height, spec.fps, spec.allKeyFrames ? "-kf" : "", spec.tag.empty() ? "" : "-", spec.tag.c_str(),
             spec.extension.c_str());
    // The clips come from the system's ffmpeg, so the sanitizer builds may use
    // the ones the plain build made (test.sh points them there).
    const char* shared = getenv("OSTRADE_TEST_CLIPS");
    std::filesystem::path dir =
        shared && *shared ? std::filesystem::path(shared) : std::filesystem::path(OSTRADE_TEST_TMP) / "clips";
    std::filesystem::create_directories(dir);
    std::filesystem::path path = dir / name;
    if (std::filesystem::exists(path) && std::filesystem::file_size(path) > 0)
        return path.string();
    ClipLock made(dir / (std::string(name) + ".lock"));
    // Checked again under the lock: another process may have finished the clip while this one
    // waited.
    if (std::filesystem::exists(path) && std::filesystem::file_size(path) > 0)
        return path.string();

    // Written under a temporary name first, so a parallel test never sees half a clip.
    std::filesystem::path partial = dir / (std::string(name) + "." + std::to_string(getpid()) + ".part." + spec.extension);
    std::string seconds = std::to_string(spec.seconds);
    std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-v", "error", "-y"};
    if (spec.video) {
        argv.insert(argv.end(), {"-f", "lavfi", "-i",
                                 !spec.videoSource.empty()
                                     ? spec.videoSource
                                     : "testsrc2=size=" + std::to_string(spec.width) + "x" + std::to_string(spec.height) +
                                           ":rate=" + std::to_string(spec.fps) + ":duration=" + seconds});
    }
    if (spec.audio) {
        argv.insert(argv.end(), {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=" + std::to_string(spec.audioRate) +
                                                     ":duration=" + seconds});
    }
    if (spec.video && spec.allKeyFrames)
        argv.insert(argv.end(), {"-g", "1"});
    if (spec.video && (spec.extension == "mp4" || spec.extension == "mov" || spec.extension == "mkv"))
        argv.insert(argv.end(), {"-pix_fmt", "yuv420p"});
    argv.insert(argv.end(), spec.outputArgs.begin(), spec.outputArgs.end());
    argv.push_back(partial.string());
    if (RunProgram(argv) != 0)
        return {};
    // Renamed within one folder, so the finished name appears only once the file is whole.
    std::filesystem::rename(partial, path);
    return path.string();
}

// The container's format name and duration and each stream's type, codec and size, as key=value
// lines; empty when ffprobe fails.
std::string Probe(const std::string& path)
{
    std::string out;
    int rc = RunProgram({"ffprobe", "-v", "error", "-show_entries",
                         "format=format_name,duration:stream=codec_type,codec_name,width,height",
                         "-of", "default=noprint_wrappers=1", path},
                        &out);
    return rc == 0 ? out : std::string();
}

}  // namespace testsupport
