#include "Power.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>

#include <atomic>
#include <fcntl.h>
#include <unistd.h>

namespace {

const char* const kService = "org.freedesktop.login1";
const char* const kPath = "/org/freedesktop/login1";
const char* const kInterface = "org.freedesktop.login1.Manager";

QDBusMessage ManagerCall(const char* method) {
    return QDBusMessage::createMethodCall(kService, kPath, kInterface, QString::fromLatin1(method));
}

// A login manager that does not answer soon is taken as one that refuses.
constexpr int kAnswerMillis = 5000;

class LogindBackend : public PowerBackend {
public:
    void PowerOff() override {
        QDBusMessage call = ManagerCall("PowerOff");
        // Not interactive: no password prompt; a refusal simply leaves us running.
        call << false;
        QDBusConnection::systemBus().send(call);
    }

    int Inhibit() override {
        QDBusMessage call = ManagerCall("Inhibit");
        call << QStringLiteral("idle:sleep") << QStringLiteral("Ostrade") << QStringLiteral("Converting video files")
             << QStringLiteral("block");
        QDBusReply<QDBusUnixFileDescriptor> reply = QDBusConnection::systemBus().call(call, QDBus::Block, kAnswerMillis);
        if (!reply.isValid() || !reply.value().isValid()) return -1;
        // The reply's descriptor closes with it; keep our own copy, which no
        // child program inherits: the block lasts exactly as long as we hold it.
        return ::fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 3);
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
