// ctest-labels: threads
// A released graph leaves nothing of its GStreamer pipeline behind, whichever
// way it played (playbin, or the pipeline FFmpeg's libraries feed), so that
// opening the preview again and again does not grow the program. GStreamer's
// own leak tracer counts the pipelines alive.
#include "FormatClips.h"
#include "MediaGraph.h"
#include "TestSupport.h"
#include "WaitFor.h"

#include <QApplication>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <cstdlib>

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
    // Starts GStreamer, and the tracer with it.
    PlayOnce(clips.front());
    GstTracer* tracer = LeaksTracer();
    ASSERT_NE(tracer, nullptr) << "GStreamer's leak tracer is not available";
    g_signal_emit_by_name(tracer, "activity-start-tracking");

    // Each open is checked: what one open keeps, every open keeps.
    int kept = 0;
    for (const std::string& clip : clips) {
        PlayOnce(clip);
        ASSERT_TRUE(testsupport::WaitFor([&] {
            kept += PipelinesKeptSinceLastCall(tracer);
            return kept == 0;
        })) << kept << " pipelines kept after " << clip;
    }
    g_signal_emit_by_name(tracer, "activity-stop-tracking");
    gst_object_unref(tracer);
}

}  // namespace
