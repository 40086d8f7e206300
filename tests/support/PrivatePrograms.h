// The programs a test's desktop can start: the system's own, less every
// program that xdg-open would open things with when the desktop names none,
// plus the test's stand-ins.
#pragma once

#include "TestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace testsupport {

// Sets environment variables and puts their old values back when it goes.
class ScopedEnv {
public:
    ScopedEnv() = default;
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv()
    {
        for (const auto& [name, value] : m_saved) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }
    void Set(const std::string& name, const std::string& value)
    {
        Save(name);
        setenv(name.c_str(), value.c_str(), 1);
    }
    void Unset(const std::string& name)
    {
        Save(name);
        unsetenv(name.c_str());
    }

private:
    void Save(const std::string& name)
    {
        if (m_saved.count(name))
            return;
        const char* v = std::getenv(name.c_str());
        m_saved[name] = v ? std::optional<std::string>(v) : std::nullopt;
    }
    std::map<std::string, std::optional<std::string>> m_saved;
};

// The programs xdg-open falls back on: viewers for files, then browsers.
inline const std::set<std::string>& XdgOpenFallBacks()
{
    static const std::set<std::string> names = {
        "run-mailcap", "mimeopen",  "x-www-browser", "firefox",  "iceweasel",        "seamonkey",
        "mozilla",     "epiphany",  "konqueror",     "chromium", "chromium-browser", "google-chrome",
        "www-browser", "links2",    "elinks",        "links",    "lynx",             "w3m"};
    return names;
}

// A folder of links to the system's programs without those fall-backs, made
// once per test program, for a PATH on which nothing but the desktop's
// default applications opens anything.
inline std::string PathWithoutOpeners()
{
    static const std::string path = [] {
        const auto dir = MakeTempDir("bin");
        for (const char* system : {"/usr/local/bin", "/usr/bin", "/bin"}) {
            std::error_code ec;
            for (const auto& entry : std::filesystem::directory_iterator(system, ec)) {
                const std::string name = entry.path().filename().string();
                if (XdgOpenFallBacks().count(name) || std::filesystem::exists(dir / name))
                    continue;
                std::filesystem::create_symlink(entry.path(), dir / name, ec);
            }
        }
        return dir.string();
    }();
    return path;
}

// A stand-in program at path that writes its arguments, one a line, to mark.
inline void WriteStandIn(const std::filesystem::path& path, const std::filesystem::path& mark)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << mark.string() << ".part'\nmv '"
                        << mark.string() << ".part' '" << mark.string() << "'\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

}  // namespace testsupport
