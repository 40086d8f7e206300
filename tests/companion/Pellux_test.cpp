/*
 * Tests the Pellux dialog, which shows a tick box and a home-page link for each codec pack. Before
 * any dialog is built, the Launches fixture swaps process spawning, the opener query, message
 * boxes and beeps for recorders. This lets a test see which installers or pages would be opened,
 * and which reports would be shown, without anything being launched. Its destructor resets every
 * hook, so each test or loop iteration starts afresh. The tests walk the opening state, download
 * by OK or Enter with its single failure report, the cancel paths, the system-menu About item, a
 * link click, and the application's run loop.
 */
#include "CPelluxAboutDlg.h"
#include "DesktopAnswers.h"
#include "CPelluxApp.h"
#include "CPelluxDlg.h"
#include "MessageBox.h"
#include "PrivatePrograms.h"
#include "PelluxTemplates.h"
#include "QtTestApp.h"
#include "ResourceImages.h"
#include "Shell.h"
#include "SkinKit.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

#include <cerrno>

using namespace platform;

// Kept outside any namespace, where Q_INIT_RESOURCE has to be used.
static void InitImages()
{
    Q_INIT_RESOURCE(ostrade_images);
}

namespace {

struct Launches {
    // Every argv handed to the spawn hook, in call order.
    std::vector<std::vector<std::string>> spawned;
    // What the spawn hook returns; 0 unless a case sets it, as the "shell fails" case does with
    // ENOENT.
    int answer = 0;
    // Text of each message box, which the handler always answers with IDOK.
    std::vector<std::string> boxes;
    Launches()
    {
        TestApp();
        InitImages();
        // The first test expects the dialog's window icon to be non-null.
        MapImageResource(IDR_MAINFRAME, ":/images/pellux/128.png");
        SetSpawnFunction([this](const std::vector<std::string>& argv) {
            spawned.push_back(argv);
            return answer;
        });
        SetQueryFunction(testsupport::EverythingOpens);
        SetHtmOpenCommandProvider([] { return std::string(); });
        SetMessageBoxHandler([this](QWidget*, const std::string& text, const std::string&, unsigned) {
            boxes.push_back(text);
            return IDOK;
        });
        SetMessageBeepHandler([](unsigned) {});
    }
    // The hooks capture this, so each one is reset to an empty function before the fixture goes
    // away and no later call can reach a destroyed Launches.
    ~Launches()
    {
        SetSpawnFunction({});
        SetQueryFunction({});
        SetHtmOpenCommandProvider({});
        SetMessageBoxHandler({});
        SetMessageBeepHandler({});
    }
    // The last argument of each spawn, which is what was being opened, in spawn order.
    std::vector<std::string> Targets() const
    {
        std::vector<std::string> out;
        for (const auto& a : spawned)
            out.push_back(a.back());
        return out;
    }
};

std::string Installer(int checkId) { return CodecPackByCheck(checkId).installer; }

// qobject_cast yields null when the control is missing or not a tick box, which the first test
// asserts against.
QCheckBox* Check(CPelluxDlg& d, int id) { return qobject_cast<QCheckBox*>(d.GetDlgItem(id)); }

}  // namespace

TEST(Pellux, OpensWithEveryPackTickedAndLinksReady)
{
    Launches launches;
    CPelluxDlg dlg;
    dlg.Create();
    EXPECT_EQ(dlg.windowTitle(), "Pellux");
    EXPECT_FALSE(dlg.windowIcon().isNull());
    for (const CodecPack& p : CodecPacks()) {
        SCOPED_TRACE(p.name);
        ASSERT_NE(Check(dlg, p.checkId), nullptr);
        EXPECT_TRUE(Check(dlg, p.checkId)->isChecked());
        auto* link = qobject_cast<CUrlLink*>(dlg.GetDlgItem(p.linkId));
        ASSERT_NE(link, nullptr);
        EXPECT_EQ(link->text(), "HomePage");
        EXPECT_EQ(link->toolTip().toStdString(), p.homePage);
        EXPECT_EQ(link->GetUnderlineStyle(), 1);
        EXPECT_TRUE(link->CurrentFont().underline());
        EXPECT_EQ(link->CurrentColour(), RGB(0, 0, 238));
        EXPECT_TRUE(SkinKitIsDetached(link));
        // rfind with position 0 is a starts-with test: it can only match at the front.
        EXPECT_EQ(p.installer.rfind(PELLUX_INSTALLER_BASE_FOR_TESTS, 0), 0u);
        EXPECT_EQ(p.installer.find("//Codec"), std::string::npos);
    }
    EXPECT_TRUE(QString::fromStdString(CodecPackByLink(1011).homePage).endsWith("/download/K_Lite_Codec_Pack.htm"));
    // Merely opening the dialog must start nothing.
    EXPECT_TRUE(launches.spawned.empty());
}

TEST(Pellux, DownloadHandsTheTickedInstallersOverInOrderAndCloses)
{
    Launches launches;
    CPelluxDlg dlg;
    dlg.Create();
    dlg.show();
    qobject_cast<QPushButton*>(dlg.GetDlgItem(IDOK))->click();
    // The order is not ascending by id, so the download follows the dialog's own pack order rather
    // than the ids.
    EXPECT_EQ(launches.Targets(), (std::vector<std::string>{Installer(1000), Installer(1004), Installer(1002),
                                                             Installer(1008), Installer(1006), Installer(1010)}));
    for (const auto& argv : launches.spawned)
        EXPECT_EQ(argv[0], "xdg-open");
    // OK hides the dialog with result IDOK.
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), IDOK);
}

// Every ticked pack is handed over; one that nothing could start gets the
// links' failure report, once for the whole download, before the dialog
// closes.
TEST(Pellux, DownloadOfSomeOrNoPacksAndItsFailureReport)
{
    struct Case {
        const char* what;
        std::vector<int> untick;
        int spawnAnswer;
        bool nothingOpensAddresses;
        std::vector<int> expected;
        std::vector<std::string> boxes;
    };
    const std::string noApplication =
        "Unable to open hyperlink:\n\nThere is no application associated\nwith the given filename extension.";
    // In "shell fails" both ticked installers are still spawned and one report follows; in
    // "nothing opens addresses" nothing is spawned yet the report appears; with nothing ticked
    // there is no report even when nothing opens, so the report depends on a pack having been
    // ticked.
    const Case cases[] = {
        {"none ticked", {1000, 1002, 1004, 1006, 1008, 1010}, 0, false, {}, {}},
        {"two ticked", {1000, 1004, 1006, 1010}, 0, false, {1002, 1008}, {}},
        {"shell fails", {1002, 1004, 1006, 1008}, ENOENT, false, {1000, 1010}, {noApplication}},
        {"nothing opens addresses", {1002, 1004}, 0, true, {}, {noApplication}},
        {"nothing opens, none ticked", {1000, 1002, 1004, 1006, 1008, 1010}, 0, true, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Launches launches;
        launches.answer = c.spawnAnswer;
        testsupport::ScopedEnv env;
        // No opener is left on PATH or in BROWSER, so what happens comes from the hooks.
        env.Set("PATH", testsupport::PathWithoutOpeners());
        env.Unset("BROWSER");
        // Replaces the fixture's query hook for this case only; the fixture's destructor clears it
        // again.
        if (c.nothingOpensAddresses)
            SetQueryFunction([](const std::vector<std::string>&) { return std::string(); });
        std::vector<std::string> captions;
        // Replaces the fixture's handler so that captions are recorded too.
        SetMessageBoxHandler([&](QWidget*, const std::string& text, const std::string& caption, unsigned) {
            launches.boxes.push_back(text);
            captions.push_back(caption);
            return IDOK;
        });
        CPelluxDlg dlg;
        dlg.Create();
        dlg.show();
        for (int id : c.untick)
            Check(dlg, id)->setChecked(false);
        // Return is sent while focus is on tick box 1000, which must still trigger the OK download
        // rather than toggle the box.
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        dlg.GetDlgItem(1000)->setFocus();
        QApplication::sendEvent(&dlg, &enter);
        std::vector<std::string> expected;
        for (int id : c.expected)
            expected.push_back(Installer(id));
        EXPECT_EQ(launches.Targets(), expected);
        EXPECT_EQ(launches.boxes, c.boxes);
        for (const std::string& caption : captions)
            EXPECT_EQ(caption, QCoreApplication::applicationName().toStdString());
        EXPECT_FALSE(dlg.isVisible());
        EXPECT_EQ(dlg.result(), IDOK);
    }
}

TEST(Pellux, CancelEscapeAndCloseLaunchNothing)
{
    const std::vector<std::pair<const char*, std::function<void(CPelluxDlg&)>>> ways = {
        {"Cancel", [](CPelluxDlg& d) { qobject_cast<QPushButton*>(d.GetDlgItem(IDCANCEL))->click(); }},
        {"Esc",
         [](CPelluxDlg& d) {
             QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             QApplication::sendEvent(&d, &esc);
         }},
        {"close box", [](CPelluxDlg& d) { d.close(); }},
    };
    // Each way must spawn nothing and end with IDCANCEL.
    for (const auto& [what, act] : ways) {
        SCOPED_TRACE(what);
        Launches launches;
        CPelluxDlg dlg;
        dlg.Create();
        dlg.show();
        act(dlg);
        EXPECT_TRUE(launches.spawned.empty());
        EXPECT_FALSE(dlg.isVisible());
        EXPECT_EQ(dlg.result(), IDCANCEL);
    }
}

TEST(Pellux, AboutItemEndsTheSystemMenuAndShowsTheAboutBox)
{
    Launches launches;
    CPelluxDlg dlg;
    int shown = 0;
    // Set before Create so that triggering the menu item bumps a counter instead of showing the
    // box.
    dlg.showAbout = [&] { ++shown; };
    dlg.Create();
    const auto actions = dlg.SystemMenu()->actions();
    ASSERT_GE(actions.size(), 2);
    // A separator sits just above the About item, which is last.
    EXPECT_TRUE(actions[actions.size() - 2]->isSeparator());
    EXPECT_EQ(actions.back()->text(), "关于 Pellux(&A)...");
    actions.back()->trigger();
    EXPECT_EQ(shown, 1);

    // The About box is built directly, because the menu path above only reached the counter.
    CPelluxAboutDlg about;
    about.Create();
    EXPECT_EQ(about.windowTitle(), "关于 Pellux");
    EXPECT_EQ(about.font().family(), "WenQuanYi Micro Hei");
    QStringList texts;
    for (QLabel* l : about.findChildren<QLabel*>())
        texts << l->text();
    EXPECT_TRUE(texts.contains("Pellux 1.0 版"));
    EXPECT_EQ(about.GetDlgItemText(IDOK), "确定");
    auto* ok = qobject_cast<QPushButton*>(about.GetDlgItem(IDOK));
    // OK is the default button, and clicking it below must hide the box.
    EXPECT_TRUE(ok->isDefault());
    about.show();
    // A screenshot to look at (left in the test folder).
    const auto dir = testsupport::MakeTempDir("pellux-about");
    about.grab().save(QString::fromStdString((dir / "about.png").string()));
    ok->click();
    EXPECT_FALSE(about.isVisible());
}

TEST(Pellux, LinkClickOpensTheHomePageAndLeavesTheTicksAlone)
{
    Launches launches;
    CPelluxDlg dlg;
    dlg.Create();
    dlg.show();
    // A tick is changed first, so the check at the end shows that the link click leaves it as it
    // was.
    Check(dlg, 1002)->setChecked(false);
    auto* link = qobject_cast<CUrlLink*>(dlg.GetDlgItem(1005));
    const QPointF p(2, 2);
    QMouseEvent press(QEvent::MouseButtonPress, p, link->mapToGlobal(p), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // The release reports no buttons held, as a real release does.
    QMouseEvent release(QEvent::MouseButtonRelease, p, link->mapToGlobal(p), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(link, &press);
    QApplication::sendEvent(link, &release);
    ASSERT_EQ(launches.spawned.size(), 1u);
    EXPECT_EQ(launches.spawned[0].back(), CodecPackByLink(1005).homePage);
    EXPECT_TRUE(link->IsVisited());
    // A visited link changes colour from the unvisited RGB(0, 0, 238) checked in the first test.
    EXPECT_EQ(link->CurrentColour(), RGB(85, 26, 139));
    EXPECT_FALSE(Check(dlg, 1002)->isChecked());
    EXPECT_TRUE(Check(dlg, 1004)->isChecked());
    EXPECT_TRUE(dlg.isVisible());
}

TEST(Pellux, ApplicationRunsTheDialogWithTheSkinAndEndsWhenItCloses)
{
    Launches launches;
    // The skin of the program folder, for the screenshot's sake (the test
    // program's own folder has none, which the application ignores).
    ASSERT_EQ(SkinKitOpenSkin(testsupport::BinDir() + "x-plus.smf"), 1);
    CPelluxApp app;
    bool sawDialog = false;
    // A zero-delay timer fires once InitInstance is running its event loop; clicking Cancel closes
    // the dialog and lets InitInstance return. An ASSERT inside the lambda leaves only the lambda.
    QTimer::singleShot(0, [&] {
        CPelluxDlg* dlg = app.MainWindow();
        ASSERT_NE(dlg, nullptr);
        sawDialog = dlg->isVisible();
        EXPECT_EQ(dlg->property("skinClass").toString(), "Dialog_child");
        EXPECT_EQ(QCoreApplication::applicationName(), "Pellux");
        // A screenshot to look at (left in the test folder).
        const auto dir = testsupport::MakeTempDir("pellux-shot");
        dlg->grab().save(QString::fromStdString((dir / "pellux.png").string()));
        qobject_cast<QPushButton*>(dlg->GetDlgItem(IDCANCEL))->click();
    });
    // InitInstance returns false once the dialog has closed.
    EXPECT_FALSE(app.InitInstance());
    EXPECT_TRUE(sawDialog);
    EXPECT_EQ(app.ExitInstance(), 0);
    EXPECT_TRUE(launches.spawned.empty());
    // Clears the application style sheet so that the skin's styling does not carry into later
    // tests.
    qApp->setStyleSheet("");
}
