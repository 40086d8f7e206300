// Power: turning the computer off and holding off idle and sleep while a
// batch runs, through systemd-logind. Tests install a fake backend so that no
// test ever reaches the real power-off.
#pragma once

#include <memory>

class PowerBackend {
public:
    virtual ~PowerBackend() = default;
    // Asks for the computer to be turned off; a refusal is not reported.
    virtual void PowerOff() = 0;
    // Takes an idle/sleep inhibitor; returns its handle (>= 0) or -1.
    virtual int Inhibit() = 0;
    // Gives up an inhibitor taken by Inhibit.
    virtual void Release(int handle) = 0;
};

// The logind backend (the default).
PowerBackend& SystemPowerBackend();
// Replaces the backend for the whole process; nullptr restores logind.
// Returns the previous one.
PowerBackend* SetPowerBackend(PowerBackend* backend);
PowerBackend& CurrentPowerBackend();

// Turns the computer off; whatever the system answers, the program goes on.
void ShutDownWindows();

// Keeps the system from idling or sleeping for its lifetime.
class CPowerSaveBlocker {
public:
    CPowerSaveBlocker();
    virtual ~CPowerSaveBlocker();
    CPowerSaveBlocker(const CPowerSaveBlocker&) = delete;
    CPowerSaveBlocker& operator=(const CPowerSaveBlocker&) = delete;
    bool IsHolding() const { return m_handle >= 0; }

private:
    PowerBackend* m_backend;
    int m_handle = -1;
};
