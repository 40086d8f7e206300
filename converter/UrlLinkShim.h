// The hyperlink control of the About box. Until the shared control is in the
// tree, an underlined label that opens its target through the shell stands in.
#pragma once

#if __has_include("CUrlLink.h")
#include "CUrlLink.h"
#define OSTRADE_HAVE_URL_LINK 1
#else
#include <QLabel>
#include <QMouseEvent>
#include <string>

#include "Shell.h"
#include "WinStyles.h"

class CUrlLink : public QLabel {
public:
    void SetLinkTarget(const std::string& target) {
        m_target = target;
        setToolTip(QString::fromStdString(target));
        setCursor(Qt::PointingHandCursor);
    }
    std::string GetLinkTarget() const { return m_target; }
    void SetUnderlineStyle(int style) {
        QFont f = font();
        f.setUnderline(style != 0);
        setFont(f);
        QPalette p = palette();
        p.setColor(QPalette::WindowText, QColor(0, 0, 238));
        setPalette(p);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton && !m_target.empty())
            platform::ShellOpen(m_target, platform::SW_SHOWNORMAL);
    }

private:
    std::string m_target;
};
#endif
