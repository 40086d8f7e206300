#include "Power.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>

#include <atomic>
#include <unistd.h>

namespace {

const char* const kService = "org.freedesktop.login1";
const char* const kPath = "/org/freedesktop/login1";
const char* const kInterface = "org.freedesktop.login1.Manager";

class LogindBackend : public PowerBackend {
public:
    void PowerOff() override {
        QDBusInterface manager(kService, kPath, kInterface, QDBusConnection::systemBus());
        if (!manager.isValid()) return;
        // Not interactive: no password prompt; a refusal simply leaves us running.
        manager.call(QDBus::NoBlock, QStringLiteral("PowerOff"), false);
    }

    int Inhibit() override {
        QDBusInterface manager(kService, kPath, kInterface, QDBusConnection::systemBus());
        if (!manager.isValid()) return -1;
        QDBusReply<QDBusUnixFileDescriptor> reply =
            manager.call(QStringLiteral("Inhibit"), QStringLiteral("idle:sleep"), QStringLiteral("Ostrade"),
                         QStringLiteral("Converting video files"), QStringLiteral("block"));
        if (!reply.isValid() || !reply.value().isValid()) return -1;
        // The reply's descriptor closes with it; keep our own copy.
        return ::dup(reply.value().fileDescriptor());
    }

    void Release(int handle) override {
        if (handle >= 0) ::close(handle);
    }
};

std::atomic<PowerBackend*> g_backend{nullptr};

}  // namespace

PowerBackend& SystemPowerBackend() {
    static LogindBackend backend;
    return backend;
}

PowerBackend* SetPowerBackend(PowerBackend* backend) {
    return g_backend.exchange(backend);
}

PowerBackend& CurrentPowerBackend() {
    PowerBackend* b = g_backend.load();
    return b ? *b : SystemPowerBackend();
}

void ShutDownWindows() {
    CurrentPowerBackend().PowerOff();
}

CPowerSaveBlocker::CPowerSaveBlocker() : m_backend(&CurrentPowerBackend()) {
    m_handle = m_backend->Inhibit();
}

CPowerSaveBlocker::~CPowerSaveBlocker() {
    if (m_handle >= 0) m_backend->Release(m_handle);
}
