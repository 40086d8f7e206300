/*
 * Drives CHoverButton through a parent widget with a known solid palette, then reads back the
 * screen pixels to check what each state paints: normal, hover, pressed, disabled, icon,
 * caption-only and grey-derived images. Host builds the parent and the button and gives pixel and
 * mouse helpers; Click and Move send synthetic Qt events straight to the widget. KeyedBitmap makes
 * images with a black centre square, which the button treats as see-through, so a test can tell
 * picture pixels from key pixels. Other cases check the static colour helpers, setter results and
 * tooltips, and how a dialog built from a template routes clicks, focus and button styles.
 */
#include "CHoverButton.h"
#include "DialogTemplate.h"
#include "QtTestApp.h"
#include "ResourceImages.h"

#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QPainter>

using namespace platform;

namespace {

// Pixels in this colour mean the button painted nothing there, or let a key pixel show the parent
// through.
const QColor kGround(10, 200, 30);  // the parent's surface under the buttons
// The colour the tests expect under key pixels once the button is disabled.
const QColor kDisabledGround(73, 76, 104);

// A solid bitmap with a black (key colour) square in its middle.
QImage KeyedBitmap(int w, int h, const QColor& colour)
{
    // For a 40x30 image the black square covers x 17..22 and y 12..17, so (20,15) is a key pixel
    // while (0,0) and (39,29) are solid colour.
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    QPainter p(&image);
    p.fillRect(QRect(w / 2 - 3, h / 2 - 3, 6, 6), Qt::black);
    return image;
}

// As Host's first base, AppFirst runs TestApp before Host's QWidget members are constructed,
// because bases are built before members.
struct AppFirst {
    AppFirst() { TestApp(); }
};

struct Host : AppFirst {
    QWidget parent;
    // parent is declared before button, so it exists when the button is parented to it.
    CHoverButton button{&parent};
    // The default 40x30 matches the KeyedBitmap images the tests load, so the bitmap fills the
    // button exactly.
    Host(QSize size = QSize(40, 30))
    {
        TestApp();
        parent.resize(100, 60);
        parent.setAutoFillBackground(true);
        QPalette pal = parent.palette();
        pal.setColor(QPalette::Window, kGround);
        parent.setPalette(pal);
        // The button sits at (10,10), so At(-1,-1) reads the parent at (9,9), just outside the
        // button.
        button.setGeometry(QRect(QPoint(10, 10), size));
        parent.show();
    }
    // What the screen shows at a point of the button.
    QColor At(int x, int y) { return parent.grab().toImage().pixelColor(button.x() + x, button.y() + y); }
    QImage Face()
    {
        // Face includes whatever ground shows through the button, because it crops the parent's
        // grab rather than grabbing the button alone.
        return parent.grab().toImage().copy(button.geometry());
    }
    // Passing Qt::LeftButton makes the move look like a drag entering with the button already
    // held.
    void Move(Qt::MouseButtons buttons = Qt::NoButton)
    {
        const QPointF local(5, 5);
        QMouseEvent move(QEvent::MouseMove, local, button.mapToGlobal(local), Qt::NoButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(&button, &move);
    }
};

// A double click sends press, release, double-click and release, the order a real double click
// arrives in, so a handler counting clicks sees two.
void Click(QWidget* w, bool doubleClick = false)
{
    const QPointF local(3, 3);
    const QPointF global = w->mapToGlobal(local);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QApplication::sendEvent(w, &release);
    if (doubleClick) {
        QMouseEvent dbl(QEvent::MouseButtonDblClick, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w, &dbl);
        QApplication::sendEvent(w, &release);
    }
}

}  // namespace

TEST(HoverButton, DerivedColoursAndImages)
{
    TestApp();
    // 100, 200 and 255 scaled by 0.75 give 75, 150 and 191.25, truncated to 191. A factor of 0 or
    // above 1 is expected to leave the colour unchanged.
    EXPECT_EQ(CHoverButton::DarkenColour(RGB(100, 200, 255), 0.25), RGB(75, 150, 191));
    EXPECT_EQ(CHoverButton::DarkenColour(RGB(100, 200, 255), 0.0), RGB(100, 200, 255));
    EXPECT_EQ(CHoverButton::DarkenColour(RGB(100, 200, 255), 1.5), RGB(100, 200, 255));

    QImage source(3, 1, QImage::Format_RGB32);
    source.setPixel(0, 0, qRgb(255, 0, 0));
    source.setPixel(1, 0, qRgb(0, 255, 0));
    source.setPixel(2, 0, qRgb(0, 0, 255));
    const QImage grey = CHoverButton::CreateGreyBitmap(source, RGB(1, 2, 3));
    // Luma weights truncated, not rounded: 0.299*255=76.2 gives 76, 0.587*255=149.7 gives 149,
    // 0.114*255=29.1 gives 29. The key colour RGB(1,2,3) matches none of these pixels.
    EXPECT_EQ(grey.pixelColor(0, 0), QColor(76, 76, 76));
    EXPECT_EQ(grey.pixelColor(1, 0), QColor(149, 149, 149));
    EXPECT_EQ(grey.pixelColor(2, 0), QColor(29, 29, 29));
    // Key-colour pixels are left as they are.
    const QImage keyed = CHoverButton::CreateDarkerBitmap(source, RGB(0, 255, 0));
    EXPECT_EQ(keyed.pixelColor(1, 0), QColor(0, 255, 0));
    // The non-key red pixel is darkened by the same 0.25, giving 255*0.75 truncated to 191.
    EXPECT_EQ(keyed.pixelColor(0, 0), QColor(191, 0, 0));
}

TEST(HoverButton, GreyNormalBitmapKeepsItsTransparentPixels)
{
    Host h;
    const QImage hover = KeyedBitmap(40, 30, QColor(200, 40, 40));
    // HOVER_IMAGE_GREY in the normal slot asks the button to derive that image from the hover
    // bitmap.
    ASSERT_EQ(h.button.SetStateBitmaps(hover, 0, HOVER_IMAGE_GREY, 0, QImage(), 0), HOVER_OK);
    const HoverButtonBitmap& normal = h.button.Bitmap(1);
    ASSERT_FALSE(normal.bitmap.isNull());
    // For (200,40,40): 59.8+23.48+4.56=87.84, truncated to 87.
    const int g = int(0.299 * 200 + 0.587 * 40 + 0.114 * 40);
    EXPECT_EQ(normal.bitmap.pixelColor(0, 0), QColor(g, g, g));
    // The mask marks key pixels with 1 (the centre square) and picture pixels with 0.
    EXPECT_EQ(normal.mask.pixelIndex(20, 15), 1);
    EXPECT_EQ(normal.mask.pixelIndex(0, 0), 0);
    // On screen: grey, with the button's face showing through the key pixels
    // (without a pressed bitmap the button paints its background first).
    const QColor face = ToQColor(GetSysColor(COLOR_BTNFACE));
    // Corner alignment puts the bitmap at the button's top-left, so At coordinates equal bitmap
    // coordinates.
    h.button.SetContentAlign(HOVER_ALIGN_CORNER, true);
    EXPECT_EQ(h.At(1, 1), QColor(g, g, g));
    EXPECT_EQ(h.At(20, 15), face);
    h.Move();
    EXPECT_EQ(h.At(1, 1), QColor(200, 40, 40));
    EXPECT_EQ(h.At(20, 15), face);
}

TEST(HoverButton, ThreeBitmapLooksAndDisabledGround)
{
    Host h;
    const QColor hover(220, 30, 30), normal(30, 30, 220), pressed(200, 200, 20);
    ASSERT_EQ(h.button.SetStateBitmaps(KeyedBitmap(40, 30, hover), 0, KeyedBitmap(40, 30, normal), 0,
                                       KeyedBitmap(40, 30, pressed), 0),
              HOVER_OK);
    EXPECT_EQ(h.button.SetContentAlign(HOVER_ALIGN_CORNER, true), HOVER_OK);
    EXPECT_EQ(h.button.PressShift(), QPoint(0, 0));

    // The steps run in order and each keeps the state the previous one left: pressed follows
    // hovering, and left first releases the press and then sends Leave.
    struct Case {
        const char* what;
        std::function<void()> act;
        QColor face, middle;
    };
    const Case cases[] = {
        {"normal", [] {}, normal, kGround},
        {"hovering", [&] { h.Move(); }, hover, kGround},
        {"pressed", [&] { h.button.setDown(true); }, pressed, kGround},
        {"left", [&] {
             h.button.setDown(false);
             QEvent leave(QEvent::Leave);
             QApplication::sendEvent(&h.button, &leave);
         },
         normal, kGround},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.act();
        EXPECT_EQ(h.At(0, 0), c.face);
        EXPECT_EQ(h.At(39, 29), c.face);
        EXPECT_EQ(h.At(20, 15), c.middle);
        // Nothing is painted outside the bitmap's place (no edge, no fill).
        EXPECT_EQ(h.At(-1, -1), kGround);
    }
    // Disabled: the picture greyed, its key pixels on the disabled ground.
    h.button.setEnabled(false);
    // No exact disabled colour is required: the normal blue (30,30,220) has a red-blue gap of 190,
    // so a gap under 40 shows it was greyed.
    for (QPoint at : {QPoint(0, 0), QPoint(39, 29)}) {
        const QColor face = h.At(at.x(), at.y());
        EXPECT_NE(face, normal);
        EXPECT_LT(std::abs(face.red() - face.blue()), 40) << face.name().toStdString() << " is not grey";
    }
    EXPECT_EQ(h.At(20, 15), kDisabledGround);
    EXPECT_EQ(h.At(-1, -1), kGround);
}

// The main dialog's own buttons (Add, Remove, Start convert) must look
// disabled when they are: most of the picture changes.
TEST(HoverButton, MainDialogBitmapsLookDisabledWhenDisabled)
{
    // Each id is used for all three states, so only the enabled and disabled looks are compared.
    for (unsigned id : {152u, 164u, 167u}) {
        SCOPED_TRACE(id);
        Host h(QSize(42, 42));
        ASSERT_EQ(h.button.SetStateBitmaps(id + 0u, 0, id + 0u, 0, id + 0u, 0), HOVER_OK);
        const QImage enabled = h.Face();
        h.button.setEnabled(false);
        const QImage disabled = h.Face();
        int picture = 0, changed = 0;
        for (int y = 0; y < enabled.height(); ++y)
            for (int x = 0; x < enabled.width(); ++x) {
                // In the enabled face, ground-coloured pixels are key pixels, so only the picture
                // is counted.
                if (enabled.pixel(x, y) == kGround.rgb()) continue;  // a key pixel: not the picture
                ++picture;
                changed += enabled.pixel(x, y) != disabled.pixel(x, y);
            }
        ASSERT_GT(picture, 100);
        // For example, with 400 picture pixels more than 300 must differ when disabled.
        EXPECT_GT(changed, picture * 3 / 4) << changed << " of " << picture << " picture pixels changed";
    }
}

TEST(HoverButton, MainDialogBitmapsLoadByIdWithBlackTransparent)
{
    Host h(QSize(31, 21));
    ASSERT_EQ(h.button.SetStateBitmaps(201u, 0, 200u, 0, 202u, 0), HOVER_OK);
    for (int i = 0; i < 3; ++i) {
        // Every state's bitmap reports the button's 31x21 size.
        EXPECT_EQ(h.button.Bitmap(i).width, 31);
        EXPECT_EQ(h.button.Bitmap(i).height, 21);
    }
    // Our bitmaps leave their corners in the key colour: the ground shows.
    EXPECT_EQ(h.At(0, 0), kGround);
    EXPECT_NE(h.At(15, 10), kGround);
    // The id form takes -2 as a resource number, which names nothing.
    ASSERT_EQ(h.button.SetStateBitmaps(201u, 0, unsigned(HOVER_IMAGE_GREY), 0, 0u, 0), HOVER_OK);
    // Only the slot given the unusable id is empty; the valid hover bitmap stays.
    EXPECT_TRUE(h.button.Bitmap(1).bitmap.isNull());
    EXPECT_FALSE(h.button.Bitmap(0).bitmap.isNull());
}

TEST(HoverButton, SetterResultsAndImageReplacement)
{
    Host h;
    // Alignment 3 is accepted, while 4 is rejected and leaves the stored value at 3.
    EXPECT_EQ(h.button.SetContentAlign(3, true), HOVER_OK);
    EXPECT_EQ(h.button.SetContentAlign(4, true), HOVER_BAD_ALIGN);
    EXPECT_EQ(h.button.ContentAlign(), 3);
    EXPECT_EQ(h.button.SetPressShift(HOVER_PRESS_DOWN, false), HOVER_OK);
    EXPECT_EQ(h.button.PressShift(), QPoint(0, 2));
    // A rejected press style leaves the earlier shift of (0,2) in place.
    EXPECT_EQ(h.button.SetPressShift(2, false), HOVER_BAD_PRESS_STYLE);
    EXPECT_EQ(h.button.PressShift(), QPoint(0, 2));

    ASSERT_EQ(h.button.SetStateBitmaps(KeyedBitmap(8, 8, Qt::red), 0, QImage(), 0, QImage(), 0), HOVER_OK);
    // Icons and bitmaps replace each other: setting one kind clears the other.
    ASSERT_EQ(h.button.SetIconPair(186u, 0), HOVER_OK);
    EXPECT_TRUE(h.button.Bitmap(0).bitmap.isNull());
    EXPECT_FALSE(h.button.Icon(0).icon.isNull());
    ASSERT_EQ(h.button.SetStateBitmaps(KeyedBitmap(8, 8, Qt::red), 0, QImage(), 0, QImage(), 0), HOVER_OK);
    EXPECT_TRUE(h.button.Icon(0).icon.isNull());

    // An unusable image drops every image.
    EXPECT_EQ(h.button.SetStateBitmaps(KeyedBitmap(8, 8, Qt::red), 0, HoverBitmapArg(-7), 0, QImage(), 0),
              HOVER_BAD_IMAGE);
    // Even the valid first image is dropped, so no partial set is kept after an error.
    EXPECT_TRUE(h.button.Bitmap(0).bitmap.isNull());
    EXPECT_EQ(h.button.SetIconPair(HoverIconArg(-9), HoverIconArg()), HOVER_BAD_IMAGE);
    // A missing resource leaves the button without images, and that is fine.
    EXPECT_EQ(h.button.SetIconPair(4711u, 0), HOVER_OK);
    EXPECT_TRUE(h.button.Icon(0).icon.isNull());
}

TEST(HoverButton, IconButtonEdgesShiftAndDisabledLook)
{
    Host h(QSize(24, 22));
    ASSERT_EQ(h.button.SetIconPair(186u, 0), HOVER_OK);
    // With a transparent background the ground shows at (0,0) until a hover draws an edge.
    h.button.SetTransparentBackground(true);
    h.button.SetContentAlign(HOVER_ALIGN_TOP, true);
    const QColor light = ToQColor(GetSysColor(COLOR_BTNHIGHLIGHT));
    const QColor shadow = ToQColor(GetSysColor(COLOR_BTNSHADOW));

    const QImage normal = h.Face();
    EXPECT_EQ(normal.pixelColor(0, 0), kGround);  // no edge until hovered
    h.Move();
    // Hovering draws a raised edge, light at top-left and shadow at bottom-right; pressing swaps
    // the two colours.
    EXPECT_EQ(h.At(0, 0), light);
    EXPECT_EQ(h.At(23, 21), shadow);
    h.button.setDown(true);
    const QImage pressed = h.Face();
    EXPECT_EQ(pressed.pixelColor(0, 0), shadow);
    EXPECT_EQ(pressed.pixelColor(23, 21), light);
    // The icon moved one pixel right and one down.
    const QImage icon = h.button.Icon(0).icon.toImage();
    // The icon is centred: a 16x16 icon in the 24x22 button would sit at (4,3).
    const int ix = (24 - icon.width()) / 2, iy = (22 - icon.height()) / 2;
    // A 2-pixel margin and opaque-only pixels keep the comparison away from the edge and from
    // blended pixels that the shift would mix with the frame.
    for (int y = 2; y < icon.height() - 2; ++y)
        for (int x = 2; x < icon.width() - 2; ++x)
            if (qAlpha(icon.pixel(x, y)) == 255) {
                EXPECT_EQ(pressed.pixel(ix + x + 1, iy + y + 1), normal.pixel(ix + x, iy + y));
            }
    h.button.setDown(false);
    h.button.setEnabled(false);
    EXPECT_NE(h.Face(), normal);
}

TEST(HoverButton, GreyIconWhenNotHovering)
{
    Host h(QSize(24, 22));
    // HOVER_IMAGE_GREY as the second icon asks for a grey copy of the first.
    ASSERT_EQ(h.button.SetIconPair(186u, HOVER_IMAGE_GREY), HOVER_OK);
    const QImage grey = h.button.Icon(1).icon.toImage();
    const QImage colour = h.button.Icon(0).icon.toImage();
    bool sawColour = false;
    for (int y = 0; y < grey.height(); ++y)
        for (int x = 0; x < grey.width(); ++x) {
            const QRgb g = grey.pixel(x, y), c = colour.pixel(x, y);
            // Alpha must match exactly, and opaque grey pixels must have equal channels. sawColour
            // proves the source has colour, otherwise the check would prove nothing.
            EXPECT_EQ(qAlpha(g), qAlpha(c));
            if (qAlpha(g) == 255) {
                EXPECT_EQ(qRed(g), qGreen(g));
                EXPECT_EQ(qGreen(g), qBlue(g));
                sawColour = sawColour || qRed(c) != qGreen(c);
            }
        }
    EXPECT_TRUE(sawColour);
}

TEST(HoverButton, MouseMovesReachTheParentAndHoverStartsOnce)
{
    Host h;
    // Counts WM_BUTTON_MOUSEMOVE events reaching the parent, and returns false so the events still
    // pass on.
    struct Counter : QObject {
        int moves = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == WM_BUTTON_MOUSEMOVE)
                ++moves;
            return false;
        }
    } counter;
    h.parent.installEventFilter(&counter);

    // A move with a button held before hovering starts neither a notification nor a hover.
    h.Move(Qt::LeftButton);  // dragging in from outside: nothing
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.moves, 0);
    EXPECT_FALSE(h.button.IsHovering());

    // Both moves are reported even though hovering starts only with the first.
    h.Move();
    h.Move();
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.moves, 2);
    EXPECT_TRUE(h.button.IsHovering());

    h.Move(Qt::LeftButton);  // while hovering, a drag still reports
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.moves, 3);

    // Hovering is expected to end when the button loses focus.
    h.button.clearFocus();
    h.button.setFocus();
    h.button.clearFocus();
    EXPECT_FALSE(h.button.IsHovering());
}

TEST(HoverButton, DialogCommandRunsOnEveryClickAndDoubleClicksCountTwice)
{
    TestApp();
    DialogTemplate t;
    t.caption = "Buttons";
    t.fontFamily = "Arial";
    t.pointSize = 9;
    t.cx = 120;
    t.cy = 60;
    t.controls = {
        {1015, ControlKind::OwnerDrawButton, "", WS_TABSTOP | BS_OWNERDRAW, 10, 10, 24, 23},
        {1018, ControlKind::OwnerDrawButton, "", WS_TABSTOP | BS_OWNERDRAW, 40, 10, 24, 23},
        {1005, ControlKind::Edit, "", WS_TABSTOP | WS_BORDER, 70, 10, 40, 12},
    };
    // DoDataExchange binds the two buttons to their template ids only when loading (save false);
    // OnCommand records every command id in order.
    struct Dlg : CDialog {
        CHoverButton start, stop;
        std::vector<int> commands;
        explicit Dlg(DialogTemplate t) : CDialog(std::move(t)) {}
        void DoDataExchange(bool save) override
        {
            if (!save) {
                DDX_Control(1015, start);
                DDX_Control(1018, stop);
            }
        }
        void OnCommand(int id) override { commands.push_back(id); }
    } dlg(t);
    dlg.Create();
    dlg.show();
    // Making the dialog active lets focus land on its widgets, which the hasFocus and focusWidget
    // checks below need.
    QApplication::setActiveWindow(&dlg);
    ASSERT_EQ(dlg.GetDlgItem(1015), &dlg.start);
    EXPECT_EQ(WindowStyle(&dlg.start) & BS_TYPEMASK, BS_OWNERDRAW);

    Click(&dlg.start);
    EXPECT_EQ(dlg.commands, std::vector<int>{1015});
    EXPECT_TRUE(dlg.start.hasFocus());
    // The double click sends two presses, so the stop button's id is recorded twice.
    Click(&dlg.stop, true);
    EXPECT_EQ(dlg.commands, (std::vector<int>{1015, 1018, 1018}));

    // Disabling moves the focus on, also from a button that does not hold it.
    dlg.start.setFocus();
    dlg.stop.setEnabled(false);
    EXPECT_EQ(QApplication::focusWidget(), dlg.GetDlgItem(1005));

    // Made the default button, it stays owner-drawn.
    dlg.start.OnSetStyle(BS_DEFPUSHBUTTON);
    EXPECT_EQ(WindowStyle(&dlg.start) & BS_TYPEMASK, BS_OWNERDRAW);
    // The dialog code is expected to carry a different bit for the default style and for the plain
    // push style.
    EXPECT_TRUE(dlg.start.OnGetDlgCode() & 0x10);
    dlg.start.OnSetStyle(BS_PUSHBUTTON);
    EXPECT_TRUE(dlg.start.OnGetDlgCode() & 0x20);
}

TEST(HoverButton, TooltipKeepsOneTextAndCanBeInactive)
{
    Host h;
    // The second text replaces the first; nullptr keeps the current text.
    h.button.SetTooltip("Add media file to control list", true);
    h.button.SetTooltip("Play", true);
    EXPECT_EQ(h.button.toolTip(), "Play");
    h.button.SetTooltip(nullptr, true);
    EXPECT_EQ(h.button.toolTip(), "Play");
    // Inactive: the text is stored but not set as the widget's tooltip.
    h.button.SetTooltip("Pause", false);
    EXPECT_EQ(h.button.TooltipText(), "Pause");
    EXPECT_TRUE(h.button.toolTip().isEmpty());
}

TEST(HoverButton, CaptionOnlyButtonIsEmbossedWhenDisabled)
{
    Host h(QSize(60, 24));
    h.button.setText("&Go");
    const QImage enabled = h.Face();
    const QColor text = ToQColor(GetSysColor(COLOR_BTNTEXT));
    const QColor light = ToQColor(GetSysColor(COLOR_BTNHIGHLIGHT));
    // Counts pixels that exactly match a colour.
    auto count = [](const QImage& img, const QColor& c) {
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                n += img.pixelColor(x, y) == c;
        return n;
    };
    EXPECT_GT(count(enabled, text), 0);
    h.button.setEnabled(false);
    const QImage disabled = h.Face();
    // Disabled, the caption has no pixel in the text colour and is drawn with highlight-coloured
    // pixels instead.
    EXPECT_EQ(count(disabled, text), 0);
    EXPECT_GT(count(disabled, light), 0);
}
