/*
 * Runs the desktop folder dialog under the stored title. Browse writes *path and sets
 * m_szDisplayName to the folder's last name part only when an existing directory was chosen.
 */
#include "CFolderChooser.h"

#include <QFileInfo>

#include "FileDialogs.h"

void CFolderChooser::SetTitle(const char* text) {
    if (text) m_szTitle = text;
}

int CFolderChooser::Browse(QWidget* owner, std::string* path) {
    if (!path) return 1;
    std::string chosen;
    const int r = RunFolderDialog(owner, m_szTitle, &chosen);
    if (r == FOLDER_CANCELLED) return 0;
    if (r != FOLDER_CHOSEN || chosen.empty() || !QFileInfo(QString::fromStdString(chosen)).isDir()) return 1;
    *path = chosen;
    m_szDisplayName = QFileInfo(QString::fromStdString(chosen)).fileName().toStdString();
    return 2;
}
