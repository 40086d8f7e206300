// One playback graph for the preview: holds the graph's interfaces, renders a
// file, places the video, runs, pauses and stops it, moves its position and
// tells a window about its events.
#pragma once

#include "MediaGraph.h"

#include <string>

class QObject;
class QWidget;

// Sent to the notify window while graph events wait.
constexpr unsigned WM_GRAPH_EVENT = 0x0400 + 20;

class CMediaGraph {
public:
    CMediaGraph() = default;
    virtual ~CMediaGraph();
    CMediaGraph(const CMediaGraph&) = delete;
    CMediaGraph& operator=(const CMediaGraph&) = delete;

    virtual bool Create();
    virtual void ReleaseAll();
    // Adopts an existing graph (takes a reference of its own).
    virtual bool AttachGraph(mediagraph::IGraphBuilder* graph);

    bool QueryInterfaces();
    bool RenderFile(const std::string& file);
    bool SetVideoWindow(QWidget* window);
    bool SetNotifyWindow(QObject* window);
    bool Run();
    bool Pause();
    bool Stop();
    bool IsRunning();
    bool IsPaused();
    bool IsStopped();
    bool GetCurrentPosition(double* seconds);
    bool GetDuration(double* seconds);
    bool SetCurrentPosition(double seconds);
    mediagraph::IMediaEventEx* GetMediaEvent() const { return m_pMediaEvent; }

private:
    bool InState(mediagraph::FilterState wanted);

    mediagraph::IGraphBuilder* m_pGraphBuilder = nullptr;
    mediagraph::IMediaControl* m_pMediaControl = nullptr;
    mediagraph::IMediaEventEx* m_pMediaEvent = nullptr;
    mediagraph::IBasicVideo* m_pBasicVideo = nullptr;
    mediagraph::IBasicAudio* m_pBasicAudio = nullptr;
    mediagraph::IVideoWindow* m_pVideoWindow = nullptr;
    mediagraph::IMediaSeeking* m_pMediaSeeking = nullptr;
};
