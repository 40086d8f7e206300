// The hover button of the main dialog. Until the shared control is in the
// tree, a plain flat button that shows the normal-state picture stands in.
#pragma once

#if __has_include("CHoverButton.h")
#include "CHoverButton.h"
#define OSTRADE_HAVE_HOVER_BUTTON 1
#else
#include <QPixmap>
#include <QPushButton>
#include <string>

class CHoverButton : public QPushButton {
public:
    CHoverButton() { setFlat(true); }
    void SetStateImages(const QPixmap&, const QPixmap& normal, const QPixmap&) {
        setIcon(QIcon(normal));
        setIconSize(normal.size());
    }
    void SetTip(const std::string& text) { setToolTip(QString::fromStdString(text)); }
};
#endif
