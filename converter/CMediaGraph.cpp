/*
 * Wraps one media graph and the interfaces queried from it. Create or AttachGraph sets the graph
 * pointer, and QueryInterfaces then fetches the control, event, video, audio, window and seeking
 * interfaces. Each other method checks for the pointer it needs and returns false when that
 * pointer is missing. ReleaseAll drops every reference; the destructor runs it, and so does
 * AttachGraph before adopting a graph. Positions cross the seeking interface as integers at 10^7
 * units per second and come out as seconds.
 */
#include "CMediaGraph.h"

#include <QWidget>

#include <cmath>

using namespace mediagraph;

namespace {

// Releases one reference and nulls the pointer, so a second call, or a later ReleaseAll, finds
// null and does nothing.
template <typename T>
void ReleaseInterface(T*& p)
{
    if (p) {
        p->Release();
        p = nullptr;
    }
}

// True only when the query reports success and also returns a non-null pointer. When the query
// fails, *out is set to null, so the member reads as absent.
template <typename T>
bool Query(IGraphBuilder* graph, InterfaceId id, T** out)
{
    void* p = nullptr;
    bool ok = graph->QueryInterface(id, &p);
    *out = ok ? static_cast<T*>(p) : nullptr;
    return ok && p;
}

}  // namespace

// Inside the destructor this virtual call runs CMediaGraph's own ReleaseAll, not an override.
CMediaGraph::~CMediaGraph()
{
    ReleaseAll();
}

// Refuses to replace a graph that is already held, so ReleaseAll must come first. When creation
// fails the pointer is reset, leaving the object empty.
bool CMediaGraph::Create()
{
    if (m_pGraphBuilder)
        return false;
    if (!CreateFilterGraph(&m_pGraphBuilder)) {
        m_pGraphBuilder = nullptr;
        return false;
    }
    return QueryInterfaces();
}

bool CMediaGraph::QueryInterfaces()
{
    // Because the results are combined with &=, one missing interface makes the result false, but
    // every interface that was found is kept and stays usable.
    if (!m_pGraphBuilder)
        return false;
    // Every query is made even when one fails.
    bool ok = Query(m_pGraphBuilder, InterfaceId::MediaControl, &m_pMediaControl);
    ok &= Query(m_pGraphBuilder, InterfaceId::MediaEventEx, &m_pMediaEvent);
    ok &= Query(m_pGraphBuilder, InterfaceId::BasicVideo, &m_pBasicVideo);
    ok &= Query(m_pGraphBuilder, InterfaceId::BasicAudio, &m_pBasicAudio);
    ok &= Query(m_pGraphBuilder, InterfaceId::VideoWindow, &m_pVideoWindow);
    ok &= Query(m_pGraphBuilder, InterfaceId::MediaSeeking, &m_pMediaSeeking);
    // The time format is set whenever seeking exists, even if another query failed.
    if (m_pMediaSeeking)
        m_pMediaSeeking->SetTimeFormat(TIME_FORMAT_MEDIA_TIME);
    return ok;
}

void CMediaGraph::ReleaseAll()
{
    ReleaseInterface(m_pMediaSeeking);
    ReleaseInterface(m_pMediaControl);
    ReleaseInterface(m_pMediaEvent);
    ReleaseInterface(m_pBasicVideo);
    ReleaseInterface(m_pBasicAudio);
    // The video window is hidden and detached from its owner and message drain before its
    // reference is released.
    if (m_pVideoWindow) {
        m_pVideoWindow->put_Visible(false);
        m_pVideoWindow->put_MessageDrain(nullptr);
        m_pVideoWindow->put_Owner(nullptr);
        ReleaseInterface(m_pVideoWindow);
    }
    // The graph is released last, after every interface that was queried from it.
    ReleaseInterface(m_pGraphBuilder);
}

// A null graph only empties the object and counts as success. AddRef balances the Release done
// later in ReleaseAll, so the caller keeps its own reference.
bool CMediaGraph::AttachGraph(IGraphBuilder* graph)
{
    ReleaseAll();
    if (!graph)
        return true;
    graph->AddRef();
    m_pGraphBuilder = graph;
    return QueryInterfaces();
}

bool CMediaGraph::RenderFile(const std::string& file)
{
    if (!m_pGraphBuilder)
        return false;
    return m_pGraphBuilder->RenderFile(file);
}

// The video is hidden first and only shown again once it is placed. contentsRect is in the
// window's own coordinates, so left and top are the frame's border widths. With a null window the
// rectangle is empty and the video stays hidden.
bool CMediaGraph::SetVideoWindow(QWidget* window)
{
    if (!m_pVideoWindow)
        return false;
    m_pVideoWindow->put_Visible(false);
    m_pVideoWindow->put_Owner(window);
    // The client area: inside a frame's border.
    QRect client = window ? window->contentsRect() : QRect();
    m_pVideoWindow->put_Left(client.left());
    m_pVideoWindow->put_Top(client.top());
    m_pVideoWindow->put_Width(client.width());
    m_pVideoWindow->put_Height(client.height());
    m_pVideoWindow->put_WindowStyle(WS_CHILD_STYLE | WS_CLIPSIBLINGS_STYLE | WS_CLIPCHILDREN_STYLE);
    m_pVideoWindow->put_MessageDrain(window);
    m_pVideoWindow->put_Visible(window != nullptr);
    return true;
}

bool CMediaGraph::SetNotifyWindow(QObject* window)
{
    if (!m_pMediaEvent)
        return false;
    m_pMediaEvent->SetNotifyWindow(window, WM_GRAPH_EVENT, 0);
    return true;
}

// When the graph is already in the wanted state, nothing is called and the result is true. A
// failed state read counts as not in that state, so the control is still asked. Pause and Stop
// follow the same pattern.
bool CMediaGraph::Run()
{
    if (!m_pGraphBuilder || !m_pMediaControl)
        return false;
    if (IsRunning())
        return true;
    return m_pMediaControl->Run();
}

bool CMediaGraph::Pause()
{
    if (!m_pGraphBuilder || !m_pMediaControl)
        return false;
    if (IsPaused())
        return true;
    return m_pMediaControl->Pause();
}

bool CMediaGraph::Stop()
{
    if (!m_pGraphBuilder || !m_pMediaControl)
        return false;
    if (IsStopped())
        return true;
    return m_pMediaControl->Stop();
}

// Returns false when the state cannot be read with the 10 passed to GetState. In that case
// IsRunning, IsPaused and IsStopped all report false.
bool CMediaGraph::InState(FilterState wanted)
{
    if (!m_pGraphBuilder || !m_pMediaControl)
        return false;
    FilterState state = State_Stopped;
    if (!m_pMediaControl->GetState(10, &state))
        return false;
    return state == wanted;
}

bool CMediaGraph::IsRunning() { return InState(State_Running); }
bool CMediaGraph::IsPaused() { return InState(State_Paused); }
bool CMediaGraph::IsStopped() { return InState(State_Stopped); }

// Example: 25,000,000 units give 2.5 seconds. On failure *seconds is left unchanged; GetDuration
// converts the same way.
bool CMediaGraph::GetCurrentPosition(double* seconds)
{
    if (!m_pMediaSeeking || !seconds)
        return false;
    MediaTime t = 0;
    if (!m_pMediaSeeking->GetCurrentPosition(&t))
        return false;
    *seconds = static_cast<double>(t) * 1e-7;
    return true;
}

bool CMediaGraph::GetDuration(double* seconds)
{
    if (!m_pMediaSeeking || !seconds)
        return false;
    MediaTime t = 0;
    if (!m_pMediaSeeking->GetDuration(&t))
        return false;
    *seconds = static_cast<double>(t) * 1e-7;
    return true;
}

bool CMediaGraph::SetCurrentPosition(double seconds)
{
    // Negative values and NaN fail the test below and become 0. The product is truncated toward
    // zero, so 1.23456789 s gives 12,345,678 units. Only the start position moves; the stop
    // position is left as it was.
    if (!m_pMediaSeeking)
        return false;
    // A position before the start is the start.
    if (!(seconds > 0.0))
        seconds = 0.0;
    MediaTime t = static_cast<MediaTime>(std::trunc(seconds * 1e7));
    // Not to the nearest key frame: the picture at the time asked for, decoded
    // from the key frame before it, is what a trim there starts with; and the
    // one-second steps then always move their own way.
    return m_pMediaSeeking->SetPositions(&t, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
}
