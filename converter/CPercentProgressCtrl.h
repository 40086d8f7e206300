// A progress bar that paints itself: the filled part in the bar colour, the
// rest in the background colour and, when switched on, the percentage (or a
// text of the owner's choice) centred over the bar in each part's opposite
// colour. Its operations are those of the progress bar messages.
#pragma once

#include "DialogTemplate.h"
#include "WinStyles.h"

#include <QWidget>

constexpr platform::COLORREF CLR_DEFAULT = 0xFF000000;

struct PBRANGE {
    int iLow;
    int iHigh;
};

class CPercentProgressCtrl : public QWidget, public platform::AttachableControl {
    Q_OBJECT
public:
    // With a parent the control has its window at once; without, only once
    // Create runs or a dialog binds it.
    explicit CPercentProgressCtrl(QWidget* parent = nullptr);

    bool Create(std::uint32_t style, const QRect& rect, QWidget* parent);
    bool HasWindow() const { return m_hasWindow; }

    // PBM_SETPOS: the previous position; -1 (and nothing stored) without a window.
    int SetPos(int pos);
    int GetPos() const { return m_pos; }                            // PBM_GETPOS
    int OffsetPos(int delta) { return SetPos(m_pos + delta); }      // PBM_DELTAPOS
    int StepIt() { return SetPos(m_pos + m_step); }                 // PBM_STEPIT
    int SetStep(int step);                                          // PBM_SETSTEP
    void SetRange(unsigned short lower, unsigned short upper);      // PBM_SETRANGE
    void SetRange32(int lower, int upper);                          // PBM_SETRANGE32
    int GetRange(bool wantLower, PBRANGE* range) const;             // PBM_GETRANGE
    platform::COLORREF SetBarColor(platform::COLORREF colour);      // PBM_SETBARCOLOR
    platform::COLORREF SetBkColor(platform::COLORREF colour);       // PBM_SETBKCOLOR
    platform::COLORREF SetTextColor(platform::COLORREF colour);     // WM_USER+100
    void SetShowText(bool show);                                    // WM_USER+101
    bool GetShowText() const { return m_showText; }

    // WM_SETTEXT and WM_GETTEXT: a text shown in place of the percentage.
    void SetWindowText(const QString& text);
    QString GetWindowText() const { return m_text; }
    int GetWindowText(char* buffer, int size) const;

    // What the bar shows as its text now ("29%" at 29 of 0 to 100).
    QString DisplayText() const;
    // Width in pixels of the filled part at the last position change.
    int BarWidth() const { return m_barWidth; }

    void PreSubclassWindow() override { m_hasWindow = true; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Invalidate();
    int FilledExtent(int extent) const;

    platform::COLORREF m_textColour = CLR_DEFAULT;
    int m_pos = 0;
    int m_step = 10;
    int m_upper = 100;
    int m_lower = 0;
    QString m_text;
    bool m_showText = true;
    int m_barWidth = -1;
    platform::COLORREF m_barColour = CLR_DEFAULT;
    platform::COLORREF m_bkColour = CLR_DEFAULT;
    bool m_hasWindow = false;
};
