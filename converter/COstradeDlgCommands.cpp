// The main dialog's smaller commands: the More... menu, help, About and
// Configure, and the output folder's Browse and Open.
#include "COstradeDlg.h"


#include "CAboutDlg.h"
#include "CConfigureDlg.h"
#include "CFolderChooser.h"
#include "FileDialogs.h"
#include "HtmlHelp.h"
#include "MessageBox.h"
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

namespace {

// Opens the folder; when that fails the user is told, rather than nothing happening.
void OpenFolderOrSay(QWidget* owner, const std::string& folder) {
    const int result = pf::ShellOpen(folder, pf::SW_SHOWNORMAL);
    if (result > 32) return;
    std::string why;
    switch (result) {
    case pf::ERROR_FILE_NOT_FOUND:
    case pf::ERROR_PATH_NOT_FOUND: why = "The folder does not exist."; break;
    case pf::SE_ERR_NOASSOC: why = "No application is set up to open folders."; break;
    case pf::SE_ERR_ACCESSDENIED: why = "Access to the folder was denied."; break;
    default: why = "The system could not start the folder's application."; break;
    }
    pf::MessageBox(owner, "Unable to open the output folder:\n\n\"" + folder + "\"\n\n" + why, "Warning",
                   pf::MB_OK | pf::MB_ICONEXCLAMATION);
}

}  // namespace

void COstradeDlg::OpenOutputFolder() {
    const QString text = m_editOutputDir.text();
    // An empty box opens the folder a run would write to.
    if (text.isEmpty()) {
        OpenFolderOrSay(this, EmptyOutputFallbackDir());
        return;
    }
    // The box names a folder on this computer: it is opened as the absolute
    // folder a run writes to, never taken for an address or an option.
    OpenFolderOrSay(this, AbsoluteOutputDir(text.toStdString()));
}

void COstradeDlg::ShowAbout() {
    CAboutDlg about;
    about.DoModal();
}

void COstradeDlg::ShowConfigure() {
    CConfigureDlg configure(nullptr);
    configure.DoModal();
}
