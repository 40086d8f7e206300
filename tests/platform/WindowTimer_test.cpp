// Window timers by id.
#include "WindowTimer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

namespace {

int argc = 1;
char arg0[] = "test";
char* argv[] = {arg0, nullptr};
// Never deleted, and argc and argv stay alive because QCoreApplication keeps references to them.
QCoreApplication* app = new QCoreApplication(argc, argv);

// Handles events in slices of up to 10 ms until done() holds or 10 s have passed. It returns
// done() once more, so a timeout gives false and the ASSERT ends the test.
bool WaitFor(const std::function<bool()>& done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

TEST(WindowTimer, TicksCarryTheIdUntilKilled)
{
    QObject window;
    std::vector<unsigned> ticks;
    // On success SetTimer returns the id it was given.
    EXPECT_EQ(platform::SetTimer(&window, 100, 5, [&](unsigned id) { ticks.push_back(id); }), 100u);
    EXPECT_TRUE(platform::IsTimerRunning(&window, 100));
    ASSERT_TRUE(WaitFor([&] { return ticks.size() >= 2; }));
    EXPECT_EQ(ticks[0], 100u);
    // Setting the id again replaces the handler, it does not add a timer.
    int replaced = 0;
    platform::SetTimer(&window, 100, 5, [&](unsigned) { ++replaced; });
    ticks.clear();
    ASSERT_TRUE(WaitFor([&] { return replaced >= 2; }));
    EXPECT_TRUE(ticks.empty());
    EXPECT_TRUE(platform::KillTimer(&window, 100));
    EXPECT_FALSE(platform::IsTimerRunning(&window, 100));
    // A second kill returns false because no timer has that id any more.
    EXPECT_FALSE(platform::KillTimer(&window, 100));
    replaced = 0;
    // 50 ms is ten periods of 5 ms, so a timer still running would have raised replaced.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(replaced, 0);
}

TEST(WindowTimer, RefusesMissingWindowOrIdZero)
{
    QObject window;
    // A null window and id 0 each return 0, not an id.
    EXPECT_EQ(platform::SetTimer(nullptr, 100, 5, {}), 0u);
    EXPECT_EQ(platform::SetTimer(&window, 0, 5, {}), 0u);
    EXPECT_FALSE(platform::KillTimer(nullptr, 100));
}

}  // namespace
