// The desktop as the tests see it: answers in place of its questions
// (xdg-mime), or a private one that the real xdg-utils read.
#pragma once

#include "Shell.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

// A desktop with a program for every type: a file is plain text, and every
// type has a default application.
inline std::string EverythingOpens(const std::vector<std::string>& argv) {
    return argv.size() > 2 && argv[2] == "filetype" ? "text/plain\n" : "handler.desktop\n";
}

// The time limit of one open's questions, for the life of the object.
struct ScopedQueryLimit {
    explicit ScopedQueryLimit(std::chrono::milliseconds limit) { platform::SetQueryTimeLimit(limit); }
    ~ScopedQueryLimit() { platform::SetQueryTimeLimit({}); }
};

// The real xdg-mime runs a few dozen programs per question: on a busy machine
// that takes longer than the program's own limit, and only its answer counts.
constexpr std::chrono::seconds kPatientLimit(120);

// The variables PrivateDesktop changes, as they were before the test's first
// call; put back when the test ends, however it ends.
class DesktopEnvironmentKeeper : public ::testing::EmptyTestEventListener {
public:
    static DesktopEnvironmentKeeper& Get()
    {
        // gtest owns and deletes its listeners.
        static DesktopEnvironmentKeeper* keeper = [] {
            auto* k = new DesktopEnvironmentKeeper;
            ::testing::UnitTest::GetInstance()->listeners().Append(k);
            return k;
        }();
        return *keeper;
    }
    void Keep(const char* name)
    {
        for (const auto& v : m_saved)
            if (v.name == name)
                return;
        const char* value = std::getenv(name);
        m_saved.push_back({name, value != nullptr, value ? value : ""});
    }
    void Restore()
    {
        for (const auto& v : m_saved) {
            if (v.set)
                setenv(v.name.c_str(), v.value.c_str(), 1);
            else
                unsetenv(v.name.c_str());
        }
        m_saved.clear();
    }
    void OnTestEnd(const ::testing::TestInfo&) override { Restore(); }

private:
    struct Saved {
        std::string name;
        bool set;
        std::string value;
    };
    std::vector<Saved> m_saved;
};

// A desktop of the test's own: its settings and applications in a fresh
// folder, no desktop session that xdg-utils would ask instead. The
// variables it changes are restored when the test ends.
inline std::filesystem::path PrivateDesktop()
{
    const auto dir = MakeTempDir("xdg");
    std::filesystem::create_directories(dir / "config");
    std::filesystem::create_directories(dir / "data" / "applications");
    auto& keeper = DesktopEnvironmentKeeper::Get();
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_HOME", "XDG_DATA_DIRS"})
        keeper.Keep(name);
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (dir / "none").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    setenv("XDG_DATA_DIRS", (dir / "none").c_str(), 1);
    for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "KDE_SESSION_VERSION",
                             "GNOME_DESKTOP_SESSION_ID", "MATE_DESKTOP_SESSION_ID", "DBUS_SESSION_BUS_ADDRESS",
                             "XDG_MENU_PREFIX", "BROWSER"}) {
        keeper.Keep(name);
        unsetenv(name);
    }
    return dir;
}

}  // namespace testsupport
