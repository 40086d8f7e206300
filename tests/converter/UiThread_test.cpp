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
    // The user's edit is what the read-back must carry into the profile.
    COptionTreeEditRow* title = nullptr;
    for (auto& cat : dlg.m_profileManager.Tree().GetRootItem()->Children())
        for (auto& item : cat->Children())
            if (cat->GetLabel() == "General" && item->GetLabel() == "Title")
                title = dynamic_cast<COptionTreeEditRow*>(item.get());
    ASSERT_NE(title, nullptr);
    title->Editor()->setText("edited");
    OnWorker([&] {
        dlg.m_profileManager.ReadBackValues(shown);
        dlg.m_profileManager.SetItemsReadOnly(true);
    });
    std::string value;
    for (const auto& r : shown->parameters)
        if (r->key == "title") value = r->value;
    EXPECT_EQ(value, "edited");
}

}  // namespace
