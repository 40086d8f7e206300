#include "HtmlHelp.h"
#include "QtApp.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <fstream>

namespace {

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
    EXPECT_FALSE(chm.Read("/missing.htm", nullptr));
}

TEST(CompiledHelp, ViewerOpensTheDefaultTopicAndIsReused) {
    TestApp();
    QWidget* w = HtmlHelp(nullptr, HelpFile(), HH_DISPLAY_TOPIC, 0);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->parentWidget(), nullptr);  // no owner
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->windowTitle().toStdString(), "Ostrade Help");
    CHelpViewer* viewer = FindHelpViewer(HelpFile());
    EXPECT_EQ(HelpViewerPage(viewer), "/index.htm");
    EXPECT_NE(HelpViewerText(viewer).find("Ostrade converts video"), std::string::npos);

    QWidget* again = HtmlHelp(nullptr, HelpFile(), HH_DISPLAY_TOPIC, reinterpret_cast<std::uintptr_t>("/files.htm"));
    EXPECT_EQ(again, w);
    EXPECT_EQ(HelpViewerPage(viewer), "/files.htm");
    EXPECT_NE(HelpViewerText(viewer).find("The file list"), std::string::npos);
    HtmlHelp(nullptr, {}, HH_CLOSE_ALL, 0);
}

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
