// ctest-labels: threads
// The media graph layer on real GStreamer: states, positions, seeks, events;
// and every format the converter reads and writes renders, shows pictures,
// reports its length, seeks, plays to its end and loops.
#include "FormatClips.h"
#include "MediaGraph.h"
#include "NumberedClips.h"
#include "PictureGate.h"
#include "TestSupport.h"
#include "WaitFor.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

using namespace mediagraph;

namespace {

int argc = 1;
char arg0[] = "test";
char* argv[] = {arg0, nullptr};
// Never destroyed: Qt must not be torn down among the static destructors.
QApplication* app = new QApplication(argc, argv);

using testsupport::PictureGate;
using testsupport::WaitFor;

template <typename T>
T* Get(IGraphBuilder* graph, InterfaceId id)
{
    void* p = nullptr;
    EXPECT_TRUE(graph->QueryInterface(id, &p));
    return static_cast<T*>(p);
}

class Receiver : public QObject {
public:
    std::vector<std::pair<unsigned, intptr_t>> notes;
    bool event(QEvent* e) override
    {
        if (e->type() != GraphNotifyEvent::EventType())
            return QObject::event(e);
        auto* n = static_cast<GraphNotifyEvent*>(e);
        notes.emplace_back(n->message, n->instance);
        return true;
    }
};

struct Graph {
    IGraphBuilder* builder = nullptr;
    IMediaControl* control = nullptr;
    IMediaSeeking* seeking = nullptr;
    IMediaEventEx* events = nullptr;
    explicit Graph(SinkChoice video = SinkChoice::Fake, SinkChoice audio = SinkChoice::Fake)
    {
        SetGraphSinks(video, audio);
        EXPECT_TRUE(CreateFilterGraph(&builder));
        control = Get<IMediaControl>(builder, InterfaceId::MediaControl);
        seeking = Get<IMediaSeeking>(builder, InterfaceId::MediaSeeking);
        events = Get<IMediaEventEx>(builder, InterfaceId::MediaEventEx);
    }
    ~Graph()
    {
        events->Release();
        seeking->Release();
        control->Release();
        builder->Release();
    }
    FilterState State()
    {
        FilterState s = State_Stopped;
        EXPECT_TRUE(control->GetState(10, &s));
        return s;
    }
    MediaTime Position()
    {
        MediaTime t = -1;
        EXPECT_TRUE(seeking->GetCurrentPosition(&t));
        return t;
    }
};

// Gives the graph a file and waits for the outcome, taking its events:
// true when the graph plays the file.
bool Render(IGraphBuilder* builder, IMediaEventEx* events, const std::string& path)
{
    if (!builder->RenderFile(path))
        return false;
    bool built = false, failed = false;
    WaitFor([&] {
        long code = 0;
        intptr_t p1 = 0, p2 = 0;
        while (events->GetEvent(&code, &p1, &p2, 0)) {
            built |= code == EC_LENGTH_CHANGED;
            failed |= code == EC_ERRORABORT && p1 == VFW_E_CANNOT_RENDER;
        }
        return built || failed;
    });
    // The graph's own word that it is built was posted before its events.
    QCoreApplication::sendPostedEvents();
    return built;
}

std::string Clip(double seconds)
{
    testsupport::ClipSpec spec;
    spec.seconds = seconds;
    spec.allKeyFrames = true;
    return testsupport::MakeClip(spec);
}

TEST(MediaGraphLayer, RenderedGraphIsStoppedAndReportsTargetStates)
{
    Graph g;
    EXPECT_EQ(g.State(), State_Stopped);
    ASSERT_TRUE(Render(g.builder, g.events, Clip(2.0)));
    EXPECT_FALSE(g.builder->RenderFile(Clip(2.0)));  // one file per graph
    EXPECT_EQ(g.State(), State_Stopped);
    MediaTime duration = 0;
    ASSERT_TRUE(g.seeking->GetDuration(&duration));
    EXPECT_NEAR(duration, 20000000, 1000000);
    EXPECT_EQ(g.Position(), 0);
    ASSERT_TRUE(g.control->Run());
    EXPECT_EQ(g.State(), State_Running);  // also while the change is in progress
    ASSERT_TRUE(g.control->Pause());
    EXPECT_EQ(g.State(), State_Paused);
    ASSERT_TRUE(g.control->Stop());
    EXPECT_EQ(g.State(), State_Stopped);
}

// RenderFile returns before the first picture; the length and the picture
// come as events, and the commands given meanwhile are carried out.
TEST(MediaGraphLayer, BuildsOnItsOwnThreadAndTellsTheOutcomeAsEvents)
{
    PictureGate gate;
    Graph g;
    PictureGate::Opener opener{gate};
    Receiver receiver;
    g.events->SetNotifyWindow(&receiver, 0x414, 0);
    ASSERT_TRUE(g.builder->RenderFile(Clip(4.0)));

    MediaTime t = 0;
    EXPECT_FALSE(g.seeking->GetDuration(&t));
    EXPECT_FALSE(g.seeking->GetCurrentPosition(&t));
    EXPECT_TRUE(g.control->Pause());
    EXPECT_EQ(g.State(), State_Paused);
    MediaTime target = 25000000;
    EXPECT_TRUE(g.seeking->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning));
    QApplication::processEvents();
    long code = 0;
    intptr_t p1 = 0, p2 = 0;
    EXPECT_FALSE(g.events->GetEvent(&code, &p1, &p2, 0));
    EXPECT_TRUE(receiver.notes.empty());

    gate.Open();
    // The notice first: it is sent only while events wait to be read.
    EXPECT_TRUE(WaitFor([&] { return !receiver.notes.empty(); })) << "no notice of the events";
    std::vector<long> codes;
    ASSERT_TRUE(WaitFor([&] {
        while (g.events->GetEvent(&code, &p1, &p2, 0))
            codes.push_back(code);
        return codes.size() >= 2;
    }));
    EXPECT_EQ(codes, (std::vector<long>{EC_LENGTH_CHANGED, EC_VIDEOFRAMEREADY}));
    ASSERT_TRUE(g.seeking->GetDuration(&t));
    EXPECT_NEAR(t, 40000000, 1000000);
    EXPECT_TRUE(WaitFor([&] { return std::llabs(g.Position() - target) < 500000; })) << g.Position();
    EXPECT_EQ(g.State(), State_Paused);
}

TEST(MediaGraphLayer, SeeksClampToTheMediaAndRelativeSeeksAdd)
{
    Graph g;
    ASSERT_TRUE(Render(g.builder, g.events, Clip(4.0)));
    g.control->Pause();
    MediaTime duration = 0;
    g.seeking->GetDuration(&duration);
    struct Case { MediaTime asked; unsigned flags; MediaTime expected; } cases[] = {
        {25000000, AM_SEEKING_AbsolutePositioning | AM_SEEKING_SeekToKeyFrame, 25000000},
        {-5000000, AM_SEEKING_AbsolutePositioning | AM_SEEKING_SeekToKeyFrame, 0},
        {10000000, AM_SEEKING_AbsolutePositioning, 10000000},
        {5000000, AM_SEEKING_RelativePositioning, 15000000},
        {900000000, AM_SEEKING_AbsolutePositioning | AM_SEEKING_SeekToKeyFrame, duration},
    };
    for (const auto& c : cases) {
        MediaTime t = c.asked;
        ASSERT_TRUE(g.seeking->SetPositions(&t, c.flags, nullptr, AM_SEEKING_NoPositioning)) << c.asked;
        EXPECT_TRUE(WaitFor([&] { return std::llabs(g.Position() - c.expected) < 500000; }))
            << c.asked << " read " << g.Position();
        EXPECT_LE(g.Position(), duration);
    }
    EXPECT_EQ(g.State(), State_Paused);
}

TEST(MediaGraphLayer, CompletionIsNotifiedOnTheUiThreadAndTheGraphKeepsRunning)
{
    // Automatic sinks: sound goes to the machine's output, or nowhere when it has none.
    Graph g(SinkChoice::Automatic, SinkChoice::Automatic);
    Receiver receiver;
    ASSERT_TRUE(Render(g.builder, g.events, Clip(1.0)));
    g.events->SetNotifyWindow(&receiver, 0x414, 77);
    g.control->Run();
    ASSERT_TRUE(WaitFor([&] { return !receiver.notes.empty(); }));
    EXPECT_EQ(receiver.notes.front(), std::make_pair(0x414u, intptr_t{77}));
    long code = 0;
    intptr_t p1 = 0, p2 = 0;
    ASSERT_TRUE(g.events->GetEvent(&code, &p1, &p2, 0));
    EXPECT_EQ(code, EC_COMPLETE);
    EXPECT_TRUE(g.events->FreeEventParams(code, p1, p2));
    EXPECT_FALSE(g.events->GetEvent(&code, &p1, &p2, 0));
    EXPECT_EQ(g.State(), State_Running);
    // Notifications off: events still queue, nobody is told.
    g.events->SetNotifyWindow(nullptr, 0x414, 0);
    receiver.notes.clear();
    MediaTime zero = 0;
    g.seeking->SetPositions(&zero, AM_SEEKING_AbsolutePositioning, nullptr, 0);
    EXPECT_TRUE(g.events->GetEvent(&code, &p1, &p2, 20000));
    EXPECT_EQ(code, EC_COMPLETE);
    QApplication::processEvents();
    EXPECT_TRUE(receiver.notes.empty());
}

TEST(MediaGraphLayer, VideoWindowFollowsItsOwnerAndGoesWithTheGraph)
{
    QWidget owner;
    owner.resize(200, 100);
    owner.show();
    {
        Graph g(SinkChoice::Automatic, SinkChoice::Fake);
        auto* window = Get<IVideoWindow>(g.builder, InterfaceId::VideoWindow);
        EXPECT_FALSE(window->put_Owner(&owner));  // nothing rendered yet, no video
        ASSERT_TRUE(Render(g.builder, g.events, Clip(1.0)));
        EXPECT_TRUE(window->put_Owner(&owner));
        window->put_Left(0);
        window->put_Top(0);
        window->put_Width(200);
        window->put_Height(100);
        window->put_MessageDrain(&owner);
        window->put_Visible(true);
        auto* video = owner.findChild<VideoWidget*>();
        ASSERT_NE(video, nullptr);
        EXPECT_TRUE(video->isVisible());
        EXPECT_EQ(video->geometry(), QRect(0, 0, 200, 100));
        EXPECT_TRUE(video->testAttribute(Qt::WA_TransparentForMouseEvents));
        window->Release();
    }
    EXPECT_EQ(owner.findChild<VideoWidget*>(), nullptr);
}

// Pictures come at the size the video window is drawn at, not larger than
// the file's own and with the file's shape, through GStreamer (MP4) and
// through FFmpeg's libraries (transport stream); a window placed anew asks
// for its new size.
TEST(MediaGraphLayer, PicturesComeAtTheSizeTheWindowAsksFor)
{
    QWidget owner;
    owner.resize(800, 600);
    owner.show();
    for (const char* extension : {"mp4", "ts"}) {
        SCOPED_TRACE(extension);
        testsupport::ClipSpec spec;
        spec.width = 640;
        spec.height = 360;
        spec.seconds = 3.0;
        spec.extension = extension;
        if (spec.extension == "ts")
            spec.outputArgs = {"-c:v", "mpeg2video", "-c:a", "mp2", "-f", "mpegts"};
        const std::string clip = testsupport::MakeClip(spec);
        ASSERT_FALSE(clip.empty());
        Graph g(SinkChoice::Automatic, SinkChoice::Fake);
        auto* window = Get<IVideoWindow>(g.builder, InterfaceId::VideoWindow);
        auto place = [&](int width, int height) {
            window->put_Width(width);
            window->put_Height(height);
        };
        // Placed while the graph is built, as the preview does.
        ASSERT_TRUE(g.builder->RenderFile(clip));
        ASSERT_TRUE(window->put_Owner(&owner));
        place(200, 150);
        window->put_Visible(true);
        auto* video = owner.findChild<VideoWidget*>();
        ASSERT_NE(video, nullptr);
        // The shape drawn: the picture's width at square pixels, to its height.
        auto shape = [&] {
            const QImage frame = video->Frame();
            const double wide = frame.dotsPerMeterX() > 0 && frame.dotsPerMeterY() > 0
                                    ? double(frame.dotsPerMeterY()) / frame.dotsPerMeterX()
                                    : 1.0;
            return frame.width() * wide / std::max(frame.height(), 1);
        };
        const struct {
            QSize window, picture;
        } steps[] = {{{200, 150}, {200, 150}}, {{120, 90}, {120, 90}}, {{700, 500}, {640, 360}}};
        bool first = true;
        for (const auto& step : steps) {
            place(step.window.width(), step.window.height());
            if (first)
                ASSERT_TRUE(g.control->Pause());
            else
                ASSERT_TRUE(g.control->Run());
            first = false;
            EXPECT_TRUE(WaitFor([&] { return video->Frame().size() == step.picture; }))
                << "asked " << step.window.width() << "x" << step.window.height() << ", got "
                << video->Frame().width() << "x" << video->Frame().height();
            EXPECT_NEAR(shape(), 640.0 / 360.0, 0.02);
            // Back to the start for the next size, so pictures keep coming.
            MediaTime start = 0;
            ASSERT_TRUE(g.seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr,
                                                AM_SEEKING_NoPositioning));
        }
        ASSERT_TRUE(g.control->Stop());
        window->Release();
    }
}

struct FormatGraph : ::testing::TestWithParam<testsupport::FormatClip> {
    QWidget owner;
    IGraphBuilder* builder = nullptr;
    IMediaControl* control = nullptr;
    IMediaSeeking* seeking = nullptr;
    IMediaEventEx* events = nullptr;
    IVideoWindow* window = nullptr;

    FormatGraph()
    {
        // Pictures to the widget, sound discarded at playback speed.
        SetGraphSinks(SinkChoice::Automatic, SinkChoice::Fake);
        owner.resize(176, 144);
        owner.show();
        EXPECT_TRUE(CreateFilterGraph(&builder));
        control = Get<IMediaControl>(builder, InterfaceId::MediaControl);
        seeking = Get<IMediaSeeking>(builder, InterfaceId::MediaSeeking);
        events = Get<IMediaEventEx>(builder, InterfaceId::MediaEventEx);
        window = Get<IVideoWindow>(builder, InterfaceId::VideoWindow);
    }
    ~FormatGraph() override
    {
        window->Release();
        events->Release();
        seeking->Release();
        control->Release();
        builder->Release();
    }
    double Position()
    {
        MediaTime t = -1;
        EXPECT_TRUE(seeking->GetCurrentPosition(&t));
        return t * 1e-7;
    }
    void Seek(double seconds)
    {
        MediaTime t = static_cast<MediaTime>(seconds * 1e7);
        ASSERT_TRUE(seeking->SetPositions(&t, AM_SEEKING_AbsolutePositioning | AM_SEEKING_SeekToKeyFrame, nullptr,
                                          AM_SEEKING_NoPositioning));
    }
};

TEST_P(FormatGraph, RendersShowsSeeksAndLoops)
{
    const std::string clip = testsupport::MakeFormatClip(GetParam());
    ASSERT_FALSE(clip.empty());
    ASSERT_TRUE(Render(builder, events, clip)) << clip;

    MediaTime duration = 0;
    ASSERT_TRUE(seeking->GetDuration(&duration));
    EXPECT_NEAR(duration * 1e-7, 2.0, 0.25);

    ASSERT_TRUE(window->put_Owner(&owner));
    window->put_Visible(true);
    auto* video = owner.findChild<VideoWidget*>();
    ASSERT_NE(video, nullptr);
    ASSERT_TRUE(control->Pause());
    // Paused: the first picture, at the start (MPEG streams start late, after their mux delay).
    ASSERT_TRUE(WaitFor([&] { return !video->Frame().isNull(); }));
    EXPECT_EQ(video->Frame().size(), QSize(176, 144));
    EXPECT_LT(Position(), 0.8);
    const QImage first = video->Frame();

    // A paused seek shows the picture near its place (key frames every 0.5 s).
    Seek(1.2);
    EXPECT_TRUE(WaitFor([&] { return std::abs(Position() - 1.2) <= 0.7; })) << Position();
    EXPECT_TRUE(WaitFor([&] { return video->Frame() != first; }));

    // Playing moves on to the end; completion is an event, and a seek to 0
    // while running plays again from the start.
    ASSERT_TRUE(control->Run());
    long code = 0;
    intptr_t p1 = 0, p2 = 0;
    bool completed = false;
    ASSERT_TRUE(WaitFor([&] {
        while (events->GetEvent(&code, &p1, &p2, 0))
            completed |= code == EC_COMPLETE;
        return completed;
    }));
    const int framesAtEnd = video->FramesShown();
    Seek(0.0);
    EXPECT_TRUE(WaitFor([&] { return video->FramesShown() > framesAtEnd + 5; }));
    EXPECT_LT(Position(), 1.9);
    FilterState state = State_Stopped;
    ASSERT_TRUE(control->GetState(10, &state));
    EXPECT_EQ(state, State_Running);
}

INSTANTIATE_TEST_SUITE_P(Formats, FormatGraph, ::testing::ValuesIn(testsupport::PreviewFormats()),
                         [](const auto& info) { return info.param.name; });

// What reaches the sinks of one graph, gathered from GStreamer's threads.
struct SinkBuffers {
    std::mutex mutex;
    std::vector<std::pair<int64_t, int64_t>> sound;  // time, length in ns
    std::vector<int64_t> pictures;
    SinkBuffers()
    {
        SetBufferObserver([this](bool video, int64_t ns, int64_t length) {
            std::lock_guard<std::mutex> lock(mutex);
            if (video)
                pictures.push_back(ns);
            else
                sound.emplace_back(ns, length);
        });
    }
    ~SinkBuffers() { SetBufferObserver({}); }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(mutex);
        sound.clear();
        pictures.clear();
    }
};

bool Completed(IMediaEventEx* events)
{
    long code = 0;
    intptr_t p1 = 0, p2 = 0;
    bool completed = false;
    while (events->GetEvent(&code, &p1, &p2, 0))
        completed |= code == EC_COMPLETE;
    return completed;
}

struct StreamGraph : ::testing::TestWithParam<testsupport::FormatClip> {};

// Played from the start, the sound's times move forward and cover the whole
// length, and the pictures come; also for files of one stream.
TEST_P(StreamGraph, PlaysItsSoundAndPicturesToTheEnd)
{
    const testsupport::FormatClip format = GetParam();
    const std::string clip = testsupport::MakeFormatClip(format);
    ASSERT_FALSE(clip.empty());
    SinkBuffers buffers;
    Graph g;
    ASSERT_TRUE(Render(g.builder, g.events, clip)) << clip;
    MediaTime duration = 0;
    ASSERT_TRUE(g.seeking->GetDuration(&duration));
    EXPECT_NEAR(duration * 1e-7, 2.0, 0.25);
    buffers.Clear();
    ASSERT_TRUE(g.control->Run());
    ASSERT_TRUE(WaitFor([&] { return Completed(g.events); }));

    std::lock_guard<std::mutex> lock(buffers.mutex);
    if (format.video)
        EXPECT_GT(buffers.pictures.size(), 20u);
    if (!format.audio)
        return;
    ASSERT_GT(buffers.sound.size(), 5u);
    EXPECT_LT(buffers.sound.front().first, 800000000) << "first sound at " << buffers.sound.front().first;
    for (size_t i = 1; i < buffers.sound.size(); ++i)
        ASSERT_GT(buffers.sound[i].first, buffers.sound[i - 1].first) << "sound buffer " << i;
    const auto& last = buffers.sound.back();
    EXPECT_GE(last.first + std::max<int64_t>(last.second, 0), duration * 100 - 300000000)
        << "sound ends at " << last.first << " of " << duration * 100;
}

// A WMV of a picture a second, as ffmpeg writes it (a 3.1 s preroll and an
// index by the second): GStreamer's ASF reader places a key-frame seek to
// its start past its end. Played from the start, both pictures are shown,
// the last for its second, and the play completes; it was "can not be
// previewed".
TEST(MediaGraphLayer, ASlowWmvPlaysBothPicturesFromTheStart)
{
    testsupport::ClipSpec spec;
    spec.audio = false;
    spec.fps = 1;
    spec.width = 84;
    spec.height = 34;
    spec.extension = "wmv";
    spec.outputArgs = {"-c:v", "wmv2", "-f", "asf"};
    spec.tag = "slow-wmv";
    const std::string clip = testsupport::MakeClip(spec);
    ASSERT_FALSE(clip.empty());
    QWidget owner;
    owner.resize(176, 144);
    owner.show();
    SinkBuffers buffers;
    Graph g(SinkChoice::Automatic, SinkChoice::Fake);
    ASSERT_TRUE(Render(g.builder, g.events, clip)) << clip;
    auto* window = Get<IVideoWindow>(g.builder, InterfaceId::VideoWindow);
    ASSERT_TRUE(window->put_Owner(&owner));
    window->Release();
    ASSERT_TRUE(g.control->Run());
    bool aborted = false;
    MediaTime completedAt = -1;
    ASSERT_TRUE(WaitFor([&] {
        long code = 0;
        intptr_t p1 = 0, p2 = 0;
        while (g.events->GetEvent(&code, &p1, &p2, 0)) {
            if (code == EC_COMPLETE)
                completedAt = g.Position();
            aborted |= code == EC_ERRORABORT;
        }
        return completedAt >= 0 || aborted;
    }));
    EXPECT_FALSE(aborted);
    EXPECT_GT(completedAt * 1e-7, 1.9);
    std::lock_guard<std::mutex> lock(buffers.mutex);
    auto shown = [&](int64_t ns) {
        return std::any_of(buffers.pictures.begin(), buffers.pictures.end(),
                           [&](int64_t t) { return std::llabs(t - ns) < 100000000; });
    };
    EXPECT_TRUE(shown(0) && shown(1000000000)) << buffers.pictures.size() << " pictures";
}

std::vector<testsupport::FormatClip> EveryStreamFormat()
{
    std::vector<testsupport::FormatClip> formats = testsupport::PreviewFormats();
    for (const auto& format : testsupport::SingleStreamFormats())
        formats.push_back(format);
    return formats;
}

INSTANTIATE_TEST_SUITE_P(Formats, StreamGraph, ::testing::ValuesIn(EveryStreamFormat()),
                         [](const auto& info) { return info.param.name; });

testsupport::FormatClip TsFormat()
{
    for (const auto& format : testsupport::PreviewFormats()) {
        if (format.name == "Ts")
            return format;
    }
    return {};
}

testsupport::FormatClip WithBFrames(const std::string& name)
{
    testsupport::FormatClip format;
    for (const auto& f : testsupport::PreviewFormats()) {
        if (f.name == name)
            format = f;
    }
    format.outputArgs.insert(format.outputArgs.begin(), {"-bf", "2"});
    format.name += "BFrames";
    return format;
}

// Files played through FFmpeg's libraries whose frames cycle through ten
// grey levels: a transport stream, and MPEG-2 program streams with B-frames
// (a DVD's VOB, a camcorder's MPG), whose key frames are decoded before the
// pictures shown ahead of them. A paused seek into the middle of a frame
// shows that frame, not a neighbour.
TEST(FfmpegGraph, SeekIntoAFrameShowsThatFrame)
{
    for (const testsupport::FormatClip& format : {TsFormat(), WithBFrames("Vob"), WithBFrames("Mpeg2")}) {
        SCOPED_TRACE(format.name);
        const std::string clip = testsupport::MakeFormatClip(
            format, 3.0, "nullsrc=s=176x144:r=25:d=3,format=yuv420p,geq=lum='16+mod(N,10)*20':cb=128:cr=128",
            "-grey-steps");
        ASSERT_FALSE(clip.empty());
        QWidget owner;
        owner.resize(176, 144);
        owner.show();
        Graph g(SinkChoice::Automatic, SinkChoice::Fake);
        ASSERT_TRUE(Render(g.builder, g.events, clip));
        auto* window = Get<IVideoWindow>(g.builder, InterfaceId::VideoWindow);
        ASSERT_TRUE(window->put_Owner(&owner));
        window->Release();
        auto* video = owner.findChild<VideoWidget*>();
        ASSERT_NE(video, nullptr);
        ASSERT_TRUE(g.control->Pause());
        auto grey = [&] {
            const QImage frame = video->Frame();
            return frame.isNull() ? -1 : qGray(frame.pixel(frame.width() / 2, frame.height() / 2));
        };
        auto expected = [](int n) { return (n % 10) * 20 * 255 / 219; };
        ASSERT_TRUE(WaitFor([&] { return std::abs(grey() - expected(0)) <= 6; })) << grey();
        for (int n : {33, 47, 18, 61, 24}) {
            // 40 ms frames: 20 ms into frame n.
            MediaTime t = n * 400000 + 200000;
            ASSERT_TRUE(g.seeking->SetPositions(&t, AM_SEEKING_AbsolutePositioning | AM_SEEKING_SeekToKeyFrame,
                                                nullptr, AM_SEEKING_NoPositioning));
            EXPECT_TRUE(WaitFor([&] { return std::abs(grey() - expected(n)) <= 6; }))
                << "frame " << n << ": grey " << grey() << ", expected " << expected(n);
        }
    }
}

// A bare MPEG-1 video stream states no length (ffmpeg guesses one from its
// bit rate): the graph reads it from the pictures when it is built, the
// position moves as it plays, and seeks show the pictures there.
TEST(FfmpegGraph, BareVideoStreamKnowsItsLengthAndSeeks)
{
    testsupport::ClipSpec spec;
    spec.seconds = 8.0;
    spec.audio = false;
    spec.extension = "m1v";
    spec.videoSource = testsupport::NumberedPictures(8.0);
    spec.outputArgs = {"-c:v", "mpeg1video", "-g", "12", "-f", "mpeg1video"};
    spec.tag = "numbered-bare";
    const std::string clip = testsupport::MakeClip(spec);
    ASSERT_FALSE(clip.empty());
    QWidget owner;
    owner.resize(176, 144);
    owner.show();
    Graph g(SinkChoice::Automatic, SinkChoice::Fake);
    ASSERT_TRUE(Render(g.builder, g.events, clip));
    MediaTime duration = 0;
    ASSERT_TRUE(g.seeking->GetDuration(&duration));
    EXPECT_NEAR(duration * 1e-7, 8.0, 0.1);
    auto* window = Get<IVideoWindow>(g.builder, InterfaceId::VideoWindow);
    ASSERT_TRUE(window->put_Owner(&owner));
    window->Release();
    auto* video = owner.findChild<VideoWidget*>();
    ASSERT_NE(video, nullptr);
    auto frame = [&] { return testsupport::FrameNumber(video->Frame()); };
    ASSERT_TRUE(g.control->Pause());
    for (int n : {100, 37, 190}) {
        MediaTime t = n * 400000 + 200000;
        ASSERT_TRUE(g.seeking->SetPositions(&t, AM_SEEKING_AbsolutePositioning | AM_SEEKING_SeekToKeyFrame, nullptr,
                                            AM_SEEKING_NoPositioning));
        EXPECT_TRUE(WaitFor([&] { return std::abs(frame() - n) <= 12; })) << "frame " << frame() << " for " << n;
    }
    MediaTime t = 20000000;
    ASSERT_TRUE(g.seeking->SetPositions(&t, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning));
    ASSERT_TRUE(g.control->Run());
    EXPECT_TRUE(WaitFor([&] { return g.Position() > 30000000 && frame() > 75; }))
        << g.Position() * 1e-7 << " s, frame " << frame();
}

// A QuickTime file whose picture track stores its last picture in another
// codec (rpza pictures, then a PNG one: coccinella's FakeSample.mov, with
// QDesign sound). playbin stops on it as soon as it reads that far; the
// graph plays it through FFmpeg's libraries instead: the position moves and
// a seek shows the picture ffmpeg shows there. Nothing ffmpeg writes has
// such a track, so the Debian file is used (under OSTRADE_REAL_FILES, or /).
TEST(FfmpegGraph, TrackThatChangesCodecPlaysAndSeeks)
{
    const char* root = std::getenv("OSTRADE_REAL_FILES");
    const std::string file = std::string(root ? root : "") + "/usr/share/coccinella/lib/FakeSample.mov";
    if (!std::filesystem::exists(file))
        GTEST_SKIP() << file << " is not there (Debian package coccinella)";
    const std::string png = (testsupport::MakeTempDir("codec-change") / "at3s.png").string();
    ASSERT_EQ(testsupport::RunProgram({"ffmpeg", "-nostdin", "-v", "quiet", "-y", "-ss", "3.0", "-i", file,
                                       "-frames:v", "1", png}),
              0);
    const QImage expected = QImage(QString::fromStdString(png)).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(expected.isNull());
    QWidget owner;
    owner.resize(190, 240);
    owner.show();
    Graph g(SinkChoice::Automatic, SinkChoice::Fake);
    ASSERT_TRUE(Render(g.builder, g.events, file));
    auto* window = Get<IVideoWindow>(g.builder, InterfaceId::VideoWindow);
    ASSERT_TRUE(window->put_Owner(&owner));
    window->Release();
    auto* video = owner.findChild<VideoWidget*>();
    ASSERT_NE(video, nullptr);
    ASSERT_TRUE(g.control->Run());
    EXPECT_TRUE(WaitFor([&] { return g.Position() > 15000000; })) << g.Position() * 1e-7 << " s";
    ASSERT_TRUE(g.control->Pause());
    MediaTime t = 30000000;
    ASSERT_TRUE(g.seeking->SetPositions(&t, AM_SEEKING_AbsolutePositioning | AM_SEEKING_SeekToKeyFrame, nullptr,
                                        AM_SEEKING_NoPositioning));
    // The mean difference of the grey levels, over the whole picture.
    auto difference = [&] {
        const QImage shown = video->Frame().convertToFormat(QImage::Format_RGB32);
        if (shown.size() != expected.size())
            return 255.0;
        double sum = 0;
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = 0; x < shown.width(); ++x)
                sum += std::abs(qGray(shown.pixel(x, y)) - qGray(expected.pixel(x, y)));
        }
        return sum / (shown.width() * shown.height());
    };
    EXPECT_TRUE(WaitFor([&] { return difference() < 4.0; })) << difference();
}

// A recording that starts 30000 s into its clock: a seek goes straight to
// its place, it does not decode the file from the beginning.
TEST(FfmpegGraph, SeekInAFileWithALateStartReadsOnlyNearItsPlace)
{
    testsupport::FormatClip format = TsFormat();
    format.outputArgs.insert(format.outputArgs.end() - 2, {"-output_ts_offset", "30000"});
    const std::string clip = testsupport::MakeFormatClip(format, 8.0, {}, "-late-start");
    ASSERT_FALSE(clip.empty());
    SinkBuffers buffers;
    Graph g;
    ASSERT_TRUE(Render(g.builder, g.events, clip));
    MediaTime duration = 0;
    ASSERT_TRUE(g.seeking->GetDuration(&duration));
    EXPECT_NEAR(duration * 1e-7, 8.0, 0.25);
    ASSERT_TRUE(g.control->Pause());
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard<std::mutex> lock(buffers.mutex);
        return !buffers.pictures.empty();
    }));
    const uint64_t before = FfmpegPacketsRead();
    MediaTime t = 70000000;
    ASSERT_TRUE(g.seeking->SetPositions(&t, AM_SEEKING_AbsolutePositioning | AM_SEEKING_SeekToKeyFrame, nullptr,
                                        AM_SEEKING_NoPositioning));
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard<std::mutex> lock(buffers.mutex);
        return !buffers.pictures.empty() && buffers.pictures.back() >= 6900000000;
    }));
    // Each of the two feeds reads the file: about 63 packets a second of it
    // (25 pictures, 38 sound frames). From the key frame before 7 s on, both
    // need far fewer than the 7 s before it.
    const uint64_t read = FfmpegPacketsRead() - before;
    EXPECT_LT(read, 2u * 63 * 2) << read << " packets read for one seek";
}

// Eight sound tracks of short frames, and pictures only from 4 s on: far
// more than a thousand sound packets come before the first picture, which a
// stream is given that many of its own packets to decode.
TEST(FfmpegGraph, PicturesAfterMuchOtherDataAreShown)
{
    const std::string clip = (testsupport::MakeTempDir("graph-late-pictures") / "late-pictures.ts").string();
    std::vector<std::string> make = {"ffmpeg", "-nostdin", "-v", "error", "-y", "-itsoffset", "4", "-f", "lavfi",
                                     "-i", "testsrc=s=176x144:r=25:d=2", "-f", "lavfi", "-i", "sine=r=48000:d=6",
                                     "-map", "0:v"};
    for (int track = 0; track < 8; ++track)
        make.insert(make.end(), {"-map", "1:a"});
    make.insert(make.end(), {"-c:v", "libx264", "-c:a", "mp2", "-b:a", "64k", "-ac", "1", "-f", "mpegts", clip});
    ASSERT_EQ(testsupport::RunProgram(make), 0);
    Graph g(SinkChoice::Automatic, SinkChoice::Fake);
    ASSERT_TRUE(Render(g.builder, g.events, clip));
    auto* video = Get<IBasicVideo>(g.builder, InterfaceId::BasicVideo);
    long width = 0, height = 0;
    EXPECT_TRUE(video->GetVideoSize(&width, &height)) << "played without its pictures";
    video->Release();
}

// A file that no decoder reads does not render.
TEST(FormatGraphBad, UndecodableFileDoesNotRender)
{
    auto dir = testsupport::MakeTempDir("graph-undecodable");
    const std::string path = (dir / "noise.mpg").string();
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < 20000; ++i)
        out.put(static_cast<char>((i * 7919) % 251));
    out.close();
    Graph g;
    EXPECT_FALSE(Render(g.builder, g.events, path));
    // The graph then takes no commands and knows no position.
    MediaTime t = 0;
    EXPECT_FALSE(g.control->Run());
    EXPECT_FALSE(g.seeking->SetPositions(&t, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning));
    EXPECT_FALSE(g.seeking->GetDuration(&t));
    EXPECT_EQ(g.State(), State_Stopped);
}

}  // namespace

namespace {

testsupport::FormatClip NamedFormat(const std::string& name)
{
    for (const auto& format : testsupport::PreviewFormats()) {
        if (format.name == name)
            return format;
    }
    return {};
}

// A copy of an MP4 whose media data are pseudo-random bytes: its index
// (in front) is whole, so the file opens, but nothing in it decodes.
std::string GarbageDataCopy(const std::string& clip, const std::string& path)
{
    std::ifstream in(clip, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    uint32_t random = 2024;
    for (size_t at = 0; at + 8 <= bytes.size();) {
        const uint64_t size = (uint64_t(uint8_t(bytes[at])) << 24) | (uint64_t(uint8_t(bytes[at + 1])) << 16) |
                              (uint64_t(uint8_t(bytes[at + 2])) << 8) | uint64_t(uint8_t(bytes[at + 3]));
        if (size < 8)
            break;
        if (bytes.compare(at + 4, 4, "mdat") == 0) {
            for (size_t i = at + 8; i < std::min<size_t>(at + size, bytes.size()); ++i) {
                random = random * 1103515245u + 12345u;
                bytes[i] = char(random >> 16);
            }
        }
        at += size;
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return path;
}

// Such a file is given up as an unplayable one, by playbin and by the
// pipeline FFmpeg's libraries feed; nothing goes on reading it afterwards.
TEST(FormatGraphBad, FileWhoseDataDoNotDecodeDoesNotRender)
{
    testsupport::FormatClip mp4 = NamedFormat("Mp4");
    mp4.outputArgs.insert(mp4.outputArgs.begin(), {"-movflags", "+faststart"});
    const std::string clip = testsupport::MakeFormatClip(mp4, 20.0, {}, "-faststart");
    ASSERT_FALSE(clip.empty());
    const std::string garbage = GarbageDataCopy(clip, (testsupport::MakeTempDir("graph-garbage") / "garbage.mp4").string());
    Graph g(SinkChoice::Automatic, SinkChoice::Fake);
    EXPECT_FALSE(Render(g.builder, g.events, garbage));
    // Nothing reads the file on.
    const uint64_t read = FfmpegPacketsRead();
    QTest::qWait(300);
    EXPECT_EQ(FfmpegPacketsRead(), read);
}

// Seeks one after another, each once the one before has shown its picture:
// the graph's thread sets each seek's place while the streaming thread that
// settled the one before may still read it (the thread checker sees this).
TEST(MediaGraphLayer, SeeksOneAfterAnotherEachShowTheirPicture)
{
    const std::string clip = testsupport::MakeNumberedFormatClip(NamedFormat("Mp4"), 4.0);
    ASSERT_FALSE(clip.empty());
    QWidget owner;
    owner.resize(176, 144);
    Graph g(SinkChoice::Automatic, SinkChoice::Fake);
    ASSERT_TRUE(Render(g.builder, g.events, clip));
    auto* window = Get<IVideoWindow>(g.builder, InterfaceId::VideoWindow);
    ASSERT_TRUE(window->put_Owner(&owner));
    window->Release();
    auto* video = owner.findChild<VideoWidget*>();
    ASSERT_NE(video, nullptr);
    ASSERT_TRUE(g.control->Pause());
    // Less than a second apart: none is taken for a seek that found no picture.
    for (const int frame : {30, 45, 35, 55, 40, 50, 32}) {
        MediaTime t = frame * 400000 + 200000;
        ASSERT_TRUE(g.seeking->SetPositions(&t, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning));
        EXPECT_TRUE(WaitFor([&] { return testsupport::FrameNumber(video->Frame()) == frame; }))
            << "frame " << frame << " shows " << testsupport::FrameNumber(video->Frame());
    }
}

// Whether the pipeline last told to change its state was told to play.
std::atomic<bool> g_pipelinePlays{false};

struct PlayTracer {
    GstTracer parent;
};
struct PlayTracerClass {
    GstTracerClass parent;
};
G_DEFINE_TYPE(PlayTracer, play_tracer, GST_TYPE_TRACER)
void play_tracer_class_init(PlayTracerClass*) {}
void play_tracer_init(PlayTracer*) {}

void OnPipelineState(GObject*, GstClockTime, GstElement* element, GstStateChange transition)
{
    if (GST_IS_PIPELINE(element))
        g_pipelinePlays = GST_STATE_TRANSITION_NEXT(transition) == GST_STATE_PLAYING;
}

// A copy of a clip whose bytes after its first 4 KB are pseudo-random: it
// gives its first picture and then nothing.
std::string GarbageAfterTheStart(const std::string& clip, const std::string& path)
{
    std::ifstream in(clip, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    uint32_t random = 4096;
    for (size_t i = 4096; i < bytes.size(); ++i) {
        random = random * 1103515245u + 12345u;
        bytes[i] = char(random >> 16);
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return path;
}

// Such a file ends right after its first picture; looped as the preview
// loops, it would be read again and again. One that states a longer length
// is given up as unplayable, one that does not stays at its end; neither
// ends again nor reads on.
TEST(FormatGraphBad, FileThatTurnsToGarbageAfterItsStartIsNotLooped)
{
    struct Case {
        const char* extension;  // Matroska through playbin, a transport stream through the FFmpeg feed
        bool unplayable;
    } cases[] = {{"mkv", true}, {"ts", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extension);
        testsupport::ClipSpec spec;
        spec.seconds = 10.0;
        spec.width = 640;
        spec.height = 480;
        spec.extension = c.extension;
        spec.outputArgs = {"-c:v", "libx264", "-preset", "veryfast", "-c:a", "aac"};
        spec.tag = "x264";
        const std::string clip = testsupport::MakeClip(spec);
        ASSERT_FALSE(clip.empty());
        const std::string garbage = GarbageAfterTheStart(
            clip, (testsupport::MakeTempDir("graph-garbage-after") / (std::string("garbage.") + c.extension)).string());
        Graph g(SinkChoice::Automatic, SinkChoice::Fake);
        ASSERT_TRUE(Render(g.builder, g.events, garbage));
        ASSERT_TRUE(g.control->Run());
        int completions = 0;
        bool failed = false;
        uint64_t read = FfmpegPacketsRead();
        MediaTime at = -1;
        QElapsedTimer still;
        still.start();
        // Taken as the preview takes them: the end starts it again from 0.
        EXPECT_TRUE(WaitFor([&] {
            long code = 0;
            intptr_t p1 = 0, p2 = 0;
            bool news = false;
            while (g.events->GetEvent(&code, &p1, &p2, 0)) {
                news = true;
                failed |= code == EC_ERRORABORT && p1 == VFW_E_CANNOT_RENDER;
                if (code == EC_COMPLETE) {
                    ++completions;
                    MediaTime zero = 0;
                    g.seeking->SetPositions(&zero, AM_SEEKING_AbsolutePositioning | AM_SEEKING_SeekToKeyFrame,
                                            nullptr, AM_SEEKING_NoPositioning);
                }
            }
            // Settled: nothing told, read or moved for longer than a play
            // from the start takes with the file read again (a blink).
            const MediaTime now = g.Position();
            if (news || now != at || FfmpegPacketsRead() != read)
                still.restart();
            at = now;
            read = FfmpegPacketsRead();
            return failed == c.unplayable && still.elapsed() > 2000;
        })) << completions << " ends, failed " << failed;
        EXPECT_EQ(completions, 0);
        EXPECT_EQ(failed, c.unplayable);
    }
}

// Pictures for 2 s, sound for 8 s: a seek to 5 s, paused or playing, goes
// there and shows the last picture, and the sound plays on from there; the
// sound at the last picture, which the way there passes, is never played.
// Through playbin and through the FFmpeg feed.
TEST(FormatGraph, SoundPastTheLastPictureCanBeReached)
{
    gst_init(nullptr, nullptr);
    static GstTracer* tracer = [] {
        auto* t = static_cast<GstTracer*>(g_object_new(play_tracer_get_type(), nullptr));
        gst_tracing_register_hook(t, "element-change-state-pre", G_CALLBACK(&OnPipelineState));
        return t;
    }();
    ASSERT_NE(tracer, nullptr);
    for (const char* name : {"Mp4", "Ts"}) {
        for (const bool playing : {false, true}) {
            SCOPED_TRACE(std::string(name) + (playing ? ", playing" : ", paused"));
            const std::string clip = testsupport::MakeFormatClip(NamedFormat(name), 8.0,
                                                                 testsupport::NumberedPictures(2.0), "-short-picture");
            ASSERT_FALSE(clip.empty());
            QWidget owner;
            owner.resize(176, 144);
            owner.show();
            // Sound that reaches its sink while the pipeline plays is heard.
            std::vector<std::pair<int64_t, bool>> reached;  // time, heard
            SinkBuffers buffers;
            SetBufferObserver([&](bool video, int64_t ns, int64_t length) {
                std::lock_guard<std::mutex> lock(buffers.mutex);
                if (video) {
                    buffers.pictures.push_back(ns);
                } else {
                    buffers.sound.emplace_back(ns, length);
                    reached.emplace_back(ns, g_pipelinePlays.load());
                }
            });
            Graph g(SinkChoice::Automatic, SinkChoice::Fake);
            ASSERT_TRUE(Render(g.builder, g.events, clip));
            auto* window = Get<IVideoWindow>(g.builder, InterfaceId::VideoWindow);
            ASSERT_TRUE(window->put_Owner(&owner));
            window->Release();
            auto* video = owner.findChild<VideoWidget*>();
            ASSERT_NE(video, nullptr);
            auto frame = [&] { return testsupport::FrameNumber(video->Frame()); };
            ASSERT_TRUE(playing ? g.control->Run() : g.control->Pause());
            ASSERT_TRUE(WaitFor([&] { return frame() >= 0 && frame() < 25; }));
            buffers.Clear();
            MediaTime t = 50000000;
            ASSERT_TRUE(
                g.seeking->SetPositions(&t, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning));
            // Settled: the place stays where it went (playing, it moves on from there).
            int settled = 0;
            EXPECT_TRUE(WaitFor([&] {
                const MediaTime at = g.Position();
                const bool there = frame() >= 48 && at >= t - 1000000 && at < (playing ? 80000000 : t + 1000000);
                settled = there ? settled + 1 : 0;
                return settled > 20;
            })) << "at " << g.Position() * 1e-7 << " s, frame " << frame();
            if (!playing) {
                buffers.Clear();
                ASSERT_TRUE(g.control->Run());
            }
            ASSERT_TRUE(WaitFor([&] {
                std::lock_guard<std::mutex> lock(buffers.mutex);
                return std::any_of(buffers.sound.begin(), buffers.sound.end(),
                                   [](const auto& s) { return s.first >= 5500000000; });
            }));
            // Sound may reach the sink at the last picture, shown on the way; none plays on from there.
            SetBufferObserver({});
            for (const auto& s : buffers.sound)
                EXPECT_FALSE(s.first > 2200000000 && s.first < 4900000000) << "sound played at " << s.first;
            // Past the jump from where it had got to, none is heard before
            // the place sought.
            bool jumped = false;
            for (size_t i = 1; i < reached.size(); ++i) {
                const auto [ns, heard] = reached[i];
                jumped |= std::abs(ns - reached[i - 1].first) > 300000000;
                EXPECT_FALSE(jumped && heard && ns > 1500000000 && ns < 4900000000)
                    << "sound heard at " << ns * 1e-9 << " s";
            }
        }
    }
}

// RealVideo with RealAudio 14.4 (whose sound FFmpeg stamps all 0, so its feed
// reads the file again from the start on every seek) through many pauses,
// drags, plays, fast forwards and loops past the end, in a fixed
// pseudo-random order: after each, the sound goes on from the new place and
// both streams reach the sinks from a little past it, so the clock runs.
TEST(FfmpegGraph, RealAudioKeepsPlayingThroughManySeeksAndLoops)
{
    const std::string clip = testsupport::MakeFormatClip(NamedFormat("RmRealAudio"), 4.0, {}, "-stress");
    ASSERT_FALSE(clip.empty());
    SinkBuffers buffers;
    Graph g(SinkChoice::Automatic, SinkChoice::Fake);
    ASSERT_TRUE(Render(g.builder, g.events, clip));
    MediaTime duration = 0;
    ASSERT_TRUE(g.seeking->GetDuration(&duration));
    const int64_t durationNs = duration * 100;
    // Buffers of before the seek may still arrive after the list is emptied:
    // the checks below look for what only the new place gives.
    auto seek = [&](int64_t ns) {
        buffers.Clear();
        MediaTime t = ns / 100;
        ASSERT_TRUE(g.seeking->SetPositions(&t, AM_SEEKING_AbsolutePositioning | AM_SEEKING_SeekToKeyFrame, nullptr,
                                            AM_SEEKING_NoPositioning));
    };
    auto playsOnFrom = [&](int64_t ns) {
        const int64_t past = std::min(ns, durationNs - 400000000) + 250000000;
        return WaitFor([&] {
            g.Position();  // as the preview's timer asks
            std::lock_guard<std::mutex> lock(buffers.mutex);
            const bool resumed = std::any_of(buffers.sound.begin(), buffers.sound.end(), [&](const auto& s) {
                return s.first <= ns + 30000000 && s.first + s.second >= ns - 30000000;
            });
            const bool sound = std::any_of(buffers.sound.begin(), buffers.sound.end(),
                                           [&](const auto& s) { return s.first >= past; });
            const bool picture =
                std::any_of(buffers.pictures.begin(), buffers.pictures.end(), [&](int64_t p) { return p >= past; });
            return resumed && sound && picture;
        });
    };
    auto loops = [&] {
        return WaitFor([&] {
            if (!Completed(g.events))
                return false;
            seek(0);  // as the preview does at the end
            return true;
        });
    };
    ASSERT_TRUE(g.control->Pause());
    ASSERT_TRUE(g.control->Run());
    ASSERT_TRUE(playsOnFrom(0));

    uint32_t random = 12345;
    auto next = [&](int64_t range) {
        random = random * 1103515245u + 12345u;
        return int64_t((random >> 8) % uint32_t(range));
    };
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        int64_t place = 0;
        switch (round % 4) {
        case 0:  // pause, drag, play
        case 1: {
            ASSERT_TRUE(g.control->Pause());
            const int steps = 1 + int(next(6));
            for (int s = 0; s < steps; ++s) {
                place = next(durationNs - 500000000);
                seek(place);
            }
            ASSERT_TRUE(g.control->Run());
            break;
        }
        case 2:  // fast forward while playing
            place = next(durationNs - 1500000000);
            seek(place);
            ASSERT_TRUE(playsOnFrom(place));
            place += 1000000000;
            seek(place);
            break;
        case 3:  // play past the end, loop
            place = durationNs - 100000000 - next(200000000);
            seek(place);
            ASSERT_TRUE(loops());
            place = 0;
            break;
        }
        ASSERT_TRUE(playsOnFrom(place)) << "stalled after a seek to " << place << " ns";
    }
}

}  // namespace

namespace {

// Whether a PulseAudio server (or one that speaks its protocol) takes sound here.
bool SoundServerAnswers()
{
    if (!gst_init_check(nullptr, nullptr, nullptr))
        return false;
    GstElement* sink = gst_element_factory_make("pulsesink", nullptr);
    if (!sink)
        return false;
    gst_object_ref_sink(sink);
    const bool answers = gst_element_set_state(sink, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE;
    gst_element_set_state(sink, GST_STATE_NULL);
    gst_object_unref(sink);
    return answers;
}

struct SoundServerGraph : ::testing::TestWithParam<std::string> {};

// With sound going to a real sound server, pauses, seeks, plays and loops past
// the end, in a fixed pseudo-random order, never leave the graph waiting for a
// clock that does not run: after each, the pictures and the sound go on from
// the new place. Once the server's stream clock read a time far in the future
// and the graph waited on it for good; only a new graph recovered.
TEST_P(SoundServerGraph, KeepsPlayingThroughManyPausedSeeksAndLoops)
{
    if (!SoundServerAnswers())
        GTEST_SKIP() << "no PulseAudio server answers on this machine: this test needs a real sound output";
    const std::string clip = testsupport::MakeFormatClip(NamedFormat(GetParam()), 4.0, {}, "-sound-server");
    ASSERT_FALSE(clip.empty());
    SinkBuffers buffers;
    Graph g(SinkChoice::Fake, SinkChoice::Automatic);
    ASSERT_TRUE(Render(g.builder, g.events, clip));
    MediaTime duration = 0;
    ASSERT_TRUE(g.seeking->GetDuration(&duration));
    const int64_t durationNs = duration * 100;
    auto seek = [&](int64_t ns) {
        buffers.Clear();
        MediaTime t = ns / 100;
        ASSERT_TRUE(g.seeking->SetPositions(&t, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning));
    };
    // A picture well past the place reaches the sink only once the clock has run there.
    auto playsOnFrom = [&](int64_t ns) {
        const int64_t past = std::min(ns, durationNs - 600000000) + 400000000;
        return WaitFor([&] {
            g.Position();
            std::lock_guard<std::mutex> lock(buffers.mutex);
            return std::any_of(buffers.sound.begin(), buffers.sound.end(),
                               [&](const auto& s) { return s.first >= past; }) &&
                   std::any_of(buffers.pictures.begin(), buffers.pictures.end(),
                               [&](int64_t p) { return p >= past; });
        });
    };
    ASSERT_TRUE(g.control->Run());
    ASSERT_TRUE(playsOnFrom(0));
    uint32_t random = 54321;
    auto next = [&](int64_t range) {
        random = random * 1103515245u + 12345u;
        return int64_t((random >> 8) % uint32_t(range));
    };
    for (int round = 0; round < 120; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_TRUE(g.control->Pause());
        int64_t place = 0;
        if (round % 2 == 0) {
            place = next(durationNs - 700000000);
            seek(place);
        } else {
            // Past the end: the preview starts again from the beginning.
            seek(durationNs - 100000000 - next(300000000));
            ASSERT_TRUE(g.control->Run());
            ASSERT_TRUE(WaitFor([&] { return Completed(g.events); })) << "never reached the end";
            seek(0);
        }
        ASSERT_TRUE(g.control->Run());
        ASSERT_TRUE(playsOnFrom(place)) << "stalled after a seek to " << place << " ns";
    }
}

// Through playbin, and through the pipelines that FFmpeg's libraries feed.
INSTANTIATE_TEST_SUITE_P(Formats, SoundServerGraph, ::testing::Values("Mp4", "RmRealAudio", "Ts"),
                         [](const auto& info) { return info.param; });

}  // namespace

