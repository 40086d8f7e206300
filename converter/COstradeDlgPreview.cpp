// The main dialog's preview (play, pause, stop, one-second steps, the
// position slider and its timer) and the Video Splitter for the selected row.
#include "COstradeDlg.h"
#include "CSplitterDlg.h"
#include "MediaGraph.h"
#include "Settings.h"
#include "WindowTimer.h"

#include <QEvent>

namespace {

constexpr unsigned kPreviewTimerId = 100;
constexpr unsigned kPreviewTimerMs = 100;

// Slider position in percent of the duration; a file of unknown or no length
// keeps the slider at 0.
int SliderFromSeconds(double seconds, double duration)
{
    if (!(duration > 0.0))
        return 0;
    return static_cast<int>(seconds * 100.0 / duration);
}

// The list's first selected row, -1 when there is none.
int SelectedRow(const CXListCtrl& list)
{
    int row = list.GetSelectedRow();
    return row >= 0 && row < list.GetItemCount() ? row : -1;
}

// Hands the preview graph's notifications to the dialog's handler.
class GraphEventFilter : public QObject {
public:
    explicit GraphEventFilter(COstradeDlg* dlg) : QObject(dlg), m_dlg(dlg) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_dlg && event->type() == mediagraph::GraphNotifyEvent::EventType()) {
            auto* note = static_cast<mediagraph::GraphNotifyEvent*>(event);
            if (note->message == WM_GRAPH_EVENT) {
                m_dlg->OnGraphEvent(0, note->instance);
                return true;
            }
        }
        return false;
    }

private:
    COstradeDlg* m_dlg;
};

}  // namespace

void COstradeDlg::SetupPreview()
{
    installEventFilter(new GraphEventFilter(this));
    // User moves of the slider seek (each step of a drag, keys, clicks on
    // the groove) and so does letting go of the thumb; setting it from the
    // timer or a step does not. The slider's repeat goes on reporting "no
    // action" while the mouse stays on the groove: that moves nothing, and
    // seeking on it would keep the preview from playing.
    connect(&m_sliderPosition, &QAbstractSlider::actionTriggered, this, [this](int action) {
        if (action != QAbstractSlider::SliderNoAction)
            OnPreviewSliderScroll();
    });
    connect(&m_sliderPosition, &QAbstractSlider::sliderReleased, this, [this] { OnPreviewSliderScroll(); });
}

void COstradeDlg::PlayPreview()
{
    int row = SelectedRow(m_listFiles);
    if (row >= 0) {
        auto* job = static_cast<ConversionJob*>(m_listFiles.GetItemData(row));
        if (job && job->sourcePath != m_strPreviewFile) {
            StopPreview();
            m_strPreviewFile = job->sourcePath;
        }
    }
    auto startTimer = [this] {
        m_nPreviewTimer = platform::SetTimer(this, kPreviewTimerId, kPreviewTimerMs, [this](unsigned id) { OnTimer(id); });
    };
    switch (m_nPreviewState) {
    case PREVIEW_STOPPED: {
        if (m_strPreviewFile.empty())
            return;
        // Returns at once: the picture, the length or a failure come as graph events.
        m_previewPlayer.Open(m_strPreviewFile, &m_staticPreview, this);
        if (!m_previewPlayer.IsOpen()) {
            // Nothing plays: the controls stay stopped and the user is told why.
            m_previewPlayer.Stop();
            m_sliderPosition.setValue(0);
            ReportCannotPreview(this, m_strPreviewFile);
            return;
        }
        m_previewPlayer.Play();
        m_nPreviewState = PREVIEW_PLAYING;
        // A length that cannot be read counts as none, never as the last file's.
        double duration = 0.0;
        m_dPreviewDuration = m_previewPlayer.GetDuration(&duration) ? duration : 0.0;
        startTimer();
        break;
    }
    case PREVIEW_PAUSED:
        m_previewPlayer.Play();
        m_nPreviewState = PREVIEW_PLAYING;
        startTimer();
        break;
    default: break;
    }
}

void COstradeDlg::PausePreview()
{
    if (m_nPreviewState != PREVIEW_PLAYING)
        return;
    m_previewPlayer.Pause();
    m_nPreviewState = PREVIEW_PAUSED;
    platform::KillTimer(this, kPreviewTimerId);
}

void COstradeDlg::StopPreview()
{
    if (m_nPreviewState != PREVIEW_PLAYING && m_nPreviewState != PREVIEW_PAUSED)
        return;
    m_previewPlayer.Stop();
    m_sliderPosition.setValue(0);
    platform::KillTimer(this, kPreviewTimerId);
    m_nPreviewState = PREVIEW_STOPPED;
}

void COstradeDlg::OnTimer(unsigned id)
{
    if (id != m_nPreviewTimer)
        return;
    // The thumb the user holds stays under the mouse.
    if (m_sliderPosition.isSliderDown())
        return;
    double position = 0.0;
    if (!m_previewPlayer.GetPosition(&position))
        return;
    int slider = SliderFromSeconds(position, m_dPreviewDuration);
    if (slider != m_sliderPosition.value())
        m_sliderPosition.setValue(slider);
}

void COstradeDlg::OnPreviewSliderScroll()
{
    if (m_nPreviewState == PREVIEW_STOPPED)
        return;
    m_previewPlayer.SeekTo(m_sliderPosition.sliderPosition() * m_dPreviewDuration * 0.01);
}

void COstradeDlg::StepBackward()
{
    if (m_nPreviewState == PREVIEW_STOPPED)
        return;
    double position = 0.0;
    if (!m_previewPlayer.GetPosition(&position))
        return;
    position -= 1.0;
    if (position < 0.0)
        position = 0.0;
    m_previewPlayer.SeekTo(position);
    int slider = SliderFromSeconds(position, m_dPreviewDuration);
    if (slider != m_sliderPosition.value())
        m_sliderPosition.setValue(slider);
}

void COstradeDlg::StepForward()
{
    if (m_nPreviewState == PREVIEW_STOPPED)
        return;
    double position = 0.0;
    if (!m_previewPlayer.GetPosition(&position))
        return;
    position += 1.0;
    // Never past the end; a file of unknown length stays at its start.
    if (position > m_dPreviewDuration)
        position = m_dPreviewDuration > 0.0 ? m_dPreviewDuration : 0.0;
    m_previewPlayer.SeekTo(position);
    int slider = SliderFromSeconds(position, m_dPreviewDuration);
    if (slider != m_sliderPosition.value())
        m_sliderPosition.setValue(slider);
}

long COstradeDlg::OnGraphEvent(uintptr_t, intptr_t)
{
    const unsigned news = m_previewPlayer.TakeGraphEvents(true);
    if (m_nPreviewState == PREVIEW_STOPPED)
        return 0;
    if (news & GRAPH_FAILED) {
        // Nothing plays: the controls stop and the user is told why.
        const std::string file = m_strPreviewFile;
        StopPreview();
        ReportCannotPreview(this, file);
        return 0;
    }
    double duration = 0.0;
    if ((news & GRAPH_LENGTH) && m_previewPlayer.GetDuration(&duration))
        m_dPreviewDuration = duration;
    return 0;
}

void COstradeDlg::SplitFile()
{
    int row = SelectedRow(m_listFiles);
    if (row < 0)
        return;
    auto* job = static_cast<ConversionJob*>(m_listFiles.GetItemData(row));
    if (!job)
        return;
    const int max = WholeSeconds(job->duration);
    // Texts that do not read as times stand for the whole file.
    int start = 0, end = max;
    HmsToSeconds(&start, m_listFiles.GetItemText(row, COL_START).c_str());
    HmsToSeconds(&end, m_listFiles.GetItemText(row, COL_END).c_str());

    // Owned by the main window, as a modal dialog without a parent is.
    CSplitterDlg dlg(this);
    dlg.SetFile(job->sourcePath);
    dlg.SetTimes(0, start, end, max);
    if (dlg.DoModal() != platform::IDOK)
        return;
    dlg.GetTimes(nullptr, &start, &end, nullptr);
    std::string text;
    SecondsToHms(start, &text);
    m_listFiles.SetItemText(row, COL_START, text);
    SecondsToHms(end, &text);
    m_listFiles.SetItemText(row, COL_END, text);
}
