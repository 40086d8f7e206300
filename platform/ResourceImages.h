// Bitmap and icon resources by their numeric ids. A program's images are
// compiled in as Qt resources; id N is ":/images/res/N.png" unless the
// program mapped it elsewhere (two programs may use one id for different
// pictures, such as their icons).
#pragma once

#include <QImage>
#include <QPixmap>
#include <QString>

namespace platform {

void MapImageResource(unsigned id, const QString& path);
QString ImageResourcePath(unsigned id);
// The bitmap, or a null image when there is no such resource.
QImage LoadBitmapResource(unsigned id);
// The icon, scaled to cx by cy when both are above 0 (else its own size);
// null when there is no such resource.
QPixmap LoadIconResource(unsigned id, int cx = 0, int cy = 0);

}  // namespace platform
