// The private desktop of a test leaves the environment as it found it.
#include "DesktopAnswers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

const char* Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "<unset>";
}

// Run only by the test below, in a child, one after the other.
TEST(DesktopChild, DISABLED_A_TakesAPrivateDesktopAndFails) {
    testsupport::PrivateDesktop();
    EXPECT_STREQ(Env("BROWSER"), "<unset>");
    EXPECT_STRNE(Env("XDG_DATA_HOME"), "/parent/data");
    ASSERT_TRUE(false) << "ends early on purpose";
}

TEST(DesktopChild, DISABLED_B_FindsTheEnvironmentAsItWas) {
    EXPECT_STREQ(Env("BROWSER"), "stand-in-browser");
    EXPECT_STREQ(Env("XDG_DATA_HOME"), "/parent/data");
    EXPECT_STREQ(Env("DBUS_SESSION_BUS_ADDRESS"), "unix:path=/parent/bus");
    EXPECT_STREQ(Env("XDG_CURRENT_DESKTOP"), "ParentDesk");
    EXPECT_STREQ(Env("XDG_CONFIG_DIRS"), "<unset>");
}

TEST(PrivateDesktop, TheNextTestFindsTheEnvironmentAsItWas) {
    setenv("BROWSER", "stand-in-browser", 1);
    setenv("XDG_DATA_HOME", "/parent/data", 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/parent/bus", 1);
    setenv("XDG_CURRENT_DESKTOP", "ParentDesk", 1);
    unsetenv("XDG_CONFIG_DIRS");
    std::string out;
    testsupport::RunProgram({"/proc/self/exe", "--gtest_also_run_disabled_tests", "--gtest_filter=DesktopChild.*"},
                            &out);
    // The first child test fails on purpose; the second must pass.
    EXPECT_NE(out.find("[       OK ] DesktopChild.DISABLED_B_FindsTheEnvironmentAsItWas"), std::string::npos) << out;
    EXPECT_NE(out.find("[  FAILED  ] DesktopChild.DISABLED_A_TakesAPrivateDesktopAndFails"), std::string::npos)
        << out;
}

}  // namespace
