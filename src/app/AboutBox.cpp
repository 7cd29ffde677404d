#include "app/AboutBox.h"

#include "app/TimerDlg.h"
#include "app/TrayIcon.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {
const QColor kSkyBlue(0x87, 0xce, 0xeb);
constexpr int kAboutTimeoutMs = 5000;
} // namespace

Tfm_about::Tfm_about(QWidget *parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("fm_about"));
    setWindowTitle(QStringLiteral("About"));
    setFixedSize(280, 130);
    setAutoFillBackground(true);

    auto *icon = new QLabel(this);
    icon->setPixmap(TrayIcon::ProgramIcon(0).pixmap(48, 48));
    auto *name = new QLabel(QStringLiteral("Tunvira"), this);
    QFont big = name->font();
    big.setPointSizeF(big.pointSizeF() * 1.6);
    big.setBold(true);
    name->setFont(big);
    auto *version = new QLabel(QStringLiteral("Version : 1.00"), this);
    auto *rule = new QFrame(this);
    rule->setFixedHeight(1);
    rule->setAutoFillBackground(true);
    QPalette rulePal = rule->palette();
    rulePal.setColor(QPalette::Window, kSkyBlue);
    rule->setPalette(rulePal);

    auto *text = new QVBoxLayout;
    text->addWidget(name);
    text->addWidget(rule);
    text->addWidget(version);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(20, 16, 20, 16);
    row->setSpacing(16);
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addLayout(text, 1);
}

void Tfm_about::mousePressEvent(QMouseEvent *) { close(); }

void Tfm_about::paintEvent(QPaintEvent *event) {
    QDialog::paintEvent(event);
    // No frame of its own: a hairline keeps it apart from what lies behind.
    QPainter p(this);
    p.setPen(QColor(0x3a, 0x42, 0x50));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void ShowAboutBox(QWidget *parent) {
    ArmTimedClose(kAboutTimeoutMs, true);
    Tfm_about box(parent);
    box.exec();
}
