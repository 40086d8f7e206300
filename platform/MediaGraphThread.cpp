#include "MediaGraphThread.h"

#include <chrono>
#include <cstdio>

namespace mediagraph::detail {

namespace {

// How long the process waits on its way out for tear-downs still running.
constexpr std::chrono::seconds kExitWait{5};

// Retired graphs' threads still at work. The process waits for them on its
// way out, so that no tear-down is cut off halfway; one that hangs (a
// decoder that never lets go) is given up on after a while, with a line
// saying so, instead of keeping the program from ending.
class RetiredThreads {
public:
    void Add()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_running;
    }
    void Done()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (--m_running == 0)
            m_none.notify_all();
    }
    int Running()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_running;
    }
    void AwaitAtExit()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_none.wait_for(lock, kExitWait, [this] { return m_running == 0; }))
            std::fprintf(stderr, "media graph: %d tear-down(s) still running at exit, not waited for\n", m_running);
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_none;
    int m_running = 0;
};

RetiredThreads& Retired()
{
    // Never destroyed: a tear-down given up on may still end meanwhile.
    static RetiredThreads* threads = new RetiredThreads;
    static struct ExitWait {
        RetiredThreads* threads;
        ~ExitWait() { threads->AwaitAtExit(); }
    } exitWait{threads};
    return *threads;
}

}  // namespace

void GraphThread::Start(Handler handler)
{
    m_handler = std::move(handler);
    m_thread = std::thread([this] {
        Work();
        std::function<void()> last;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            last = std::move(m_last);
        }
        if (!last)
            return;
        // May delete this object: nothing of it is touched after.
        last();
        Retired().Done();
    });
}

int GraphThread::RetiredAtWork()
{
    return Retired().Running();
}

void GraphThread::Retire(std::function<void()> last)
{
    if (!m_thread.joinable()) {
        last();
        return;
    }
    Retired().Add();
    // Detached first: once told, the thread may delete this object.
    m_thread.detach();
    m_cancel = true;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_quit = true;
    m_last = std::move(last);
    m_arrived.notify_one();
}

void GraphThread::Enqueue(const GraphCommand& command)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Only the newest of seeks in a row matters (a slider being dragged).
        if (command.kind == GraphCommand::Seek && !m_commands.empty() &&
            m_commands.back().kind == GraphCommand::Seek) {
            m_commands.back() = command;
        } else {
            m_commands.push_back(command);
            if (command.kind == GraphCommand::Seek)
                ++m_seeksWaiting;
        }
    }
    m_arrived.notify_one();
}

bool GraphThread::SeekWaiting()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_seeksWaiting > 0;
}

void GraphThread::Quit()
{
    if (!m_thread.joinable())
        return;
    m_cancel = true;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_quit = true;
    }
    m_arrived.notify_one();
    m_thread.join();
}

void GraphThread::Work()
{
    for (;;) {
        GraphCommand command{GraphCommand::Render};
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_arrived.wait(lock, [this] { return m_quit || !m_commands.empty(); });
            if (m_quit)
                return;
            command = m_commands.front();
            m_commands.pop_front();
        }
        m_handler(command);
        if (command.kind == GraphCommand::Seek) {
            std::lock_guard<std::mutex> lock(m_mutex);
            --m_seeksWaiting;
        }
    }
}

}  // namespace mediagraph::detail
