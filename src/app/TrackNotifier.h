#pragma once

#include "app/PlayingItem.h"

#include <QDBusConnection>
#include <QObject>
#include <functional>
#include <optional>

// The markup characters of a notification body (& < >) as entities, so outside text shows as
// it is written: servers may read the body as markup.
QString EscapeNotificationText(const QString &text);

// A notification's summary (plain text, never read as markup) and body (escaped).
struct TrackNotice {
    QString summary;
    QString body;
};
// What is said about a new item: its title, then who and where from (artist and album, or
// the station for a stream).
TrackNotice BuildTrackNotice(const PlayingItem &now);

// Tells the desktop's notification server (org.freedesktop.Notifications) when the track or
// the stream title changes while the main window is not shown. Each notice replaces the one
// before it. Calls never wait for the server. User-interface thread only.
class TrackNotifier : public QObject {
    Q_OBJECT
public:
    // `windowShown` and `enabled` are asked at each change.
    TrackNotifier(QDBusConnection bus, std::function<bool()> windowShown, std::function<bool()> enabled,
                  QObject *parent = nullptr);

    void Update(const PlayingItem &now);

private:
    void Send(const TrackNotice &notice);

    QDBusConnection m_bus;
    std::function<bool()> m_windowShown;
    std::function<bool()> m_enabled;
    QString m_item;
    QString m_title;
    uint m_lastId = 0; // the server's id of the notice shown last, replaced by the next
    bool m_waiting = false; // for the server's answer to the last Notify
    std::optional<TrackNotice> m_queued;
};
