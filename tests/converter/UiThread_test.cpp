// ctest-labels: threads
// The worker reaches the dialog's widgets and the profile panel only through
// the UI thread.
#include "COstradeDlg.h"
#include "OstradeGlobals.h"
#include "OstradeTestEnv.h"

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <thread>

namespace {

// Runs work on a thread of its own while this (the UI) thread serves events.
template <typename F>
void OnWorker(F work) {
    std::atomic<bool> done{false};
    std::thread t([&] {
        work();
        done = true;
    });
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    t.join();
}

TEST(UiThread, WorkerCallsRunOnTheUiThread) {
    ProgramFolder folder("uithread");
    WriteTestProfiles(folder);
    COstradeDlg dlg;
    ASSERT_TRUE(dlg.Create());
    QThread* ran = nullptr;
    OnWorker([&] {
        dlg.RunOnUiThread([&] {
            ran = QThread::currentThread();
            dlg.m_editOutputDir.setText("from the worker");
        });
    });
    EXPECT_EQ(ran, dlg.thread());
    EXPECT_EQ(dlg.m_editOutputDir.text().toStdString(), "from the worker");
}

TEST(UiThread, PanelReadBackFromTheWorkerReadsTheEditorsThere) {
    ProgramFolder folder("uipanel");
    WriteTestProfiles(folder);
    COstradeDlg dlg;
    ASSERT_TRUE(dlg.Create());
    Profile* shown = dlg.m_pUnboundProfile;
    ASSERT_NE(shown, nullptr);
    OnWorker([&] {
        dlg.m_profileManager.ReadBackValues(shown);
        dlg.m_profileManager.SetItemsReadOnly(true);
    });
    std::string bitRate;
    for (const auto& r : shown->parameters)
        if (r->key == "b") bitRate = r->value;
    EXPECT_EQ(bitRate, "200");
}

}  // namespace
