// Dialog templates: a dialog is described as a table of controls in dialog
// units, the way both programs' dialogs are designed, and built into Qt
// widgets at the positions that the dialog font's metrics give. Controls are
// found by their ids; a dialog class can put its own control class in the
// place of a template control (the data-exchange binding).
#pragma once

#include "WinStyles.h"

#include <QDialog>
#include <QFont>
#include <QRect>
#include <QString>

#include <cstdint>
#include <string>
#include <vector>

class QMenu;

namespace platform {

enum class ControlKind {
    PushButton,       // BS_DEFPUSHBUTTON in the style makes it the default button
    OwnerDrawButton,  // a button that a control class of the dialog paints (BS_OWNERDRAW)
    CheckBox,         // automatic check box
    Edit,
    Static,           // text
    StaticIcon,       // picture of an icon (image)
    StaticBitmap,     // picture of a bitmap (image)
    StaticFrame,      // black frame, optionally sunken
    GroupBox,
    ComboBox,         // cy is the dropped height
    ListControl,      // report list ("SysListView32")
    Trackbar,         // "msctls_trackbar32"
    UpDown,           // "msctls_updown32"; UDS_AUTOBUDDY takes the control before it
    Custom,           // a window class of a control kit (className)
};

struct DialogControl {
    int id = IDC_STATIC;
    ControlKind kind = ControlKind::Static;
    std::string text;
    std::uint32_t style = 0;  // WS_TABSTOP, WS_DISABLED, SS_*, ES_*, ... (WinStyles.h)
    int x = 0, y = 0, cx = 0, cy = 0;  // dialog units
    std::uint32_t exStyle = 0;
    std::string className;  // Custom: the window class name
    std::string image;      // StaticIcon/StaticBitmap: a resource path such as ":/images/x.png"
};

struct DialogTemplate {
    int resourceId = 0;
    std::string caption;
    std::string fontFamily = "MS Shell Dlg";
    int pointSize = 8;
    int cx = 0, cy = 0;  // client size in dialog units
    std::uint32_t style = 0;
    std::uint32_t exStyle = 0;
    std::vector<DialogControl> controls;  // in tab order
};

// The font a template names, on this system: the Windows UI faces map to
// their metric twins (Arial -> Liberation Sans), Chinese faces to a CJK font.
// Sized in pixels as at 96 dpi, so layouts do not depend on the screen.
QFont DialogFont(const std::string& family, int pointSize);
// Horizontal and vertical dialog base units of a font.
QSize DialogBaseUnits(const QFont& font);
// A rectangle in dialog units, in pixels for the font.
QRect MapDialogRect(const QFont& font, int x, int y, int cx, int cy);

// Builds the template's controls as children of `dialog`, sizes it and gives
// it the caption and font. Controls keep their id, style and template index as
// properties; widgets are created visible unless the dialog is hidden.
void BuildDialogControls(QWidget* dialog, const DialogTemplate& tmpl);

// The control with this id among the dialog's children (first in template
// order), or nullptr.
QWidget* FindControl(const QWidget* dialog, int id);
int ControlId(const QWidget* control);
std::uint32_t WindowStyle(const QWidget* control);
void SetWindowStyle(QWidget* control, std::uint32_t style);
std::uint32_t WindowExStyle(const QWidget* control);

// Window text of the common widget kinds (button, label, edit, group box,
// combo box's current text). SetWindowText returns false for other widgets.
QString GetWindowText(const QWidget* control);
bool SetWindowText(QWidget* control, const QString& text);

// A control class that wants to know when it took a template control's place.
class AttachableControl {
public:
    virtual ~AttachableControl() = default;
    // Runs after id, style, text, font and geometry were taken over.
    virtual void PreSubclassWindow() {}
};

// Puts `control` in the place of the dialog's control `id`: it takes over the
// id, style, text, font, geometry, enabled state and tab position, and the
// widget that stood there is deleted. The caller keeps owning `control` (a
// member of the dialog, destroyed before the dialog). Returns false when no
// control has that id.
bool AttachControl(QWidget* dialog, int id, QWidget* control);

// A dialog built from a template, with the dialog manager's protocol: every
// button click reaches OnCommand with the button's id; Enter is the focused
// push button or else the default button or else IDOK, Esc and the close box
// are IDCANCEL; OnOK and OnCancel end the dialog unless overridden.
class CDialog : public QDialog {
    Q_OBJECT
public:
    explicit CDialog(DialogTemplate tmpl, QWidget* parent = nullptr);
    ~CDialog() override;

    // Builds the controls, runs OnInitDialog and then the modal loop; returns
    // the value given to EndDialog (IDCANCEL when closed otherwise).
    int DoModal();
    // Builds and initialises the dialog without a modal loop (shown when the
    // template has WS_VISIBLE); false when already created.
    bool Create();
    bool IsCreated() const { return m_created; }
    void EndDialog(int result);

    const DialogTemplate& Template() const { return m_template; }
    QWidget* GetDlgItem(int id) const { return FindControl(this, id); }
    void SetDlgItemText(int id, const QString& text);
    QString GetDlgItemText(int id) const;
    int IsDlgButtonChecked(int id) const;
    void CheckDlgButton(int id, int check);

    // The window's system menu. Desktops under X11 and Wayland do not let a
    // program add to the title bar's menu, so items added here are offered in
    // the dialog's own context menu (right click on its surface).
    void AppendSystemMenuItem(unsigned command, const QString& text);
    void AppendSystemMenuSeparator();
    QMenu* SystemMenu() const { return m_systemMenu; }

    // Sends a command to the dialog as a control would.
    void SendCommand(int id) { OnCommand(id); }

signals:
    // Every command the dialog receives, after OnCommand ran.
    void commandReceived(int id);

protected:
    virtual bool OnInitDialog();
    // Binds member controls with DDX_Control; the base does nothing.
    virtual void DoDataExchange(bool saveAndValidate);
    void DDX_Control(int id, QWidget& control);
    bool UpdateData(bool saveAndValidate = true);

    // Button commands: IDOK to OnOK, IDCANCEL to OnCancel; others do nothing.
    virtual void OnCommand(int id);
    virtual void OnOK();
    virtual void OnCancel();
    virtual void OnSysCommand(unsigned command);

    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void reject() override;
    void accept() override;

private:
    void ConnectCommands(QWidget* control);

    DialogTemplate m_template;
    QMenu* m_systemMenu = nullptr;
    bool m_created = false;
    bool m_ending = false;
    bool m_ended = false;
    int m_result = IDCANCEL;
};

}  // namespace platform
