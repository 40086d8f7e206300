// The file list: its columns, adding files by dialog and by drop, removing
// and moving rows, and its popup menu.
#include "COstradeDlg.h"

#include <QHeaderView>

#include <algorithm>
#include <memory>

#include "CFfmpegEncoder.h"
#include "FileDialogs.h"
#include "MessageBox.h"
#include "ResourceImages.h"
#include "Settings.h"

namespace pf = platform;

// Defined with the profile combo code: the Target cell text for a profile, which is its short
// name, else its format in upper case.
std::string RowTargetText(const Profile* profile);

namespace {

// One file-list column: its header title, its width as a share of the list width, and its
// alignment.
struct ColumnDef {
    const char* title;
    int share;  // of 64; 0: the rest
    int format;
};
// The six columns in index order. The fixed shares add up to 43 of 64, and Status takes whatever
// is left.
const ColumnDef kColumns[] = {
    {"", 3, LVCFMT_CENTER},      {"Video File", 20, LVCFMT_LEFT}, {"Target", 8, LVCFMT_CENTER},
    {"Start", 6, LVCFMT_CENTER}, {"End", 6, LVCFMT_CENTER},       {"Status", 0, LVCFMT_CENTER},
};

}  // namespace

// Builds the columns on an empty list. It is called when the first file goes into a list whose
// columns RemoveItem deleted, and it does nothing for a null list.
void COstradeDlg::SetupListColumns(CXListCtrl* list) {
    if (!list) return;
    list->SetView(LVS_REPORT);
    list->SetBkImageTiled(QPixmap());
    list->SetExtendedStyle(LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
    list->EnableToolTips(true);

    const int w = list->width() - 2;
    // A time column is never narrower than its text; the Status column
    // gives up what that takes.
    const int timeWidth = list->fontMetrics().horizontalAdvance(QStringLiteral("00:00:00")) + 12;
    // Counts the widths actually given, widened time columns included, so that the Status column
    // absorbs the difference.
    int used = 0;
    for (int i = 0; i < 6; ++i) {
        // Worked example for a list 642 pixels wide (w = 640), if time columns need no widening:
        // 30, 200, 80, 60, 60, then Status gets 640 - 430 - 2 = 208.
        int width = kColumns[i].share ? w * kColumns[i].share / 64 : w - used - 2;
        if (i == COL_START || i == COL_END) width = std::max(width, timeWidth);
        used += width;
        list->InsertColumn(i, kColumns[i].title, kColumns[i].format, width);
    }
    list->SetHeaderImageList(QPixmap::fromImage(pf::LoadBitmapResource(130)), 16, QColor(255, 0, 255));
    // Column 0 shows image 1 of the header strip; every other column shows image 0.
    for (int i = 0; i < 6; ++i) list->SetHeaderImage(i, i == 0 ? 1 : 0);
    for (int i = 0; i < 6; ++i) list->SetColumnFormat(i, kColumns[i].format);
}

// Returns true when FFmpeg is already the encoder or a run is going. Otherwise it asks the media
// control to restore the encoder, and only a result of 1 counts as success. On false the caller
// adds nothing, and encoderType stays as it was, so the next add tries again.
bool COstradeDlg::RestoreExternalEncoder() {
    if (m_encoderSetup.encoderType == ENCODER_FFMPEG) return true;
    // The run's encoder is never switched under a run that uses it.
    if (IsRunInProgress()) return true;
    if (m_mediaCntl.RestoreEncoder() != 1) {
        pf::MessageBox(this, "Encounter a problem,please Restart !!!", "Error", pf::MB_OK | pf::MB_ICONERROR);
        return false;
    }
    m_encoderSetup.encoderType = ENCODER_FFMPEG;
    return true;
}

// Adds files chosen in a multi-select dialog. A cancelled dialog adds nothing. AddOneFile reports
// each file that fails on its own, and the rest are still added.
void COstradeDlg::AddFiles() {
    if (IsRunInProgress()) return;  // the button and menu item are disabled then
    if (!RestoreExternalEncoder()) return;

    FileDialogRequest request;
    request.filters = ParseFilterText(kAddFilesFilter);
    request.initialFilter = 0;
    request.multiSelect = true;
    std::vector<std::string> paths;
    if (!RunOpenFileDialog(this, request, &paths)) return;

    m_listFiles.setFocus();
    for (const std::string& path : paths) AddOneFile(path);
    // Selects the last row, whether or not this batch added it. On an empty list this is -1, which
    // SelectRow stores as "no current row".
    SelectRow(m_listFiles.GetItemCount() - 1);
}

// The single-file path used by drag and drop. Unlike AddFiles it does not refuse during a run, so
// AddOneFile then probes with its own encoder.
void COstradeDlg::AddFile(const std::string& path) {
    if (!RestoreExternalEncoder()) return;
    m_listFiles.setFocus();
    if (AddOneFile(path)) SelectRow(m_listFiles.GetItemCount() - 1);
}

// Stores the row that RemoveItem and the move methods act on. A negative row leaves the list's
// selection untouched.
void COstradeDlg::SelectRow(int row) {
    m_nCurrentItem = row;
    if (row < 0) return;
    m_listFiles.LockWindowUpdate();
    m_listFiles.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    m_listFiles.UnlockWindowUpdate();
}

// Returns true only when a row was appended. A probe result of -1 means the media info could not
// be read; 0 with zero duration means the file cannot be decoded. Every other outcome adds the
// row.
bool COstradeDlg::AddOneFile(const std::string& path) {
    auto job = std::make_unique<ConversionJob>();
    job->sourcePath = path;
    int r;
    if (IsRunInProgress()) {
        // During a run the media control belongs to the worker; the probe
        // uses an encoder of its own, the same whichever encoder is current.
        CFfmpegEncoder probe;
        // An empty path is not probed and counts as a result of 0.
        r = path.empty() ? 0 : probe.bGetMediaFileContent(job->sourcePath.c_str(), job.get());
    } else {
        r = m_mediaCntl.GetMediaInfo(job->sourcePath.c_str(), job.get());
    }
    if (r == -1) {
        job.reset();
        pf::MessageBox(this, "The media info can not be get, the file may have been destroyed.", "Error",
                       pf::MB_OK | pf::MB_ICONERROR);
        return false;
    }
    // A result of 0 passes only when a duration was filled in. Any result other than 0 and -1
    // passes whatever the duration.
    if (r == 0 && job->duration == 0.0) {
        job.reset();
        std::string name;
        FileNamePart(path, &name);
        pf::MessageBox(this, "The file \"" + name + "\" can not be decoded.", "Error", pf::MB_OK | pf::MB_ICONERROR);
        return false;
    }

    if (m_bListEmpty) {
        SetupListColumns(&m_listFiles);
        m_bListEmpty = 0;
    }
    // Each row gets its own Profile loaded under the current combo name, so editing one row's
    // settings leaves the other rows alone. The job owns it until ReleaseRow.
    auto profile = std::make_unique<Profile>();
    m_profileManager.LoadProfile(m_strProfileName, profile.get());
    job->profile = profile.release();

    std::string name;
    FileNamePart(path, &name);
    std::string end;
    // End starts as the whole length and Start as zero, so a row covers the whole file until the
    // Splitter narrows it.
    SecondsToHms(WholeSeconds(job->duration), &end);

    m_listFiles.LockWindowUpdate();
    const int row = m_listFiles.InsertItem(m_listFiles.GetItemCount(), "");
    // From here the list's item data owns the job; ReleaseRow frees it.
    ConversionJob* owned = job.release();
    m_listFiles.SetItemData(row, owned);
    m_listFiles.SetCellCheck(row, COL_CHECK, 1);
    m_listFiles.SetItemText(row, COL_FILE, name);
    m_listFiles.SetItemText(row, COL_TARGET, RowTargetText(owned->profile));
    m_listFiles.SetItemText(row, COL_START, "00:00:00");
    m_listFiles.SetItemText(row, COL_END, end);
    m_listFiles.SetItemText(row, COL_STATUS, "Ready");
    m_listFiles.UnlockWindowUpdate();
    return true;
}

// Adds every dropped file through AddFile and returns 1 in every case. Querying index -1 yields
// the file count, and a path whose query returns 0 is skipped.
int DropFilesCallback(HDROP drop, void* user) {
    auto* dlg = static_cast<COstradeDlg*>(user);
    if (!dlg) return 1;
    const int n = DragQueryFile(drop, -1, nullptr);
    for (int i = 0; i < n; ++i) {
        std::string path;
        if (DragQueryFile(drop, i, &path) > 0) dlg->AddFile(path);
    }
    return 1;
}

// Frees the row's job and its profile but leaves the row in the list, so callers delete the row
// afterwards. A row with no data is only cleared.
void COstradeDlg::ReleaseRow(int row) {
    auto* job = static_cast<ConversionJob*>(m_listFiles.GetItemData(row));
    // No notification of the list may reach the records being released.
    m_listFiles.SetItemData(row, nullptr);
    if (!job) return;
    FreeProfile(std::unique_ptr<Profile>(job->profile));
    job->profile = nullptr;
    delete job;
}

namespace {
// A file that leaves the list leaves the preview too, and Play must not bring
// it back.
void LeavePreview(COstradeDlg* dlg, int row) {
    // Compares by source path, so removing any row of the previewed file stops the preview, even
    // while another row holds the same file.
    auto* job = static_cast<ConversionJob*>(dlg->m_listFiles.GetItemData(row));
    if (!job || dlg->m_strPreviewFile.empty() || job->sourcePath != dlg->m_strPreviewFile) return;
    dlg->StopPreview();
    dlg->m_strPreviewFile.clear();
}
}  // namespace

// Removes the current row, then selects the row that took its place, or the new last row. Example:
// of 3 rows, removing row 2 leaves 2 rows and selects row 1.
void COstradeDlg::RemoveItem() {
    // Rows stay while the worker may be visiting them.
    if (IsRunInProgress()) return;
    int i = m_nCurrentItem;
    if (i < 0 || i >= m_listFiles.GetItemCount()) return;
    LeavePreview(this, i);
    ReleaseRow(i);
    m_listFiles.DeleteItem(i);
    if (i >= m_listFiles.GetItemCount()) {
        i = m_listFiles.GetItemCount() - 1;
    }
    m_nCurrentItem = i;
    if (i >= 0) {
        m_listFiles.setFocus();
        m_listFiles.SetItemState(i, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        // Takes the current row back from the list's own selection after the state change.
        m_nCurrentItem = m_listFiles.GetSelectedRow();
    }
    // When the last row goes, the columns and header images go too, the background picture shows,
    // and m_bListEmpty makes the next AddOneFile rebuild the columns.
    if (m_listFiles.GetItemCount() == 0 && m_bListEmpty == 0) {
        m_listFiles.DeleteHeaderImageList();
        // Deleted from the highest index down, so each index still names its column.
        for (int c = 5; c >= 0; --c) m_listFiles.DeleteColumn(c);
        ShowListBackground(&m_listFiles);
        m_bListEmpty = 1;
        m_nCurrentItem = -1;
    }
}

void COstradeDlg::RemoveAllItems() {
    if (IsRunInProgress()) return;
    if (m_listFiles.GetItemCount() == 0) return;
    // Works from the last row to the first so that the indices of rows not yet deleted stay valid.
    for (int row = m_listFiles.GetItemCount() - 1; row >= 0; --row) {
        LeavePreview(this, row);
        ReleaseRow(row);
        m_listFiles.DeleteItem(row);
    }
    m_nCurrentItem = -1;
}

namespace {
// Moves a row by copying its check state, the texts of columns 1 to 5 and its data pointer into a
// new row, then deleting the old one. Example: moving down from 2 to 3 deletes row 2, so old row 3
// becomes 2, and the insert at 3 lands after it.
void MoveRow(COstradeDlg* dlg, int from, int to) {
    CXListCtrl& list = dlg->m_listFiles;
    const int check = list.GetCellCheck(from, COL_CHECK);
    std::string texts[6];
    for (int c = 1; c <= 5; ++c) texts[c] = list.GetItemText(from, c);
    void* job = list.GetItemData(from);
    // The row's deselection must not read the panel into it while it moves:
    // take its record off first, then put it back on the new row.
    list.SetItemData(from, nullptr);
    list.DeleteItem(from);
    const int row = list.InsertItem(to, "");
    list.SetItemData(row, job);
    list.SetCellCheck(row, COL_CHECK, check);
    for (int c = 1; c <= 5; ++c) list.SetItemText(row, c, texts[c]);
    dlg->m_nCurrentItem = row;
    list.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}
}  // namespace

void COstradeDlg::MoveItemUp() {
    if (IsRunInProgress()) return;
    if (m_listFiles.GetItemCount() == 0) return;
    m_listFiles.setFocus();
    const int i = m_nCurrentItem;
    // Row 0 cannot move up, and an index outside the list does nothing.
    if (i <= 0 || i >= m_listFiles.GetItemCount()) return;
    // Keep the panel's edits: they go into the row's profile before it moves.
    if (auto* job = static_cast<ConversionJob*>(m_listFiles.GetItemData(i)); job && job->profile)
        m_profileManager.ReadBackValues(job->profile);
    MoveRow(this, i, i - 1);
}

void COstradeDlg::MoveItemDown() {
    if (IsRunInProgress()) return;
    if (m_listFiles.GetItemCount() == 0) return;
    m_listFiles.setFocus();
    const int i = m_nCurrentItem;
    // The last row cannot move down, since i must stay below count - 1.
    if (i < 0 || i >= m_listFiles.GetItemCount() - 1) return;
    if (auto* job = static_cast<ConversionJob*>(m_listFiles.GetItemData(i)); job && job->profile)
        m_profileManager.ReadBackValues(job->profile);
    MoveRow(this, i, i + 1);
}

void COstradeDlg::ShowListMenu() {
    pf::CMenu* popup = m_menuList.GetSubMenu(0);
    if (!popup) return;
    const QPoint at = GetCursorPos();
    // A menu choice goes to OnCommand with its id, the same route as a command from the dialog.
    popup->TrackPopupMenu(0, at.x(), at.y(), this, [this](unsigned id) { OnCommand(static_cast<int>(id)); });
}
