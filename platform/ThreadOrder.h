// GStreamer, GLib and Qt hand work between threads through queues, thread
// pools and locks of their own that thread checkers cannot see (atomics and
// futexes in code not built for them). Where our data travel that way, these
// make the order visible: the handing thread hands over after its last
// write, the taking thread before its first read, both naming what they
// share (a graph, a sound clock's guard). Each is one sequentially consistent
// atomic operation on a counter of that object's, a real order between the
// two threads and no others: what the threads of other graphs do meanwhile
// orders nothing, so a race in one graph's callback is still reported.
#pragma once

namespace platform {

// Counters are taken by the object's address from a fixed table, never
// written by anything but these operations: a thread may take one first
// without being ordered after the object's making. Two objects may now and
// then share a counter; that orders more, never less.
void HandOver(const void* shared);

// Media buffers and their memory, which GLib's allocators hand from one
// graph's threads to another's once the libraries let them go: keyed by
// their own address, so what one thread did there is handed to whoever next
// gets memory at that place, and the graphs are ordered by nothing else.
inline const void* BufferKey(const void* memory)
{
    return memory;
}

// For a callback on a library's thread: takes what was handed over before it
// started and hands over what it did once it returns.
class LibraryCallback {
public:
    explicit LibraryCallback(const void* shared) : m_shared(shared) { HandOver(m_shared); }
    ~LibraryCallback() { HandOver(m_shared); }
    LibraryCallback(const LibraryCallback&) = delete;
    LibraryCallback& operator=(const LibraryCallback&) = delete;

private:
    const void* m_shared;
};

}  // namespace platform
