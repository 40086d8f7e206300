// Pumps the Qt event loop until a condition holds: false after 30 s.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <functional>

namespace testsupport {

inline bool WaitFor(const std::function<bool()>& done)
{
    QElapsedTimer timer;
    timer.start();
    // The loop sleeps until an event comes instead of spinning a processor
    // that the program under test needs; the tick wakes it for conditions no
    // event announces (another thread's flag, a file).
    QTimer tick;
    tick.start(10);
    while (!done()) {
        if (timer.elapsed() > 30000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

}  // namespace testsupport
