/*
 * Checks a skin file and applies it as the application style sheet from the GUI thread. It keeps
 * one dialog skin name under a mutex, which SkinKitApplyToDialog copies onto dialogs as a dynamic
 * property. It marks detached windows with another property and drops their styled background.
 * Startup and shutdown only set a per-thread flag.
 */
#include "SkinKit.h"

#include <QApplication>
#include <QFile>
#include <QMutex>
#include <QStyle>
#include <QThread>
#include <QWidget>

namespace platform {

namespace {

const char* const kSkinClassProperty = "skinClass";
const char* const kDetachedProperty = "skinDetached";

QMutex g_mutex;
std::string g_dialogSkin;
thread_local bool t_started = false;

// A style sheet Qt would half-apply is treated as broken: it must be UTF-8
// text with balanced braces and comments.
bool LooksLikeStyleSheet(const QByteArray& bytes, QString* text)
{
    if (bytes.isEmpty() || bytes.contains('\0'))
        return false;
    const QString s = QString::fromUtf8(bytes);
    // Invalid UTF-8 bytes decode to replacement characters, so re-encoding no longer matches the
    // file and it is rejected.
    if (s.toUtf8() != bytes)
        return false;
    int depth = 0;
    bool inComment = false;
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (inComment) {
            if (s[i] == u'*' && i + 1 < s.size() && s[i + 1] == u'/') {
                inComment = false;
                ++i;
            }
            continue;
        }
        if (s[i] == u'/' && i + 1 < s.size() && s[i + 1] == u'*') {
            inComment = true;
            ++i;
        } else if (s[i] == u'{') {
            ++depth;
        } else if (s[i] == u'}') {
            if (--depth < 0)
                return false;
        }
    }
    if (depth != 0 || inComment)
        return false;
    *text = s;
    return true;
}

// Unpolishing and polishing again makes the style re-read property-based selectors, such as the
// detached flag, before the repaint.
void Repolish(QWidget* w)
{
    w->style()->unpolish(w);
    w->style()->polish(w);
    w->update();
}

}  // namespace

int SkinKitStartup()
{
    t_started = true;
    return 1;
}

int SkinKitOpenSkin(const std::string& path)
{
    // Setting the style sheet needs the GUI thread, so calls without an application or from
    // another thread return 0 before reading the file.
    if (!qApp || QThread::currentThread() != qApp->thread())
        return 0;
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    QString sheet;
    if (!LooksLikeStyleSheet(file.readAll(), &sheet))
        return 0;
    qApp->setStyleSheet(sheet);
    return 1;
}

int SkinKitUseDialogSkin(const std::string& name)
{
    // The limit counts UTF-16 units of the QString, not the bytes of the std::string.
    if (QString::fromStdString(name).size() > 50)
        return 0;
    QMutexLocker lock(&g_mutex);
    g_dialogSkin = name;
    return 1;
}

int SkinKitDetachWindow(QWidget* window)
{
    if (!window)
        return 0;
    window->setProperty(kDetachedProperty, true);
    window->setAttribute(Qt::WA_StyledBackground, false);
    Repolish(window);
    return 1;
}

void SkinKitShutdown()
{
    t_started = false;
}

void SkinKitApplyToDialog(QWidget* dialog)
{
    const std::string skin = SkinKitDialogSkin();
    // An empty skin name leaves any property the dialog already has unchanged.
    if (dialog && !skin.empty())
        dialog->setProperty(kSkinClassProperty, QString::fromStdString(skin));
}

std::string SkinKitDialogSkin()
{
    QMutexLocker lock(&g_mutex);
    return g_dialogSkin;
}

bool SkinKitIsDetached(const QWidget* window)
{
    return window && window->property(kDetachedProperty).toBool();
}

}  // namespace platform
