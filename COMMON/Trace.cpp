#include "Trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>

#include "Settings.h"

namespace {

// The conversion worker and the UI thread both write.
std::mutex g_traceMutex;
FILE* g_traceFile = nullptr;

void OpenLocked() {
    if (g_traceFile) return;
    std::string path = GetModuleDir() + "trace.flt";
    // Emptied on opening, then appended to: the RealMedia library writes its
    // log into the same file, and neither writer may overwrite the other.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) return;
    g_traceFile = ::fdopen(fd, "a");
    if (!g_traceFile) ::close(fd);
}

}  // namespace

void TraceOpen() {
    std::lock_guard<std::mutex> lock(g_traceMutex);
    OpenLocked();
}

int TraceWrite(const char* text) {
    if (!text) return 0;
    std::lock_guard<std::mutex> lock(g_traceMutex);
    OpenLocked();
    if (!g_traceFile) return 0;
    std::fwrite(text, 1, std::strlen(text), g_traceFile);
    return std::fflush(g_traceFile);
}

void TraceClose() {
    std::lock_guard<std::mutex> lock(g_traceMutex);
    if (g_traceFile) {
        std::fclose(g_traceFile);
        g_traceFile = nullptr;
    }
}
