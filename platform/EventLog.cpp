#include "EventLog.h"

#include <locale.h>
#include <syslog.h>
#include <systemd/sd-journal.h>

#include <cstdio>
#include <mutex>
#include <vector>

namespace {

std::mutex g_sinkMutex;
EventLogSink g_sink;

int PriorityOf(unsigned short type) {
    switch (type) {
    case EVENTLOG_ERROR_TYPE: return LOG_ERR;
    case EVENTLOG_WARNING_TYPE: return LOG_WARNING;
    default: return LOG_INFO;
    }
}

}  // namespace

int LogEvent(unsigned short type, unsigned long id, const char* text) {
    EventLogSink sink;
    {
        std::lock_guard<std::mutex> lock(g_sinkMutex);
        sink = g_sink;
    }
    if (sink) return sink(type, id, text);
    // The message goes as a field of its own: a text holding "%" is never a format.
    int r = sd_journal_send("MESSAGE=%s", text ? text : "",
                            "PRIORITY=%d", PriorityOf(type),
                            "SYSLOG_IDENTIFIER=%s", EVENT_SOURCE_NAME,
                            "EVENT_ID=%lu", id,
                            "EVENT_TYPE=%u", static_cast<unsigned>(type),
                            nullptr);
    return r == 0 ? 1 : 0;
}

std::string FormatEventText(const char* format, ...) {
    if (!format) return {};
    static locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    locale_t previous = cLocale ? uselocale(cLocale) : static_cast<locale_t>(0);
    va_list args;
    va_start(args, format);
    va_list again;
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
