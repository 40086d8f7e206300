/*
 * Double-buffers painting. The constructor points Painter at a transparent pixmap over the
 * target's clip box, translated into the target's coordinates. The destructor ends that painter
 * and draws the pixmap onto the target.
 */
#include "COffscreenDC.h"

#include <QPaintDevice>
#include <QPaintEngine>

namespace {

bool IsPrinting(const QPainter* p)
{
    const QPaintDevice* d = p->device();
    if (d && d->devType() == QInternal::Printer)
        return true;
    const QPaintEngine* e = p->paintEngine();
    return e && e->type() == QPaintEngine::Pdf;
}

QRect ClipBox(const QPainter* p)
{
    if (p->hasClipping())
        return p->clipBoundingRect().toAlignedRect();
    const QPaintDevice* d = p->device();
    const QRect device(0, 0, d ? d->width() : 0, d ? d->height() : 0);
    // Without clipping, the whole device is mapped back through the inverse world transform into
    // logical coordinates.
    return p->worldTransform().inverted().mapRect(device);
}

}  // namespace

COffscreenDC::COffscreenDC(QPainter* target)
    : m_target(target), m_painter(target), m_offscreen(target && target->isActive() && !IsPrinting(target))
{
    if (!m_offscreen)
        return;
    m_area = ClipBox(target);
    const qreal ratio = target->device()->devicePixelRatio();
    // The pixmap holds device pixels: a 100x50 area at ratio 2 gives 200x100, and setting the
    // ratio makes it draw back as 100x50.
    m_bitmap = QPixmap(m_area.size() * ratio);
    m_bitmap.setDevicePixelRatio(ratio);
    m_bitmap.fill(Qt::transparent);
    m_memory.begin(&m_bitmap);
    m_memory.translate(-m_area.topLeft());
    m_memory.setFont(target->font());
    m_memory.setPen(target->pen());
    m_memory.setBrush(target->brush());
    m_memory.setRenderHints(target->renderHints());
    m_painter = &m_memory;
}

COffscreenDC::~COffscreenDC()
{
    if (!m_offscreen)
        return;
    m_memory.end();
    m_target->drawPixmap(m_area.topLeft(), m_bitmap);
}
