/*
 * Builds and runs the Video Splitter dialog. The caller sets the file and the min, start, end and
 * max times in seconds; the dialog shows them on a range slider and four time edits, and two
 * preview players show the frames at the start and end times. Moving the slider seeks both
 * players, while a typed Start or End time goes through the slider. Only the start player is
 * played by the Play button. Graph events come in as a custom Qt event and are acted on only when
 * the file proves unplayable; every way out stops both players, and GetTimes reads the chosen
 * times back.
 */
#include "CSplitterDlg.h"

#include "MessageBox.h"
#include "Settings.h"

#include <QCloseEvent>
#include <QFocusEvent>
#include <QFrame>
#include <QLabel>

#include <cmath>

namespace pf = platform;

pf::DialogTemplate SplitterDialogTemplate()
{
    using pf::ControlKind;
    pf::DialogTemplate t;
    t.resourceId = IDD_SPLITTER;
    t.caption = "Video Splitter";
    t.fontFamily = "Arial";
    t.pointSize = 8;
    t.cx = 221;
    t.cy = 141;
    t.style = pf::DS_MODALFRAME | pf::DS_SETFONT | pf::WS_POPUP | pf::WS_CAPTION | pf::WS_SYSMENU;
    const std::uint32_t visible = pf::WS_VISIBLE;
    // Appends one control to the template; className is given only for the custom range slider.
    auto add = [&t](int id, ControlKind kind, const char* text, std::uint32_t style, int x, int y, int cx, int cy,
                    const char* className = "") {
        pf::DialogControl c;
        c.id = id;
        c.kind = kind;
        c.text = text;
        c.style = style;
        c.x = x;
        c.y = y;
        c.cx = cx;
        c.cy = cy;
        c.className = className;
        t.controls.push_back(c);
    };
    // Each control id here is the one that DoDataExchange and GetDlgItem look up, so the template
    // and the member bindings must agree.
    add(IDC_SPLIT_START_FRAME, ControlKind::StaticFrame, "", pf::SS_BLACKFRAME | pf::SS_SUNKEN | visible, 8, 9, 98, 59);
    add(IDC_SPLIT_END_FRAME, ControlKind::StaticFrame, "", pf::SS_BLACKFRAME | pf::SS_SUNKEN | visible, 113, 8, 97, 59);
    add(IDC_SPLIT_PLAY, ControlKind::OwnerDrawButton, "", pf::BS_OWNERDRAW | pf::WS_TABSTOP | visible, 8, 72, 12, 11);
    add(IDC_SPLIT_RANGE, ControlKind::Custom, "Custom1", pf::WS_TABSTOP | visible, 23, 73, 188, 10, "MFCRangeSlider");
    add(pf::IDC_STATIC, ControlKind::Static, "Min", visible, 26, 87, 16, 8);
    // The Min and Max edits are created disabled because they only show the file's limits.
    add(IDC_SPLIT_MIN, ControlKind::Edit, "", pf::ES_AUTOHSCROLL | pf::WS_DISABLED | pf::WS_BORDER | visible, 27, 96, 35, 12);
    add(pf::IDC_STATIC, ControlKind::Static, "Start", visible, 74, 87, 16, 8);
    add(IDC_SPLIT_START, ControlKind::Edit, "", pf::ES_AUTOHSCROLL | pf::WS_TABSTOP | pf::WS_BORDER | visible, 75, 96, 35, 12);
    add(pf::IDC_STATIC, ControlKind::Static, "End", visible, 124, 87, 16, 8);
    add(IDC_SPLIT_END, ControlKind::Edit, "", pf::ES_AUTOHSCROLL | pf::WS_TABSTOP | pf::WS_BORDER | visible, 125, 96, 35, 12);
    add(pf::IDC_STATIC, ControlKind::Static, "Max", visible, 173, 87, 16, 8);
    add(IDC_SPLIT_MAX, ControlKind::Edit, "", pf::ES_AUTOHSCROLL | pf::WS_DISABLED | pf::WS_BORDER | visible, 174, 96, 36, 12);
    add(pf::IDC_STATIC, ControlKind::Static, "Length:", visible, 28, 119, 25, 10);
    add(IDC_SPLIT_LENGTH, ControlKind::Static, "", visible, 59, 119, 50, 10);
    add(pf::IDOK, ControlKind::PushButton, "&OK", pf::WS_TABSTOP | visible, 116, 117, 40, 14);
    add(pf::IDCANCEL, ControlKind::PushButton, "&Cancel", pf::WS_TABSTOP | visible, 172, 116, 40, 14);
    return t;
}

CSplitterDlg::CSplitterDlg(QWidget* parent) : pf::CDialog(SplitterDialogTemplate(), parent)
{
    // Every slider move reaches OnRangeChanged, which copies the selection into m_nStart and
    // m_nEnd.
    connect(&m_rangeSlider, &CRangeSlider::rangeChanged, this, [this](int which) { OnRangeChanged(which); });
}

CSplitterDlg::~CSplitterDlg()
{
    // The edits are members, so this dialog stops filtering their events before they are torn
    // down.
    m_editStart.removeEventFilter(this);
    m_editEnd.removeEventFilter(this);
    // Owners stop both players on every way out; this only guards a dialog
    // that never ran.
    StopPlayers();
}

// These must be set before the dialog runs, because OnInitDialog loads them into the slider and
// the edits.
void CSplitterDlg::SetTimes(int min, int start, int end, int max)
{
    m_nMin = min;
    m_nStart = start;
    m_nEnd = end;
    m_nMax = max;
}

// Any output pointer may be null to skip that value.
void CSplitterDlg::GetTimes(int* min, int* start, int* end, int* max) const
{
    if (min)
        *min = m_nMin;
    if (start)
        *start = m_nStart;
    if (end)
        *end = m_nEnd;
    if (max)
        *max = m_nMax;
}

void CSplitterDlg::DoDataExchange(bool saveAndValidate)
{
    pf::CDialog::DoDataExchange(saveAndValidate);
    DDX_Control(IDC_SPLIT_END, m_editEnd);
    DDX_Control(IDC_SPLIT_START, m_editStart);
    DDX_Control(IDC_SPLIT_MAX, m_editMax);
    DDX_Control(IDC_SPLIT_MIN, m_editMin);
    // These three are found by id as pointers; qobject_cast gives null if the item is not of the
    // expected type.
    m_staticLength = qobject_cast<QLabel*>(GetDlgItem(IDC_SPLIT_LENGTH));
    m_staticEndFrame = qobject_cast<QFrame*>(GetDlgItem(IDC_SPLIT_END_FRAME));
    m_staticStartFrame = qobject_cast<QFrame*>(GetDlgItem(IDC_SPLIT_START_FRAME));
    DDX_Control(IDC_SPLIT_PLAY, m_btnPlay);
    DDX_Control(IDC_SPLIT_RANGE, m_rangeSlider);
}

void CSplitterDlg::SetTimeText(QWidget* control, int seconds)
{
    std::string text;
    SecondsToHms(seconds, &text);
    pf::SetWindowText(control, QString::fromStdString(text));
}

bool CSplitterDlg::OnInitDialog()
{
    pf::CDialog::OnInitDialog();
    m_editStart.installEventFilter(this);
    m_editEnd.installEventFilter(this);

    // The limits are set before the selection, so the selected range is placed within the file's
    // own range.
    m_rangeSlider.SetLimits(m_nMin, m_nMax);
    m_rangeSlider.SetSelectedRange(m_nStart, m_nEnd);

    SetTimeText(&m_editMin, m_nMin);
    SetTimeText(&m_editMax, m_nMax);
    SetTimeText(&m_editStart, m_nStart);
    SetTimeText(&m_editEnd, m_nEnd);
    // The length is end minus start, e.g. start 30 and end 90 show 60 seconds.
    SetTimeText(m_staticLength, m_nEnd - m_nStart);
    // The first shown range is kept so that OnOK can accept it unchanged, even when end is not
    // after start.
    m_nShownStart = m_nStart;
    m_nShownEnd = m_nEnd;

    // Both return at once; a file that turns out unplayable is a graph event.
    m_startPlayer.Open(m_strFile, m_staticStartFrame, this);
    m_startPlayer.SeekTo(m_nStart);
    m_endPlayer.Open(m_strFile, m_staticEndFrame, this);
    m_endPlayer.SeekTo(m_nEnd);
    // The times can still be chosen without pictures; the user is told once.
    if (!m_strFile.empty() && !(m_startPlayer.IsOpen() && m_endPlayer.IsOpen())) {
        StopPlayers();
        ReportCannotPreview(this, m_strFile);
    }

    m_nPlayState = PREVIEW_STOPPED;
    m_btnPlay.SetIconPair(IDI_SPLIT_PLAY, 0);
    m_btnPlay.SetTransparentBackground(true);
    m_btnPlay.SetContentAlign(1, true);
    m_btnPlay.SetTooltip("Play", true);
    return true;
}

long CSplitterDlg::OnRangeChanged(int)
{
    double left = 0, right = 0;
    m_rangeSlider.GetSelectedRange(left, right);
    // The casts truncate: left 10.6 and right 20.2 store 10 and 20, but the length below is
    // (int)9.6 = 9.
    m_nStart = static_cast<int>(left);
    m_nEnd = static_cast<int>(right);
    SetTimeText(&m_editStart, m_nStart);
    SetTimeText(&m_editEnd, m_nEnd);
    // The players seek to the exact slider positions, not to the truncated whole seconds.
    m_startPlayer.SeekTo(left);
    m_endPlayer.SeekTo(right);
    SetTimeText(m_staticLength, static_cast<int>(right - left));
    return 0;
}

bool CSplitterDlg::eventFilter(QObject* watched, QEvent* event)
{
    // On focus in, the edit's text is saved so that a refused typed time can be put back.
    if (event->type() == QEvent::FocusIn) {
        if (watched == &m_editStart)
            OnStartSetFocus();
        else if (watched == &m_editEnd)
            OnEndSetFocus();
    } else if (event->type() == QEvent::FocusOut) {
        // A dialog on its way out takes no more typed times, and an edit's own
        // context menu is no leaving.
        if (isVisible() && static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) {
            if (watched == &m_editStart)
                OnStartKillFocus();
            else if (watched == &m_editEnd)
                OnEndKillFocus();
        }
    }
    // The event is always passed on; nothing is consumed here.
    return pf::CDialog::eventFilter(watched, event);
}

void CSplitterDlg::OnStartSetFocus() { m_strOldStart = m_editStart.text(); }
void CSplitterDlg::OnEndSetFocus() { m_strOldEnd = m_editEnd.text(); }
void CSplitterDlg::OnStartKillFocus() { AcceptTypedTime(m_editStart, m_strOldStart, true); }
void CSplitterDlg::OnEndKillFocus() { AcceptTypedTime(m_editEnd, m_strOldEnd, false); }

void CSplitterDlg::AcceptTypedTime(QLineEdit& edit, const QString& oldText, bool isStart)
{
    int value = 0;
    const std::string text = edit.text().toStdString();
    // A start after the end, or an end before the start, is refused. A value equal to the other
    // bound is accepted, e.g. start 90 with end 90; OnOK then refuses that zero-length part unless
    // it is the range first shown.
    bool ok = HmsToSeconds(&value, text.c_str()) != 0 && (isStart ? value <= m_nEnd : value >= m_nStart);
    if (!ok) {
        edit.setText(oldText);
        pf::MessageBox(this, "Error time!", "Error", pf::MB_OK | pf::MB_ICONERROR);
        return;
    }
    if (isStart)
        m_rangeSlider.SetSelectedRange(value, m_nEnd);
    else
        m_rangeSlider.SetSelectedRange(m_nStart, value);
    // The times handed back are the ones the slider shows: a typed time
    // outside the file has been brought inside it.
    double left = 0, right = 0;
    m_rangeSlider.GetSelectedRange(left, right);
    m_nStart = static_cast<int>(left);
    m_nEnd = static_cast<int>(right);
}

void CSplitterDlg::ShowPlayState(bool playing)
{
    // The icon and tooltip always show the action the next click will take.
    m_btnPlay.SetIconPair(playing ? IDI_SPLIT_PAUSE : IDI_SPLIT_PLAY, 0);
    m_btnPlay.SetTooltip(playing ? "Pause" : "Play", true);
}

void CSplitterDlg::OnPlayPause()
{
    switch (m_nPlayState) {
    // From stopped, the start player is opened again because Stop destroyed its graph.
    case PREVIEW_STOPPED:
        if (m_strFile.empty())
            return;
        m_startPlayer.Open(m_strFile, m_staticStartFrame, this);
        // Right after Open, only a graph that could not be built or render the file is caught; a
        // later failure arrives as a graph event.
        if (!m_startPlayer.IsOpen()) {
            m_startPlayer.Stop();
            ReportCannotPreview(this, m_strFile);
            return;
        }
        // Only the start frame plays; the end frame stays on its picture.
        m_startPlayer.Play();
        m_nPlayState = PREVIEW_PLAYING;
        ShowPlayState(true);
        break;
    case PREVIEW_PAUSED:
        m_startPlayer.Play();
        m_nPlayState = PREVIEW_PLAYING;
        ShowPlayState(true);
        break;
    case PREVIEW_PLAYING:
        // Pausing keeps the graph, so PREVIEW_PAUSED resumes with Play and no reopen.
        m_startPlayer.Pause();
        m_nPlayState = PREVIEW_PAUSED;
        ShowPlayState(false);
        break;
    default: break;
    }
}

void CSplitterDlg::OnStopAndClose()
{
    m_startPlayer.Stop();
    OnOK();
}

void CSplitterDlg::OnStopPlay()
{
    // Stop deletes the start player's graph, so the next Play reopens the file.
    m_startPlayer.Stop();
    m_nPlayState = PREVIEW_STOPPED;
    ShowPlayState(false);
}

void CSplitterDlg::OnCommand(int id)
{
    switch (id) {
    case IDC_SPLIT_PLAY: OnPlayPause(); break;
    case IDC_SPLIT_STOP_CLOSE: OnStopAndClose(); break;
    case IDC_SPLIT_STOP_PLAY: OnStopPlay(); break;
    default: pf::CDialog::OnCommand(id); break;
    }
}

bool CSplitterDlg::event(QEvent* event)
{
    // Only graph notifications that carry WM_GRAPH_EVENT are handled; returning true marks them as
    // consumed.
    if (event->type() == mediagraph::GraphNotifyEvent::EventType() &&
        static_cast<mediagraph::GraphNotifyEvent*>(event)->message == WM_GRAPH_EVENT) {
        OnGraphEvent();
        return true;
    }
    return pf::CDialog::event(event);
}

void CSplitterDlg::OnGraphEvent()
{
    // Only a file found unplayable is acted on: the start frame does not loop.
    const unsigned news = m_startPlayer.TakeGraphEvents(false) | m_endPlayer.TakeGraphEvents(false);
    if (!(news & GRAPH_FAILED))
        return;
    // One message for both players of the file.
    StopPlayers();
    // The button is reset only when the start player was playing or paused.
    if (m_nPlayState != PREVIEW_STOPPED) {
        m_nPlayState = PREVIEW_STOPPED;
        ShowPlayState(false);
    }
    ReportCannotPreview(this, m_strFile);
}

void CSplitterDlg::StopPlayers()
{
    // A failure while stopping never keeps the dialog open.
    try {
        m_startPlayer.Stop();
        m_endPlayer.Stop();
    } catch (...) {
    }
}

void CSplitterDlg::OnOK()
{
    // Such a part holds nothing to convert; the range as it came (a clip
    // shorter than a second, or of unknown length) changes nothing.
    if (m_nEnd <= m_nStart && !(m_nStart == m_nShownStart && m_nEnd == m_nShownEnd)) {
        pf::MessageBox(this, "The end time must be later than the start time.", "Error",
                       pf::MB_OK | pf::MB_ICONERROR);
        return;
    }
    // The players are stopped only once the dialog is really closing.
    StopPlayers();
    pf::CDialog::OnOK();
}

void CSplitterDlg::OnCancel()
{
    StopPlayers();
    pf::CDialog::OnCancel();
}

void CSplitterDlg::closeEvent(QCloseEvent* event)
{
    // A close from the window frame stops the players as OK and Cancel do.
    StopPlayers();
    pf::CDialog::closeEvent(event);
}
