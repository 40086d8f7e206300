// The desktop as the tests see it: answers in place of its questions
// (xdg-mime), or a private one that the real xdg-utils read.
#pragma once

#include "TestSupport.h"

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

// A desktop of the test's own: its settings and applications in a fresh
// folder, no desktop session that xdg-utils would ask instead.
inline std::filesystem::path PrivateDesktop()
{
    const auto dir = MakeTempDir("xdg");
    std::filesystem::create_directories(dir / "config");
    std::filesystem::create_directories(dir / "data" / "applications");
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (dir / "none").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    setenv("XDG_DATA_DIRS", (dir / "none").c_str(), 1);
    for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "KDE_SESSION_VERSION",
                             "GNOME_DESKTOP_SESSION_ID", "MATE_DESKTOP_SESSION_ID", "DBUS_SESSION_BUS_ADDRESS",
                             "XDG_MENU_PREFIX", "BROWSER"})
        unsetenv(name);
    return dir;
}

}  // namespace testsupport
