// ctest-labels: threads
// A released graph leaves nothing of its GStreamer pipeline behind, whichever
// way it played (playbin, or the pipeline FFmpeg's libraries feed), so that
// opening the preview again and again does not grow the program; and letting
// a graph go never waits for GStreamer. GStreamer's own leak tracer counts
// the pipelines alive.
#include "FormatClips.h"
#include "MediaGraph.h"
#include "MediaGraphThread.h"
#include "PictureGate.h"
#include "TestSupport.h"
#include "WaitFor.h"

#include <QApplication>
#include <QElapsedTimer>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <unistd.h>

using namespace mediagraph;

namespace {

// Before GStreamer starts (the first graph starts it): pipelines of every
// kind, playbin included, are tracked.
const bool tracing = setenv("GST_TRACERS", "leaks(filters=GstPipeline)", 1) == 0;

int argc = 1;
char arg0[] = "test";
char* argv[] = {arg0, nullptr};
// Never destroyed: Qt must not be torn down among the static destructors.
QApplication* app = new QApplication(argc, argv);

GstTracer* LeaksTracer()
{
    GstTracer* found = nullptr;
    GList* tracers = gst_tracing_get_active_tracers();
    for (GList* t = tracers; t; t = t->next) {
        if (!found && g_str_equal(G_OBJECT_TYPE_NAME(t->data), "GstLeaksTracer"))
            found = GST_TRACER(gst_object_ref(t->data));
    }
    g_list_free_full(tracers, gst_object_unref);
    return found;
}

// Pipelines created less pipelines finalized since the last call. Tracking
// by addresses never touches the objects themselves.
int PipelinesKeptSinceLastCall(GstTracer* tracer)
{
    GstStructure* checkpoint = nullptr;
    g_signal_emit_by_name(tracer, "activity-get-checkpoint", &checkpoint);
    if (!checkpoint)
        return 0;
    auto size = [&](const char* field) {
        const GValue* list = gst_structure_get_value(checkpoint, field);
        return list ? int(gst_value_list_get_size(list)) : 0;
    };
    const int kept = size("objects-created-list") - size("objects-removed-list");
    gst_structure_free(checkpoint);
    return kept;
}

testsupport::FormatClip Format(const std::string& name)
{
    for (const auto& format : testsupport::PreviewFormats()) {
        if (format.name == name)
            return format;
    }
    return {};
}

// Opens, pauses, plays a moment, seeks and stops one graph, then lets it go.
void PlayOnce(const std::string& clip)
{
    IGraphBuilder* builder = nullptr;
    ASSERT_TRUE(CreateFilterGraph(&builder));
    void* p = nullptr;
    ASSERT_TRUE(builder->QueryInterface(InterfaceId::MediaControl, &p));
    auto* control = static_cast<IMediaControl*>(p);
    ASSERT_TRUE(builder->QueryInterface(InterfaceId::MediaSeeking, &p));
    auto* seeking = static_cast<IMediaSeeking*>(p);
    EXPECT_TRUE(builder->RenderFile(clip)) << clip;
    control->Pause();
    control->Run();
    MediaTime position = 0;
    EXPECT_TRUE(testsupport::WaitFor([&] { return seeking->GetCurrentPosition(&position) && position > 0; }));
    MediaTime t = 10000000;
    seeking->SetPositions(&t, AM_SEEKING_AbsolutePositioning | AM_SEEKING_SeekToKeyFrame, nullptr,
                          AM_SEEKING_NoPositioning);
    control->Stop();
    seeking->Release();
    control->Release();
    builder->Release();
}

// Counts pipelines told to leave their playing states (to READY or NULL):
// a graph stopping, giving up on a preroll, or going.
struct StateTracer {
    GstTracer parent;
};
struct StateTracerClass {
    GstTracerClass parent;
};
G_DEFINE_TYPE(StateTracer, state_tracer, GST_TYPE_TRACER)
void state_tracer_class_init(StateTracerClass*) {}
void state_tracer_init(StateTracer*) {}

std::atomic<int> g_pipelinesLeaving{0};

void OnChangeStatePre(GObject*, GstClockTime, GstElement* element, GstStateChange transition)
{
    if (GST_IS_PIPELINE(element) && GST_STATE_TRANSITION_NEXT(transition) <= GST_STATE_READY)
        ++g_pipelinesLeaving;
}

// A graph let go while GStreamer cannot stop its threads (its first picture
// held on the way to the sink, as a slow decoder of a large picture holds
// it): the caller gets on at once, the graph stops waiting for the preroll,
// and it goes once GStreamer lets it.
TEST(MediaGraphRelease, LettingGoNeverWaitsForGStreamer)
{
    ASSERT_TRUE(tracing);
    SetGraphSinks(SinkChoice::Fake, SinkChoice::Fake);
    const std::string clip = testsupport::MakeFormatClip(Format("Mp4"));
    ASSERT_FALSE(clip.empty());
    gst_init(nullptr, nullptr);
    GstTracer* leaks = LeaksTracer();
    ASSERT_NE(leaks, nullptr) << "GStreamer's leak tracer is not available";
    auto* states = static_cast<GstTracer*>(g_object_new(state_tracer_get_type(), nullptr));
    gst_tracing_register_hook(states, "element-change-state-pre", G_CALLBACK(&OnChangeStatePre));
    g_signal_emit_by_name(leaks, "activity-start-tracking");

    testsupport::PictureGate gate;
    // Should the release wait for GStreamer, this opens the gate in the end,
    // so that the test fails instead of hanging.
    std::mutex mutex;
    std::condition_variable returned;
    bool released = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(mutex);
        if (!returned.wait_for(lock, std::chrono::seconds(60), [&] { return released; }))
            gate.Open();
    });
    IGraphBuilder* builder = nullptr;
    ASSERT_TRUE(CreateFilterGraph(&builder));
    EXPECT_TRUE(builder->RenderFile(clip));
    EXPECT_TRUE(testsupport::WaitFor([&] { return gate.Held() > 0; }));
    const int leavingBefore = g_pipelinesLeaving;
    builder->Release();
    const bool shutOnReturn = !gate.IsOpen();
    {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
    }
    returned.notify_all();
    watchdog.join();
    EXPECT_TRUE(shutOnReturn) << "the release waited for GStreamer's threads";
    // Far sooner than the preroll's own time limit (30 s) would end it.
    QElapsedTimer waited;
    waited.start();
    while (g_pipelinesLeaving == leavingBefore && waited.elapsed() < 10000)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GT(g_pipelinesLeaving, leavingBefore) << "the released graph still waits for its first picture";
    gate.Open();
    int kept = 0;
    EXPECT_TRUE(testsupport::WaitFor([&] {
        kept += PipelinesKeptSinceLastCall(leaks);
        return kept == 0;
    })) << kept << " pipelines kept";
    g_signal_emit_by_name(leaks, "activity-stop-tracking");
    gst_object_unref(leaks);
}

// The program ends while a released graph's tear-down hangs (a decoder that
// never lets go): it waits a while, says so, and ends.
TEST(MediaGraphRelease, ExitGivesUpOnATearDownThatHangs)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // Should the exit wait for good, the test fails instead of hanging.
            alarm(60);
            auto* thread = new detail::GraphThread;  // the tear-down's last step would delete it
            thread->Start([](const detail::GraphCommand&) {});
            thread->Retire([] { std::this_thread::sleep_for(std::chrono::hours(1)); });
            std::exit(GraphsBeingTornDown() == 1 ? 0 : 2);
        },
        testing::ExitedWithCode(0), "tear-down.* still running at exit");
}

TEST(MediaGraphRelease, ReleasedGraphsLeaveNoPipelineAlive)
{
    ASSERT_TRUE(tracing);
    // Discarded sound: probing for a sound output costs much under the
    // sanitizers and finds none on a build machine.
    SetGraphSinks(SinkChoice::Automatic, SinkChoice::Fake);
    std::vector<std::string> clips;
    // Through playbin, and through FFmpeg's libraries (a transport stream,
    // RealAudio 14.4).
    for (const char* name : {"Mp4", "Ts", "RmRealAudio"}) {
        clips.push_back(testsupport::MakeFormatClip(Format(name)));
        ASSERT_FALSE(clips.back().empty()) << name;
    }
    // Starts GStreamer, and the tracer with it. The graph's tear-down runs
    // on after it is let go: counted, its end would cancel out a pipeline
    // kept by a graph counted later.
    PlayOnce(clips.front());
    ASSERT_TRUE(testsupport::WaitFor([] { return GraphsBeingTornDown() == 0; }));
    GstTracer* tracer = LeaksTracer();
    ASSERT_NE(tracer, nullptr) << "GStreamer's leak tracer is not available";
    g_signal_emit_by_name(tracer, "activity-start-tracking");

    // Each open is checked once its graph is gone: what one open keeps,
    // every open keeps.
    for (const std::string& clip : clips) {
        PlayOnce(clip);
        ASSERT_TRUE(testsupport::WaitFor([] { return GraphsBeingTornDown() == 0; })) << "tear-down hangs: " << clip;
        // GStreamer may still drop its last reference a moment later; a
        // pipeline removed that nothing here made fails at once.
        int kept = 0;
        testsupport::WaitFor([&] {
            kept += PipelinesKeptSinceLastCall(tracer);
            return kept <= 0;
        });
        EXPECT_EQ(kept, 0) << "pipelines kept after " << clip;
    }
    g_signal_emit_by_name(tracer, "activity-stop-tracking");
    gst_object_unref(tracer);
}

}  // namespace
