// The sound clock's guard, fed readings as a sound server's clock gives them:
// a reading far ahead of the time that has passed is left out and asks once
// for a new sound stream, however long such readings go on.
#include "SoundClockGuard.h"

#include <gtest/gtest.h>

using mediagraph::detail::SoundClockGuard;

namespace {

constexpr int64_t kMsUs = 1000;
constexpr GstClockTime kMs = GST_MSECOND;
// What PulseAudio's negative count becomes: centuries ahead.
constexpr GstClockTime kCenturies = GstClockTime(1) << 62;

TEST(SoundClockGuard, ReadingsThatKeepPaceWithTimePassThrough)
{
    int renewals = 0;
    SoundClockGuard guard([&] { ++renewals; }, 0);
    for (int64_t ms : {0, 40, 80, 500, 2500})
        EXPECT_EQ(guard.Filter(GstClockTime(ms) * kMs, ms * kMsUs), GstClockTime(ms) * kMs) << ms;
    EXPECT_EQ(guard.Filter(GST_CLOCK_TIME_NONE, 2600 * kMsUs), GST_CLOCK_TIME_NONE);
    EXPECT_EQ(renewals, 0);
}

TEST(SoundClockGuard, AReadingFarAheadIsLeftOutAndAsksForANewStreamOncePerRun)
{
    int renewals = 0;
    SoundClockGuard guard([&] { ++renewals; }, 0);
    EXPECT_EQ(guard.Filter(100 * kMs, 100 * kMsUs), 100 * kMs);
    // After a pause, a seek and play: readings centuries ahead, again and again.
    for (int64_t ms = 120; ms <= 400; ms += 20)
        EXPECT_EQ(guard.Filter(kCenturies, ms * kMsUs), GST_CLOCK_TIME_NONE) << ms;
    EXPECT_EQ(renewals, 1) << "each run of bad readings asks for one new sound stream";
    // The new stream reads sound times again; a later slip asks anew.
    EXPECT_EQ(guard.Filter(120 * kMs, 420 * kMsUs), 120 * kMs);
    EXPECT_EQ(guard.Filter(kCenturies, 440 * kMsUs), GST_CLOCK_TIME_NONE);
    EXPECT_EQ(renewals, 2);
}

}  // namespace
