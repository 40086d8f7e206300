// A deliberate race for the thread checker, run by ThreadChecker_test: one of
// our callbacks on a library's thread and main both bump a plain counter.
// The modes say where the callback runs; those ending in "-locked" guard the
// counter with our own mutex and must stay silent; "two-graphs-buffers" adds
// the hand-overs of the buffers each callback reads, which must order the two
// graphs' threads no more than the graphs' own do.
#include "ThreadOrder.h"

#include <QCoreApplication>
#include <QThread>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace {

int g_counter = 0;
std::mutex g_mutex;
bool g_locked = false;
// Each callback also takes its buffer's hand-overs, as the sinks' pad probes do.
bool g_bufferKeys = false;

__attribute__((noinline)) void Bump()
{
    if (g_locked) {
        std::lock_guard<std::mutex> lock(g_mutex);
        ++g_counter;
    } else {
        ++g_counter;
    }
}

GstFlowReturn RaceProbeNewSample(GstAppSink* sink, gpointer)
{
    if (GstSample* sample = gst_app_sink_pull_sample(sink))
        gst_sample_unref(sample);
    Bump();
    return GST_FLOW_OK;
}

// Two graphs: each callback takes its own graph's hand-overs, as every
// callback of a media graph does.
alignas(64) char g_graphs[2][64];

GstFlowReturn RaceProbeGraphSample(GstAppSink* sink, gpointer graph)
{
    platform::LibraryCallback callback(graph);
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (sample && g_bufferKeys) {
        platform::LibraryCallback memory(platform::BufferKey(gst_sample_get_buffer(sample)));
        if (graph == g_graphs[0])
            Bump();
    } else if (graph == g_graphs[0]) {
        Bump();
    }
    if (sample)
        gst_sample_unref(sample);
    return GST_FLOW_OK;
}

GstPadProbeReturn RaceProbeBuffer(GstPad*, GstPadProbeInfo*, gpointer)
{
    Bump();
    return GST_PAD_PROBE_OK;
}

// Plays a short test pattern while main bumps the counter; false on failure.
bool RunPipeline(bool padProbe)
{
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(
        padProbe ? "videotestsrc num-buffers=20 ! video/x-raw,width=64,height=48 ! fakesink name=sink"
                 : "videotestsrc num-buffers=20 ! video/x-raw,width=64,height=48 ! appsink name=sink",
        &error);
    if (!pipeline) {
        std::fprintf(stderr, "pipeline: %s\n", error ? error->message : "?");
        return false;
    }
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    if (padProbe) {
        GstPad* pad = gst_element_get_static_pad(sink, "sink");
        gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, &RaceProbeBuffer, nullptr, nullptr);
        gst_object_unref(pad);
    } else {
        GstAppSinkCallbacks callbacks{};
        callbacks.new_sample = &RaceProbeNewSample;
        gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, nullptr, nullptr);
    }
    gst_object_unref(sink);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    bool ended = false;
    for (int i = 0; i < 6000 && !ended; ++i) {
        Bump();
        GstMessage* message = gst_bus_timed_pop_filtered(
            bus, 10 * GST_MSECOND, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        if (message) {
            ended = GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
            gst_message_unref(message);
            if (!ended)
                break;
        }
    }
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return ended;
}

GstElement* GraphPipeline(const char* buffers, bool sync, void* graph)
{
    const std::string description = std::string("videotestsrc num-buffers=") + buffers +
                                    " ! video/x-raw,width=64,height=48 ! appsink name=sink sync=" +
                                    (sync ? "true" : "false");
    GstElement* pipeline = gst_parse_launch(description.c_str(), nullptr);
    if (!pipeline)
        return nullptr;
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = &RaceProbeGraphSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, graph, nullptr);
    gst_object_unref(sink);
    return pipeline;
}

// The first graph's callback races with main, while the second graph's
// callbacks run and main hands over to the second graph (as the UI thread
// does around its state changes): no order between the racing two.
bool RunTwoGraphs()
{
    // The second as fast as it goes: its callbacks fall between any two
    // steps of the others, so whatever orders them through it, hides the race.
    GstElement* first = GraphPipeline("20", true, g_graphs[0]);
    GstElement* second = GraphPipeline("-1", false, g_graphs[1]);
    if (!first || !second)
        return false;
    platform::HandOver(g_graphs[1]);
    gst_element_set_state(second, GST_STATE_PLAYING);
    platform::HandOver(g_graphs[1]);
    platform::HandOver(g_graphs[0]);
    gst_element_set_state(first, GST_STATE_PLAYING);
    platform::HandOver(g_graphs[0]);
    GstBus* bus = gst_element_get_bus(first);
    bool ended = false;
    for (int i = 0; i < 6000 && !ended; ++i) {
        platform::HandOver(g_graphs[1]);
        Bump();
        platform::HandOver(g_graphs[1]);
        GstMessage* message = gst_bus_timed_pop_filtered(
            bus, 10 * GST_MSECOND, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        if (message) {
            ended = GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
            gst_message_unref(message);
            if (!ended)
                break;
        }
    }
    gst_object_unref(bus);
    for (GstElement* pipeline : {first, second}) {
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
    }
    return ended;
}

__attribute__((noinline)) void RaceProbeThread()
{
    for (int i = 0; i < 100; ++i)
        Bump();
}

bool RunQtThread(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QThread* thread = QThread::create(&RaceProbeThread);
    thread->start();
    for (int i = 0; i < 100; ++i)
        Bump();
    bool done = thread->wait(60000);
    delete thread;
    return done;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    bool ok = false;
    if (mode == "qthread") {
        ok = RunQtThread(argc, argv);
    } else {
        gst_init(&argc, &argv);
        g_locked = mode == "appsink-locked" || mode == "two-graphs-locked";
        g_bufferKeys = mode == "two-graphs-buffers";
        if (mode == "appsink" || mode == "appsink-locked")
            ok = RunPipeline(false);
        else if (mode == "two-graphs" || mode == "two-graphs-locked" || mode == "two-graphs-buffers")
            ok = RunTwoGraphs();
        else if (mode == "pad-probe")
            ok = RunPipeline(true);
        else
            std::fprintf(stderr, "unknown mode '%s'\n", mode.c_str());
    }
    std::printf("counter %d\n", g_counter);
    return ok ? 0 : 1;
}
