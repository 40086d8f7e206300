/*
 * Starts Pellux: registers the linked-in images, maps the main-frame icon, names the application,
 * opens the x-plus.smf skin beside the executable, then runs the codec dialog modally.
 * ExitInstance shuts the skin kit down.
 */
#include "CPelluxApp.h"

#include "CPelluxDlg.h"
#include "PelluxTemplates.h"
#include "ResourceImages.h"
#include "SkinKit.h"

#include <QCoreApplication>
#include <QDir>

static void InitPelluxImages()
{
    // The images live in a static library; this pulls them in.
    Q_INIT_RESOURCE(ostrade_images);
}

CPelluxApp::CPelluxApp() = default;

bool CPelluxApp::InitInstance()
{
    InitPelluxImages();
    platform::MapImageResource(IDR_MAINFRAME, QStringLiteral(":/images/pellux/128.png"));
    // The title of the program's message boxes.
    QCoreApplication::setApplicationName(QStringLiteral("Pellux"));

    const QString skin = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("x-plus.smf"));
    platform::SkinKitStartup();
    platform::SkinKitOpenSkin(skin.toStdString());
    platform::SkinKitUseDialogSkin("Dialog_child");

    CPelluxDlg dlg(nullptr);
    // m_pMainWnd points at a stack object, so it is set only while the dialog runs and cleared
    // before dlg goes out of scope.
    m_pMainWnd = &dlg;
    dlg.DoModal();
    m_pMainWnd = nullptr;
    return false;
}

int CPelluxApp::ExitInstance()
{
    platform::SkinKitShutdown();
    return 0;
}
