/*
 * Paints a progress bar for a position within a lower-to-upper range. SetPos and its wrappers
 * repaint only when the filled width in pixels changes, while the colour and text setters just
 * schedule a repaint. FilledExtent turns the position into pixels for painting and into a
 * percentage for the text. A paint fills the whole client area with the background, then the
 * filled part, and draws the text twice, clipped to each part, in that part's opposite colour.
 * Until the control has a window, SetPos stores nothing and no repaint is requested.
 */
#include "CPercentProgressCtrl.h"

#include "COffscreenDC.h"

#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>

#include <cstring>

using namespace platform;

CPercentProgressCtrl::CPercentProgressCtrl(QWidget* parent) : QWidget(parent), m_hasWindow(parent != nullptr)
{
    // The paint covers the whole control: nothing is erased first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

bool CPercentProgressCtrl::Create(std::uint32_t style, const QRect& rect, QWidget* parent)
{
    setParent(parent);
    SetWindowStyle(this, style);
    setGeometry(rect);
    setVisible((style & WS_VISIBLE) != 0);
    m_hasWindow = true;
    return true;
}

// Integer arithmetic, truncated toward zero: 29 of 0 to 100 is 29 per cent
// and 29 pixels of 100, which a floating-point fraction gets wrong.
int CPercentProgressCtrl::FilledExtent(int extent) const
{
    // Worked in 64 bits, so a range of INT_MIN to INT_MAX does not overflow. Example: position 29
    // in 0 to 100 over 250 pixels gives 29 * 250 / 100 = 72. An empty span gives 0.
    const long long span = static_cast<long long>(m_upper) - m_lower;
    if (span == 0)
        return 0;
    return static_cast<int>((static_cast<long long>(m_pos) - m_lower) * extent / span);
}

int CPercentProgressCtrl::SetPos(int pos)
{
    if (!m_hasWindow)
        return -1;
    const int previous = m_pos;
    m_pos = pos;
    // Example: on a 200-pixel bar over 0 to 1000, positions 0 to 4 all give width 0, so none of
    // them repaints, and 5 gives 1.
    const int width = FilledExtent(rect().width());
    if (width != m_barWidth) {
        m_barWidth = width;
        repaint();
    }
    return previous;
}

int CPercentProgressCtrl::SetStep(int step)
{
    const int previous = m_step;
    m_step = step;
    return previous;
}

void CPercentProgressCtrl::SetRange(unsigned short lower, unsigned short upper)
{
    m_lower = lower;
    m_upper = upper;
}

void CPercentProgressCtrl::SetRange32(int lower, int upper)
{
    m_lower = lower;
    m_upper = upper;
}

// Returns the lower or the upper bound as asked, and fills range when one is given.
int CPercentProgressCtrl::GetRange(bool wantLower, PBRANGE* range) const
{
    if (range) {
        range->iLow = m_lower;
        range->iHigh = m_upper;
    }
    return wantLower ? m_lower : m_upper;
}

COLORREF CPercentProgressCtrl::SetBarColor(COLORREF colour)
{
    // update only schedules the paint, which reads the colour stored next.
    Invalidate();
    const COLORREF previous = m_barColour;
    m_barColour = colour;
    return previous;
}

COLORREF CPercentProgressCtrl::SetBkColor(COLORREF colour)
{
    Invalidate();
    const COLORREF previous = m_bkColour;
    m_bkColour = colour;
    return previous;
}

COLORREF CPercentProgressCtrl::SetTextColor(COLORREF colour)
{
    Invalidate();
    const COLORREF previous = m_textColour;
    m_textColour = colour;
    return previous;
}

void CPercentProgressCtrl::SetShowText(bool show)
{
    // Requests no repaint without a window or when nothing changes.
    if (m_hasWindow && show != m_showText)
        Invalidate();
    m_showText = show;
}

void CPercentProgressCtrl::SetWindowText(const QString& text)
{
    if (text != m_text) {
        m_text = text;
        Invalidate();
    }
}

// Returns the bytes copied, not counting the terminator, and keeps at most size - 1 of them.
int CPercentProgressCtrl::GetWindowText(char* buffer, int size) const
{
    if (!buffer || size <= 0)
        return 0;
    const QByteArray bytes = m_text.toUtf8();
    const int n = std::min<int>(bytes.size(), size - 1);
    std::memcpy(buffer, bytes.constData(), n);
    buffer[n] = '\0';
    return n;
}

QString CPercentProgressCtrl::DisplayText() const
{
    if (!m_text.isEmpty())
        return m_text;
    return QStringLiteral("%1%").arg(FilledExtent(100));
}

void CPercentProgressCtrl::Invalidate()
{
    if (m_hasWindow)
        update();
}

void CPercentProgressCtrl::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Forgets the last width so that the next SetPos compares against a fresh value for the new
    // size.
    m_barWidth = -1;
}

void CPercentProgressCtrl::paintEvent(QPaintEvent*)
{
    QPainter paint(this);
    // An empty or reversed range paints nothing.
    if (m_lower >= m_upper)
        return;
    const QColor bar = ToQColor(m_barColour == CLR_DEFAULT ? GetSysColor(COLOR_HIGHLIGHT) : m_barColour);
    const QColor ground = ToQColor(m_bkColour == CLR_DEFAULT ? GetSysColor(COLOR_WINDOW) : m_bkColour);

    COffscreenDC dc(&paint);
    if (QWidget* parent = parentWidget())
        dc->setFont(parent->font());
    const QRect client = rect();
    QRect filled = client, empty = client;
    const bool vertical = (WindowStyle(this) & PBS_VERTICAL) != 0;
    if (vertical) {
        // Vertical bars fill from the bottom up: at 29% of a 100-pixel height, the filled part
        // starts at y + 71.
        const int top = client.y() + client.height() - FilledExtent(client.height());
        filled.setTop(std::clamp(top, client.top(), client.y() + client.height()));
        empty.setBottom(filled.top() - 1);
    } else {
        const int right = client.x() + FilledExtent(client.width());
        // QRect's right edge is inclusive, hence the -1. At 29% of 100 pixels from x = 0, the
        // filled part is 0 to 28 and the empty part 29 to 99. At 0% the filled rect is invalid, so
        // no bar is drawn.
        filled.setRight(std::clamp(right, client.x(), client.x() + client.width()) - 1);
        empty.setLeft(filled.right() + 1);
    }
    dc->fillRect(client, ground);
    if (filled.isValid())
        dc->fillRect(filled, bar);
    // Vertical bars never show text.
    if (!m_showText || vertical)
        return;
    const QString text = DisplayText();
    const int flags = Qt::AlignCenter | Qt::TextSingleLine;
    dc->save();
    // Drawn twice, clipped to each part, so the text reads over both colours.
    dc->setClipRect(filled);
    dc->setPen(m_textColour == CLR_DEFAULT ? ground : ToQColor(m_textColour));
    dc->drawText(client, flags, text);
    dc->setClipRect(empty);
    dc->setPen(m_textColour == CLR_DEFAULT ? bar : ToQColor(m_textColour));
    dc->drawText(client, flags, text);
    dc->restore();
}
