#include "COstradeApp.h"

#include "COstradeDlg.h"
#include "OstradeGlobals.h"
#include "Settings.h"
#include "SkinKit.h"
#include "Trace.h"

std::string g_configPath;
std::atomic<int> g_convertItem{0};
int g_shutdownWhenDone = 0;
int g_simultaneousProcesses = 2;

bool COstradeApp::InitInstance() {
    const std::string skinPath = GetModuleDir() + "x-plus.smf";
    platform::SkinKitStartup();
    platform::SkinKitOpenSkin(skinPath);
    platform::SkinKitUseDialogSkin("Dialog");

    COstradeDlg dlg;
    dlg.DoModal();
    return false;
}

int COstradeApp::ExitInstance() {
    platform::SkinKitShutdown();
    TraceClose();
    return 0;
}

unsigned ConvertThreadProc(void* dialog) {
    if (!dialog) return 0;
    platform::SkinKitStartup();
    static_cast<COstradeDlg*>(dialog)->RunConversion();
    return 0;
}

void OnConvertProgress(int percent, void* user) {
    if (!user) return;
    auto* dlg = static_cast<COstradeDlg*>(user);
    // The row is the one being converted now, not when the update arrives.
    const int row = g_convertItem.load();
    // A row's bar never goes back: the external encoder reports a line at or
    // past the row's whole length as 1.
    dlg->PostToUiThread([dlg, row, percent] {
        if (percent > dlg->m_listFiles.GetProgressPercent(row, COL_STATUS))
            dlg->m_listFiles.SetProgressPercent(row, COL_STATUS, percent);
    });
}
