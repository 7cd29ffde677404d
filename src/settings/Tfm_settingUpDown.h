#pragma once

#include <QWidget>

class QLineEdit;
class QToolButton;

// A pair of arrow buttons that steps the whole number shown in its buddy edit between a
// minimum and a maximum. The position follows the edit while the edit holds a number, so an
// emptied edit keeps the last position.
class Tfm_settingUpDown : public QWidget {
    Q_OBJECT
public:
    Tfm_settingUpDown(QLineEdit *buddy, int minimum, int maximum, QWidget *parent = nullptr);

    int Position() const { return m_position; }
    void SetPosition(int position); // clamped, and shown in the buddy
    QToolButton *up = nullptr;
    QToolButton *down = nullptr;

private:
    void Step(int delta);
    QLineEdit *m_buddy;
    int m_minimum;
    int m_maximum;
    int m_position;
};
