#include "radio/Reminder.h"

#include <QMessageBox>

namespace Reminder {

namespace {
Handler &Current() {
    static Handler handler;
    return handler;
}
const QString kCaption = QStringLiteral("friendly reminds");
} // namespace

void SetHandler(Handler handler) { Current() = std::move(handler); }

void Notice(QWidget *owner, const QString &text) {
    if (Current()) {
        Current()(false, text);
        return;
    }
    QMessageBox::information(owner, kCaption, text, QMessageBox::Ok);
}

bool Ask(QWidget *owner, const QString &text) {
    if (Current())
        return Current()(true, text);
    QMessageBox box(QMessageBox::Question, kCaption, text, QMessageBox::Ok | QMessageBox::Cancel,
                    owner);
    return box.exec() == QMessageBox::Ok;
}

} // namespace Reminder
