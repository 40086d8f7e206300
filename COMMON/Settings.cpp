/*
 * Reads and writes values in one section of the configuration file through profile-string calls,
 * each key with its own default and length limit. ReadConfigBasics caches three of those values in
 * globals. The executable's folder, or an override, also holds per-process script files, and
 * ProcessScriptPath sweeps out scripts of exited processes before naming the caller's own. The
 * rest resolves and creates output folders, derives output base names and converts between seconds
 * and hh:mm:ss text.
 */
#include "Settings.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>
#include <sys/stat.h>

#include <QDir>
#include <QStandardPaths>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "ProfileString.h"
#include "TextUtil.h"

std::string g_version;
std::string g_softName;
std::string g_outputDir;

namespace {

struct ConfigKey {
    const char* key;
    size_t size;  // buffer size: the longest value kept is one less
};

// Output is a path and is never cut.
constexpr ConfigKey kConfigKeys[] = {
    {CONFIG_KEY_VERSION, 32},
    {CONFIG_KEY_SOFT_NAME, 128},
    {CONFIG_KEY_OUTPUT, 0},
    {CONFIG_KEY_PROFILE_ID, 8},
    {CONFIG_KEY_FORCE_AVS, 8},
};
// Keys not in the table are cut to 1023 characters; a listed key with size 0 gets up to 65535.
constexpr size_t kOtherKeySize = 1024;
constexpr size_t kUncutSize = 64 * 1024;

// Keys without a default read as empty when absent from the file, which makes a missing force-AVS
// value false.
std::string DefaultFor(const std::string& key) {
    if (key == CONFIG_KEY_VERSION) return "1.0.1";
    if (key == CONFIG_KEY_SOFT_NAME) return "Corvane Ostrade";
    if (key == CONFIG_KEY_OUTPUT) return DefaultOutputDir();
    if (key == CONFIG_KEY_PROFILE_ID) return "0";
    return {};
}

size_t SizeFor(const std::string& key) {
    for (const ConfigKey& k : kConfigKeys)
        if (key == k.key) return k.size ? k.size : kUncutSize;
    return kOtherKeySize;
}

std::mutex g_dirMutex;
std::string g_programDirOverride;

std::string FolderOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The override is read under the lock; the link lookup runs outside it. The result ends with '/',
// e.g. /opt/app/bin/ for /opt/app/bin/prog, and callers append file names to it directly; an empty
// string means the link could not be read.
std::string ExecutableDir() {
    {
        std::lock_guard<std::mutex> lock(g_dirMutex);
        if (!g_programDirOverride.empty()) return g_programDirOverride;
    }
    char path[PATH_MAX];
    // readlink adds no terminating zero, so the string is built from the returned length.
    ssize_t n = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0) return {};
    return FolderOf(std::string(path, static_cast<size_t>(n)));
}

std::string StripTrailingSlash(std::string dir) {
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
}

// Returns 0 only when it made the folder; an existing folder gives -1 at once. Parents are created
// first by recursion, and their results are ignored. Each successful chdir moves the process's
// working directory.
int EnsureAbsoluteFolder(const std::string& folder) {
    if (::chdir(folder.c_str()) == 0) return -1;
    size_t slash = folder.find_last_of('/');
    if (slash != std::string::npos && slash > 0)
        EnsureAbsoluteFolder(StripTrailingSlash(folder.substr(0, slash)));
    // The whole path, so that a parent that could not be made fails here
    // instead of creating the folder somewhere else.
    if (::mkdir(folder.c_str(), 0777) != 0) return -1;
    if (::chdir(folder.c_str()) != 0) return -1;
    return 0;
}

}  // namespace

std::string ReadConfigValue(const std::string& configPath, const char* key) {
    if (!key) return {};
    return GetProfileString(CONFIG_SECTION, key, DefaultFor(key), SizeFor(key), configPath);
}

bool WriteConfigValue(const std::string& configPath, const char* key, const std::string& value) {
    if (!key) return false;
    return WritePrivateProfileStringA(CONFIG_SECTION, key, value.c_str(), configPath.c_str());
}

bool ReadForceAvs(const std::string& configPath) {
    return textutil::EqualsNoCase(ReadConfigValue(configPath, CONFIG_KEY_FORCE_AVS), "TRUE");
}

void ReadConfigBasics(const std::string& configPath) {
    g_softName.clear();
    g_version.clear();
    g_outputDir.clear();
    g_version = ReadConfigValue(configPath, CONFIG_KEY_VERSION);
    g_softName = ReadConfigValue(configPath, CONFIG_KEY_SOFT_NAME);
    g_outputDir = ReadConfigValue(configPath, CONFIG_KEY_OUTPUT);
}

std::string DefaultOutputDir() {
    QString videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    if (videos.isEmpty()) return EmptyOutputFallbackDir();
    return StripTrailingSlash(videos.toStdString());
}

std::string EmptyOutputFallbackDir() { return StripTrailingSlash(QDir::homePath().toStdString()); }

namespace {

constexpr const char* kScriptPrefix = "input-";
constexpr const char* kScriptSuffix = ".avs";

// The process id in a script name of ours, 0 for any other name.
pid_t ScriptOwner(const std::string& name) {
    const size_t prefix = std::strlen(kScriptPrefix), suffix = std::strlen(kScriptSuffix);
    if (name.size() <= prefix + suffix || name.compare(0, prefix, kScriptPrefix) != 0 ||
        name.compare(name.size() - suffix, suffix, kScriptSuffix) != 0)
        return 0;
    const std::string digits = name.substr(prefix, name.size() - prefix - suffix);
    // At most nine decimal digits and no leading zero: input-4821.avs gives 4821, while
    // input-0.avs and input-04821.avs give 0 and are left alone.
    if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos || digits[0] == '0')
        return 0;
    return static_cast<pid_t>(std::atol(digits.c_str()));
}

// A process that no longer exists (one of another user still counts as alive).
bool ProcessGone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

void RemoveStaleScripts(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    while (const dirent* entry = ::readdir(dir)) {
        const pid_t owner = ScriptOwner(entry->d_name);
        // The caller's own script and those of live processes are kept; folder ends with '/', so
        // appending the entry name forms its path.
        if (owner > 0 && owner != ::getpid() && ProcessGone(owner))
            ::unlink((folder + entry->d_name).c_str());
    }
    ::closedir(dir);
}

}  // namespace

std::string ProcessScriptPath() {
    const std::string folder = GetInstanceDir();
    RemoveStaleScripts(folder);
    return folder + kScriptPrefix + std::to_string(::getpid()) + kScriptSuffix;
}

// Makes the text absolute against the home folder: ~ becomes home, ~/x becomes home/x, and a
// relative x becomes home/x. QDir::cleanPath then folds . and .., so ~/a/../b/ ends as home/b
// without the trailing slash.
std::string AbsoluteOutputDir(const std::string& text) {
    const QString home = QString::fromStdString(EmptyOutputFallbackDir());
    QString folder = QString::fromStdString(text);
    if (folder == QStringLiteral("~"))
        folder = home;
    else if (folder.startsWith(QStringLiteral("~/")))
        folder = home + folder.mid(1);
    else if (!folder.startsWith('/'))
        folder = home + '/' + folder;
    return StripTrailingSlash(QDir::cleanPath(folder).toStdString());
}

std::string GetModuleDir() { return ExecutableDir(); }
std::string GetInstanceDir() { return ExecutableDir(); }
std::string GetProgramDir() { return ExecutableDir(); }

// A trailing '/' is added so the override has the same form as the executable's folder; an empty
// string removes the override.
void SetProgramDirOverride(const std::string& dir) {
    std::lock_guard<std::mutex> lock(g_dirMutex);
    g_programDirOverride = dir;
    if (!g_programDirOverride.empty() && g_programDirOverride.back() != '/')
        g_programDirOverride += '/';
}

// Truncates toward zero: NaN, zero and negatives give 0, values at or past INT_MAX give INT_MAX,
// and 59.9 gives 59.
int WholeSeconds(double seconds) {
    if (!(seconds > 0.0)) return 0;
    if (seconds >= static_cast<double>(INT_MAX)) return INT_MAX;
    return static_cast<int>(seconds);
}

// 3725 seconds gives 01:02:05; hours are not capped, so 360000 gives 100:00:00.
int SecondsToHms(int seconds, std::string* text) {
    if (!text) return 0;
    *text = textutil::FormatC("%02d:%02d:%02d", seconds / 3600, (seconds % 3600) / 60,
                              seconds % 60);
    return 1;
}

int HmsToSeconds(int* seconds, const char* text) {
    if (!seconds || !text) return 0;
    int h = 0, m = 0, s = 0;
    // Each %02d reads at most two digits; fewer than three converted fields reject the text and
    // leave *seconds untouched.
    if (std::sscanf(text, "%02d:%02d:%02d", &h, &m, &s) < 3) return 0;
    *seconds = h * 3600 + m * 60 + s;
    return 1;
}

int FileNamePart(const std::string& path, std::string* name) {
    if (path.empty() || !name) return 0;
    size_t slash = path.find_last_of('/');
    *name = slash == std::string::npos ? path : path.substr(slash + 1);
    return 1;
}

// Returns 0 only when a folder was created. An existing folder, a name without any '/' such as
// out, or an unreadable working directory gives -1. A relative path containing '/' is first joined
// to the working directory; one trailing '/' is dropped, and / alone stays /.
int EnsureFolder(const std::string& text) {
    std::string folder = text;
    if (!folder.empty() && folder.back() == '/') folder.pop_back();
    if (folder.empty()) folder = text.empty() ? std::string() : "/";
    if (folder.empty()) return -1;
    if (::chdir(folder.c_str()) == 0) return -1;
    if (folder.find('/') == std::string::npos) return -1;
    if (folder[0] != '/') {
        char cwd[PATH_MAX];
        if (!::getcwd(cwd, sizeof(cwd))) return -1;
        folder = StripTrailingSlash(std::string(cwd)) + "/" + folder;
    }
    return EnsureAbsoluteFolder(folder);
}

std::string MakeOutputBase(const std::string& sourcePath, const std::string& outputDir) {
    size_t slash = sourcePath.find_last_of('/');
    std::string name = slash == std::string::npos ? sourcePath : sourcePath.substr(slash + 1);
    // Without an extension the whole name is the base; a leading dot starts a
    // hidden name, not an extension.
    size_t dot = name.find_last_of('.');
    // /src/clip.v1.mp4 with /out gives /out/clip.v1; .hidden keeps its whole name.
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    std::string base = outputDir;
    if (base.empty() || base.back() != '/') base += '/';
    return base + name;
}
