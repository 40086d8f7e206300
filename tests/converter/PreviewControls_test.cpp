// The main dialog's preview controls and Split file, against fake graphs.
#include "COstradeDlg.h"
#include "CSplitterDlg.h"
#include "FakeMediaGraph.h"
#include "OstradeTestEnv.h"
#include "WindowTimer.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>

namespace {

using fakegraph::FakeGraph;

// Members are built in order, so the program folder with its handlers and the fake graph install
// exist before the dialog is created in the body.
struct PreviewFixture : ::testing::Test {
    ProgramFolder folder{"preview"};
    fakegraph::Install fake;
    fakegraph::Recorder& rec = fake.recorder;
    std::unique_ptr<COstradeDlg> dlg;
    std::string clipA, clipB;

    // Two clips, 6 s and 3 s, become rows 0 and 1 of the file list.
    PreviewFixture()
    {
        WriteTestProfiles(folder);
        dlg = std::make_unique<COstradeDlg>();
        EXPECT_TRUE(dlg->Create());
        testsupport::ClipSpec spec;
        spec.seconds = 6.0;
        spec.width = 160;
        spec.height = 120;
        clipA = testsupport::MakeClip(spec);
        spec.seconds = 3.0;
        clipB = testsupport::MakeClip(spec);
        dlg->AddFile(clipA);
        dlg->AddFile(clipB);
        EXPECT_EQ(dlg->m_listFiles.GetItemCount(), 2);
    }
    // Stopping and destroying the dialog in the body happens before any member is destroyed, while
    // the fake graphs and folder handlers are still installed.
    ~PreviewFixture() override
    {
        dlg->StopPreview();
        dlg.reset();
    }
    void Select(int row) { dlg->m_listFiles.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED); }
    // Null once no fake graph is alive, so At must only run while one is.
    FakeGraph* Graph() { return rec.alive ? fake.last : nullptr; }
    // Positions are in 100-ns units: 50 s becomes 500000000.
    void At(double seconds) { Graph()->position = static_cast<mediagraph::MediaTime>(seconds * 1e7); }
    // Timer id 100 is the preview timer; other ids are ignored by OnTimer.
    bool TimerRuns() { return platform::IsTimerRunning(dlg.get(), 100); }
};

TEST_F(PreviewFixture, PlayWithoutSelectionOrEarlierFileDoesNothing)
{
    // Deselects both rows, so there is neither a selection nor a file previewed before.
    for (int row = 0; row < 2; ++row)
        dlg->m_listFiles.SetItemState(row, 0, LVIS_SELECTED);
    dlg->PlayPreview();
    dlg->SendCommand(ID_LIST_PLAY);
    EXPECT_EQ(dlg->m_nPreviewState, PREVIEW_STOPPED);
    EXPECT_EQ(rec.created, 0);
    EXPECT_FALSE(TimerRuns());
    // Moving the slider while stopped seeks nothing.
    dlg->m_sliderPosition.setSliderPosition(40);
    EXPECT_EQ(rec.created, 0);
}

TEST_F(PreviewFixture, PlayOpensTheSelectedFileAndTheTimerMovesTheSlider)
{
    Select(0);
    dlg->m_btnPlay.click();
    EXPECT_EQ(dlg->m_nPreviewState, PREVIEW_PLAYING);
    // The prefix numbers each fake graph in creation order: 1 here, 2 once a graph is made again.
    EXPECT_EQ(rec.Calls("RenderFile"), std::vector<std::string>{"1:RenderFile " + clipA});
    EXPECT_EQ(Graph()->state, mediagraph::State_Running);
    // The slider arithmetic below takes this 200 s length: 50 s gives 25, 100 s gives 50.
    EXPECT_EQ(dlg->m_dPreviewDuration, 200.0);
    EXPECT_TRUE(TimerRuns());
    EXPECT_EQ(dlg->m_nPreviewTimer, 100u);
    EXPECT_EQ(dlg->m_staticPreview.findChildren<QWidget*>().size(), 0);  // the fake graph shows no window

    At(50.0);
    rec.Clear();
    // Only id 100 reads the position; id 7 leaves the slider at 25 although the graph has moved to
    // 80 s.
    dlg->OnTimer(100);
    EXPECT_EQ(dlg->m_sliderPosition.value(), 25);
    dlg->OnTimer(7);  // another timer: nothing
    At(80.0);
    dlg->OnTimer(7);
    EXPECT_EQ(dlg->m_sliderPosition.value(), 25);
    // The slider moved by the timer never seeks.
    EXPECT_TRUE(rec.Calls("SetPositions").empty());

    // Play on the file already playing changes nothing.
    rec.Clear();
    dlg->PlayPreview();
    EXPECT_TRUE(rec.calls.empty());
}

TEST_F(PreviewFixture, UserMovesOfTheSliderSeek)
{
    Select(0);
    dlg->PlayPreview();
    rec.Clear();
    dlg->m_sliderPosition.setSliderPosition(75);  // a drag
    // Slider 75 of 100 over 200 s is 150 s, 1500000000 units.
    EXPECT_EQ(rec.Calls("SetPositions"), std::vector<std::string>{"1:SetPositions 1500000000 1 nostop 0"});
    rec.Clear();
    dlg->m_sliderPosition.setFocus();
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    QApplication::sendEvent(&dlg->m_sliderPosition, &right);
    // The right arrow moves one step to 76, which is 152 s.
    EXPECT_EQ(rec.Calls("SetPositions"), std::vector<std::string>{"1:SetPositions 1520000000 1 nostop 0"});
    // Paused, the slider still seeks.
    dlg->PausePreview();
    rec.Clear();
    dlg->m_sliderPosition.setSliderPosition(10);
    // Slider 10 is 20 s, 200000000 units.
    EXPECT_EQ(rec.Calls("SetPositions"), std::vector<std::string>{"1:SetPositions 200000000 1 nostop 0"});
}

TEST_F(PreviewFixture, PauseResumeAndStop)
{
    Select(0);
    dlg->PlayPreview();
    At(100.0);
    dlg->OnTimer(100);
    dlg->m_btnPause.click();
    EXPECT_EQ(dlg->m_nPreviewState, PREVIEW_PAUSED);
    EXPECT_EQ(Graph()->state, mediagraph::State_Paused);
    EXPECT_FALSE(TimerRuns());
    // 100 s of 200 gives 50; pausing keeps the slider there and stops the timer.
    EXPECT_EQ(dlg->m_sliderPosition.value(), 50);
    // Resumes the same graph, duration not read again.
    rec.Clear();
    dlg->PlayPreview();
    EXPECT_EQ(dlg->m_nPreviewState, PREVIEW_PLAYING);
    EXPECT_TRUE(rec.Calls("GetDuration").empty());
    EXPECT_TRUE(rec.Calls("RenderFile").empty());
    EXPECT_TRUE(TimerRuns());
    // Stop: graph gone, slider to 0, the same file opens again on Play.
    dlg->m_btnStopPreview.click();
    EXPECT_EQ(dlg->m_nPreviewState, PREVIEW_STOPPED);
    EXPECT_EQ(rec.alive, 0);
    EXPECT_EQ(dlg->m_sliderPosition.value(), 0);
    EXPECT_FALSE(TimerRuns());
    // The row is deselected, yet Play reopens the last previewed file in a new graph, numbered 2.
    dlg->m_listFiles.SetItemState(0, 0, LVIS_SELECTED);
    dlg->PlayPreview();
    EXPECT_EQ(rec.Calls("RenderFile").back(), "2:RenderFile " + clipA);
    // Pause and Stop do nothing where the table says so.
    dlg->StopPreview();
    rec.Clear();
    dlg->PausePreview();
    dlg->StopPreview();
    EXPECT_EQ(dlg->m_nPreviewState, PREVIEW_STOPPED);
    EXPECT_TRUE(rec.calls.empty());
}

TEST_F(PreviewFixture, PlayingAnotherRowStopsTheFirstPreview)
{
    Select(0);
    dlg->PlayPreview();
    At(100.0);
    dlg->OnTimer(100);
    Select(1);
    dlg->PlayPreview();
    // Switching rows destroys graph 1 before graph 2 renders row 1, so one graph stays alive and
    // the slider restarts at 0.
    EXPECT_EQ(rec.alive, 1);
    EXPECT_EQ(rec.Calls("destroyed"), std::vector<std::string>{"1:destroyed"});
    EXPECT_EQ(rec.Calls("RenderFile").back(), "2:RenderFile " + clipB);
    EXPECT_EQ(dlg->m_sliderPosition.value(), 0);
    EXPECT_EQ(dlg->m_strPreviewFile, clipB);
}

TEST_F(PreviewFixture, OneSecondStepsStayInsideTheFile)
{
    Select(0);
    dlg->SendCommand(ID_LIST_PLAY);
    dlg->PausePreview();
    // Each button moves one second: 0.4 s back clamps to 0; 50 s back gives 49 s and slider 24
    // (24.5 truncated); forward gives 51 s and 25; 199.5 s forward clamps to 200 s and 100.
    struct Case { double at; bool forward; std::string seek; int slider; } cases[] = {
        {0.4, false, "0", 0},
        {50.0, false, "490000000", 24},
        {50.0, true, "510000000", 25},
        {199.5, true, "2000000000", 100},
    };
    for (const auto& c : cases) {
        At(c.at);
        rec.Clear();
        if (c.forward)
            dlg->m_btnFastForward.click();
        else
            dlg->m_btnRewind.click();
        EXPECT_EQ(rec.Calls("SetPositions"), std::vector<std::string>{"1:SetPositions " + c.seek + " 1 nostop 0"}) << c.at;
        EXPECT_EQ(dlg->m_sliderPosition.value(), c.slider) << c.at;
    }
    // A position that cannot be read: nothing happens.
    rec.failPosition = true;
    rec.Clear();
    // Both steps start from the current position, so when it cannot be read no seek follows.
    dlg->StepForward();
    dlg->StepBackward();
    EXPECT_TRUE(rec.Calls("SetPositions").empty());
    // Stopped: nothing either.
    dlg->StopPreview();
    rec.failPosition = false;
    rec.Clear();
    dlg->StepForward();
    EXPECT_TRUE(rec.calls.empty());
}

TEST_F(PreviewFixture, UnknownLengthNeverDividesByZero)
{
    // The duration read fails, so the duration stays 0 and every division by it must be guarded.
    rec.failDuration = true;
    Select(0);
    dlg->PlayPreview();
    EXPECT_EQ(dlg->m_dPreviewDuration, 0.0);
    At(5.0);
    dlg->OnTimer(100);
    EXPECT_EQ(dlg->m_sliderPosition.value(), 0);
    rec.Clear();
    dlg->StepForward();
    dlg->m_sliderPosition.setSliderPosition(60);
    // A fraction of a zero length is 0, so both the step and the slider move seek to 0, while the
    // slider keeps the 60 set on it.
    EXPECT_EQ(rec.Calls("SetPositions"),
              (std::vector<std::string>{"1:SetPositions 0 1 nostop 0", "1:SetPositions 0 1 nostop 0"}));
    EXPECT_EQ(dlg->m_sliderPosition.value(), 60);
}

TEST_F(PreviewFixture, GraphEventsAreDrainedAndTheEndLoops)
{
    Select(0);
    dlg->PlayPreview();
    At(199.9);
    // Two queued events: a completion and a second event.
    Graph()->events = {mediagraph::EC_COMPLETE, 13};
    rec.Clear();
    mediagraph::GraphNotifyEvent note(WM_GRAPH_EVENT, 0);
    QApplication::sendEvent(dlg.get(), &note);
    // Completion seeks back to 0, looping the preview at the end.
    EXPECT_EQ(rec.Calls("SetPositions"), std::vector<std::string>{"1:SetPositions 0 1 nostop 0"});
    // Three reads: one per queued event and a last one that finds the queue empty and ends the
    // drain.
    EXPECT_EQ(rec.Calls("GetEvent").size(), 3u);
    EXPECT_TRUE(Graph()->events.empty());
    dlg->OnTimer(100);
    // The timer then reads the 0 the seek left, so the slider returns to 0.
    EXPECT_EQ(dlg->m_sliderPosition.value(), 0);
}

// Split file runs the splitter modally; `act` works the dialog once it is up.
void RunSplitter(COstradeDlg& dlg, const std::function<void(CSplitterDlg&)>& act)
{
    // SplitFile blocks in the splitter's modal loop; this timer fires inside that loop every 5 ms
    // and looks for the visible splitter among top-level windows.
    QTimer poll;
    bool acted = false;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* splitter = qobject_cast<CSplitterDlg*>(w);
            if (splitter && splitter->isVisible() && !acted) {
                // The timer keeps firing until it is destroyed on return, so acted keeps act from
                // running twice.
                acted = true;
                act(*splitter);
            }
        }
    });
    poll.start(5);
    dlg.SplitFile();
    // Fails if SplitFile returned without the splitter ever being shown.
    EXPECT_TRUE(acted);
}

void Type(QLineEdit& edit, const QString& text)
{
    // The focus events around setText stand for tabbing into and out of the field.
    QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
    QApplication::sendEvent(&edit, &in);
    edit.setText(text);
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(&edit, &out);
}

TEST_F(PreviewFixture, SplitFileWritesTheChosenTimesOnOkOnly)
{
    const std::string start = dlg->m_listFiles.GetItemText(0, COL_START);
    const std::string end = dlg->m_listFiles.GetItemText(0, COL_END);
    // Without a selection nothing opens.
    for (int row = 0; row < 2; ++row)
        dlg->m_listFiles.SetItemState(row, 0, LVIS_SELECTED);
    // With no row selected no splitter opens and no graph is created.
    dlg->SplitFile();
    EXPECT_EQ(rec.created, 0);

    Select(0);
    int max = -1;
    for (int way : {0, 1, 2}) {  // Cancel, Esc, close box
        RunSplitter(*dlg, [&](CSplitterDlg& s) {
            s.GetTimes(nullptr, nullptr, nullptr, &max);
            Type(s.m_editStart, "0:0:2");
            // While the splitter is up two fake graphs are alive; each way of closing must free
            // both and leave the row's times as they were, the typed start included.
            EXPECT_EQ(rec.alive, 2);
            if (way == 0) {
                s.SendCommand(platform::IDCANCEL);
            } else if (way == 1) {
                QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QApplication::sendEvent(&s, &esc);
            } else {
                s.close();
            }
        });
        EXPECT_EQ(rec.alive, 0);
        EXPECT_EQ(dlg->m_listFiles.GetItemText(0, COL_START), start);
        EXPECT_EQ(dlg->m_listFiles.GetItemText(0, COL_END), end);
    }
    // max holds what the last splitter's GetTimes gave; it must equal the job's duration truncated
    // to int.
    EXPECT_EQ(max, static_cast<int>(static_cast<ConversionJob*>(dlg->m_listFiles.GetItemData(0))->duration));

    RunSplitter(*dlg, [&](CSplitterDlg& s) {
        Type(s.m_editStart, "0:0:2");
        Type(s.m_editEnd, "00:00:05");
        s.SendCommand(platform::IDOK);
    });
    EXPECT_EQ(rec.alive, 0);
    // OK writes the times in two-digit form, 0:0:2 becoming 00:00:02, and only on the selected row
    // 0.
    EXPECT_EQ(dlg->m_listFiles.GetItemText(0, COL_START), "00:00:02");
    EXPECT_EQ(dlg->m_listFiles.GetItemText(0, COL_END), "00:00:05");
    EXPECT_EQ(dlg->m_listFiles.GetItemText(1, COL_START), start);
}

}  // namespace
