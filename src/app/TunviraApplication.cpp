#include "app/TunviraApplication.h"

#include "core/TunviraError.h"

#include <QMessageBox>

TunviraApplication::TunviraApplication(int &argc, char **argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("Tunvira"));
    setApplicationDisplayName(QStringLiteral("Tunvira V1.00"));
    setApplicationVersion(QStringLiteral("1.00"));
    setQuitOnLastWindowClosed(false);
}

bool TunviraApplication::notify(QObject *receiver, QEvent *event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const TunviraError &e) {
        ShowException(e.Message());
    } catch (const std::exception &e) {
        ShowException(QString::fromLocal8Bit(e.what()));
    }
    return false;
}

void TunviraApplication::ShowException(const QString &message) {
    QMessageBox box(QMessageBox::Information, QApplication::applicationDisplayName(), message,
                    QMessageBox::Ok);
    box.exec();
}
