// The drawing context of flicker-free paint handlers: made on the painter a
// paint handler got, it hands out a painter on an off-screen pixmap the size
// of the target's clip box, in the target's coordinates; its destructor copies
// the pixmap to the target in one go. On a printer (or PDF) it draws straight
// to the target.
#pragma once

#include <QPainter>
#include <QPixmap>
#include <QRect>

class COffscreenDC {
public:
    explicit COffscreenDC(QPainter* target);
    ~COffscreenDC();
    COffscreenDC(const COffscreenDC&) = delete;
    COffscreenDC& operator=(const COffscreenDC&) = delete;

    QPainter* operator->() { return m_painter; }
    QPainter& operator*() { return *m_painter; }
    QPainter* Painter() { return m_painter; }

    // False when drawing goes straight to a printing target.
    bool IsOffscreen() const { return m_offscreen; }
    // The target's clip box at construction, in its logical coordinates.
    QRect Area() const { return m_area; }

private:
    QPainter* m_target;
    QPainter* m_painter;
    QPainter m_memory;
    QPixmap m_bitmap;
    QRect m_area;
    bool m_offscreen;
};
