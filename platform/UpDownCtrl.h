// The up-down control: two arrow buttons that step an integer, shown in its
// buddy edit box when UDS_SETBUDDYINT is set.
#pragma once

#include <QWidget>

class QLineEdit;
class QToolButton;

namespace platform {

class CSpinButtonCtrl : public QWidget {
    Q_OBJECT
public:
    explicit CSpinButtonCtrl(QWidget* parent = nullptr);

    void SetBuddy(QWidget* buddy);
    QWidget* GetBuddy() const { return m_buddy; }
    void SetRange32(int lower, int upper);
    void GetRange32(int& lower, int& upper) const { lower = m_lower; upper = m_upper; }
    // Sets the position (kept inside the range); returns the previous one.
    int SetPos32(int pos);
    // The position; with a buddy showing integers, read back from its text.
    int GetPos32() const;

signals:
    void positionChanged(int pos);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Step(int delta);

    QWidget* m_buddy = nullptr;
    QToolButton* m_up = nullptr;
    QToolButton* m_down = nullptr;
    int m_lower = 0;
    int m_upper = 100;
    int m_pos = 0;
};

}  // namespace platform
