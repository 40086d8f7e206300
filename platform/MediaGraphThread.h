// A media graph's own thread: everything that waits on GStreamer or reads
// the file runs there, one command after another in the order asked, so the
// caller's thread never waits for it.
#pragma once

#include "MediaGraph.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace mediagraph::detail {

struct GraphCommand {
    enum Kind { Render, State, Stop, Seek, FindEnd, RenewSound, Reroute } kind;
    FilterState state = State_Stopped;
    MediaTime target = 0;
    unsigned flags = 0;
};

class GraphThread {
public:
    using Handler = std::function<void(const GraphCommand&)>;

    GraphThread() = default;
    GraphThread(const GraphThread&) = delete;
    GraphThread& operator=(const GraphThread&) = delete;
    ~GraphThread() { Quit(); }

    // Starts the thread; the handler carries out each command on it.
    void Start(Handler handler);
    void Enqueue(const GraphCommand& command);
    // Whether a seek is queued or being carried out.
    bool SeekWaiting();
    // Set once the graph goes away: long waits on its thread give up.
    bool Cancelled() const { return m_cancel; }
    const std::atomic<bool>& CancelFlag() const { return m_cancel; }
    // Cancels what runs, drops what waits and joins the thread.
    void Quit();
    // Cancels what runs and drops what waits without waiting for the thread:
    // last then runs on it, and may delete this object. Without a thread,
    // last runs here and now.
    void Retire(std::function<void()> last);
    // Retired threads whose last command has not finished yet.
    static int RetiredAtWork();

private:
    void Work();

    Handler m_handler;
    std::function<void()> m_last;
    std::thread m_thread;
    std::atomic<bool> m_cancel{false};
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::deque<GraphCommand> m_commands;
    int m_seeksWaiting = 0;  // queued or being carried out
    bool m_quit = false;
};

}  // namespace mediagraph::detail
