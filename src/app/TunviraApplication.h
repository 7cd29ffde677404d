#pragma once

#include <QApplication>

// The application with the program-wide error handler: an exception that reaches the event
// loop is shown to the user in an information box and the program goes on.
class TunviraApplication : public QApplication {
    Q_OBJECT
public:
    TunviraApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;

    static void ShowException(const QString &message);
};
