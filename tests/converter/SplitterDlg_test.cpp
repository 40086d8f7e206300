// The Video Splitter dialog against fake graphs, and once on real GStreamer.
#include "CSplitterDlg.h"
#include "FakeMediaGraph.h"
#include "MessageBox.h"
#include "TestSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFocusEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <gtest/gtest.h>

namespace pf = platform;

namespace {

// QApplication keeps a reference to argc and reads argv for its whole life, so both live at
// namespace scope; argv ends with a null pointer as a main() argv does.
int argc = 1;
char arg0[] = "test";
char* argv[] = {arg0, nullptr};
// Never destroyed: Qt must not be torn down among the static destructors.
QApplication* app = new QApplication(argc, argv);

// Each test gets a fresh fake-graph install, a capture of message boxes and the dialog under test.
// Declaration order matters: rec binds to fake.recorder only after fake is built, and dlg,
// declared last, is destroyed first, so the dialog releases its graphs while the fake is still
// installed.
struct SplitterTest : ::testing::Test {
    fakegraph::Install fake;
    fakegraph::Recorder& rec = fake.recorder;
    std::vector<std::string> boxes;
    std::unique_ptr<CSplitterDlg> dlg;

    SplitterTest()
    {
        // Records each box as text|caption|type, for example "Error time!|Error|16", and answers
        // IDOK at once so no real modal box stops the test.
        pf::SetMessageBoxHandler([this](QWidget*, const std::string& text, const std::string& caption, unsigned type) {
            boxes.push_back(text + "|" + caption + "|" + std::to_string(type));
            return pf::IDOK;
        });
    }
    // The handler captures this, so it is removed before the fixture goes away.
    ~SplitterTest() override { pf::SetMessageBoxHandler(nullptr); }

    // Times are whole seconds in the order min, start, end, max, and are set before Create builds
    // the frames. The default path holds a space, which RenderFile must receive unchanged. A
    // failed ASSERT here returns only from Open, not from the calling test.
    void Open(int min, int start, int end, int max, const std::string& file = "/clips/a b.mp4")
    {
        dlg = std::make_unique<CSplitterDlg>();
        dlg->SetFile(file);
        dlg->SetTimes(min, start, end, max);
        ASSERT_TRUE(dlg->Create());
        dlg->show();
    }
    // Takes the first argument of each SetPositions call on the given graph: from "2:SetPositions
    // 2010000000 ..." it keeps "2010000000". When no second space follows, find gives npos and
    // substr takes the rest of the line. Positions are in units of 100 ns, so 201 s is 2010000000.
    std::vector<std::string> Seeks(int graph)
    {
        std::vector<std::string> out;
        for (const auto& c : rec.Calls(std::to_string(graph) + ":SetPositions"))
            out.push_back(c.substr(c.find(' ') + 1, c.find(' ', c.find(' ') + 1) - c.find(' ') - 1));
        return out;
    }
    // The dialog reads a typed time when the edit loses focus, so the text is set between a
    // focus-in and a focus-out, as a user tabbing through would.
    void Type(QLineEdit& edit, const QString& text)
    {
        QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
        QApplication::sendEvent(&edit, &in);
        edit.setText(text);
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(&edit, &out);
    }
    // Presses 2 pixels left of the left thumb's value point, so the press lands on that thumb,
    // then moves and releases at the target. The move carries LeftButton in its button state,
    // which makes it a drag; each event is delivered synchronously.
    void DragLeftThumb(double pixels)
    {
        CRangeSlider& s = dlg->m_rangeSlider;
        double l, r;
        s.GetSelectedRange(l, r);
        QPointF from(s.ValueToX(l) - 2, s.height() / 2.0), to = from + QPointF(pixels, 0);
        QMouseEvent press(QEvent::MouseButtonPress, from, s.mapToGlobal(from), Qt::LeftButton, Qt::LeftButton, {});
        QMouseEvent move(QEvent::MouseMove, to, s.mapToGlobal(to), Qt::NoButton, Qt::LeftButton, {});
        QMouseEvent release(QEvent::MouseButtonRelease, to, s.mapToGlobal(to), Qt::LeftButton, Qt::NoButton, {});
        QApplication::sendEvent(&s, &press);
        QApplication::sendEvent(&s, &move);
        QApplication::sendEvent(&s, &release);
    }
};

// Graph 1 serves the start frame and graph 2 the end frame; each is seeked once and never run, so
// both show still pictures. 201 s shows as 00:03:21 and becomes the seek 201 × 10,000,000 =
// 2010000000.
TEST_F(SplitterTest, SetUpShowsTimesAndBothFramesPaused)
{
    Open(0, 0, 201, 201);
    EXPECT_EQ(dlg->windowTitle(), "Video Splitter");
    EXPECT_EQ(dlg->GetDlgItemText(IDC_SPLIT_MIN), "00:00:00");
    EXPECT_EQ(dlg->GetDlgItemText(IDC_SPLIT_MAX), "00:03:21");
    EXPECT_EQ(dlg->GetDlgItemText(IDC_SPLIT_START), "00:00:00");
    EXPECT_EQ(dlg->GetDlgItemText(IDC_SPLIT_END), "00:03:21");
    EXPECT_EQ(dlg->GetDlgItemText(IDC_SPLIT_LENGTH), "00:03:21");
    EXPECT_EQ(rec.alive, 2);
    EXPECT_EQ(rec.Calls("RenderFile"), (std::vector<std::string>{"1:RenderFile /clips/a b.mp4", "2:RenderFile /clips/a b.mp4"}));
    EXPECT_EQ(Seeks(1), std::vector<std::string>{"0"});
    EXPECT_EQ(Seeks(2), std::vector<std::string>{"2010000000"});
    EXPECT_TRUE(rec.Calls("Run").empty());
    EXPECT_EQ(dlg->m_nPlayState, PREVIEW_STOPPED);
    EXPECT_FALSE(dlg->GetDlgItem(IDC_SPLIT_MIN)->isEnabled());
    EXPECT_FALSE(dlg->GetDlgItem(IDC_SPLIT_MAX)->isEnabled());
    dlg->SendCommand(pf::IDCANCEL);
}

TEST_F(SplitterTest, DraggingTheLeftThumbMovesStartFrameAndLength)
{
    Open(0, 0, 201, 201);
    // 10 pixels a second.
    dlg->m_rangeSlider.resize(2010 + 2 * CRangeSlider::kThumbWidth, dlg->m_rangeSlider.height());
    rec.Clear();
    // 127 pixels at 10 a second is 12.7 s: graph 1 seeks to exactly 127000000 while the start edit
    // and GetTimes both truncate to 12 s; graph 2 is seeked again to its unchanged end.
    DragLeftThumb(127);
    EXPECT_EQ(dlg->GetDlgItemText(IDC_SPLIT_START), "00:00:12");
    EXPECT_EQ(dlg->GetDlgItemText(IDC_SPLIT_END), "00:03:21");
    EXPECT_EQ(Seeks(1), std::vector<std::string>{"127000000"});
    EXPECT_EQ(Seeks(2), std::vector<std::string>{"2010000000"});
    EXPECT_EQ(dlg->GetDlgItemText(IDC_SPLIT_LENGTH), "00:03:08");  // 201 - 12.7, truncated
    int min, start, end, max;
    dlg->SendCommand(pf::IDOK);
    dlg->GetTimes(&min, &start, &end, &max);
    EXPECT_EQ(std::vector<int>({min, start, end, max}), std::vector<int>({0, 12, 201, 201}));
}

TEST_F(SplitterTest, BadTypedTimesShowTheErrorAndRestoreTheText)
{
    Open(0, 10, 30, 201);
    // Two inputs are malformed and two out of order; each must give one error box, put the
    // previous text back, leave the graphs untouched and keep start 10 and end 30. Boxes and calls
    // are cleared per case so each case is judged alone.
    struct Case { bool start; const char* typed; const char* restored; } cases[] = {
        {true, "00:01:00", "00:00:10"},   // after the end
        {false, "abc", "00:00:30"},
        {false, "00:00:05", "00:00:30"},  // before the start
        {true, "12:30", "00:00:10"},      // fewer than three numbers
    };
    for (const auto& c : cases) {
        boxes.clear();
        rec.Clear();
        QLineEdit& edit = c.start ? dlg->m_editStart : dlg->m_editEnd;
        Type(edit, c.typed);
        EXPECT_EQ(boxes, std::vector<std::string>{"Error time!|Error|16"}) << c.typed;
        EXPECT_EQ(edit.text(), c.restored) << c.typed;
        EXPECT_TRUE(rec.calls.empty());
        int start, end;
        dlg->GetTimes(nullptr, &start, &end, nullptr);
        EXPECT_EQ(start, 10);
        EXPECT_EQ(end, 30);
    }
    dlg->SendCommand(pf::IDCANCEL);
}

// An in-range typed start is kept as typed, not reformatted, and moves only the slider: no seek is
// made and the length field still shows the full 00:03:21.
TEST_F(SplitterTest, ValidTypedTimeMovesOnlyTheThumb)
{
    Open(0, 0, 201, 201);
    rec.Clear();
    Type(dlg->m_editStart, "0:0:10");
    EXPECT_TRUE(boxes.empty());
    double l, r;
    dlg->m_rangeSlider.GetSelectedRange(l, r);
    EXPECT_EQ(l, 10);
    EXPECT_EQ(r, 201);
    EXPECT_EQ(dlg->m_editStart.text(), "0:0:10");
    EXPECT_EQ(dlg->GetDlgItemText(IDC_SPLIT_LENGTH), "00:03:21");
    EXPECT_TRUE(rec.Calls("SetPositions").empty());
    int start;
    dlg->GetTimes(nullptr, &start, nullptr, nullptr);
    EXPECT_EQ(start, 10);
    dlg->SendCommand(pf::IDOK);
}

// Unlike an in-range value, one outside min..max is clamped by the slider, whose report rewrites
// the edit, seeks the frame and recomputes the length: an end of 300 s becomes 201 s and the
// length 201 - 20 = 181 s, 00:03:01; a start of -1 hour becomes 0.
TEST_F(SplitterTest, TypedTimesOutsideTheFileAreHandedBackClamped)
{
    Open(0, 20, 100, 201);
    rec.Clear();
    Type(dlg->m_editEnd, "00:05:00");
    EXPECT_EQ(dlg->m_editEnd.text(), "00:03:21");  // the slider's report rewrote it
    EXPECT_EQ(Seeks(2), std::vector<std::string>{"2010000000"});
    EXPECT_EQ(dlg->GetDlgItemText(IDC_SPLIT_LENGTH), "00:03:01");
    Type(dlg->m_editStart, "-1:00:00");
    EXPECT_EQ(dlg->m_editStart.text(), "00:00:00");
    int min, start, end, max;
    dlg->GetTimes(&min, &start, &end, &max);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 201);
    dlg->SendCommand(pf::IDOK);
}

// An end past max at set-up is pulled back to max in the edit, in GetTimes and in the end frame's
// seek.
TEST_F(SplitterTest, EndBeyondTheFileAtSetUpStartsAtMax)
{
    Open(0, 0, 250, 201);
    EXPECT_EQ(dlg->GetDlgItemText(IDC_SPLIT_END), "00:03:21");
    int end;
    dlg->GetTimes(nullptr, nullptr, &end, nullptr);
    EXPECT_EQ(end, 201);
    EXPECT_EQ(Seeks(2), std::vector<std::string>{"2010000000"});
    dlg->SendCommand(pf::IDCANCEL);
}

// With min and max both 0 the slider has no span to map pixels onto; dragging and painting must
// still work and leave both times at 0.
TEST_F(SplitterTest, FileOfNoLengthNeverDividesByZero)
{
    Open(0, 0, 0, 0);
    EXPECT_EQ(dlg->GetDlgItemText(IDC_SPLIT_LENGTH), "00:00:00");
    DragLeftThumb(50);
    QImage shot = dlg->grab().toImage();
    EXPECT_FALSE(shot.isNull());
    dlg->SendCommand(pf::IDOK);
    int start, end;
    dlg->GetTimes(nullptr, &start, &end, nullptr);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 0);
}

// A part that ends at or before its start holds nothing: OK says so and the
// dialog stays open with both frames; a real part is then taken. The range
// as the dialog came up (a clip shorter than a second, or of no known
// length) is taken back as it was: no trim.
TEST_F(SplitterTest, OkWithTheEndNotAfterTheStartKeepsTheDialogOpen)
{
    // The first case types an end equal to the start, which the edit accepts with no box but OK
    // refuses; the others open with start equal to end and must be accepted unchanged.
    const struct {
        int start, end, max;
        const char* typedEnd;  // typed into End before OK, or none
        bool refused;
    } cases[] = {{5, 50, 201, "00:00:05", true}, {0, 0, 0, nullptr, false},
                 {0, 0, 201, nullptr, false}, {7, 7, 201, nullptr, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + "-" + std::to_string(c.end) + (c.typedEnd ? c.typedEnd : ""));
        Open(0, c.start, c.end, c.max);
        if (c.typedEnd)
            Type(dlg->m_editEnd, c.typedEnd);
        ASSERT_TRUE(boxes.empty());
        int result = -1;
        // result stays -1 until the dialog finishes, which tells a refused OK from an accepted
        // one.
        QObject::connect(dlg.get(), &QDialog::finished, [&](int r) { result = r; });
        dlg->SendCommand(pf::IDOK);
        int start = -1, end = -1;
        if (!c.refused) {
            EXPECT_TRUE(boxes.empty());
            EXPECT_EQ(result, pf::IDOK);
            // Accepting releases both frame graphs.
            EXPECT_EQ(rec.alive, 0);
            dlg->GetTimes(nullptr, &start, &end, nullptr);
            EXPECT_EQ(start, c.start);
            EXPECT_EQ(end, c.end);
            boxes.clear();
            dlg.reset();
            continue;
        }
        EXPECT_EQ(boxes, std::vector<std::string>{"The end time must be later than the start time.|Error|" +
                                                  std::to_string(pf::MB_OK | pf::MB_ICONERROR)});
        EXPECT_EQ(result, -1);
        EXPECT_TRUE(dlg->isVisible());
        EXPECT_EQ(rec.alive, 2);

        // With a valid end typed, OK now closes the dialog with the original start and an end of
        // 30.
        Type(dlg->m_editEnd, "00:00:30");
        dlg->SendCommand(pf::IDOK);
        EXPECT_EQ(result, pf::IDOK);
        EXPECT_EQ(rec.alive, 0);
        dlg->GetTimes(nullptr, &start, &end, nullptr);
        EXPECT_EQ(start, c.start);
        EXPECT_EQ(end, 30);
        boxes.clear();
        dlg.reset();
    }
}

TEST_F(SplitterTest, PlayPauseDrivesTheStartFrameOnly)
{
    Open(0, 30, 60, 201);
    rec.Clear();
    dlg->m_btnPlay.click();
    // The start frame is built again and plays the file from its beginning.
    EXPECT_EQ(rec.Calls("RenderFile"), std::vector<std::string>{"3:RenderFile /clips/a b.mp4"});
    EXPECT_EQ(rec.Calls(":Run"), std::vector<std::string>{"3:Run"});
    EXPECT_TRUE(Seeks(3).empty());
    EXPECT_EQ(dlg->m_nPlayState, PREVIEW_PLAYING);
    EXPECT_EQ(dlg->m_btnPlay.toolTip(), "Pause");
    // Pause and resume act on graph 3 in place: no fourth graph is created, and graph 2, the end
    // frame, never runs.
    dlg->m_btnPlay.click();
    EXPECT_EQ(dlg->m_nPlayState, PREVIEW_PAUSED);
    EXPECT_EQ(rec.Calls(":Pause").back(), "3:Pause");
    EXPECT_EQ(dlg->m_btnPlay.toolTip(), "Play");
    dlg->m_btnPlay.click();
    EXPECT_EQ(dlg->m_nPlayState, PREVIEW_PLAYING);
    EXPECT_EQ(rec.Calls(":Run"), (std::vector<std::string>{"3:Run", "3:Run"}));
    EXPECT_EQ(rec.created, 3);
    EXPECT_TRUE(rec.Calls("2:Run").empty());
    dlg->SendCommand(pf::IDOK);
}

TEST_F(SplitterTest, EveryWayOutStopsBothPlayers)
{
    // Enter is sent while the start edit has focus and must still reach the dialog as OK; Escape
    // and the close box count as Cancel.
    enum Way { Ok, Cancel, Escape, CloseBox, Enter };
    for (Way way : {Ok, Cancel, Escape, CloseBox, Enter}) {
        Open(0, 5, 50, 201);
        dlg->m_btnPlay.click();  // the start frame playing
        ASSERT_EQ(rec.alive, 2);
        int result = -1;
        QObject::connect(dlg.get(), &QDialog::finished, [&](int r) { result = r; });
        switch (way) {
        case Ok: dlg->SendCommand(pf::IDOK); break;
        case Cancel: dlg->SendCommand(pf::IDCANCEL); break;
        case Escape:
        case Enter: {
            dlg->m_editStart.setFocus();
            QKeyEvent key(QEvent::KeyPress, way == Escape ? Qt::Key_Escape : Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(dlg.get(), &key);
            break;
        }
        case CloseBox: dlg->close(); break;
        }
        // However the dialog ends, both graphs, the playing one included, are released; way prints
        // as its enum number.
        EXPECT_EQ(rec.alive, 0) << way;
        EXPECT_EQ(result, way == Ok || way == Enter ? pf::IDOK : pf::IDCANCEL) << way;
        dlg.reset();
    }
}

// Real GStreamer: both frames show a picture, the end frame another one.
TEST(SplitterGst, BothFramesShowTheirPictures)
{
    // Sinks are chosen before the dialog builds any graph.
    mediagraph::SetGraphSinks(mediagraph::SinkChoice::Automatic, mediagraph::SinkChoice::Fake);
    testsupport::ClipSpec spec;
    spec.seconds = 4.0;
    // Every frame is a key frame, so the seek to 3 s can land on the frame at 3 s itself rather
    // than an earlier one.
    spec.allKeyFrames = true;
    CSplitterDlg dlg;
    dlg.SetFile(testsupport::MakeClip(spec));
    dlg.SetTimes(0, 0, 3, 4);
    ASSERT_TRUE(dlg.Create());
    dlg.show();
    auto* startVideo = dlg.m_staticStartFrame->findChild<mediagraph::VideoWidget*>();
    auto* endVideo = dlg.m_staticEndFrame->findChild<mediagraph::VideoWidget*>();
    ASSERT_TRUE(startVideo && endVideo);
    QElapsedTimer timer;
    timer.start();
    // The end frame shows the first frame, then the one at 3 s.
    auto differ = [&] { return !startVideo->Frame().isNull() && !endVideo->Frame().isNull() &&
                               startVideo->Frame() != endVideo->Frame(); };
    // Frames arrive asynchronously from GStreamer, so events are pumped in 20 ms slices until both
    // widgets hold different non-null frames or 30 s pass.
    while (!differ() && timer.elapsed() < 30000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(differ());
    EXPECT_TRUE(dlg.m_staticStartFrame->contentsRect().contains(startVideo->geometry()));
    dlg.SendCommand(pf::IDOK);
    // OK removes the video widgets from both frames.
    EXPECT_EQ(dlg.m_staticStartFrame->findChild<mediagraph::VideoWidget*>(), nullptr);
    EXPECT_EQ(dlg.m_staticEndFrame->findChild<mediagraph::VideoWidget*>(), nullptr);
}

}  // namespace
