/*
 * Starts child programs through posix_spawn on one shared normal-priority thread, and offers
 * helpers to wait for, reap and feed them. SpawnProcess hands SpawnDirect to that thread and waits
 * for its errno result. SpawnDirect wires the given descriptors to the child's standard streams,
 * closes every other descriptor, resets signal state and closes any temporary copies it made.
 * SIGPIPE is ignored once for the whole process.
 */
#include "ProcessSpawn.h"

#include "NormalPriorityThread.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

void IgnoreSigpipe()
{
    static std::once_flag once;
    // call_once installs the disposition a single time, whichever thread calls first.
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_handler = SIG_IGN;
        sigemptyset(&action.sa_mask);
        sigaction(SIGPIPE, &action, nullptr);
    });
}

int MakePipe(int fds[2])
{
    // posix_spawn's dup2 into 0..2 yields copies without close-on-exec, so the child keeps only
    // those.
    if (pipe2(fds, O_CLOEXEC) != 0)
        return errno;
    return 0;
}

namespace {

// A descriptor at 0..2 would be overwritten by the child's own dup2 calls
// before it is used; move it above them.
int AboveStdio(int fd, int* owned)
{
    *owned = -1;
    // -1 and descriptors above 2 pass through unchanged; fd 1 becomes a new copy at 3 or above,
    // say 5, and *owned = 5 tells the caller to close it.
    if (fd < 0 || fd > 2)
        return fd;
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (moved >= 0)
        *owned = moved;
    return moved;
}

int SpawnDirect(const std::vector<std::string>& argv, int inputFd, int outputFd, pid_t* pid)
{
    // An empty program name is reported like a missing program.
    if (argv.empty() || argv[0].empty())
        return ENOENT;

    int ownedIn = -1;
    int ownedOut = -1;
    inputFd = AboveStdio(inputFd, &ownedIn);
    outputFd = AboveStdio(outputFd, &ownedOut);
    if (outputFd < 0)
        return EBADF;

    // posix_spawn wants char* entries; they point into argv, which outlives the call, and the list
    // ends with nullptr.
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (inputFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, inputFd, 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outputFd, 1);
    posix_spawn_file_actions_adddup2(&actions, outputFd, 2);
    // Descriptors the program itself inherited without close-on-exec stay
    // out of the child too.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    // The spawner thread's Loop blocks every signal, and the ignored SIGPIPE would survive exec;
    // an empty mask and a default SIGPIPE keep both out of the child.
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    // "ffmpeg" is searched on PATH, while "./x" or "/usr/bin/x" is used as given.
    const bool searchPath = argv[0].find('/') == std::string::npos;
    int rc = searchPath ? posix_spawnp(pid, args[0], &actions, &attr, args.data(), environ)
                        : posix_spawn(pid, args[0], &actions, &attr, args.data(), environ);

    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    // The child holds its own dup2 copies by now, so the moved copies can go.
    if (ownedIn >= 0)
        close(ownedIn);
    if (ownedOut >= 0)
        close(ownedOut);
    return rc;
}

// The child inherits the scheduling of the thread that starts it, and the
// conversion worker runs at idle priority. So children are started from a
// thread made at start-up, at the program's normal priority.
platform::NormalPriorityThread& Spawner()
{
    // Heap-allocated and never freed, because its thread waits on it for good; a static object
    // would be destroyed at exit.
    static auto* thread = new platform::NormalPriorityThread;
    return *thread;
}

// Made while the program starts, on the main thread.
[[maybe_unused]] const bool g_spawnerStarted = [] {
    // Runs during static initialization, so the thread takes the starting thread's scheduling.
    IgnoreSigpipe();
    Spawner();
    return true;
}();

}  // namespace

int SpawnProcess(const std::vector<std::string>& argv, int inputFd, int outputFd, pid_t* pid)
{
    IgnoreSigpipe();
    int rc = 0;
    // Run returns only after SpawnDirect ran, so the references captured here stay valid.
    Spawner().Run([&] { rc = SpawnDirect(argv, inputFd, outputFd, pid); });
    return rc;
}

int WaitProcess(pid_t pid)
{
    int status = 0;
    for (;;) {
        // EINTR retries; any other failure, such as ECHILD for a child already reaped, gives -1.
        pid_t r = waitpid(pid, &status, 0);
        if (r == pid)
            return status;
        if (r < 0 && errno == EINTR)
            continue;
        return -1;
    }
}

void ReapInBackground(pid_t pid)
{
    if (pid <= 0)
        return;
    int status = 0;
    // A child that has already ended is reaped here at once; otherwise a detached thread blocks in
    // waitpid.
    if (waitpid(pid, &status, WNOHANG) == pid)
        return;
    std::thread([pid] { WaitProcess(pid); }).detach();
}

int WriteAll(int fd, const void* data, size_t size)
{
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        // write may take part of the buffer when a pipe is full: of 100 bytes, 64 go now and the
        // other 36 on the next pass. With SIGPIPE ignored, a gone reader gives EPIPE.
        ssize_t n = write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        p += n;
        size -= size_t(n);
    }
    return 0;
}
