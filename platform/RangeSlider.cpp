/*
 * A horizontal two-thumb slider that selects a sub-range [m_left, m_right] of the limits [m_min,
 * m_max]. The setters store the values, pull them back inside the limits and repaint. A press
 * picks a thumb or the bar to drag and records the values at that moment. Each move recomputes
 * from those values plus the pixel offset and emits rangeChanged with the end that moved. Values
 * map to x through a kThumbWidth margin on both sides, so each thumb sits just outside its end of
 * the bar.
 */
#include "RangeSlider.h"

#include "COffscreenDC.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPalette>

#include <algorithm>

CRangeSlider::CRangeSlider(QWidget* parent) : QWidget(parent)
{
    // paintEvent fills the whole rect, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
}

// min and max are taken as given; the selected range is then pulled inside them.
void CRangeSlider::SetLimits(double min, double max)
{
    m_min = min;
    m_max = max;
    NormalizeRange();
    update();
}

void CRangeSlider::SetSelectedRange(double left, double right)
{
    m_left = left;
    m_right = right;
    NormalizeRange();
    update();
}

void CRangeSlider::GetSelectedRange(double& left, double& right) const
{
    left = m_left;
    right = m_right;
}

void CRangeSlider::GetLimits(double& min, double& max) const
{
    min = m_min;
    max = m_max;
}

// For example, with limits 0..10, setting 12..15 first moves right to 10 and then left to 10,
// which emits RIGHT and then LEFT. Setting -5..-2 moves left to 0 and then right to 0.
void CRangeSlider::NormalizeRange()
{
    // In this order; the owner hears of each end as it moves.
    if (m_left < m_min) {
        m_left = m_min;
        emit rangeChanged(RANGE_LEFT);
    }
    if (m_right < m_left) {
        m_right = m_left;
        emit rangeChanged(RANGE_RIGHT);
    }
    if (m_right > m_max) {
        m_right = m_max;
        emit rangeChanged(RANGE_RIGHT);
    }
    if (m_left > m_right) {
        m_left = m_right;
        emit rangeChanged(RANGE_LEFT);
    }
}

double CRangeSlider::PixelsPerUnit() const
{
    double span = m_max - m_min;
    // Thumb margins on both sides are not part of the scale. For example, 100 usable px over a
    // span of 50 gives 2 px per unit.
    double usable = std::max(0, width() - 2 * kThumbWidth);
    // An empty range (a file of unknown length) has no scale.
    return span > 0.0 ? usable / span : 0.0;
}

double CRangeSlider::ValueToX(double value) const
{
    // m_min maps to kThumbWidth and m_max to width-kThumbWidth.
    return kThumbWidth + (value - m_min) * PixelsPerUnit();
}

QRectF CRangeSlider::LeftThumb() const
{
    double x = ValueToX(m_left);
    // The left thumb lies wholly left of its value's x and the right thumb wholly right of it, so
    // they sit side by side when left equals right.
    return QRectF(x - kThumbWidth, 0, kThumbWidth, height());
}

QRectF CRangeSlider::RightThumb() const
{
    double x = ValueToX(m_right);
    return QRectF(x, 0, kThumbWidth, height());
}

QRectF CRangeSlider::Bar() const
{
    double l = ValueToX(m_left), r = ValueToX(m_right);
    return QRectF(l, 2, std::max(0.0, r - l), height() - 4);
}

void CRangeSlider::paintEvent(QPaintEvent*)
{
    QPainter target(this);
    // Drawn off-screen and copied in one go: no flicker while a thumb moves.
    COffscreenDC dc(&target);
    QPainter& painter = *dc;
    const QPalette& pal = palette();
    painter.fillRect(rect(), pal.color(QPalette::Window));
    // The groove over the whole length.
    QRectF groove(kThumbWidth, height() / 2.0 - 2, std::max(0, width() - 2 * kThumbWidth), 4);
    painter.setPen(pal.color(QPalette::Dark));
    painter.setBrush(pal.color(QPalette::Base));
    painter.drawRect(groove);
    // The selected range.
    painter.setPen(Qt::NoPen);
    painter.setBrush(isEnabled() ? pal.color(QPalette::Highlight) : pal.color(QPalette::Mid));
    painter.drawRect(Bar());
    // Thumbs: pointing inwards at the ends they mark.
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(pal.color(QPalette::Shadow));
    painter.setBrush(pal.color(QPalette::Button));
    for (const QRectF& t : {LeftThumb(), RightThumb()}) {
        bool left = t == LeftThumb();
        QPolygonF shape;
        double tip = left ? t.right() : t.left();
        double back = left ? t.left() + 0.5 : t.right() - 0.5;
        shape << QPointF(back, t.top() + 0.5) << QPointF(tip, t.top() + 0.5) << QPointF(tip, t.bottom() - 0.5)
              << QPointF(back, t.bottom() - 0.5);
        painter.drawPolygon(shape);
    }
}

void CRangeSlider::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !isEnabled()) {
        QWidget::mousePressEvent(event);
        return;
    }
    QPointF p = event->position();
    // The thumbs win over the bar, the right one when they meet at the upper limit.
    if (RightThumb().contains(p) && !(m_right <= m_min))
        m_drag = Drag::Right;
    else if (LeftThumb().contains(p))
        m_drag = Drag::Left;
    else if (RightThumb().contains(p))
        m_drag = Drag::Right;
    else if (Bar().contains(p))
        m_drag = Drag::Bar;
    else
        m_drag = Drag::None;
    // Moves work from these press-time values, so small steps do not add up drift.
    m_pressX = p.x();
    m_pressLeft = m_left;
    m_pressRight = m_right;
}

void CRangeSlider::mouseMoveEvent(QMouseEvent* event)
{
    double scale = PixelsPerUnit();
    // No drag when there is no scale, as with an empty span or a widget narrower than two thumbs.
    if (m_drag == Drag::None || scale <= 0.0)
        return;
    // For example, at 2 px per unit a 10 px move is a delta of 5 units.
    double delta = (event->position().x() - m_pressX) / scale;
    int which = -1;
    switch (m_drag) {
    case Drag::Left: {
        double left = std::clamp(m_pressLeft + delta, m_min, m_right);
        if (left != m_left) {
            m_left = left;
            which = RANGE_LEFT;
        }
        break;
    }
    case Drag::Right: {
        double right = std::clamp(m_pressRight + delta, m_left, m_max);
        if (right != m_right) {
            m_right = right;
            which = RANGE_RIGHT;
        }
        break;
    }
    case Drag::Bar: {
        double width = m_pressRight - m_pressLeft;
        // The bar keeps its width. With limits 0..10 and width 4, left may go from 0 to 6. The
        // std::max keeps the upper bound at or above m_min, as std::clamp requires, when the width
        // exceeds the span.
        double left = std::clamp(m_pressLeft + delta, m_min, std::max(m_min, m_max - width));
        if (left != m_left) {
            m_left = left;
            m_right = left + width;
            which = RANGE_BOTH;
        }
        break;
    }
    case Drag::None: break;
    }
    // Repaints and signals only when a value really changed.
    if (which >= 0) {
        update();
        emit rangeChanged(which);
    }
}

void CRangeSlider::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_drag = Drag::None;
}
