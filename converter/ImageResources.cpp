/*
 * Registers the converter's compiled-in image resources only once per process, however many
 * callers ask.
 */
#include "ImageResources.h"

#include <QtCore/qglobal.h>

#include <mutex>

static void InitOnce()
{
    Q_INIT_RESOURCE(ostrade_images);
}

void InitImageResources()
{
    static std::once_flag once;
    std::call_once(once, InitOnce);
}
