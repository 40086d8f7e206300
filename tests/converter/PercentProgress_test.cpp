/*
 * Drives CPercentProgressCtrl through its progress-bar calls and checks both the values they
 * return and the pixels it paints. Each test builds a Bar, sets range and position, then reads
 * DisplayText or counts pixels of one colour in regions of a grabbed image. The pixel checks work
 * only because bar, ground and any text colour a test sets are all different colours.
 */
#include "CPercentProgressCtrl.h"
#include "QtTestApp.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {

// Fixed colours, so a pixel comparison tells bar from ground without depending on system colours.
const COLORREF kBar = RGB(20, 60, 200);
const COLORREF kGround = RGB(240, 240, 200);

struct Bar {
    QWidget parent;
    CPercentProgressCtrl ctrl{&parent};
    // Defaults give a 200x24 control at (10,10) in a parent 20 px larger; Shot grabs only the
    // control, so image coordinates are the control's own.
    Bar(int w = 200, int h = 24)
    {
        parent.resize(w + 20, h + 20);
        ctrl.setGeometry(10, 10, w, h);
        ctrl.SetBarColor(kBar);
        ctrl.SetBkColor(kGround);
        parent.show();
    }
    QImage Shot() { return ctrl.grab().toImage(); }
};

// right() and bottom() are inclusive, so QRect(60,0,40,24) covers x 60..99 and y 0..23, 960
// pixels.
int Count(const QImage& img, const QRect& area, const QColor& c)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += img.pixelColor(x, y) == c;
    return n;
}

}  // namespace

TEST(PercentProgress, FillAndPercentText)
{
    TestApp();
    Bar b;
    b.ctrl.SetRange32(0, 100);
    struct Case {
        int pos;
        int filled;
        const char* text;
    };
    // Filled width is pos * 200 / 100: 29 gives 58 and 57 gives 114; 150 and -10 fill 200 and 0,
    // while the text still shows the unclamped value.
    for (const Case& c : {Case{50, 100, "50%"}, Case{29, 58, "29%"}, Case{0, 0, "0%"}, Case{100, 200, "100%"},
                          Case{57, 114, "57%"}, Case{150, 200, "150%"}, Case{-10, 0, "-10%"}}) {
        SCOPED_TRACE(c.pos);
        b.ctrl.SetPos(c.pos);
        EXPECT_EQ(b.ctrl.DisplayText(), c.text);
        const QImage shot = b.Shot();
        // The top row carries no text: bar colour up to the boundary, then ground.
        if (c.filled > 0)
            EXPECT_EQ(shot.pixelColor(c.filled - 1, 0), ToQColor(kBar));
        if (c.filled < 200)
            EXPECT_EQ(shot.pixelColor(c.filled, 0), ToQColor(kGround));
    }
}

TEST(PercentProgress, TextTakesTheOppositeColours)
{
    TestApp();
    Bar b;
    b.ctrl.SetRange32(0, 100);
    b.ctrl.SetPos(50);
    // At 50 the boundary is x=100, so left lies wholly over the bar and right wholly over the
    // ground.
    const QRect left(60, 0, 40, 24), right(100, 0, 40, 24);
    QImage shot = b.Shot();
    // Over the bar the text is in the ground colour, over the rest in the bar colour.
    EXPECT_GT(Count(shot, left, ToQColor(kGround)), 0);
    EXPECT_GT(Count(shot, right, ToQColor(kBar)), 0);

    b.ctrl.SetShowText(false);
    shot = b.Shot();
    EXPECT_EQ(Count(shot, left, ToQColor(kGround)), 0);
    EXPECT_EQ(Count(shot, right, ToQColor(kBar)), 0);

    b.ctrl.SetShowText(true);
    // An explicit text colour replaces the swapped colours on both sides.
    b.ctrl.SetTextColor(RGB(255, 0, 0));
    shot = b.Shot();
    EXPECT_GT(Count(shot, left, QColor(255, 0, 0)), 0);
    EXPECT_GT(Count(shot, right, QColor(255, 0, 0)), 0);
}

TEST(PercentProgress, OwnTextReplacesThePercentage)
{
    TestApp();
    Bar b;
    b.ctrl.SetPos(40);
    b.ctrl.SetWindowText("Converting");
    EXPECT_EQ(b.ctrl.DisplayText(), "Converting");
    // Six bytes hold five characters plus the terminator; the return is the count copied, not the
    // text's length.
    char buffer[6];
    EXPECT_EQ(b.ctrl.GetWindowText(buffer, sizeof buffer), 5);
    EXPECT_STREQ(buffer, "Conve");
    // Clearing the own text brings the percentage back; 40% shows the default range is 0 to 100.
    b.ctrl.SetWindowText("");
    EXPECT_EQ(b.ctrl.DisplayText(), "40%");
}

TEST(PercentProgress, MessagesAnswerAsProgressBars)
{
    TestApp();
    CPercentProgressCtrl detached;
    // A control with no parent answers SetPos with -1 and keeps position 0.
    EXPECT_EQ(detached.SetPos(30), -1);
    EXPECT_EQ(detached.GetPos(), 0);

    Bar b;
    b.ctrl.SetRange(5, 50);
    PBRANGE r{};
    EXPECT_EQ(b.ctrl.GetRange(true, &r), 5);
    EXPECT_EQ(b.ctrl.GetRange(false, nullptr), 50);
    EXPECT_EQ(r.iLow, 5);
    EXPECT_EQ(r.iHigh, 50);
    // Setters return the value before the call: SetPos the old 0, SetStep the default 10, StepIt
    // 45 then 55, leaving 65 above the upper limit.
    EXPECT_EQ(b.ctrl.SetPos(45), 0);
    EXPECT_EQ(b.ctrl.SetStep(10), 10);
    EXPECT_EQ(b.ctrl.StepIt(), 45);
    EXPECT_EQ(b.ctrl.StepIt(), 55);  // no wrap at the upper limit
    EXPECT_EQ(b.ctrl.GetPos(), 65);
    // OffsetPos also returns the old 65; 65 - 60 lands on 5.
    EXPECT_EQ(b.ctrl.OffsetPos(-60), 65);
    EXPECT_EQ(b.ctrl.GetPos(), 5);
    EXPECT_EQ(b.ctrl.SetBarColor(RGB(1, 2, 3)), kBar);
    EXPECT_EQ(b.ctrl.SetBkColor(CLR_DEFAULT), kGround);
    EXPECT_EQ(b.ctrl.SetTextColor(RGB(9, 9, 9)), CLR_DEFAULT);
}

TEST(PercentProgress, DefaultsVerticalAndEmptyRange)
{
    TestApp();
    // At 25 of 100 the bottom 25 rows (y 75..99) fill, 40 * 25 highlight pixels.
    Bar b(40, 100);
    b.ctrl.SetBarColor(CLR_DEFAULT);
    b.ctrl.SetBkColor(CLR_DEFAULT);
    const QColor highlight = ToQColor(GetSysColor(COLOR_HIGHLIGHT));
    const QColor window = ToQColor(GetSysColor(COLOR_WINDOW));
    SetWindowStyle(&b.ctrl, PBS_VERTICAL);
    b.ctrl.SetRange32(0, 100);
    b.ctrl.SetPos(25);
    QImage shot = b.Shot();
    // Filled from the bottom, a quarter high, and no text anywhere.
    EXPECT_EQ(Count(shot, QRect(0, 75, 40, 25), highlight), 40 * 25);
    EXPECT_EQ(Count(shot, QRect(0, 0, 40, 75), window), 40 * 75);

    // An empty range paints nothing and divides by nothing.
    b.ctrl.SetRange32(10, 10);
    // SetPos returns the old 25; low equal to high gives width 0, and the grab below must still
    // paint.
    EXPECT_EQ(b.ctrl.SetPos(10), 25);
    EXPECT_EQ(b.ctrl.BarWidth(), 0);
    b.Shot();
}
