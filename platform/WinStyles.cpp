/*
 * Answers GetSysColor from the application's palette, one palette role per system colour slot,
 * packed into a COLORREF by FromQColor; without a QGuiApplication, a default-constructed QPalette
 * is read instead.
 */
#include "WinStyles.h"

#include <QGuiApplication>
#include <QPalette>

namespace platform {

COLORREF GetSysColor(int index)
{
    // The application's palette is the system's colour table here.
    const QPalette p = qGuiApp ? QGuiApplication::palette() : QPalette();
    switch (index) {
    case COLOR_WINDOW: return FromQColor(p.color(QPalette::Base));
    case COLOR_WINDOWTEXT: return FromQColor(p.color(QPalette::Text));
    case COLOR_HIGHLIGHT: return FromQColor(p.color(QPalette::Highlight));
    case COLOR_BTNFACE: return FromQColor(p.color(QPalette::Button));
    case COLOR_BTNSHADOW: return FromQColor(p.color(QPalette::Dark));
    case COLOR_BTNTEXT: return FromQColor(p.color(QPalette::ButtonText));
    case COLOR_BTNHIGHLIGHT: return FromQColor(p.color(QPalette::Light));
    case COLOR_3DDKSHADOW: return FromQColor(p.color(QPalette::Shadow));
    case COLOR_3DLIGHT: return FromQColor(p.color(QPalette::Midlight));
    // Any index not listed gives 0, the same value RGB(0, 0, 0) gives for black.
    default: return 0;
    }
}

}  // namespace platform
