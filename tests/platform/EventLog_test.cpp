#include "EventLog.h"

#include <clocale>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct Event {
    unsigned short type;
    unsigned long id;
    bool hasText;
    std::string text;
};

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

TEST(EventLog, TheJournalTakesEventsOrReportsThatItCannot) {
    // Without a journal (a bare container) the event is lost and 0 comes back.
    int r = LogEvent(EVENTLOG_INFORMATION_TYPE, 3, "ostrade test event with %s and %d");
    EXPECT_TRUE(r == 0 || r == 1);
    r = LogEvent(EVENTLOG_ERROR_TYPE, 1, nullptr);
    EXPECT_TRUE(r == 0 || r == 1);
}

TEST(EventLog, FormattedTextsAreCutTo255BytesOnACharacterBoundary) {
    std::string longText(300, 'a');
    EXPECT_EQ(FormatEventText("Module:%s,Line:%d,%s", "COMMON\\CCorvaneMediaCntl", 113, "pointer is NULL "),
              "Module:COMMON\\CCorvaneMediaCntl,Line:113,pointer is NULL ");
    EXPECT_EQ(FormatEventText("Module:%x,Line:%s", 0xFFFF01, "PostMessage"), "Module:ffff01,Line:PostMessage");
    EXPECT_EQ(FormatEventText("%s", longText.c_str()).size(), 255u);
    // 254 ASCII bytes, then a two-byte character that would straddle the cut.
    std::string text(254, 'b');
    text += "\xC3\xA9zz";
    EXPECT_EQ(FormatEventText("%s", text.c_str()), std::string(254, 'b'));
    EXPECT_EQ(FormatEventText(nullptr), "");
}
