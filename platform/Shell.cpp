#include "Shell.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {

namespace {

std::mutex g_seamMutex;
SpawnFunction g_spawn;
QueryFunction g_query;
std::function<std::string()> g_htmProvider;

// A question to the desktop answers at once; one that does not is no reason
// to hold the window up. All the questions of one open share this limit.
constexpr std::chrono::milliseconds kQueryLimit = std::chrono::seconds(3);
std::chrono::milliseconds g_queryLimit = kQueryLimit;
using Deadline = std::chrono::steady_clock::time_point;

// Starts argv[0] (searched in PATH) with stdin on /dev/null, default
// signals and no descriptor of ours. Its standard output goes to outputFd
// (its errors nowhere) when that is given. A detached program gets a session
// of its own, so that it outlives us and takes no signal of ours; any other a
// process group of its own, so that it can be ended with its helpers.
int StartProgram(const std::vector<std::string>& argv, int outputFd, bool detached, pid_t* pid)
{
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (outputFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, outputFd, 1);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, (detached ? POSIX_SPAWN_SETSID : POSIX_SPAWN_SETPGROUP) |
                                        POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attr, 0);
    sigset_t none, pipeSignal;
    sigemptyset(&none);
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &pipeSignal);
    const int rc = posix_spawnp(pid, args[0], &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    return rc;
}

// Starts the program detached; a detached thread reaps it so that no zombie
// stays behind.
int SpawnDetached(const std::vector<std::string>& argv)
{
    {
        std::lock_guard lock(g_seamMutex);
        if (g_spawn)
            return g_spawn(argv);
    }
    pid_t pid = 0;
    const int rc = StartProgram(argv, -1, true, &pid);
    if (rc != 0)
        return rc;
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return 0;
}

// What a question program prints on its standard output; "" when it could
// not be started (no xdg-utils: nothing can open anything); nullopt when it
// gave no answer in time, and it is then ended with everything it started.
std::optional<std::string> RunQuery(const std::vector<std::string>& argv, Deadline deadline)
{
    {
        std::lock_guard lock(g_seamMutex);
        if (g_query)
            return g_query(argv);
    }
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return std::nullopt;
    pid_t pid = 0;
    const int rc = StartProgram(argv, out[1], false, &pid);
    close(out[1]);
    if (rc != 0) {
        close(out[0]);
        return rc == ENOENT ? std::optional<std::string>("") : std::nullopt;
    }
    std::string text;
    bool answered = false;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd p{out[0], POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        char buffer[512];
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            answered = n == 0;
            break;
        }
        text.append(buffer, static_cast<size_t>(n));
    }
    close(out[0]);
    if (!answered)
        kill(-pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!answered)
        return std::nullopt;
    return text;
}

bool HasScheme(const std::string& target)
{
    static const std::regex scheme("^[A-Za-z][A-Za-z0-9+.-]*:");
    // "c:..." would be a drive letter elsewhere; here a scheme needs two letters.
    std::smatch m;
    return std::regex_search(target, m, scheme) && m.length(0) > 2;
}

std::string EnvOr(const char* name, const std::string& fallback)
{
    const char* v = std::getenv(name);
    return v && *v ? std::string(v) : fallback;
}

std::vector<std::string> SplitColon(const std::string& s)
{
    std::vector<std::string> out;
    std::stringstream ss(s);
    std::string part;
    while (std::getline(ss, part, ':'))
        if (!part.empty())
            out.push_back(part);
    return out;
}

std::string Trim(const std::string& s)
{
    const auto b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos)
        return {};
    const auto e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// Values of `key` in the [group] of an ini-like desktop file.
std::string ReadDesktopKey(const std::filesystem::path& file, const std::string& group, const std::string& key)
{
    std::ifstream in(file);
    std::string line;
    bool inGroup = false;
    while (std::getline(in, line)) {
        line = Trim(line);
        if (line.empty() || line[0] == '#')
            continue;
        if (line.front() == '[') {
            inGroup = line == "[" + group + "]";
            continue;
        }
        if (!inGroup)
            continue;
        const auto eq = line.find('=');
        if (eq != std::string::npos && Trim(line.substr(0, eq)) == key)
            return Trim(line.substr(eq + 1));
    }
    return {};
}

std::vector<std::filesystem::path> DataDirs()
{
    std::vector<std::filesystem::path> dirs;
    const std::string home = EnvOr("HOME", "/");
    dirs.emplace_back(EnvOr("XDG_DATA_HOME", home + "/.local/share"));
    for (const std::string& d : SplitColon(EnvOr("XDG_DATA_DIRS", "/usr/local/share:/usr/share")))
        dirs.emplace_back(d);
    return dirs;
}

std::string DefaultBrowserDesktopId()
{
    const std::string home = EnvOr("HOME", "/");
    std::vector<std::filesystem::path> lists;
    lists.emplace_back(std::filesystem::path(EnvOr("XDG_CONFIG_HOME", home + "/.config")) / "mimeapps.list");
    for (const std::string& d : SplitColon(EnvOr("XDG_CONFIG_DIRS", "/etc/xdg")))
        lists.emplace_back(std::filesystem::path(d) / "mimeapps.list");
    for (const auto& d : DataDirs()) {
        lists.emplace_back(d / "applications" / "mimeapps.list");
        lists.emplace_back(d / "applications" / "defaults.list");
    }
    for (const char* type : {"x-scheme-handler/http", "text/html"}) {
        for (const auto& list : lists) {
            std::stringstream ids(ReadDesktopKey(list, "Default Applications", type));
            std::string id;
            while (std::getline(ids, id, ';')) {
                id = Trim(id);
                if (id.empty())
                    continue;
                for (const auto& d : DataDirs())
                    if (std::filesystem::exists(d / "applications" / id))
                        return id;
            }
        }
    }
    return {};
}

// The Exec line with its field codes: the first file or address code becomes
// %1, the others go.
std::string ExecToCommand(const std::string& exec)
{
    std::string out;
    bool placed = false;
    for (size_t i = 0; i < exec.size(); ++i) {
        if (exec[i] != '%' || i + 1 >= exec.size()) {
            out += exec[i];
            continue;
        }
        const char code = exec[++i];
        if (code == '%') {
            out += '%';
        } else if (code == 'u' || code == 'U' || code == 'f' || code == 'F') {
            if (!placed)
                out += "%1";
            placed = true;
        }
    }
    return Trim(out);
}

std::string FirstLine(const std::string& text)
{
    return Trim(text.substr(0, text.find('\n')));
}

std::string SchemeOf(const std::string& address)
{
    std::string scheme = address.substr(0, address.find(':'));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return scheme;
}

// The type xdg-open chooses the program by: the scheme's handler for an
// address, the file's type for a path. Empty when it cannot be told.
std::string OpenTypeOf(const std::string& argument, bool address, Deadline deadline)
{
    if (address) {
        const std::string scheme = SchemeOf(argument);
        // A file address opens as the file it names, whatever its scheme says.
        return scheme == "file" ? std::string() : "x-scheme-handler/" + scheme;
    }
    std::error_code ec;
    if (std::filesystem::is_directory(argument, ec))
        return "inode/directory";
    const auto answer = RunQuery({"xdg-mime", "query", "filetype", argument}, deadline);
    if (!answer)
        return {};
    std::string type = FirstLine(*answer);
    type = Trim(type.substr(0, type.find(';')));
    return type.find('/') != std::string::npos ? type : std::string();
}

// True only when the desktop says for sure that no program opens the type.
bool NoDefaultApplication(const std::string& type, Deadline deadline)
{
    if (type.empty())
        return false;
    const auto answer = RunQuery({"xdg-mime", "query", "default", type}, deadline);
    return answer && FirstLine(*answer).empty();
}

// `which`: an executable file named so, directly when the name holds a '/',
// else in PATH.
bool ProgramExists(const std::string& name)
{
    if (name.empty())
        return false;
    if (name.find('/') != std::string::npos) {
        std::error_code ec;
        return access(name.c_str(), X_OK) == 0 && std::filesystem::is_regular_file(name, ec);
    }
    for (const std::string& dir : SplitColon(EnvOr("PATH", "")))
        if (ProgramExists(dir + "/" + name))
            return true;
    return false;
}

// The programs xdg-open tries after the desktop's default application, in
// its generic way: for a file the mailcap and mimeopen viewers, then for
// anything $BROWSER's entries or, without it, the well-known browsers (the
// graphical ones are counted even without a display: when unsure, the open is
// left to xdg-open).
bool FallBackProgramExists(bool file)
{
    if (file && (ProgramExists("run-mailcap") || ProgramExists("mimeopen")))
        return true;
    std::string browsers = EnvOr("BROWSER", "");
    if (browsers == "xdg-open")
        browsers.clear();
    if (browsers.empty())
        browsers = "x-www-browser:firefox:iceweasel:seamonkey:mozilla:epiphany:konqueror:chromium:"
                   "chromium-browser:google-chrome:www-browser:links2:elinks:links:lynx:w3m";
    for (const std::string& entry : SplitColon(browsers)) {
        // The entry's first word is the program (the rest are its arguments).
        std::stringstream words(entry);
        std::string program;
        words >> program;
        if (program != "xdg-open" && ProgramExists(program))
            return true;
    }
    return false;
}

// True only when xdg-open would find no way to open the argument: no
// fall-back program, and the desktop names no application for its type.
bool NothingOpens(const std::string& argument, bool address)
{
    if (FallBackProgramExists(!address || SchemeOf(argument) == "file"))
        return false;
    std::chrono::milliseconds limit;
    {
        std::lock_guard lock(g_seamMutex);
        limit = g_queryLimit;
    }
    const Deadline deadline = std::chrono::steady_clock::now() + limit;
    return NoDefaultApplication(OpenTypeOf(argument, address, deadline), deadline);
}

}  // namespace

int ShellOpen(const std::string& target, int)
{
    if (target.empty())
        return ERROR_FILE_NOT_FOUND;
    std::string argument = target;
    const bool address = HasScheme(target);
    if (!address) {
        std::error_code ec;
        const std::filesystem::path p = std::filesystem::absolute(target, ec);
        if (ec)
            return ERROR_PATH_NOT_FOUND;
        if (!std::filesystem::exists(p, ec)) {
            const auto parent = p.parent_path();
            return std::filesystem::is_directory(parent, ec) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
        }
        // Absolute, so that a name starting with '-' cannot read as an option.
        argument = p.string();
    }
    if (NothingOpens(argument, address))
        return SE_ERR_NOASSOC;
    switch (SpawnDetached({"xdg-open", argument})) {
    case 0: return kShellSuccess;
    case ENOENT: return SE_ERR_NOASSOC;
    case EACCES:
    case EPERM: return SE_ERR_ACCESSDENIED;
    case ENOMEM: return SE_ERR_OOM;
    default: return SE_ERR_OUT_OF_MEMORY;
    }
}

std::string HtmOpenCommand()
{
    {
        std::lock_guard lock(g_seamMutex);
        if (g_htmProvider)
            return g_htmProvider();
    }
    const std::string id = DefaultBrowserDesktopId();
    if (id.empty())
        return {};
    for (const auto& d : DataDirs()) {
        const auto file = d / "applications" / id;
        if (std::filesystem::exists(file))
            return ExecToCommand(ReadDesktopKey(file, "Desktop Entry", "Exec"));
    }
    return {};
}

std::vector<std::string> SplitExecLine(const std::string& command)
{
    std::vector<std::string> args;
    std::string current;
    bool inArg = false, quoted = false;
    for (size_t i = 0; i < command.size(); ++i) {
        const char c = command[i];
        if (quoted) {
            if (c == '\\' && i + 1 < command.size()) {
                current += command[++i];
            } else if (c == '"') {
                quoted = false;
            } else {
                current += c;
            }
        } else if (c == '"') {
            quoted = true;
            inArg = true;
        } else if (c == ' ' || c == '\t') {
            if (inArg)
                args.push_back(current);
            current.clear();
            inArg = false;
        } else {
            current += c;
            inArg = true;
        }
    }
    if (inArg)
        args.push_back(current);
    return args;
}

int RunDetached(const std::vector<std::string>& argv, int)
{
    if (argv.empty() || argv[0].empty())
        return 0;
    switch (SpawnDetached(argv)) {
    case 0: return kExecSuccess;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM: return SE_ERR_ACCESSDENIED;
    case ENOEXEC: return ERROR_BAD_FORMAT;
    default: return 0;
    }
}

void SetSpawnFunction(SpawnFunction spawn)
{
    std::lock_guard lock(g_seamMutex);
    g_spawn = std::move(spawn);
}

void SetQueryFunction(QueryFunction query)
{
    std::lock_guard lock(g_seamMutex);
    g_query = std::move(query);
}

void SetHtmOpenCommandProvider(std::function<std::string()> provider)
{
    std::lock_guard lock(g_seamMutex);
    g_htmProvider = std::move(provider);
}

void SetQueryTimeLimit(std::chrono::milliseconds limit)
{
    std::lock_guard lock(g_seamMutex);
    g_queryLimit = limit.count() > 0 ? limit : kQueryLimit;
}

}  // namespace platform
