// Runs one child program with its standard input on one pipe and its
// standard output and error on another, cuts the output into lines and hands
// them to an encoder as runner events.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "CMediaEncoder.h"

// Runner events, delivered through CMediaEncoder::OnRunnerEvent.
enum : int {
    RUNNER_EVENT_STOP = 996,      // param 0; on the thread that calls Stop
    RUNNER_EVENT_STARTED = 997,   // param: the child's process handle
    RUNNER_EVENT_LINE = 998,      // param: a new std::string*, owned by the sink
    RUNNER_EVENT_FINISHED = 999,  // param: 0, or the errno value of a failure
};

// Bytes taken from the child's output per read.
constexpr size_t RUNNER_READ_SIZE = 1024;

// Cuts the child's output into lines, one read at a time. Within a read, the
// text up to a zero byte counts; each LF ends a line, and a CR directly before
// it in the same read is dropped (a CR at the end of a read stays in the line
// even when the next read begins with the LF).
class CLineCutter {
public:
    void Feed(const char* data, size_t size, std::vector<std::string>* lines);
    // Text after the last LF so far.
    const std::string& Pending() const { return m_pending; }
    std::string TakePending();

private:
    std::string m_pending;
};

// The cutting of a whole output given as its reads: the complete lines, and
// in *rest the text after the last LF.
std::vector<std::string> CutLines(const std::vector<std::string>& chunks, std::string* rest);

class CPipeProcess {
public:
    CPipeProcess() = default;
    ~CPipeProcess();
    CPipeProcess(const CPipeProcess&) = delete;
    CPipeProcess& operator=(const CPipeProcess&) = delete;

    void Init(const std::string& command, CMediaEncoder* sink, void* user);
    // Starts the command and returns after the child has ended and all its
    // output was handled: 1. 0 when no child was started (then a finished
    // event carries the error, unless the pipes could not be made or a stop
    // came first).
    int Start();
    // Asks the running child to end by writing "q" and nine zero bytes to its
    // standard input; the result of the stop event, 0 before any Init. Safe
    // from another thread while Start runs.
    int Stop();
    // The encoder is going away: no later event or stop reaches it.
    void DetachSink(CMediaEncoder* sink);

private:
    void ReadLoop();
    int Send(int code, std::intptr_t param);
    void CloseHandles();

    // Guards the sink, the stop flag and the input pipe against Stop.
    std::mutex m_lock;
    std::string m_strCommand;
    CMediaEncoder* m_pSink = nullptr;
    void* m_pUser = nullptr;
    int m_hOutRead = -1;
    int m_hInRead = -1;
    int m_hInWrite = -1;
    pid_t m_pid = 0;
    bool m_bStopped = false;
};

extern CPipeProcess g_pipeProcess;
