#include "MediaGraph.h"

#include "MediaGraphFfmpeg.h"
#include "MediaGraphThread.h"
#include "SoundClockGuard.h"
#include "ThreadOrder.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPointer>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <malloc.h>
#include <memory>
#include <shared_mutex>
#include <sys/stat.h>

namespace mediagraph {

QEvent::Type GraphNotifyEvent::EventType()
{
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

VideoWidget::VideoWidget(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
}

void VideoWidget::SetFrame(const QImage& frame)
{
    m_frame = frame;
    ++m_framesShown;
    update();
}

void VideoWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (m_frame.isNull())
        return;
    // A frame's dots per metre carry the shape of its pixels (see TakeSample).
    QSize shape = m_frame.size();
    if (m_frame.dotsPerMeterX() > 0 && m_frame.dotsPerMeterY() > 0 && m_frame.dotsPerMeterX() != m_frame.dotsPerMeterY())
        shape.setWidth(std::max(1, int(std::lround(double(shape.width()) * m_frame.dotsPerMeterY() /
                                                    m_frame.dotsPerMeterX()))));
    QSize size = shape.scaled(this->size(), Qt::KeepAspectRatio);
    QRect target(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, m_frame);
}

namespace {

std::atomic<SinkChoice> g_videoSinks{SinkChoice::Automatic};
std::atomic<SinkChoice> g_audioSinks{SinkChoice::Automatic};
std::mutex g_factoryMutex;
GraphFactory g_factory;
// Held shared while an observer runs: one set aside is called no more once
// SetBufferObserver returns, however long its graphs take to go.
std::shared_mutex g_observerMutex;
std::shared_ptr<const BufferObserver> g_observer;

std::shared_ptr<const BufferObserver> CurrentObserver()
{
    std::shared_lock<std::shared_mutex> lock(g_observerMutex);
    return g_observer;
}

// Shows the sink's buffers to the test observer; the probe holds a reference to it.
void Observe(GstElement* sink, bool video)
{
    std::shared_ptr<const BufferObserver> observer = CurrentObserver();
    GstPad* pad = sink ? gst_element_get_static_pad(sink, "sink") : nullptr;
    if (!observer || !pad) {
        if (pad)
            gst_object_unref(pad);
        return;
    }
    struct Probe {
        std::shared_ptr<const BufferObserver> observer;
        bool video;
    };
    auto* probe = new Probe{observer, video};
    // Made here, read on the streaming threads.
    platform::HandOver(probe);
    gst_pad_add_probe(
        pad, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad*, GstPadProbeInfo* info, gpointer data) {
            platform::LibraryCallback callback(data);
            GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
            // Reads the buffer, whose memory then goes to any graph.
            platform::LibraryCallback memory(platform::BufferKey(buffer));
            auto* probe = static_cast<Probe*>(data);
            auto stamp = [](GstClockTime t) { return GST_CLOCK_TIME_IS_VALID(t) ? int64_t(t) : int64_t(-1); };
            std::shared_lock<std::shared_mutex> lock(g_observerMutex);
            if (g_observer == probe->observer)
                (*probe->observer)(probe->video, stamp(GST_BUFFER_PTS(buffer)), stamp(GST_BUFFER_DURATION(buffer)));
            return GST_PAD_PROBE_OK;
        },
        probe,
        [](gpointer data) {
            platform::HandOver(data);
            delete static_cast<Probe*>(data);
        });
    gst_object_unref(pad);
}

// State changes start and stop GStreamer's threads, which run our callbacks:
// what we did before is handed to them, what they did to us after.
GstStateChangeReturn SetState(GstElement* element, GstState state, const void* graph)
{
    platform::HandOver(graph);
    const GstStateChangeReturn ret = gst_element_set_state(element, state);
    platform::HandOver(graph);
    return ret;
}

// How long building a graph may take before the file counts as unplayable;
// nobody waits for it but the graph's own thread, so a slow machine gets time.
constexpr GstClockTime kRenderTimeout = 30 * GST_SECOND;
// How often a graph's thread, waiting on GStreamer, looks whether the graph goes away.
constexpr GstClockTime kWaitStep = 20 * GST_MSECOND;
// Less sound than this left after a place is none worth seeking to.
constexpr MediaTime kSoundLeft = 1000000;
// A picture this far before a seek's place is not the seek's own.
constexpr MediaTime kStalePicture = 10000000;
// A play from the start that ends sooner than this, at its first picture,
// gave nothing to loop over.
constexpr MediaTime kShortRun = 10000000;

bool EnsureGstreamer()
{
    static const bool ok = [] {
        // A fixed threshold: decoder pools (3-12 MB a picture at 1080p and
        // 4K) are mapped and go back to the system when freed. glibc's moving
        // threshold would put them in the threads' arenas after the first
        // free, where they stay as the resident size after every open. The
        // pictures handed on are made at the size they are drawn, under it.
        mallopt(M_MMAP_THRESHOLD, 256 * 1024);
        GError* error = nullptr;
        bool done = gst_init_check(nullptr, nullptr, &error);
        if (error)
            g_error_free(error);
        return done;
    }();
    return ok;
}

struct GraphEventRecord {
    long code;
    intptr_t param1;
    intptr_t param2;
};

class GstGraph;

// Lives on the UI thread; GStreamer's threads reach the owner only through it.
// Called by name, so that no object of ours travels through Qt's event queue,
// whose order thread checkers cannot see.
class GraphRelay : public QObject {
    Q_OBJECT
public:
    explicit GraphRelay(GstGraph* graph) : m_graph(graph) {}
    Q_INVOKABLE void DeliverEvents();
    Q_INVOKABLE void DeliverFrame();
    Q_INVOKABLE void RenderDone();

private:
    GstGraph* m_graph;
};

class GstGraph final : public IGraphBuilder,
                       public IMediaControl,
                       public IMediaEventEx,
                       public IBasicVideo,
                       public IBasicAudio,
                       public IVideoWindow,
                       public IMediaSeeking {
public:
    GstGraph() : m_relay(new GraphRelay(this))
    {
        m_pipeline = gst_element_factory_make("playbin", nullptr);
        if (!m_pipeline)
            return;
        gst_object_ref_sink(m_pipeline);
        // No subtitles in a preview.
        guint flags = 0;
        g_object_get(m_pipeline, "flags", &flags, nullptr);
        flags &= ~0x4u;
        g_object_set(m_pipeline, "flags", flags, nullptr);
        // Pictures turned upright by the stream's orientation (phones record
        // sideways and say so), as the conversion writes them.
        if (GstElement* upright = gst_element_factory_make("videoflip", nullptr)) {
            gst_util_set_object_arg(G_OBJECT(upright), "video-direction", "auto");
            g_object_set(m_pipeline, "video-filter", upright, nullptr);
        }
        m_volume = m_pipeline;
        WatchBus();
    }

    // The last reference gone: see Retire.
    ~GstGraph() override { ReleasePipeline(); }

    bool Valid() const { return m_pipeline != nullptr; }

    // IUnknown
    unsigned long AddRef() override { return ++m_refs; }
    unsigned long Release() override
    {
        unsigned long left = --m_refs;
        if (left == 0)
            Retire();
        return left;
    }
    bool QueryInterface(InterfaceId id, void** out) override
    {
        if (!out)
            return false;
        switch (id) {
        case InterfaceId::Unknown: *out = static_cast<IUnknown*>(static_cast<IGraphBuilder*>(this)); break;
        case InterfaceId::GraphBuilder: *out = static_cast<IGraphBuilder*>(this); break;
        case InterfaceId::MediaControl: *out = static_cast<IMediaControl*>(this); break;
        case InterfaceId::MediaEventEx: *out = static_cast<IMediaEventEx*>(this); break;
        case InterfaceId::BasicVideo: *out = static_cast<IBasicVideo*>(this); break;
        case InterfaceId::BasicAudio: *out = static_cast<IBasicAudio*>(this); break;
        case InterfaceId::VideoWindow: *out = static_cast<IVideoWindow*>(this); break;
        case InterfaceId::MediaSeeking: *out = static_cast<IMediaSeeking*>(this); break;
        default: *out = nullptr; return false;
        }
        AddRef();
        return true;
    }

    // IGraphBuilder
    bool RenderFile(const std::string& path) override
    {
        if (!m_pipeline || m_accepted)
            return false;
        // Only plain files: a name never reaches GStreamer as a protocol.
        struct stat info{};
        if (path.empty() || stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            return false;
        m_path = path;
        m_accepted = true;
        // Prerolling a large picture takes seconds: never on the caller's thread.
        m_thread.Start([this](const Command& command) { Carry(command); });
        Enqueue({Command::Render});
        return true;
    }

    // IMediaControl
    bool Run() override { return Ask(Command::State, State_Running); }
    bool Pause() override { return Ask(Command::State, State_Paused); }
    bool Stop() override
    {
        if (!m_accepted || Failed())
            return true;
        m_lastPosition = 0;
        return Ask(Command::Stop, State_Stopped);
    }
    bool GetState(long, FilterState* state) override
    {
        if (!state)
            return false;
        // Commands are carried out in order on the graph's thread: the state
        // asked for last is the one the graph is in or going to.
        *state = m_accepted && !Failed() ? m_target : State_Stopped;
        return true;
    }

    // IMediaEventEx
    bool SetNotifyWindow(QObject* window, unsigned message, intptr_t instance) override
    {
        m_notifyWindow = window;
        m_notifyMessage = message;
        m_notifyInstance = instance;
        std::lock_guard<std::mutex> lock(m_mutex);
        if (window && !m_events.empty())
            Post("DeliverEvents");
        return true;
    }
    bool GetEvent(long* code, intptr_t* param1, intptr_t* param2, long timeoutMs) override
    {
        if (!code || !param1 || !param2)
            return false;
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_events.empty() && timeoutMs != 0) {
            auto ready = [this] { return !m_events.empty(); };
            if (timeoutMs < 0)
                m_eventArrived.wait(lock, ready);
            else
                m_eventArrived.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
        }
        if (m_events.empty())
            return false;
        GraphEventRecord record = m_events.front();
        m_events.pop_front();
        *code = record.code;
        *param1 = record.param1;
        *param2 = record.param2;
        return true;
    }
    bool FreeEventParams(long, intptr_t, intptr_t) override { return true; }

    // IBasicVideo
    bool GetVideoSize(long* width, long* height) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_hasVideo || !width || !height || m_videoSize.isEmpty())
            return false;
        *width = m_videoSize.width();
        *height = m_videoSize.height();
        return true;
    }

    // IBasicAudio
    bool put_Volume(long volume) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_volume || volume > 0 || volume < -10000)
            return false;
        g_object_set(m_volume, "volume", volume <= -10000 ? 0.0 : std::pow(10.0, volume / 2000.0), nullptr);
        return true;
    }
    bool get_Volume(long* volume) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_volume || !volume)
            return false;
        gdouble linear = 1.0;
        g_object_get(m_volume, "volume", &linear, nullptr);
        *volume = linear <= 0.0001 ? -10000 : std::lround(2000.0 * std::log10(std::min(linear, 1.0)));
        return true;
    }

    // IVideoWindow
    bool put_Visible(bool visible) override
    {
        if (!MayShowVideo())
            return false;
        m_wantVisible = visible;
        // Shown once the graph is built: until then nothing says there is a picture.
        if (m_videoWidget)
            m_videoWidget->setVisible(visible && m_videoWidget->parentWidget() && m_renderDone);
        return true;
    }
    bool put_Owner(QWidget* owner) override
    {
        if (!MayShowVideo())
            return false;
        if (!owner) {
            delete m_videoWidget.data();
            return true;
        }
        if (!m_videoWidget) {
            m_videoWidget = new VideoWidget(owner);
            m_videoWidget->hide();
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_latestFrame.isNull())
                m_videoWidget->SetFrame(m_latestFrame);
        } else if (m_videoWidget->parentWidget() != owner) {
            m_videoWidget->setParent(owner);
        }
        return true;
    }
    bool put_Left(long left) override { return Place([&](QRect& r) { r.moveLeft(static_cast<int>(left)); }); }
    bool put_Top(long top) override { return Place([&](QRect& r) { r.moveTop(static_cast<int>(top)); }); }
    bool put_Width(long width) override { return Place([&](QRect& r) { r.setWidth(static_cast<int>(width)); }); }
    bool put_Height(long height) override { return Place([&](QRect& r) { r.setHeight(static_cast<int>(height)); }); }
    bool put_WindowStyle(long) override { return MayShowVideo(); }
    bool put_MessageDrain(QWidget* drain) override
    {
        if (!MayShowVideo())
            return false;
        if (m_videoWidget)
            m_videoWidget->setAttribute(Qt::WA_TransparentForMouseEvents, drain != nullptr);
        return true;
    }

    // IMediaSeeking
    bool SetTimeFormat(TimeFormat format) override { return format == TIME_FORMAT_MEDIA_TIME; }
    bool GetCurrentPosition(MediaTime* position) override
    {
        if (!m_rendered || !position)
            return false;
        gint64 ns = 0;
        // Until a seek is made and right after it the sinks cannot answer
        // until the new frame is ready: the position is then where the seek went.
        auto query = [&](GstElement* pipeline) { return gst_element_query_position(pipeline, GST_FORMAT_TIME, &ns); };
        if (!SeekWaiting() && QueryPipeline(query) && ns >= 0)
            m_lastPosition = ns / 100;
        *position = ClampToMedia(m_lastPosition);
        return true;
    }
    bool GetDuration(MediaTime* duration) override
    {
        if (!m_rendered || !duration)
            return false;
        if (m_duration < 0) {
            gint64 ns = 0;
            auto query = [&](GstElement* pipeline) {
                return gst_element_query_duration(pipeline, GST_FORMAT_TIME, &ns);
            };
            if (QueryPipeline(query) && ns > 0)
                m_duration = ns / 100;
        }
        if (m_duration < 0)
            return false;
        *duration = m_duration;
        return true;
    }
    bool SetPositions(MediaTime* current, unsigned currentFlags, MediaTime*, unsigned) override
    {
        if (!m_accepted || Failed())
            return false;
        unsigned mode = currentFlags & 3u;
        if (mode == AM_SEEKING_NoPositioning)
            return true;
        if (!current)
            return false;
        MediaTime target = *current;
        if (mode == AM_SEEKING_RelativePositioning) {
            MediaTime now = 0;
            if (!GetCurrentPosition(&now))
                return false;
            target += now;
        }
        target = ClampToMedia(target);
        m_lastPosition = target;
        Command seek{Command::Seek};
        seek.target = target;
        seek.flags = currentFlags;
        Enqueue(seek);
        return true;
    }

    // Called by the relay on the UI thread once the graph's thread has built the graph or given up.
    void OnRendered()
    {
        m_renderDone = true;
        if (!m_rendered || !m_hasVideo) {
            delete m_videoWidget.data();
            return;
        }
        if (m_videoWidget)
            m_videoWidget->setVisible(m_wantVisible && m_videoWidget->parentWidget());
    }

private:
    using Command = detail::GraphCommand;

    // What lives on the UI thread goes at once; the pipeline goes on the
    // graph's own thread, since stopping GStreamer's threads and closing
    // decoders takes long for large pictures. The graph goes with it.
    void Retire()
    {
        delete m_videoWidget.data();
        GraphRelay* relay = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_relayMutex);
            std::swap(relay, m_relay);
        }
        delete relay;
        m_thread.Retire([this] { delete this; });
    }

    // Calls the relay on the UI thread, while the graph has its relay.
    void Post(const char* method)
    {
        std::lock_guard<std::mutex> lock(m_relayMutex);
        if (m_relay)
            QMetaObject::invokeMethod(m_relay, method, Qt::QueuedConnection);
    }

    bool Failed() const { return m_renderDone && !m_rendered; }

    // Asks the pipeline from the caller's thread: the graph's thread may
    // replace it once built (see RerouteNow).
    bool QueryPipeline(const std::function<bool(GstElement*)>& query)
    {
        std::lock_guard<std::mutex> lock(m_pipelineMutex);
        return m_pipeline && query(m_pipeline);
    }

    bool Ask(Command::Kind kind, FilterState state)
    {
        if (!m_accepted || Failed())
            return false;
        m_target = state;
        Command command{kind};
        command.state = state;
        Enqueue(command);
        return true;
    }

    void Enqueue(const Command& command) { m_thread.Enqueue(command); }
    bool SeekWaiting() { return m_thread.SeekWaiting(); }

    // Carries out one command on the graph's thread.
    void Carry(const Command& command)
    {
        if (command.kind == Command::Render)
            RenderNow();
        else if (m_rendered && command.kind == Command::Stop)
            StopNow();
        else if (m_rendered && command.kind == Command::State)
            ChangeState(command.state == State_Running ? GST_STATE_PLAYING : GST_STATE_PAUSED);
        else if (m_rendered && command.kind == Command::Seek)
            SeekNow(command.target, command.flags);
        else if (m_rendered && command.kind == Command::FindEnd)
            FindEndNow();
        else if (m_rendered && command.kind == Command::RenewSound)
            RenewSoundNow();
        else if (m_rendered && command.kind == Command::Reroute)
            RerouteNow();
    }

    void RenderNow()
    {
        NewRun(true);
        const std::string& path = m_path;
        const bool preferFfmpeg = detail::SeeksBetterWithFfmpeg(path);
        bool played = !preferFfmpeg && PrerollPlaybin(path);
        // GStreamer leaves out what it has no plug-in for (a whole file, or
        // one of its streams) and cannot seek in some files (RealMedia
        // without an index, transport streams): FFmpeg's libraries then
        // play the file; when they cannot, what GStreamer could play stays.
        // So they do when GStreamer stopped on the file's data, before the
        // seek test or in it.
        if (!m_thread.Cancelled() && (!played || m_missingPlugin || m_streamFailed || !Seekable() || m_streamFailed) &&
            !m_thread.Cancelled() && RenderWithFfmpeg(path))
            played = true;
        if (m_thread.Cancelled())
            return;
        gint64 duration = 0;
        if (played && m_duration < 0 && gst_element_query_duration(m_pipeline, GST_FORMAT_TIME, &duration) &&
            duration > 0)
            m_duration = duration / 100;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_events.clear();
        }
        if (played)
            NotePictureSize();
        m_rendered = played;
        // Posted before the events, so the window is ready when its owner hears of them.
        Post("RenderDone");
        if (!played) {
            PushEvent(EC_ERRORABORT, VFW_E_CANNOT_RENDER);
            return;
        }
        if (m_hasVideo)
            PushEvents({{EC_LENGTH_CHANGED, 0, 0}, {EC_VIDEOFRAMEREADY, 0, 0}});
        else
            PushEvent(EC_LENGTH_CHANGED, 0);
        // Stopped since it was looked at, before the bus handler could see it was built.
        if (m_streamFailed && !m_viaFfmpeg && !m_rerouteAsked.exchange(true))
            Enqueue(Command{Command::Reroute});
    }

    // The pictures' own size, before they are made to fit the window.
    void NotePictureSize()
    {
        int width = 0, height = 0;
        if (m_ffmpeg) {
            m_ffmpeg->PictureSize(&width, &height);
        } else if (m_hasVideo) {
            GstElement* sink = nullptr;
            g_object_get(m_pipeline, "video-sink", &sink, nullptr);
            GstPad* pad = sink ? gst_element_get_static_pad(sink, "sink") : nullptr;
            GstCaps* caps = pad ? gst_pad_get_current_caps(pad) : nullptr;
            GstVideoInfo info;
            if (caps && gst_video_info_from_caps(&info, caps)) {
                width = GST_VIDEO_INFO_WIDTH(&info);
                height = GST_VIDEO_INFO_HEIGHT(&info);
            }
            if (caps)
                gst_caps_unref(caps);
            if (pad)
                gst_object_unref(pad);
            if (sink)
                gst_object_unref(sink);
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        m_videoSize = QSize(width, height);
    }

    void StopNow()
    {
        m_ready = true;
        m_playing = false;
        SetState(m_pipeline, GST_STATE_READY, this);
    }

    void SeekNow(MediaTime target, unsigned currentFlags)
    {
        target = ClampToMedia(target);
        bool accurate = !(currentFlags & AM_SEEKING_SeekToKeyFrame);
        MediaTime seekTo = target;
        bool resume = false;
        // At the end many demuxers find no picture and the old one stays (the
        // first, after opening): playbin goes to the last picture instead,
        // also for a place past it in a cut-off file, once it is known where
        // that file ends. Where the sound goes on past the last picture, the
        // place itself is sought once that picture is shown. The FFmpeg feed
        // shows the last picture by itself.
        if (!m_ffmpeg && m_hasVideo && m_duration >= 0) {
            if (!m_lastPictureKnown && target >= m_duration)
                ScanForTheEnd();
            const MediaTime lastPicture = std::max<MediaTime>(m_duration - m_lastPictureToEnd, 0);
            if (m_lastPictureToEnd >= 0 && target >= lastPicture) {
                seekTo = lastPicture;
                accurate = true;
                if (m_soundToEnd >= 0 && target < m_duration - m_soundToEnd - kSoundLeft) {
                    // Paused meanwhile, so the sound at the last picture is not heard.
                    resume = m_playing;
                    if (resume)
                        SetState(m_pipeline, GST_STATE_PAUSED, this);
                    gst_element_seek_simple(m_pipeline, GST_FORMAT_TIME,
                                            static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                                            lastPicture * 100);
                    AwaitState(m_pipeline);
                    seekTo = target;
                }
            }
        }
        int flags = GST_SEEK_FLAG_FLUSH;
        flags |= accurate ? GST_SEEK_FLAG_ACCURATE : (GST_SEEK_FLAG_KEY_UNIT | GST_SEEK_FLAG_SNAP_NEAREST);
        // A place inside the stated length but past where a cut-off file
        // stops gives no picture: the bus handler then asks for the end scan.
        if (!m_ffmpeg && m_hasVideo && m_countsPictures && !m_lastPictureKnown) {
            m_seekTarget = target;
            m_picturesAtSeek = m_pictures.load();
            m_checkSeekPicture = true;
        }
        NewRun(seekTo <= 0);
        m_soughtTo = seekTo;
        gst_element_seek_simple(m_pipeline, GST_FORMAT_TIME, static_cast<GstSeekFlags>(flags), seekTo * 100);
        if (resume)
            SetState(m_pipeline, GST_STATE_PLAYING, this);
    }

    // A play from the start begins (fromStart) or one from elsewhere.
    void NewRun(bool fromStart)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_runFromStart = fromStart;
        m_runFirstPicture = -1;
        m_runMoved = false;
        m_runReach = -1;
    }

    // at: where the picture lies, -1 when unknown (counts as a later one).
    void NotePicture(MediaTime at)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (at >= 0 && m_runFirstPicture < 0 && !m_runMoved)
            m_runFirstPicture = at;
        else if (at < 0 || at != m_runFirstPicture)
            m_runMoved = true;
    }

    // Sound reached the place (stream time) in the current play.
    void NoteSound(MediaTime end)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_runReach = std::max(m_runReach, end);
    }

    enum class RunEnd { Complete, Broken, Still };
    // How the play that just ended counts (on a streaming thread). One from
    // the start that showed its first picture and nothing after it, nor
    // sound for a while, read a file that turns to garbage after a good
    // start, or one of a single picture: looped, it would be read again and
    // again for nothing. When it states a longer length it cannot be
    // previewed; else it stays at its end.
    RunEnd EndOfRun()
    {
        if (!m_countsPictures || !m_hasVideo)
            return RunEnd::Complete;
        std::lock_guard<std::mutex> lock(m_mutex);
        const MediaTime first = std::max<MediaTime>(m_runFirstPicture, 0);
        const MediaTime reach = std::max(m_runReach, first);
        if (!m_runFromStart || m_runMoved || reach - first >= kShortRun)
            return RunEnd::Complete;
        return m_duration > reach + kShortRun ? RunEnd::Broken : RunEnd::Still;
    }

    // playbin stopped on data it could not take on (a QuickTime track whose
    // last picture is stored in another codec, say): FFmpeg's libraries
    // play the file on from where it stood, in the state it was in. When
    // they cannot either, the file cannot be previewed.
    void RerouteNow()
    {
        if (m_ffmpeg)
            return;
        gint64 ns = -1;
        const MediaTime at = gst_element_query_position(m_pipeline, GST_FORMAT_TIME, &ns) && ns >= 0
                                 ? std::max<MediaTime>(ns / 100, m_soughtTo)
                                 : m_soughtTo;
        const bool playing = m_playing, stopped = m_ready;
        if (!RenderWithFfmpeg(m_path)) {
            PushEvent(EC_ERRORABORT, VFW_E_CANNOT_RENDER);
            return;
        }
        m_ready = false;
        m_playing = false;
        if (stopped) {
            StopNow();
        } else {
            if (at > 0) {
                NewRun(false);
                gst_element_seek_simple(m_pipeline, GST_FORMAT_TIME,
                                        static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                                        at * 100);
                AwaitState(m_pipeline);
            }
            if (playing)
                ChangeState(GST_STATE_PLAYING);
        }
        // Its length as FFmpeg reads it.
        PushEvent(EC_LENGTH_CHANGED, 0);
    }

    // Reads the file once for where its last picture lies.
    void ScanForTheEnd()
    {
        m_lastPictureKnown = true;
        gint64 soundNs = -1;
        const gint64 ns = detail::LastPictureToEndNs(m_path, m_thread.CancelFlag(), &soundNs);
        m_lastPictureToEnd = ns >= 0 ? ns / 100 : -1;
        m_soundToEnd = soundNs >= 0 ? soundNs / 100 : -1;
    }

    // Through READY the sound sink makes its stream anew; the graph goes on
    // from where it stood, in the state it was in.
    void RenewSoundNow()
    {
        if (m_ready)
            return;
        gint64 ns = 0;
        if (!gst_element_query_position(m_pipeline, GST_FORMAT_TIME, &ns) || ns < 0)
            ns = 0;
        const bool playing = m_playing;
        SetState(m_pipeline, GST_STATE_READY, this);
        m_ready = true;
        ChangeState(GST_STATE_PAUSED);
        AwaitState(m_pipeline);
        NewRun(ns <= 0);
        gst_element_seek_simple(m_pipeline, GST_FORMAT_TIME,
                                static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), ns);
        if (playing)
            ChangeState(GST_STATE_PLAYING);
    }

    void FindEndNow()
    {
        if (m_lastPictureKnown)
            return;
        ScanForTheEnd();
        if (SeekWaiting() || m_duration < 0 || m_lastPictureToEnd < 0 ||
            m_seekTarget < m_duration - m_lastPictureToEnd)
            return;
        if (!m_playing) {
            SeekNow(m_seekTarget, 0);
            return;
        }
        // Playing on into sound past the last picture: from where it has got
        // to, with that picture shown.
        gint64 ns = 0;
        if (m_soundToEnd >= 0 && gst_element_query_position(m_pipeline, GST_FORMAT_TIME, &ns) && ns >= 0 &&
            ns / 100 < m_duration - m_soundToEnd - kSoundLeft)
            SeekNow(ns / 100, 0);
    }

public:
    // Called by the relay on the UI thread.
    void DeliverEvents()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_events.empty())
                return;
        }
        if (QObject* window = m_notifyWindow.data()) {
            GraphNotifyEvent notify(m_notifyMessage, m_notifyInstance);
            QCoreApplication::sendEvent(window, &notify);
        }
    }
    void DeliverFrame()
    {
        QImage frame;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_framePosted = false;
            frame = m_latestFrame;
        }
        if (m_videoWidget && !frame.isNull())
            m_videoWidget->SetFrame(frame);
    }

private:
    // *filter gets a reference to what limits the pictures' size (none when fake).
    GstElement* MakeVideoSink(GstElement** filter)
    {
        *filter = nullptr;
        if (g_videoSinks == SinkChoice::Fake) {
            GstElement* sink = gst_element_factory_make("fakesink", nullptr);
            g_object_set(sink, "sync", TRUE, nullptr);
            Observe(sink, true);
            return sink;
        }
        GstElement* sink = gst_element_factory_make("appsink", nullptr);
        if (!m_countsPictures)
            m_countsPictures = true;
        GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRx", nullptr);
        g_object_set(sink, "caps", caps, "sync", TRUE, "max-buffers", 2u, "drop", TRUE, nullptr);
        gst_caps_unref(caps);
        GstAppSinkCallbacks callbacks{};
        callbacks.new_preroll = &GstGraph::OnNewPreroll;
        callbacks.new_sample = &GstGraph::OnNewSample;
        gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, this, nullptr);
        Observe(sink, true);
        // Pictures made at the size they are drawn, converted and scaled in
        // one pass on the streaming thread: the UI thread only draws them.
        GstElement* scale = gst_element_factory_make("videoconvertscale", nullptr);
        GstElement* limit = gst_element_factory_make("capsfilter", nullptr);
        if (!scale || !limit) {
            // Without the scaler, pictures come at their own size.
            for (GstElement* element : {scale, limit}) {
                if (element) {
                    gst_object_ref_sink(element);
                    gst_object_unref(element);
                }
            }
            return sink;
        }
        GstElement* bin = gst_bin_new(nullptr);
        gst_bin_add_many(GST_BIN(bin), scale, limit, sink, nullptr);
        gst_element_link_many(scale, limit, sink, nullptr);
        GstPad* pad = gst_element_get_static_pad(scale, "sink");
        gst_element_add_pad(bin, gst_ghost_pad_new("sink", pad));
        // Shared by the size filter, which raises it, and the probe, which
        // asks again with the next picture; each owns its own reference.
        auto* ask = new AskFlag(std::make_shared<std::atomic<bool>>(false));
        g_object_set_data_full(G_OBJECT(limit), kAskAgainKey, new AskFlag(*ask), &GstGraph::LetGoOfAskFlag);
        gst_pad_add_probe(pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_FLUSH),
                          &GstGraph::AskSizeAgain, ask, &GstGraph::LetGoOfAskFlag);
        gst_object_unref(pad);
        *filter = GST_ELEMENT(gst_object_ref(limit));
        LimitPictures(*filter);
        return bin;
    }

    static constexpr const char* kAskAgainKey = "ostrade-ask-size-again";
    using AskFlag = std::shared_ptr<std::atomic<bool>>;

    // GStreamer may let go of the probe on another thread than the one that
    // last ran it, ordered only by its own locks. Every write to the flag is
    // a read-modify-write and each owner reads it before letting go, so the
    // flag itself orders the last write before the free.
    static void LetGoOfAskFlag(gpointer data)
    {
        auto* flag = static_cast<AskFlag*>(data);
        (void)(*flag)->load(std::memory_order_acquire);
        delete flag;
    }

    // The request for a new size travels upstream as an event, which a seek's
    // flush drops on the way: the player's own scaler then keeps making the
    // old size, and the one here cannot enlarge it. Sent again with the next
    // picture, and after every flush, which may have dropped that one too.
    static GstPadProbeReturn AskSizeAgain(GstPad* pad, GstPadProbeInfo* info, gpointer data)
    {
        std::atomic<bool>& ask = **static_cast<AskFlag*>(data);
        if (info->type & GST_PAD_PROBE_TYPE_EVENT_FLUSH) {
            if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_FLUSH_STOP)
                ask.exchange(true);
        } else if (ask.exchange(false)) {
            gst_pad_push_event(pad, gst_event_new_reconfigure());
        }
        return GST_PAD_PROBE_OK;
    }

    // Pictures no larger than the video window asks for.
    void LimitPictures(GstElement* filter)
    {
        int width = 0, height = 0;
        m_pictureBox.Get(&width, &height);
        GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRx", nullptr);
        if (width > 0 && height > 0)
            gst_caps_set_simple(caps, "width", GST_TYPE_INT_RANGE, 1, width, "height", GST_TYPE_INT_RANGE, 1, height,
                                nullptr);
        g_object_set(filter, "caps", caps, nullptr);
        gst_caps_unref(caps);
        if (auto* ask = static_cast<AskFlag*>(g_object_get_data(G_OBJECT(filter), kAskAgainKey)))
            (*ask)->exchange(true);
        // The filter asks the scaler for new caps with an event, lost while a
        // seek flushes: the scaler's own flag holds until its next picture.
        if (GstPad* pad = gst_element_get_static_pad(filter, "sink")) {
            if (GstPad* scaler = gst_pad_get_peer(pad)) {
                gst_pad_mark_reconfigure(scaler);
                gst_object_unref(scaler);
            }
            gst_object_unref(pad);
        }
    }

    // The picture size limit of the sink now in use; null drops it.
    void AdoptPictureLimit(GstElement* filter)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            std::swap(filter, m_pictureLimit);
        }
        // The window may have asked since the sink was made.
        if (m_pictureLimit)
            LimitPictures(m_pictureLimit);
        if (filter)
            gst_object_unref(filter);
    }

    // From the UI thread: the window's new size, in device pixels.
    void AskPictureSize(const QSize& size)
    {
        int width = 0, height = 0;
        m_pictureBox.Get(&width, &height);
        if (size.isEmpty() || (size.width() == width && size.height() == height))
            return;
        m_pictureBox.Set(size.width(), size.height());
        GstElement* limit = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_pictureLimit)
                limit = GST_ELEMENT(gst_object_ref(m_pictureLimit));
        }
        if (limit) {
            LimitPictures(limit);
            gst_object_unref(limit);
        }
    }


    GstElement* MakeAudioSink()
    {
        if (g_audioSinks == SinkChoice::Automatic) {
            if (GstElement* sink = gst_element_factory_make("autoaudiosink", nullptr)) {
                gst_object_ref_sink(sink);
                g_signal_connect(sink, "element-added", G_CALLBACK(&GstGraph::OnSoundOutputChosen), this);
                // READY opens the device: a machine without sound output fails here.
                bool usable = SetState(sink, GST_STATE_READY, this) != GST_STATE_CHANGE_FAILURE;
                SetState(sink, GST_STATE_NULL, this);
                if (usable) {
                    Observe(sink, false);
                    WatchSound(sink);
                    return sink;
                }
                gst_object_unref(sink);
            }
        }
        GstElement* sink = gst_element_factory_make("fakesink", nullptr);
        g_object_set(sink, "sync", TRUE, nullptr);
        Observe(sink, false);
        WatchSound(sink);
        return sink;
    }

    // Notes how far the sound of the current play gets.
    void WatchSound(GstElement* sink)
    {
        GstPad* pad = gst_element_get_static_pad(sink, "sink");
        if (!pad)
            return;
        gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, &GstGraph::OnSoundBuffer, this, nullptr);
        gst_object_unref(pad);
    }

    static GstPadProbeReturn OnSoundBuffer(GstPad* pad, GstPadProbeInfo* info, gpointer self)
    {
        platform::LibraryCallback callback(self);
        GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        if (!buffer)
            return GST_PAD_PROBE_OK;
        // Stamped by whichever thread made it (our FFmpeg feed, or a decoder).
        platform::LibraryCallback memory(platform::BufferKey(buffer));
        if (!GST_BUFFER_PTS_IS_VALID(buffer))
            return GST_PAD_PROBE_OK;
        if (GstEvent* event = gst_pad_get_sticky_event(pad, GST_EVENT_SEGMENT, 0)) {
            const GstSegment* segment = nullptr;
            gst_event_parse_segment(event, &segment);
            const GstClockTime end = GST_BUFFER_PTS(buffer) +
                                     (GST_BUFFER_DURATION_IS_VALID(buffer) ? GST_BUFFER_DURATION(buffer) : 0);
            const guint64 at = gst_segment_to_stream_time(segment, GST_FORMAT_TIME, end);
            gst_event_unref(event);
            if (at != GST_CLOCK_TIME_NONE)
                static_cast<GstGraph*>(self)->NoteSound(MediaTime(at / 100));
        }
        return GST_PAD_PROBE_OK;
    }

    static void OnSoundOutputChosen(GstBin*, GstElement* element, gpointer self)
    {
        platform::LibraryCallback callback(self);
        auto* graph = static_cast<GstGraph*>(self);
        detail::GuardSoundClock(element, [graph] { graph->Enqueue(Command{Command::RenewSound}); });
    }

    void WatchBus()
    {
        GstBus* bus = gst_element_get_bus(m_pipeline);
        gst_bus_set_sync_handler(bus, &GstGraph::OnBusMessage, this, nullptr);
        gst_object_unref(bus);
    }

    // Until a pipeline is the graph's, its messages reach no one.
    static void MuteBus(GstElement* pipeline)
    {
        GstBus* bus = gst_element_get_bus(pipeline);
        gst_bus_set_sync_handler(
            bus,
            [](GstBus*, GstMessage* message, gpointer) {
                gst_message_unref(message);
                return GST_BUS_DROP;
            },
            nullptr, nullptr);
        gst_object_unref(bus);
    }

    void ReleasePipeline()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_volume = nullptr;
        }
        AdoptPictureLimit(nullptr);
        Discard(m_pipeline, m_ffmpeg);
    }

    void Discard(GstElement*& pipeline, std::unique_ptr<detail::FfmpegSource>& ffmpeg)
    {
        if (!pipeline)
            return;
        // Joins GStreamer's threads: no callback runs after this.
        SetState(pipeline, GST_STATE_NULL, this);
        if (ffmpeg)
            ffmpeg->Shutdown();
        GstBus* bus = gst_element_get_bus(pipeline);
        gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
        gst_object_unref(bus);
        gst_object_unref(pipeline);
        pipeline = nullptr;
        ffmpeg.reset();
    }

    // Waits for a state change to end; gives up early when the graph goes away.
    GstStateChangeReturn AwaitState(GstElement* pipeline)
    {
        GstStateChangeReturn ret = GST_STATE_CHANGE_ASYNC;
        for (GstClockTime waited = 0;
             ret == GST_STATE_CHANGE_ASYNC && waited < kRenderTimeout && !m_thread.Cancelled(); waited += kWaitStep)
            ret = gst_element_get_state(pipeline, nullptr, nullptr, kWaitStep);
        return ret;
    }

    // Prerolled here, so success is known and positions work once the graph is built.
    bool Preroll(GstElement* pipeline)
    {
        GstStateChangeReturn ret = SetState(pipeline, GST_STATE_PAUSED, this);
        if (ret != GST_STATE_CHANGE_FAILURE)
            ret = AwaitState(pipeline);
        if (ret == GST_STATE_CHANGE_FAILURE || ret == GST_STATE_CHANGE_ASYNC) {
            SetState(pipeline, GST_STATE_NULL, this);
            return false;
        }
        return true;
    }

    bool PrerollPlaybin(const std::string& path)
    {
        gchar* uri = gst_filename_to_uri(path.c_str(), nullptr);
        if (!uri)
            return false;
        // Made here: finding out whether the machine has a sound output takes a while.
        // playbin sinks what it is given: a plain reference stays ours to drop.
        GstElement* audio = MakeAudioSink();
        const bool floating = g_object_is_floating(audio);
        GstElement* limit = nullptr;
        g_object_set(m_pipeline, "uri", uri, "video-sink", MakeVideoSink(&limit), "audio-sink", audio, nullptr);
        AdoptPictureLimit(limit);
        if (!floating)
            gst_object_unref(audio);
        g_free(uri);
        if (!Preroll(m_pipeline))
            return false;
        gint videoStreams = 0, audioStreams = 0;
        g_object_get(m_pipeline, "n-video", &videoStreams, "n-audio", &audioStreams, nullptr);
        if (videoStreams == 0 && audioStreams == 0) {
            SetState(m_pipeline, GST_STATE_NULL, this);
            return false;
        }
        m_hasVideo = videoStreams > 0;
        return true;
    }

    // Whether a seek goes through, tried at the start, where it changes
    // nothing. Where opening showed a picture, the seek must show one again:
    // GStreamer's ASF reader places a key-frame seek in some files (ffmpeg's,
    // with a 3.1 s preroll and an index by the second) past their end, so
    // playing from the start would show the first picture only.
    bool Seekable()
    {
        const unsigned before = m_pictures;
        if (!gst_element_seek_simple(m_pipeline, GST_FORMAT_TIME,
                                     static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_KEY_UNIT), 0))
            return false;
        if (AwaitState(m_pipeline) != GST_STATE_CHANGE_SUCCESS)
            return false;
        return !(m_countsPictures && m_hasVideo && before > 0 && m_pictures == before);
    }

    // Replaces the playbin with a pipeline fed by FFmpeg's libraries, once
    // that has prerolled: until then the playbin stays as it was.
    bool RenderWithFfmpeg(const std::string& path)
    {
        std::unique_ptr<detail::FfmpegSource> source = detail::FfmpegSource::Open(path, this);
        if (!source)
            return false;
        GstElement* pipeline = gst_pipeline_new(nullptr);
        if (!pipeline)
            return false;
        gst_object_ref_sink(pipeline);
        MuteBus(pipeline);
        GstElement* volume = nullptr;
        GstElement* limit = nullptr;
        source->SetPictureBox(&m_pictureBox);
        if (!source->Build(pipeline, MakeVideoSink(&limit), MakeAudioSink(), &volume) || !Preroll(pipeline)) {
            if (limit)
                gst_object_unref(limit);
            Discard(pipeline, source);
            return false;
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_volume = nullptr;
        }
        GstElement* previous = pipeline;
        {
            std::lock_guard<std::mutex> lock(m_pipelineMutex);
            std::swap(previous, m_pipeline);
        }
        Discard(previous, m_ffmpeg);
        AdoptPictureLimit(limit);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_events.clear();
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_volume = volume;
        }
        m_ffmpeg = std::move(source);
        m_viaFfmpeg = true;
        m_hasVideo = m_ffmpeg->HasVideo();
        if (m_ffmpeg->DurationNs() > 0) {
            m_durationFixed = true;
            m_duration = m_ffmpeg->DurationNs() / 100;
        }
        WatchBus();
        return true;
    }

    bool ChangeState(GstState state)
    {
        // From READY the FFmpeg feeds start again at the beginning, as playbin does.
        if (m_ready && m_ffmpeg)
            m_ffmpeg->Rewind();
        if (m_ready) {
            NewRun(true);
            m_soughtTo = 0;
        }
        m_ready = false;
        m_playing = state == GST_STATE_PLAYING;
        return SetState(m_pipeline, state, this) != GST_STATE_CHANGE_FAILURE;
    }

    // Until the graph is built, the video window is placed as if there were a picture.
    bool MayShowVideo() const { return m_accepted && (!m_renderDone || (m_rendered && m_hasVideo)); }

    bool Place(const std::function<void(QRect&)>& change)
    {
        if (!MayShowVideo())
            return false;
        if (m_videoWidget) {
            QRect r = m_videoWidget->geometry();
            change(r);
            m_videoWidget->setGeometry(r);
            AskPictureSize(r.size() * m_videoWidget->devicePixelRatio());
        }
        return true;
    }

    MediaTime ClampToMedia(MediaTime t) const
    {
        if (t < 0)
            return 0;
        if (m_duration >= 0 && t > m_duration)
            return m_duration;
        return t;
    }

    void PushEvent(long code, intptr_t param1) { PushEvents({{code, param1, 0}}); }
    // Queued together: whoever takes the first finds the others there too.
    void PushEvents(std::initializer_list<GraphEventRecord> records)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_events.insert(m_events.end(), records);
        }
        m_eventArrived.notify_all();
        Post("DeliverEvents");
    }

    void TakeSample(GstSample* sample)
    {
        if (!sample)
            return;
        GstVideoInfo info;
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        // Reads the buffer, whose memory then goes to any graph.
        platform::HandOver(platform::BufferKey(buffer));
        GstCaps* caps = gst_sample_get_caps(sample);
        GstVideoFrame frame;
        if (buffer && caps && gst_video_info_from_caps(&info, caps) &&
            gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ)) {
            QImage image(static_cast<const uchar*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)), GST_VIDEO_INFO_WIDTH(&info),
                         GST_VIDEO_INFO_HEIGHT(&info), GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0), QImage::Format_RGB32);
            QImage copy = image.copy();
            gst_video_frame_unmap(&frame);
            // Non-square pixels (PAL and NTSC recordings): a pixel is 1/par_d
            // wide and 1/par_n high, so the picture is drawn at its stated shape.
            if (GST_VIDEO_INFO_PAR_N(&info) > 0 && GST_VIDEO_INFO_PAR_D(&info) > 0 &&
                GST_VIDEO_INFO_PAR_N(&info) != GST_VIDEO_INFO_PAR_D(&info)) {
                copy.setDotsPerMeterX(GST_VIDEO_INFO_PAR_D(&info));
                copy.setDotsPerMeterY(GST_VIDEO_INFO_PAR_N(&info));
            }
            bool post = false;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_latestFrame = copy;
                post = !m_framePosted;
                m_framePosted = true;
            }
            // Where the picture lies: one from before a seek may still
            // arrive after it was asked for.
            MediaTime shownAt = -1;
            if (const GstSegment* segment = gst_sample_get_segment(sample); segment && GST_BUFFER_PTS_IS_VALID(buffer)) {
                const guint64 at = gst_segment_to_stream_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
                if (at != GST_CLOCK_TIME_NONE)
                    m_lastPictureAt = shownAt = MediaTime(at / 100);
            }
            NotePicture(shownAt);
            ++m_pictures;
            if (post)
                Post("DeliverFrame");
        }
        platform::HandOver(platform::BufferKey(buffer));
        gst_sample_unref(sample);
    }

    static GstFlowReturn OnNewPreroll(GstAppSink* sink, gpointer self)
    {
        platform::LibraryCallback callback(self);
        static_cast<GstGraph*>(self)->TakeSample(gst_app_sink_pull_preroll(sink));
        return GST_FLOW_OK;
    }
    static GstFlowReturn OnNewSample(GstAppSink* sink, gpointer self)
    {
        platform::LibraryCallback callback(self);
        static_cast<GstGraph*>(self)->TakeSample(gst_app_sink_pull_sample(sink));
        return GST_FLOW_OK;
    }

    static GstBusSyncReply OnBusMessage(GstBus*, GstMessage* message, gpointer self)
    {
        platform::LibraryCallback callback(self);
        auto* graph = static_cast<GstGraph*>(self);
        switch (GST_MESSAGE_TYPE(message)) {
        // While the graph is built, its outcome is the one event.
        case GST_MESSAGE_EOS:
            if (graph->m_rendered) {
                const RunEnd end = graph->EndOfRun();
                if (end == RunEnd::Complete)
                    graph->PushEvent(EC_COMPLETE, 0);
                else if (end == RunEnd::Broken)
                    graph->PushEvent(EC_ERRORABORT, VFW_E_CANNOT_RENDER);
            }
            break;
        case GST_MESSAGE_ERROR:
            // playbin stopped on its data: FFmpeg's libraries take over
            // (while the graph is built, RenderNow looks at the flag).
            graph->m_streamFailed = true;
            if (graph->m_rendered && !graph->m_viaFfmpeg && !graph->m_rerouteAsked.exchange(true))
                graph->Enqueue(Command{Command::Reroute});
            else if (graph->m_rendered)
                graph->PushEvent(EC_ERRORABORT, -1);
            break;
        case GST_MESSAGE_ASYNC_DONE:
            // A seek has settled without a picture of its own: none came, or
            // only one from well before the place asked for (shown before the
            // seek, delivered after it).
            if (graph->m_checkSeekPicture.exchange(false) &&
                (graph->m_pictures == graph->m_picturesAtSeek ||
                 graph->m_lastPictureAt < graph->m_seekTarget - kStalePicture))
                graph->Enqueue(Command{Command::FindEnd});
            break;
        case GST_MESSAGE_DURATION_CHANGED:
            if (!graph->m_durationFixed)
                graph->m_duration = -1;
            break;
        case GST_MESSAGE_ELEMENT:
            if (gst_message_has_name(message, "missing-plugin"))
                graph->m_missingPlugin = true;
            break;
        default: break;
        }
        // Nothing reads the bus: every message is dealt with here. A dropped
        // message is the handler's to free; kept, it would keep its source
        // (the whole pipeline) alive.
        gst_message_unref(message);
        return GST_BUS_DROP;
    }

    std::atomic<unsigned long> m_refs{1};
    GstElement* m_pipeline = nullptr;
    GstElement* m_volume = nullptr;  // what the volume is set on
    std::unique_ptr<detail::FfmpegSource> m_ffmpeg;
    std::mutex m_relayMutex;  // guards m_relay, which the UI thread deletes
    GraphRelay* m_relay;
    // The caller's side (UI thread).
    bool m_accepted = false;    // a file was given and is being built
    bool m_renderDone = false;  // the outcome has reached this thread
    bool m_wantVisible = false;
    FilterState m_target = State_Stopped;  // as the graph's users see it
    // Written by the graph's thread before it tells the outcome.
    std::atomic<bool> m_rendered{false};
    std::atomic<bool> m_hasVideo{false};
    bool m_ready = false;  // the pipeline waits in READY after Stop (graph's thread)
    std::atomic<bool> m_missingPlugin{false};
    std::atomic<bool> m_durationFixed{false};
    std::atomic<MediaTime> m_duration{-1};
    MediaTime m_lastPosition = 0;
    std::string m_path;
    bool m_lastPictureKnown = false;
    MediaTime m_lastPictureToEnd = -1;  // from the last picture's middle to the end
    MediaTime m_soundToEnd = -1;        // from the end of the sound to the end
    bool m_playing = false;
    std::atomic<MediaTime> m_seekTarget{0};  // set on the graph's thread, read on the bus's too
    std::atomic<bool> m_countsPictures{false};  // the picture sink is ours, so pictures are seen
    std::atomic<bool> m_streamFailed{false};    // the pipeline has stopped on an error
    std::atomic<bool> m_viaFfmpeg{false};       // FFmpeg's libraries feed the pipeline
    std::atomic<bool> m_rerouteAsked{false};    // the move onto them is under way
    MediaTime m_soughtTo = 0;                   // where the last seek went (graph's thread)
    std::mutex m_pipelineMutex;                 // guards m_pipeline's change once built
    std::atomic<unsigned> m_pictures{0};
    std::atomic<unsigned> m_picturesAtSeek{0};
    std::atomic<MediaTime> m_lastPictureAt{0};
    std::atomic<bool> m_checkSeekPicture{false};
    // The current play, from a start, seek or rewind on (guarded by m_mutex).
    bool m_runFromStart = false;
    MediaTime m_runFirstPicture = -1;  // where its first picture lies
    bool m_runMoved = false;           // a picture elsewhere has been shown
    MediaTime m_runReach = -1;         // where its sound has got to

    QPointer<QObject> m_notifyWindow;
    unsigned m_notifyMessage = 0;
    intptr_t m_notifyInstance = 0;
    QPointer<VideoWidget> m_videoWidget;

    detail::GraphThread m_thread;

    std::mutex m_mutex;  // guards what GStreamer's threads hand over
    std::condition_variable m_eventArrived;
    std::deque<GraphEventRecord> m_events;
    QImage m_latestFrame;
    QSize m_videoSize;
    GstElement* m_pictureLimit = nullptr;  // the video sink's size limit
    detail::PictureBox m_pictureBox;       // what the video window asks for
    bool m_framePosted = false;
};

void GraphRelay::DeliverEvents()
{
    m_graph->DeliverEvents();
}

void GraphRelay::DeliverFrame()
{
    m_graph->DeliverFrame();
}

void GraphRelay::RenderDone()
{
    m_graph->OnRendered();
}

}  // namespace

void SetGraphSinks(SinkChoice video, SinkChoice audio)
{
    g_videoSinks = video;
    g_audioSinks = audio;
}

void SetBufferObserver(BufferObserver observer)
{
    auto next = observer ? std::make_shared<const BufferObserver>(std::move(observer)) : nullptr;
    std::unique_lock<std::shared_mutex> lock(g_observerMutex);
    g_observer = std::move(next);
}

uint64_t FfmpegPacketsRead()
{
    return detail::FfmpegPacketsRead();
}

int GraphsBeingTornDown()
{
    return detail::GraphThread::RetiredAtWork();
}

void SetGraphFactory(GraphFactory factory)
{
    std::lock_guard<std::mutex> lock(g_factoryMutex);
    g_factory = std::move(factory);
}

bool CreateFilterGraph(IGraphBuilder** graph)
{
    if (!graph)
        return false;
    *graph = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_factoryMutex);
        if (g_factory) {
            *graph = g_factory();
            return *graph != nullptr;
        }
    }
    if (!EnsureGstreamer())
        return false;
    auto* created = new GstGraph;
    if (!created->Valid()) {
        created->Release();
        return false;
    }
    *graph = created;
    return true;
}

}  // namespace mediagraph

#include "MediaGraph.moc"
