/*
 * Wraps one media graph per player. Open remembers the file and builds a fresh graph that renders
 * it into the video window, sends its events to the notify window and is left paused. Stop deletes
 * the graph, so playing again needs another Open. While there is no graph, the transport calls do
 * nothing and the position calls return 0. TakeGraphEvents folds the drained events into GraphNews
 * bits and records an unplayable file in m_bFailed, which IsOpen reads.
 */
#include "CPreviewPlayer.h"

#include "MessageBox.h"

void ReportCannotPreview(QWidget* owner, const std::string& file)
{
    platform::MessageBox(owner, "The file \"" + file + "\" can not be previewed.", "Error",
                         platform::MB_OK | platform::MB_ICONERROR);
}

int CPreviewPlayer::Open(const std::string& file, QWidget* videoWindow, QObject* notifyWindow)
{
    m_szFile = file;
    CreateGraph(videoWindow, notifyWindow);
    return 1;
}

void CPreviewPlayer::CreateGraph(QWidget* videoWindow, QObject* notifyWindow)
{
    // Destroying first lets Open be called again on a live player without keeping the previous
    // graph, and it resets the rendered and failed flags for the new file.
    DestroyGraph();
    m_pGraph = new CMediaGraph;
    // A graph that cannot be created stays empty: every later call does nothing.
    if (!m_pGraph->Create())
        return;
    // m_bRendered records whether the graph took the file; the window and notify targets are still
    // set when it did not.
    m_bRendered = m_pGraph->RenderFile(m_szFile);
    m_pGraph->SetVideoWindow(videoWindow);
    m_pGraph->SetNotifyWindow(notifyWindow);
    m_pGraph->Pause();
}

void CPreviewPlayer::DestroyGraph()
{
    if (!m_pGraph)
        return;
    // The graph is stopped and its notify target cleared before it is deleted, so the notify
    // window is detached from a graph that is about to go.
    m_pGraph->Stop();
    m_pGraph->SetNotifyWindow(nullptr);
    delete m_pGraph;
    m_pGraph = nullptr;
    m_bRendered = false;
    m_bFailed = false;
}

int CPreviewPlayer::Play()
{
    if (m_pGraph)
        m_pGraph->Run();
    return 1;
}

int CPreviewPlayer::Pause()
{
    if (m_pGraph)
        m_pGraph->Pause();
    return 1;
}

int CPreviewPlayer::Stop()
{
    if (m_pGraph)
        DestroyGraph();
    return 1;
}

int CPreviewPlayer::SeekTo(double seconds)
{
    if (!m_pGraph)
        return 0;
    return m_pGraph->SetCurrentPosition(seconds) ? 1 : 0;
}

int CPreviewPlayer::GetPosition(double* seconds)
{
    if (!m_pGraph)
        return 0;
    return m_pGraph->GetCurrentPosition(seconds) ? 1 : 0;
}

int CPreviewPlayer::GetDuration(double* seconds)
{
    if (!m_pGraph)
        return 0;
    return m_pGraph->GetDuration(seconds) ? 1 : 0;
}

int CPreviewPlayer::OnGraphEvent(uintptr_t, intptr_t)
{
    TakeGraphEvents(true);
    return 1;
}

unsigned CPreviewPlayer::TakeGraphEvents(bool loop)
{
    if (!m_pGraph)
        return 0;
    mediagraph::IMediaEventEx* events = m_pGraph->GetMediaEvent();
    if (!events)
        return 0;
    unsigned news = 0;
    long code = 0;
    intptr_t param1 = 0, param2 = 0;
    while (events->GetEvent(&code, &param1, &param2, 0)) {
        // The parameters are freed at once; code and param1 are local copies, so the switch below
        // still reads them.
        events->FreeEventParams(code, param1, param2);
        switch (code) {
        case mediagraph::EC_COMPLETE:
            news |= GRAPH_COMPLETED;
            if (loop)
                m_pGraph->SetCurrentPosition(0.0);
            break;
        case mediagraph::EC_LENGTH_CHANGED: news |= GRAPH_LENGTH; break;
        case mediagraph::EC_VIDEOFRAMEREADY: news |= GRAPH_PICTURE; break;
        case mediagraph::EC_ERRORABORT:
            // Only an abort for a file that cannot be rendered counts as a failure; any other
            // abort code is ignored.
            if (param1 == mediagraph::VFW_E_CANNOT_RENDER) {
                m_bFailed = true;
                news |= GRAPH_FAILED;
            }
            break;
        default: break;
        }
    }
    return news;
}
