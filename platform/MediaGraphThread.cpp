#include "MediaGraphThread.h"

namespace mediagraph::detail {

void GraphThread::Start(Handler handler)
{
    m_handler = std::move(handler);
    m_thread = std::thread([this] { Work(); });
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
