// The preview player and its graph against a recording fake graph.
#include "CPreviewPlayer.h"
#include "FakeMediaGraph.h"

#include <QApplication>
#include <QWidget>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// These stay in static storage because QApplication keeps argc and argv by reference, so they must
// outlive it.
int argc = 1;
char arg0[] = "test";
char* argv[] = {arg0, nullptr};
// Never destroyed: Qt must not be torn down among the static destructors.
QApplication* app = new QApplication(argc, argv);

// Each test gets its own fake and recorder. Recorded calls are prefixed with the number of the
// graph that made them, so "1:" is the first graph the player created and "2:" the next.
struct PlayerTest : ::testing::Test {
    fakegraph::Install fake;
    fakegraph::Recorder& rec = fake.recorder;
    QWidget video;
    QWidget notify;
    CPreviewPlayer player;
    // The expected put_Width 256 and put_Height 176 come from this size.
    PlayerTest() { video.resize(256, 176); }
    // Stop runs in the destructor body, before any member is destroyed, so the player's graph is
    // released while the recorder can still count it.
    ~PlayerTest() override { player.Stop(); }
};

TEST_F(PlayerTest, OpenRendersPlacesVideoAndLeavesGraphPaused)
{
    EXPECT_EQ(player.Open("/media/clip one.mp4", &video, &notify), 1);
    // The expected order is: time format, render, then the window placed while hidden and shown
    // only afterwards, notification window, and finally a state query followed by Pause.
    EXPECT_EQ(rec.calls, (std::vector<std::string>{
        "1:SetTimeFormat 1",
        "1:RenderFile /media/clip one.mp4",
        "1:put_Visible 0", "1:put_Owner window", "1:put_Left 0", "1:put_Top 0", "1:put_Width 256",
        "1:put_Height 176", "1:put_WindowStyle 1174405120", "1:put_MessageDrain window", "1:put_Visible 1",
        "1:SetNotifyWindow window 1044 0",
        "1:GetState 10", "1:Pause"}));
    EXPECT_EQ(fake.last->state, mediagraph::State_Paused);
    EXPECT_EQ(player.File(), "/media/clip one.mp4");
}

TEST_F(PlayerTest, NamesOfAnyLengthReachTheGraphWhole)
{
    // A 3000-character name checks that the path reaches RenderFile with no truncation.
    std::string name = "/tmp/" + std::string(3000, 'n') + ".mp4";
    player.Open(name, &video, &notify);
    EXPECT_EQ(rec.Calls("RenderFile"), std::vector<std::string>{"1:RenderFile " + name});
}

TEST_F(PlayerTest, ReopenTearsDownTheOldGraphFirst)
{
    player.Open("a.mp4", &video, &notify);
    rec.Clear();
    player.Open("b.mp4", &video, &notify);
    // Stopped and silenced, interfaces released (video window last but one), then the new graph.
    std::vector<std::string> firstGraph, order;
    // rfind with position 0 is a prefix test; it keeps only the first graph's calls.
    for (const auto& c : rec.calls)
        if (c.rfind("1:", 0) == 0)
            firstGraph.push_back(c);
    EXPECT_EQ(firstGraph, (std::vector<std::string>{"1:GetState 10", "1:Stop", "1:SetNotifyWindow null 1044 0",
                                                    "1:put_Visible 0", "1:put_MessageDrain null", "1:put_Owner null",
                                                    "1:destroyed"}));
    auto destroyed = std::find(rec.calls.begin(), rec.calls.end(), "1:destroyed");
    auto rendered = std::find(rec.calls.begin(), rec.calls.end(), "2:RenderFile b.mp4");
    // Comparing iterators shows the old graph was destroyed before the new one rendered anything;
    // alive == 1 then means only the new graph remains.
    EXPECT_LT(destroyed, rendered);
    EXPECT_EQ(rec.alive, 1);
}

TEST_F(PlayerTest, StateChangesOnlyQueryWhenAlreadyThere)
{
    player.Open("a.mp4", &video, &notify);
    rec.Clear();
    // Pause and Play first ask the state and send a command only when it differs, so the second
    // Play records a query alone.
    EXPECT_EQ(player.Pause(), 1);  // already paused
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"1:GetState 10"}));
    rec.Clear();
    EXPECT_EQ(player.Play(), 1);
    EXPECT_EQ(player.Play(), 1);
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"1:GetState 10", "1:Run", "1:GetState 10"}));
    EXPECT_EQ(player.Stop(), 1);
    EXPECT_FALSE(player.HasGraph());
    EXPECT_EQ(rec.alive, 0);
}

TEST_F(PlayerTest, SeekUsesMediaTimeAndAnAbsoluteAccuratePosition)
{
    player.Open("a.mp4", &video, &notify);
    rec.Clear();
    // Seconds become units of 10,000,000 per second: 12.7 gives 127000000. The value 1e-8 gives
    // 0.1 units, which rounds down to 0, and -3.0 is raised to 0. The value 201.6 passes through
    // as 2016000000 even though the duration is 200.
    struct Case { double seconds; std::string units; } cases[] = {
        {2.5, "25000000"}, {12.7, "127000000"}, {0.0, "0"}, {1e-8, "0"}, {-3.0, "0"}, {201.6, "2016000000"}};
    for (const auto& c : cases) {
        rec.Clear();
        EXPECT_EQ(player.SeekTo(c.seconds), 1);
        EXPECT_EQ(rec.calls, std::vector<std::string>{"1:SetPositions " + c.units + " 1 nostop 0"}) << c.seconds;
    }
    // 25000000 units read back as 2.5 seconds; the 200-second duration comes from the fake itself.
    fake.last->position = 25000000;
    double pos = -1, dur = -1;
    EXPECT_EQ(player.GetPosition(&pos), 1);
    EXPECT_DOUBLE_EQ(pos, 2.5);
    EXPECT_EQ(player.GetDuration(&dur), 1);
    EXPECT_DOUBLE_EQ(dur, 200.0);
}

TEST_F(PlayerTest, ResultsWithoutAGraph)
{
    double value = 42.0;
    // With no graph, commands report 1 and queries report 0, leaving the out value at 42 and
    // touching no graph.
    EXPECT_EQ(player.Play(), 1);
    EXPECT_EQ(player.Pause(), 1);
    EXPECT_EQ(player.Stop(), 1);
    EXPECT_EQ(player.OnGraphEvent(0, 0), 1);
    EXPECT_EQ(player.SeekTo(1.0), 0);
    EXPECT_EQ(player.GetPosition(&value), 0);
    EXPECT_EQ(player.GetDuration(&value), 0);
    EXPECT_EQ(value, 42.0);
    EXPECT_THAT(rec.calls, IsEmpty());
}

TEST_F(PlayerTest, GraphThatCannotBeCreatedAnswersNothing)
{
    // When creation fails, Open still reports 1 and HasGraph is true, yet every query answers 0.
    rec.failCreate = true;
    EXPECT_EQ(player.Open("a.mp4", &video, &notify), 1);
    EXPECT_TRUE(player.HasGraph());
    double value = 42.0;
    EXPECT_EQ(player.Play(), 1);
    EXPECT_EQ(player.SeekTo(1.0), 0);
    EXPECT_EQ(player.GetPosition(&value), 0);
    EXPECT_EQ(player.GetDuration(&value), 0);
    EXPECT_EQ(player.OnGraphEvent(0, 0), 1);
    EXPECT_EQ(value, 42.0);
}

TEST_F(PlayerTest, MissingSeekingInterfaceLeavesPositionsUnanswered)
{
    // With the interface queries failing, the time format is never set and positions go
    // unanswered.
    rec.failQueries = true;
    player.Open("a.mp4", &video, &notify);
    double value = 42.0;
    EXPECT_EQ(player.SeekTo(1.0), 0);
    EXPECT_EQ(player.GetPosition(&value), 0);
    EXPECT_EQ(value, 42.0);
    EXPECT_THAT(rec.Calls("SetTimeFormat"), IsEmpty());
}

TEST_F(PlayerTest, EventsAreDrainedAndCompletionLoopsToStart)
{
    player.Open("a.mp4", &video, &notify);
    player.Play();
    // 1990000000 units is 199 seconds, close to the end. The queue holds three events with
    // completion in the middle.
    fake.last->position = 1990000000;
    fake.last->events = {14, mediagraph::EC_COMPLETE, 3};
    rec.Clear();
    EXPECT_EQ(player.OnGraphEvent(7, 9), 1);
    // Every GetEvent is followed by FreeEventParams. Only the completion event seeks to 0, and a
    // final GetEvent with nothing queued ends the drain.
    EXPECT_EQ(rec.calls, (std::vector<std::string>{
        "1:GetEvent 0", "1:FreeEventParams 14 24 34",
        "1:GetEvent 0", "1:FreeEventParams 1 11 21", "1:SetPositions 0 1 nostop 0",
        "1:GetEvent 0", "1:FreeEventParams 3 13 23",
        "1:GetEvent 0"}));
    EXPECT_EQ(fake.last->state, mediagraph::State_Running);  // it plays on from the start
    EXPECT_EQ(fake.last->position, 0);
}

TEST(MediaGraphTest, CreateTwiceKeepsTheFirstGraph)
{
    fakegraph::Install fake;
    {
        CMediaGraph graph;
        EXPECT_TRUE(graph.Create());
        // A second Create fails and builds no second graph (created stays 1). Leaving the scope
        // releases the graph, so alive returns to 0.
        EXPECT_FALSE(graph.Create());
        EXPECT_EQ(fake.recorder.created, 1);
        EXPECT_TRUE(graph.Run());
        EXPECT_TRUE(graph.IsRunning());
        EXPECT_FALSE(graph.IsPaused());
        EXPECT_FALSE(graph.IsStopped());
    }
    EXPECT_EQ(fake.recorder.alive, 0);
}

TEST(MediaGraphTest, EmptyGraphAnswersFalse)
{
    // A graph never created answers false or null everywhere, except AttachGraph(nullptr), which
    // succeeds.
    CMediaGraph graph;
    double s = 1.0;
    EXPECT_FALSE(graph.Run());
    EXPECT_FALSE(graph.IsStopped());
    EXPECT_FALSE(graph.RenderFile("a.mp4"));
    EXPECT_FALSE(graph.SetVideoWindow(nullptr));
    EXPECT_FALSE(graph.SetNotifyWindow(nullptr));
    EXPECT_FALSE(graph.GetCurrentPosition(&s));
    EXPECT_FALSE(graph.SetCurrentPosition(1.0));
    EXPECT_EQ(graph.GetMediaEvent(), nullptr);
    EXPECT_TRUE(graph.AttachGraph(nullptr));
}

TEST(MediaGraphTest, AttachAdoptsWithItsOwnReference)
{
    fakegraph::Recorder rec;
    auto* outside = new fakegraph::FakeGraph(rec);
    {
        CMediaGraph graph;
        EXPECT_TRUE(graph.AttachGraph(outside));
        EXPECT_TRUE(graph.Pause());
        EXPECT_TRUE(graph.IsPaused());
    }
    // The graph outlives the CMediaGraph because AttachGraph took its own reference; only the
    // outside Release brings alive to 0.
    EXPECT_EQ(rec.alive, 1);
    outside->Release();
    EXPECT_EQ(rec.alive, 0);
}

}  // namespace
