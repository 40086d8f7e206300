/*
 * Lays out the Configure dialog and moves two process-wide globals through it. The simultaneous
 * process count is shown in an edit box paired with an up-down control limited to 1 through 4. The
 * shutdown-when-finished flag is shown as a check box. OnInitDialog copies the globals into the
 * controls, OnOK writes them back, and Cancel leaves them untouched.
 */
#include "CConfigureDlg.h"

#include <cstdlib>

#include "OstradeGlobals.h"
#include "WinStyles.h"

namespace pf = platform;

pf::DialogTemplate ConfigureDialogTemplate() {
    using pf::ControlKind;
    pf::DialogTemplate t;
    t.resourceId = IDD_CONFIGURE;
    t.caption = "Configure";
    t.fontFamily = "Arial";
    t.pointSize = 10;
    t.cx = 162;
    t.cy = 79;
    t.style = pf::WS_POPUP | pf::WS_CAPTION | pf::WS_SYSMENU | pf::DS_MODALFRAME | pf::DS_SETFONT;
    // Every control gets WS_VISIBLE added to its style.
    auto add = [&t](int id, ControlKind kind, const char* text, std::uint32_t style, int x, int y, int cx, int cy) {
        pf::DialogControl c;
        c.id = id;
        c.kind = kind;
        c.text = text;
        c.style = style | pf::WS_VISIBLE;
        c.x = x;
        c.y = y;
        c.cx = cx;
        c.cy = cy;
        t.controls.push_back(c);
    };
    add(pf::IDOK, ControlKind::PushButton, "OK", pf::WS_TABSTOP, 28, 51, 37, 14);
    add(pf::IDCANCEL, ControlKind::PushButton, "Cancel", pf::WS_TABSTOP, 82, 51, 38, 14);
    add(pf::IDC_STATIC, ControlKind::Static, "Simultaneous process:", pf::SS_LEFT | pf::WS_GROUP, 23, 12, 79, 10);
    add(IDC_CFG_SHUTDOWN, ControlKind::CheckBox, "Shutdown PC when finished.",
        pf::BS_AUTOCHECKBOX | pf::BS_VCENTER | pf::WS_TABSTOP, 25, 29, 106, 12);
    // ES_NUMBER limits typing to digits; the spin control placed just right of it is its buddy.
    add(IDC_CFG_PROCESSES, ControlKind::Edit, "", pf::ES_NUMBER | pf::ES_AUTOHSCROLL | pf::WS_BORDER, 101, 11, 18, 12);
    add(IDC_CFG_SPIN, ControlKind::UpDown, "Spin2",
        pf::UDS_SETBUDDYINT | pf::UDS_ALIGNRIGHT | pf::UDS_AUTOBUDDY | pf::UDS_ARROWKEYS, 123, 10, 10, 14);
    add(pf::IDC_STATIC, ControlKind::GroupBox, "", pf::BS_GROUPBOX, 6, 2, 146, 70);
    return t;
}

CConfigureDlg::CConfigureDlg(QWidget* parent) : pf::CDialog(ConfigureDialogTemplate(), parent) {}

CConfigureDlg::~CConfigureDlg() = default;

void CConfigureDlg::DoDataExchange(bool saveAndValidate) {
    pf::CDialog::DoDataExchange(saveAndValidate);
    DDX_Control(IDC_CFG_SPIN, m_spinProcesses);
    DDX_Control(IDC_CFG_PROCESSES, m_editProcesses);
    DDX_Control(IDC_CFG_SHUTDOWN, m_chkShutdown);
}

bool CConfigureDlg::OnInitDialog() {
    pf::CDialog::OnInitDialog();
    // The spin is tied to the edit box and limited to 1 through 4, and both start at the current
    // global count.
    m_spinProcesses.SetBuddy(&m_editProcesses);
    m_editProcesses.setText(QString::number(g_simultaneousProcesses));
    m_spinProcesses.SetRange32(1, 4);
    m_spinProcesses.SetPos32(g_simultaneousProcesses);
    m_editProcesses.setText(QString::number(g_simultaneousProcesses));
    // Any non-zero stored flag shows as checked.
    m_chkShutdown.setChecked(g_shutdownWhenDone != 0);
    return true;
}

void CConfigureDlg::OnOK() {
    // Only the first character counts, as the box was read before.
    const std::string text = m_editProcesses.text().left(1).toStdString();
    // e.g. a box reading "12" keeps "1" and stores 1, while "3" stores 3.
    g_simultaneousProcesses = std::atoi(text.c_str());
    // The flag is stored as exactly 1 or 0.
    g_shutdownWhenDone = m_chkShutdown.isChecked() ? 1 : 0;
    pf::CDialog::OnOK();
}

// Cancel writes nothing back, so both globals keep their values.
void CConfigureDlg::OnCancel() { pf::CDialog::OnCancel(); }
