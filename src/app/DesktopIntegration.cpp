#include "app/DesktopIntegration.h"

#include "app/MprisService.h"
#include "app/Tfm_main.h"
#include "app/TrackNotifier.h"
#include "settings/SettingsStore.h"

#include <QDBusConnection>
#include <QTimer>

namespace {
// The players report no changes of their own; what plays is compared this often.
constexpr int kRefreshMs = 300;
int g_connections = 0;
} // namespace

DesktopIntegration::DesktopIntegration(Tfm_main &main)
    : QObject(&main), m_main(main),
      m_connectionName(QStringLiteral("tunvira-desktop-%1").arg(++g_connections)), m_reader(main) {
    // The address is read at each start, not once per process as the bus library's own
    // session lookup does, so the bus a test started is the one used.
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    const QDBusConnection bus = address.isEmpty()
                                    ? QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_connectionName)
                                    : QDBusConnection::connectToBus(address, m_connectionName);
    if (!bus.isConnected())
        return;
    m_mpris = std::make_unique<MprisService>(main, m_reader, bus);
    m_mpris->AfterCommand = [this] { Refresh(); };
    m_notifier = std::make_unique<TrackNotifier>(
        bus, [this] { return m_main.State().WindowShown; },
        [this] {
            const SettingsStore *settings = m_main.Settings();
            return !settings || settings->ReadBool(QLatin1String(kNotifySection), QLatin1String(kNotifyKey), true);
        });
    m_timer = new QTimer(this);
    m_timer->setInterval(kRefreshMs);
    connect(m_timer, &QTimer::timeout, this, &DesktopIntegration::Refresh);
    m_timer->start();
    Refresh();
}

DesktopIntegration::~DesktopIntegration() {
    m_notifier.reset();
    m_mpris.reset();
    QDBusConnection::disconnectFromBus(m_connectionName);
}

bool DesktopIntegration::Connected() const { return m_mpris != nullptr; }

void DesktopIntegration::Refresh() {
    if (!m_mpris)
        return;
    const PlayingItem now = m_reader.Read();
    m_mpris->Update(now);
    m_notifier->Update(now);
}
