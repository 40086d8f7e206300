// The media graph on every format the converter reads and writes: each one
// renders, shows pictures, reports its length, seeks, plays to its end and
// loops.
#include "FormatClips.h"
#include "MediaGraph.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

using namespace mediagraph;

namespace {

int argc = 1;
char arg0[] = "test";
char* argv[] = {arg0, nullptr};
// Never destroyed: Qt must not be torn down among the static destructors.
QApplication* app = new QApplication(argc, argv);

bool WaitFor(const std::function<bool()>& done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 30000)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

template <typename T>
T* Get(IGraphBuilder* graph, InterfaceId id)
{
    void* p = nullptr;
    EXPECT_TRUE(graph->QueryInterface(id, &p));
    return static_cast<T*>(p);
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
    ASSERT_TRUE(builder->RenderFile(clip)) << clip;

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

// A file that no decoder reads does not render.
TEST(FormatGraphBad, UndecodableFileDoesNotRender)
{
    auto dir = testsupport::MakeTempDir("graph-undecodable");
    const std::string path = (dir / "noise.mpg").string();
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < 20000; ++i)
        out.put(static_cast<char>((i * 7919) % 251));
    out.close();
    SetGraphSinks(SinkChoice::Fake, SinkChoice::Fake);
    IGraphBuilder* builder = nullptr;
    ASSERT_TRUE(CreateFilterGraph(&builder));
    EXPECT_FALSE(builder->RenderFile(path));
    builder->Release();
}

}  // namespace
