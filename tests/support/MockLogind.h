// A private system bus with a mock login manager (python-dbusmock's logind
// template) for the whole test process, run by private_logind.py. From the
// first Get on, the process's system bus is that private one, so no test can
// reach the real power-off. Only for tests that link the platform layer.
#pragma once

#include "ProcessSpawn.h"
#include "TestSupport.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QThread>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace testsupport {

struct Inhibitor {
    std::string what, who, why, mode;
};

class MockLogind {
public:
    // The manager of this process, started on the first call; null when the
    // machine lacks dbus-daemon or python3-dbusmock, or the bus did not come
    // up (*why then says which).
    static MockLogind* Get(std::string* why) {
        static std::string reason;
        static std::unique_ptr<MockLogind> instance = Start(&reason);
        if (why) *why = reason;
        return instance.get();
    }

    ~MockLogind() {
        if (m_input >= 0) close(m_input);  // the script takes the bus and the manager down
        if (m_pid > 0) WaitProcess(m_pid);
    }

    // The manager's calls of `method` since the last ClearCalls, as its log
    // writes them: the name, then the arguments (PowerOff False). Every call
    // this process made before is in: the manager answers in order.
    std::vector<std::string> Calls(const std::string& method) const {
        Inhibitors();
        std::ifstream log(m_callLog);
        log.seekg(m_from);
        std::vector<std::string> calls;
        std::string line;
        while (std::getline(log, line)) {
            const auto space = line.find(' ');  // after the time stamp
            if (space == std::string::npos) continue;
            const std::string call = line.substr(space + 1);
            // The manager also logs the refusals it raised: they are no calls of their own.
            if (call.rfind(method + " raised: ", 0) == 0) continue;
            if (call == method || call.rfind(method + " ", 0) == 0) calls.push_back(call);
        }
        return calls;
    }

    void ClearCalls() {
        std::error_code ec;
        m_from = static_cast<std::streamoff>(std::filesystem::file_size(m_callLog, ec));
    }

    // The inhibitors the manager holds now: an inhibitor goes when the last
    // copy of its descriptor is closed.
    std::vector<Inhibitor> Inhibitors() const {
        const QDBusMessage reply = QDBusConnection::systemBus().call(QDBusMessage::createMethodCall(
            "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
            "ListInhibitors"));
        std::vector<Inhibitor> held;
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return held;
        const QDBusArgument list = reply.arguments().at(0).value<QDBusArgument>();
        list.beginArray();
        while (!list.atEnd()) {
            QString what, who, why, mode;
            uint uid = 0, pid = 0;
            list.beginStructure();
            list >> what >> who >> why >> mode >> uid >> pid;
            list.endStructure();
            held.push_back({what.toStdString(), who.toStdString(), why.toStdString(), mode.toStdString()});
        }
        list.endArray();
        return held;
    }

    // The manager notices a closed descriptor on its own time: waits (at most
    // a minute) until it holds `count` inhibitors.
    bool WaitForInhibitors(size_t count) const {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (Inhibitors().size() != count) {
            if (std::chrono::steady_clock::now() > until) return false;
            QThread::msleep(10);
        }
        return true;
    }

    // Makes the manager refuse every inhibitor until Reset.
    void RefuseInhibitors() const {
        MockCall("AddMethod", {"org.freedesktop.login1.Manager", "Inhibit", "ssss", "h",
                               "raise dbus.exceptions.DBusException('refused', "
                               "name='org.freedesktop.DBus.Error.AccessDenied')"});
    }
    void Reset() const { MockCall("Reset", {}); }

private:
    static std::unique_ptr<MockLogind> Start(std::string* why) {
        // Before anything else: should the private bus not come up, the real
        // one stays out of reach all the same.
        setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/ostrade-test-system-bus", 1);
        const std::string python = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
        // Lets the tests' fall-back for a machine without the mock be tried anywhere.
        if (const char* off = std::getenv("OSTRADE_TEST_NO_LOGIND"); off && *off) {
            *why = "the mock login manager is turned off (OSTRADE_TEST_NO_LOGIND)";
            return nullptr;
        }
        if (RunProgram({"dbus-daemon", "--version"}) != 0) {
            *why = "dbus-daemon is not installed";
            return nullptr;
        }
        if (RunProgram({python, "-c", "import dbusmock"}) != 0) {
            *why = "python3-dbusmock is not installed";
            return nullptr;
        }
        auto mock = std::unique_ptr<MockLogind>(new MockLogind);
        const auto dir = MakeTempDir("logind");
        mock->m_callLog = (dir / "calls.log").string();
        int input[2], output[2];
        if (MakePipe(input) != 0 || MakePipe(output) != 0) {
            *why = "no pipe for the private bus";
            return nullptr;
        }
        const int rc = SpawnProcess({python, SourceDir() + "tests/support/private_logind.py", mock->m_callLog,
                                     (dir / "daemon.log").string()},
                                    input[0], output[1], &mock->m_pid);
        close(input[0]);
        close(output[1]);
        mock->m_input = input[1];
        std::string text, address;
        char buffer[256];
        ssize_t n;
        while (address.empty() && (n = read(output[0], buffer, sizeof buffer)) > 0) {
            text.append(buffer, static_cast<size_t>(n));
            const auto at = text.find("ADDRESS=");
            const auto end = at == std::string::npos ? at : text.find('\n', at);
            if (end != std::string::npos) address = text.substr(at + 8, end - at - 8);
        }
        close(output[0]);
        if (rc != 0 || address.empty()) {
            *why = "the private bus did not start: " + text + " (see " + (dir / "daemon.log").string() + ")";
            return nullptr;
        }
        setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
        return mock;
    }

    void MockCall(const char* method, const QVariantList& arguments) const {
        QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.login1", "/org/freedesktop/login1",
                                                           "org.freedesktop.DBus.Mock", method);
        call.setArguments(arguments);
        QDBusConnection::systemBus().call(call);
    }

    MockLogind() = default;
    std::string m_callLog;
    std::streamoff m_from = 0;
    pid_t m_pid = -1;
    int m_input = -1;
};

}  // namespace testsupport
