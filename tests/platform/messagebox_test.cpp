// ctest-labels: threads
#include "MessageBox.h"
#include "QtTestApp.h"
#include "WinStyles.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFontMetrics>
#include <QMessageBox>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <thread>

using namespace platform;

TEST(MessageBox, HandlerAnswersOnTheUiThreadAlsoFromAWorker)
{
    TestApp();
    // Records each call the handler gets, including whether it ran on the application's main
    // thread.
    struct Seen {
        std::string text, caption;
        unsigned type = 0;
        bool onUiThread = false;
    };
    std::vector<Seen> seen;
    // The handler stands in for the real box: it ignores the parent, records the call and always
    // answers IDYES, so no window opens.
    SetMessageBoxHandler([&](QWidget*, const std::string& text, const std::string& caption, unsigned type) {
        seen.push_back({text, caption, type, QThread::currentThread() == qApp->thread()});
        return IDYES;
    });
    EXPECT_EQ(MessageBox(nullptr, "direct", "Warning", MB_YESNO | MB_ICONWARNING), IDYES);

    // Zero means "no answer yet", so the loop below relies on every answer being nonzero.
    std::atomic<int> workerAnswer{0};
    // A plain std::thread, not a QThread, makes the call, so it has to be handed to the UI thread
    // to reach the handler.
    std::thread worker([&] { workerAnswer = MessageBox(nullptr, "from worker", "Error", MB_OK | MB_ICONERROR); });
    // The worker's call waits for the UI thread's event loop.
    while (workerAnswer == 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    worker.join();
    EXPECT_EQ(workerAnswer, IDYES);
    // The direct call comes first because the worker starts only after it has returned.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].text, "direct");
    EXPECT_EQ(seen[0].type, MB_YESNO | MB_ICONWARNING);
    EXPECT_EQ(seen[1].caption, "Error");
    EXPECT_TRUE(seen[0].onUiThread);
    // Shows that the worker's call was carried out on the UI thread and not on the worker.
    EXPECT_TRUE(seen[1].onUiThread);
    // Clearing the handler brings back the real box for the tests that follow.
    SetMessageBoxHandler({});
}

TEST(MessageBox, RealBoxMapsButtonsAndIcon)
{
    TestApp();
    struct Case {
        unsigned type;
        QMessageBox::StandardButton press;
        int expected;
        QMessageBox::Icon icon;
    };
    // For example, MB_YESNO | MB_ICONWARNING with No pressed must return IDNO and show the Warning
    // icon.
    const Case cases[] = {
        {MB_OK | MB_ICONINFORMATION, QMessageBox::Ok, IDOK, QMessageBox::Information},
        {MB_YESNO | MB_ICONWARNING, QMessageBox::No, IDNO, QMessageBox::Warning},
        {MB_OKCANCEL | MB_ICONERROR, QMessageBox::Cancel, IDCANCEL, QMessageBox::Critical},
        {MB_YESNOCANCEL | MB_ICONQUESTION, QMessageBox::Yes, IDYES, QMessageBox::Question},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        QMessageBox::Icon shownIcon = QMessageBox::NoIcon;
        QString shownCaption;
        // Queued before the call, the timer fires inside the box's own modal loop. It inspects and
        // clicks only a visible QMessageBox among the top-level windows.
        QTimer::singleShot(0, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                    shownIcon = box->icon();
                    shownCaption = box->windowTitle();
                    box->button(c.press)->click();
                }
            }
        });
        EXPECT_EQ(MessageBox(nullptr, "text", "Caption", c.type), c.expected);
        EXPECT_EQ(shownIcon, c.icon);
        EXPECT_EQ(shownCaption, "Caption");
    }
}

// A short text must not make the box so narrow that the window manager cuts
// the caption ("Error time!" showed its caption as "E… r").
TEST(MessageBox, ABoxLeavesRoomForItsCaption)
{
    TestApp();
    for (const char* caption : {"Error", "A caption rather longer than its text"}) {
        SCOPED_TRACE(caption);
        int width = 0, needed = 0;
        QTimer::singleShot(0, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                    QFont bold = box->font();
                    bold.setBold(true);
                    // The needed width is the caption's advance in a bold copy of the box's font,
                    // plus a fixed margin of 150 pixels.
                    needed = QFontMetrics(bold).horizontalAdvance(box->windowTitle()) + 150;
                    width = box->width();
                    box->button(QMessageBox::Ok)->click();
                }
            }
        });
        MessageBox(nullptr, "Error time!", caption, MB_OK | MB_ICONERROR);
        // needed stays 0 when the timer found no visible box, so the width check would mean
        // nothing.
        ASSERT_GT(needed, 0) << "no box was shown";
        EXPECT_GE(width, needed);
    }
}

TEST(MessageBox, BeepGoesThroughItsSeam)
{
    TestApp();
    unsigned beeped = 0;
    // The handler receives the beep type in place of a real sound, and it is cleared again at the
    // end.
    SetMessageBeepHandler([&](unsigned t) { beeped = t; });
    MessageBeep(MB_ICONEXCLAMATION);
    EXPECT_EQ(beeped, MB_ICONEXCLAMATION);
    SetMessageBeepHandler({});
}
