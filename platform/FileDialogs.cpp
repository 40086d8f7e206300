/*
 * Parses filter texts into descriptions and pattern lists, matches names against them, and runs
 * Qt's open-file and folder dialogs. Each runner first checks its hook under a shared mutex; when
 * a hook is set, the runner returns the hook's answer without showing anything. The hook is called
 * while the mutex is held, so it must not set a hook itself.
 */
#include "FileDialogs.h"

#include <QCursor>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QRegularExpression>

#include <mutex>

namespace {

std::mutex g_hookLock;
FileDialogHook g_fileHook;
FolderDialogHook g_folderHook;

std::string Trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

// "*.mov" -> "*.[mM][oO][vV]", so that the dialog matches any case.
QString AnyCasePattern(const std::string& pattern) {
    // As in MatchesFilter, "*.*" means every file, names without a dot included.
    if (pattern == "*.*") return QStringLiteral("*");
    QString out;
    for (QChar c : QString::fromStdString(pattern)) {
        // Only letters with two distinct cases get a bracket pair; other characters, wildcards
        // included, pass through unchanged.
        if (c.isLetter() && c.toLower() != c.toUpper())
            out += QStringLiteral("[%1%2]").arg(c.toLower()).arg(c.toUpper());
        else
            out += c;
    }
    return out;
}

}  // namespace

std::vector<FileFilter> ParseFilterText(const std::string& filterText) {
    std::vector<FileFilter> filters;
    std::vector<std::string> parts;
    std::string cur;
    for (char c : filterText) {
        if (c == '|') {
            parts.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    // A trailing empty piece is not kept, and a last piece without a partner is skipped by the
    // pair loop. "Movies|*.mov; *.mp4|All|*.*||" gives the pieces Movies, "*.mov; *.mp4", All,
    // "*.*" and "", and so two filters.
    if (!cur.empty()) parts.push_back(cur);
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].empty() && parts[i + 1].empty()) break;  // the closing "||"
        FileFilter f;
        f.description = Trim(parts[i]);
        std::string pat;
        // The appended ';' flushes the last pattern; empty pieces, such as those between ";;", are
        // skipped.
        for (char c : parts[i + 1] + ";") {
            if (c == ';') {
                pat = Trim(pat);
                if (!pat.empty()) f.patterns.push_back(pat);
                pat.clear();
            } else {
                pat += c;
            }
        }
        filters.push_back(f);
    }
    return filters;
}

bool MatchesFilter(const FileFilter& filter, const std::string& name) {
    for (const std::string& p : filter.patterns) {
        if (p == "*.*" || p == "*") return true;
        // The wildcard becomes an anchored expression, so "*.mov" matches the whole name
        // "clip.MOV" but not "clip.mov.bak".
        const QRegularExpression re(
            QRegularExpression::wildcardToRegularExpression(QString::fromStdString(p)),
            QRegularExpression::CaseInsensitiveOption);
        if (re.match(QString::fromStdString(name)).hasMatch()) return true;
    }
    return false;
}

void SetFileDialogHook(FileDialogHook hook) {
    std::lock_guard lock(g_hookLock);
    g_fileHook = std::move(hook);
}

bool RunOpenFileDialog(QWidget* owner, const FileDialogRequest& request, std::vector<std::string>* paths) {
    {
        std::lock_guard lock(g_hookLock);
        if (g_fileHook) return g_fileHook(request, paths);
    }
    QStringList nameFilters;
    for (const FileFilter& f : request.filters) {
        QStringList pats;
        for (const std::string& p : f.patterns) pats << AnyCasePattern(p);
        // Each entry reads like "Movies (*.[mM][oO][vV] ...)". The same strings are used to
        // preselect initialFilter, and an index outside the list leaves the selection to Qt.
        nameFilters << QStringLiteral("%1 (%2)").arg(QString::fromStdString(f.description), pats.join(' '));
    }
    QFileDialog dialog(owner, QString::fromStdString(request.title));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(request.multiSelect ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    dialog.setNameFilters(nameFilters);
    if (request.initialFilter >= 0 && request.initialFilter < nameFilters.size())
        dialog.selectNameFilter(nameFilters[request.initialFilter]);
    if (dialog.exec() != QDialog::Accepted) return false;
    // On Cancel, paths is left untouched. A null paths still reports the user's choice.
    if (paths) {
        paths->clear();
        for (const QString& f : dialog.selectedFiles()) paths->push_back(f.toStdString());
    }
    return true;
}

void SetFolderDialogHook(FolderDialogHook hook) {
    std::lock_guard lock(g_hookLock);
    g_folderHook = std::move(hook);
}

int RunFolderDialog(QWidget* owner, const std::string& title, std::string* path) {
    // A null path is refused before any hook runs.
    if (!path) return FOLDER_NO_PATH;
    {
        std::lock_guard lock(g_hookLock);
        if (g_folderHook) return g_folderHook(title, path);
    }
    const QString dir = QFileDialog::getExistingDirectory(owner, QString::fromStdString(title), QDir::homePath(),
                                                          QFileDialog::ShowDirsOnly);
    if (dir.isEmpty()) return FOLDER_CANCELLED;
    const QFileInfo info(dir);
    // A chosen name that is not a directory yields FOLDER_NO_PATH rather than Cancel.
    if (!info.isDir()) return FOLDER_NO_PATH;
    *path = QDir::cleanPath(info.absoluteFilePath()).toStdString();
    return FOLDER_CHOSEN;
}

QPoint GetCursorPos() { return QCursor::pos(); }
