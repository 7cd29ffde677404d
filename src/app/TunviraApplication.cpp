#include "app/TunviraApplication.h"

#include "app/MainStyle.h"
#include "core/AppId.h"
#include "core/TunviraError.h"

#include <QMessageBox>

TunviraApplication::TunviraApplication(int &argc, char **argv) : QApplication(argc, argv) {
    SetIdentity();
    ApplyApplicationLook(*this);
}

void TunviraApplication::SetIdentity() {
    // No display name: on X and Wayland Qt appends it to every window title (" — <name>"), and
    // each window's caption is meant to be exactly its own.
    // The application name is the X window class, by which the desktop matches windows to
    // their desktop entry; the desktop file name is the Wayland application id.
    QApplication::setApplicationName(QLatin1String(kAppId));
    QGuiApplication::setDesktopFileName(QLatin1String(kAppId));
    QApplication::setApplicationVersion(QStringLiteral("1.00"));
    QApplication::setQuitOnLastWindowClosed(false);
}

QString TunviraApplication::Caption() { return QStringLiteral("Tunvira V1.00"); }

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
    QMessageBox box(QMessageBox::Information, Caption(), message,
                    QMessageBox::Ok);
    box.exec();
}
