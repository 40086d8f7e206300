/*
 * Tests the compiled help reader CChmFile and the viewer window that HtmlHelp opens. The file must
 * list every page, its default topic and its title. The viewer must open as an ownerless top-level
 * window centred within the screen's free area, and a second request for the same file must reuse
 * that window. The viewer navigates with Back, Forward and Home from both the tool bar and the
 * context menu. Each test ends with HH_CLOSE_ALL so the next one starts with no viewer open.
 */
#include "HtmlHelp.h"
#include "QtApp.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QScreen>
#include <QTextBrowser>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWidget>

#include <fstream>

namespace {

// The help file is expected beside the test binary.
std::string HelpFile() { return testsupport::BinDir() + "help.chm"; }

TEST(CompiledHelp, HoldsEveryPageAndItsDefaultTopic) {
    CChmFile chm(HelpFile());
    ASSERT_TRUE(chm.IsOpen()) << HelpFile();
    EXPECT_EQ(chm.DefaultTopic(), "/index.htm");
    EXPECT_EQ(chm.Title(), "Ostrade Help");
    for (const char* page : {"/index.htm", "/files.htm", "/profiles.htm", "/convert.htm", "/preview.htm"}) {
        std::string data;
        EXPECT_TRUE(chm.Read(page, &data)) << page;
        EXPECT_NE(data.find("<h1>"), std::string::npos) << page;
    }
    // Reading a page the file lacks fails, even with no buffer given.
    EXPECT_FALSE(chm.Read("/missing.htm", nullptr));
}

TEST(CompiledHelp, ViewerOpensTheDefaultTopicAndIsReused) {
    TestApp();
    // A topic argument of 0 opens the file's default topic.
    QWidget* w = HtmlHelp(nullptr, HelpFile(), HH_DISPLAY_TOPIC, 0);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->parentWidget(), nullptr);  // no owner
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->windowTitle().toStdString(), "Ostrade Help");
    CHelpViewer* viewer = FindHelpViewer(HelpFile());
    EXPECT_EQ(HelpViewerPage(viewer), "/index.htm");
    EXPECT_NE(HelpViewerText(viewer).find("Ostrade converts video"), std::string::npos);

    // A nonzero topic argument carries a pointer to a page path cast to an integer.
    QWidget* again = HtmlHelp(nullptr, HelpFile(), HH_DISPLAY_TOPIC, reinterpret_cast<std::uintptr_t>("/files.htm"));
    EXPECT_EQ(again, w);
    EXPECT_EQ(HelpViewerPage(viewer), "/files.htm");
    EXPECT_NE(HelpViewerText(viewer).find("The file list"), std::string::npos);
    HtmlHelp(nullptr, {}, HH_CLOSE_ALL, 0);
}

// However the window manager would place it, the viewer opens whole within
// the screen's free area (on a 1280x900 screen its bottom was off screen).
TEST(CompiledHelp, ViewerOpensWithinTheScreen) {
    TestApp();
    QWidget* w = HtmlHelp(nullptr, HelpFile(), HH_DISPLAY_TOPIC, 0);
    ASSERT_NE(w, nullptr);
    // availableGeometry is the screen's area minus panels, so "whole within" excludes space they
    // cover.
    const QRect area = w->screen()->availableGeometry();
    EXPECT_TRUE(area.contains(w->geometry())) << w->geometry().y() << "+" << w->height() << " on " << area.height();
    // Placed by the program, not left to the manager: its middle is the screen's.
    EXPECT_LE(std::abs(w->geometry().center().x() - area.center().x()), 2);
    EXPECT_LE(std::abs(w->geometry().center().y() - area.center().y()), 40);
    HtmlHelp(nullptr, {}, HH_CLOSE_ALL, 0);
}

// Back, Forward and Home on the tool bar and in the page's context menu;
// help opened again starts at its start page.
TEST(CompiledHelp, ViewerNavigatesAndReopensAtItsStartPage) {
    TestApp();
    QWidget* w = HtmlHelp(nullptr, HelpFile(), HH_DISPLAY_TOPIC, 0);
    ASSERT_NE(w, nullptr);
    CHelpViewer* viewer = FindHelpViewer(HelpFile());
    auto* browser = w->findChild<QTextBrowser*>();
    auto* bar = w->findChild<QToolBar*>();
    ASSERT_NE(browser, nullptr);
    ASSERT_NE(bar, nullptr);
    QAction* back = w->findChild<QAction*>("HelpBack");
    QAction* forward = w->findChild<QAction*>("HelpForward");
    QAction* home = w->findChild<QAction*>("HelpHome");
    ASSERT_TRUE(back && forward && home);
    for (auto [action, text] : {std::pair{back, "Back"}, std::pair{forward, "Forward"}, std::pair{home, "Home"}}) {
        EXPECT_EQ(action->text().toStdString(), text);
        auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(action));
        ASSERT_NE(button, nullptr) << text;
        EXPECT_TRUE(button->isVisible()) << text;
    }
    // follow mimics clicking a relative link by resolving it against the current page.
    const auto follow = [&](const char* link) { browser->setSource(browser->source().resolved(QUrl(link))); };

    // The history is empty on a fresh viewer, so neither direction is enabled.
    EXPECT_FALSE(back->isEnabled());
    EXPECT_FALSE(forward->isEnabled());
    follow("files.htm");
    EXPECT_EQ(HelpViewerPage(viewer), "/files.htm");
    EXPECT_TRUE(back->isEnabled());
    back->trigger();
    EXPECT_EQ(HelpViewerPage(viewer), "/index.htm");
    EXPECT_TRUE(forward->isEnabled());
    forward->trigger();
    EXPECT_EQ(HelpViewerPage(viewer), "/files.htm");
    follow("profiles.htm");
    home->trigger();
    EXPECT_EQ(HelpViewerPage(viewer), "/index.htm");
    EXPECT_NE(HelpViewerText(viewer).find("Ostrade converts video"), std::string::npos);

    follow("convert.htm");
    // Opening help again returns the same window at the start page but keeps the history. Back
    // therefore returns to convert.htm, the page shown just before.
    EXPECT_EQ(HtmlHelp(nullptr, HelpFile(), HH_DISPLAY_TOPIC, 0), w);
    EXPECT_EQ(HelpViewerPage(viewer), "/index.htm");
    back->trigger();
    EXPECT_EQ(HelpViewerPage(viewer), "/convert.htm");

    QStringList menuItems;
    // The zero-delay timer runs once events are processed, which for a menu shown in its own event
    // loop is while it is open. It collects the item texts and closes the menu so sendEvent can
    // return.
    QTimer::singleShot(0, [&] {
        if (QWidget* popup = QApplication::activePopupWidget()) {
            for (QAction* a : popup->actions())
                if (!a->isSeparator())
                    menuItems << a->text();
            popup->close();
        }
    });
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(5, 5), browser->viewport()->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(browser->viewport(), &menuEvent);
    ASSERT_GE(menuItems.size(), 3);
    EXPECT_EQ(menuItems.mid(0, 3), (QStringList{"Back", "Forward", "Home"}));
    HtmlHelp(nullptr, {}, HH_CLOSE_ALL, 0);
}

// Three inputs must all return null: a path that does not exist, a file whose content is not a
// help file, and a directory.
TEST(CompiledHelp, MissingOrBrokenFileOpensNothing) {
    TestApp();
    EXPECT_EQ(HtmlHelp(nullptr, "/nonexistent/help.chm", HH_DISPLAY_TOPIC, 0), nullptr);
    const auto dir = testsupport::MakeTempDir("help");
    const std::string junk = (dir / "help.chm").string();
    std::ofstream(junk) << "not a help file";
    EXPECT_EQ(HtmlHelp(nullptr, junk, HH_DISPLAY_TOPIC, 0), nullptr);
    EXPECT_EQ(HtmlHelp(nullptr, dir.string(), HH_DISPLAY_TOPIC, 0), nullptr);
}

}  // namespace
