// Dragging the main window's position slider while a real file plays (and
// while paused): the mouse drives the slider as a user's would, the preview
// timer runs meanwhile, and every step and the release seek.
#include "COstradeDlg.h"
#include "OstradeTestEnv.h"
#include "SkinKit.h"
#include "WaitFor.h"
#include "WindowTimer.h"

#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using testsupport::WaitFor;

struct DragCase {
    std::string name;
    std::string extension;
    std::vector<std::string> outputArgs;
    bool paused;
};

void PrintTo(const DragCase& c, std::ostream* out) { *out << c.name; }

// Long enough that playing alone never reaches, within a test's wait, a place
// only a seek leads to.
constexpr double kSeconds = 60.0;

std::string MakeDragClip(const DragCase& c)
{
    testsupport::ClipSpec spec;
    spec.seconds = kSeconds;
    spec.width = 176;
    spec.height = 144;
    spec.extension = c.extension;
    spec.tag = "drag";
    // A key frame every 0.2 s, so a key-frame seek lands close to the thumb.
    spec.outputArgs = {"-g", "5"};
    spec.outputArgs.insert(spec.outputArgs.end(), c.outputArgs.begin(), c.outputArgs.end());
    return testsupport::MakeClip(spec);
}

struct PreviewDrag : ::testing::TestWithParam<DragCase> {
    ProgramFolder folder{"preview-drag"};
    std::unique_ptr<COstradeDlg> dlg;
    QSlider* slider = nullptr;
    QPoint grab;  // where the mouse holds the thumb

    PreviewDrag()
    {
        mediagraph::SetGraphSinks(mediagraph::SinkChoice::Automatic, mediagraph::SinkChoice::Fake);
        WriteTestProfiles(folder);
        // The program's own skin: the slider's thumb as the user sees and grabs it.
        platform::SkinKitStartup();
        platform::SkinKitOpenSkin(testsupport::SourceDir() + "resources/x-plus.smf");
        platform::SkinKitUseDialogSkin("Dialog");
        dlg = std::make_unique<COstradeDlg>();
        EXPECT_TRUE(dlg->Create());
        dlg->show();
        slider = &dlg->m_sliderPosition;
    }
    ~PreviewDrag() override
    {
        dlg->StopPreview();
        dlg.reset();
        platform::SkinKitShutdown();
    }
    double Position()
    {
        double seconds = -1;
        return dlg->m_previewPlayer.GetPosition(&seconds) ? seconds : -1;
    }
    QPoint ThumbCentre() { return ThumbRect().center(); }
    QRect ThumbRect()
    {
        QStyleOptionSlider option;
        option.initFrom(slider);
        option.orientation = slider->orientation();
        option.minimum = slider->minimum();
        option.maximum = slider->maximum();
        option.sliderPosition = slider->sliderPosition();
        option.sliderValue = slider->value();
        option.subControls = QStyle::SC_SliderHandle | QStyle::SC_SliderGroove;
        return slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
    }
    // Lets the event loop (and with it the preview timer) run a while.
    static void Pump(int ms)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    void Press()
    {
        grab = ThumbCentre();
        QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, grab);
        ASSERT_TRUE(slider->isSliderDown());
    }
    // Moves the held thumb to a fraction of the groove; the slider's new place.
    int MoveTo(double fraction)
    {
        grab.setX(static_cast<int>(slider->width() * fraction));
        QMouseEvent move(QEvent::MouseMove, grab, slider->mapToGlobal(grab), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(slider, &move);
        return slider->sliderPosition();
    }
    void Release() { QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, grab); }
    // Plays the case's clip (and pauses it when the case says so).
    void Start()
    {
        const std::string clip = MakeDragClip(GetParam());
        ASSERT_FALSE(clip.empty());
        dlg->AddFile(clip);
        dlg->m_listFiles.SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        dlg->PlayPreview();
        ASSERT_EQ(dlg->m_nPreviewState, PREVIEW_PLAYING);
        ASSERT_TRUE(WaitFor([&] { return dlg->m_dPreviewDuration > 0.0; }));
        ASSERT_NEAR(dlg->m_dPreviewDuration, kSeconds, 0.5);
        ASSERT_TRUE(WaitFor([&] { return Position() > 0.3; }));
        if (GetParam().paused)
            dlg->PausePreview();
    }
};

TEST_P(PreviewDrag, EveryStepAndTheReleaseSeekAndTheTimerLeavesTheThumbAlone)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    const double duration = dlg->m_dPreviewDuration;
    QElapsedTimer sinceSeek;
    double before = 0;  // where the picture was when the thumb moved
    auto near = [&](double seconds, int slider) {
        // A key frame is never more than 0.2 s away; playing goes on past it
        // for as long as the test has waited since the seek.
        const double target = slider * duration * 0.01;
        const double played = GetParam().paused ? 0.0 : sinceSeek.elapsed() / 1000.0 + 0.1;
        return seconds > target - 0.3 && seconds < target + 0.3 + played;
    };
    // Near the thumb, and not where playing on from before would be: on a
    // busy machine playing alone could reach the place the thumb went ahead to.
    auto sought = [&](double seconds, int slider) {
        const double played = GetParam().paused ? 0.0 : sinceSeek.elapsed() / 1000.0;
        return near(seconds, slider) && std::abs(seconds - (before + played)) > 0.5;
    };

    Press();
    // Ahead, then back: a step back is never confused with playing on.
    for (double fraction : {0.7, 0.55, 0.4}) {
        before = Position();
        const int step = MoveTo(fraction);
        sinceSeek.start();
        // Held still over several timer ticks: the thumb stays under the mouse
        // and the picture comes from there.
        Pump(450);
        EXPECT_EQ(slider->sliderPosition(), step) << fraction;
        EXPECT_TRUE(slider->isSliderDown());
        EXPECT_TRUE(WaitFor([&] { return sought(Position(), step); }))
            << fraction << ": the picture never came from the thumb's place: " << Position();
    }
    // Held long enough for playback to leave the last step's place: letting
    // go brings it back to the thumb.
    const int letGo = MoveTo(0.25);
    Pump(1200);
    if (!GetParam().paused)
        ASSERT_TRUE(WaitFor([&] { return Position() > letGo * duration * 0.01 + 1.0; }))
            << "playback never left the thumb's place: " << Position();
    Release();
    sinceSeek.start();
    EXPECT_FALSE(slider->isSliderDown());
    EXPECT_EQ(slider->value(), letGo);
    EXPECT_TRUE(WaitFor([&] { return near(Position(), letGo); }))
        << "letting go never brought the picture back to the thumb: " << Position();
    const double from = Position();
    if (GetParam().paused) {
        EXPECT_EQ(slider->value(), letGo);
    } else {
        // Playback goes on from there and the timer moves the slider on again.
        EXPECT_TRUE(WaitFor([&] { return Position() > from + 0.3; })) << Position();
        EXPECT_TRUE(WaitFor([&] { return slider->value() > letGo; }));
        EXPECT_TRUE(platform::IsTimerRunning(dlg.get(), 100));
    }
    EXPECT_TRUE(folder.messages.empty());
}

// Holding the mouse on the groove beside the thumb pages the thumb up to the
// mouse; from there the preview plays (or stays) where it was paged to.
TEST_P(PreviewDrag, HoldingTheGrooveMovesTheThumbToTheMouseAndNoFurther)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    const QPoint at(static_cast<int>(slider->width() * 0.6), slider->height() / 2);
    const double before = Position();
    QElapsedTimer sincePress;
    sincePress.start();
    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_FALSE(slider->isSliderDown());
    // The slider's own repeat pages the thumb over, up to the mouse.
    const auto underMouse = [&] {
        const QRect thumb = ThumbRect();
        return thumb.left() <= at.x() && at.x() <= thumb.right();
    };
    ASSERT_TRUE(WaitFor(underMouse)) << "the thumb never came to the mouse: " << slider->sliderPosition();
    const int paged = slider->sliderPosition();
    EXPECT_GT(paged, 40);
    const double pagedTo = paged * dlg->m_dPreviewDuration * 0.01;
    // There, and further than playing alone could have brought it.
    ASSERT_TRUE(WaitFor([&] {
        return Position() > pagedTo - 0.5 && Position() > before + sincePress.elapsed() / 1000.0 + 0.5;
    })) << "the preview never went to " << pagedTo;
    const double held = Position();
    if (GetParam().paused) {
        Pump(600);
        EXPECT_NEAR(Position(), held, 0.01);
    } else {
        EXPECT_TRUE(WaitFor([&] { return Position() > held + 0.3; }))
            << "the preview stopped playing while the button was held: " << Position();
    }
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_TRUE(folder.messages.empty());
}

const std::vector<std::string> kMpg = {"-c:v", "mpeg2video", "-c:a", "mp2", "-f", "mpeg"};
const std::vector<std::string> kMp4 = {"-c:v", "libx264", "-c:a", "aac"};

INSTANTIATE_TEST_SUITE_P(Files, PreviewDrag,
                         ::testing::Values(DragCase{"MpgPlaying", "mpg", kMpg, false},
                                           DragCase{"Mp4Playing", "mp4", kMp4, false},
                                           DragCase{"MpgPaused", "mpg", kMpg, true},
                                           DragCase{"Mp4Paused", "mp4", kMp4, true}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
