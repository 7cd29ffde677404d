#pragma once

#include <QApplication>

// The application with the program-wide error handler: an exception that reaches the event
// loop is shown to the user in an information box and the program goes on.
class TunviraApplication : public QApplication {
    Q_OBJECT
public:
    TunviraApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;

    // Name, version and window behaviour of the program; applied by the constructor, and by
    // tests that want their windows shown as the program shows them.
    static void SetIdentity();
    // The caption of the program's own message boxes.
    static QString Caption();

    static void ShowException(const QString &message);
};
