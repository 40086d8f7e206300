/*
 * Shows a clickable link as a QLabel that behaves like a Win32 static control. PreSubclassWindow
 * attaches it: it fills target and text from each other, prepares a plain and an underlined font,
 * fits the window to the text and sets a hand cursor. Before that, the setters only store values,
 * because FitWindowToText and Repaint do nothing while detached. The first mouse move enters hover
 * and starts a 100 ms timer that polls the pointer until it leaves. A left press and release
 * inside launches the target, through the shell first and then the HTM open command, and a failure
 * beeps and shows a message box.
 */
#include "CUrlLink.h"

#include "MessageBox.h"
#include "Shell.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

using namespace platform;

CUrlLink::CUrlLink(QWidget* parent) : QLabel(parent)
{
    setMouseTracking(true);
}

CUrlLink::~CUrlLink()
{
    m_hoverTimer.stop();
}

void CUrlLink::PreSubclassWindow()
{
    m_attached = true;
    // Clicks reach the control.
    SetWindowStyle(this, WindowStyle(this) | SS_NOTIFY);
    // An empty target takes the label's text and an empty text takes the target, so setting either
    // one alone serves for both.
    if (m_target.empty())
        m_target = text().toStdString();
    if (text().isEmpty())
        setText(QString::fromStdString(m_target));
    // The dialog gave the control its font; without one, the application's.
    const QFont base = font();
    m_plainFont = base;
    QFont underlined = base;
    underlined.setUnderline(true);
    m_underlineFont = underlined;

    FitWindowToText();
    EnsureHandCursor();
    // A style set before attaching gives way to -1 and the plain font.
    SetUnderlineStyle(-1);
    setToolTip(QString::fromStdString(m_target));
}

void CUrlLink::SetLinkTarget(std::string target)
{
    m_target = std::move(target);
    if (m_attached) {
        FitWindowToText();
        setToolTip(QString::fromStdString(m_target));
    }
}

void CUrlLink::SetUnderlineStyle(int style)
{
    if (style == m_underline)
        return;
    // While detached only the value is stored; the font is applied later by hover changes or by a
    // call made after attaching.
    if (m_attached && m_plainFont && m_underlineFont) {
        ApplyFont(style == 1 ? *m_underlineFont : *m_plainFont);
        Repaint();
    }
    m_underline = style;
}

void CUrlLink::SetLinkColours(COLORREF link, COLORREF visited, COLORREF hover)
{
    m_linkColour = link;
    m_visitedColour = visited;
    // A hover colour of -1 selects the system highlight colour.
    m_hoverColour = hover == static_cast<COLORREF>(-1) ? GetSysColor(COLOR_HIGHLIGHT) : hover;
    Repaint();
}

void CUrlLink::MarkVisited(bool visited)
{
    m_visited = visited;
    Repaint();
}

void CUrlLink::SetLinkCursor(std::optional<QCursor> cursor)
{
    m_linkCursor = std::move(cursor);
    if (m_linkCursor)
        setCursor(*m_linkCursor);
    else
        unsetCursor();
}

void CUrlLink::SetAutoSize(bool autoSize)
{
    m_autoSize = autoSize;
    if (m_attached)
        FitWindowToText();
}

void CUrlLink::SetTooltipText(const QString& text)
{
    setToolTip(text);
}

COLORREF CUrlLink::CurrentColour() const
{
    if (m_hovering)
        return m_hoverColour;
    return m_visited ? m_visitedColour : m_linkColour;
}

void CUrlLink::ApplyFont(const QFont& f)
{
    // Kept apart from the widget's font, which a skin may restyle: a detached
    // link paints with the font it was given.
    m_font = f;
    setFont(f);
}

void CUrlLink::Repaint()
{
    if (m_attached)
        update();
}

void CUrlLink::EnsureHandCursor()
{
    if (m_linkCursor)
        return;
    SetLinkCursor(QCursor(Qt::PointingHandCursor));
}

void CUrlLink::FitWindowToText()
{
    if (!m_attached || !m_autoSize)
        return;
    // A label has no border: window and client rectangles are the same.
    QRect r = geometry();
    // Measures with the underlined font when one exists, otherwise with the widget's font.
    const QFontMetrics fm(m_underlineFont ? *m_underlineFont : font());
    const int wantedWidth = fm.horizontalAdvance(text());
    const int wantedHeight = fm.height();
    const std::uint32_t style = WindowStyle(this);
    if (style & SS_CENTERIMAGE) {
        // With SS_CENTERIMAGE the height shrinks evenly about the middle: a height of 30 with text
        // 16 high gives d = 7 and leaves 16 rows at the same centre. Otherwise the top stays and
        // the height becomes the text's.
        const int d = (r.height() - wantedHeight) / 2;
        r.adjust(0, d, 0, -d);
    } else {
        r.setHeight(wantedHeight);
    }
    // Style bits, not the static's type: a "simple" static has the centre bit.
    if (style & SS_CENTER) {
        // SS_CENTER trims both sides, so 200 wide with text 80 wide gives d = 60; SS_RIGHT keeps
        // the right edge; otherwise the left edge stays and the width fits the text.
        const int d = (r.width() - wantedWidth) / 2;
        r.adjust(d, 0, -d, 0);
    } else if (style & SS_RIGHT) {
        r.setLeft(r.x() + r.width() - wantedWidth);
    } else {
        r.setWidth(wantedWidth);
    }
    setGeometry(r);
}

void CUrlLink::paintEvent(QPaintEvent*)
{
    // No background: the parent shows through.
    QPainter p(this);
    // Uses the font last given to ApplyFont, else the widget's; the text is always laid out from
    // the left, and & marks a mnemonic unless SS_NOPREFIX is set.
    p.setFont(m_font ? *m_font : font());
    p.setPen(ToQColor(CurrentColour()));
    int flags = Qt::TextSingleLine;
    if (!(WindowStyle(this) & SS_NOPREFIX))
        flags |= Qt::TextShowMnemonic;
    flags |= (WindowStyle(this) & SS_CENTERIMAGE) ? Qt::AlignVCenter : Qt::AlignTop;
    flags |= Qt::AlignLeft;
    p.drawText(rect(), flags, text());
}

void CUrlLink::mouseMoveEvent(QMouseEvent* event)
{
    // Only the first move after leaving enters hover; later moves change nothing while the timer
    // runs.
    if (!m_hovering) {
        m_hovering = true;
        if (m_underline == -1 && m_underlineFont)
            ApplyFont(*m_underlineFont);
        Repaint();
        m_hoverTimer.start(100, this);
    }
    QLabel::mouseMoveEvent(event);
}

void CUrlLink::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_hoverTimer.timerId())
        OnTimer();
    else
        QLabel::timerEvent(event);
}

void CUrlLink::OnTimer()
{
    // While the pointer is inside, hover and the timer continue; once it leaves, the timer stops
    // and the plain font returns unless the style is 1.
    if (rect().contains(mapFromGlobal(MessagePos())))
        return;
    m_hovering = false;
    m_hoverTimer.stop();
    if (m_underline != 1 && m_plainFont)
        ApplyFont(*m_plainFont);
    Repaint();
}

void CUrlLink::mousePressEvent(QMouseEvent* event)
{
    // Only a left press arms a click, and any other button press disarms it.
    m_pressed = event->button() == Qt::LeftButton;
    QLabel::mousePressEvent(event);
}

void CUrlLink::mouseReleaseEvent(QMouseEvent* event)
{
    // A click needs the left button both pressed and released over the control, so dragging off
    // before release cancels it.
    const bool click = m_pressed && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    m_pressed = false;
    QLabel::mouseReleaseEvent(event);
    if (click)
        OnClicked();
}

void CUrlLink::OnClicked()
{
    if (m_target.empty())
        return;
    // The timer runs on: the next move starts the hover state again.
    m_hovering = false;
    const int result = LaunchTarget(m_target, SW_SHOW);
    // Results above 32 mean success; a failure also clears an earlier visited state.
    m_visited = result > 32;
    if (m_visited) {
        MarkVisited(true);
    } else {
        // Hover was cleared above, so this repaint shows the link or visited colour again before
        // the error box appears.
        Repaint();
        MessageBeep(MB_ICONEXCLAMATION);
        ShowLaunchError(result);
    }
}

int CUrlLink::LaunchTarget(const std::string& target, int showCommand)
{
    const std::string& t = target;
    const int result = ShellOpen(t, showCommand);
    if (result > 32)
        return result;
    // A target that a browser would read as one of its options is not handed over.
    if (t.empty() || t[0] == '-')
        return result;
    // Fallback: the HTM open command is cut at its first "%1" placeholder, quoted or bare, and
    // everything after it is dropped, so `viewer "%1" --new` becomes `viewer` with the target
    // appended as the last argument.
    std::string command = HtmOpenCommand();
    if (command.empty())
        return result;
    if (const auto quoted = command.find("\"%1\""); quoted != std::string::npos)
        command.erase(quoted);
    else if (const auto bare = command.find("%1"); bare != std::string::npos)
        command.erase(bare);
    // The target is one argument of its own, whatever it holds.
    std::vector<std::string> argv = SplitExecLine(command);
    // A command that splits into nothing leaves the shell's failure code as the result.
    if (argv.empty())
        return result;
    argv.push_back(t);
    return RunDetached(argv, showCommand);
}

QString UrlLinkErrorText(int code)
{
    switch (code) {
    case 0: return QStringLiteral("The operating system is out\nof memory or resources.");
    case ERROR_FILE_NOT_FOUND: return QStringLiteral("The specified file was not found.");
    case ERROR_PATH_NOT_FOUND: return QStringLiteral("The specified path was not found.");
    case SE_ERR_ACCESSDENIED: return QStringLiteral("The operating system denied\naccess to the specified file.");
    case SE_ERR_OOM: return QStringLiteral("There was not enough memory to complete the operation.");
    case ERROR_BAD_FORMAT:
        return QStringLiteral("The .EXE file is invalid\n(non-Win32 .EXE or error in .EXE image).");
    case SE_ERR_SHARE: return QStringLiteral("A sharing violation occurred. ");
    case SE_ERR_ASSOCINCOMPLETE: return QStringLiteral("The filename association is\nincomplete or invalid.");
    case SE_ERR_DDETIMEOUT:
        return QStringLiteral("The DDE transaction could not\nbe completed because the request timed out.");
    case SE_ERR_DDEFAIL: return QStringLiteral("The DDE transaction failed.");
    case SE_ERR_DDEBUSY:
        return QStringLiteral(
            "The DDE transaction could not\nbe completed because other DDE transactions\nwere being processed.");
    case SE_ERR_NOASSOC:
        return QStringLiteral("There is no application associated\nwith the given filename extension.");
    case SE_ERR_DLLNOTFOUND: return QStringLiteral("The specified dynamic-link library was not found.");
    // Codes without a text of their own show their number.
    default: return QStringLiteral("Unknown Error (%1) occurred.").arg(code);
    }
}

void CUrlLink::ShowLaunchError(int code)
{
    ReportLaunchError(window(), code);
}

void CUrlLink::ReportLaunchError(QWidget* owner, int code)
{
    const QString text = QStringLiteral("Unable to open hyperlink:\n\n") + UrlLinkErrorText(code);
    // The application's title is the caption, as for every box of the class library.
    platform::MessageBox(owner, text.toStdString(), QCoreApplication::applicationName().toStdString(),
                         MB_ICONEXCLAMATION | MB_OK);
}
