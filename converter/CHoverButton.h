// The push button of Ostrade's dialogs: paints itself from up to three state
// bitmaps (hover, normal, pressed) or a pair of icons, with an optional
// caption, turns to its hover look under the pointer, shows a tooltip and
// tells its parent about mouse moves (WM_BUTTON_MOUSEMOVE). A dialog puts it
// in the place of an owner-drawn button of its template (DDX_Control); the
// dialog's own command for the button's id runs on every click.
#pragma once

#include "DialogTemplate.h"
#include "Menu.h"
#include "WinStyles.h"

#include <QAbstractButton>
#include <QEvent>
#include <QImage>
#include <QPixmap>
#include <QPointer>

#include <string>

// Setter results.
constexpr int HOVER_OK = 0;
constexpr int HOVER_BAD_IMAGE = 1;
constexpr int HOVER_MASK_FAILED = 2;
constexpr int HOVER_BAD_ALIGN = 4;
constexpr int HOVER_BAD_PRESS_STYLE = 6;

// Second-image values that derive the image from the first.
constexpr int HOVER_IMAGE_GREY = -2;
constexpr int HOVER_IMAGE_DARKER = -3;

// Content alignment.
constexpr int HOVER_ALIGN_LEFT = 0;
constexpr int HOVER_ALIGN_TOP = 1;
constexpr int HOVER_ALIGN_RIGHT = 2;
constexpr int HOVER_ALIGN_CORNER = 3;

// Press styles.
constexpr int HOVER_PRESS_SUNKEN = 0;
constexpr int HOVER_PRESS_DOWN = 1;

// Posted to the button's parent on every mouse move the button reports.
constexpr QEvent::Type WM_BUTTON_MOUSEMOVE = static_cast<QEvent::Type>(QEvent::User + 0x401);

class CHoverButton;

class HoverButtonMouseMoveEvent : public QEvent {
public:
    explicit HoverButtonMouseMoveEvent(CHoverButton* button) : QEvent(WM_BUTTON_MOUSEMOVE), m_button(button) {}
    CHoverButton* Button() const { return m_button; }

private:
    CHoverButton* m_button;
};

// An image argument of the handle forms: an image, nothing (a null image), or
// one of the derived-image values.
struct HoverBitmapArg {
    HoverBitmapArg() = default;
    HoverBitmapArg(const QImage& i) : image(i) {}
    HoverBitmapArg(int specialValue) : special(specialValue) {}
    QImage image;
    int special = 0;
};
struct HoverIconArg {
    HoverIconArg() = default;
    HoverIconArg(const QPixmap& p) : icon(p) {}
    HoverIconArg(int specialValue) : special(specialValue) {}
    QPixmap icon;
    int special = 0;
};

struct HoverButtonIcon {
    QPixmap icon;
    int width = 0;
    int height = 0;
};

struct HoverButtonBitmap {
    QImage bitmap;     // key-colour pixels blackened once the mask exists
    int width = 0;
    int height = 0;
    QImage mask;       // 1 (set) where the bitmap had its key colour
    QImage composite;  // the bitmap with its key-colour pixels transparent
    platform::COLORREF keyColour = 0;
};

class CHoverButton : public QAbstractButton, public platform::AttachableControl {
    Q_OBJECT
public:
    explicit CHoverButton(QWidget* parent = nullptr);
    ~CHoverButton() override;

    // Id forms: images from the program's resources (platform/ResourceImages).
    int SetStateBitmaps(unsigned hoverId, platform::COLORREF hoverKey, unsigned normalId,
                        platform::COLORREF normalKey, unsigned pressedId, platform::COLORREF pressedKey);
    int SetIconPair(unsigned id, int secondId);
    int SetIconPair(unsigned id, int cx, int cy, int secondId, int cx2, int cy2);
    // Handle forms.
    int SetStateBitmaps(const HoverBitmapArg& hover, platform::COLORREF hoverKey, const HoverBitmapArg& normal,
                        platform::COLORREF normalKey, const HoverBitmapArg& pressed,
                        platform::COLORREF pressedKey);
    int SetIconPair(const HoverIconArg& icon, const HoverIconArg& second);

    int SetContentAlign(int align, bool repaint);
    void SetTooltip(const char* text, bool activate);
    void SetTransparentBackground(bool repaint);
    int SetPressShift(int style, bool repaint);
    int SetChecked(bool checked, bool repaint);
    bool GetChecked() const { return m_checked; }
    int ResetColours(bool repaint);
    int SetUrl(const char* url);
    void FreeImages(bool destroy);

    // The dialog manager's push-button protocol (BM_SETSTYLE, WM_GETDLGCODE,
    // BM_SETCHECK, BM_GETCHECK).
    void OnSetStyle(std::uint32_t style);
    unsigned OnGetDlgCode() const;
    void OnSetCheck(int state);
    int OnGetCheck() const { return m_checked ? 1 : 0; }

    // Derived images, made once when the image is set.
    static platform::COLORREF DarkenColour(platform::COLORREF colour, double factor);
    static QImage CreateGreyBitmap(const QImage& bitmap, platform::COLORREF key);
    static QImage CreateDarkerBitmap(const QImage& bitmap, platform::COLORREF key);
    static QPixmap CreateGreyIcon(const QPixmap& icon);
    static QPixmap CreateDarkerIcon(const QPixmap& icon);
    // The mask of a bitmap (1 where it has the key colour); blackens those
    // pixels of the bitmap. A null image when it cannot be made.
    static QImage CreateMaskBitmap(QImage& bitmap, platform::COLORREF key);

    bool IsHovering() const { return m_hovering; }
    bool IsDefaultButton() const { return m_defaultButton; }
    int ContentAlign() const { return m_align; }
    QPoint PressShift() const { return QPoint(m_shiftX, m_shiftY); }
    const HoverButtonBitmap& Bitmap(int index) const { return m_bitmaps[index]; }
    const HoverButtonIcon& Icon(int index) const { return m_icons[index]; }
    QString TooltipText() const { return m_tooltipText; }
    bool TooltipActive() const { return m_tooltipActive; }
    // The dormant popup menu and where its chosen command goes.
    platform::BCMenu& Menu() { return m_menu; }
    void SetMenuCommandWindow(QWidget* window) { m_menuCommandWindow = window; }

    QSize sizeHint() const override;

protected:
    // Painting (owner-draw).
    struct DrawState {
        bool pressed = false;
        bool focused = false;
        bool disabled = false;
    };
    virtual void DrawItem(QPainter& dc, const QRect& item);
    virtual void PaintBackground(QPainter& dc, QRect& rect);
    virtual void PaintBorder(QPainter& dc, const QRect& rect);
    virtual void PaintIcon(QPainter& dc, bool hasCaption, const QRect& item, QRect& captionRect, bool pressed,
                           bool disabled);
    virtual void PaintBitmap(QPainter& dc, bool hasCaption, const QRect& item, QRect& captionRect, bool pressed,
                             bool disabled);
    virtual void PaintCaption(QPainter& dc, const QString& caption, const QRect& item, QRect& captionRect,
                              bool pressed, bool disabled);
    void PlaceImage(bool hasCaption, const QRect& item, QRect& captionRect, bool pressed, int width, int height,
                    QRect& imageRect) const;
    void CopyParentBackground(QPainter& dc);

    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void OnClicked();
    void LeaveHover();
    void Repaint();
    int StoreBitmap(int index, QImage image, platform::COLORREF key);
    int ChooseIcon() const;
    int ChooseBitmap() const;

    bool m_disabledFill = true;
    int m_marginX = 3;
    int m_marginY = 3;
    int m_shiftX = 1;
    int m_shiftY = 1;
    bool m_flat = true;
    bool m_hovering = false;
    bool m_parentBackground = false;
    DrawState m_state;
    bool m_defaultButton = false;
    bool m_checkBoxMode = false;
    int m_align = HOVER_ALIGN_LEFT;
    bool m_flatBorder = true;
    bool m_flatFocusRect = false;
    platform::COLORREF m_colours[6] = {};
    QPointer<QWidget> m_menuCommandWindow;
    bool m_menuShown = false;
    platform::BCMenu m_menu;
    bool m_hoverWhenInactive = true;
    bool m_checked = false;
    std::string m_url;
    HoverButtonIcon m_icons[2];
    HoverButtonBitmap m_bitmaps[3];
    QString m_tooltipText;
    bool m_tooltipActive = false;
};
