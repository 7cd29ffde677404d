#pragma once

#include "support/PrivateBus.h"

#include <QString>
#include <QThread>
#include <memory>

class StandInLoginObject;

// A login manager on a private bus, under the service name Service, that counts power-off
// requests and never powers anything off. It answers on its own thread, so a blocking call
// from the test's thread gets its reply. Error() is empty once it is ready.
class StandInLogin {
public:
    static constexpr const char *Service = "org.test.login1";

    StandInLogin();
    ~StandInLogin();
    StandInLogin(const StandInLogin &) = delete;
    StandInLogin &operator=(const StandInLogin &) = delete;

    const QString &Error() const { return m_error; }
    const QString &Address() const { return m_bus.Address(); }
    int Calls() const;
    bool AskedTheUser() const; // the last request's interactive flag
    void Refuse(bool refuse);  // answer later requests with "Access denied"

private:
    PrivateBus m_bus;
    QThread m_thread;
    std::unique_ptr<StandInLoginObject> m_object;
    QString m_connectionName;
    QString m_error;
};
