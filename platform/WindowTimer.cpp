/*
 * Keeps each timer as a QTimer child of its window, found again by an object name built from the
 * id, so the window's children are the only registry and deleting the window deletes its timers.
 * KillTimer clears the name before the deferred deletion, so a SetTimer with the same id made
 * before then gets a fresh timer.
 */
#include "WindowTimer.h"

#include <QTimer>

namespace platform {

namespace {

QString TimerName(unsigned id) { return QStringLiteral("platform-window-timer-%1").arg(id); }

QTimer* FindTimer(const QObject* window, unsigned id)
{
    return window ? window->findChild<QTimer*>(TimerName(id), Qt::FindDirectChildrenOnly) : nullptr;
}

}  // namespace

unsigned SetTimer(QObject* window, unsigned id, unsigned elapseMs, TimerHandler onTick)
{
    if (!window || id == 0)
        return 0;
    QTimer* timer = FindTimer(window, id);
    if (!timer) {
        timer = new QTimer(window);
        timer->setObjectName(TimerName(id));
    }
    // Drops the old tick connection so that a restart calls only the new handler.
    timer->disconnect();
    QObject::connect(timer, &QTimer::timeout, window, [id, onTick = std::move(onTick)] {
        if (onTick)
            onTick(id);
    });
    timer->start(static_cast<int>(elapseMs));
    return id;
}

bool KillTimer(QObject* window, unsigned id)
{
    QTimer* timer = FindTimer(window, id);
    if (!timer)
        return false;
    timer->stop();
    timer->deleteLater();
    timer->setObjectName(QString());
    return true;
}

bool IsTimerRunning(const QObject* window, unsigned id)
{
    QTimer* timer = FindTimer(window, id);
    return timer && timer->isActive();
}

}  // namespace platform
