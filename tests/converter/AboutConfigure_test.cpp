// The About box's texts and links, and the Configure dialog's two values.
#include "CAboutDlg.h"
#include "CConfigureDlg.h"
#include "OstradeGlobals.h"
#include "OstradeTestEnv.h"

#include <gtest/gtest.h>

namespace {

TEST(AboutBox, ShowsTheConfiguredNameAndVersionAndTheThreeLinks) {
    ProgramFolder folder("about");
    struct Case {
        const char* config;
        const char* product;
        const char* version;
    } cases[] = {{"", "Corvane Ostrade", "Version 1.0.1"},
                 {"[Config]\nSoftName=Other Name\nversion=3.1\n", "Other Name", "Version 3.1"}};
    // The empty config gives the built-in name and version; the second case overrides both through
    // SoftName and version in the [Config] section.
    for (const Case& c : cases) {
        folder.Write("config.ini", c.config);
        // The config is read before the dialog is created, so each case's dialog shows the values
        // from its own file.
        ReadConfigBasics(folder.Path("config.ini"));
        CAboutDlg about;
        ASSERT_TRUE(about.Create());
        EXPECT_EQ(about.windowTitle().toStdString(), "About");
        EXPECT_EQ(about.m_staticProduct.text().toStdString(), c.product);
        EXPECT_EQ(about.m_staticVersion.text().toStdString(), c.version);
        EXPECT_EQ(about.m_linkHomepage.text().toStdString(), "Zantrel Software Homepage");
        EXPECT_EQ(about.m_linkSupport.text().toStdString(), "Technical Support");
        EXPECT_EQ(about.m_linkUpdate.text().toStdString(), "Check Update");
        EXPECT_EQ(about.m_linkHomepage.GetLinkTarget(), std::string(OSTRADE_PRODUCT_SITE));
        for (CUrlLink* link : {&about.m_linkHomepage, &about.m_linkSupport, &about.m_linkUpdate})
            EXPECT_EQ(link->GetUnderlineStyle(), 1);  // always underlined
    }
    // The pages lie on the site, joined with exactly one separator.
    std::string site = OSTRADE_PRODUCT_SITE;
    while (!site.empty() && site.back() == '/') site.pop_back();
    // Trailing slashes were stripped from the site first, so a site ending in "/" still gives
    // exactly one "/" before support.htm.
    EXPECT_EQ(SupportPageAddress(), site + "/support.htm");
    EXPECT_EQ(UpdatePageAddress(), site + "/download.htm");
    // A fresh dialog checks that the Support and Update links point at the same addresses the two
    // helper functions return.
    CAboutDlg about;
    ASSERT_TRUE(about.Create());
    EXPECT_EQ(about.m_linkSupport.GetLinkTarget(), SupportPageAddress());
    EXPECT_EQ(about.m_linkUpdate.GetLinkTarget(), UpdatePageAddress());
}

TEST(ConfigureDialog, EditsTheTwoProgramWideValues) {
    ProgramFolder folder("configure");
    // The dialog reads these globals when it is created, so setting them first fixes what the
    // first dialog must show.
    g_simultaneousProcesses = 2;
    g_shutdownWhenDone = 0;
    {
        CConfigureDlg dlg;
        ASSERT_TRUE(dlg.Create());
        EXPECT_EQ(dlg.windowTitle().toStdString(), "Configure");
        EXPECT_EQ(dlg.m_editProcesses.text().toStdString(), "2");
        EXPECT_FALSE(dlg.m_chkShutdown.isChecked());
        dlg.m_editProcesses.setText("12");  // only the first character counts
        dlg.m_chkShutdown.setChecked(true);
        dlg.SendCommand(platform::IDOK);
    }
    // OK wrote both values back, so the typed "12" became 1 and the ticked box became 1.
    EXPECT_EQ(g_simultaneousProcesses, 1);
    EXPECT_EQ(g_shutdownWhenDone, 1);
    {
        CConfigureDlg dlg;
        ASSERT_TRUE(dlg.Create());
        EXPECT_EQ(dlg.m_editProcesses.text().toStdString(), "1");
        EXPECT_TRUE(dlg.m_chkShutdown.isChecked());
        // This sets the count through the spin control rather than the text box, and it must be
        // taken just as a typed value would be.
        dlg.m_spinProcesses.SetPos32(4);
        dlg.m_chkShutdown.setChecked(false);
        dlg.SendCommand(platform::IDCANCEL);
    }
    // Cancel discarded both changes, so the globals keep the values from the earlier OK.
    EXPECT_EQ(g_simultaneousProcesses, 1);
    EXPECT_EQ(g_shutdownWhenDone, 1);
    {
        CConfigureDlg dlg;
        ASSERT_TRUE(dlg.Create());
        dlg.m_spinProcesses.SetPos32(4);
        dlg.SendCommand(platform::IDOK);
    }
    EXPECT_EQ(g_simultaneousProcesses, 4);
    // The shutdown flag is reset so later tests in this program do not start with it set.
    g_shutdownWhenDone = 0;
}

}  // namespace
