// A small chooser of one folder, around the desktop's folder dialog.
#pragma once

#include <string>

class QWidget;

class CFolderChooser {
public:
    CFolderChooser() = default;
    // The prompt shown above the folders; a null text changes nothing.
    void SetTitle(const char* text);
    // 0 when the user cancelled, 1 when no folder path could be had, 2 when
    // *path holds the chosen folder.
    int Browse(QWidget* owner, std::string* path);

    unsigned m_ulFlags = 0;
    std::string m_szDisplayName;
    std::string m_szTitle;
};
