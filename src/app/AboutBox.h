#pragma once

#include <QDialog>

// The about box: borderless, the program's icon, name and version over a thin sky-blue rule.
// A click anywhere on it closes it.
class Tfm_about : public QDialog {
    Q_OBJECT
public:
    explicit Tfm_about(QWidget *parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};

// Arms the timed closer for 5 s with the countdown, then shows the box modally and destroys
// it when it closes.
void ShowAboutBox(QWidget *parent);
