#include "Power.h"

#include <gtest/gtest.h>

namespace {

class FakePower : public PowerBackend {
public:
    int powerOffs = 0;
    int held = 0;
    int next = 10;
    bool refuse = false;
    void PowerOff() override { ++powerOffs; }
    int Inhibit() override {
        if (refuse) return -1;
        ++held;
        return next++;
    }
    void Release(int) override { --held; }
};

struct PowerFixture : ::testing::Test {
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
    SetPowerBackend(before);
    EXPECT_EQ(&CurrentPowerBackend(), before ? before : &SystemPowerBackend());
}

}  // namespace
