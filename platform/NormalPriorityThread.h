// Work that must run at the program's normal priority although its caller
// may be the conversion worker, which runs at idle priority.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace platform {

// One thread, made on the thread that constructs it and so with that
// thread's scheduling: construct it while the program starts, and never
// destroy it (the thread waits on it). Run hands it one task at a time and
// waits for the task to end. An unprivileged thread at idle priority cannot
// raise itself or a thread it makes back out of it.
class NormalPriorityThread {
public:
    NormalPriorityThread();
    NormalPriorityThread(const NormalPriorityThread&) = delete;
    NormalPriorityThread& operator=(const NormalPriorityThread&) = delete;

    // Runs f on the thread and returns when it has run; runs it at once when
    // called on that thread.
    void Run(const std::function<void()>& f);

private:
    void Loop();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    const std::function<void()>* m_task = nullptr;
    bool m_done = false;
    std::thread::id m_threadId;
};

}  // namespace platform
