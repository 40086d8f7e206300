// Window timers by id: a window runs at most one timer per id; each tick
// calls the handler on the window's thread with the id. Setting an id that
// runs already restarts it with the new period and handler.
#pragma once

#include <functional>

class QObject;

namespace platform {

using TimerHandler = std::function<void(unsigned id)>;

// Returns the id (never 0) on success, 0 without a window or an id of 0.
unsigned SetTimer(QObject* window, unsigned id, unsigned elapseMs, TimerHandler onTick);
// False when the window has no timer with that id.
bool KillTimer(QObject* window, unsigned id);
// Whether the window's timer with that id runs.
bool IsTimerRunning(const QObject* window, unsigned id);

}  // namespace platform
