/*
 * Runs callers' tasks one at a time on a detached worker. Run waits until the slot is free, posts
 * a pointer to the task and waits until Loop sets m_done; Loop runs the task with the lock
 * released.
 */
#include "NormalPriorityThread.h"

#include <csignal>
#include <pthread.h>
#include <sched.h>

namespace platform {

NormalPriorityThread::NormalPriorityThread()
{
    std::thread thread([this] { Loop(); });
    // A task that calls Run again then runs inline instead of waiting on itself.
    m_threadId = thread.get_id();
    thread.detach();
}

void NormalPriorityThread::Run(const std::function<void()>& f)
{
    if (!f)
        return;
    if (std::this_thread::get_id() == m_threadId) {
        f();
        return;
    }
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [&] { return m_task == nullptr; });
    // Only a pointer is stored; f lives in the caller's frame, which lasts until m_done is seen.
    m_task = &f;
    m_done = false;
    m_wake.notify_all();
    m_wake.wait(lock, [&] { return m_done; });
    m_task = nullptr;
    m_idle.notify_one();
}

void NormalPriorityThread::Loop()
{
    // Normal priority, even if the thread that made it had been lowered.
    sched_param param {};
    pthread_setschedparam(pthread_self(), SCHED_OTHER, &param);
    // Signals are for the program's own threads.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [&] { return m_task != nullptr && !m_done; });
        const std::function<void()>* task = m_task;
        lock.unlock();
        (*task)();
        lock.lock();
        m_done = true;
        m_wake.notify_all();
    }
}

}  // namespace platform
