#include "app/MprisService.h"

#include "app/Tfm_main.h"
#include "app/TrayIcon.h"
#include "engines/output/Bass.h"
#include "engines/skin/Skin.h"
#include "library/LibraryPane.h"
#include "library/TrackPlayer.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QMetaObject>

namespace {
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kNoTrack = QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack");

bool Pausable(const PlayingItem &now) {
    // The CD player only starts a track over; it has no pause.
    return now.source == PlayingItem::Source::Library || now.source == PlayingItem::Source::Radio;
}
bool Seekable(const PlayingItem &now) { return now.source == PlayingItem::Source::Library && now.lengthUs > 0; }
} // namespace

MprisService::MprisService(Tfm_main &main, PlayingItemReader &reader, QDBusConnection bus, QObject *parent)
    : QObject(parent), m_main(main), m_reader(reader), m_bus(std::move(bus)) {
    if (!m_bus.isConnected())
        return;
    new MprisRootAdaptor(this);
    auto *player = new MprisPlayerAdaptor(this);
    connect(this, &MprisService::Seeked, player, &MprisPlayerAdaptor::Seeked);
    if (!m_bus.registerObject(QString::fromLatin1(kObjectPath), this, QDBusConnection::ExportAdaptors))
        return;
    // A second player of the same name (another session's instance on a shared bus) takes
    // the per-process name the media-player convention allows.
    if (!m_bus.registerService(QString::fromLatin1(kServiceName)) &&
        !m_bus.registerService(QStringLiteral("%1.instance%2")
                                   .arg(QLatin1String(kServiceName))
                                   .arg(QCoreApplication::applicationPid()))) {
        m_bus.unregisterObject(QString::fromLatin1(kObjectPath));
        return;
    }
    m_registered = true;
}

MprisService::~MprisService() {
    if (!m_registered)
        return;
    m_bus.unregisterObject(QString::fromLatin1(kObjectPath));
    m_bus.unregisterService(QString::fromLatin1(kServiceName));
    m_bus.unregisterService(
        QStringLiteral("%1.instance%2").arg(QLatin1String(kServiceName)).arg(QCoreApplication::applicationPid()));
}

void MprisService::Update(const PlayingItem &now) {
    const bool newItem = now.source != m_now.source || now.item != m_now.item;
    if (newItem && now.source != PlayingItem::Source::None)
        ++m_trackNumber;
    PlayingItem shown = m_now;
    shown.paused = now.paused;
    const bool metadataChanged = newItem || !(shown == now);
    m_now = now;

    QVariantMap changed;
    if (const QString status = PlaybackStatus(); status != m_status) {
        m_status = status;
        changed.insert(QStringLiteral("PlaybackStatus"), status);
    }
    if (metadataChanged)
        changed.insert(QStringLiteral("Metadata"), Metadata());
    if (const double volume = Volume(); volume != m_volume) {
        m_volume = volume;
        changed.insert(QStringLiteral("Volume"), volume);
    }
    if (const bool canPause = CanPause(); canPause != m_canPause) {
        m_canPause = canPause;
        changed.insert(QStringLiteral("CanPause"), canPause);
    }
    if (const bool canSeek = CanSeek(); canSeek != m_canSeek) {
        m_canSeek = canSeek;
        changed.insert(QStringLiteral("CanSeek"), canSeek);
    }
    if (!changed.isEmpty())
        SendChanged(kPlayerInterface, changed);
}

void MprisService::SendChanged(const QString &interface, const QVariantMap &changed) {
    if (!m_registered)
        return;
    QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(kObjectPath),
                                                     QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    signal << interface << changed << QStringList();
    m_bus.send(signal);
}

QString MprisService::PlaybackStatus() const {
    if (m_now.source == PlayingItem::Source::None)
        return QStringLiteral("Stopped");
    return m_now.paused ? QStringLiteral("Paused") : QStringLiteral("Playing");
}

QDBusObjectPath MprisService::TrackId() const {
    if (m_now.source == PlayingItem::Source::None)
        return QDBusObjectPath(kNoTrack);
    return QDBusObjectPath(QStringLiteral("/org/tunvira/track/%1").arg(m_trackNumber));
}

QVariantMap MprisService::Metadata() const {
    if (m_now.source == PlayingItem::Source::None)
        return {};
    QVariantMap map;
    map.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(TrackId()));
    map.insert(QStringLiteral("xesam:title"), m_now.title);
    if (!m_now.artist.isEmpty())
        map.insert(QStringLiteral("xesam:artist"), QStringList{m_now.artist});
    if (!m_now.album.isEmpty())
        map.insert(QStringLiteral("xesam:album"), m_now.album);
    if (m_now.lengthUs > 0)
        map.insert(QStringLiteral("mpris:length"), qlonglong(m_now.lengthUs));
    if (!m_now.url.isEmpty())
        map.insert(QStringLiteral("xesam:url"), m_now.url);
    return map;
}

double MprisService::Volume() const {
    const int volume = BASS_GetVolume();
    return volume < 0 ? 0.0 : volume / 100.0;
}

// As a drag of the volume bar: the bar moves, the mute ends, the output follows.
void MprisService::SetVolume(double volume) {
    const int position = qBound(0, qRound(volume * 100), 100);
    SkinnedWindow *skinned = m_main.Skin() ? m_main.Skin()->GetWindowSkin(&m_main) : nullptr;
    ISkinObject *bar = skinned ? skinned->FindObject(QStringLiteral("barv")) : nullptr;
    if (bar && bar->QueryBar()) {
        bar->QueryBar()->SetBarPosition(position);
        bar->QueryCommon()->RedrawObject();
        m_main.SkinScrollTrack(bar, position);
    } else {
        BASS_SetVolume(DWORD(position));
    }
    if (AfterCommand)
        AfterCommand();
}

bool MprisService::CanGoNext() const { return !m_main.State().Blocked(); }
bool MprisService::CanPlay() const { return !m_main.State().Blocked() || m_main.State().CurrentView == View::Cd; }
bool MprisService::CanPause() const { return Pausable(m_now); }
bool MprisService::CanSeek() const { return Seekable(m_now); }

// Runs `command` after the caller has been answered, with the state read afresh.
template <typename F>
static void Later(MprisService *service, F command) {
    QMetaObject::invokeMethod(service, command, Qt::QueuedConnection);
}

void MprisService::Click(const char *button) {
    m_main.SkinClickName(QString::fromLatin1(button));
    if (AfterCommand)
        AfterCommand();
}

void MprisService::Raise() {
    Later(this, [this] {
        if (!m_main.State().WindowShown && m_main.Tray()) {
            m_main.Tray()->Restore();
            return;
        }
        m_main.show();
        m_main.raise();
        m_main.activateWindow();
    });
}

// The ordinary close: it asks "Close it now?" and ends the work as the window's own close does.
void MprisService::Quit() {
    Later(this, [this] { m_main.close(); });
}

void MprisService::Play() {
    Later(this, [this] {
        const PlayingItem now = m_reader.Read();
        if (now.source == PlayingItem::Source::None || now.paused)
            Click("btnplay");
    });
}

void MprisService::Pause() {
    Later(this, [this] {
        const PlayingItem now = m_reader.Read();
        if (Pausable(now) && !now.paused)
            Click("btnplay");
    });
}

void MprisService::PlayPause() {
    Later(this, [this] {
        if (m_reader.Read().source != PlayingItem::Source::Cd)
            Click("btnplay");
    });
}

void MprisService::Stop() {
    Later(this, [this] { Click("btnstop"); });
}

void MprisService::Next() {
    Later(this, [this] { Click("btnnext"); });
}

void MprisService::Previous() {
    Later(this, [this] { Click("btnpre"); });
}

void MprisService::Seek(qint64 offsetUs) {
    Later(this, [this, offsetUs] {
        if (Seekable(m_reader.Read()))
            SeekTo(m_reader.PositionUs() + offsetUs);
    });
}

void MprisService::SetPosition(const QDBusObjectPath &trackId, qint64 positionUs) {
    Later(this, [this, trackId, positionUs] {
        if (AfterCommand)
            AfterCommand(); // brings the track id up to date
        if (!Seekable(m_now) || trackId != TrackId() || positionUs < 0 || positionUs > m_now.lengthUs)
            return;
        SeekTo(positionUs);
    });
}

// As the seek bar does it: press, the bar at its new place, release.
void MprisService::SeekTo(qint64 positionUs) {
    const PlayingItem now = m_reader.Read();
    if (!Seekable(now))
        return;
    if (positionUs > now.lengthUs) {
        Click("btnnext");
        return;
    }
    const int bar = int(TrackPlayer::MulDiv(std::max<qint64>(0, positionUs), TrackPlayer::kBarScale, now.lengthUs));
    LibraryPane *library = m_main.Library();
    library->SeekPress(bar);
    if (m_main.Context().commands.SetSeekBar)
        m_main.Context().commands.SetSeekBar(bar);
    library->SeekRelease(bar);
    emit Seeked(m_reader.PositionUs());
    if (AfterCommand)
        AfterCommand();
}

MprisRootAdaptor::MprisRootAdaptor(MprisService *service) : QDBusAbstractAdaptor(service), m_service(service) {}

MprisPlayerAdaptor::MprisPlayerAdaptor(MprisService *service)
    : QDBusAbstractAdaptor(service), m_service(service) {}
