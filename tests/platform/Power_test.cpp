/*
 * Checks the power helpers in two ways. The first uses FakePower, an in-memory backend installed
 * through SetPowerBackend that counts power-offs and inhibitors still held. The second uses the
 * system backend talking to a mock login manager on a private bus. Each fixture swaps the backend
 * in SetUp and puts the returned previous one back in TearDown, so no test leaves its backend
 * behind. The CPowerSaveBlocker tests expect each guard to take one inhibitor when built and give
 * it back when destroyed. They also expect a refused inhibitor to leave the guard not holding,
 * with nothing to release.
 */
#include "MockLogind.h"
#include "Power.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Inhibit hands out rising handles starting at 10 and counts them in held, while Release only
// decrements held, so held is the number of inhibitors still outstanding.
class FakePower : public PowerBackend {
public:
    int powerOffs = 0;
    int held = 0;
    int next = 10;
    bool refuse = false;
    void PowerOff() override { ++powerOffs; }
    int Inhibit() override {
        // With refuse set, Inhibit returns -1 without counting; the refusal test then needs held
        // to stay 0, so the guard must not call Release for a refused handle.
        if (refuse) return -1;
        ++held;
        return next++;
    }
    void Release(int) override { --held; }
};

struct PowerFixture : ::testing::Test {
    // SetPowerBackend returns the backend it replaces, and keeping it lets TearDown restore it
    // even when a test fails partway.
    void SetUp() override { previous = SetPowerBackend(&fake); }
    void TearDown() override { SetPowerBackend(previous); }
    FakePower fake;
    PowerBackend* previous = nullptr;
};

TEST_F(PowerFixture, ShutDownAsksTheBackendOnce) {
    ShutDownWindows();
    EXPECT_EQ(fake.powerOffs, 1);
}

TEST_F(PowerFixture, BlockerHoldsAnInhibitorForItsLifetime) {
    {
        CPowerSaveBlocker guard;
        EXPECT_TRUE(guard.IsHolding());
        EXPECT_EQ(fake.held, 1);
        // A second guard on the heap raises the count to 2, and deleting it brings the count back
        // to 1 without touching the first guard's inhibitor.
        auto* second = new CPowerSaveBlocker;
        EXPECT_EQ(fake.held, 2);
        delete second;
        EXPECT_EQ(fake.held, 1);
    }
    EXPECT_EQ(fake.held, 0);
}

TEST_F(PowerFixture, RefusedInhibitorIsHarmless) {
    fake.refuse = true;
    {
        CPowerSaveBlocker guard;
        EXPECT_FALSE(guard.IsHolding());
    }
    EXPECT_EQ(fake.held, 0);
}

TEST(PowerBackendSwap, NullRestoresTheSystemBackend) {
    FakePower fake;
    PowerBackend* before = SetPowerBackend(&fake);
    EXPECT_EQ(&CurrentPowerBackend(), &fake);
    // The saved value may be nullptr, so the check accepts that case by requiring
    // SystemPowerBackend to be current then.
    SetPowerBackend(before);
    EXPECT_EQ(&CurrentPowerBackend(), before ? before : &SystemPowerBackend());
}

// The real backend against a login manager of the test's own on a private bus.
struct LogindFixture : ::testing::Test {
    void SetUp() override {
        std::string why;
        // Get reports through why when no mock can be started, and the test is then skipped rather
        // than failed.
        logind = testsupport::MockLogind::Get(&why);
        if (!logind) GTEST_SKIP() << why;
        logind->ClearCalls();
        // Passing nullptr installs the system backend, so these tests run the real implementation
        // against the mock.
        previous = SetPowerBackend(nullptr);
    }
    void TearDown() override {
        // previous is only set once SetUp gets past the skip, so restoring is limited to that
        // case.
        if (logind) SetPowerBackend(previous);
    }
    testsupport::MockLogind* logind = nullptr;
    PowerBackend* previous = nullptr;
};

TEST_F(LogindFixture, ShutDownAsksForAPowerOffWithoutPrompting) {
    ShutDownWindows();
    // The mock records each call as text; "PowerOff False" shows the call was made with its
    // interactive flag off, and no inhibitor was taken along the way.
    EXPECT_EQ(logind->Calls("PowerOff"), std::vector<std::string>{"PowerOff False"});
    EXPECT_TRUE(logind->Calls("Inhibit").empty());
}

TEST_F(LogindFixture, TheGuardBlocksIdleAndSleepForItsLifetime) {
    {
        CPowerSaveBlocker guard;
        EXPECT_TRUE(guard.IsHolding());
        EXPECT_EQ(logind->Calls("Inhibit"),
                  std::vector<std::string>{R"(Inhibit "idle:sleep" "Ostrade" "Converting video files" "block")"});
        const auto held = logind->Inhibitors();
        ASSERT_EQ(held.size(), 1u);
        EXPECT_EQ(held[0].what, "idle:sleep");
        EXPECT_EQ(held[0].who, "Ostrade");
        EXPECT_EQ(held[0].mode, "block");
        {
            CPowerSaveBlocker second;
            EXPECT_EQ(logind->Inhibitors().size(), 2u);
        }
        // The count is waited for rather than read at once, since the mock may see the released
        // inhibitor only after the guard is gone.
        EXPECT_TRUE(logind->WaitForInhibitors(1));
    }
    EXPECT_TRUE(logind->WaitForInhibitors(0));
    EXPECT_TRUE(logind->Calls("PowerOff").empty());
}

// A child started while the block is held (by us or by a library) must not
// keep the block after we let it go.
TEST_F(LogindFixture, TheBlockIsNotInheritedByChildPrograms) {
    // Inhibit here returns a descriptor; F_GETFD must show FD_CLOEXEC so that any exec in a child
    // closes its copy.
    const int handle = SystemPowerBackend().Inhibit();
    ASSERT_GE(handle, 0);
    const int flags = ::fcntl(handle, F_GETFD);
    EXPECT_NE(flags, -1);
    EXPECT_TRUE(flags & FD_CLOEXEC);
    // A plain fork and exec, as a library would start a helper.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::execlp("sleep", "sleep", "30", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // With the child still running, the mock still counts just one inhibitor, the parent's own.
    EXPECT_TRUE(logind->WaitForInhibitors(1));
    SystemPowerBackend().Release(handle);
    // The count reaches 0 while the child lives on, which shows the child kept no copy of the
    // descriptor.
    EXPECT_TRUE(logind->WaitForInhibitors(0));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

TEST_F(LogindFixture, ARefusedBlockIsHarmless) {
    logind->RefuseInhibitors();
    {
        CPowerSaveBlocker guard;
        EXPECT_FALSE(guard.IsHolding());
    }
    logind->Reset();
    // The refused request is still recorded as one Inhibit call, and no inhibitor remains.
    EXPECT_EQ(logind->Calls("Inhibit").size(), 1u);
    EXPECT_TRUE(logind->Inhibitors().empty());
}

}  // namespace
