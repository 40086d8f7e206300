/*
 * Keeps an integer position inside a range, stepped by one from two auto-repeating arrow buttons
 * or the Up and Down keys, and sends positionChanged on each change. With a buddy and
 * UDS_SETBUDDYINT in the control's style, the buddy's text shows the position and is also read
 * back as it, so a number typed into the buddy is where the next step starts.
 */
#include "UpDownCtrl.h"

#include "DialogTemplate.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>

#include <algorithm>

namespace platform {

CSpinButtonCtrl::CSpinButtonCtrl(QWidget* parent) : QWidget(parent)
{
    m_up = new QToolButton(this);
    m_down = new QToolButton(this);
    m_up->setArrowType(Qt::UpArrow);
    m_down->setArrowType(Qt::DownArrow);
    for (QToolButton* b : {m_up, m_down}) {
        b->setAutoRepeat(true);
        b->setFocusPolicy(Qt::NoFocus);
    }
    connect(m_up, &QToolButton::clicked, this, [this] { Step(1); });
    connect(m_down, &QToolButton::clicked, this, [this] { Step(-1); });
    setFocusPolicy(Qt::NoFocus);
}

void CSpinButtonCtrl::SetBuddy(QWidget* buddy)
{
    m_buddy = buddy;
    if (m_buddy && (WindowStyle(this) & UDS_SETBUDDYINT))
        SetWindowText(m_buddy, QString::number(m_pos));
}

void CSpinButtonCtrl::SetRange32(int lower, int upper)
{
    m_lower = lower;
    m_upper = upper;
}

int CSpinButtonCtrl::SetPos32(int pos)
{
    // previous may come from the buddy's text and lie outside the range: buddy text 150 with range
    // 0..100 clamps to 100 and still sends the signal.
    const int previous = GetPos32();
    // min and max let a reversed range such as (10, 0) clamp to 0..10 just the same.
    const int lo = std::min(m_lower, m_upper), hi = std::max(m_lower, m_upper);
    m_pos = std::clamp(pos, lo, hi);
    if (m_buddy && (WindowStyle(this) & UDS_SETBUDDYINT))
        SetWindowText(m_buddy, QString::number(m_pos));
    if (m_pos != previous)
        emit positionChanged(m_pos);
    return previous;
}

int CSpinButtonCtrl::GetPos32() const
{
    if (m_buddy && (WindowStyle(this) & UDS_SETBUDDYINT)) {
        bool ok = false;
        // Text that is not a whole number falls back to the stored position; a number outside the
        // range is returned as typed.
        const int value = GetWindowText(m_buddy).trimmed().toInt(&ok);
        if (ok)
            return value;
    }
    return m_pos;
}

void CSpinButtonCtrl::Step(int delta)
{
    // The upper limit may be below the lower one: the arrows then count down.
    if (m_upper < m_lower)
        delta = -delta;
    SetPos32(GetPos32() + delta);
}

void CSpinButtonCtrl::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Up)
        Step(1);
    else if (event->key() == Qt::Key_Down)
        Step(-1);
    else
        QWidget::keyPressEvent(event);
}

void CSpinButtonCtrl::resizeEvent(QResizeEvent*)
{
    const int half = height() / 2;
    m_up->setGeometry(0, 0, width(), half);
    m_down->setGeometry(0, half, width(), height() - half);
}

}  // namespace platform
