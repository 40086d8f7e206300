/*
 * Runs the command given to Init as a child process and turns its output into runner events for
 * the encoder sink. Start makes two pipes and spawns the child with one pipe's read end as its
 * input and the other's write end as its output. It then sends the started event and blocks in
 * ReadLoop, which cuts each read into lines and sends every line as a heap string. When the output
 * ends, ReadLoop waits for the child, closes the descriptors and sends the finished event unless
 * Stop ran meanwhile. m_lock is shared with Stop and DetachSink, which may run on other threads
 * while Start blocks.
 */
#include "CPipeProcess.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>

#include "CommandLine.h"
#include "MessageBox.h"
#include "ProcessSpawn.h"
#include "Trace.h"

CPipeProcess g_pipeProcess;

void CLineCutter::Feed(const char* data, size_t size, std::vector<std::string>* lines)
{
    // Everything after the first zero byte of this read is dropped, including any LF behind it;
    // the next read is cut normally again.
    const char* zero = static_cast<const char*>(std::memchr(data, '\0', size));
    if (zero)
        size = size_t(zero - data);
    size_t start = 0;
    for (;;) {
        const void* found = std::memchr(data + start, '\n', size - start);
        if (!found)
            break;
        size_t lf = size_t(static_cast<const char*>(found) - data);
        size_t end = lf;
        // The end > start test keeps the check inside this read's current line, so "a\r\nb\n"
        // gives "a" and "b", while a CR left in m_pending by an earlier read is kept.
        if (end > start && data[end - 1] == '\r')
            --end;
        m_pending.append(data + start, end - start);
        // A moved-from string is in an unspecified state, so it is cleared before the next line is
        // built in it.
        lines->push_back(std::move(m_pending));
        m_pending.clear();
        start = lf + 1;
    }
    // Text after the last LF waits in m_pending and becomes the front of the first line of the
    // next Feed.
    m_pending.append(data + start, size - start);
}

std::string CLineCutter::TakePending()
{
    std::string rest = std::move(m_pending);
    m_pending.clear();
    return rest;
}

std::vector<std::string> CutLines(const std::vector<std::string>& chunks, std::string* rest)
{
    CLineCutter cutter;
    std::vector<std::string> lines;
    for (const auto& chunk : chunks)
        cutter.Feed(chunk.data(), chunk.size(), &lines);
    if (rest)
        *rest = cutter.TakePending();
    return lines;
}

CPipeProcess::~CPipeProcess()
{
    CloseHandles();
}

void CPipeProcess::Init(const std::string& command, CMediaEncoder* sink, void* user)
{
    std::lock_guard guard(m_lock);
    m_strCommand = command;
    m_pSink = sink;
    m_pUser = user;
    m_bStopped = false;
    m_hOutRead = m_hInRead = m_hInWrite = -1;
    m_pid = 0;
}

void CPipeProcess::DetachSink(CMediaEncoder* sink)
{
    std::lock_guard guard(m_lock);
    if (m_pSink == sink)
        m_pSink = nullptr;
}

// The sink is read under the lock but called outside it, so a handler that calls Stop or
// DetachSink does not lock the non-recursive mutex twice.
int CPipeProcess::Send(int code, std::intptr_t param)
{
    CMediaEncoder* sink;
    void* user;
    {
        std::lock_guard guard(m_lock);
        sink = m_pSink;
        user = m_pUser;
    }
    if (!sink) {
        // With no sink the line's heap string has no owner, so it is freed here.
        if (code == RUNNER_EVENT_LINE)
            delete reinterpret_cast<std::string*>(param);
        return 0;
    }
    return sink->OnRunnerEvent(code, param, user);
}

void CPipeProcess::CloseHandles()
{
    std::lock_guard guard(m_lock);
    for (int* fd : {&m_hInWrite, &m_hOutRead, &m_hInRead}) {
        if (*fd >= 0)
            close(*fd);
        *fd = -1;
    }
    // Clearing the pid means a later read of m_pid after this call gets 0.
    m_pid = 0;
}

int CPipeProcess::Start()
{
    IgnoreSigpipe();
    int out[2];
    if (MakePipe(out) != 0)
        return 0;
    int in[2];
    if (MakePipe(in) != 0) {
        close(out[0]);
        close(out[1]);
        return 0;
    }
    // Stop may write to the input at any time; it must never block the
    // thread that asks.
    fcntl(in[1], F_SETFL, fcntl(in[1], F_GETFL) | O_NONBLOCK);

    pid_t pid = 0;
    int error = 0;
    CMediaEncoder* sink = nullptr;
    {
        std::lock_guard guard(m_lock);
        if (m_bStopped) {
            // Asked to stop before the child was started: do not start it.
            m_bStopped = false;
            for (int fd : {out[0], out[1], in[0], in[1]})
                close(fd);
            return 0;
        }
        m_hOutRead = out[0];
        m_hInRead = in[0];
        m_hInWrite = in[1];
        // Spawning under the lock makes m_hInWrite visible to a concurrent Stop as soon as the
        // child exists.
        error = SpawnProcess(SplitCommandLine(m_strCommand), m_hInRead, out[1], &pid);
        if (error == 0)
            m_pid = pid;
        sink = m_pSink;
    }
    // Both ends of the input pipe and the output read end are in members, so CloseHandles frees
    // them; only out[1] needs closing here.
    if (error != 0) {
        close(out[1]);
        CloseHandles();
        Send(RUNNER_EVENT_FINISHED, error);
        return 0;
    }
    // The sink learns the process before it gets the started event.
    if (sink)
        sink->SetWaitHandle(pid);
    Send(RUNNER_EVENT_STARTED, pid);
    // Only the child holds these now, so its end of output is ours too.
    close(out[1]);
    {
        std::lock_guard guard(m_lock);
        close(m_hInRead);
        m_hInRead = -1;
    }
    // Blocks until the child closes its output, then waits for it.
    ReadLoop();
    return 1;
}

void CPipeProcess::ReadLoop()
{
    CLineCutter cutter;
    try {
        TraceWrite(m_strCommand.c_str());
        TraceWrite("\r\n");
        char buffer[RUNNER_READ_SIZE];
        std::vector<std::string> lines;
        int result = 0;
        for (;;) {
            ssize_t n = read(m_hOutRead, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                result = n < 0 ? errno : 0;  // the end of the output is the normal end
                break;
            }
            lines.clear();
            cutter.Feed(buffer, size_t(n), &lines);
            for (auto& line : lines) {
                TraceWrite(line.c_str());
                Send(RUNNER_EVENT_LINE, reinterpret_cast<std::intptr_t>(new std::string(std::move(line))));
            }
        }
        // A last line without an LF is still delivered; after a read error it is also logged, cut
        // to 1023 characters.
        std::string rest = cutter.TakePending();
        if (result != 0 && !rest.empty()) {
            std::string text = "Module:CFFMPEGENCODER,Line:PostMessage,Error Info :" + rest;
            if (text.size() > 1023)
                text.resize(1023);
            LogEvent(EVENTLOG_ERROR_TYPE, 1, text.c_str());
        }
        if (!rest.empty())
            Send(RUNNER_EVENT_LINE, reinterpret_cast<std::intptr_t>(new std::string(std::move(rest))));

        pid_t pid;
        {
            std::lock_guard guard(m_lock);
            pid = m_pid;
        }
        // The child is waited for before the handles close, so the finished event follows its
        // exit.
        WaitProcess(pid);
        CloseHandles();

        bool stopped;
        {
            std::lock_guard guard(m_lock);
            // After Stop the sink already had the stop event, so the flag is consumed and no
            // finished event follows.
            stopped = m_bStopped;
            m_bStopped = false;
        }
        if (!stopped)
            Send(RUNNER_EVENT_FINISHED, result);
    } catch (...) {
        if (QCoreApplication::instance())
            platform::MessageBox(nullptr, "ERROR", QCoreApplication::applicationName().toStdString(), platform::MB_OK);
        else
            LogEvent(EVENTLOG_ERROR_TYPE, 1, "ERROR");
        // The pid is read before CloseHandles sets it to 0, so the child is still reaped.
        pid_t pid;
        {
            std::lock_guard guard(m_lock);
            pid = m_pid;
        }
        CloseHandles();
        ReapInBackground(pid);
    }
}

int CPipeProcess::Stop()
{
    static const char kStopBytes[10] = {'q', 0, 0, 0, 0, 0, 0, 0, 0, 0};
    std::lock_guard guard(m_lock);
    if (!m_pSink)
        return 0;
    // Before the child exists there is no input pipe; the flag alone then makes Start return 0
    // without spawning.
    if (m_hInWrite >= 0)
        WriteAll(m_hInWrite, kStopBytes, sizeof kStopBytes);
    m_bStopped = true;
    // The sink cannot go away while the lock is held (DetachSink waits).
    return m_pSink->OnRunnerEvent(RUNNER_EVENT_STOP, 0, m_pUser);
}
