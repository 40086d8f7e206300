// File and folder choosers, popup menus at the cursor: thin layers over Qt's
// dialogs and menus, each with a hook that tests use to answer in place of a
// user.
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

// A popup menu item; id 0 with separator set is a separator.
struct PopupItem {
    int id = 0;
    std::string text;
    bool separator = false;
    bool enabled = true;
};
// Answers a popup menu: the chosen command id, 0 for none.
using PopupMenuHook = std::function<int(const std::vector<PopupItem>&, QPoint screenPos)>;
void SetPopupMenuHook(PopupMenuHook hook);
// Shows the items at screenPos and returns the chosen id (0 for none).
int TrackPopupMenu(QWidget* owner, const std::vector<PopupItem>& items, QPoint screenPos);
// Where the mouse pointer is, in screen coordinates.
QPoint GetCursorPos();
