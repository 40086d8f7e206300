// A two-thumb range slider: limits and a selected range as doubles. The user
// drags either thumb or the bar between them; each move is reported at once
// (rangeChanged, a direct call) with 0 when the left end moved, 1 the right
// end, 2 both.
#pragma once

#include <QWidget>

// The name the range-changed report carries (the kit's registered message).
constexpr const char* RANGE_CHANGED_MESSAGE = "RANGE_CHANGED{2E7439A4-12DB-42a2-BB95-3462B3EC39CE}CRangeSlider";

class CRangeSlider : public QWidget {
    Q_OBJECT
public:
    enum { RANGE_LEFT = 0, RANGE_RIGHT = 1, RANGE_BOTH = 2 };
    static constexpr int kThumbWidth = 8;

    explicit CRangeSlider(QWidget* parent = nullptr);

    // Both setters then bring the range inside the limits, reporting each end
    // they had to move.
    void SetLimits(double min, double max);
    void SetSelectedRange(double left, double right);
    void GetSelectedRange(double& left, double& right) const;
    void GetLimits(double& min, double& max) const;

    QSize sizeHint() const override { return {200, 16}; }
    QSize minimumSizeHint() const override { return {2 * kThumbWidth + 8, 10}; }

    // Pixel column of a value and back (thumbs sit outside the range they mark).
    double ValueToX(double value) const;
    double PixelsPerUnit() const;

signals:
    void rangeChanged(int which);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    enum class Drag { None, Left, Right, Bar };
    void NormalizeRange();
    QRectF LeftThumb() const;
    QRectF RightThumb() const;
    QRectF Bar() const;

    double m_min = 0.0, m_max = 1.0;
    double m_left = 0.0, m_right = 1.0;
    Drag m_drag = Drag::None;
    double m_pressX = 0.0, m_pressLeft = 0.0, m_pressRight = 0.0;
};
