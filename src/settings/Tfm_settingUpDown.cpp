#include "settings/Tfm_settingUpDown.h"

#include <algorithm>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

Tfm_settingUpDown::Tfm_settingUpDown(QLineEdit *buddy, int minimum, int maximum, QWidget *parent)
    : QWidget(parent), m_buddy(buddy), m_minimum(minimum), m_maximum(maximum),
      m_position(minimum) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    up = new QToolButton(this);
    up->setArrowType(Qt::UpArrow);
    down = new QToolButton(this);
    down->setArrowType(Qt::DownArrow);
    up->setAccessibleName(QStringLiteral("Up"));
    down->setAccessibleName(QStringLiteral("Down"));
    for (QToolButton *b : {up, down}) {
        b->setFixedSize(16, 11);
        b->setAutoRepeat(true);
        layout->addWidget(b);
    }
    connect(up, &QToolButton::clicked, this, [this] { Step(1); });
    connect(down, &QToolButton::clicked, this, [this] { Step(-1); });
    connect(m_buddy, &QLineEdit::textChanged, this, [this](const QString &text) {
        bool ok = false;
        const int v = text.toInt(&ok);
        if (ok)
            m_position = std::clamp(v, m_minimum, m_maximum);
    });
}

void Tfm_settingUpDown::SetPosition(int position) {
    m_position = std::clamp(position, m_minimum, m_maximum);
    m_buddy->setText(QString::number(m_position));
}

void Tfm_settingUpDown::Step(int delta) { SetPosition(m_position + delta); }
