// Opening addresses and files the way the desktop does, and starting the
// desktop's web browser. Programs are started detached with an argument
// vector, never through a shell. Results use the ShellExecute and WinExec
// codes that callers test: above 32 (ShellExecute) or 31 (WinExec) is success.
#pragma once

#include "WinStyles.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace platform {

// Result codes.
constexpr int SE_ERR_OUT_OF_MEMORY = 0;
constexpr int ERROR_FILE_NOT_FOUND = 2;
constexpr int ERROR_PATH_NOT_FOUND = 3;
constexpr int SE_ERR_ACCESSDENIED = 5;
constexpr int SE_ERR_OOM = 8;
constexpr int ERROR_BAD_FORMAT = 11;
constexpr int SE_ERR_SHARE = 26;
constexpr int SE_ERR_ASSOCINCOMPLETE = 27;
constexpr int SE_ERR_DDETIMEOUT = 28;
constexpr int SE_ERR_DDEFAIL = 29;
constexpr int SE_ERR_DDEBUSY = 30;
constexpr int SE_ERR_NOASSOC = 31;
constexpr int SE_ERR_DLLNOTFOUND = 32;
constexpr int kShellSuccess = 42;  // what a successful open returns
constexpr int kExecSuccess = 33;   // what a successful start returns

// The "open" verb on an address (scheme://...) or a file or folder path,
// through xdg-open. A path that does not exist fails with
// ERROR_FILE_NOT_FOUND (or ERROR_PATH_NOT_FOUND when its folder is missing)
// without starting anything; so does SE_ERR_NOASSOC when xdg-open would find
// no way to open it: no browser ($BROWSER, x-www-browser, www-browser and the
// other well-known ones), for a file no mailcap or mimeopen viewer, and the
// desktop names no application for the address's scheme or the file's type
// (asked of xdg-mime, all questions within one short time limit). xdg-open itself runs detached: nothing
// waits for the program it starts. The show command is accepted for the
// callers' sake: the desktop decides how the opened program shows itself.
int ShellOpen(const std::string& target, int showCommand);

// The command that opens ".htm" files: the Exec line of the desktop's default
// web browser entry (mimeapps.list), its file or address placeholder written
// as %1 (for example: firefox-esr %1). Empty when there is none.
std::string HtmOpenCommand();

// Splits a command in the desktop entry Exec manner: arguments separated by
// blanks, double quotes group, backslash escapes inside quotes.
std::vector<std::string> SplitExecLine(const std::string& command);

// Starts argv[0] (searched in PATH) detached; WinExec codes: kExecSuccess,
// ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, SE_ERR_ACCESSDENIED,
// ERROR_BAD_FORMAT, or 0 (out of resources, or an empty argv).
int RunDetached(const std::vector<std::string>& argv, int showCommand);

// Seam for tests: the function that starts a program in place of the real
// spawn; it returns 0 when started, else an errno value. Empty restores it.
using SpawnFunction = std::function<int(const std::vector<std::string>& argv)>;
void SetSpawnFunction(SpawnFunction spawn);
// Seam for tests: answers a question program (argv, such as xdg-mime) with
// what it would print on its standard output. Empty restores the real run.
using QueryFunction = std::function<std::string(const std::vector<std::string>& argv)>;
void SetQueryFunction(QueryFunction query);
// Seam for tests: what HtmOpenCommand answers. Empty restores the real one.
void SetHtmOpenCommandProvider(std::function<std::string()> provider);
// Seam for tests: the time limit that the desktop's answers within one open
// share (3 s). Zero restores it.
void SetQueryTimeLimit(std::chrono::milliseconds limit);

}  // namespace platform
