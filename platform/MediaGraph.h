// Media graph: a playback graph for one media file, in the shape of the
// filter-graph interfaces the preview code is written against, built on
// GStreamer's playbin. One graph object answers all the interfaces; each
// interface pointer handed out holds a reference on it.
#pragma once

#include <QEvent>
#include <QImage>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace mediagraph {

// Positions and durations are counts of 100-nanosecond units.
using MediaTime = int64_t;

enum class InterfaceId { Unknown, GraphBuilder, MediaControl, MediaEventEx, BasicVideo, BasicAudio, VideoWindow, MediaSeeking };

enum FilterState : int { State_Stopped = 0, State_Paused = 1, State_Running = 2 };

enum TimeFormat : int { TIME_FORMAT_MEDIA_TIME = 1 };

enum SeekingFlags : unsigned {
    AM_SEEKING_NoPositioning = 0,
    AM_SEEKING_AbsolutePositioning = 1,
    AM_SEEKING_RelativePositioning = 2,
    AM_SEEKING_SeekToKeyFrame = 4,
};

// Event codes handed out by IMediaEventEx::GetEvent.
enum EventCode : long {
    EC_COMPLETE = 1,
    EC_USERABORT = 2,
    EC_ERRORABORT = 3,
    EC_VIDEOFRAMEREADY = 0x49,
    EC_LENGTH_CHANGED = 0x54,
};

// EC_ERRORABORT's first parameter when the file cannot be played at all.
constexpr intptr_t VFW_E_CANNOT_RENDER = static_cast<int32_t>(0x80040218u);

// Window style bits the video window accepts (only child placement matters here).
constexpr long WS_CHILD_STYLE = 0x40000000L, WS_CLIPSIBLINGS_STYLE = 0x04000000L, WS_CLIPCHILDREN_STYLE = 0x02000000L;

class IUnknown {
public:
    virtual unsigned long AddRef() = 0;
    virtual unsigned long Release() = 0;
    // On success *out holds a new reference to the asked interface.
    virtual bool QueryInterface(InterfaceId id, void** out) = 0;

protected:
    virtual ~IUnknown() = default;
};

class IGraphBuilder : public virtual IUnknown {
public:
    // Starts building the playback graph for a file on the graph's own
    // thread and returns at once: false only for a name that is no plain
    // file. The outcome comes as events: EC_LENGTH_CHANGED and, with video,
    // EC_VIDEOFRAMEREADY once the first picture is ready; EC_ERRORABORT with
    // VFW_E_CANNOT_RENDER when the file cannot be played. Until then the
    // graph takes commands and carries them out in order afterwards; it
    // reports its position and length only once built.
    virtual bool RenderFile(const std::string& path) = 0;
};

class IMediaControl : public virtual IUnknown {
public:
    virtual bool Run() = 0;
    virtual bool Pause() = 0;
    virtual bool Stop() = 0;
    // A state change still in progress answers with the state it is going to.
    virtual bool GetState(long timeoutMs, FilterState* state) = 0;
};

class IMediaEventEx : public virtual IUnknown {
public:
    // While events wait, a GraphNotifyEvent(message, instance) is posted to the
    // window for each; nullptr stops the notifications.
    virtual bool SetNotifyWindow(QObject* window, unsigned message, intptr_t instance) = 0;
    // Fetches the oldest waiting event; false when none arrives within the time-out.
    virtual bool GetEvent(long* code, intptr_t* param1, intptr_t* param2, long timeoutMs) = 0;
    virtual bool FreeEventParams(long code, intptr_t param1, intptr_t param2) = 0;
};

class IBasicVideo : public virtual IUnknown {
public:
    virtual bool GetVideoSize(long* width, long* height) = 0;
};

class IBasicAudio : public virtual IUnknown {
public:
    // Volume in hundredths of a decibel, 0 full and -10000 silent.
    virtual bool put_Volume(long volume) = 0;
    virtual bool get_Volume(long* volume) = 0;
};

// The video renderer's window, a child widget of its owner. Calls fail when
// the graph renders no video.
class IVideoWindow : public virtual IUnknown {
public:
    virtual bool put_Visible(bool visible) = 0;
    virtual bool put_Owner(QWidget* owner) = 0;
    virtual bool put_Left(long left) = 0;
    virtual bool put_Top(long top) = 0;
    virtual bool put_Width(long width) = 0;
    virtual bool put_Height(long height) = 0;
    virtual bool put_WindowStyle(long style) = 0;
    // Mouse and keyboard input over the video goes to this window.
    virtual bool put_MessageDrain(QWidget* drain) = 0;
};

class IMediaSeeking : public virtual IUnknown {
public:
    virtual bool SetTimeFormat(TimeFormat format) = 0;
    virtual bool GetCurrentPosition(MediaTime* position) = 0;
    virtual bool GetDuration(MediaTime* duration) = 0;
    virtual bool SetPositions(MediaTime* current, unsigned currentFlags, MediaTime* stop, unsigned stopFlags) = 0;
};

// Posted to a graph's notify window (on the UI thread) while events wait.
class GraphNotifyEvent : public QEvent {
public:
    GraphNotifyEvent(unsigned message, intptr_t instance) : QEvent(EventType()), message(message), instance(instance) {}
    static QEvent::Type EventType();
    const unsigned message;
    const intptr_t instance;
};

// The widget that shows a graph's frames; a child of the owner given to
// IVideoWindow::put_Owner. Input passes through it to the owner.
class VideoWidget : public QWidget {
    Q_OBJECT
public:
    explicit VideoWidget(QWidget* parent);
    void SetFrame(const QImage& frame);
    QImage Frame() const { return m_frame; }
    int FramesShown() const { return m_framesShown; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QImage m_frame;
    int m_framesShown = 0;
};

// Which sinks new graphs use. Automatic: frames to the video widget and sound
// to the machine's output, discarded when it has none. Fake: discarded at
// playback speed (headless tests).
enum class SinkChoice { Automatic, Fake };
void SetGraphSinks(SinkChoice video, SinkChoice audio);

// Test probes. The observer set when a graph is created sees every buffer
// that reaches its sinks (on GStreamer's threads): whether it is a picture,
// its time and length in nanoseconds (-1 when unstamped). Another observer,
// or an empty function, stops it for every graph: once this returns, the
// one set aside is not called again (a released graph may still be going).
using BufferObserver = std::function<void(bool video, int64_t ns, int64_t lengthNs)>;
void SetBufferObserver(BufferObserver observer);
// Packets read from files by the graphs that FFmpeg's libraries feed, so far.
uint64_t FfmpegPacketsRead();
// Graphs let go of whose tear-down still runs on their own thread.
int GraphsBeingTornDown();

// Creates a filter graph manager: *graph gets a reference to its IGraphBuilder.
bool CreateFilterGraph(IGraphBuilder** graph);

// Replaces how graphs are created (tests); an empty function restores GStreamer.
using GraphFactory = std::function<IGraphBuilder*()>;
void SetGraphFactory(GraphFactory factory);

}  // namespace mediagraph
