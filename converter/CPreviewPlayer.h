// Plays a media file into a window for the main dialog's preview and the
// Video Splitter's two frames.
#pragma once

#include "CMediaGraph.h"

#include <cstdint>
#include <string>

class QObject;
class QWidget;

// Preview states shared by the main dialog and the Video Splitter.
enum { PREVIEW_STOPPED = 0, PREVIEW_PLAYING = 1, PREVIEW_PAUSED = 2 };

// What a player's graph has told since it was last asked (bits).
enum GraphNews : unsigned {
    GRAPH_COMPLETED = 1,  // the media played to its end
    GRAPH_LENGTH = 2,     // the length is known
    GRAPH_PICTURE = 4,    // the first picture is ready
    GRAPH_FAILED = 8,     // the file cannot be played
};

// Tells the user that the file cannot be previewed.
void ReportCannotPreview(QWidget* owner, const std::string& file);

class CPreviewPlayer {
public:
    CPreviewPlayer() = default;
    // Releases nothing: owners stop their players before they go.
    ~CPreviewPlayer() = default;
    CPreviewPlayer(const CPreviewPlayer&) = delete;
    CPreviewPlayer& operator=(const CPreviewPlayer&) = delete;

    // Starts building a graph for the file, to be left paused on its first
    // frame; how that ends comes as graph events to the notify window.
    int Open(const std::string& file, QWidget* videoWindow, QObject* notifyWindow);
    int Play();
    int Pause();
    // Destroys the graph.
    int Stop();
    int SeekTo(double seconds);
    int GetPosition(double* seconds);
    int GetDuration(double* seconds);
    // Drains the graph's events; the end of the media starts it again from 0.
    int OnGraphEvent(uintptr_t wParam, intptr_t lParam);
    // Drains the graph's events and says what they told (GraphNews bits);
    // with loop, the end of the media starts it again from 0.
    unsigned TakeGraphEvents(bool loop);

    const std::string& File() const { return m_szFile; }
    bool HasGraph() const { return m_pGraph != nullptr; }
    // Whether the last Open has a graph that plays the file or may still turn out to.
    bool IsOpen() const { return m_pGraph != nullptr && m_bRendered && !m_bFailed; }

private:
    void CreateGraph(QWidget* videoWindow, QObject* notifyWindow);
    void DestroyGraph();

    CMediaGraph* m_pGraph = nullptr;
    std::string m_szFile;
    bool m_bRendered = false;  // the graph took the file
    bool m_bFailed = false;    // and then found it cannot play it
};
