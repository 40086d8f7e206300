/*
 * Turns a QTableWidget into a list control whose cells carry a check box, a progress bar and user
 * data in custom item roles. A delegate paints those cells and a header subclass draws images from
 * the header image list over column titles. Column formats and header-image indices live in
 * vectors kept parallel to the columns by InsertColumn and DeleteColumn. Selection changes become
 * NMLISTVIEW notifications, and header images 1 and 2 of column 0 mirror whether every check box
 * is ticked. The last report column is stretched to the viewport, and dropped local files reach
 * the callback after the drop has returned.
 */
#include "ListCtrl.h"

#include "COffscreenDC.h"

#include <QApplication>
#include <QBitmap>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScopedValueRollback>
#include <QStyledItemDelegate>
#include <QUrl>

#include <utility>

namespace {

// Roles stored on each QTableWidgetItem and read by the delegate at paint time, so setting a role
// is all it takes to change how a cell looks.
enum Role : int {
    RoleCheck = Qt::UserRole + 1,     // int: -1 none, 0 unticked, 1 ticked
    RoleProgress = Qt::UserRole + 2,  // bool: a bar is shown
    RolePercent = Qt::UserRole + 3,   // int
    RoleProgressText = Qt::UserRole + 4,  // bool: percentage as text
    RoleData = Qt::UserRole + 5,      // quintptr, on column 0
};

// Any other value, including -1 from GetColumnFormat on an unknown column, falls back to left
// alignment; every case is vertically centred.
Qt::Alignment AlignmentOf(int format) {
    switch (format) {
    case LVCFMT_RIGHT: return Qt::AlignRight | Qt::AlignVCenter;
    case LVCFMT_CENTER: return Qt::AlignHCenter | Qt::AlignVCenter;
    default: return Qt::AlignLeft | Qt::AlignVCenter;
    }
}

// A square centred in the cell, 13 pixels or 2 less than the cell's smaller side: a 100x20 cell
// gives 13, a 100x10 cell gives 8.
QRect CheckRect(const QRect& cell) {
    const int side = qMin(13, qMin(cell.width(), cell.height()) - 2);
    return QRect(cell.center().x() - side / 2, cell.center().y() - side / 2, side, side);
}

// The half-pixel inset puts the antialiased 1-pixel outline on whole pixels; the tick runs from
// mid-left down to the bottom at 40% of the width, then up to the top right, inside a 3-pixel
// margin.
void PaintCheck(QPainter* p, const QRect& box, bool ticked, const QPalette& pal) {
    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);
    p->setPen(QPen(pal.color(QPalette::Dark), 1));
    p->setBrush(pal.color(QPalette::Base));
    p->drawRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5));
    if (ticked) {
        QPen pen(pal.color(QPalette::Text), 2);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        p->setPen(pen);
        const QRectF r = QRectF(box).adjusted(3, 3, -3, -3);
        QPointF pts[3] = {QPointF(r.left(), r.center().y()),
                          QPointF(r.left() + r.width() * 0.4, r.bottom()),
                          QPointF(r.right(), r.top())};
        p->drawPolyline(pts, 3);
    }
    p->restore();
}

}  // namespace

// A negative index of any value returns the count, and a null drop gives 0 for every query, the
// count included.
int DragQueryFile(HDROP drop, int index, std::string* path) {
    if (!drop) return 0;
    if (index < 0) return static_cast<int>(drop->paths.size());
    if (index >= static_cast<int>(drop->paths.size())) return 0;
    if (path) *path = drop->paths[index];
    return static_cast<int>(drop->paths[index].size());
}

// ---------------------------------------------------------------- painting

class CXListCtrl::Delegate : public QStyledItemDelegate {
public:
    explicit Delegate(CXListCtrl* list) : QStyledItemDelegate(list), m_list(list) {}

    // An unset check role counts as -1, so plain cells get the standard painting; a cell with both
    // a check box and a bar shows only the check box, since that branch returns first.
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const int check = index.data(RoleCheck).isValid() ? index.data(RoleCheck).toInt() : -1;
        const bool progress = index.data(RoleProgress).toBool();
        if (check < 0 && !progress) {
            QStyledItemDelegate::paint(p, option, index);
            return;
        }
        // Background and selection as for any cell, without the text.
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        // The item text, including text set by ShowProgress, is never drawn under a check box or a
        // bar.
        opt.text.clear();
        const QWidget* w = option.widget;
        // option.widget may be null, in which case the application style is used.
        QStyle* style = w ? w->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, p, w);

        if (check >= 0) {
            PaintCheck(p, CheckRect(option.rect), check != 0, option.palette);
            return;
        }
        // Clamped so the filled part can never outgrow the bar, whatever the role holds.
        const int percent = qBound(0, index.data(RolePercent).toInt(), 100);
        const QRect bar = option.rect.adjusted(3, 3, -3, -3);
        // The bar and its text are composed off screen and shown at once, so
        // a fast-moving percentage does not flicker.
        p->save();
        // The clip keeps drawing inside the bar, and the surrounding save/restore removes it again
        // before the next cell.
        p->setClipRect(bar);
        COffscreenDC dc(p);
        drawBar(dc.Painter(), option, index, bar, percent);
        p->restore();
    }

private:
    // The outline is shrunk by one pixel because a pen-drawn rectangle covers one extra pixel on
    // the right and bottom. The fill sits inside it, scaled in integers: a 104-pixel inner width
    // at 50% gives 52, at 1% gives 1.
    static void drawBar(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index, const QRect& bar,
                        int percent) {
        p->save();
        p->setPen(option.palette.color(QPalette::Mid));
        p->setBrush(option.palette.color(QPalette::Base));
        p->drawRect(bar.adjusted(0, 0, -1, -1));
        QRect filled = bar.adjusted(1, 1, -1, -1);
        filled.setWidth(filled.width() * percent / 100);
        p->fillRect(filled, QColor(0x3a, 0x8f, 0xd8));
        // The text is drawn twice: in the text colour across the whole bar, then clipped to the
        // filled part in white, so a digit straddling the edge is readable on both sides.
        if (index.data(RoleProgressText).toBool()) {
            const QString text = QStringLiteral("%1%").arg(percent);
            p->setPen(option.palette.color(QPalette::Text));
            p->drawText(bar, Qt::AlignCenter, text);
            // The part over the filled bar in the contrasting colour.
            p->setClipRect(filled);
            p->setPen(Qt::white);
            p->drawText(bar, Qt::AlignCenter, text);
        }
        p->restore();
    }

    CXListCtrl* m_list;
};

class CXListCtrl::Header : public QHeaderView {
public:
    // Clickable sections make sectionClicked fire for the column-0 toggle; highlighting is off so
    // a selected row does not mark the header.
    explicit Header(CXListCtrl* list) : QHeaderView(Qt::Horizontal, list), m_list(list) {
        setSectionsClickable(true);
        setHighlightSections(false);
    }

protected:
    // The base painting is wrapped in save/restore so the pixmap is drawn with the painter as it
    // was. Image indices 0 and -1, or ones past the list, draw nothing; others are centred over
    // the section.
    void paintSection(QPainter* p, const QRect& rect, int logical) const override {
        p->save();
        QHeaderView::paintSection(p, rect, logical);
        p->restore();
        const int image = m_list->GetHeaderImage(logical);
        if (image > 0 && image < static_cast<int>(m_list->m_headerImages.size())) {
            const QPixmap& pix = m_list->m_headerImages[image];
            const QRect target(rect.center().x() - pix.width() / 2, rect.center().y() - pix.height() / 2,
                               pix.width(), pix.height());
            p->drawPixmap(target, pix);
        }
    }

private:
    CXListCtrl* m_list;
};

// ---------------------------------------------------------------- the list

CXListCtrl::CXListCtrl(QWidget* parent) : QTableWidget(parent) {
    // The header is created with the list as its parent and kept in m_header for repaints and its
    // click signal.
    m_header = new Header(this);
    setHorizontalHeader(m_header);
    setItemDelegate(new Delegate(this));
    verticalHeader()->hide();
    // Rows are the font height plus 6 pixels.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    setTextElideMode(Qt::ElideRight);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    // The view takes drops but never starts a drag; the drag overrides below accept only local
    // files.
    setDragDropMode(QAbstractItemView::DropOnly);
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);

    // Selection stays visible while another control has the focus.
    QPalette pal = palette();
    pal.setColor(QPalette::Inactive, QPalette::Highlight, pal.color(QPalette::Active, QPalette::Highlight));
    pal.setColor(QPalette::Inactive, QPalette::HighlightedText,
                 pal.color(QPalette::Active, QPalette::HighlightedText));
    setPalette(pal);

    // Selection changes, from the user or from SetItemState, reach OnSelectionChanged.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& s, const QItemSelection& d) { OnSelectionChanged(s, d); });
    // The toggle works only while column 0 carries a positive header image, as UpdateHeaderCheck
    // keeps it.
    connect(m_header, &QHeaderView::sectionClicked, this, [this](int logical) {
        if (logical == 0 && GetHeaderImage(0) > 0) ToggleAllChecks();
    });
    // With no columns yet, this hides the header.
    ApplyLook();
}

CXListCtrl::~CXListCtrl() {
    // No notification may reach the owner while the list is torn down.
    m_onItemChanged = nullptr;
    m_onRightClick = nullptr;
}

// Called after every change to the view, the style or the column count: the header shows only in
// report view with at least one column, and grid lines need report view plus LVS_EX_GRIDLINES.
void CXListCtrl::ApplyLook() {
    const bool report = m_view == LVS_REPORT;
    horizontalHeader()->setVisible(report && columnCount() > 0);
    setShowGrid(report && (m_exStyle & LVS_EX_GRIDLINES));
    setGridStyle(Qt::SolidLine);
    viewport()->update();
}

void CXListCtrl::updateGeometries() {
    // Fitting first lets the base class compute scroll ranges from the final width.
    FitLastColumn();
    QTableWidget::updateGeometries();
}

// The last column of a report takes what the others leave of the visible
// width, no more: no horizontal scroll bar shows until the others need it,
// also when the vertical one takes its room.
void CXListCtrl::FitLastColumn() {
    // m_fitting stops reentry, since setColumnWidth below leads back into updateGeometries.
    if (m_fitting || m_view != LVS_REPORT || columnCount() == 0) return;
    const int last = columnCount() - 1;
    // When the last column changes, the new one's own width is recorded before it is stretched, so
    // RestoreFittedColumn can put it back.
    if (m_fittedColumn != last) {
        RestoreFittedColumn();
        m_fittedColumn = last;
        m_fittedWidth = columnWidth(last);
    }
    int others = 0;
    for (int c = 0; c < last; ++c)
        if (!isColumnHidden(c)) others += columnWidth(c);
    // Hidden columns are left out. With a 500-pixel viewport and others of 120 and 200, the last
    // gets 180; if the others take 600, it gets the header's minimum and a horizontal scroll bar
    // appears.
    const int width = qMax(horizontalHeader()->minimumSectionSize(), viewport()->width() - others);
    // Returning on an equal width ends the resize and relayout cycle.
    if (columnWidth(last) == width) return;
    const QScopedValueRollback<bool> fitting(m_fitting, true);
    setColumnWidth(last, width);
}

// A column that is no longer the last gets back the width it was given.
void CXListCtrl::RestoreFittedColumn() {
    // Clearing the record first means the width is put back once only; an index beyond the columns
    // is just forgotten.
    const int col = std::exchange(m_fittedColumn, -1);
    if (col < 0 || col >= columnCount()) return;
    const QScopedValueRollback<bool> fitting(m_fitting, true);
    setColumnWidth(col, m_fittedWidth);
}

void CXListCtrl::SetView(unsigned view) {
    // Only the view-kind bits are kept; other bits passed in are dropped.
    m_view = view & LVS_TYPEMASK;
    ApplyLook();
}

void CXListCtrl::SetExtendedStyle(unsigned style) {
    m_exStyle = style;
    ApplyLook();
}

void CXListCtrl::SetBkImageTiled(const QPixmap& picture) {
    m_background = picture;
    viewport()->update();
}

// Tooltips copy the current text; SetItemText keeps them in step while enabled, and viewportEvent
// swallows tooltips while disabled.
void CXListCtrl::EnableToolTips(bool enable) {
    m_toolTips = enable;
    for (int r = 0; r < rowCount(); ++r)
        for (int c = 0; c < columnCount(); ++c)
            if (auto* it = item(r, c)) it->setToolTip(enable ? it->text() : QString());
}

void CXListCtrl::LockWindowUpdate() {
    // Nested locks count up, and updates resume only when every lock is matched; an extra unlock
    // is ignored.
    if (m_lockDepth++ == 0) setUpdatesEnabled(false);
}

void CXListCtrl::UnlockWindowUpdate() {
    if (m_lockDepth > 0 && --m_lockDepth == 0) setUpdatesEnabled(true);
}

int CXListCtrl::InsertColumn(int col, const std::string& title, int format, int width) {
    // Out-of-range positions are clamped: -5 inserts first, anything past the end appends.
    col = qBound(0, col, columnCount());
    // Restored before inserting, while the fitted column's index still names the same column.
    RestoreFittedColumn();
    insertColumn(col);
    auto* head = new QTableWidgetItem(QString::fromStdString(title));
    head->setTextAlignment(AlignmentOf(format));
    setHorizontalHeaderItem(col, head);
    setColumnWidth(col, qMax(0, width));
    if (m_fittedColumn == col) m_fittedWidth = qMax(0, width);
    // Both vectors stay parallel to the columns; the new column starts without a header image.
    m_columnFormat.insert(m_columnFormat.begin() + col, format);
    m_headerImageOfColumn.insert(m_headerImageOfColumn.begin() + col, -1);
    ApplyLook();
    return col;
}

bool CXListCtrl::DeleteColumn(int col) {
    if (col < 0 || col >= columnCount()) return false;
    // Restored before removal, while the recorded index is still valid.
    RestoreFittedColumn();
    removeColumn(col);
    m_columnFormat.erase(m_columnFormat.begin() + col);
    m_headerImageOfColumn.erase(m_headerImageOfColumn.begin() + col);
    ApplyLook();
    return true;
}

void CXListCtrl::SetColumnFormat(int col, int format) {
    if (col < 0 || col >= columnCount()) return;
    m_columnFormat[col] = format;
    if (auto* head = horizontalHeaderItem(col)) head->setTextAlignment(AlignmentOf(format));
    // Existing items are realigned; cells made later take the format from Cell.
    for (int r = 0; r < rowCount(); ++r)
        if (auto* it = item(r, col)) it->setTextAlignment(AlignmentOf(format));
}

int CXListCtrl::GetColumnFormat(int col) const {
    return (col >= 0 && col < static_cast<int>(m_columnFormat.size())) ? m_columnFormat[col] : -1;
}

void CXListCtrl::SetHeaderImageList(const QPixmap& strip, int imageSize, const QColor& mask) {
    // Cleared first, so a null strip or a non-positive size leaves no images, while the columns'
    // image indices stay as they were, unlike DeleteHeaderImageList.
    m_headerImages.clear();
    if (strip.isNull() || imageSize <= 0) return;
    // Pixels of the mask colour become transparent; the picture's own
    // transparency stays as it is.
    QImage image = strip.toImage().convertToFormat(QImage::Format_ARGB32);
    if (mask.isValid()) {
        // Only RGB is compared and only fully opaque pixels are keyed out, becoming transparent
        // black.
        const QRgb key = mask.rgb() & 0xFFFFFF;
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(line[x]) == 255 && (line[x] & 0xFFFFFF) == key) line[x] = 0;
        }
    }
    const QPixmap masked = QPixmap::fromImage(image);
    // Cut left to right; leftover pixels narrower than imageSize are dropped: a 50-pixel strip of
    // 16-pixel images gives 3 images and 2 unused pixels.
    for (int x = 0; x + imageSize <= masked.width(); x += imageSize)
        m_headerImages.push_back(masked.copy(x, 0, imageSize, qMin(imageSize, masked.height())));
    m_header->viewport()->update();
}

void CXListCtrl::DeleteHeaderImageList() {
    m_headerImages.clear();
    std::fill(m_headerImageOfColumn.begin(), m_headerImageOfColumn.end(), -1);
    m_header->viewport()->update();
}

void CXListCtrl::SetHeaderImage(int col, int image) {
    if (col < 0 || col >= static_cast<int>(m_headerImageOfColumn.size())) return;
    // The index is not checked against the image list; the header skips unknown ones when
    // painting.
    m_headerImageOfColumn[col] = image;
    m_header->viewport()->update();
}

int CXListCtrl::GetHeaderImage(int col) const {
    return (col >= 0 && col < static_cast<int>(m_headerImageOfColumn.size())) ? m_headerImageOfColumn[col] : -1;
}

// Returns null outside the table, and for an empty cell unless create is set. New items are
// enabled and selectable only, so they are neither editable nor checkable by Qt, and take the
// column's alignment.
QTableWidgetItem* CXListCtrl::Cell(int row, int col, bool create) {
    if (row < 0 || row >= rowCount() || col < 0 || col >= columnCount()) return nullptr;
    QTableWidgetItem* it = item(row, col);
    if (!it && create) {
        it = new QTableWidgetItem;
        it->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        it->setTextAlignment(AlignmentOf(GetColumnFormat(col)));
        setItem(row, col, it);
    }
    return it;
}

int CXListCtrl::InsertItem(int row, const std::string& text) {
    // Rows need column 0, so a list without columns takes none.
    if (columnCount() == 0) return -1;
    row = qBound(0, row, rowCount());
    insertRow(row);
    // Every cell gets an item, so later role setters always find one.
    for (int c = 0; c < columnCount(); ++c) Cell(row, c, true);
    SetItemText(row, 0, text);
    // The header box depends on the row count: an empty list never shows it ticked.
    UpdateHeaderCheck();
    return row;
}

bool CXListCtrl::DeleteItem(int row) {
    if (row < 0 || row >= rowCount()) return false;
    removeRow(row);
    UpdateHeaderCheck();
    return true;
}

void CXListCtrl::DeleteAllItems() {
    while (rowCount() > 0) removeRow(rowCount() - 1);
    UpdateHeaderCheck();
}

bool CXListCtrl::SetItemText(int row, int col, const std::string& text) {
    QTableWidgetItem* it = Cell(row, col, true);
    if (!it) return false;
    it->setText(QString::fromStdString(text));
    if (m_toolTips) it->setToolTip(it->text());
    return true;
}

std::string CXListCtrl::GetItemText(int row, int col) const {
    const QTableWidgetItem* it = item(row, col);
    return it ? it->text().toStdString() : std::string();
}

bool CXListCtrl::SetItemData(int row, void* data) {
    QTableWidgetItem* it = Cell(row, 0, true);
    if (!it) return false;
    // The pointer is stored as an integer on column 0; the list never owns or frees it.
    it->setData(RoleData, QVariant::fromValue<quintptr>(reinterpret_cast<quintptr>(data)));
    return true;
}

void* CXListCtrl::GetItemData(int row) const {
    const QTableWidgetItem* it = item(row, 0);
    return it ? reinterpret_cast<void*>(it->data(RoleData).value<quintptr>()) : nullptr;
}

void CXListCtrl::SetCellCheck(int row, int col, int state) {
    QTableWidgetItem* it = Cell(row, col, true);
    if (!it) return;
    // Any positive state becomes 1 and any negative one -1, so 5 ticks the box; only column 0
    // bears on the header box.
    it->setData(RoleCheck, state < 0 ? -1 : (state ? 1 : 0));
    if (col == 0) UpdateHeaderCheck();
}

int CXListCtrl::GetCellCheck(int row, int col) const {
    const QTableWidgetItem* it = item(row, col);
    if (!it || !it->data(RoleCheck).isValid()) return -1;
    return it->data(RoleCheck).toInt();
}

void CXListCtrl::ShowProgress(int row, int col, bool showText, const std::string& text) {
    QTableWidgetItem* it = Cell(row, col, true);
    if (!it) return;
    it->setText(QString::fromStdString(text));
    // A new bar starts at 0%. The text is kept but not drawn while the bar shows; it reappears
    // after HideProgress.
    it->setData(RolePercent, 0);
    it->setData(RoleProgressText, showText);
    it->setData(RoleProgress, true);
}

void CXListCtrl::HideProgress(int row, int col) {
    QTableWidgetItem* it = Cell(row, col, false);
    if (!it) return;
    // The percentage and text flag stay behind until the next ShowProgress resets them.
    it->setData(RoleProgress, false);
}

void CXListCtrl::SetProgressPercent(int row, int col, int percent) {
    QTableWidgetItem* it = Cell(row, col, false);
    if (!it || !it->data(RoleProgress).toBool()) return;
    // Ignored unless a bar is shown; 150 is stored as 100.
    it->setData(RolePercent, qBound(0, percent, 100));
}

int CXListCtrl::GetProgressPercent(int row, int col) const {
    const QTableWidgetItem* it = item(row, col);
    if (!it || !it->data(RoleProgress).toBool()) return -1;
    return it->data(RolePercent).toInt();
}

int CXListCtrl::GetSelectedRow() const {
    // The lowest selected row, or -1 when none is selected.
    const QModelIndexList rows = selectionModel()->selectedRows();
    int first = -1;
    for (const QModelIndex& i : rows)
        if (first < 0 || i.row() < first) first = i.row();
    return first;
}

bool CXListCtrl::SetItemState(int row, unsigned state, unsigned mask) {
    if (row < 0 || row >= rowCount() || columnCount() == 0) return false;
    const QModelIndex index = model()->index(row, 0);
    if (mask & LVIS_SELECTED) {
        // Selecting clears any other selection first; deselecting touches only this row.
        selectionModel()->select(index, (state & LVIS_SELECTED)
                                            ? QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows
                                            : QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    }
    // Focus is only ever moved here, never cleared: FOCUSED in the mask without it in state does
    // nothing.
    if ((mask & LVIS_FOCUSED) && (state & LVIS_FOCUSED)) {
        // NoUpdate moves the current index without touching the selection.
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        scrollTo(index);
    }
    return true;
}

unsigned CXListCtrl::GetItemState(int row, unsigned mask) const {
    if (row < 0 || row >= rowCount() || columnCount() == 0) return 0;
    unsigned state = 0;
    // The invalid parent addresses the table's top-level rows.
    if (selectionModel()->isRowSelected(row, QModelIndex())) state |= LVIS_SELECTED;
    if (currentIndex().isValid() && currentIndex().row() == row) state |= LVIS_FOCUSED;
    return state & mask;
}

void CXListCtrl::OnSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
    if (!m_onItemChanged) return;
    // A row losing the selection is told before a row gaining it.
    std::vector<int> lost, gained;
    // indexes() yields one entry per cell, so each row is listed once however many columns it
    // spans; a row in both lists is reported in neither.
    for (const QModelIndex& i : deselected.indexes())
        if (std::find(lost.begin(), lost.end(), i.row()) == lost.end()) lost.push_back(i.row());
    for (const QModelIndex& i : selected.indexes())
        if (std::find(gained.begin(), gained.end(), i.row()) == gained.end()) gained.push_back(i.row());
    for (int row : lost) {
        if (std::find(gained.begin(), gained.end(), row) != gained.end()) continue;
        NMLISTVIEW n;
        n.iItem = row;
        n.uOldState = LVIS_SELECTED;
        n.uNewState = 0;
        n.uChanged = 0x8;  // state
        m_onItemChanged(n);
    }
    for (int row : gained) {
        if (std::find(lost.begin(), lost.end(), row) != lost.end()) continue;
        NMLISTVIEW n;
        n.iItem = row;
        n.uOldState = 0;
        n.uNewState = LVIS_SELECTED;
        n.uChanged = 0x8;
        m_onItemChanged(n);
    }
}

// Runs only while column 0 has a header image. Rows without a check box do not count against
// "all": ticked, ticked, none gives image 2; one unticked row gives 1.
void CXListCtrl::UpdateHeaderCheck() {
    if (GetHeaderImage(0) <= 0) return;
    bool all = rowCount() > 0;
    for (int r = 0; r < rowCount() && all; ++r)
        if (GetCellCheck(r, 0) == 0) all = false;
    SetHeaderImage(0, all ? 2 : 1);
}

// Image 2 means every box is ticked, so a click unticks them; any other image ticks them all.
void CXListCtrl::ToggleAllChecks() { SetAllChecks(GetHeaderImage(0) != 2); }

void CXListCtrl::SetAllChecks(bool tick) {
    for (int r = 0; r < rowCount(); ++r)
        if (GetCellCheck(r, 0) >= 0) SetCellCheck(r, 0, tick ? 1 : 0);
    UpdateHeaderCheck();
}

void CXListCtrl::paintEvent(QPaintEvent* event) {
    // With no rows the base painting is skipped, so only the tiled picture shows.
    if (!m_background.isNull()) {
        {
            QPainter p(viewport());
            COffscreenDC dc(&p);
            dc->drawTiledPixmap(viewport()->rect(), m_background);
        }
        if (rowCount() == 0) return;
    }
    QTableWidget::paintEvent(event);
}

void CXListCtrl::mousePressEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && index.isValid()) {
        const int check = GetCellCheck(index.row(), index.column());
        // A click anywhere in a cell holding a check box flips it; the base handler still runs, so
        // the row is also selected.
        if (check >= 0 && visualRect(index).contains(event->position().toPoint())) {
            SetCellCheck(index.row(), index.column(), check ? 0 : 1);
            viewport()->update(visualRect(index));
        }
    }
    QTableWidget::mousePressEvent(event);
}

void CXListCtrl::keyPressEvent(QKeyEvent* event) {
    // Space flips column 0 of the selected row and is consumed; otherwise it goes to the base
    // class.
    if (event->key() == Qt::Key_Space) {
        const int row = GetSelectedRow();
        if (row >= 0 && GetCellCheck(row, 0) >= 0) {
            SetCellCheck(row, 0, GetCellCheck(row, 0) ? 0 : 1);
            viewport()->update();
            return;
        }
    }
    QTableWidget::keyPressEvent(event);
}

void CXListCtrl::contextMenuEvent(QContextMenuEvent* event) {
    // Accepted so the event does not travel on to the parent; the handler gets no position.
    event->accept();
    if (m_onRightClick) m_onRightClick();
}

namespace {
// One local file among the URLs is enough; others are skipped when the drop is collected.
bool HasLocalFiles(const QMimeData* mime) {
    if (!mime || !mime->hasUrls()) return false;
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile()) return true;
    return false;
}
}  // namespace

void CXListCtrl::dragEnterEvent(QDragEnterEvent* event) {
    if (HasLocalFiles(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

// Overridden as well so the drag keeps being accepted only on local files.
void CXListCtrl::dragMoveEvent(QDragMoveEvent* event) {
    if (HasLocalFiles(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void CXListCtrl::dropEvent(QDropEvent* event) {
    if (!HasLocalFiles(event->mimeData())) {
        event->ignore();
        return;
    }
    DropFiles drop;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) drop.paths.push_back(url.toLocalFile().toStdString());
    event->acceptProposedAction();
    // The dragging program waits until the drop returns: the files (which may
    // be probed at length, or refused with a box) are handed on right after.
    QMetaObject::invokeMethod(
        this, [this, drop = std::move(drop)] { OnDropFiles(&drop); }, Qt::QueuedConnection);
}

bool CXListCtrl::viewportEvent(QEvent* event) {
    // Returning true marks the tooltip handled, so nothing shows even where items still hold
    // tooltip text.
    if (event->type() == QEvent::ToolTip && !m_toolTips) return true;
    return QTableWidget::viewportEvent(event);
}

void CXListCtrl::SetDropFilesHandler(DropFilesProc callback, void* user) {
    // The user pointer is handed back unchanged; a null callback turns drops off.
    m_pfnDropFiles = callback;
    m_pDropFilesUser = user;
}

void CXListCtrl::OnDropFiles(HDROP drop) {
    // The callback's return value is not used.
    if (m_pfnDropFiles) m_pfnDropFiles(drop, m_pDropFilesUser);
    // The drop record belongs to the caller; nothing to finish here.
}
