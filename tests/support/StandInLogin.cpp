#include "support/StandInLogin.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <atomic>

class StandInLoginObject : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    explicit StandInLoginObject(const QString &connectionName) : m_connectionName(connectionName) {}

    std::atomic<int> calls{0};
    std::atomic<bool> interactive{false};
    std::atomic<bool> refuse{false};

public slots:
    void PowerOff(bool askUser, const QDBusMessage &message) {
        ++calls;
        interactive = askUser;
        if (!refuse)
            return;
        message.setDelayedReply(true);
        QDBusConnection(m_connectionName)
            .send(message.createErrorReply(QStringLiteral("org.freedesktop.login1.Denied"),
                                           QStringLiteral("Access denied")));
    }

private:
    QString m_connectionName;
};

StandInLogin::StandInLogin() {
    static std::atomic<int> instances{0};
    m_connectionName = QStringLiteral("stand-in-login-%1").arg(++instances);
    if (Address().isEmpty()) {
        m_error = m_bus.Error();
        return;
    }
    QDBusConnection connection = QDBusConnection::connectToBus(Address(), m_connectionName);
    if (!connection.isConnected() || !connection.registerService(QLatin1String(Service))) {
        m_error = QStringLiteral("cannot serve the stand-in login manager: ") + connection.lastError().message();
        return;
    }
    m_object = std::make_unique<StandInLoginObject>(m_connectionName);
    m_object->moveToThread(&m_thread);
    m_thread.start();
    if (!connection.registerObject(QStringLiteral("/org/freedesktop/login1"), m_object.get(),
                                   QDBusConnection::ExportAllSlots))
        m_error = QStringLiteral("cannot register the stand-in login manager");
}

StandInLogin::~StandInLogin() {
    QDBusConnection::disconnectFromBus(m_connectionName);
    m_thread.quit();
    m_thread.wait();
}

int StandInLogin::Calls() const { return m_object ? m_object->calls.load() : 0; }

bool StandInLogin::AskedTheUser() const { return m_object && m_object->interactive; }

void StandInLogin::Refuse(bool refuse) {
    if (m_object)
        m_object->refuse = refuse;
}

#include "StandInLogin.moc"
