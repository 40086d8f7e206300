/*
 * Exercises CUrlLink, a static text control turned into a hyperlink, on a Qt dialog built from a
 * DialogTemplate. Dialog makes the application first and the dialog second, and each test attaches
 * a TestLink to one of the dialog's static controls by id. Seams replaces the desktop's type
 * query, process starting, the ".htm" open command, message boxes and beeps with recorders, and
 * the assertions read those records. Hover is driven by Move and by calling OnTimer with a chosen
 * pointer position, clicks by Click or OnClicked, and LaunchTarget is also called directly.
 */
#include "CUrlLink.h"
#include "DesktopAnswers.h"
#include "DialogTemplate.h"
#include "MessageBox.h"
#include "QtTestApp.h"
#include "Shell.h"

#include <gtest/gtest.h>

#include <QMouseEvent>

#include <cerrno>
#include <optional>

using namespace platform;

namespace {

// A base class is built before any member, so deriving from AppFirst makes TestApp() run before
// the QDialog member of Dialog is constructed.
struct AppFirst {
    AppFirst() { TestApp(); }
};

// The pointer position the hover watch sees.
class TestLink : public CUrlLink {
public:
    // Global screen position that MessagePos reports; tests set it with mapToGlobal before calling
    // OnTimer, so hovering ends or goes on without real mouse movement.
    QPoint pointer;
    QPoint MessagePos() const override { return pointer; }
};

// Four static controls by id: 1001 and 1003 share the text "HomePage" but differ in alignment
// style, 1005 has no text so that attaching can take the target as its text, and 1007 is
// right-aligned for the edge test.
DialogTemplate LinkTemplate()
{
    DialogTemplate t;
    t.caption = "Links";
    t.fontFamily = "Arial";
    t.pointSize = 10;
    t.cx = 200;
    t.cy = 80;
    t.controls = {
        {1001, ControlKind::Static, "HomePage", SS_SIMPLE, 106, 40, 41, 8},
        {1003, ControlKind::Static, "HomePage", SS_LEFT | WS_GROUP, 10, 10, 52, 8},
        {1005, ControlKind::Static, "", SS_LEFT, 10, 25, 120, 8},
        {1007, ControlKind::Static, "Right", SS_RIGHT, 10, 55, 120, 8},
    };
    return t;
}

struct Dialog : AppFirst {
    QDialog dlg;
    // None of these is part of dlg until a test attaches it; each test uses only the ones it
    // attaches.
    TestLink simple, left, empty, right;
    Dialog()
    {
        BuildDialogControls(&dlg, LinkTemplate());
        dlg.show();
    }
    // ASSERT_TRUE here returns from Attach alone; the failure is still recorded and the test body
    // goes on.
    void Attach(int id, TestLink& link) { ASSERT_TRUE(AttachControl(&dlg, id, &link)); }
    ~Dialog()
    {
        // Runs before any member is destroyed, so the dialog's teardown never reaches the
        // stack-owned links as its children.
        for (TestLink* l : {&simple, &left, &empty, &right})
            l->setParent(nullptr);
    }
};

// Each test that needs the desktop makes one Seams; its lambdas capture this, so its lifetime must
// cover every call the link makes.
struct Seams {
    std::vector<std::vector<std::string>> spawned;
    std::map<std::string, int> failWith;  // program -> errno
    std::vector<std::string> boxes;
    std::vector<std::string> captions;
    int beeps = 0;
    // Empty means no ".htm" open command, so LaunchTarget has nothing to fall back on after the
    // desktop's opener fails.
    std::string htm = "";
    std::string handler = "handler.desktop\n";  // the desktop's default application for every type
    Seams()
    {
        // Index 2 is read unchecked, so every query argv must have at least three entries; a
        // "filetype" query always answers text/plain, and any other query answers handler, which
        // tests set empty to mean no default application.
        SetQueryFunction([this](const std::vector<std::string>& argv) {
            return argv[2] == "filetype" ? std::string("text/plain\n") : handler;
        });
        // Records each argv, then fails with the errno mapped to the program name in argv[0]; a
        // program without a mapping succeeds with 0.
        SetSpawnFunction([this](const std::vector<std::string>& argv) {
            spawned.push_back(argv);
            const auto it = failWith.find(argv[0]);
            return it == failWith.end() ? 0 : it->second;
        });
        SetHtmOpenCommandProvider([this] { return htm; });
        // Always answers IDOK, so a reporting path never waits on a real dialog.
        SetMessageBoxHandler([this](QWidget*, const std::string& text, const std::string& caption, unsigned) {
            boxes.push_back(text);
            captions.push_back(caption);
            return IDOK;
        });
        SetMessageBeepHandler([this](unsigned) { ++beeps; });
    }
    ~Seams()
    {
        // Resets every seam to an empty function, so no later code calls a lambda that captured
        // this destroyed object.
        SetQueryFunction({});
        SetSpawnFunction({});
        SetHtmOpenCommandProvider({});
        SetMessageBoxHandler({});
        SetMessageBeepHandler({});
    }
};

// Uses exact QColor equality, so only pixels painted in precisely that colour count and blended
// edge pixels are left out.
int CountColour(const QImage& img, const QColor& c)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += img.pixelColor(x, y) == c;
    return n;
}

// A buttonless move at local (2, 2), inside the fitted label, which is what starts hovering.
void Move(QWidget* w)
{
    QMouseEvent move(QEvent::MouseMove, QPointF(2, 2), w->mapToGlobal(QPointF(2, 2)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &move);
}

void Click(QWidget* w)
{
    const QPointF p(2, 2);
    // The release carries Qt::NoButton as its buttons because no button is held after it; press
    // then release, in that order, make one click.
    QMouseEvent press(QEvent::MouseButtonPress, p, w->mapToGlobal(p), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, p, w->mapToGlobal(p), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QApplication::sendEvent(w, &release);
}

}  // namespace

// Without a target set beforehand, attaching takes the control's text as the target; a target set
// beforehand fills an empty text instead. A later SetLinkTarget changes the tooltip only.
TEST(UrlLink, AttachingExchangesTargetAndText)
{
    Dialog d;
    d.Attach(1001, d.simple);
    EXPECT_EQ(d.simple.GetLinkTarget(), std::string("HomePage"));
    EXPECT_EQ(d.simple.toolTip(), "HomePage");
    EXPECT_EQ(d.simple.cursor().shape(), Qt::PointingHandCursor);
    EXPECT_TRUE(WindowStyle(&d.simple) & SS_NOTIFY);
    d.simple.SetLinkTarget("http://codecs.example/download/K_Lite_Codec_Pack.htm");
    EXPECT_EQ(d.simple.toolTip(), "http://codecs.example/download/K_Lite_Codec_Pack.htm");
    EXPECT_EQ(d.simple.text(), "HomePage");

    d.empty.SetLinkTarget("http://example.test/");
    d.Attach(1005, d.empty);
    EXPECT_EQ(d.empty.text(), "http://example.test/");
    EXPECT_EQ(d.empty.toolTip(), "http://example.test/");
}

TEST(UrlLink, FittingKeepsTheEdgeTheStyleNames)
{
    Dialog d;
    const QRect simpleBefore = FindControl(&d.dlg, 1001)->geometry();
    const QRect leftBefore = FindControl(&d.dlg, 1003)->geometry();
    const QRect rightBefore = FindControl(&d.dlg, 1007)->geometry();
    d.Attach(1001, d.simple);
    d.Attach(1003, d.left);
    d.Attach(1007, d.right);
    // The fitted size is the text's advance in the link's font by one font height; a left-aligned
    // control keeps its left edge and a right-aligned one its right edge.
    const int wanted = QFontMetrics(d.left.font()).horizontalAdvance("HomePage");
    EXPECT_EQ(d.left.geometry().left(), leftBefore.left());
    EXPECT_EQ(d.left.width(), wanted);
    EXPECT_EQ(d.left.height(), QFontMetrics(d.left.font()).height());
    // A simple static has the centre bit: its centre stays (to within the halving).
    EXPECT_LE(std::abs(d.simple.geometry().center().x() - simpleBefore.center().x()), 1);
    EXPECT_EQ(d.right.geometry().right(), rightBefore.right());
}

TEST(UrlLink, ColoursAndUnderlineStyles)
{
    Dialog d;
    d.Attach(1003, d.left);
    const QColor link(0, 0, 238), visited(85, 26, 139), hover(255, 0, 0);
    EXPECT_GT(CountColour(d.left.grab().toImage(), link), 0);
    EXPECT_FALSE(d.left.CurrentFont().underline());

    struct Case {
        int style;
        bool atStart, whileHovering, afterLeaving;
    };
    // Each case gives the underline at the start, while hovering and after leaving: style 1
    // underlines throughout, -1 only while hovering, 0 never. While hovering, the hover colour
    // replaces every link-colour pixel.
    for (const Case& c : {Case{1, true, true, true}, Case{-1, false, true, false}, Case{0, false, false, false}}) {
        SCOPED_TRACE(c.style);
        d.left.SetUnderlineStyle(c.style);
        EXPECT_EQ(d.left.CurrentFont().underline(), c.atStart);
        Move(&d.left);
        EXPECT_TRUE(d.left.IsHovering());
        EXPECT_EQ(d.left.CurrentFont().underline(), c.whileHovering);
        QImage shot = d.left.grab().toImage();
        EXPECT_GT(CountColour(shot, hover), 0);
        EXPECT_EQ(CountColour(shot, link), 0);
        // OnTimer checks the pointer against the control: (1, 1) lies inside and keeps hovering,
        // (-5, -5) lies outside and ends it, bringing the link colour back.
        d.left.pointer = d.left.mapToGlobal(QPoint(1, 1));  // still inside: nothing changes
        d.left.OnTimer();
        EXPECT_TRUE(d.left.IsHovering());
        d.left.pointer = d.left.mapToGlobal(QPoint(-5, -5));
        d.left.OnTimer();
        EXPECT_FALSE(d.left.IsHovering());
        EXPECT_EQ(d.left.CurrentFont().underline(), c.afterLeaving);
        EXPECT_GT(CountColour(d.left.grab().toImage(), link), 0);
    }
    // The current style again changes nothing, not even a font set meanwhile.
    d.left.SetUnderlineStyle(1);
    QFont f = d.left.font();
    f.setUnderline(false);
    d.left.setFont(f);
    d.left.SetUnderlineStyle(1);
    EXPECT_FALSE(d.left.font().underline());

    d.left.MarkVisited(true);
    EXPECT_GT(CountColour(d.left.grab().toImage(), visited), 0);
    // -1 given as the hover colour yields the system highlight colour, while -1 given as the
    // visited colour is kept as it is.
    d.left.SetLinkColours(RGB(1, 2, 3), static_cast<COLORREF>(-1), static_cast<COLORREF>(-1));
    EXPECT_EQ(d.left.GetHoverColour(), GetSysColor(COLOR_HIGHLIGHT));
    EXPECT_EQ(d.left.GetVisitedColour(), static_cast<COLORREF>(-1));
    EXPECT_EQ(d.left.GetLinkColour(), RGB(1, 2, 3));
}

TEST(UrlLink, ClickOpensTheTargetAndMarksItVisited)
{
    Dialog d;
    Seams seams;
    d.Attach(1003, d.left);
    d.left.SetLinkTarget("http://codecs.example/download/Real_Alternative.htm");
    Click(&d.left);
    // The click starts xdg-open once with the target as its single argument; success marks the
    // link visited and paints it in the visited colour.
    ASSERT_EQ(seams.spawned.size(), 1u);
    EXPECT_EQ(seams.spawned[0],
              (std::vector<std::string>{"xdg-open", "http://codecs.example/download/Real_Alternative.htm"}));
    EXPECT_TRUE(d.left.IsVisited());
    EXPECT_EQ(d.left.CurrentColour(), RGB(85, 26, 139));
    EXPECT_TRUE(seams.boxes.empty());
}

TEST(UrlLink, EmptyTargetClickDoesNothing)
{
    Dialog d;
    Seams seams;
    d.Attach(1003, d.left);
    d.left.SetLinkTarget("");
    d.left.setText("");
    // With neither target nor text, OnClicked starts nothing, shows nothing and does not beep.
    d.left.OnClicked();
    EXPECT_TRUE(seams.spawned.empty());
    EXPECT_TRUE(seams.boxes.empty());
    EXPECT_EQ(seams.beeps, 0);
}

TEST(UrlLink, BrowserFallbackTakesTheTargetAsOneArgument)
{
    struct Case {
        std::string htm;
        std::vector<std::string> argv;
    };
    const std::string target = "http://example.test/a b;rm -rf ~";
    // %1, quoted or bare, becomes the whole target as one argument, and text after a quoted "%1"
    // is dropped; a command without %1 gets the target appended as its last argument. The blank
    // and semicolon in the target stay inside that argument because no shell parses it.
    const Case cases[] = {
        {"webby \"%1\" --ignored", {"webby", target}},
        {"webby --private %1", {"webby", "--private", target}},
        {"\"/opt/web browser/run\" -a", {"/opt/web browser/run", "-a", target}},
    };
    AppFirst app;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.htm);
        // A fresh Seams per case, so each starts with empty records and a failing xdg-open, and
        // the seams are reset at the end of each pass.
        Seams seams;
        seams.failWith["xdg-open"] = ENOENT;
        seams.htm = c.htm;
        EXPECT_EQ(CUrlLink::LaunchTarget(target, SW_HIDE), kExecSuccess);
        // The first start is the failing xdg-open, the second the browser from the ".htm" command.
        ASSERT_EQ(seams.spawned.size(), 2u);
        EXPECT_EQ(seams.spawned[1], c.argv);
    }
    // No browser entry: the desktop's own failure is the answer.
    Seams seams;
    seams.failWith["xdg-open"] = ENOENT;
    EXPECT_EQ(CUrlLink::LaunchTarget("http://example.test/", SW_SHOW), SE_ERR_NOASSOC);
    EXPECT_EQ(seams.spawned.size(), 1u);
}

TEST(UrlLink, FailedClickBeepsReportsAndClearsVisited)
{
    Dialog d;
    Seams seams;
    QCoreApplication::setApplicationName("Pellux");
    d.Attach(1003, d.left);
    d.left.SetLinkTarget("http://example.test/");
    d.left.MarkVisited(true);
    seams.failWith["xdg-open"] = ENOENT;
    seams.failWith["webby"] = ENOENT;
    seams.htm = "webby %1";
    // Both xdg-open and the ".htm" browser fail with ENOENT: the link drops its visited mark, goes
    // back to the link colour, beeps once and reports the error text with the application name as
    // caption.
    Click(&d.left);
    EXPECT_FALSE(d.left.IsVisited());
    EXPECT_EQ(d.left.CurrentColour(), RGB(0, 0, 238));
    EXPECT_EQ(seams.beeps, 1);
    ASSERT_EQ(seams.boxes.size(), 1u);
    EXPECT_EQ(seams.boxes[0], "Unable to open hyperlink:\n\nThe specified file was not found.");
    EXPECT_EQ(seams.captions[0], "Pellux");
}

// An address that no program opens: nothing starts, then the ".htm" program
// gets it when there is one; otherwise a beep and the failure box. Last with
// the real desktop tools, on a desktop of the test's own without a browser.
TEST(UrlLink, AnAddressNoProgramOpensFallsBackThenReports)
{
    struct Case {
        std::string htm;
        bool opened;
        bool realDesktop;
    };
    // Every case has an empty handler, so the desktop names no default application and xdg-open is
    // not started; only a ".htm" command gets the address, and without one the no-association text
    // is shown.
    for (const Case& c : {Case{"", false, false}, Case{"webby %1", true, false}, Case{"", false, true}}) {
        SCOPED_TRACE(c.htm + (c.realDesktop ? " real desktop" : ""));
        Dialog d;
        Seams seams;
        QCoreApplication::setApplicationName("Ostrade");
        d.Attach(1003, d.left);
        d.left.SetLinkTarget("https://codecs.example/");
        seams.handler = "";
        seams.htm = c.htm;
        // Used only in the real-desktop case, which clears just the query and ".htm" seams; the
        // spawn and message box recorders stay in place, so nothing is really started or shown
        // there either.
        std::optional<testsupport::ScopedQueryLimit> patient;
        if (c.realDesktop) {
            patient.emplace(testsupport::kPatientLimit);
            SetQueryFunction({});
            SetHtmOpenCommandProvider({});
            testsupport::PrivateDesktop();
        }
        Click(&d.left);
        EXPECT_EQ(d.left.IsVisited(), c.opened);
        if (c.opened) {
            ASSERT_EQ(seams.spawned.size(), 1u);
            EXPECT_EQ(seams.spawned[0], (std::vector<std::string>{"webby", "https://codecs.example/"}));
            EXPECT_EQ(seams.beeps, 0);
            EXPECT_TRUE(seams.boxes.empty());
        } else {
            EXPECT_TRUE(seams.spawned.empty());
            EXPECT_EQ(seams.beeps, 1);
            ASSERT_EQ(seams.boxes.size(), 1u);
            EXPECT_EQ(seams.boxes[0], "Unable to open hyperlink:\n\nThere is no application associated\n"
                                      "with the given filename extension.");
        }
    }
}

// Known codes map to fixed texts, some with line breaks or a trailing blank; a code without a text
// gets a generic message that carries its number.
TEST(UrlLink, ErrorTexts)
{
    EXPECT_EQ(UrlLinkErrorText(26), "A sharing violation occurred. ");
    EXPECT_EQ(UrlLinkErrorText(4), "Unknown Error (4) occurred.");
    EXPECT_EQ(UrlLinkErrorText(31), "There is no application associated\nwith the given filename extension.");
    EXPECT_EQ(UrlLinkErrorText(0), "The operating system is out\nof memory or resources.");
}
