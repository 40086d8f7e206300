// Hands work to the UI thread (the thread of the application object).
// The hand-over goes through a queue under a standard mutex and a condition
// variable, so that thread checkers see the order between the two threads;
// Qt's own event queue and blocking calls synchronise in ways they cannot see.
#pragma once

#include <functional>

namespace platform {

// Runs f on the UI thread and returns when it has run: directly when called
// there, otherwise queued and waited for.
void RunOnUiThread(const std::function<void()>& f);

// Queues f for the UI thread and returns at once (directly queued also when
// called there, so the caller's stack has unwound before f runs).
void PostToUiThread(std::function<void()> f);

}  // namespace platform
