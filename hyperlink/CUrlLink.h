// A static text that behaves as a hyperlink: link, visited and hover colours,
// underlined always, never or while hovered, a hand cursor, its target as a
// tooltip; a click opens the target through the desktop, falls back to the
// default web browser and reports a failure in a message box. A dialog puts
// it in the place of a static of its template (DDX_Control).
#pragma once

#include "DialogTemplate.h"
#include "WinStyles.h"

#include <QBasicTimer>
#include <QCursor>
#include <QFont>
#include <QLabel>

#include <optional>
#include <string>

class CUrlLink : public QLabel, public platform::AttachableControl {
    Q_OBJECT
public:
    explicit CUrlLink(QWidget* parent = nullptr);
    ~CUrlLink() override;

    void SetLinkTarget(std::string target);
    std::string GetLinkTarget() const { return m_target; }
    void SetUnderlineStyle(int style);
    int GetUnderlineStyle() const { return m_underline; }
    // Opens the target: the desktop's open action, else the ".htm" command
    // (the default web browser) with the target as its last argument. Above 32
    // is success; the caller reports failures.
    static int LaunchTarget(const std::string& target, int showCommand);
    // The failure report of a click: "Unable to open hyperlink:" and the
    // reason for the code, with the application's title as the caption.
    static void ReportLaunchError(QWidget* owner, int code);

    void SetLinkColours(platform::COLORREF link, platform::COLORREF visited, platform::COLORREF hover);
    platform::COLORREF GetLinkColour() const { return m_linkColour; }
    platform::COLORREF GetVisitedColour() const { return m_visitedColour; }
    platform::COLORREF GetHoverColour() const { return m_hoverColour; }
    void MarkVisited(bool visited);
    bool IsVisited() const { return m_visited; }
    void SetLinkCursor(std::optional<QCursor> cursor);
    std::optional<QCursor> GetLinkCursor() const { return m_linkCursor; }
    void SetAutoSize(bool autoSize);
    bool GetAutoSize() const { return m_autoSize; }
    void SetTooltipText(const QString& text);

    bool IsHovering() const { return m_hovering; }
    // The font the text is drawn in now.
    QFont CurrentFont() const { return m_font ? *m_font : font(); }
    // The colour the text is drawn in now.
    platform::COLORREF CurrentColour() const;
    // The hover watch: leaves the hover state when the pointer is outside.
    void OnTimer();
    void OnClicked();

    void PreSubclassWindow() override;

protected:
    // Where the pointer is, in screen coordinates (tests move it here).
    virtual QPoint MessagePos() const { return QCursor::pos(); }
    void ShowLaunchError(int code);
    void FitWindowToText();
    void EnsureHandCursor();

    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    void Repaint();
    void ApplyFont(const QFont& f);

    platform::COLORREF m_linkColour = platform::RGB(0, 0, 238);
    platform::COLORREF m_visitedColour = platform::RGB(85, 26, 139);
    platform::COLORREF m_hoverColour = platform::RGB(255, 0, 0);
    bool m_hovering = false;
    bool m_visited = false;
    int m_underline = -1;
    bool m_autoSize = true;
    std::string m_target;
    std::optional<QFont> m_underlineFont;
    std::optional<QFont> m_plainFont;
    std::optional<QFont> m_font;
    std::optional<QCursor> m_linkCursor;
    QBasicTimer m_hoverTimer;
    bool m_attached = false;
    bool m_pressed = false;
};

// The failure text for a launch result code.
QString UrlLinkErrorText(int code);
