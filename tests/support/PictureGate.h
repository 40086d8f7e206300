// Holds every picture on its way to the sinks of the media graphs made while
// it lives, until it opens: those graphs cannot show a picture nor finish
// building meanwhile, however fast the machine.
#pragma once

#include "MediaGraph.h"

#include <condition_variable>
#include <mutex>

namespace testsupport {

struct PictureGate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    int held = 0;  // pictures that reached the gate while it was shut
    PictureGate()
    {
        mediagraph::SetBufferObserver([this](bool video, int64_t, int64_t) {
            std::unique_lock<std::mutex> lock(mutex);
            if (video && !open) {
                ++held;
                opened.wait(lock, [this] { return open; });
            }
        });
    }
    int Held()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return held;
    }
    bool IsOpen()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return open;
    }
    ~PictureGate() { mediagraph::SetBufferObserver({}); }
    void Open()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            open = true;
        }
        opened.notify_all();
    }
    // Holds the pictures that come from now on.
    void Close()
    {
        std::lock_guard<std::mutex> lock(mutex);
        open = false;
    }
    // Opens the gate on the way out, before the graphs made after the gate go.
    struct Opener {
        PictureGate& gate;
        ~Opener() { gate.Open(); }
    };
};

}  // namespace testsupport
