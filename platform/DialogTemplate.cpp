/*
 * Turns a dialog template of Windows-style controls into Qt widgets and gives CDialog Windows
 * dialog behaviour. BuildDialogControls creates each control sized in dialog units and stores its
 * id, styles, template index and kind as dynamic properties. Buddy linking, tab order, FindControl
 * and the style and text helpers all read these back. CDialog builds controls in Create, routes
 * button clicks through OnCommand and lets DDX_Control swap in the caller's widget via
 * AttachControl. Outside EndDialog, it turns accept, reject, Escape, Enter and the close box into
 * IDOK or IDCANCEL commands.
 */
#include "DialogTemplate.h"

#include "SkinKit.h"
#include "UpDownCtrl.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QTreeWidget>

#include <algorithm>

namespace platform {

namespace {

// These are the dynamic property names under which each widget keeps its template data. A widget
// without kIdProperty is ignored by the id lookups below.
const char* const kIdProperty = "ostradeCtrlId";
const char* const kStyleProperty = "ostradeStyle";
const char* const kExStyleProperty = "ostradeExStyle";
const char* const kIndexProperty = "ostradeCtrlIndex";
const char* const kKindProperty = "ostradeCtrlKind";

// The product is taken in 64 bits so it cannot overflow int, and c must be nonzero. For example,
// MulDiv(1, 6, 4) gives (6+2)/4 = 2, and MulDiv(-1, 6, 4) gives (-6-2)/4 = -2.
int MulDiv(int a, int b, int c)
{
    const long long p = static_cast<long long>(a) * b;
    // Rounds half away from zero, as the Windows function does.
    return static_cast<int>(p >= 0 ? (p + c / 2) / c : (p - c / 2) / c);
}

// Names are trimmed and compared case-insensitively. The listed Latin sans faces become Liberation
// Sans and the listed Chinese faces WenQuanYi Micro Hei; any other name passes through trimmed.
QString MapFamily(const std::string& family)
{
    const QString f = QString::fromStdString(family).trimmed();
    static const char* const latin[] = {"Arial", "MS Sans Serif", "MS Shell Dlg", "MS Shell Dlg 2",
                                        "Microsoft Sans Serif", "Tahoma", "Helvetica"};
    for (const char* name : latin)
        if (f.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return QStringLiteral("Liberation Sans");
    static const char* const cjk[] = {"宋体", "新宋体", "SimSun", "NSimSun", "黑体", "SimHei"};
    for (const char* name : cjk)
        if (f.compare(QString::fromUtf8(name), Qt::CaseInsensitive) == 0)
            return QStringLiteral("WenQuanYi Micro Hei");
    return f;
}

bool IsTabStop(const DialogControl& c) { return (c.style & WS_TABSTOP) != 0; }

Qt::Alignment StaticAlignment(std::uint32_t style)
{
    Qt::Alignment a;
    const std::uint32_t type = style & SS_TYPEMASK;
    if (type == SS_CENTER)
        a |= Qt::AlignHCenter;
    else if (type == SS_RIGHT)
        a |= Qt::AlignRight;
    else
        a |= Qt::AlignLeft;
    a |= (style & SS_CENTERIMAGE) ? Qt::AlignVCenter : Qt::AlignTop;
    return a;
}

// Each case of the switch creates the widget for one control kind as a child of dialog, and the
// dialog font is applied to it afterwards.
QWidget* CreateControl(QWidget* dialog, const DialogControl& c, const QFont& font)
{
    QWidget* w = nullptr;
    const QString text = QString::fromStdString(c.text);
    switch (c.kind) {
    case ControlKind::PushButton:
    case ControlKind::OwnerDrawButton: {
        auto* b = new QPushButton(text, dialog);
        // autoDefault is off so that focus never makes a button the default. Only BS_DEFPUSHBUTTON
        // marks one, and keyPressEvent looks for that button on Enter.
        b->setAutoDefault(false);
        b->setDefault((c.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON);
        if (c.kind == ControlKind::OwnerDrawButton)
            b->setFlat(true);
        w = b;
        break;
    }
    case ControlKind::CheckBox:
        w = new QCheckBox(text, dialog);
        break;
    case ControlKind::Edit: {
        auto* e = new QLineEdit(text, dialog);
        if (c.style & ES_NUMBER)
            e->setValidator(new QIntValidator(0, 999999999, e));
        e->setReadOnly((c.style & ES_READONLY) != 0);
        w = e;
        break;
    }
    case ControlKind::Static: {
        auto* l = new QLabel(dialog);
        l->setTextFormat(Qt::PlainText);
        l->setText(text);
        l->setAlignment(StaticAlignment(c.style));
        const std::uint32_t type = c.style & SS_TYPEMASK;
        // Only the word-wrapping static types wrap. ControlRect turns wrapping off again for
        // one-line left labels.
        l->setWordWrap(type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT);
        w = l;
        break;
    }
    case ControlKind::StaticIcon:
    case ControlKind::StaticBitmap: {
        auto* l = new QLabel(dialog);
        // c.image is a file or resource path. If it fails to load, the pixmap is null and
        // ControlRect keeps the template size.
        l->setPixmap(QPixmap(QString::fromStdString(c.image)));
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        w = l;
        break;
    }
    case ControlKind::StaticFrame: {
        auto* f = new QFrame(dialog);
        f->setFrameShape(QFrame::Box);
        f->setFrameShadow((c.style & SS_SUNKEN) ? QFrame::Sunken : QFrame::Plain);
        QPalette p = f->palette();
        p.setColor(QPalette::WindowText, Qt::black);
        f->setPalette(p);
        w = f;
        break;
    }
    case ControlKind::GroupBox:
        w = new QGroupBox(text, dialog);
        break;
    case ControlKind::ComboBox: {
        auto* cb = new QComboBox(dialog);
        cb->setEditable(false);
        w = cb;
        break;
    }
    case ControlKind::ListControl: {
        auto* t = new QTreeWidget(dialog);
        t->setRootIsDecorated(false);
        t->setSelectionMode(QAbstractItemView::SingleSelection);
        t->setHeaderHidden(!(c.style & LVS_REPORT));
        w = t;
        break;
    }
    case ControlKind::Trackbar: {
        auto* s = new QSlider(Qt::Horizontal, dialog);
        s->setTickPosition((c.style & TBS_NOTICKS) ? QSlider::NoTicks : QSlider::TicksBothSides);
        w = s;
        break;
    }
    case ControlKind::UpDown:
        w = new CSpinButtonCtrl(dialog);
        break;
    case ControlKind::Custom:
        w = new QWidget(dialog);
        w->setObjectName(QString::fromStdString(c.className));
        break;
    }
    w->setFont(font);
    return w;
}

// index is the control's position in the template. It drives tab order, buddy pairing and which
// duplicate id FindControl returns.
void ApplyCommon(QWidget* w, const DialogControl& c, int index, const QRect& r)
{
    w->setProperty(kIdProperty, c.id);
    w->setProperty(kStyleProperty, static_cast<qulonglong>(c.style));
    w->setProperty(kExStyleProperty, static_cast<qulonglong>(c.exStyle));
    w->setProperty(kIndexProperty, index);
    w->setProperty(kKindProperty, static_cast<int>(c.kind));
    w->setGeometry(r);
    w->setEnabled(!(c.style & WS_DISABLED));
    // Statics, group boxes, custom and up-down controls keep Qt's own focus policy. Other controls
    // take Tab focus only with WS_TABSTOP, so ApplyTabOrder leaves the rest out.
    switch (c.kind) {
    case ControlKind::Static:
    case ControlKind::StaticIcon:
    case ControlKind::StaticBitmap:
    case ControlKind::StaticFrame:
    case ControlKind::GroupBox:
    case ControlKind::Custom:
    case ControlKind::UpDown:
        break;
    default:
        w->setFocusPolicy(IsTabStop(c) ? Qt::StrongFocus : Qt::ClickFocus);
        break;
    }
}

QRect ControlRect(const QFont& font, const DialogControl& c, const QWidget* w)
{
    QRect r = MapDialogRect(font, c.x, c.y, c.cx, c.cy);
    if (c.kind == ControlKind::Static) {
        // A one-line left-aligned label whose text is wider than its box on
        // this font grows to the text rather than wrap out of sight.
        const QFontMetrics fm(font);
        auto* label = qobject_cast<QLabel*>(const_cast<QWidget*>(w));
        const std::uint32_t type = c.style & SS_TYPEMASK;
        if (label && (type == SS_LEFT || type == SS_SIMPLE) && r.height() < 2 * fm.height()) {
            label->setWordWrap(false);
            const int needed = fm.horizontalAdvance(label->text()) + 1;
            if (needed > r.width())
                r.setWidth(needed);
        }
    }
    if (c.kind == ControlKind::ComboBox)
        r.setHeight(std::min(r.height(), w->sizeHint().height()));
    if (c.kind == ControlKind::StaticIcon) {
        // An icon static takes the icon's own size.
        if (auto* l = qobject_cast<const QLabel*>(w); l && !l->pixmap().isNull())
            r.setSize(l->pixmap().deviceIndependentSize().toSize());
    }
    return r;
}

// Controls in template order that can take the focus by Tab.
void ApplyTabOrder(QWidget* dialog)
{
    // Widgets are chained in ascending template index, so a widget attached later keeps its
    // template place in the chain.
    std::vector<std::pair<int, QWidget*>> controls;
    for (QWidget* w : dialog->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        const QVariant index = w->property(kIndexProperty);
        if (index.isValid() && w->focusPolicy() & Qt::TabFocus)
            controls.emplace_back(index.toInt(), w);
    }
    std::sort(controls.begin(), controls.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 1; i < controls.size(); ++i)
        QWidget::setTabOrder(controls[i - 1].second, controls[i].second);
}

// An up-down control with UDS_AUTOBUDDY takes the control just before it in template order as its
// buddy. The loop starts at 1 because the first control has no predecessor.
void LinkBuddies(QWidget* dialog)
{
    std::vector<std::pair<int, QWidget*>> controls;
    for (QWidget* w : dialog->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        const QVariant index = w->property(kIndexProperty);
        if (index.isValid())
            controls.emplace_back(index.toInt(), w);
    }
    std::sort(controls.begin(), controls.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 1; i < controls.size(); ++i) {
        auto* spin = qobject_cast<CSpinButtonCtrl*>(controls[i].second);
        if (!spin || !(WindowStyle(spin) & UDS_AUTOBUDDY))
            continue;
        QWidget* buddy = controls[i - 1].second;
        // For example, a buddy at x=10 and 100 wide with a spin 16 wide becomes 84 wide, and the
        // spin is placed at x=94 at the buddy's height.
        if (WindowStyle(spin) & UDS_ALIGNRIGHT) {
            // The arrows sit inside the buddy's right edge, as the system places them.
            const QRect b = buddy->geometry();
            const int w = spin->width();
            buddy->setGeometry(b.x(), b.y(), std::max(0, b.width() - w), b.height());
            spin->setGeometry(b.x() + b.width() - w, b.y(), w, b.height());
        }
        spin->SetBuddy(buddy);
    }
}

}  // namespace

// Point size is converted to pixels at 96 per inch, with a minimum of 1: 9 points gives MulDiv(9,
// 96, 72) = 12 px.
QFont DialogFont(const std::string& family, int pointSize)
{
    QFont font(MapFamily(family));
    font.setPixelSize(std::max(1, MulDiv(pointSize, 96, 72)));
    font.setStyleStrategy(QFont::PreferDefault);
    return font;
}

QSize DialogBaseUnits(const QFont& font)
{
    const QFontMetrics fm(font);
    const int alphabet =
        fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // The width is the average letter width, halved with rounding: a 312-pixel alphabet gives
    // (312/26 + 1)/2 = 6. The height is the font's line height.
    return QSize((alphabet / 26 + 1) / 2, fm.height());
}

// Both edges are mapped separately and then subtracted, so controls that abut in dialog units also
// meet in pixels. With base 6x13, x=7 and cx=50 give left 11, right MulDiv(57, 6, 4) = 86, and
// width 75.
QRect MapDialogRect(const QFont& font, int x, int y, int cx, int cy)
{
    const QSize base = DialogBaseUnits(font);
    const int left = MulDiv(x, base.width(), 4);
    const int top = MulDiv(y, base.height(), 8);
    const int right = MulDiv(x + cx, base.width(), 4);
    const int bottom = MulDiv(y + cy, base.height(), 8);
    return QRect(left, top, right - left, bottom - top);
}

// Controls are made in template order with rising indexes, all before LinkBuddies and
// ApplyTabOrder, which sort by those indexes.
void BuildDialogControls(QWidget* dialog, const DialogTemplate& tmpl)
{
    const QFont font = DialogFont(tmpl.fontFamily, tmpl.pointSize);
    dialog->setFont(font);
    dialog->setWindowTitle(QString::fromStdString(tmpl.caption));
    const QRect size = MapDialogRect(font, 0, 0, tmpl.cx, tmpl.cy);
    dialog->setFixedSize(size.size());
    int index = 0;
    for (const DialogControl& c : tmpl.controls) {
        QWidget* w = CreateControl(dialog, c, font);
        ApplyCommon(w, c, index++, ControlRect(font, c, w));
        w->show();
    }
    LinkBuddies(dialog);
    ApplyTabOrder(dialog);
}

// When several direct children share an id, the one earliest in the template wins. A null dialog
// or an unknown id gives null.
QWidget* FindControl(const QWidget* dialog, int id)
{
    if (!dialog)
        return nullptr;
    QWidget* found = nullptr;
    int foundIndex = 0;
    for (QWidget* w : dialog->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        const QVariant v = w->property(kIdProperty);
        if (!v.isValid() || v.toInt() != id)
            continue;
        const int index = w->property(kIndexProperty).toInt();
        if (!found || index < foundIndex) {
            found = w;
            foundIndex = index;
        }
    }
    return found;
}

int ControlId(const QWidget* control)
{
    const QVariant v = control ? control->property(kIdProperty) : QVariant();
    return v.isValid() ? v.toInt() : 0;
}

std::uint32_t WindowStyle(const QWidget* control)
{
    const QVariant v = control ? control->property(kStyleProperty) : QVariant();
    // The style is stored as qulonglong and narrowed back to 32 bits. A widget without template
    // data reads as style 0.
    return v.isValid() ? static_cast<std::uint32_t>(v.toULongLong()) : 0;
}

void SetWindowStyle(QWidget* control, std::uint32_t style)
{
    if (control)
        control->setProperty(kStyleProperty, static_cast<qulonglong>(style));
}

std::uint32_t WindowExStyle(const QWidget* control)
{
    const QVariant v = control ? control->property(kExStyleProperty) : QVariant();
    return v.isValid() ? static_cast<std::uint32_t>(v.toULongLong()) : 0;
}

// The widget's class is checked in this order. A combo box reports its current item, a top-level
// window its title, and anything else an empty string.
QString GetWindowText(const QWidget* control)
{
    if (auto* b = qobject_cast<const QAbstractButton*>(control))
        return b->text();
    if (auto* l = qobject_cast<const QLabel*>(control))
        return l->text();
    if (auto* e = qobject_cast<const QLineEdit*>(control))
        return e->text();
    if (auto* g = qobject_cast<const QGroupBox*>(control))
        return g->title();
    if (auto* c = qobject_cast<const QComboBox*>(control))
        return c->currentText();
    if (control && control->isWindow())
        return control->windowTitle();
    return QString();
}

// Unlike GetWindowText, only an editable combo box takes text here. Returns false when no case
// applies, including for a null control.
bool SetWindowText(QWidget* control, const QString& text)
{
    if (auto* b = qobject_cast<QAbstractButton*>(control))
        b->setText(text);
    else if (auto* l = qobject_cast<QLabel*>(control))
        l->setText(text);
    else if (auto* e = qobject_cast<QLineEdit*>(control))
        e->setText(text);
    else if (auto* g = qobject_cast<QGroupBox*>(control))
        g->setTitle(text);
    else if (auto* c = qobject_cast<QComboBox*>(control); c && c->isEditable())
        c->setEditText(text);
    else if (control && control->isWindow())
        control->setWindowTitle(text);
    else
        return false;
    return true;
}

// control inherits the old widget's properties, font, geometry, enabled state, focus policy,
// stacking and visibility. It takes the old text unless that text is empty while control already
// has some. The old widget is deleted, so no pointer to it may be used afterwards.
bool AttachControl(QWidget* dialog, int id, QWidget* control)
{
    QWidget* old = FindControl(dialog, id);
    if (!old || !control)
        return false;
    if (old == control)
        return true;
    control->setParent(dialog);
    for (const char* p : {kIdProperty, kStyleProperty, kExStyleProperty, kIndexProperty, kKindProperty})
        control->setProperty(p, old->property(p));
    control->setFont(old->font());
    const QString text = GetWindowText(old);
    if (!text.isEmpty() || GetWindowText(control).isEmpty())
        SetWindowText(control, text);
    control->setGeometry(old->geometry());
    control->setEnabled(old->isEnabled());
    control->setFocusPolicy(old->focusPolicy());
    control->stackUnder(old);
    // Visibility is read before the delete. isVisibleTo ignores whether the dialog itself is shown
    // yet.
    const bool visible = old->isVisibleTo(dialog);
    delete old;
    control->setVisible(visible);
    // control joined the children after its neighbours, so the tab chain is rebuilt from the
    // copied index.
    ApplyTabOrder(dialog);
    // PreSubclassWindow runs last, once the control already has its id, style and place.
    if (auto* attachable = dynamic_cast<AttachableControl*>(control))
        attachable->PreSubclassWindow();
    return true;
}

// ---------------------------------------------------------------------------

CDialog::CDialog(DialogTemplate tmpl, QWidget* parent)
    : QDialog(parent), m_template(std::move(tmpl))
{
    // The title bar is always shown. The system menu with its close button, and the minimize
    // button, follow WS_SYSMENU and WS_MINIMIZEBOX.
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (m_template.style & WS_SYSMENU)
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (m_template.style & WS_MINIMIZEBOX)
        flags |= Qt::WindowMinimizeButtonHint;
    setWindowFlags(flags);
    // The menu starts empty, and contextMenuEvent shows it only once something has been appended.
    m_systemMenu = new QMenu(this);
    SkinKitApplyToDialog(this);
}

CDialog::~CDialog() = default;

// Runs once; a second call returns false. A true result from OnInitDialog focuses the first
// enabled tab stop. The dialog is shown only with WS_VISIBLE, and only if OnInitDialog did not
// already end it.
bool CDialog::Create()
{
    if (m_created)
        return false;
    m_created = true;
    BuildDialogControls(this, m_template);
    for (QWidget* w : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        ConnectCommands(w);
    const bool defaultFocus = OnInitDialog();
    if (defaultFocus) {
        // The first tab stop takes the focus, as the dialog manager does.
        for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
            if (w->parentWidget() == this && (w->focusPolicy() & Qt::TabFocus) && w->isEnabled()) {
                w->setFocus(Qt::OtherFocusReason);
                break;
            }
        }
    }
    if (!m_ended && (m_template.style & WS_VISIBLE))
        show();
    return true;
}

// A dialog ended during Create returns its result without entering exec. After exec, the result
// passed to EndDialog takes precedence over exec's own return code.
int CDialog::DoModal()
{
    if (!m_created)
        Create();
    if (m_ended)
        return m_result;
    const int r = exec();
    return m_ended ? m_result : r;
}

// While QDialog::done runs, m_ending makes accept, reject and closeEvent pass straight to QDialog
// instead of being turned back into commands.
void CDialog::EndDialog(int result)
{
    m_result = result;
    m_ended = true;
    m_ending = true;
    QDialog::done(result);
    m_ending = false;
}

void CDialog::SetDlgItemText(int id, const QString& text)
{
    SetWindowText(GetDlgItem(id), text);
}

QString CDialog::GetDlgItemText(int id) const
{
    return GetWindowText(GetDlgItem(id));
}

// Only a QCheckBox can report BST_INDETERMINATE. A missing or unchecked control reads as
// BST_UNCHECKED.
int CDialog::IsDlgButtonChecked(int id) const
{
    auto* b = qobject_cast<QAbstractButton*>(GetDlgItem(id));
    if (auto* cb = qobject_cast<QCheckBox*>(b); cb && cb->checkState() == Qt::PartiallyChecked)
        return BST_INDETERMINATE;
    return b && b->isChecked() ? BST_CHECKED : BST_UNCHECKED;
}

// A checkbox takes all three states. Any other button is checked only for BST_CHECKED, and an id
// with no button is ignored.
void CDialog::CheckDlgButton(int id, int check)
{
    if (auto* cb = qobject_cast<QCheckBox*>(GetDlgItem(id))) {
        cb->setCheckState(check == BST_CHECKED         ? Qt::Checked
                          : check == BST_INDETERMINATE ? Qt::PartiallyChecked
                                                       : Qt::Unchecked);
    } else if (auto* b = qobject_cast<QAbstractButton*>(GetDlgItem(id))) {
        b->setChecked(check == BST_CHECKED);
    }
}

void CDialog::AppendSystemMenuItem(unsigned command, const QString& text)
{
    QAction* a = m_systemMenu->addAction(text);
    connect(a, &QAction::triggered, this, [this, command] { OnSysCommand(command); });
}

void CDialog::AppendSystemMenuSeparator()
{
    m_systemMenu->addSeparator();
}

// The default fills the controls from the data and asks for default focus. An override that
// returns false keeps the focus where it put it.
bool CDialog::OnInitDialog()
{
    UpdateData(false);
    return true;
}

void CDialog::DoDataExchange(bool) {}

// If control already sits here under this id, nothing is done. Otherwise it replaces the template
// widget and its clicks are connected afresh; an unknown id leaves it untouched.
void CDialog::DDX_Control(int id, QWidget& control)
{
    if (control.parentWidget() == this && ControlId(&control) == id)
        return;
    if (AttachControl(this, id, &control))
        ConnectCommands(&control);
}

bool CDialog::UpdateData(bool saveAndValidate)
{
    DoDataExchange(saveAndValidate);
    return true;
}

void CDialog::OnCommand(int id)
{
    if (id == IDOK)
        OnOK();
    else if (id == IDCANCEL)
        OnCancel();
}

void CDialog::OnOK()
{
    UpdateData(true);
    EndDialog(IDOK);
}

void CDialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

void CDialog::OnSysCommand(unsigned) {}

// Only buttons send commands. Earlier click connections to this dialog are dropped first, so
// connecting again never doubles a command. The id is captured at connect time.
void CDialog::ConnectCommands(QWidget* control)
{
    auto* b = qobject_cast<QAbstractButton*>(control);
    if (!b)
        return;
    const int id = ControlId(b);
    disconnect(b, &QAbstractButton::clicked, this, nullptr);
    connect(b, &QAbstractButton::clicked, this, [this, id] {
        OnCommand(id);
        emit commandReceived(id);
    });
}

void CDialog::keyPressEvent(QKeyEvent* event)
{
    if (event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier)) {
        QDialog::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        // The focused push button acts; otherwise the default button, or IDOK.
        QWidget* focus = focusWidget();
        auto* focused = qobject_cast<QAbstractButton*>(focus);
        // A focused checkbox does not act on Enter, and a disabled focused button swallows the
        // key.
        if (focused && !qobject_cast<QCheckBox*>(focused) && focused->parentWidget() == this) {
            if (focused->isEnabled())
                focused->click();
            return;
        }
        // A default button that is found but disabled swallows Enter instead of falling back to
        // IDOK.
        for (QPushButton* pb : findChildren<QPushButton*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (pb->isDefault() && pb->isVisible()) {
                if (pb->isEnabled())
                    pb->click();
                return;
            }
        }
        SendCommand(IDOK);
        emit commandReceived(IDOK);
        return;
    }
    case Qt::Key_Escape:
        SendCommand(IDCANCEL);
        emit commandReceived(IDCANCEL);
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void CDialog::closeEvent(QCloseEvent* event)
{
    if (m_ending || m_ended) {
        event->accept();
        return;
    }
    // The close box is the cancel command; the dialog decides whether it ends.
    event->ignore();
    SendCommand(IDCANCEL);
    emit commandReceived(IDCANCEL);
    // The window closes only if the cancel handling called EndDialog.
    if (m_ended)
        event->accept();
}

void CDialog::contextMenuEvent(QContextMenuEvent* event)
{
    if (m_systemMenu->actions().isEmpty()) {
        QDialog::contextMenuEvent(event);
        return;
    }
    m_systemMenu->exec(event->globalPos());
}

// Outside EndDialog, reject and accept become the IDCANCEL and IDOK commands, so the command
// handlers decide whether the dialog ends.
void CDialog::reject()
{
    if (m_ending)
        QDialog::reject();
    else
        SendCommand(IDCANCEL);
}

void CDialog::accept()
{
    if (m_ending)
        QDialog::accept();
    else
        SendCommand(IDOK);
}

}  // namespace platform
