/*
 * Checks that a dialog template becomes a working Qt dialog. A sample template with one control of
 * each kind is built into widgets, and the tests check dialog-unit geometry, font mapping, tab
 * order, the up-down buddy, replacing a control, command routing, modal return values, data
 * exchange and the system menu. RecordingDialog is shared by the command and data-exchange tests:
 * it logs every command id before the base class handles it, and its flags let a test refuse
 * Cancel or bind a member control. Each test calls TestApp() first so one QApplication exists
 * before any widget is made.
 */
#include "DialogTemplate.h"
#include "QtTestApp.h"
#include "UpDownCtrl.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <QPushButton>
#include <QSlider>
#include <QTreeWidget>

using namespace platform;

namespace {

// The controls are listed in tab order: TabOrderFollowsTheTemplate expects the tab stops to come
// in this sequence. Sizes are in dialog units, not pixels. The static and the group box share
// IDC_STATIC, so no test looks them up by id. The custom control's class string becomes its
// objectName.
DialogTemplate SampleTemplate()
{
    DialogTemplate t;
    t.resourceId = 181;
    t.caption = "Configure";
    t.fontFamily = "Arial";
    t.pointSize = 10;
    t.cx = 162;
    t.cy = 79;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
    t.controls = {
        {IDOK, ControlKind::PushButton, "OK", WS_TABSTOP, 28, 51, 37, 14},
        {IDCANCEL, ControlKind::PushButton, "Cancel", WS_TABSTOP, 82, 51, 38, 14},
        {IDC_STATIC, ControlKind::Static, "Simultaneous process:", SS_LEFT | WS_GROUP, 23, 12, 79, 10},
        {1039, ControlKind::CheckBox, "Shutdown PC when finished.", WS_TABSTOP, 25, 29, 106, 12},
        {1040, ControlKind::Edit, "", WS_TABSTOP | WS_BORDER | ES_NUMBER | ES_AUTOHSCROLL, 101, 11, 18, 12},
        {1041, ControlKind::UpDown, "Spin2", UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_AUTOBUDDY | UDS_ARROWKEYS,
         123, 10, 10, 14},
        {IDC_STATIC, ControlKind::GroupBox, "", 0, 6, 2, 146, 70},
        {1004, ControlKind::ComboBox, "", WS_TABSTOP | CBS_DROPDOWNLIST | WS_VSCROLL, 6, 60, 40, 100},
        {1001, ControlKind::ListControl, "", WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL, 50, 60, 20, 10},
        {1077, ControlKind::Trackbar, "", WS_TABSTOP | TBS_BOTH | TBS_NOTICKS, 72, 60, 20, 10},
        {1069, ControlKind::Custom, "Custom1", 0, 95, 60, 20, 10, 0, "MFCRangeSlider"},
        {1015, ControlKind::OwnerDrawButton, "", WS_TABSTOP | BS_OWNERDRAW, 120, 60, 12, 11},
    };
    return t;
}

// Records what reaches the dialog's command handlers.
class RecordingDialog : public CDialog {
public:
    // Each instance is built from a fresh template, so tests cannot change one another's dialog.
    RecordingDialog() : CDialog(SampleTemplate()) {}
    std::vector<int> commands;
    bool refuseCancel = false;
    QLabel member;  // bound with DDX_Control in place of the static
    bool bind = false;

protected:
    // Binding happens only in the load direction. With bind set, DataExchangeBindsMembers expects
    // GetDlgItem(1040) to return member once Create has run.
    void DoDataExchange(bool save) override
    {
        if (bind && !save)
            DDX_Control(1040, member);
    }
    // The id is recorded before the refusal check, so a refused Cancel still shows up in commands.
    // Returning without the base call keeps the dialog open, as in the "close box refused" case.
    void OnCommand(int id) override
    {
        commands.push_back(id);
        if (id == IDCANCEL && refuseCancel)
            return;
        CDialog::OnCommand(id);
    }
};

// PreSubclassWindow records the text and control id the widget has when the hook runs.
// AttachedControlTakesThePlace expects these to be the replaced check box's caption and id, so
// both are applied before the hook is called.
class Attachable : public QLabel, public AttachableControl {
public:
    QString textSeen;
    int idSeen = 0;
    void PreSubclassWindow() override
    {
        textSeen = text();
        idSeen = ControlId(this);
    }
};

}  // namespace

TEST(DialogTemplate, BuildsEveryKindAtItsDialogUnitPosition)
{
    TestApp();
    QDialog dlg;
    const DialogTemplate t = SampleTemplate();
    BuildDialogControls(&dlg, t);
    const QFont font = DialogFont("Arial", 10);
    // The template asks for Arial 10, but the expectations are a different family and a size in
    // pixels, 13.
    EXPECT_EQ(font.family(), "Liberation Sans");
    EXPECT_EQ(font.pixelSize(), 13);
    EXPECT_EQ(dlg.windowTitle(), "Configure");
    EXPECT_EQ(dlg.size(), MapDialogRect(font, 0, 0, 162, 79).size());

    const QSize base = DialogBaseUnits(font);
    ASSERT_GT(base.width(), 0);
    ASSERT_GT(base.height(), 0);
    QWidget* ok = FindControl(&dlg, IDOK);
    ASSERT_NE(ok, nullptr);
    // Dialog units become pixels with rounding to nearest: x is (dlu * base width + 2) / 4 and y
    // is (dlu * base height + 4) / 8. For a base height of 15, y = (51 * 15 + 4) / 8 = 769 / 8 =
    // 96, where plain division would give 95.
    EXPECT_EQ(ok->geometry().x(), (28 * base.width() + 2) / 4);
    EXPECT_EQ(ok->geometry().y(), (51 * base.height() + 4) / 8);

    EXPECT_NE(qobject_cast<QPushButton*>(ok), nullptr);
    EXPECT_NE(qobject_cast<QCheckBox*>(FindControl(&dlg, 1039)), nullptr);
    EXPECT_NE(qobject_cast<QLineEdit*>(FindControl(&dlg, 1040)), nullptr);
    EXPECT_NE(qobject_cast<CSpinButtonCtrl*>(FindControl(&dlg, 1041)), nullptr);
    EXPECT_NE(qobject_cast<QComboBox*>(FindControl(&dlg, 1004)), nullptr);
    EXPECT_NE(qobject_cast<QTreeWidget*>(FindControl(&dlg, 1001)), nullptr);
    EXPECT_NE(qobject_cast<QSlider*>(FindControl(&dlg, 1077)), nullptr);
    EXPECT_EQ(FindControl(&dlg, 1069)->objectName(), "MFCRangeSlider");
    EXPECT_EQ(WindowStyle(FindControl(&dlg, 1015)) & BS_TYPEMASK, BS_OWNERDRAW);
    EXPECT_EQ(GetWindowText(FindControl(&dlg, 1039)), "Shutdown PC when finished.");
    // An id that no control carries gives nullptr, not an error.
    EXPECT_EQ(FindControl(&dlg, 4242), nullptr);
    // The combo box keeps its own height; the dropped height is not its size.
    EXPECT_LT(FindControl(&dlg, 1004)->height(), MapDialogRect(font, 0, 0, 40, 100).height());
}

TEST(DialogTemplate, TabOrderFollowsTheTemplate)
{
    TestApp();
    QDialog dlg;
    BuildDialogControls(&dlg, SampleTemplate());
    // Steps along the focus chain and skips widgets without Tab focus. The expected order leaves
    // out the statics, the group box, the up-down (1041) and the custom control (1069).
    auto nextTab = [](QWidget* w) {
        do
            w = w->nextInFocusChain();
        while (!(w->focusPolicy() & Qt::TabFocus));
        return w;
    };
    std::vector<int> order;
    QWidget* w = FindControl(&dlg, IDOK);
    for (int i = 0; i < 8; ++i, w = nextTab(w))
        order.push_back(ControlId(w));
    EXPECT_EQ(order, (std::vector<int>{IDOK, IDCANCEL, 1039, 1040, 1004, 1001, 1077, 1015}));
}

TEST(DialogTemplate, UpDownStepsItsBuddy)
{
    TestApp();
    QDialog dlg;
    BuildDialogControls(&dlg, SampleTemplate());
    // UDS_AUTOBUDDY is expected to pair the up-down with the control just before it in the
    // template, the edit 1040.
    auto* spin = qobject_cast<CSpinButtonCtrl*>(FindControl(&dlg, 1041));
    auto* edit = qobject_cast<QLineEdit*>(FindControl(&dlg, 1040));
    ASSERT_TRUE(spin && edit);
    EXPECT_EQ(spin->GetBuddy(), edit);
    spin->SetRange32(1, 10);
    spin->SetPos32(3);
    EXPECT_EQ(edit->text(), "3");
    edit->setText("7");
    EXPECT_EQ(spin->GetPos32(), 7);
    // SetPos32 returns the previous position, 7, which was read from the edit's text. It clamps 42
    // to the range top of 10 and writes that value into the buddy.
    EXPECT_EQ(spin->SetPos32(42), 7);
    EXPECT_EQ(edit->text(), "10");
}

TEST(DialogTemplate, AttachedControlTakesThePlace)
{
    TestApp();
    QDialog dlg;
    BuildDialogControls(&dlg, SampleTemplate());
    QWidget* old = FindControl(&dlg, 1039);
    const QRect where = old->geometry();
    Attachable link;
    // The attached widget takes over the old control's id, geometry, caption and parent. An id
    // with no control returns false.
    ASSERT_TRUE(AttachControl(&dlg, 1039, &link));
    EXPECT_EQ(FindControl(&dlg, 1039), &link);
    EXPECT_EQ(link.geometry(), where);
    EXPECT_EQ(link.idSeen, 1039);
    EXPECT_EQ(link.textSeen, "Shutdown PC when finished.");
    EXPECT_EQ(link.parentWidget(), &dlg);
    EXPECT_FALSE(AttachControl(&dlg, 9999, &link));
    link.setParent(nullptr);
}

TEST(DialogTemplate, CommandsFollowTheDialogManager)
{
    TestApp();
    struct Case {
        const char* what;
        std::function<void(RecordingDialog&)> act;
        std::vector<int> commands;
        bool ends;
        int result;
    };
    // Each case runs on a new dialog. Enter with focus on the edit and no default button sends
    // IDOK, but Enter on the focused owner-draw button sends only its own id and the dialog stays
    // open. The close box maps to IDCANCEL.
    const std::vector<Case> cases = {
        {"OK button", [](RecordingDialog& d) { qobject_cast<QPushButton*>(d.GetDlgItem(IDOK))->click(); },
         {IDOK}, true, IDOK},
        {"Cancel button",
         [](RecordingDialog& d) { qobject_cast<QPushButton*>(d.GetDlgItem(IDCANCEL))->click(); }, {IDCANCEL},
         true, IDCANCEL},
        {"Escape",
         [](RecordingDialog& d) {
             QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             QApplication::sendEvent(&d, &esc);
         },
         {IDCANCEL}, true, IDCANCEL},
        {"Enter without a default button",
         [](RecordingDialog& d) {
             d.GetDlgItem(1040)->setFocus();
             QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
             QApplication::sendEvent(&d, &enter);
         },
         {IDOK}, true, IDOK},
        {"Enter on a focused button",
         [](RecordingDialog& d) {
             d.GetDlgItem(1015)->setFocus();
             QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
             QApplication::sendEvent(&d, &enter);
         },
         {1015}, false, 0},
        {"close box", [](RecordingDialog& d) { d.close(); }, {IDCANCEL}, true, IDCANCEL},
        {"close box refused",
         [](RecordingDialog& d) {
             d.refuseCancel = true;
             d.close();
         },
         {IDCANCEL}, false, 0},
        {"check box click",
         [](RecordingDialog& d) { qobject_cast<QCheckBox*>(d.GetDlgItem(1039))->click(); }, {1039}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingDialog d;
        d.Create();
        d.show();
        // The dialog is made active so that setFocus and the key events in the cases reach its
        // widgets.
        QApplication::setActiveWindow(&d);
        c.act(d);
        EXPECT_EQ(d.commands, c.commands);
        EXPECT_EQ(d.isVisible(), !c.ends);
        // result() is checked only for cases that end the dialog, because open dialogs keep the
        // default value.
        if (c.ends)
            EXPECT_EQ(d.result(), c.result);
    }
}

TEST(DialogTemplate, DoModalReturnsTheEndDialogValue)
{
    TestApp();
    RecordingDialog d;
    // The zero-delay timer fires only once DoModal's event loop is running, so EndDialog(77) ends
    // a dialog that is already modal.
    QTimer::singleShot(0, &d, [&d] { d.EndDialog(77); });
    EXPECT_EQ(d.DoModal(), 77);
}

TEST(DialogTemplate, DataExchangeBindsMembers)
{
    TestApp();
    RecordingDialog d;
    d.bind = true;
    d.Create();
    EXPECT_EQ(d.GetDlgItem(1040), &d.member);
    d.CheckDlgButton(1039, BST_CHECKED);
    EXPECT_EQ(d.IsDlgButtonChecked(1039), BST_CHECKED);
    // Id 1040 is now the bound QLabel, so the text goes through member rather than the edit the
    // template built.
    d.SetDlgItemText(1040, "abc");
    EXPECT_EQ(d.GetDlgItemText(1040), "abc");
}

TEST(DialogTemplate, SystemMenuItemsReachOnSysCommand)
{
    TestApp();
    struct D : CDialog {
        D() : CDialog(SampleTemplate()) {}
        unsigned got = 0;
        void OnSysCommand(unsigned c) override { got = c; }
    } d;
    d.Create();
    // The size check after this line expects exactly these two actions, so the system menu starts
    // empty after Create.
    d.AppendSystemMenuSeparator();
    d.AppendSystemMenuItem(0x10, "About...");
    ASSERT_EQ(d.SystemMenu()->actions().size(), 2);
    EXPECT_TRUE(d.SystemMenu()->actions()[0]->isSeparator());
    EXPECT_EQ(d.SystemMenu()->actions()[1]->text(), "About...");
    // Triggering the action must pass its item id, 0x10, to OnSysCommand.
    d.SystemMenu()->actions()[1]->trigger();
    EXPECT_EQ(d.got, 0x10u);
}

TEST(DialogTemplate, FontsMapToTheirLinuxTwins)
{
    TestApp();
    EXPECT_EQ(DialogFont("MS Sans Serif", 8).family(), "Liberation Sans");
    // The CJK family is expected to map to a different family, with 9 points becoming 12 pixels.
    EXPECT_EQ(DialogFont("宋体", 9).family(), "WenQuanYi Micro Hei");
    EXPECT_EQ(DialogFont("宋体", 9).pixelSize(), 12);
}
