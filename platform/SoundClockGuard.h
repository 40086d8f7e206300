// PulseAudio's client library (also under PipeWire's PulseAudio service)
// now and then reads its stream's time as a negative count after a pause,
// a flushing seek and play, and keeps reading it until the stream is made
// anew. GStreamer's PulseAudio sink turns that into a time centuries
// ahead, which its clock, never going back, keeps: the sound is written
// that far ahead, the server drops it and the graph waits for good,
// whichever clock times the graph. Such a reading is left out (the clock
// keeps its last time) and the graph makes its sound stream anew.
#pragma once

#include <gst/gst.h>

#include <cstdint>
#include <functional>
#include <mutex>

namespace mediagraph::detail {

class SoundClockGuard {
public:
    // renewSound asks the graph for a new sound stream; nowUs is the
    // monotonic time in microseconds the guard starts at.
    SoundClockGuard(std::function<void()> renewSound, int64_t nowUs);
    // Takes the clock's reading at nowUs: the reading, or
    // GST_CLOCK_TIME_NONE for one left out.
    GstClockTime Filter(GstClockTime reading, int64_t nowUs);

private:
    std::function<void()> m_renewSound;
    std::mutex m_mutex;
    GstClockTime m_lastGood = 0;
    int64_t m_lastGoodAtUs;
    bool m_told = false;
};

// Guards the clock of a PulseAudio sink that autoaudiosink has just chosen;
// any other element is left as it is.
void GuardSoundClock(GstElement* element, std::function<void()> renewSound);

}  // namespace mediagraph::detail
