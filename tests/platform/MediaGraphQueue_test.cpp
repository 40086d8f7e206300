// ctest-labels: threads
// The graph's commands wait on its own thread while GStreamer is busy: what
// the caller reads meanwhile is where its commands go, not where the
// pipeline still stands.
#include "MediaGraph.h"
#include "PictureGate.h"
#include "TestSupport.h"
#include "WaitFor.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>

using namespace mediagraph;

namespace {

int argc = 1;
char arg0[] = "test";
char* argv[] = {arg0, nullptr};
// Never destroyed: Qt must not be torn down among the static destructors.
QApplication* app = new QApplication(argc, argv);

using testsupport::WaitFor;

template <typename T>
T* Get(IGraphBuilder* graph, InterfaceId id)
{
    void* p = nullptr;
    EXPECT_TRUE(graph->QueryInterface(id, &p));
    return static_cast<T*>(p);
}

constexpr MediaTime kSecond = 10000000;

// A picture held on its way to the sink holds the seek after it on the
// graph's thread (its flush waits for the held picture): the position read
// then, and a one-second step from it, count from that seek's place.
TEST(MediaGraphQueue, PositionWhileASeekWaitsIsWhereItGoes)
{
    testsupport::ClipSpec spec;
    spec.seconds = 4.0;
    spec.allKeyFrames = true;
    const std::string clip = testsupport::MakeClip(spec);
    ASSERT_FALSE(clip.empty());
    testsupport::PictureGate gate;
    testsupport::PictureGate::Opener opener{gate};
    gate.Open();
    SetGraphSinks(SinkChoice::Fake, SinkChoice::Fake);
    IGraphBuilder* builder = nullptr;
    ASSERT_TRUE(CreateFilterGraph(&builder));
    auto* control = Get<IMediaControl>(builder, InterfaceId::MediaControl);
    auto* seeking = Get<IMediaSeeking>(builder, InterfaceId::MediaSeeking);
    ASSERT_TRUE(builder->RenderFile(clip));
    control->Pause();
    MediaTime duration = 0;
    ASSERT_TRUE(WaitFor([&] { return seeking->GetDuration(&duration); }));

    gate.Close();
    MediaTime t = kSecond / 2;
    ASSERT_TRUE(seeking->SetPositions(&t, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning));
    ASSERT_TRUE(WaitFor([&] { return gate.Held() > 0; }));
    t = 3 * kSecond / 2;
    ASSERT_TRUE(seeking->SetPositions(&t, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning));
    MediaTime position = -1;
    EXPECT_TRUE(seeking->GetCurrentPosition(&position));
    EXPECT_EQ(position, 3 * kSecond / 2) << "the position snapped back";
    t = kSecond;
    ASSERT_TRUE(seeking->SetPositions(&t, AM_SEEKING_RelativePositioning, nullptr, AM_SEEKING_NoPositioning));
    EXPECT_TRUE(seeking->GetCurrentPosition(&position));
    EXPECT_EQ(position, 5 * kSecond / 2);

    gate.Open();
    EXPECT_TRUE(WaitFor([&] {
        return seeking->GetCurrentPosition(&position) && std::llabs(position - 5 * kSecond / 2) < kSecond / 10;
    })) << "the two steps ended at " << position;
    seeking->Release();
    control->Release();
    builder->Release();
}

}  // namespace
