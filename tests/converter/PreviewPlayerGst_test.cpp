// ctest-labels: threads
// The preview player on real GStreamer, headless, on generated clips with a
// key frame on every frame.
#include "CPreviewPlayer.h"
#include "TestSupport.h"
#include "WaitFor.h"

#include <QApplication>
#include <QWidget>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

int argc = 1;
char arg0[] = "test";
char* argv[] = {arg0, nullptr};
// Never destroyed: Qt must not be torn down among the static destructors.
QApplication* app = new QApplication(argc, argv);

using testsupport::WaitFor;

// Owner window that forwards graph events to the player, as the main dialog does.
class Owner : public QWidget {
public:
    CPreviewPlayer* player = nullptr;
    int graphEvents = 0;
    unsigned news = 0;  // GraphNews bits told so far
    bool event(QEvent* e) override
    {
        if (e->type() == mediagraph::GraphNotifyEvent::EventType()) {
            auto* n = static_cast<mediagraph::GraphNotifyEvent*>(e);
            EXPECT_EQ(n->message, WM_GRAPH_EVENT);
            ++graphEvents;
            if (player)
                news |= player->TakeGraphEvents(true);
            return true;
        }
        return QWidget::event(e);
    }
};

struct GstPlayerTest : ::testing::Test {
    Owner owner;
    QWidget* area = new QWidget(&owner);
    CPreviewPlayer player;
    GstPlayerTest()
    {
        owner.player = &player;
        // Frames go to the widget; sound is discarded at playback speed.
        mediagraph::SetGraphSinks(mediagraph::SinkChoice::Automatic, mediagraph::SinkChoice::Fake);
        owner.resize(400, 300);
        area->setGeometry(10, 10, 256, 176);
        owner.show();
    }
    ~GstPlayerTest() override { player.Stop(); }
    mediagraph::VideoWidget* Video() { return area->findChild<mediagraph::VideoWidget*>(); }
    static std::string Clip(double seconds)
    {
        testsupport::ClipSpec spec;
        spec.seconds = seconds;
        spec.allKeyFrames = true;
        return testsupport::MakeClip(spec);
    }
};

TEST_F(GstPlayerTest, OpenShowsFirstFramePausedAndPlayMovesOn)
{
    std::string clip = Clip(2.0);
    ASSERT_EQ(player.Open(clip, area, &owner), 1);
    ASSERT_TRUE(WaitFor([&] { return owner.news & GRAPH_PICTURE; }));
    EXPECT_TRUE(owner.news & GRAPH_LENGTH);
    mediagraph::VideoWidget* video = Video();
    ASSERT_NE(video, nullptr);
    EXPECT_TRUE(video->isVisible());
    EXPECT_EQ(video->geometry(), QRect(0, 0, 256, 176));
    ASSERT_TRUE(WaitFor([&] { return !video->Frame().isNull(); }));
    // At the size of the area it is drawn in, not the file's 320x240.
    EXPECT_EQ(video->Frame().size(), QSize(256, 176));

    double duration = 0, position = -1;
    ASSERT_EQ(player.GetDuration(&duration), 1);
    EXPECT_NEAR(duration, 2.0, 0.1);
    ASSERT_EQ(player.GetPosition(&position), 1);
    EXPECT_DOUBLE_EQ(position, 0.0);
    // Paused: the position stays on the first frame.
    QApplication::processEvents(QEventLoop::AllEvents, 200);
    ASSERT_EQ(player.GetPosition(&position), 1);
    EXPECT_DOUBLE_EQ(position, 0.0);

    player.Play();
    EXPECT_TRUE(WaitFor([&] { return player.GetPosition(&position) && position > 0.3; }));
    int frames = video->FramesShown();
    EXPECT_TRUE(WaitFor([&] { return video->FramesShown() > frames + 3; }));

    player.Stop();
    EXPECT_EQ(Video(), nullptr);  // the video window goes with the graph
}

TEST_F(GstPlayerTest, SeekWhilePausedLandsOnTheKeyFrame)
{
    player.Open(Clip(4.0), area, &owner);
    ASSERT_EQ(player.SeekTo(2.5), 1);
    double position = 0;
    EXPECT_TRUE(WaitFor([&] { return player.GetPosition(&position) && std::abs(position - 2.5) < 0.05; }))
        << position;
    // Beyond the end reads back as the end, never past it.
    ASSERT_EQ(player.SeekTo(99.0), 1);
    double duration = 0;
    EXPECT_TRUE(WaitFor([&] {
        return player.GetDuration(&duration) && player.GetPosition(&position) && position <= duration &&
               position > 3.0;
    }));
}

TEST_F(GstPlayerTest, EndOfFileLoopsToTheStart)
{
    player.Open(Clip(1.0), area, &owner);
    player.Play();
    double position = 0;
    ASSERT_TRUE(WaitFor([&] { return player.GetPosition(&position) && position > 0.6; }));
    // Completion seeks back to 0 and playback goes on.
    ASSERT_TRUE(WaitFor([&] { return owner.graphEvents > 0; }));
    EXPECT_TRUE(WaitFor([&] { return player.GetPosition(&position) && position < 0.5; }));
    EXPECT_TRUE(WaitFor([&] { return player.GetPosition(&position) && position > 0.2 && position < 0.9; }));
}

TEST_F(GstPlayerTest, MissingOrNonMediaFilesFailQuietly)
{
    auto dir = testsupport::MakeTempDir("gst-bad");
    std::string text = (dir / "notes.mp4").string();
    std::ofstream(text) << "this is not a video\n";
    std::string empty = (dir / "empty.avi").string();
    std::ofstream{empty};
    for (const std::string& bad : {(dir / "missing.mp4").string(), text, empty, dir.string()}) {
        owner.news = 0;
        EXPECT_EQ(player.Open(bad, area, &owner), 1) << bad;
        // A plain file is tried on the graph's thread, which then tells it failed.
        const bool plain = std::filesystem::is_regular_file(bad);
        EXPECT_EQ(player.IsOpen(), plain) << bad;
        if (plain)
            EXPECT_TRUE(WaitFor([&] { return owner.news & GRAPH_FAILED; })) << bad;
        EXPECT_FALSE(player.IsOpen()) << bad;
        EXPECT_EQ(Video(), nullptr) << bad;
        double value = 7.0;
        EXPECT_EQ(player.GetDuration(&value), 0) << bad;
        EXPECT_EQ(player.GetPosition(&value), 0) << bad;
        EXPECT_EQ(player.SeekTo(1.0), 0) << bad;
        EXPECT_EQ(player.Play(), 1);
        EXPECT_EQ(value, 7.0);
        EXPECT_EQ(player.Stop(), 1);
    }
}

TEST_F(GstPlayerTest, AudioOnlyFilePlaysWithoutVideoWindow)
{
    testsupport::ClipSpec spec;
    spec.video = false;
    spec.extension = "m4a";
    spec.seconds = 1.0;
    player.Open(testsupport::MakeClip(spec), area, &owner);
    ASSERT_TRUE(WaitFor([&] { return owner.news & GRAPH_LENGTH; }));
    EXPECT_FALSE(owner.news & GRAPH_PICTURE);
    EXPECT_EQ(Video(), nullptr);
    player.Play();
    double position = 0;
    EXPECT_TRUE(WaitFor([&] { return player.GetPosition(&position) && position > 0.2; }));
}

}  // namespace
