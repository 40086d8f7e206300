/*
 * Builds a two-column Qt tree of option rows with a description pane beneath it. Each row owns its
 * children through unique_ptr and holds a QTreeWidgetItem node; edit and combo rows put a
 * QLineEdit or QComboBox into column 1 with setItemWidget. COptionTreeCtrl::Create must run before
 * rows are inserted, since Attach only makes nodes when the tree widget exists and the
 * Create*Window calls return false without a node. DeleteAllItems first moves focus out of the
 * editors, then detaches every row (editor released, node pointer cleared), clears the view and
 * finally destroys the rows. Current-item changes fill the description pane by searching the rows
 * for the current node.
 */
#include "PropertyTree.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Focus moving into a row's editor makes that row the current one, so the
// description pane follows the keyboard as well as the mouse. Enter and Esc
// belong to the editor: Enter keeps what was typed, Esc puts back the value
// the editor had when the edit began; neither reaches the window around it.
class EditorFilter : public QObject {
public:
    // Parented to the editor, so the filter also goes when the editor is deleted; the tree is held
    // by QPointer because the filter can outlive the view until the event loop deletes it.
    EditorFilter(QTreeWidget* tree, QTreeWidgetItem* node, QWidget* editor)
        : QObject(editor), m_tree(tree), m_node(node), m_editor(editor) {}

    // m_committed is captured only on the first FocusIn of an edit, so coming back from a combo's
    // popup keeps the value Esc restores. For example: the field shows "a" when focus arrives, so
    // "a" is stored; the user types "ab" and presses Esc, and "a" is put back.
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::FocusIn:
            if (!m_editing) {
                m_editing = true;
                m_committed = Value();
            }
            if (m_tree) m_tree->setCurrentItem(m_node);
            break;
        case QEvent::FocusOut:
            // Opening a combo's list moves the focus to the list; the edit goes on.
            if (static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) m_editing = false;
            break;
        case QEvent::ShortcutOverride:
        case QEvent::KeyPress: {
            auto* key = static_cast<QKeyEvent*>(event);
            // Any other modifier lets the key through, so Ctrl+Enter still reaches the window.
            if (key->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier)) break;
            const int k = key->key();
            if (k != Qt::Key_Return && k != Qt::Key_Enter && k != Qt::Key_Escape) break;
            key->accept();
            // Accepting ShortcutOverride and eating it stops a dialog's default-button or Esc
            // shortcut from firing; the real KeyPress then comes back to this filter.
            if (event->type() == QEvent::ShortcutOverride) return true;
            if (k == Qt::Key_Escape) {
                SetValue(m_committed);
            } else {
                m_committed = Value();
            }
            // The edit goes on after Enter, so a later Esc restores the value as of that Enter,
            // not as of the focus-in.
            m_editing = true;
            return true;
        }
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // The text of an edit or editable combo; the chosen index of a drop-down list.
    QVariant Value() const {
        if (auto* edit = qobject_cast<QLineEdit*>(m_editor)) return edit->text();
        if (auto* combo = qobject_cast<QComboBox*>(m_editor))
            return combo->isEditable() ? QVariant(combo->currentText()) : QVariant(combo->currentIndex());
        return {};
    }
    // For a drop-down list the stored value is an index; an index of -1 leaves nothing selected.
    void SetValue(const QVariant& value) {
        if (auto* edit = qobject_cast<QLineEdit*>(m_editor)) {
            edit->setText(value.toString());
        } else if (auto* combo = qobject_cast<QComboBox*>(m_editor)) {
            if (combo->isEditable())
                combo->setEditText(value.toString());
            else
                combo->setCurrentIndex(value.toInt());
        }
    }

    QPointer<QTreeWidget> m_tree;
    QTreeWidgetItem* m_node;
    QWidget* m_editor;
    QVariant m_committed;
    bool m_editing = false;
};

}  // namespace

// ---------------------------------------------------------------- rows

COptionTreeRow::COptionTreeRow() = default;

// The node is deleted only while the tree widget still exists. Detach nulls m_node during
// DeleteAllItems, so nodes the view has already cleared are not deleted a second time.
COptionTreeRow::~COptionTreeRow() {
    // Children first, so that their nodes go before their parent's node.
    m_children.clear();
    if (m_node && m_tree && m_tree->TreeWidget()) {
        delete m_node;  // the view lets go of the (already released) editor
    }
    m_node = nullptr;
}

// The filter comes off before hiding, so the focus-out caused by hide is not handled by it. The
// popup is closed so no list stays open for a widget about to go.
void COptionTreeRow::ReleaseEditor() {
    QWidget* editor = EditorWidget();
    if (!editor) return;
    if (m_editorFilter) {
        editor->removeEventFilter(m_editorFilter);
        m_editorFilter->deleteLater();
        m_editorFilter = nullptr;
    }
    if (auto* combo = qobject_cast<QComboBox*>(editor)) combo->hidePopup();
    editor->hide();
    editor->deleteLater();
}

// Needs a node and a tree; both callers check for them before calling this.
void COptionTreeRow::WatchEditor(QWidget* editor) {
    m_editorFilter = new EditorFilter(Tree()->TreeWidget(), Node(), editor);
    editor->installEventFilter(m_editorFilter);
}

// Kept on the row as well, so Attach can apply it to a node made later.
void COptionTreeRow::SetLabel(const std::string& text) {
    m_label = text;
    if (m_node) m_node->setText(0, Q(text));
}

void COptionTreeRow::SetDescription(const std::string& text) {
    m_description = text;
    if (m_node) m_node->setToolTip(0, Q(text));
}

void COptionTreeRow::SetReadOnly(bool readOnly) {
    m_readOnly = readOnly;
    ApplyReadOnly();
}

COptionTreeEditRow::~COptionTreeEditRow() { ReleaseEditor(); }

QWidget* COptionTreeEditRow::EditorWidget() const { return m_edit; }

// A second call makes no new editor and only reapplies read-only. The two arguments are not used.
bool COptionTreeEditRow::CreateEditWindow(unsigned, unsigned) {
    if (!Node() || !Tree() || !Tree()->TreeWidget()) return false;
    if (!m_edit) {
        m_edit = new QLineEdit;
        m_edit->setFrame(false);
        WatchEditor(m_edit);
        Tree()->TreeWidget()->setItemWidget(Node(), 1, m_edit);
    }
    ApplyReadOnly();
    return true;
}

void COptionTreeEditRow::SetWindowText(const std::string& text) {
    if (m_edit) {
        m_edit->setText(Q(text));
        // Cursor at 0 so a long value shows its start rather than its end.
        m_edit->setCursorPosition(0);
    }
}

std::string COptionTreeEditRow::GetWindowText() const {
    return m_edit ? m_edit->text().toStdString() : std::string();
}

void COptionTreeEditRow::ApplyReadOnly() {
    if (m_edit) m_edit->setEnabled(!IsReadOnly());
}

COptionTreeComboRow::~COptionTreeComboRow() { ReleaseEditor(); }

QWidget* COptionTreeComboRow::EditorWidget() const { return m_combo; }

// Only the low two bits decide: 0x3 gives a list with no free text, 0x2 gives an editable combo.
// The style counts only on the first call.
bool COptionTreeComboRow::CreateComboWindow(unsigned style) {
    if (!Node() || !Tree() || !Tree()->TreeWidget()) return false;
    if (!m_combo) {
        m_combo = new QComboBox;
        m_dropList = (style & 0x3) == CBS_DROPDOWNLIST;
        m_combo->setEditable(!m_dropList);
        // NoInsert keeps Enter in an editable combo from adding the typed text to the list.
        m_combo->setInsertPolicy(QComboBox::NoInsert);
        m_combo->setFrame(false);
        m_combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        m_combo->setMinimumContentsLength(4);
        WatchEditor(m_combo);
        Tree()->TreeWidget()->setItemWidget(Node(), 1, m_combo);
    }
    ApplyReadOnly();
    return true;
}

// addItem into an empty combo selects index 0 by itself. Restoring keepIndex (-1) undoes that for
// a list, and restoring the text does it for an editable combo. Returns the new item's index.
int COptionTreeComboRow::AddString(const std::string& text) {
    if (!m_combo) return -1;
    // Adding must not pick a choice by itself: the value decides.
    const QString keep = m_combo->currentText();
    const int keepIndex = m_combo->currentIndex();
    m_combo->addItem(Q(text));
    if (m_dropList)
        m_combo->setCurrentIndex(keepIndex);
    else
        m_combo->setEditText(keep);
    return m_combo->count() - 1;
}

int COptionTreeComboRow::GetCount() const { return m_combo ? m_combo->count() : 0; }

std::string COptionTreeComboRow::GetLBText(int index) const {
    if (!m_combo || index < 0 || index >= m_combo->count()) return {};
    return m_combo->itemText(index).toStdString();
}

// The search begins after start and wraps, and k from 1 to n visits each item once with start
// itself last. With n=3 and start=1 the order is 2, 0, 1; with start=-1 it is 0, 1, 2. An empty
// combo runs no loop and gives -1.
int COptionTreeComboRow::SelectString(int start, const std::string& text) {
    if (!m_combo) return -1;
    const int n = m_combo->count();
    const QString wanted = Q(text);
    for (int k = 1; k <= n; ++k) {
        const int i = (start + k) % n;
        if (i < 0) continue;
        if (m_combo->itemText(i).startsWith(wanted, Qt::CaseInsensitive)) {
            m_combo->setCurrentIndex(i);
            return i;
        }
    }
    return -1;
}

// Same wrapping order as SelectString, but the whole text must match and nothing gets selected.
int COptionTreeComboRow::FindStringExact(int start, const std::string& text, bool matchCase) const {
    if (!m_combo) return -1;
    const int n = m_combo->count();
    const QString wanted = Q(text);
    for (int k = 1; k <= n; ++k) {
        const int i = (start + k) % n;
        if (i < 0) continue;
        if (QString::compare(m_combo->itemText(i), wanted,
                             matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// An index outside 0..count-1 clears the selection, and for an editable combo the text too, so the
// row then shows no value.
int COptionTreeComboRow::SetCurSel(int index) {
    if (!m_combo) return -1;
    if (index < 0 || index >= m_combo->count()) {
        m_combo->setCurrentIndex(-1);
        if (!m_dropList) m_combo->setEditText(QString());
        return -1;
    }
    m_combo->setCurrentIndex(index);
    return index;
}

int COptionTreeComboRow::GetCurSel() const { return m_combo ? m_combo->currentIndex() : -1; }

// For a list, text that is not an exact, case-sensitive choice gives index -1, which leaves
// nothing selected.
void COptionTreeComboRow::SetWindowText(const std::string& text) {
    if (!m_combo) return;
    if (m_dropList) {
        const int i = FindStringExact(-1, text);
        m_combo->setCurrentIndex(i);
    } else {
        m_combo->setEditText(Q(text));
        if (m_combo->lineEdit()) m_combo->lineEdit()->setCursorPosition(0);
    }
}

// For a list this is the selected choice's text; it is empty when nothing is selected.
std::string COptionTreeComboRow::GetWindowText() const {
    return m_combo ? m_combo->currentText().toStdString() : std::string();
}

void COptionTreeComboRow::ApplyReadOnly() {
    if (m_combo) m_combo->setEnabled(!IsReadOnly());
}

// ---------------------------------------------------------------- tree

COptionTreeCtrl::COptionTreeCtrl() = default;

// Rows are detached and their editors released here, before m_root and its children are destroyed.
COptionTreeCtrl::~COptionTreeCtrl() {
    DeleteAllItems();
}

// A second call returns false and changes nothing; the first argument is ignored.
bool COptionTreeCtrl::Create(unsigned, const QRect& rect, QWidget* parent, unsigned treeOptions, int id) {
    if (m_widget) return false;
    m_options = treeOptions;
    m_widget = new QWidget(parent);
    m_widget->setObjectName(QStringLiteral("OptionTree%1").arg(id));
    m_widget->setProperty("controlId", id);
    m_widget->setGeometry(rect);
    auto* layout = new QVBoxLayout(m_widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);

    m_tree = new QTreeWidget(m_widget);
    m_tree->setColumnCount(2);
    m_tree->setHeaderHidden(true);
    m_tree->setRootIsDecorated(true);
    m_tree->setIndentation(10);
    m_tree->setUniformRowHeights(true);
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_tree->header()->setStretchLastSection(true);
    m_tree->header()->setSectionResizeMode(0, QHeaderView::Interactive);
    // Column 0 starts at 45% of the width, e.g. 90 px for a 200 px rect; column 1 takes the rest.
    m_tree->setColumnWidth(0, rect.width() * 45 / 100);
    layout->addWidget(m_tree, 1);
    // m_tree as the context object drops the connection when the tree widget is destroyed.
    QObject::connect(m_tree, &QTreeWidget::currentItemChanged, m_tree,
                     [this](QTreeWidgetItem*, QTreeWidgetItem*) { OnCurrentChanged(); });

    m_description = new QLabel(m_widget);
    m_description->setObjectName(QStringLiteral("OptionTreeDescription"));
    m_description->setWordWrap(true);
    m_description->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_description->setFrameShape(QFrame::StyledPanel);
    m_description->setMargin(2);
    // Room for three lines of text plus 8 px for the margin and frame.
    m_description->setFixedHeight(QFontMetrics(m_description->font()).lineSpacing() * 3 + 8);
    m_description->setVisible((treeOptions & OT_OPTIONS_SHOWINFOWINDOW) != 0);
    layout->addWidget(m_description);

    m_widget->show();
    return true;
}

void COptionTreeCtrl::SetNotify(bool notify, QWidget* target) {
    m_notify = notify ? target : nullptr;
}

void COptionTreeCtrl::DeleteAllItems() {
    // A rebuild may come while an editor is open or in the middle of its own
    // focus or key handling: the focus leaves it first, then every editor is
    // only hidden and left to the event loop to delete, and the view drops
    // the rows (and its hold on the editors) itself.
    LeaveEditors();
    // Releases every editor and nulls every node pointer before clear frees the items, so the
    // rows' destructors on the next line find no node to delete.
    for (auto& child : m_root.m_children) Detach(child.get());
    if (TreeWidget()) m_tree->clear();
    m_root.m_children.clear();
    if (m_widget && m_description) m_description->clear();
}

void COptionTreeCtrl::Detach(COptionTreeRow* item) {
    for (auto& child : item->m_children) Detach(child.get());
    item->ReleaseEditor();
    item->m_node = nullptr;
}

// Acts only when the focus is in one of this tree's editors; moving it to the tree itself sends
// that editor its FocusOut.
void COptionTreeCtrl::LeaveEditors() {
    if (!TreeWidget()) return;
    QWidget* focus = QApplication::focusWidget();
    if (!focus || !m_tree->isAncestorOf(focus) || focus == m_tree) return;
    m_tree->setFocus(Qt::OtherFocusReason);
}

// Without a tree widget the row only learns its parent and tree, and m_node stays null. A row
// whose parent has no node becomes a top-level item.
void COptionTreeCtrl::Attach(COptionTreeRow* item, COptionTreeRow* parent) {
    item->m_parent = parent;
    item->m_tree = this;
    if (!TreeWidget()) return;
    auto* node = (parent == &m_root || !parent->m_node) ? new QTreeWidgetItem(m_tree)
                                                        : new QTreeWidgetItem(parent->m_node);
    item->m_node = node;
    node->setText(0, Q(item->m_label));
    node->setToolTip(0, Q(item->m_description));
    // Category rows span both columns and take the bold and shaded options.
    if (item->GetItemType() == OT_ITEM_PLAIN) {
        QFont f = node->font(0);
        if (m_options & OT_OPTIONS_DEFBOLD) f.setBold(true);
        node->setFont(0, f);
        node->setFirstColumnSpanned(true);
        if (m_options & OT_OPTIONS_SHADEEXPANDCOLUMN)
            node->setBackground(0, m_tree->palette().brush(QPalette::AlternateBase));
    }
    item->Attached();
}

// Only the new row gets a node here. Its existing children are not attached by this call.
COptionTreeRow* COptionTreeCtrl::InsertItem(COptionTreeRow* item, COptionTreeRow* parent) {
    if (!item) return nullptr;
    if (!parent) parent = &m_root;
    parent->m_children.emplace_back(item);
    Attach(item, parent);
    return item;
}

// The argument is ignored; the whole viewport is repainted.
void COptionTreeCtrl::RefreshItems(COptionTreeRow*) {
    if (m_tree) m_tree->viewport()->update();
}

void COptionTreeCtrl::ExpandAllItems() {
    if (m_tree) m_tree->expandAll();
}

// A false result from proc skips that row's children, but its later siblings are still visited.
// Always returns true.
bool COptionTreeCtrl::EnumFrom(COptionTreeRow* item, EnumProc proc, void* user) {
    for (auto& child : item->m_children) {
        if (proc(this, child.get(), user)) EnumFrom(child.get(), proc, user);
    }
    return true;
}

void COptionTreeCtrl::EnumItems(EnumProc proc, void* user) {
    if (proc) EnumFrom(&m_root, proc, user);
}

std::string COptionTreeCtrl::DescriptionText() const {
    return m_description ? m_description->text().toStdString() : std::string();
}

void COptionTreeCtrl::SelectItem(COptionTreeRow* item) {
    if (m_tree && item && item->m_node) m_tree->setCurrentItem(item->m_node);
}

namespace {
// Depth-first linear search from the given row; it returns the first row whose node matches.
COptionTreeRow* FindByNode(COptionTreeRow* from, QTreeWidgetItem* node) {
    for (auto& child : from->Children()) {
        if (child->Node() == node) return child.get();
        if (auto* hit = FindByNode(child.get(), node)) return hit;
    }
    return nullptr;
}
}  // namespace

// Both texts are HTML-escaped before going into the rich-text template, so a label such as "a<b"
// shows as written.
void COptionTreeCtrl::OnCurrentChanged() {
    if (!m_description || !m_tree) return;
    COptionTreeRow* row = FindByNode(&m_root, m_tree->currentItem());
    if (!row) {
        m_description->clear();
        return;
    }
    m_description->setText(QStringLiteral("<b>%1</b><br>%2")
                               .arg(Q(row->GetLabel()).toHtmlEscaped(),
                                    Q(row->GetDescription()).toHtmlEscaped()));
}
