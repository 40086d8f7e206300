// Property tree: a two-column tree of labelled rows (categories, edit rows and
// combo rows) with a description pane below, standing in for the option-tree
// control that the profile panel is written against.
#pragma once

#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

class QLabel;
class QTreeWidget;
class QTreeWidgetItem;

class COptionTreeCtrl;

// Tree options understood by COptionTreeCtrl::Create.
enum : unsigned {
    OT_OPTIONS_SHOWINFOWINDOW = 0x1,  // description pane along the bottom
    OT_OPTIONS_DEFBOLD = 0x8,         // drawing option: bold category labels
    OT_OPTIONS_SHADEEXPANDCOLUMN = 0x10,  // drawing option: shaded expand column
};

// Row types as the tree reports them.
enum : int {
    OT_ITEM_PLAIN = 1,
    OT_ITEM_COMBO = 4,
    OT_ITEM_EDIT = 6,
};

// Combo styles for COptionTreeComboRow::CreateComboWindow.
enum : unsigned {
    CBS_DROPDOWN = 0x2,      // editable text with a list
    CBS_DROPDOWNLIST = 0x3,  // list only
};

class COptionTreeRow {
public:
    COptionTreeRow();
    virtual ~COptionTreeRow();
    COptionTreeRow(const COptionTreeRow&) = delete;
    COptionTreeRow& operator=(const COptionTreeRow&) = delete;

    virtual int GetItemType() const { return OT_ITEM_PLAIN; }

    void SetLabel(const std::string& text);
    std::string GetLabel() const { return m_label; }
    void SetDescription(const std::string& text);
    std::string GetDescription() const { return m_description; }

    // The option name a row stands for (empty for categories).
    void SetItemKey(const std::string& key) { m_key = key; }
    const std::string& GetItemKey() const { return m_key; }

    void SetReadOnly(bool readOnly);
    bool IsReadOnly() const { return m_readOnly; }

    void SetItemData(void* data) { m_data = data; }
    void* GetItemData() const { return m_data; }

    COptionTreeRow* GetParentItem() const { return m_parent; }
    const std::vector<std::unique_ptr<COptionTreeRow>>& Children() const { return m_children; }

    // The value shown in the second column (the editor's text); empty for
    // plain rows.
    virtual std::string GetWindowText() const { return {}; }

    QTreeWidgetItem* Node() const { return m_node; }

protected:
    friend class COptionTreeCtrl;
    // Called once the row has its place in a tree.
    virtual void Attached() {}
    virtual void ApplyReadOnly() {}
    // The row's editor widget, if it has one.
    virtual QWidget* EditorWidget() const { return nullptr; }
    // Gives up the editor: hidden at once, deleted by the event loop, so that
    // whatever Qt is doing with it up the stack finishes on a live widget.
    void ReleaseEditor();
    // Gives a new editor the panel's focus, Enter and Esc handling.
    void WatchEditor(QWidget* editor);
    COptionTreeCtrl* Tree() const { return m_tree; }

private:
    std::string m_label;
    std::string m_description;
    std::string m_key;
    bool m_readOnly = false;
    void* m_data = nullptr;
    COptionTreeRow* m_parent = nullptr;
    COptionTreeCtrl* m_tree = nullptr;
    QTreeWidgetItem* m_node = nullptr;
    // Kept by pointer: an editor's other children (a line edit's own
    // controls, a combo's model and popup) are not ours to release.
    QPointer<QObject> m_editorFilter;
    std::vector<std::unique_ptr<COptionTreeRow>> m_children;
};

class COptionTreeEditRow : public COptionTreeRow {
public:
    ~COptionTreeEditRow() override;
    int GetItemType() const override { return OT_ITEM_EDIT; }
    // Makes the row's editor; false when the row is in no tree yet.
    bool CreateEditWindow(unsigned options, unsigned style);
    void SetWindowText(const std::string& text);
    std::string GetWindowText() const override;
    QLineEdit* Editor() const { return m_edit; }

protected:
    void ApplyReadOnly() override;
    QWidget* EditorWidget() const override;

private:
    QPointer<QLineEdit> m_edit;
};

class COptionTreeComboRow : public COptionTreeRow {
public:
    ~COptionTreeComboRow() override;
    int GetItemType() const override { return OT_ITEM_COMBO; }
    // style: CBS_DROPDOWN or CBS_DROPDOWNLIST; false when the row is in no tree.
    bool CreateComboWindow(unsigned style);
    bool HasWindow() const { return m_combo != nullptr; }
    int AddString(const std::string& text);
    int GetCount() const;
    std::string GetLBText(int index) const;
    // The first choice from start+1 on (wrapping) that begins with text,
    // ignoring case; selects it. -1 when none does.
    int SelectString(int start, const std::string& text);
    // The first choice equal to text (case as given); -1 when none.
    int FindStringExact(int start, const std::string& text, bool matchCase = true) const;
    int SetCurSel(int index);
    int GetCurSel() const;
    // Free text of an editable combo; a drop-down list takes only a choice.
    void SetWindowText(const std::string& text);
    std::string GetWindowText() const override;
    bool IsDropList() const { return m_dropList; }
    QComboBox* Editor() const { return m_combo; }

protected:
    void ApplyReadOnly() override;
    QWidget* EditorWidget() const override;

private:
    QPointer<QComboBox> m_combo;
    bool m_dropList = false;
};

class COptionTreeCtrl {
public:
    using EnumProc = bool (*)(COptionTreeCtrl* tree, COptionTreeRow* item, void* user);

    COptionTreeCtrl();
    ~COptionTreeCtrl();
    COptionTreeCtrl(const COptionTreeCtrl&) = delete;
    COptionTreeCtrl& operator=(const COptionTreeCtrl&) = delete;

    // rect is in the parent's client coordinates.
    bool Create(unsigned style, const QRect& rect, QWidget* parent, unsigned treeOptions, int id);
    void SetNotify(bool notify, QWidget* target);

    void DeleteAllItems();
    // Appends item as the last child of parent (the root when null) and takes
    // ownership of it; returns item.
    COptionTreeRow* InsertItem(COptionTreeRow* item, COptionTreeRow* parent = nullptr);
    void RefreshItems(COptionTreeRow* item = nullptr);
    void ExpandAllItems();
    // Depth first, parent before children; a false result skips the children.
    void EnumItems(EnumProc proc, void* user);
    COptionTreeRow* GetRootItem() { return &m_root; }

    QWidget* GetSafeHwnd() const { return m_widget; }
    QTreeWidget* TreeWidget() const { return m_widget ? m_tree : nullptr; }
    // The description pane's text (what the selected row describes).
    std::string DescriptionText() const;
    void SelectItem(COptionTreeRow* item);

private:
    friend class COptionTreeRow;
    void Attach(COptionTreeRow* item, COptionTreeRow* parent);
    void Detach(COptionTreeRow* item);
    // Moves the keyboard focus out of any of this tree's editors, so that
    // their focus-out handling runs while every row is still in place.
    void LeaveEditors();
    bool EnumFrom(COptionTreeRow* item, EnumProc proc, void* user);
    void OnCurrentChanged();

    QPointer<QWidget> m_widget;  // owned by its Qt parent
    QTreeWidget* m_tree = nullptr;
    QLabel* m_description = nullptr;
    QWidget* m_notify = nullptr;
    unsigned m_options = 0;
    COptionTreeRow m_root;
};
