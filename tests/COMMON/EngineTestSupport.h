// Shared by the engine's tests: an encoder that records runner events, and a
// capture of the event log.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "CMediaEncoder.h"
#include "EventLog.h"

namespace enginetest {

// One call to OnRunnerEvent as the test recorded it.
struct Event {
    int code;
    std::intptr_t param;  // for lines: 0
    std::string line;
};

// Every encoder operation here succeeds without doing any work. Only runner events are kept, in
// arrival order under a mutex, so tests can read them while another thread is still sending.
class RecordingEncoder : public CMediaEncoder {
public:
    int ReservedA(int, int, int) override { return 1; }
    int ReservedB(int, int) override { return 1; }
    void ReservedC(int) override {}
    int Prepare(ConversionJob*) override { return 1; }
    int ReservedD(int, int) override { return 1; }
    int Stop() override { return 1; }
    int Run(const char*, int) override { return 1; }
    int Setup(EncoderSetup*) override { return 1; }
    int Teardown() override { return 1; }
    int bGetMediaFileContent(const char*, ConversionJob*) override { return 1; }
    int OnRunnerEvent(int code, std::intptr_t param, void*) override
    {
        Event e{code, param, {}};
        // Code 998 carries a std::string allocated with new, passed through param. The recorder
        // copies the text, stores param as 0 and deletes the string, since the sender never frees
        // it.
        if (code == 998) {
            auto* line = reinterpret_cast<std::string*>(param);
            e.line = *line;
            e.param = 0;
            delete line;
        }
        {
            std::lock_guard guard(mutex);
            events.push_back(e);
        }
        // onEvent runs outside the lock, so a callback may call Events without deadlocking.
        if (onEvent)
            onEvent(e);
        return 1;
    }
    void SetWaitHandle(ProcessHandle process) override { waitHandle = process; }
    void SetUseAviSynth(int) override {}

    // Returns a copy, so callers can iterate while new events keep arriving.
    std::vector<Event> Events()
    {
        std::lock_guard guard(mutex);
        return events;
    }
    std::vector<int> Codes()
    {
        std::vector<int> codes;
        for (const auto& e : Events())
            codes.push_back(e.code);
        return codes;
    }
    std::vector<std::string> Lines()
    {
        std::vector<std::string> lines;
        for (const auto& e : Events())
            if (e.code == 998)
                lines.push_back(e.line);
        return lines;
    }

    std::function<void(const Event&)> onEvent;
    ProcessHandle waitHandle = 0;

private:
    std::mutex mutex;
    std::vector<Event> events;
};

struct LoggedEvent {
    unsigned short type;
    unsigned long id;
    std::string text;
    bool hasText;
};

// Captures the event log for the life of the object.
class EventCapture {
public:
    EventCapture()
    {
        // A null text is stored as an empty string with hasText false, so tests can tell a null
        // text from "".
        SetEventLogSink([this](unsigned short type, unsigned long id, const char* text) {
            std::lock_guard guard(m_mutex);
            m_events.push_back({type, id, text ? text : "", text != nullptr});
            return 1;
        });
    }
    // Installing an empty sink stops the lambda, which captures this, from being called after the
    // object is gone.
    ~EventCapture() { SetEventLogSink({}); }
    std::vector<LoggedEvent> Events()
    {
        std::lock_guard guard(m_mutex);
        return m_events;
    }
    void Clear()
    {
        std::lock_guard guard(m_mutex);
        m_events.clear();
    }

private:
    std::mutex m_mutex;
    std::vector<LoggedEvent> m_events;
};

}  // namespace enginetest
