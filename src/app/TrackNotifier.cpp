#include "app/TrackNotifier.h"
#include "core/AppId.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
constexpr int kServerDefaultTimeout = -1;
} // namespace

QString EscapeNotificationText(const QString &text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('&'))
            out += QLatin1String("&amp;");
        else if (c == QLatin1Char('<'))
            out += QLatin1String("&lt;");
        else if (c == QLatin1Char('>'))
            out += QLatin1String("&gt;");
        else
            out += c;
    }
    return out;
}

TrackNotice BuildTrackNotice(const PlayingItem &now) {
    QStringList from;
    if (now.source == PlayingItem::Source::Radio) {
        if (!now.album.isEmpty() && now.album != now.title)
            from << now.album;
    } else {
        for (const QString &text : {now.artist, now.album})
            if (!text.trimmed().isEmpty())
                from << text;
    }
    return {now.title, EscapeNotificationText(from.join(QStringLiteral(" \u2014 ")))};
}

TrackNotifier::TrackNotifier(QDBusConnection bus, std::function<bool()> windowShown, std::function<bool()> enabled,
                             QObject *parent)
    : QObject(parent), m_bus(std::move(bus)), m_windowShown(std::move(windowShown)), m_enabled(std::move(enabled)) {}

void TrackNotifier::Update(const PlayingItem &now) {
    const bool changed = now.item != m_item || now.title != m_title;
    m_item = now.item;
    m_title = now.title;
    // A change seen while the window is shown is not told later.
    if (!changed || now.source == PlayingItem::Source::None || now.title.isEmpty())
        return;
    if (!m_bus.isConnected() || m_windowShown() || !m_enabled())
        return;
    Send(BuildTrackNotice(now));
}

void TrackNotifier::Send(const TrackNotice &notice) {
    // Quick changes (a key held on Next) wait for the server's id, so the newest notice
    // replaces the one shown instead of piling up beside it.
    if (m_waiting) {
        m_queued = notice;
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
    // The server finds the program's name and icon through its desktop entry.
    const QVariantMap hints{{QStringLiteral("desktop-entry"), QLatin1String(kAppId)}};
    call << QStringLiteral("Tunvira") << m_lastId << QStringLiteral("audio-x-generic") << notice.summary
         << notice.body << QStringList() << hints << kServerDefaultTimeout;
    m_waiting = true;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        const QDBusPendingReply<uint> reply = *w;
        w->deleteLater();
        m_waiting = false;
        // Without a server the notice is lost; the program goes on as before.
        if (!reply.isError())
            m_lastId = reply.value();
        if (std::optional<TrackNotice> next = std::exchange(m_queued, std::nullopt))
            Send(*next);
    });
}
