// The library's log: observers append lines to their files. Appending (one
// write per line on a descriptor opened with O_APPEND) keeps the lines whole
// and leaves the text of other writers of the same file in place.
#include "Library.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

namespace encsession {

namespace {

// Pairs an open log descriptor with the lowest level it accepts; an observer with a file has one
// entry, found by its descriptor.
struct Sink {
    int fd;
    LogLevel filter;
};

// Guards the sink list and the access-path map; Log holds it through its writes, so lines from
// different threads of this process do not interleave within a file.
std::mutex g_mutex;
std::vector<Sink> g_sinks;
std::map<std::string, std::string> g_accessPaths;

// Loops until the whole line is out: a short write moves past the bytes taken, an interrupted one
// is retried, and any other error or a zero-byte write drops the rest of the line.
void WriteAll(int fd, const std::string& line)
{
    const char* p = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        p += n;
        left -= std::size_t(n);
    }
}

class LogObserver final : public Object<ILogObserver> {
public:
    ~LogObserver() override { Close(); }

    Result SetLogFile(const char* path) override
    {
        if (!path)
            return E_POINTER;
        if (!*path)
            return E_INVALIDARG;
        // The new file is opened before the old one is closed, so a failed open leaves the current
        // file in use.
        const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd < 0)
            return E_FAIL;
        Close();
        std::lock_guard lock(g_mutex);
        m_fd = fd;
        // The sink takes the filter set so far, so SetFilterLevel may come before or after this
        // call.
        g_sinks.push_back({fd, m_filter});
        return S_OK;
    }

    Result SetFilterLevel(std::uint32_t level) override
    {
        if (level > std::uint32_t(LogLevel::Error))
            return E_INVALIDARG;
        std::lock_guard lock(g_mutex);
        m_filter = LogLevel(level);
        // Updating the sink too makes a new level apply to a file that is already open.
        for (Sink& s : g_sinks)
            if (s.fd == m_fd)
                s.filter = m_filter;
        return S_OK;
    }

protected:
    bool Answers(const Guid& iid) const override { return iid == IID_ILogObserver; }

private:
    void Close()
    {
        std::lock_guard lock(g_mutex);
        if (m_fd < 0)
            return;
        // Every entry with this descriptor is dropped before the descriptor is closed, so Log
        // never writes to a closed or reused number from this observer.
        std::erase_if(g_sinks, [this](const Sink& s) { return s.fd == m_fd; });
        ::close(m_fd);
        m_fd = -1;
    }

    int m_fd = -1;
    LogLevel m_filter = LogLevel::Note;
};

}  // namespace

ILogObserver* NewLogObserver()
{
    return new LogObserver;
}

void Log(LogLevel level, const std::string& text)
{
    // Indexed by the level, so this order must follow LogLevel; SetFilterLevel accepts nothing
    // above Error.
    static const char* const kPrefix[] = {"encsession: ", "encsession warning: ", "encsession error: "};
    const std::string line = kPrefix[int(level)] + text + "\n";
    std::lock_guard lock(g_mutex);
    for (const Sink& s : g_sinks)
        if (level >= s.filter)
            WriteAll(s.fd, line);
}

void SetAccessPaths(std::map<std::string, std::string> paths)
{
    std::lock_guard lock(g_mutex);
    g_accessPaths = std::move(paths);
}

std::string AccessPath(const std::string& key)
{
    std::lock_guard lock(g_mutex);
    auto it = g_accessPaths.find(key);
    // A key that is not set yields an empty string.
    return it == g_accessPaths.end() ? std::string() : it->second;
}

}  // namespace encsession
