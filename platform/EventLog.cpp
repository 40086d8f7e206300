/*
 * Sends one event to a test sink, a test journal sender or the systemd journal, and formats event
 * texts in the C locale with a byte cap. The sink and the sender are globals that share one mutex.
 * LogEvent copies each under the lock and calls the copy afterwards, so a setter running at the
 * same time never replaces a function during a call.
 */
#include "EventLog.h"

#include <locale.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <syslog.h>
#include <systemd/sd-journal.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <vector>

namespace {

std::mutex g_sinkMutex;
EventLogSink g_sink;
JournalSender g_sender;

int PriorityOf(unsigned short type) {
    switch (type) {
    case EVENTLOG_ERROR_TYPE: return LOG_ERR;
    case EVENTLOG_WARNING_TYPE: return LOG_WARNING;
    default: return LOG_INFO;
    }
}

// The journal library quietly drops an event when the journal's socket is
// missing; that counts as a log that could not be reached.
bool JournalIsThere() {
    struct stat st;
    return stat("/run/systemd/journal/socket", &st) == 0 && S_ISSOCK(st.st_mode);
}

}  // namespace

int LogEvent(unsigned short type, unsigned long id, const char* text) {
    EventLogSink sink;
    {
        std::lock_guard<std::mutex> lock(g_sinkMutex);
        // Calling the copy outside the lock lets a sink call SetEventLogSink itself without
        // blocking on the mutex.
        sink = g_sink;
    }
    if (sink) return sink(type, id, text);
    // Fields are built whole, never through a format: a text holding "%" stays as it is.
    const std::vector<std::string> fields = {
        std::string("MESSAGE=") + (text ? text : ""),
        "PRIORITY=" + std::to_string(PriorityOf(type)),
        std::string("SYSLOG_IDENTIFIER=") + EVENT_SOURCE_NAME,
        "EVENT_ID=" + std::to_string(id),
        "EVENT_TYPE=" + std::to_string(static_cast<unsigned>(type)),
    };
    JournalSender sender;
    {
        std::lock_guard<std::mutex> lock(g_sinkMutex);
        sender = g_sender;
    }
    int r;
    if (sender) {
        r = sender(fields);
    } else if (!JournalIsThere()) {
        r = -ENOENT;
    } else {
        std::vector<iovec> parts;
        for (const std::string& f : fields) parts.push_back({const_cast<char*>(f.data()), f.size()});
        r = sd_journal_sendv(parts.data(), static_cast<int>(parts.size()));
    }
    return r == 0 ? 1 : 0;
}

std::string FormatEventText(const char* format, ...) {
    if (!format) return {};
    // Built once. If newlocale fails, formatting runs in the thread's current locale and nothing
    // is restored.
    static locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    locale_t previous = cLocale ? uselocale(cLocale) : static_cast<locale_t>(0);
    va_list args;
    va_start(args, format);
    va_list again;
    // The sizing pass uses up args, so the second pass needs its own copy.
    va_copy(again, args);
    int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text;
    if (n > 0) {
        std::vector<char> buffer(static_cast<size_t>(n) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, again);
        text.assign(buffer.data(), static_cast<size_t>(n));
    }
    va_end(again);
    if (previous) uselocale(previous);
    if (text.size() > EVENT_TEXT_MAX) {
        // Backs off over continuation bytes so no character is split: with a three-byte character
        // at bytes 254 to 256, text[255] is a continuation byte, so cut becomes 254 and the whole
        // character is dropped.
        size_t cut = EVENT_TEXT_MAX;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
        text.resize(cut);
    }
    return text;
}

void SetEventLogSink(EventLogSink sink) {
    std::lock_guard<std::mutex> lock(g_sinkMutex);
    g_sink = std::move(sink);
}

void SetJournalSender(JournalSender sender) {
    std::lock_guard<std::mutex> lock(g_sinkMutex);
    g_sender = std::move(sender);
}
