/*
 * Keeps a mutex-guarded table of remapped image ids, resolves any other id to its compiled-in
 * resource name, and loads bitmaps as RGB32 images or icons at a requested size.
 */
#include "ResourceImages.h"

#include <QMutex>

#include <map>

namespace platform {

namespace {
QMutex g_mutex;
std::map<unsigned, QString> g_paths;
}  // namespace

void MapImageResource(unsigned id, const QString& path)
{
    QMutexLocker lock(&g_mutex);
    g_paths[id] = path;
}

QString ImageResourcePath(unsigned id)
{
    QMutexLocker lock(&g_mutex);
    const auto it = g_paths.find(id);
    // An unmapped id falls back to the built-in name, so id 130 reads ":/images/res/130.png".
    return it != g_paths.end() ? it->second : QStringLiteral(":/images/res/%1.png").arg(id);
}

QImage LoadBitmapResource(unsigned id)
{
    QImage image(ImageResourcePath(id));
    if (image.isNull())
        return image;
    return image.convertToFormat(QImage::Format_RGB32);
}

QPixmap LoadIconResource(unsigned id, int cx, int cy)
{
    QPixmap pixmap(ImageResourcePath(id));
    // A zero or negative size, or an icon already that size, keeps the loaded pixmap.
    if (!pixmap.isNull() && cx > 0 && cy > 0 && pixmap.size() != QSize(cx, cy))
        pixmap = pixmap.scaled(cx, cy, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return pixmap;
}

}  // namespace platform
