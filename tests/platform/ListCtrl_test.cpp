/*
 * Tests CXListCtrl, a Qt list view offering a report-view style API. The tests cover column
 * fitting against scroll bars, row text, data and check cells, progress bars in cells, the order
 * of selection notifications, the header check image, file drops, and the look of an empty list.
 * Most tests use a fixture that builds a 400x200 report list with three centred 100-pixel columns.
 * The fixture records each item-changed notification as the row number followed by "+" when
 * selected or "-" otherwise.
 */
#include "ListCtrl.h"
#include "QtApp.h"
#include "WaitFor.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QHeaderView>
#include <QMimeData>
#include <QScrollBar>
#include <QUrl>

#include <string>
#include <vector>

namespace {

struct ListFixture : ::testing::Test {
    void SetUp() override {
        TestApp();
        list = std::make_unique<CXListCtrl>();
        list->resize(400, 200);
        list->SetView(LVS_REPORT);
        list->SetExtendedStyle(LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
        for (int c = 0; c < 3; ++c) list->InsertColumn(c, "C" + std::to_string(c), LVCFMT_CENTER, 100);
        // For example, row 0 gaining selection is recorded as "0+" and row 1 losing it as "1-".
        list->SetItemChangedHandler([this](const NMLISTVIEW& n) {
            events.push_back(std::to_string(n.iItem) + ((n.uNewState & LVIS_SELECTED) ? "+" : "-"));
        });
    }
    // Appends a row with empty text in column 0 and the given text in column 1, ticks column 0's
    // check, and returns the new row's index.
    int Add(const std::string& text) {
        const int row = list->InsertItem(list->GetItemCount(), "");
        list->SetItemText(row, 1, text);
        list->SetCellCheck(row, 0, 1);
        return row;
    }
    std::unique_ptr<CXListCtrl> list;
    std::vector<std::string> events;
};

// Columns a little wider than the list: the last one gives way, so a
// horizontal scroll bar shows only once the others need more than the list's
// width, with a few rows or with so many that the vertical bar shows.
TEST(ListColumns, TheLastColumnFitsTheListWidth) {
    TestApp();
    CXListCtrl list;
    list.resize(400, 200);
    list.SetView(LVS_REPORT);
    // The widths add up to 402 pixels, already more than the 400-pixel widget before its frame is
    // taken off.
    const int widths[] = {60, 150, 100, 92};  // two more than the list holds
    for (int c = 0; c < 4; ++c) list.InsertColumn(c, "C" + std::to_string(c), LVCFMT_CENTER, widths[c]);
    list.show();
    // The view lays itself out on its own timers: until the bars are as they
    // should be and, without a horizontal one, the columns fit.
    const auto settle = [&](bool vertical, bool horizontal) {
        EXPECT_TRUE(testsupport::WaitFor([&] {
            return list.verticalScrollBar()->isVisible() == vertical &&
                   list.horizontalScrollBar()->isVisible() == horizontal &&
                   (horizontal || list.horizontalHeader()->length() <= list.viewport()->width());
        })) << "the bars never became: vertical " << vertical << ", horizontal " << horizontal;
    };
    struct Case {
        int rows;
        bool vertical;
    };
    // Three rows fit without a vertical bar. Forty rows need one, which narrows the viewport, so
    // the last column must give way further while still no horizontal bar shows. Columns 1 and 2
    // keep their widths throughout.
    for (const Case& c : {Case{3, false}, Case{40, true}}) {
        SCOPED_TRACE(c.rows);
        while (list.GetItemCount() < c.rows) list.InsertItem(list.GetItemCount(), "short");
        settle(c.vertical, false);
        EXPECT_EQ(list.verticalScrollBar()->isVisible(), c.vertical);
        EXPECT_FALSE(list.horizontalScrollBar()->isVisible());
        EXPECT_LE(list.horizontalHeader()->length(), list.viewport()->width());
        EXPECT_EQ(list.horizontalHeader()->sectionSize(1), 150);
        EXPECT_EQ(list.horizontalHeader()->sectionSize(2), 100);
    }
    // A column that needs more than the list's width brings the bar.
    list.horizontalHeader()->resizeSection(1, 500);
    settle(true, true);
    EXPECT_TRUE(list.horizontalScrollBar()->isVisible());
}

TEST_F(ListFixture, RowsTextsDataAndChecks) {
    int a = 1, b = 2;
    EXPECT_EQ(Add("a"), 0);
    EXPECT_EQ(Add("b"), 1);
    // Item data holds the pointers as given, and the test compares addresses.
    list->SetItemData(0, &a);
    list->SetItemData(1, &b);
    EXPECT_EQ(list->GetItemText(1, 1), "b");
    EXPECT_EQ(list->GetItemData(1), &b);
    EXPECT_EQ(list->GetCellCheck(0, 0), 1);
    // -1 means the cell has no check box; only column 0 was given one by Add.
    EXPECT_EQ(list->GetCellCheck(0, 1), -1);
    list->SetCellCheck(0, 0, 0);
    EXPECT_EQ(list->GetCellCheck(0, 0), 0);
    // Out of range is ignored.
    EXPECT_FALSE(list->SetItemText(5, 1, "x"));
    EXPECT_EQ(list->GetItemData(5), nullptr);
    EXPECT_EQ(list->GetItemText(5, 1), "");

    // Deleting row 0 moves row 1 down together with its data and text.
    EXPECT_TRUE(list->DeleteItem(0));
    EXPECT_EQ(list->GetItemCount(), 1);
    EXPECT_EQ(list->GetItemData(0), &b);
    EXPECT_EQ(list->GetItemText(0, 1), "b");
}

TEST_F(ListFixture, ProgressBarInACell) {
    Add("a");
    list->SetProgressPercent(0, 2, 40);  // no bar shown yet: ignored
    // -1 means no bar is shown in the cell.
    EXPECT_EQ(list->GetProgressPercent(0, 2), -1);
    list->ShowProgress(0, 2, true);
    // A bar starts at 0 percent.
    EXPECT_EQ(list->GetProgressPercent(0, 2), 0);
    list->SetProgressPercent(0, 2, 57);
    EXPECT_EQ(list->GetProgressPercent(0, 2), 57);
    list->SetProgressPercent(0, 2, 180);
    // Values above 100 are stored as 100.
    EXPECT_EQ(list->GetProgressPercent(0, 2), 100);
    // An update for a missing row must do nothing; nothing is asserted afterwards.
    list->SetProgressPercent(3, 2, 10);  // a row that does not exist
    list->HideProgress(0, 2);
    list->SetItemText(0, 2, "Completed");
    // Once the bar is hidden the cell shows plain text again and reports -1.
    EXPECT_EQ(list->GetProgressPercent(0, 2), -1);
    EXPECT_EQ(list->GetItemText(0, 2), "Completed");
    // grab renders the widget off screen, so painting runs for check, text and progress cells.
    list->grab();  // paints every kind of cell
}

TEST_F(ListFixture, SelectionReportsTheLossBeforeTheGain) {
    Add("a");
    Add("b");
    list->SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    EXPECT_EQ(list->GetSelectedRow(), 0);
    list->SetItemState(1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    EXPECT_EQ(list->GetSelectedRow(), 1);
    // Moving the selection from row 0 to row 1 reports row 0's loss before row 1's gain.
    EXPECT_EQ(events, (std::vector<std::string>{"0+", "0-", "1+"}));
    EXPECT_EQ(list->GetItemState(1, LVIS_SELECTED | LVIS_FOCUSED), LVIS_SELECTED | LVIS_FOCUSED);
    // A state of 0 under the mask LVIS_SELECTED clears only the selection bit, and a "1-" is
    // reported.
    list->SetItemState(1, 0, LVIS_SELECTED);
    EXPECT_EQ(list->GetSelectedRow(), -1);
    EXPECT_EQ(events.back(), "1-");
}

TEST_F(ListFixture, HeaderCheckFollowsTheRowsAndTicksAll) {
    QPixmap strip(48, 16);
    strip.fill(Qt::white);
    // The 48-pixel strip cut into 16-pixel images gives indexes 0, 1 and 2.
    list->SetHeaderImageList(strip, 16, QColor(255, 0, 255));
    list->SetHeaderImage(0, 1);
    Add("a");
    Add("b");
    // The header shows image 2 while every row is ticked and image 1 otherwise.
    EXPECT_EQ(list->GetHeaderImage(0), 2);  // all ticked
    list->SetCellCheck(1, 0, 0);
    EXPECT_EQ(list->GetHeaderImage(0), 1);
    // A header click ticks all rows when not all are ticked, and clears all of them when they are.
    emit list->horizontalHeader()->sectionClicked(0);
    EXPECT_EQ(list->GetCellCheck(0, 0), 1);
    EXPECT_EQ(list->GetCellCheck(1, 0), 1);
    EXPECT_EQ(list->GetHeaderImage(0), 2);
    emit list->horizontalHeader()->sectionClicked(0);
    EXPECT_EQ(list->GetCellCheck(0, 0), 0);
    EXPECT_EQ(list->GetCellCheck(1, 0), 0);
}

TEST_F(ListFixture, DroppedFilesReachTheCallbackInOrder) {
    struct Seen {
        std::vector<std::string> paths;
    } seen;
    list->SetDropFilesHandler(
        [](HDROP drop, void* user) {
            auto* s = static_cast<Seen*>(user);
            const int n = DragQueryFile(drop, -1, nullptr);
            for (int i = 0; i < n; ++i) {
                std::string p;
                DragQueryFile(drop, i, &p);
                s->paths.push_back(p);
            }
            return 1;
        },
        &seen);
    QMimeData mime;
    // Only local files reach the callback, in drop order; the web URL is left out.
    mime.setUrls({QUrl::fromLocalFile("/tmp/b clip.mp4"), QUrl("https://example.org/x.mp4"),
                  QUrl::fromLocalFile("/tmp/a.avi")});
    // A drop reaches the widget that accepted the drag's entry.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &drop);
    // The drop is accepted at once; the files follow right after it.
    EXPECT_TRUE(drop.isAccepted());
    // The files are delivered by a queued call, so they arrive only when events are processed.
    EXPECT_TRUE(seen.paths.empty());
    QCoreApplication::processEvents();
    EXPECT_EQ(seen.paths, (std::vector<std::string>{"/tmp/b clip.mp4", "/tmp/a.avi"}));

    // Without a callback a drop is simply finished.
    list->SetDropFilesHandler(nullptr, nullptr);
    DropFiles files{{"/tmp/c.mp4"}};
    // With no handler installed, a direct OnDropFiles call must leave the collected paths
    // unchanged.
    list->OnDropFiles(&files);
    EXPECT_EQ(seen.paths.size(), 2u);
}

// A small-icon view with no columns must paint its tiled background across the viewport, hide the
// header and refuse rows, returning -1 from InsertItem.
TEST(ListEmptyLook, TiledBackgroundWithoutColumnsThenReport) {
    TestApp();
    CXListCtrl list;
    list.resize(300, 200);
    list.SetView(LVS_SMALLICON);
    list.SetExtendedStyle(LVS_EX_REGIONAL);
    QPixmap tile(20, 20);
    tile.fill(QColor(10, 200, 30));
    list.SetBkImageTiled(tile);
    EXPECT_TRUE(list.HasBkImage());
    const QImage shot = list.viewport()->grab().toImage();
    EXPECT_EQ(shot.pixelColor(shot.width() / 2, shot.height() / 2), QColor(10, 200, 30));
    EXPECT_EQ(list.InsertItem(0, "x"), -1);  // no columns, no rows
    EXPECT_FALSE(list.horizontalHeader()->isVisible());

    list.SetView(LVS_REPORT);
    // An empty pixmap removes the background image. After a column is added, rows can be inserted.
    list.SetBkImageTiled(QPixmap());
    list.InsertColumn(0, "", LVCFMT_CENTER, 20);
    EXPECT_FALSE(list.HasBkImage());
    EXPECT_EQ(list.InsertItem(0, "x"), 0);
}

}  // namespace
