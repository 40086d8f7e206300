#include "UiThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <condition_variable>
#include <deque>
#include <mutex>

namespace platform {
namespace {

std::mutex g_mutex;
std::condition_variable g_done;
std::deque<std::function<void()>> g_tasks;

// Lives in the UI thread and runs what the queue holds.
class Dispatcher : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE void Drain()
    {
        for (;;) {
            std::function<void()> task;
            {
                std::lock_guard<std::mutex> lock(g_mutex);
                if (g_tasks.empty())
                    return;
                task = std::move(g_tasks.front());
                g_tasks.pop_front();
            }
            task();
        }
    }
};

Dispatcher* TheDispatcher()
{
    static Dispatcher* dispatcher = [] {
        auto* d = new Dispatcher;
        d->moveToThread(QCoreApplication::instance()->thread());
        return d;
    }();
    return dispatcher;
}

// Made with the application object, on its thread: made by another thread,
// the dispatcher would reach the UI thread only through Qt's queue, an order
// thread checkers cannot see.
void MakeDispatcher()
{
    TheDispatcher();
}
Q_COREAPP_STARTUP_FUNCTION(MakeDispatcher)

void Enqueue(std::function<void()> task)
{
    Dispatcher* d = TheDispatcher();
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_tasks.push_back(std::move(task));
    }
    // Named, so that no object of ours travels through Qt's event queue.
    QMetaObject::invokeMethod(d, "Drain", Qt::QueuedConnection);
}

}  // namespace

void RunOnUiThread(const std::function<void()>& f)
{
    if (!f || !QCoreApplication::instance())
        return;
    if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
        f();
        return;
    }
    bool finished = false;
    Enqueue([&] {
        f();
        std::lock_guard<std::mutex> lock(g_mutex);
        finished = true;
        g_done.notify_all();
    });
    std::unique_lock<std::mutex> lock(g_mutex);
    g_done.wait(lock, [&] { return finished; });
}

void PostToUiThread(std::function<void()> f)
{
    if (!f || !QCoreApplication::instance())
        return;
    Enqueue(std::move(f));
}

}  // namespace platform

#include "UiThread.moc"
