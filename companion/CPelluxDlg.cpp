/*
 * Runs Pellux's codec dialog: the constructor sets the icon and the About action, DoDataExchange
 * binds each codec pack's link and check box to its control id, and OnInitDialog ticks the listed
 * boxes and points each link at its pack's home page. CheckBox and Link map a control id to the
 * slot of the pack with that id, so the pack table's order decides which array entry each control
 * uses. OnOK launches the ticked installers hidden and reports the first failure.
 */
#include "CPelluxDlg.h"

#include "CPelluxAboutDlg.h"
#include "MessageBox.h"
#include "PelluxTemplates.h"
#include "ResourceImages.h"
#include "SkinKit.h"

#include <optional>

using namespace platform;

CPelluxDlg::CPelluxDlg(QWidget* parent) : CDialog(PelluxDialogTemplate(), parent)
{
    m_hIcon.addPixmap(LoadIconResource(IDR_MAINFRAME));
    m_hIcon.addPixmap(QPixmap(QStringLiteral(":/images/pellux/pellux-64.png")));
    showAbout = [] {
        CPelluxAboutDlg about;
        about.DoModal();
    };
}

void CPelluxDlg::DoDataExchange(bool saveAndValidate)
{
    CDialog::DoDataExchange(saveAndValidate);
    // Controls are bound only on the loading pass; nothing is read back when saving.
    if (saveAndValidate)
        return;
    const auto& packs = CodecPacks();
    // Slot i of m_links and m_checks belongs to pack i, so the pack table can hold at most six
    // entries.
    for (size_t i = 0; i < packs.size(); ++i)
        DDX_Control(packs[i].linkId, m_links[i]);
    for (size_t i = 0; i < packs.size(); ++i)
        DDX_Control(packs[i].checkId, m_checks[i]);
}

QCheckBox* CPelluxDlg::CheckBox(int id)
{
    const auto& packs = CodecPacks();
    for (size_t i = 0; i < packs.size(); ++i)
        if (packs[i].checkId == id)
            return &m_checks[i];
    return nullptr;
}

CUrlLink* CPelluxDlg::Link(int id)
{
    const auto& packs = CodecPacks();
    for (size_t i = 0; i < packs.size(); ++i)
        if (packs[i].linkId == id)
            return &m_links[i];
    return nullptr;
}

bool CPelluxDlg::OnInitDialog()
{
    CDialog::OnInitDialog();

    // The About item: title-bar menus cannot be extended here, so the dialog
    // offers it in its own context menu.
    const QString about = LoadPelluxString(IDS_ABOUTBOX);
    if (!about.isEmpty()) {
        AppendSystemMenuSeparator();
        AppendSystemMenuItem(IDM_ABOUTBOX, about);
    }
    setWindowIcon(m_hIcon);

    // CheckBox and Link return null for an id no pack has, so every id listed here must be a
    // pack's own check or link id.
    for (int id : {1000, 1002, 1004, 1008, 1006, 1010})
        CheckBox(id)->setChecked(true);
    for (int id : {1001, 1003, 1005, 1009, 1007, 1011}) {
        CUrlLink* link = Link(id);
        link->SetLinkTarget(CodecPackByLink(id).homePage);
        link->SetUnderlineStyle(1);
        SkinKitDetachWindow(link);
    }
    return true;
}

void CPelluxDlg::OnOK()
{
    // One pack after another, in this order, before the dialog closes. A
    // download that nothing could start is not dropped in silence: the links'
    // failure report, once, for the first failure.
    std::optional<int> failure;
    for (int id : {1000, 1004, 1002, 1008, 1006, 1010}) {
        if (!CheckBox(id)->isChecked())
            continue;
        const int result = CUrlLink::LaunchTarget(CodecPackByCheck(id).installer, SW_HIDE);
        // A result of 32 or less counts as a failure; only the first is kept, so one message shows
        // however many fail.
        if (result <= 32 && !failure)
            failure = result;
    }
    if (failure) {
        MessageBeep(MB_ICONEXCLAMATION);
        CUrlLink::ReportLaunchError(this, *failure);
    }
    // The dialog closes after the launches whether or not any of them started.
    CDialog::OnOK();
}

void CPelluxDlg::OnSysCommand(unsigned command)
{
    // The low four bits of the command are masked off before comparing with IDM_ABOUTBOX.
    if ((command & 0xFFF0) == IDM_ABOUTBOX) {
        if (showAbout)
            showAbout();
        return;
    }
    CDialog::OnSysCommand(command);
}
