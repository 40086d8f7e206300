// The main dialog's smaller commands: the More... menu, help, About and
// Configure, and the output folder's Browse and Open.
#include "COstradeDlg.h"

#include <QDir>
#include <QFileInfo>

#include "CAboutDlg.h"
#include "CConfigureDlg.h"
#include "CFolderChooser.h"
#include "FileDialogs.h"
#include "HtmlHelp.h"
#include "OstradeGlobals.h"
#include "ProfileString.h"
#include "Settings.h"
#include "Shell.h"
#include "WinStyles.h"

namespace pf = platform;

void COstradeDlg::ShowMoreMenu() {
    pf::CMenu menu;
    menu.LoadMenu(MoreMenuTemplate());
    if (pf::CMenu* popup = menu.GetSubMenu(0)) {
        const QPoint at = GetCursorPos();
        popup->TrackPopupMenu(0, at.x(), at.y(), this, [this](unsigned id) { OnCommand(static_cast<int>(id)); });
    }
    menu.DestroyMenu();
}

int COstradeDlg::ShowHelp() {
    const std::string path = GetProgramDir() + "help.chm";
    return HtmlHelp(nullptr, path, HH_DISPLAY_TOPIC, 0) != nullptr ? 1 : 0;
}

bool COstradeDlg::OnHelpInfo() {
    ShowHelp();
    return true;
}

int COstradeDlg::BrowseOutputFolder() {
    CFolderChooser chooser;
    chooser.SetTitle("Please select output directory:");
    std::string path;
    const int r = chooser.Browse(this, &path);
    if (r != 2) return r;
    // Stored without a trailing separator; the root stays "/".
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    m_editOutputDir.setText(QString::fromStdString(path));
    WritePrivateProfileStringA("Config", "Output", path.c_str(), g_configPath.c_str());
    return r;
}

void COstradeDlg::OpenOutputFolder() {
    const QString text = m_editOutputDir.text();
    if (text.isEmpty()) {
        pf::ShellOpen(std::string(), pf::SW_SHOWNORMAL);
        return;
    }
    // The box names a folder on this computer: it is opened as the absolute
    // folder a run writes to, never taken for an address or an option.
    pf::ShellOpen(AbsoluteOutputDir(text.toStdString()), pf::SW_SHOWNORMAL);
}

void COstradeDlg::ShowAbout() {
    CAboutDlg about;
    about.DoModal();
}

void COstradeDlg::ShowConfigure() {
    CConfigureDlg configure(nullptr);
    configure.DoModal();
}
