// ctest-labels: threads
#include <cerrno>
#include <csignal>
#include <pthread.h>
#include <sched.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "ProcessSpawn.h"
#include "TestSupport.h"

namespace {

// Runs argv with its output on a pipe; returns the output and the exit status.
std::string RunCaptured(const std::vector<std::string>& argv, int* status = nullptr)
{
    int out[2];
    EXPECT_EQ(MakePipe(out), 0);
    pid_t pid = 0;
    // SpawnProcess takes the child's stdin (-1 here) and output descriptor and returns 0 or an
    // errno value, as the start-failure test checks.
    int rc = SpawnProcess(argv, -1, out[1], &pid);
    // The parent closes its copy of the write end at once; otherwise read below would never reach
    // end of file, since that copy would keep the pipe open.
    close(out[1]);
    EXPECT_EQ(rc, 0) << argv[0];
    std::string text;
    char buffer[512];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, size_t(n));
    close(out[0]);
    // WaitProcess is only called when a child was started; a failed spawn gives status -1.
    int s = rc == 0 ? WaitProcess(pid) : -1;
    if (status)
        *status = s;
    return text;
}

TEST(ProcessSpawn, OutputAndErrorShareOnePipeAndStdinIsNull)
{
    int status = 0;
    // readlink on descriptor 0 prints what stdin is opened on, so the last line shows that passing
    // -1 gives the child /dev/null.
    std::string text = RunCaptured({"sh", "-c", "echo out; echo err >&2; readlink /proc/self/fd/0 </dev/stdin"}, &status);
    EXPECT_EQ(text, "out\nerr\n/dev/null\n");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(ProcessSpawn, ChildGetsOnlyItsStandardDescriptors)
{
    int extra[2];
    ASSERT_EQ(MakePipe(extra), 0);  // must not leak into the child
    // ls opens the folder itself as the next descriptor.
    std::string text = RunCaptured({"ls", "/proc/self/fd"});
    close(extra[0]);
    close(extra[1]);
    // The expected list is 0, 1 and 2 plus 3 for the folder ls opens; a leaked descriptor such as
    // either end of extra would add another number.
    EXPECT_EQ(text, "0\n1\n2\n3\n");
}

TEST(ProcessSpawn, ChildWorksInTheCurrentFolderWithDefaultSigpipe)
{
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(RunCaptured({"pwd"}), std::string(cwd) + "\n");
    // Field 2 of SigIgn: SIGPIPE (13) is not ignored in the child.
    std::string sig = RunCaptured({"sh", "-c", "grep SigIgn /proc/self/status"});
    // The value after the colon is a hex mask in which bit n-1 is set when signal n is ignored, so
    // SIGPIPE, 13, is bit 12.
    std::istringstream in(sig.substr(sig.find(':') + 1));
    unsigned long long mask = 0;
    in >> std::hex >> mask;
    EXPECT_EQ(mask & (1ull << (SIGPIPE - 1)), 0u) << sig;
}

TEST(ProcessSpawn, StartFailureIsReportedAtOnce)
{
    int out[2];
    ASSERT_EQ(MakePipe(out), 0);
    pid_t pid = 0;
    EXPECT_EQ(SpawnProcess({"/nonexistent/program"}, -1, out[1], &pid), ENOENT);
    EXPECT_EQ(SpawnProcess({"no-such-program-on-path-xyz"}, -1, out[1], &pid), ENOENT);
    // An empty argv is reported as ENOENT as well.
    EXPECT_EQ(SpawnProcess({}, -1, out[1], &pid), ENOENT);
    auto dir = testsupport::MakeTempDir("spawn");
    // A folder exists but cannot be executed, which gives EACCES.
    EXPECT_EQ(SpawnProcess({dir.string()}, -1, out[1], &pid), EACCES);
    close(out[0]);
    close(out[1]);
}

TEST(ProcessSpawn, ChildRunsAtNormalPriorityFromAnIdleThread)
{
    std::string stat;
    std::thread worker([&] {
        sched_param param {};
        // The worker drops itself to SCHED_IDLE; the child spawned from it must not keep that
        // policy.
        ASSERT_EQ(pthread_setschedparam(pthread_self(), SCHED_IDLE, &param), 0);
        ASSERT_EQ(sched_getscheduler(0), SCHED_IDLE);
        stat = RunCaptured({"cat", "/proc/self/stat"});
    });
    worker.join();
    // Field 41 is the scheduling policy; fields after the ")" of the name.
    std::istringstream in(stat.substr(stat.rfind(')') + 2));
    std::vector<std::string> fields;
    for (std::string f; in >> f;)
        fields.push_back(f);
    ASSERT_GT(fields.size(), 38u) << stat;
    EXPECT_EQ(fields[38], "0") << "policy of the child";  // field 41 = index 38 after pid and name
}

TEST(ProcessSpawn, WritingToAGoneReaderFailsInsteadOfKilling)
{
    int in[2];
    int out[2];
    ASSERT_EQ(MakePipe(in), 0);
    ASSERT_EQ(MakePipe(out), 0);
    pid_t pid = 0;
    ASSERT_EQ(SpawnProcess({"true"}, in[0], out[1], &pid), 0);
    close(in[0]);
    close(out[1]);
    WaitProcess(pid);
    // The child has exited and the parent closed in[0], so the pipe has no reader; WriteAll must
    // return EPIPE instead of the process dying of SIGPIPE.
    EXPECT_EQ(WriteAll(in[1], "q", 1), EPIPE);
    close(in[1]);
    close(out[0]);
}

TEST(ProcessSpawn, BackgroundReapLeavesNoZombie)
{
    int out[2];
    ASSERT_EQ(MakePipe(out), 0);
    pid_t pid = 0;
    ASSERT_EQ(SpawnProcess({"sh", "-c", "echo x"}, -1, out[1], &pid), 0);
    close(out[1]);
    char c;
    while (read(out[0], &c, 1) > 0) {
    }
    close(out[0]);
    // ReapInBackground waits for the child elsewhere. The loop below uses WNOWAIT so it never
    // reaps the child itself, and ECHILD means no such child is left. It polls up to 2000 times at
    // 5 ms, about 10 seconds.
    ReapInBackground(pid);
    // The child disappears entirely once reaped; poll without reaping it ourselves.
    bool gone = false;
    for (int i = 0; i < 2000 && !gone; ++i) {
        siginfo_t info {};
        gone = waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 && errno == ECHILD;
        if (!gone)
            usleep(5000);
    }
    EXPECT_TRUE(gone);
}

}  // namespace
