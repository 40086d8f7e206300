// List control: a report list with a check box in the first column, text
// columns and a progress bar with its percentage in a cell, header images,
// grid lines, full-row selection, tooltips and dropped files; or, while it has
// no columns, an empty look with a tiled background picture.
#pragma once

#include <QPixmap>
#include <QTableWidget>

#include <functional>
#include <string>
#include <vector>

// View kinds (list-view style bits).
enum : unsigned {
    LVS_ICON = 0x0,
    LVS_REPORT = 0x1,
    LVS_SMALLICON = 0x2,
    LVS_LIST = 0x3,
    LVS_TYPEMASK = 0x3,
};

// Extended styles.
enum : unsigned {
    LVS_EX_GRIDLINES = 0x1,
    LVS_EX_FULLROWSELECT = 0x20,
    LVS_EX_REGIONAL = 0x200,
};

// Column alignment.
enum : int {
    LVCFMT_LEFT = 0,
    LVCFMT_RIGHT = 1,
    LVCFMT_CENTER = 2,
};

// Item states.
enum : unsigned {
    LVIS_FOCUSED = 0x1,
    LVIS_SELECTED = 0x2,
};

// What a change notification carries (the list-view change record).
struct NMLISTVIEW {
    int iItem = -1;
    int iSubItem = 0;
    unsigned uNewState = 0;
    unsigned uOldState = 0;
    unsigned uChanged = 0;
};

// Files dropped on the list, handed to the drop callback.
struct DropFiles {
    std::vector<std::string> paths;
};
using HDROP = const DropFiles*;
using DropFilesProc = int (*)(HDROP drop, void* user);

// Number of files when index is -1 (nothing copied); else copies the path of
// file index into *path (when given) and returns its length, 0 when index is
// out of range.
int DragQueryFile(HDROP drop, int index, std::string* path);

class CXListCtrl : public QTableWidget {
public:
    explicit CXListCtrl(QWidget* parent = nullptr);
    ~CXListCtrl() override;

    // View and look.
    void SetView(unsigned view);
    unsigned GetView() const { return m_view; }
    void SetExtendedStyle(unsigned style);
    unsigned GetExtendedStyle() const { return m_exStyle; }
    // Tiled background picture; a null pixmap switches it off.
    void SetBkImageTiled(const QPixmap& picture);
    bool HasBkImage() const { return !m_background.isNull(); }
    void EnableToolTips(bool enable);
    void LockWindowUpdate();
    void UnlockWindowUpdate();

    // Columns.
    int InsertColumn(int col, const std::string& title, int format, int width);
    bool DeleteColumn(int col);
    int GetColumnCount() const { return columnCount(); }
    void SetColumnFormat(int col, int format);
    int GetColumnFormat(int col) const;
    // Header image list: equal square images cut from a strip; mask colour
    // pixels become transparent. An empty strip drops the list.
    void SetHeaderImageList(const QPixmap& strip, int imageSize, const QColor& mask);
    void DeleteHeaderImageList();
    bool HasHeaderImageList() const { return !m_headerImages.empty(); }
    void SetHeaderImage(int col, int image);
    int GetHeaderImage(int col) const;

    // Rows.
    int GetItemCount() const { return rowCount(); }
    int InsertItem(int row, const std::string& text);
    bool DeleteItem(int row);
    void DeleteAllItems();
    bool SetItemText(int row, int col, const std::string& text);
    std::string GetItemText(int row, int col) const;
    bool SetItemData(int row, void* data);
    void* GetItemData(int row) const;
    // state: 0 unticked, 1 ticked; -1 takes the check box away.
    void SetCellCheck(int row, int col, int state);
    int GetCellCheck(int row, int col) const;  // -1 when the cell has none
    // Ticks or unticks every row's check box, as the header's check box does.
    void SetAllChecks(bool tick);

    // Progress bar in a cell, with its percentage as text when showText.
    void ShowProgress(int row, int col, bool showText = true, const std::string& text = {});
    void HideProgress(int row, int col);
    void SetProgressPercent(int row, int col, int percent);
    int GetProgressPercent(int row, int col) const;  // -1 when no bar is shown

    // Selection.
    int GetSelectedRow() const;
    bool SetItemState(int row, unsigned state, unsigned mask);
    unsigned GetItemState(int row, unsigned mask) const;

    // Notifications to the owner.
    void SetItemChangedHandler(std::function<void(const NMLISTVIEW&)> handler) { m_onItemChanged = std::move(handler); }
    void SetRightClickHandler(std::function<void()> handler) { m_onRightClick = std::move(handler); }

    // Dropped files go to the callback, one drop at a time.
    void SetDropFilesHandler(DropFilesProc callback, void* user);
    void OnDropFiles(HDROP drop);
    DropFilesProc m_pfnDropFiles = nullptr;
    void* m_pDropFilesUser = nullptr;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void updateGeometries() override;

private:
    class Delegate;
    class Header;
    friend class Delegate;
    friend class Header;

    QTableWidgetItem* Cell(int row, int col, bool create);
    void OnSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
    void UpdateHeaderCheck();
    void ToggleAllChecks();
    void ApplyLook();
    void FitLastColumn();
    void RestoreFittedColumn();

    bool m_fitting = false;
    int m_fittedColumn = -1;  // the column FitLastColumn sized, and its own width
    int m_fittedWidth = 0;
    unsigned m_view = LVS_ICON;
    unsigned m_exStyle = 0;
    bool m_toolTips = false;
    int m_lockDepth = 0;
    QPixmap m_background;
    std::vector<QPixmap> m_headerImages;
    std::vector<int> m_headerImageOfColumn;
    std::vector<int> m_columnFormat;
    std::function<void(const NMLISTVIEW&)> m_onItemChanged;
    std::function<void()> m_onRightClick;
    Header* m_header = nullptr;
};
