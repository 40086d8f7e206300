// File and folder choosers: thin layers over Qt's dialogs, each with a hook
// that tests use to answer in place of a user.
#pragma once

#include <QPoint>

#include <functional>
#include <string>
#include <vector>

class QWidget;

// One filter of a "description|patterns|...||" filter text.
struct FileFilter {
    std::string description;
    std::vector<std::string> patterns;  // trimmed, as written ("*.mov")
};
std::vector<FileFilter> ParseFilterText(const std::string& filterText);
// Whether name matches one of the patterns; extensions match in any case.
bool MatchesFilter(const FileFilter& filter, const std::string& name);

struct FileDialogRequest {
    std::string title;
    std::vector<FileFilter> filters;
    int initialFilter = 0;
    bool multiSelect = false;
};
// Answers a file dialog: true with the chosen paths, false for Cancel.
using FileDialogHook = std::function<bool(const FileDialogRequest&, std::vector<std::string>*)>;
void SetFileDialogHook(FileDialogHook hook);

// Runs an open-file dialog. False when the user cancelled.
bool RunOpenFileDialog(QWidget* owner, const FileDialogRequest& request, std::vector<std::string>* paths);

// Folder chooser results.
enum : int {
    FOLDER_CANCELLED = 0,
    FOLDER_NO_PATH = 1,
    FOLDER_CHOSEN = 2,
};
// Answers a folder chooser: one of the results above and the chosen path.
using FolderDialogHook = std::function<int(const std::string& title, std::string* path)>;
void SetFolderDialogHook(FolderDialogHook hook);
int RunFolderDialog(QWidget* owner, const std::string& title, std::string* path);

// Where the mouse pointer is, in screen coordinates.
QPoint GetCursorPos();
