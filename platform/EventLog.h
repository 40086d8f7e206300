// The application's event log: entries go to the systemd journal under the
// identifier "Corvane Ostrade".
#pragma once

#include <cstdarg>
#include <functional>
#include <string>
#include <vector>

enum : unsigned short {
    EVENTLOG_ERROR_TYPE = 0x1,
    EVENTLOG_WARNING_TYPE = 0x2,
    EVENTLOG_INFORMATION_TYPE = 0x4,
};

inline constexpr const char* EVENT_SOURCE_NAME = "Corvane Ostrade";
// Event texts formatted by FormatEventText are cut to this many bytes.
constexpr size_t EVENT_TEXT_MAX = 255;

// Hands one event to the log: the type as the priority, the id as the field
// EVENT_ID, the text (may be null: no text) as the message. 1 when the log
// took it, 0 when it could not be reached.
// The journal gets exactly these fields, in this order: MESSAGE=<text>,
// PRIORITY=<3, 4 or 6 for error, warning, information>,
// SYSLOG_IDENTIFIER=Corvane Ostrade, EVENT_ID=<id>, EVENT_TYPE=<type>.
int LogEvent(unsigned short type, unsigned long id, const char* text);

// printf-style event text, cut to EVENT_TEXT_MAX bytes without splitting a
// UTF-8 character. Numbers are formatted without the locale.
std::string FormatEventText(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Tests capture events here instead of the journal; an empty function
// restores the journal. The text argument is null for an event without text.
using EventLogSink = std::function<int(unsigned short type, unsigned long id, const char* text)>;
void SetEventLogSink(EventLogSink sink);

// Tests see the journal fields ("NAME=value") here, as they would be handed
// to the journal, and answer as the journal would: 0 when taken, a negative
// errno value when not. An empty function restores the journal.
using JournalSender = std::function<int(const std::vector<std::string>& fields)>;
void SetJournalSender(JournalSender sender);
