// GStreamer, GLib and Qt hand work between threads through queues, thread
// pools and locks of their own that thread checkers cannot see (atomics and
// futexes in code not built for them). Where our data travel that way, these
// make the order visible: the handing thread calls HandOver() after its last
// write, the taking thread before its first read. It is one sequentially
// consistent atomic operation, a real order between the two threads.
#pragma once

namespace platform {

void HandOver();

// For a callback on a library's thread: takes what was handed over before
// it started and hands over what it did once it returns.
class LibraryCallback {
public:
    LibraryCallback() { HandOver(); }
    ~LibraryCallback() { HandOver(); }
    LibraryCallback(const LibraryCallback&) = delete;
    LibraryCallback& operator=(const LibraryCallback&) = delete;
};

}  // namespace platform
