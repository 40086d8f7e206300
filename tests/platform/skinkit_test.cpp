/*
 * Tests SkinKit against a real Qt application. Opening a skin file installs it as the
 * application's style sheet, and a file that is rejected leaves the sheet unchanged. The dialog
 * skin name chosen with SkinKitUseDialogSkin is stored as the "skinClass" property of CDialogs
 * built after it is chosen. Detaching marks a widget, which SkinKitIsDetached then reports. The
 * style sheet is reset to empty at the end of the tests that change it.
 */
#include "DialogTemplate.h"
#include "QtTestApp.h"
#include "SkinKit.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include <fstream>

using namespace platform;

namespace {
// A minimal dialog template with a single OK button, shared by the dialog tests.
DialogTemplate Tiny()
{
    DialogTemplate t;
    t.caption = "Tiny";
    t.cx = 60;
    t.cy = 30;
    t.controls = {{IDOK, ControlKind::PushButton, "OK", WS_TABSTOP, 5, 5, 40, 14}};
    return t;
}
}  // namespace

TEST(SkinKit, OpensTheShippedSkinAndIgnoresBadOnes)
{
    TestApp();
    qApp->setStyleSheet("");
    EXPECT_EQ(SkinKitStartup(), 1);
    const std::string shipped = testsupport::SourceDir() + "resources/x-plus.smf";
    EXPECT_EQ(SkinKitOpenSkin(shipped), 1);
    const QString applied = qApp->styleSheet();
    // The sheet from the shipped skin names the Dialog_child class that the later tests select.
    EXPECT_TRUE(applied.contains("Dialog_child"));

    const auto dir = testsupport::MakeTempDir("skin");
    const std::string broken = (dir / "broken.smf").string();
    std::ofstream(broken) << "QDialog { background: red; \n";
    const std::string binary = (dir / "binary.smf").string();
    std::ofstream(binary, std::ios::binary) << std::string("\x00\x01\x02{}", 5);
    // An unclosed brace, binary bytes, a missing file and an empty path each return 0 and keep the
    // sheet from the shipped skin.
    for (const std::string& bad : {broken, binary, (dir / "missing.smf").string(), std::string()}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(SkinKitOpenSkin(bad), 0);
        EXPECT_EQ(qApp->styleSheet(), applied);
    }
    SkinKitShutdown();
    qApp->setStyleSheet("");
}

TEST(SkinKit, DialogSkinNameAppliesToLaterDialogs)
{
    TestApp();
    CDialog before(Tiny());
    EXPECT_EQ(SkinKitUseDialogSkin("Dialog"), 1);
    CDialog first(Tiny());
    EXPECT_EQ(SkinKitUseDialogSkin("Dialog_child"), 1);
    CDialog second(Tiny());
    // Names of up to 50 characters are accepted: 51 is refused, and the 50-character name is then
    // reported back unchanged.
    EXPECT_EQ(SkinKitUseDialogSkin(std::string(51, 'x')), 0);
    EXPECT_EQ(SkinKitUseDialogSkin(std::string(50, 'y')), 1);
    EXPECT_EQ(SkinKitDialogSkin(), std::string(50, 'y'));
    // The name is read when a dialog is constructed, so a dialog built earlier never gains the
    // property.
    EXPECT_FALSE(before.property("skinClass").isValid());
    EXPECT_EQ(first.property("skinClass").toString(), "Dialog");
    EXPECT_EQ(second.property("skinClass").toString(), "Dialog_child");
    // Leaves the name at Dialog_child for the tests that follow.
    SkinKitUseDialogSkin("Dialog_child");
}

TEST(SkinKit, SkinnedDialogTakesTheSkinsColoursAndDetachedWindowsAreMarked)
{
    TestApp();
    ASSERT_EQ(SkinKitOpenSkin(testsupport::SourceDir() + "resources/x-plus.smf"), 1);
    SkinKitUseDialogSkin("Dialog_child");
    CDialog dlg(Tiny());
    dlg.Create();
    dlg.show();
    const QImage shot = dlg.grab().toImage();
    // A pixel near the bottom-right corner, away from the button, must show the colour the shipped
    // skin gives Dialog_child.
    EXPECT_EQ(shot.pixelColor(shot.width() - 2, shot.height() - 2), QColor("#eef0f6"));
    QLabel label("link", &dlg);
    EXPECT_FALSE(SkinKitIsDetached(&label));
    EXPECT_EQ(SkinKitDetachWindow(&label), 1);
    EXPECT_TRUE(SkinKitIsDetached(&label));
    // A null window is refused with 0.
    EXPECT_EQ(SkinKitDetachWindow(nullptr), 0);
    qApp->setStyleSheet("");
}
