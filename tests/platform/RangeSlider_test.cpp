// The two-thumb range slider: clamping order and reports, dragging, painting.
#include "RangeSlider.h"

#include <QApplication>
#include <QMouseEvent>
#include <gtest/gtest.h>

#include <vector>

namespace {

// argc and argv are statics because QApplication keeps references to them for its whole lifetime.
int argc = 1;
char arg0[] = "test";
char* argv[] = {arg0, nullptr};
// Never destroyed: Qt must not be torn down among the static destructors.
QApplication* app = new QApplication(argc, argv);

// One rangeChanged signal. which is 0 for the left thumb, 1 for the right and 2 for the bar, and
// the range is read when the signal arrives. The defaulted == lets whole report lists be compared.
struct Report {
    int which;
    double left, right;
    bool operator==(const Report&) const = default;
};

struct SliderTest : ::testing::Test {
    CRangeSlider slider;
    std::vector<Report> reports;
    SliderTest()
    {
        // 1000 usable pixels.
        slider.resize(1000 + 2 * CRangeSlider::kThumbWidth, 16);
        // The slot reads the range during each emission, so a two-step clamp shows its middle
        // state, such as {1, 120, 100} before {0, 100, 100}.
        QObject::connect(&slider, &CRangeSlider::rangeChanged, [this](int which) {
            double l, r;
            slider.GetSelectedRange(l, r);
            reports.push_back({which, l, r});
        });
    }
    // y = 8 is the middle row of the 16-pixel-high widget. On release no button is held any more.
    void Mouse(QEvent::Type type, double x)
    {
        QPointF p(x, 8);
        QMouseEvent e(type, p, slider.mapToGlobal(p), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&slider, &e);
    }
    // A single move between press and release, so each drag can give at most one move report.
    void Drag(double from, double to)
    {
        Mouse(QEvent::MouseButtonPress, from);
        Mouse(QEvent::MouseMove, to);
        Mouse(QEvent::MouseButtonRelease, to);
    }
};

// A range already inside the limits gives no report. Each correction is reported in the order the
// setter makes it. For 120..130, right is clamped to 100 first, with left still 120, then left
// drops to 100. For -5..-2, left rises to 0 first, then right rises to meet it.
TEST_F(SliderTest, SettersClampInOrderAndReportEachMove)
{
    struct Case {
        double min, max, left, right;
        std::vector<Report> expected;
        double wantLeft, wantRight;
    } cases[] = {
        {0, 100, 10, 90, {}, 10, 90},
        {0, 100, -5, 90, {{0, 0, 90}}, 0, 90},
        {0, 100, 10, 150, {{1, 10, 100}}, 10, 100},
        {0, 100, 60, 30, {{1, 60, 60}}, 60, 60},
        {0, 100, 120, 130, {{1, 120, 100}, {0, 100, 100}}, 100, 100},
        {0, 100, -5, -2, {{0, 0, -2}, {1, 0, 0}}, 0, 0},
        {0, 0, 0, 0, {}, 0, 0},
    };
    for (const auto& c : cases) {
        slider.SetLimits(c.min, c.max);
        reports.clear();
        slider.SetSelectedRange(c.left, c.right);
        EXPECT_EQ(reports, c.expected) << c.left << ".." << c.right;
        double l, r;
        slider.GetSelectedRange(l, r);
        EXPECT_EQ(l, c.wantLeft);
        EXPECT_EQ(r, c.wantRight);
    }
}

TEST_F(SliderTest, NewLimitsPullTheRangeIn)
{
    slider.SetLimits(0, 300);
    slider.SetSelectedRange(0, 250);
    reports.clear();
    // Shrinking the limits below the right end pulls only the right end in, which gives one
    // report.
    slider.SetLimits(0, 201);
    EXPECT_EQ(reports, (std::vector<Report>{{1, 0, 201}}));
}

TEST_F(SliderTest, DraggingThumbsAndBarReportsEveryMove)
{
    slider.SetLimits(0, 100);
    slider.SetSelectedRange(0, 100);
    // The widget is 1000 + 2k wide, so the limits 0..100 get 10 pixels per unit. A press at k - 2
    // lands on the left thumb.
    const double k = CRangeSlider::kThumbWidth;
    // Left thumb by 127 px: 12.7 s at 10 px a second.
    Drag(k - 2, k - 2 + 127);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], (Report{0, 12.7, 100}));
    // Right thumb back by 300 px.
    reports.clear();
    // Pressing 2 pixels right of the right end's x grabs the right thumb. Moving it -300 pixels
    // takes 30 units off: 100 becomes 70.
    Drag(slider.ValueToX(100) + 2, slider.ValueToX(100) + 2 - 300);
    EXPECT_EQ(reports, (std::vector<Report>{{1, 12.7, 70}}));
    // The bar, beyond the upper limit: stops with its width kept.
    reports.clear();
    // The bar, grabbed at 40, moves 90 units, but the move stops once the right end reaches 100.
    // The width of 57.3 is kept, so left is 42.7, which is why this check uses DOUBLE_EQ.
    Drag(slider.ValueToX(40), slider.ValueToX(40) + 900);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].which, 2);
    EXPECT_DOUBLE_EQ(reports[0].right, 100);
    EXPECT_DOUBLE_EQ(reports[0].left, 100 - (70 - 12.7));
    // A thumb cannot pass the other one, wherever the other one stands.
    struct Pass {
        double left, right;
        bool leftThumb;
        double wantLeft, wantRight;
    } passes[] = {
        {42.7, 100, true, 100, 100},
        {20, 60, true, 60, 60},
        {20, 60, false, 20, 20},
        {0, 60, false, 0, 0},
    };
    for (const Pass& p : passes) {
        slider.SetSelectedRange(p.left, p.right);
        const double from = p.leftThumb ? slider.ValueToX(p.left) - 2 : slider.ValueToX(p.right) + 2;
        // 900 pixels is 90 units, enough to run any thumb into the other one. The first pass
        // starts from the range the bar drag left.
        Drag(from, from + (p.leftThumb ? 900 : -900));
        double l, r;
        slider.GetSelectedRange(l, r);
        EXPECT_EQ(l, p.wantLeft) << p.left << ".." << p.right << (p.leftThumb ? " left" : " right");
        EXPECT_EQ(r, p.wantRight) << p.left << ".." << p.right << (p.leftThumb ? " left" : " right");
    }
    // Pressing outside thumbs and bar moves nothing.
    reports.clear();
    // x = 1 is expected to miss both thumbs and the bar, so the move after the press changes
    // nothing.
    Drag(1, 50);
    EXPECT_TRUE(reports.empty());
}

TEST_F(SliderTest, EmptyRangePaintsAndIgnoresDrags)
{
    slider.SetLimits(0, 0);
    slider.SetSelectedRange(0, 0);
    reports.clear();
    // With a zero span, a press on the left thumb followed by a move must give no report.
    Drag(CRangeSlider::kThumbWidth - 2, 300);
    EXPECT_TRUE(reports.empty());
    // grab() makes the widget paint, so the empty range goes through paintEvent.
    QImage image = slider.grab().toImage();
    EXPECT_FALSE(image.isNull());
    slider.SetLimits(0, 100);
    slider.SetSelectedRange(25, 75);
    image = slider.grab().toImage();
    // The selected range is drawn in the highlight colour, the rest is not.
    QColor highlight = slider.palette().color(QPalette::Highlight);
    // Value 50 lies inside 25..75 and value 10 outside it, both sampled on the middle row.
    EXPECT_EQ(image.pixelColor(int(slider.ValueToX(50)), 8), highlight);
    EXPECT_NE(image.pixelColor(int(slider.ValueToX(10)), 8), highlight);
}

}  // namespace
