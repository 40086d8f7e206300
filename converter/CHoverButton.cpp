/*
 * An owner-drawn push button that shows a caption with either an icon pair or up to three
 * key-coloured bitmaps. It can act as a check box, open a popup menu or open an address when
 * clicked. Setters fill three bitmap slots (hover, normal, pressed) and two icon slots, deriving
 * greyed or darkened copies on request and building a transparency mask from each bitmap's key
 * colour. Mouse, focus, activation and enable events keep the hover flag of flat buttons current,
 * and each state change ends in Repaint. DrawItem then works out pressed, focused and disabled,
 * draws background and border, places the picture, narrows the caption area around it and draws
 * caption and focus frame.
 */
#include "CHoverButton.h"

#include "ImageResources.h"
#include "ResourceImages.h"
#include "Shell.h"

#include <QApplication>
#include <QFocusEvent>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

#include <cmath>
#include <cstring>

using namespace platform;

namespace {

// The ground of a disabled bitmap button.
constexpr COLORREF kDisabledGround = RGB(73, 76, 104);

// Only red, green and blue are compared, so alpha never stops a pixel from matching the key.
bool SameRgb(QRgb pixel, COLORREF key)
{
    return qRed(pixel) == GetRValue(key) && qGreen(pixel) == GetGValue(key) && qBlue(pixel) == GetBValue(key);
}

// The weighted sum is truncated toward zero; e.g. pure red 255,0,0 gives trunc(76.245) = 76.
int GreyValue(int r, int g, int b)
{
    return static_cast<int>(std::trunc(0.299 * r + 0.587 * g + 0.114 * b));
}

// Windows' Draw3dRect: top and left in one colour, right and bottom in the other.
void Draw3dRect(QPainter& dc, const QRect& r, COLORREF topLeft, COLORREF bottomRight)
{
    // The top and left edges stop one pixel short, so the top-right and bottom-left corners take
    // the bottom-right colour. E.g. a 10 by 10 rectangle gets a 9-pixel top line and a full
    // 10-pixel right line.
    const int x = r.x(), y = r.y(), cx = r.width(), cy = r.height();
    dc.fillRect(QRect(x, y, cx - 1, 1), ToQColor(topLeft));
    dc.fillRect(QRect(x, y, 1, cy - 1), ToQColor(topLeft));
    dc.fillRect(QRect(x + cx - 1, y, 1, cy), ToQColor(bottomRight));
    dc.fillRect(QRect(x, y + cy - 1, cx, 1), ToQColor(bottomRight));
}

// A one-pixel line from a to b, b excluded (axis-parallel only).
void LineExcludingEnd(QPainter& dc, QPoint a, QPoint b, const QColor& colour)
{
    // The end point is dropped whichever way the line runs. From (0,9) to (0,0) the rows are 1 to
    // 9, and from (0,0) to (10,0) the columns are 0 to 9.
    if (a.x() == b.x()) {
        const int y0 = std::min(a.y(), b.y() + (b.y() > a.y() ? 0 : 1));
        const int y1 = std::max(a.y(), b.y() + (b.y() > a.y() ? -1 : 0));
        if (y1 >= y0)
            dc.fillRect(QRect(a.x(), y0, 1, y1 - y0 + 1), colour);
    } else {
        const int x0 = std::min(a.x(), b.x() + (b.x() > a.x() ? 0 : 1));
        const int x1 = std::max(a.x(), b.x() + (b.x() > a.x() ? -1 : 0));
        if (x1 >= x0)
            dc.fillRect(QRect(x0, a.y(), x1 - x0 + 1, 1), colour);
    }
}

// Pixels whose mask bit is 1 (the key-coloured ones) become fully transparent. All others keep the
// bitmap's colour, opaque after the conversion.
QImage MakeComposite(const QImage& bitmap, const QImage& mask)
{
    QImage composite = bitmap.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < composite.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(composite.scanLine(y));
        for (int x = 0; x < composite.width(); ++x)
            if (mask.pixelIndex(x, y))
                line[x] = qRgba(0, 0, 0, 0);
    }
    return composite;
}

// Each pixel whose RGB is non-zero is recoloured in place with its alpha kept: grey uses
// GreyValue, otherwise a quarter comes off each channel (200 becomes 150). The device pixel ratio
// is copied so the result draws at the source's logical size.
QPixmap DeriveIcon(const QPixmap& icon, bool grey)
{
    if (icon.isNull())
        return {};
    QImage image = icon.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = line[x];
            if ((p & 0xFFFFFF) == 0)
                continue;  // black (and fully clear) pixels stay
            if (grey) {
                const int v = GreyValue(qRed(p), qGreen(p), qBlue(p));
                line[x] = qRgba(v, v, v, qAlpha(p));
            } else {
                const COLORREF d = CHoverButton::DarkenColour(RGB(qRed(p), qGreen(p), qBlue(p)), 0.25);
                line[x] = qRgba(GetRValue(d), GetGValue(d), GetBValue(d), qAlpha(p));
            }
        }
    }
    QPixmap out = QPixmap::fromImage(image);
    out.setDevicePixelRatio(icon.devicePixelRatio());
    return out;
}

}  // namespace

// The slots start empty, the press shift starts sunken (1,1), the colours come from the system and
// the address is cleared. Mouse tracking delivers moves with no button held, which hover needs.
CHoverButton::CHoverButton(QWidget* parent) : QAbstractButton(parent)
{
    InitImageResources();
    FreeImages(false);
    SetPressShift(HOVER_PRESS_SUNKEN, false);
    ResetColours(false);
    SetUrl(nullptr);
    setMouseTracking(true);
    // Runs before the dialog's command for the same click, which is connected
    // when the dialog binds the button.
    connect(this, &QAbstractButton::clicked, this, &CHoverButton::OnClicked);
}

// The popup menu is destroyed only when one was loaded.
CHoverButton::~CHoverButton()
{
    FreeImages(true);
    if (m_menu.HasMenu())
        m_menu.DestroyMenu();
}

// ---------------------------------------------------------------------------
// Images

int CHoverButton::SetStateBitmaps(unsigned hoverId, COLORREF hoverKey, unsigned normalId, COLORREF normalKey,
                                  unsigned pressedId, COLORREF pressedKey)
{
    // Every id goes to the loader as a resource number; -2 and -3 name nothing here.
    return SetStateBitmaps(HoverBitmapArg(LoadBitmapResource(hoverId & 0xFFFF)), hoverKey,
                           HoverBitmapArg(LoadBitmapResource(normalId & 0xFFFF)), normalKey,
                           HoverBitmapArg(LoadBitmapResource(pressedId & 0xFFFF)), pressedKey);
}

// Slot 0 holds the hover bitmap, 1 the normal and 2 the pressed. A null hover image with no
// special value clears every picture and still returns HOVER_OK. A null one with a special value
// is HOVER_BAD_IMAGE, since only the normal slot can be derived.
int CHoverButton::SetStateBitmaps(const HoverBitmapArg& hover, COLORREF hoverKey, const HoverBitmapArg& normal,
                                  COLORREF normalKey, const HoverBitmapArg& pressed, COLORREF pressedKey)
{
    // Bitmap buttons do not move their content while pressed.
    m_shiftX = 0;
    m_shiftY = 0;
    // Old pictures go before any check, and every failure below frees again, so a failed call
    // leaves the button with no pictures.
    FreeImages(true);
    if (hover.image.isNull() && hover.special == 0) {
        Repaint();
        return HOVER_OK;
    }
    if (hover.image.isNull()) {
        FreeImages(true);
        return HOVER_BAD_IMAGE;
    }
    QImage hoverImage = hover.image.convertToFormat(QImage::Format_RGB32);

    // The derived copy is made before the hover mask blackens the key pixels.
    HoverBitmapArg normalArg = normal;
    if (normal.image.isNull() && (normal.special == HOVER_IMAGE_DARKER || normal.special == HOVER_IMAGE_GREY)) {
        normalArg = HoverBitmapArg(normal.special == HOVER_IMAGE_DARKER ? CreateDarkerBitmap(hoverImage, hoverKey)
                                                                         : CreateGreyBitmap(hoverImage, hoverKey));
        // The derived copy keeps its key pixels in the hover key colour, so the hover key masks it
        // too.
        normalKey = hoverKey;
    }
    if (const int r = StoreBitmap(0, hoverImage, hoverKey); r != HOVER_OK)
        return r;

    // i = 0 stores the normal bitmap in slot 1 and i = 1 the pressed one in slot 2, each with its
    // own key.
    const std::pair<const HoverBitmapArg*, COLORREF> rest[] = {{&normalArg, normalKey}, {&pressed, pressedKey}};
    for (int i = 0; i < 2; ++i) {
        const HoverBitmapArg& arg = *rest[i].first;
        if (arg.image.isNull()) {
            // A null image marked grey or darker (only the pressed one can reach here) leaves the
            // slot empty; any other special value fails.
            if (arg.special != 0 && arg.special != HOVER_IMAGE_GREY && arg.special != HOVER_IMAGE_DARKER) {
                FreeImages(true);
                return HOVER_BAD_IMAGE;
            }
            continue;
        }
        if (const int r = StoreBitmap(i + 1, arg.image.convertToFormat(QImage::Format_RGB32), rest[i].second);
            r != HOVER_OK)
            return r;
    }
    Repaint();
    return HOVER_OK;
}

int CHoverButton::StoreBitmap(int index, QImage image, COLORREF key)
{
    // Key and size are written before the checks; a failed check clears the slot again through
    // FreeImages.
    HoverButtonBitmap& b = m_bitmaps[index];
    b.keyColour = key;
    b.width = image.width();
    b.height = image.height();
    if (image.isNull() || b.width <= 0 || b.height <= 0) {
        FreeImages(true);
        return HOVER_BAD_IMAGE;
    }
    // CreateMaskBitmap also blackens the key pixels in image, so the stored bitmap is the
    // blackened copy and the composite gets its transparency from the mask alone.
    QImage mask = CreateMaskBitmap(image, key);
    if (mask.isNull()) {
        FreeImages(true);
        return HOVER_MASK_FAILED;
    }
    b.bitmap = image;
    b.mask = mask;
    b.composite = MakeComposite(image, mask);
    return HOVER_OK;
}

QImage CHoverButton::CreateMaskBitmap(QImage& bitmap, COLORREF key)
{
    if (bitmap.isNull())
        return {};
    // The mask's index 0 is black for kept pixels and index 1 white for key pixels; fill(0) starts
    // every pixel as kept.
    QImage mask(bitmap.size(), QImage::Format_Mono);
    if (mask.isNull())
        return {};
    mask.setColorCount(2);
    mask.setColor(0, qRgb(0, 0, 0));
    mask.setColor(1, qRgb(255, 255, 255));
    mask.fill(0);
    // The scanline cast below needs 32-bit pixels; since bitmap is a reference, the conversion
    // replaces the caller's image.
    if (bitmap.format() != QImage::Format_RGB32)
        bitmap = bitmap.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < bitmap.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(bitmap.scanLine(y));
        for (int x = 0; x < bitmap.width(); ++x) {
            // Each key pixel is marked in the mask and set to black in the bitmap itself.
            if (SameRgb(line[x], key)) {
                mask.setPixel(x, y, 1);
                line[x] = qRgb(0, 0, 0);
            }
        }
    }
    return mask;
}

COLORREF CHoverButton::DarkenColour(COLORREF colour, double factor)
{
    // A factor outside (0, 1] returns the colour unchanged. Otherwise each channel loses factor
    // times itself, truncated: 0.25 turns 101 into trunc(75.75) = 75, and 1.0 gives black.
    if (factor <= 0.0 || factor > 1.0)
        return colour;
    auto darken = [factor](int c) { return static_cast<int>(std::trunc(c - c * factor)); };
    return RGB(darken(GetRValue(colour)), darken(GetGValue(colour)), darken(GetBValue(colour)));
}

QImage CHoverButton::CreateGreyBitmap(const QImage& bitmap, COLORREF key)
{
    if (bitmap.isNull())
        return {};
    const QImage source = bitmap.convertToFormat(QImage::Format_RGB32);
    QImage copy(source.size(), QImage::Format_RGB32);
    for (int y = 0; y < source.height(); ++y) {
        for (int x = 0; x < source.width(); ++x) {
            const QRgb p = source.pixel(x, y);
            // Key pixels are copied unchanged so the same key still picks them out later; every
            // other pixel becomes its own grey value.
            if (SameRgb(p, key)) {
                copy.setPixel(x, y, p);
            } else {
                const int v = GreyValue(qRed(p), qGreen(p), qBlue(p));
                copy.setPixel(x, y, qRgb(v, v, v));
            }
        }
    }
    return copy;
}

QImage CHoverButton::CreateDarkerBitmap(const QImage& bitmap, COLORREF key)
{
    if (bitmap.isNull())
        return {};
    const QImage source = bitmap.convertToFormat(QImage::Format_RGB32);
    QImage copy(source.size(), QImage::Format_RGB32);
    for (int y = 0; y < source.height(); ++y) {
        for (int x = 0; x < source.width(); ++x) {
            const QRgb p = source.pixel(x, y);
            // As in the grey copy, key pixels stay; others lose a quarter per channel, e.g.
            // 200,100,40 becomes 150,75,30.
            if (SameRgb(p, key)) {
                copy.setPixel(x, y, p);
            } else {
                const COLORREF d = DarkenColour(RGB(qRed(p), qGreen(p), qBlue(p)), 0.25);
                copy.setPixel(x, y, qRgb(GetRValue(d), GetGValue(d), GetBValue(d)));
            }
        }
    }
    return copy;
}

QPixmap CHoverButton::CreateGreyIcon(const QPixmap& icon) { return DeriveIcon(icon, true); }
QPixmap CHoverButton::CreateDarkerIcon(const QPixmap& icon) { return DeriveIcon(icon, false); }

int CHoverButton::SetIconPair(unsigned id, int secondId)
{
    return SetIconPair(id, 0, 0, secondId, 0, 0);
}

int CHoverButton::SetIconPair(unsigned id, int cx, int cy, int secondId, int cx2, int cy2)
{
    // A zero second id leaves slot 1 empty, and grey or darker derives it from the first icon. Any
    // other id is loaded by its low 16 bits only, e.g. 0x10065 loads 0x65.
    HoverIconArg second;
    if (secondId == HOVER_IMAGE_GREY || secondId == HOVER_IMAGE_DARKER)
        second = HoverIconArg(secondId);
    else if (secondId != 0)
        second = HoverIconArg(LoadIconResource(static_cast<unsigned>(secondId) & 0xFFFF, cx2, cy2));
    return SetIconPair(HoverIconArg(LoadIconResource(id & 0xFFFF, cx, cy)), second);
}

int CHoverButton::SetIconPair(const HoverIconArg& icon, const HoverIconArg& second)
{
    FreeImages(true);
    // A null icon with no special value clears the pictures and succeeds; with a special value it
    // fails with HOVER_BAD_IMAGE.
    if (icon.icon.isNull() && icon.special == 0) {
        Repaint();
        return HOVER_OK;
    }
    if (icon.icon.isNull()) {
        FreeImages(true);
        return HOVER_BAD_IMAGE;
    }
    // Sizes are taken in device-independent pixels, so a high-density pixmap lays out at its
    // logical size.
    const QSize size = icon.icon.deviceIndependentSize().toSize();
    m_icons[0] = {icon.icon, size.width(), size.height()};
    if (!second.icon.isNull() || second.special != 0) {
        QPixmap derived = second.icon;
        if (second.special == HOVER_IMAGE_DARKER)
            derived = CreateDarkerIcon(icon.icon);
        else if (second.special == HOVER_IMAGE_GREY)
            derived = CreateGreyIcon(icon.icon);
        // A second icon that comes out null fails the whole call and clears both slots.
        if (derived.isNull()) {
            FreeImages(true);
            return HOVER_BAD_IMAGE;
        }
        const QSize s2 = derived.deviceIndependentSize().toSize();
        m_icons[1] = {derived, s2.width(), s2.height()};
    }
    Repaint();
    return HOVER_OK;
}

void CHoverButton::FreeImages(bool)
{
    // Each icon and bitmap slot goes back to its empty default.
    for (HoverButtonIcon& i : m_icons)
        i = HoverButtonIcon();
    for (HoverButtonBitmap& b : m_bitmaps)
        b = HoverButtonBitmap();
}

// ---------------------------------------------------------------------------
// Setters

int CHoverButton::SetContentAlign(int align, bool repaint)
{
    // Valid alignments run from 0 to HOVER_ALIGN_CORNER; anything else is rejected and m_align is
    // kept.
    if (align < 0 || align > HOVER_ALIGN_CORNER)
        return HOVER_BAD_ALIGN;
    m_align = align;
    if (repaint)
        Repaint();
    return HOVER_OK;
}

void CHoverButton::SetTooltip(const char* text, bool activate)
{
    // A null text changes nothing; activate false hides the tooltip but keeps the text stored.
    if (!text)
        return;
    m_tooltipText = QString::fromUtf8(text);
    m_tooltipActive = activate;
    setToolTip(activate ? m_tooltipText : QString());
}

void CHoverButton::SetTransparentBackground(bool repaint)
{
    // This only sets the flag; DrawItem then calls CopyParentBackground instead of
    // PaintBackground.
    m_parentBackground = true;
    if (repaint)
        Repaint();
}

int CHoverButton::SetPressShift(int style, bool repaint)
{
    // The shift moves image and caption while pressed, outside check-box mode: sunken by 1,1 and
    // down by 0,2. Any other style returns HOVER_BAD_PRESS_STYLE and keeps the old shift.
    if (style == HOVER_PRESS_SUNKEN) {
        m_shiftX = 1;
        m_shiftY = 1;
    } else if (style == HOVER_PRESS_DOWN) {
        m_shiftX = 0;
        m_shiftY = 2;
    } else {
        return HOVER_BAD_PRESS_STYLE;
    }
    if (repaint)
        Repaint();
    return HOVER_OK;
}

int CHoverButton::SetChecked(bool checked, bool repaint)
{
    // Outside check-box mode the state is ignored, though HOVER_OK is still returned.
    if (m_checkBoxMode) {
        m_checked = checked;
        if (repaint)
            Repaint();
    }
    return HOVER_OK;
}

int CHoverButton::ResetColours(bool repaint)
{
    // There are three ground/text pairs: 0 and 1 for hover or pressed, 2 and 3 for normal, 4 and 5
    // for focused, as PaintBackground and PaintCaption read them. All start as the system face and
    // text colours.
    for (int i = 0; i < 6; i += 2) {
        m_colours[i] = GetSysColor(COLOR_BTNFACE);
        m_colours[i + 1] = GetSysColor(COLOR_BTNTEXT);
    }
    if (repaint)
        Repaint();
    return HOVER_OK;
}

int CHoverButton::SetUrl(const char* url)
{
    m_url.clear();
    // At most 259 characters are kept; e.g. a 300-character address loses its last 41.
    if (url)
        m_url.assign(url, strnlen(url, 259));
    return HOVER_OK;
}

void CHoverButton::OnSetStyle(std::uint32_t style)
{
    // The low five bits hold the button type. The default type sets m_defaultButton, the plain
    // push type clears it, and any other type leaves it as it was.
    if ((style & 0x1F) == BS_DEFPUSHBUTTON)
        m_defaultButton = true;
    else if ((style & 0x1F) == BS_PUSHBUTTON)
        m_defaultButton = false;
    // The button stays owner-drawn whatever style it is given.
    SetWindowStyle(this, (style & ~0x1Fu) | BS_OWNERDRAW);
    update();
}

unsigned CHoverButton::OnGetDlgCode() const
{
    constexpr unsigned DLGC_BUTTON = 0x2000, DLGC_DEFPUSHBUTTON = 0x10, DLGC_UNDEFPUSHBUTTON = 0x20;
    return DLGC_BUTTON | (m_defaultButton ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON);
}

void CHoverButton::OnSetCheck(int state)
{
    // Checked and indeterminate both count as checked.
    SetChecked(state == BST_CHECKED || state == BST_INDETERMINATE, true);
}

void CHoverButton::Repaint()
{
    update();
}

QSize CHoverButton::sizeHint() const
{
    // A bitmap's own size wins. Next comes the icon plus a margin on each side (a 16 by 16 icon
    // with margins of 4 gives 24 by 24), and last the caption plus 12 by 8.
    if (!m_bitmaps[0].bitmap.isNull())
        return QSize(m_bitmaps[0].width, m_bitmaps[0].height);
    if (!m_icons[0].icon.isNull())
        return QSize(m_icons[0].width + 2 * m_marginX, m_icons[0].height + 2 * m_marginY);
    return fontMetrics().size(Qt::TextShowMnemonic, text()) + QSize(12, 8);
}

// ---------------------------------------------------------------------------
// Mouse, focus and activation

void CHoverButton::mouseMoveEvent(QMouseEvent* event)
{
    QAbstractButton::mouseMoveEvent(event);
    const bool underPointer = rect().contains(event->position().toPoint());
    // While the left button is held, a button that is not already hovering ignores the move
    // entirely, parent included.
    if ((event->buttons() & Qt::LeftButton) && !m_hovering)
        return;
    // Otherwise every move is posted to the parent, whether the button is flat or not.
    if (QWidget* parent = parentWidget())
        QCoreApplication::postEvent(parent, new HoverButtonMouseMoveEvent(this));
    if (!m_flat)
        return;
    // Only flat buttons track hover, and only while a window of the application is active, unless
    // m_hoverWhenInactive is set.
    if (underPointer && (m_hoverWhenInactive || QApplication::activeWindow())) {
        if (m_hovering)
            return;
        m_hovering = true;
        Repaint();
    } else {
        LeaveHover();
    }
}

void CHoverButton::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A double click is a second press, so the dialog sees two clicks.
    mousePressEvent(event);
}

void CHoverButton::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    // Leaving the widget, losing focus or the window being deactivated all end the hover look.
    LeaveHover();
}

void CHoverButton::focusOutEvent(QFocusEvent* event)
{
    QAbstractButton::focusOutEvent(event);
    LeaveHover();
}

void CHoverButton::changeEvent(QEvent* event)
{
    QAbstractButton::changeEvent(event);
    switch (event->type()) {
    case QEvent::ActivationChange:
        if (!isActiveWindow())
            LeaveHover();
        break;
    case QEvent::EnabledChange:
        if (!isEnabled()) {
            LeaveHover();
            // The focus moves on to the parent's next tab stop, or the parent.
            QWidget* parent = parentWidget();
            if (!parent)
                break;
            QWidget* next = nullptr;
            // The walk stops on reaching this button again, so with no other candidate the focus
            // goes to the parent.
            for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
                if (w->parentWidget() == parent && (w->focusPolicy() & Qt::TabFocus) && w->isEnabled() &&
                    w->isVisibleTo(parent)) {
                    next = w;
                    break;
                }
            }
            (next ? next : parent)->setFocus(Qt::TabFocusReason);
        }
        break;
    case QEvent::PaletteChange:
        // A palette change replaces any custom colours with the system ones.
        ResetColours(true);
        break;
    default:
        break;
    }
}

void CHoverButton::LeaveHover()
{
    // Non-flat buttons never hover, so only a lit flat button repaints here.
    if (m_flat && m_hovering) {
        m_hovering = false;
        Repaint();
    }
}

void CHoverButton::OnClicked()
{
    // The click takes focus first. Check-box mode only toggles; otherwise a menu takes precedence,
    // and the address opens only when there is no menu.
    setFocus(Qt::MouseFocusReason);
    if (m_checkBoxMode) {
        m_checked = !m_checked;
        Repaint();
        return;
    }
    if (m_menu.HasMenu()) {
        // The menu opens one pixel below the bottom-left corner, and m_menuShown keeps the button
        // drawn pressed while it is up.
        const QPoint at = mapToGlobal(rect().bottomLeft() + QPoint(0, 1));
        m_menuShown = true;
        Repaint();
        unsigned chosen = 0;
        if (CMenu* sub = m_menu.GetSubMenu(0))
            chosen = sub->TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON | TPM_NONOTIFY | TPM_RETURNCMD, at.x(),
                                         at.y(), this);
        m_menuShown = false;
        Repaint();
        // The chosen command's low 16 bits go to the dialog through a queued call, so it runs
        // after this handler returns. Nothing is sent when no item was chosen or
        // m_menuCommandWindow is not a CDialog.
        if (chosen) {
            if (auto* dialog = qobject_cast<CDialog*>(m_menuCommandWindow.data())) {
                const int id = static_cast<int>(chosen & 0xFFFF);
                QMetaObject::invokeMethod(dialog, [dialog, id] { dialog->SendCommand(id); }, Qt::QueuedConnection);
            }
        }
        return;
    }
    // With no menu and a non-empty address, the address opens maximized.
    if (!m_url.empty())
        ShellOpen(m_url, SW_SHOWMAXIMIZED);
}

// ---------------------------------------------------------------------------
// Painting

void CHoverButton::paintEvent(QPaintEvent*)
{
    QPainter dc(this);
    DrawItem(dc, rect());
}

void CHoverButton::DrawItem(QPainter& dc, const QRect& item)
{
    // In check-box mode pressed means held down or checked; otherwise it means held down or
    // showing the menu.
    m_state.pressed = m_checkBoxMode ? (isDown() || m_checked) : (isDown() || (m_menu.HasMenu() && m_menuShown));
    m_state.focused = hasFocus();
    m_state.disabled = !isEnabled();

    QRect edge = item;
    // With a pressed bitmap stored, neither background nor border is drawn.
    if (m_bitmaps[2].bitmap.isNull()) {
        if (m_parentBackground)
            CopyParentBackground(dc);
        else
            PaintBackground(dc, edge);
        PaintBorder(dc, edge);
    }
    const QString caption = text();
    // PaintIcon or PaintBitmap narrows captionRect around the picture before PaintCaption centres
    // the text in what is left.
    QRect captionRect = item;
    if (!m_icons[0].icon.isNull())
        PaintIcon(dc, !caption.isEmpty(), item, captionRect, m_state.pressed, m_state.disabled);
    if (!m_bitmaps[0].bitmap.isNull())
        PaintBitmap(dc, !caption.isEmpty(), item, captionRect, m_state.pressed, m_state.disabled);
    if (!caption.isEmpty())
        PaintCaption(dc, caption, item, captionRect, m_state.pressed, m_state.disabled);
    // The focus frame sits 3 pixels inside the edge, which PaintBackground may already have shrunk
    // by one.
    if (m_state.focused && (!m_flat || m_flatFocusRect)) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.rect = edge.adjusted(3, 3, -3, -3);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &dc, this);
    }
}

void CHoverButton::PaintBackground(QPainter& dc, QRect& rect)
{
    // A focused or default non-flat button gets a black frame, and rect shrinks by one pixel per
    // side so the border goes inside it; e.g. 80 by 24 becomes 78 by 22 at (1,1).
    if (!m_flat && (m_state.focused || m_defaultButton)) {
        dc.setPen(Qt::black);
        dc.setBrush(Qt::NoBrush);
        dc.drawRect(rect.adjusted(0, 0, -1, -1));
        rect.adjust(1, 1, -1, -1);
    }
    // Hover or pressed uses pair 0, focus uses pair 4, and otherwise pair 2 is used.
    COLORREF ground = m_colours[2];
    if (m_hovering || m_state.pressed)
        ground = m_colours[0];
    else if (m_state.focused)
        ground = m_colours[4];
    dc.fillRect(rect, ToQColor(ground));
}

void CHoverButton::PaintBorder(QPainter& dc, const QRect& rect)
{
    // A flat button is drawn sunken while pressed and raised while hovering, with nothing
    // otherwise, and nothing at all without m_flatBorder.
    if (m_flat) {
        if (!m_flatBorder)
            return;
        if (m_state.pressed)
            Draw3dRect(dc, rect, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNHIGHLIGHT));
        else if (m_hovering)
            Draw3dRect(dc, rect, GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_BTNSHADOW));
        return;
    }
    // A pressed non-flat button gets only a one-pixel shadow frame.
    if (m_state.pressed) {
        dc.setPen(ToQColor(GetSysColor(COLOR_BTNSHADOW)));
        dc.setBrush(Qt::NoBrush);
        dc.drawRect(rect.adjusted(0, 0, -1, -1));
        return;
    }
    // right and bottom are one past the last pixel. Each entry draws two end-excluding lines, from
    // 'from' through 'through' to 'to': highlight and 3D light on the outer and inner top-left,
    // dark shadow and shadow on the outer and inner bottom-right.
    const int left = rect.left(), top = rect.top();
    const int right = rect.x() + rect.width(), bottom = rect.y() + rect.height();
    const struct {
        int colour;
        QPoint from, through, to;
    } lines[] = {
        {COLOR_BTNHIGHLIGHT, {left, bottom - 1}, {left, top}, {right, top}},
        {COLOR_3DLIGHT, {left + 1, bottom - 1}, {left + 1, top + 1}, {right, top + 1}},
        {COLOR_3DDKSHADOW, {left, bottom - 1}, {right - 1, bottom - 1}, {right - 1, top - 1}},
        {COLOR_BTNSHADOW, {left + 1, bottom - 2}, {right - 2, bottom - 2}, {right - 2, top}},
    };
    for (const auto& l : lines) {
        const QColor c = ToQColor(GetSysColor(l.colour));
        LineExcludingEnd(dc, l.from, l.through, c);
        LineExcludingEnd(dc, l.through, l.to, c);
    }
}

int CHoverButton::ChooseIcon() const
{
    // Slot 0 is the active picture, shown when pressed and, outside check-box mode, on hover.
    // Otherwise slot 1 is shown if loaded, else slot 0.
    const bool useFirst = m_checkBoxMode ? m_state.pressed : (m_state.pressed || m_hovering);
    if (useFirst)
        return 0;
    return m_icons[1].icon.isNull() ? 0 : 1;
}

int CHoverButton::ChooseBitmap() const
{
    // A check box shows slot 0 while pressed. A push button shows the pressed bitmap while pressed
    // (falling back to slot 0), and slot 0 while hovering. Otherwise the normal bitmap is shown,
    // or slot 0 if there is none.
    if (m_checkBoxMode) {
        if (m_state.pressed)
            return 0;
    } else {
        if (m_state.pressed)
            return m_bitmaps[2].bitmap.isNull() ? 0 : 2;
        if (m_hovering)
            return 0;
    }
    return m_bitmaps[1].bitmap.isNull() ? 0 : 1;
}

void CHoverButton::PlaceImage(bool hasCaption, const QRect& item, QRect& captionRect, bool pressed, int width,
                              int height, QRect& imageRect) const
{
    // Rectangles as left, top, right, bottom with the right and bottom edges
    // outside, as the layout rules count them.
    int left = item.left(), top = item.top();
    const int right = item.x() + item.width(), bottom = item.y() + item.height();
    // e.g. an item 100 wide and an image 32 wide give left = 0 + (100 - 0 - 32) / 2 = 34.
    auto centreX = [&] { left = left + (right - left - width) / 2; };
    auto centreY = [&] { top = top + (bottom - top - height) / 2; };
    switch (m_align) {
    case HOVER_ALIGN_LEFT:
        if (hasCaption) {
            left = item.left() + m_marginX;
            captionRect.setLeft(captionRect.left() + m_marginX + width);
            centreY();
        } else {
            centreX();
            centreY();
        }
        break;
    case HOVER_ALIGN_TOP:
        if (hasCaption) {
            centreX();
            // Top alignment sets top to m_marginY from the widget's own top, not the item's, and
            // moves the caption down by the image height.
            top = m_marginY;
            captionRect.setTop(captionRect.top() + height);
        } else {
            centreX();
            centreY();
        }
        break;
    case HOVER_ALIGN_RIGHT:
        // Right alignment puts the image m_marginX from the widget's right edge and moves the
        // caption to the left of it.
        if (hasCaption) {
            const int captionRight = captionRect.x() + captionRect.width();
            const int newRight = captionRight - (captionRect.left() + m_marginX + width);
            captionRect.setLeft(m_marginX);
            captionRect.setWidth(newRight - m_marginX);
            left = rect().width() - m_marginX - width;
            centreY();
        } else {
            // Without a caption the image is centred across only and stays at the item's top.
            centreX();
        }
        break;
    // Any other alignment leaves the image at the item's top-left corner.
    default:
        break;
    }
    imageRect = QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
    // Check-box mode never shifts the picture; its pressed look comes from the chosen image alone.
    if (pressed && !m_checkBoxMode)
        imageRect.translate(m_shiftX, m_shiftY);
}

void CHoverButton::PaintIcon(QPainter& dc, bool hasCaption, const QRect& item, QRect& captionRect, bool pressed,
                             bool disabled)
{
    const HoverButtonIcon& icon = m_icons[ChooseIcon()];
    QRect imageRect;
    PlaceImage(hasCaption, item, captionRect, pressed, icon.width, icon.height, imageRect);
    QPixmap pixmap = icon.icon;
    if (disabled) {
        QStyleOption option;
        option.initFrom(this);
        pixmap = style()->generatedIconPixmap(QIcon::Disabled, pixmap, &option);
    }
    // Drawn from the image rectangle's corner, cut at the item's corner.
    dc.save();
    dc.setClipRect(imageRect.intersected(item));
    dc.drawPixmap(imageRect.topLeft(), pixmap);
    dc.restore();
}

void CHoverButton::PaintBitmap(QPainter& dc, bool hasCaption, const QRect& item, QRect& captionRect, bool pressed,
                               bool disabled)
{
    const HoverButtonBitmap& b = m_bitmaps[ChooseBitmap()];
    QRect imageRect;
    PlaceImage(hasCaption, item, captionRect, pressed, b.width, b.height, imageRect);
    // With m_disabledFill, a disabled bitmap is painted onto a scratch image filled with
    // kDisabledGround, so its transparent key pixels show that ground.
    if (disabled && m_disabledFill) {
        QImage scratch(b.width, b.height, QImage::Format_RGB32);
        scratch.fill(ToQColor(kDisabledGround));
        {
            // Greyed as well, or a disabled picture looks like an enabled one
            // wherever the ground shows little of it.
            QStyleOption option;
            option.initFrom(this);
            QPainter p(&scratch);
            p.drawPixmap(0, 0, style()->generatedIconPixmap(QIcon::Disabled, QPixmap::fromImage(b.composite), &option));
        }
        dc.drawImage(imageRect.topLeft(), scratch);
    } else if (!m_bitmaps[2].bitmap.isNull()) {
        // Over what the surface already shows, from the corner.
        dc.drawImage(0, 0, b.composite);
    } else {
        // Otherwise the composite goes at the placed corner, and its transparent key pixels let
        // the background already drawn show through.
        dc.drawImage(imageRect.topLeft(), b.composite);
    }
}

void CHoverButton::PaintCaption(QPainter& dc, const QString& caption, const QRect&, QRect& captionRect,
                                bool pressed, bool disabled)
{
    // The shift moves the area the caption gets before the text is centred in it.
    if (pressed && !m_checkBoxMode)
        captionRect.translate(m_shiftX, m_shiftY);
    const QRect copy = captionRect;
    const QSize measured = dc.fontMetrics().size(Qt::TextSingleLine | Qt::TextShowMnemonic, caption);
    QRect r(copy.topLeft(), measured);
    // The measured text is centred in captionRect; e.g. a 100 by 24 area and 40 by 14 text give an
    // offset of 30, 5. The result is written back to captionRect.
    r.translate((copy.width() - measured.width()) / 2, (copy.height() - measured.height()) / 2);
    captionRect = r;
    const int flags = Qt::TextSingleLine | Qt::TextShowMnemonic | Qt::AlignHCenter | Qt::AlignBottom;
    // Disabled text is embossed: a highlight copy one pixel down and right, then the shadow copy
    // on top.
    if (disabled) {
        dc.setPen(ToQColor(GetSysColor(COLOR_BTNHIGHLIGHT)));
        dc.drawText(r.translated(1, 1), flags, caption);
        dc.setPen(ToQColor(GetSysColor(COLOR_BTNSHADOW)));
        dc.drawText(r, flags, caption);
        return;
    }
    // Hover or pressed uses text colour 1, focus colour 5, and otherwise colour 3.
    COLORREF colour = m_colours[3];
    if (m_hovering || pressed)
        colour = m_colours[1];
    else if (m_state.focused)
        colour = m_colours[5];
    dc.setPen(ToQColor(colour));
    dc.drawText(r, flags, caption);
}

void CHoverButton::CopyParentBackground(QPainter&)
{
    // Qt already composes the parent's current pixels behind the button, so
    // there is no snapshot to take or to go stale.
}
