/*
 * Wraps a pulsesink audio clock's read function so that every reading passes through
 * SoundClockGuard::Filter. Filter drops a forward jump larger than twice the elapsed real time
 * plus one second. It reports the first such jump through renewSound and answers
 * GST_CLOCK_TIME_NONE instead. GuardSoundClock swaps the clock's function, data and destroy notify
 * under the object lock. The replacement notify runs the original one, then deletes the wrapper.
 */
#include "SoundClockGuard.h"

#include "ThreadOrder.h"

#include <gst/audio/gstaudiobasesink.h>
#include <gst/audio/gstaudioclock.h>

namespace mediagraph::detail {

SoundClockGuard::SoundClockGuard(std::function<void()> renewSound, int64_t nowUs)
    : m_renewSound(std::move(renewSound)), m_lastGoodAtUs(nowUs)
{
}

GstClockTime SoundClockGuard::Filter(GstClockTime reading, int64_t nowUs)
{
    if (!GST_CLOCK_TIME_IS_VALID(reading))
        return reading;
    std::lock_guard<std::mutex> lock(m_mutex);
    // Example: the last good reading was 5 s and 0.5 s of real time has passed. The limit is
    // 2×0.5+1 = 2 s, so 7 s passes and 7.1 s is dropped.
    const GstClockTime realTime = GstClockTime(nowUs - m_lastGoodAtUs) * GST_USECOND;
    // Readings equal to or behind the last good one are always accepted and become the new
    // baseline.
    if (reading > m_lastGood && reading - m_lastGood > 2 * realTime + GST_SECOND) {
        // renewSound fires once per run of rejected readings; the next accepted reading clears
        // m_told.
        if (!m_told)
            m_renewSound();
        m_told = true;
        return GST_CLOCK_TIME_NONE;
    }
    m_told = false;
    m_lastGood = reading;
    m_lastGoodAtUs = nowUs;
    return reading;
}

namespace {

// Stands between the sink's clock and the function that reads it.
struct InstalledGuard {
    GstAudioClockGetTimeFunc read;
    gpointer data;
    GDestroyNotify destroy;
    SoundClockGuard guard;
};

GstClockTime GuardedSoundTime(GstClock* clock, gpointer data)
{
    platform::LibraryCallback callback;
    auto* installed = static_cast<InstalledGuard*>(data);
    // Answers nothing once the sink has let its stream go (the graph then too).
    const GstClockTime t = installed->read(clock, installed->data);
    return installed->guard.Filter(t, g_get_monotonic_time());
}

}  // namespace

void GuardSoundClock(GstElement* element, std::function<void()> renewSound)
{
    GstElementFactory* factory = gst_element_get_factory(element);
    if (!factory || g_strcmp0(GST_OBJECT_NAME(factory), "pulsesink") != 0 || !GST_IS_AUDIO_BASE_SINK(element))
        return;
    GstClock* provided = GST_AUDIO_BASE_SINK(element)->provided_clock;
    if (!provided || !GST_IS_AUDIO_CLOCK(provided))
        return;
    // Just made, so nothing reads the clock yet.
    GstAudioClock* clock = GST_AUDIO_CLOCK(provided);
    GST_OBJECT_LOCK(clock);
    // A clock already wrapped is left alone, so a second call neither nests guards nor keeps its
    // renewSound.
    if (clock->func != &GuardedSoundTime) {
        auto* installed =
            new InstalledGuard{clock->func, clock->user_data, clock->destroy_notify,
                               SoundClockGuard(std::move(renewSound), g_get_monotonic_time())};
        clock->func = &GuardedSoundTime;
        clock->user_data = installed;
        // A capture-free lambda converts to the plain GDestroyNotify pointer the clock stores.
        clock->destroy_notify = [](gpointer data) {
            platform::LibraryCallback callback;
            auto* installed = static_cast<InstalledGuard*>(data);
            if (installed->destroy)
                installed->destroy(installed->data);
            delete installed;
        };
    }
    GST_OBJECT_UNLOCK(clock);
}

}  // namespace mediagraph::detail
