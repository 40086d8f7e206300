/*
 * Tests the event log front end. While a sink is installed, the test expects it to receive type,
 * id and text as given, with format specifiers unexpanded and a null text kept null. The journal
 * path is exercised through a replaceable sender that must receive exactly five fields and whose
 * answer LogEvent turns into 1 or 0. FormatEventText is checked for printf-style formatting and a
 * 255-byte limit.
 */
#include "EventLog.h"

#include <cerrno>
#include <clocale>
#include <cstring>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// hasText tells a null text apart from an empty one, because text stores "" for both.
struct Event {
    unsigned short type;
    unsigned long id;
    bool hasText;
    std::string text;
};

// The constructor installs a sink that records every call and returns 1. The destructor removes
// it, so the lambda capturing this never outlives the object.
struct Capture {
    std::vector<Event> events;
    Capture() {
        SetEventLogSink([this](unsigned short type, unsigned long id, const char* text) {
            events.push_back({type, id, text != nullptr, text ? text : ""});
            return 1;
        });
    }
    ~Capture() { SetEventLogSink(nullptr); }
};

}  // namespace

TEST(EventLog, TheSinkReceivesTypeIdAndTextUnchanged) {
    Capture capture;
    // The text holds format specifiers and must arrive as written, not formatted.
    EXPECT_EQ(LogEvent(EVENTLOG_ERROR_TYPE, 1, "Module:%s,Line:%d"), 1);
    EXPECT_EQ(LogEvent(EVENTLOG_INFORMATION_TYPE, 3, nullptr), 1);
    ASSERT_EQ(capture.events.size(), 2u);
    EXPECT_EQ(capture.events[0].type, EVENTLOG_ERROR_TYPE);
    EXPECT_EQ(capture.events[0].id, 1u);
    EXPECT_EQ(capture.events[0].text, "Module:%s,Line:%d");
    EXPECT_EQ(capture.events[1].type, EVENTLOG_INFORMATION_TYPE);
    EXPECT_EQ(capture.events[1].id, 3u);
    EXPECT_FALSE(capture.events[1].hasText);
}

TEST(EventLog, TheJournalGetsExactlyTheseFields) {
    // answer is what the stubbed sender returns, and result is what LogEvent must then return: 0
    // from the sender gives 1, and a negative errno gives 0. PRIORITY follows the type (error 3,
    // warning 4, information 6), while EVENT_TYPE carries the raw type value.
    struct Case {
        unsigned short type;
        unsigned long id;
        const char* text;
        int answer;
        std::vector<std::string> fields;
        int result;
    };
    const Case cases[] = {
        {EVENTLOG_ERROR_TYPE, 1, "Module:%s,Line:%d,pointer is NULL ", 0,
         {"MESSAGE=Module:%s,Line:%d,pointer is NULL ", "PRIORITY=3", "SYSLOG_IDENTIFIER=Corvane Ostrade",
          "EVENT_ID=1", "EVENT_TYPE=1"},
         1},
        {EVENTLOG_WARNING_TYPE, 2, "two\nlines", 0,
         {"MESSAGE=two\nlines", "PRIORITY=4", "SYSLOG_IDENTIFIER=Corvane Ostrade", "EVENT_ID=2", "EVENT_TYPE=2"},
         1},
        {EVENTLOG_INFORMATION_TYPE, 3, nullptr, 0,
         {"MESSAGE=", "PRIORITY=6", "SYSLOG_IDENTIFIER=Corvane Ostrade", "EVENT_ID=3", "EVENT_TYPE=4"}, 1},
        {EVENTLOG_INFORMATION_TYPE, 4294967295ul, "-i in.mp4 out.avi", -ENOENT,
         {"MESSAGE=-i in.mp4 out.avi", "PRIORITY=6", "SYSLOG_IDENTIFIER=Corvane Ostrade", "EVENT_ID=4294967295",
          "EVENT_TYPE=4"},
         0},
    };
    for (const Case& c : cases) {
        // SCOPED_TRACE needs a real string, so a null text gets a placeholder.
        SCOPED_TRACE(c.text ? c.text : "(no text)");
        std::vector<std::vector<std::string>> sent;
        // The sender captures sent and c by reference. It is removed before the ASSERT below, so a
        // failing case cannot leave it pointing at locals that have gone.
        SetJournalSender([&](const std::vector<std::string>& fields) {
            sent.push_back(fields);
            return c.answer;
        });
        EXPECT_EQ(LogEvent(c.type, c.id, c.text), c.result);
        SetJournalSender(nullptr);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0], c.fields);
    }
}

// The journal's own socket: an event is taken exactly when a journal listens there.
TEST(EventLog, TheRealJournalsAnswerComesBack) {
    // connect on a datagram Unix socket succeeds only if something is bound at that path. The
    // expected result is therefore 1 with a journal present and 0 without one, and the test passes
    // either way.
    const int probe = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(probe, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, "/run/systemd/journal/socket");
    const bool listening = connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(probe);
    const int expected = listening ? 1 : 0;
    EXPECT_EQ(LogEvent(EVENTLOG_INFORMATION_TYPE, 3, "ostrade test event with %s and %d"), expected);
    EXPECT_EQ(LogEvent(EVENTLOG_ERROR_TYPE, 1, nullptr), expected);
}

TEST(EventLog, FormattedTextsAreCutTo255BytesOnACharacterBoundary) {
    std::string longText(300, 'a');
    EXPECT_EQ(FormatEventText("Module:%s,Line:%d,%s", "COMMON\\CCorvaneMediaCntl", 113, "pointer is NULL "),
              "Module:COMMON\\CCorvaneMediaCntl,Line:113,pointer is NULL ");
    // %x prints lowercase hexadecimal.
    EXPECT_EQ(FormatEventText("Module:%x,Line:%s", 0xFFFF01, "PostMessage"), "Module:ffff01,Line:PostMessage");
    EXPECT_EQ(FormatEventText("%s", longText.c_str()).size(), 255u);
    // 254 ASCII bytes, then a two-byte character that would straddle the cut.
    std::string text(254, 'b');
    text += "\xC3\xA9zz";
    // The 254 b's fill bytes 1 to 254 and the two-byte character would occupy bytes 255 and 256. A
    // cut at 255 would split it, so the whole character goes and the result is 254 bytes.
    EXPECT_EQ(FormatEventText("%s", text.c_str()), std::string(254, 'b'));
    // A null format gives an empty string rather than failing.
    EXPECT_EQ(FormatEventText(nullptr), "");
}
