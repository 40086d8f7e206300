// Switches the test process to a German locale (decimal comma). When the
// system has none, the locale is compiled once with localedef into the build's
// test folder and found through LOCPATH.
#pragma once

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "TestSupport.h"

inline bool UseGermanLocale() {
    if (std::setlocale(LC_ALL, "de_DE.UTF-8")) return true;
    namespace fs = std::filesystem;
    fs::path work = testsupport::MakeTempDir("locale");
    fs::path cache = work.parent_path() / "de_DE-locale";
    if (!fs::exists(cache / "de_DE.UTF-8" / "LC_NUMERIC")) {
        fs::path fresh = work / "de_DE.UTF-8";
        testsupport::RunProgram({"localedef", "-i", "de_DE", "-f", "UTF-8", fresh.string()});
        if (!fs::exists(fresh / "LC_NUMERIC")) return false;
        std::error_code ec;
        fs::create_directories(cache, ec);
        fs::rename(fresh, cache / "de_DE.UTF-8", ec);  // another test may have won
    }
    setenv("LOCPATH", cache.c_str(), 1);
    return std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
}

// Restores the "C" locale when the test ends.
struct GermanLocaleScope {
    bool active = UseGermanLocale();
    ~GermanLocaleScope() { std::setlocale(LC_ALL, "C"); }
};
