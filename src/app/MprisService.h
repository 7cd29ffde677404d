#pragma once

#include "app/PlayingItem.h"
#include "core/AppId.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <functional>

class Tfm_main;

// The desktop's media controls: Tunvira as org.mpris.MediaPlayer2.tunvira on the session bus.
// Every command runs the skin button's command on the next turn of the event loop, so the
// views' rules hold and the caller is answered before a box may open. User-interface thread.
class MprisService : public QObject {
    Q_OBJECT
public:
    static constexpr const char *kServiceName = "org.mpris.MediaPlayer2.tunvira";
    static constexpr const char *kObjectPath = "/org/mpris/MediaPlayer2";

    // Registers on `bus`; Registered() says whether the bus took the name and the object.
    MprisService(Tfm_main &main, PlayingItemReader &reader, QDBusConnection bus, QObject *parent = nullptr);
    ~MprisService() override;

    bool Registered() const { return m_registered; }

    // Takes the latest state; the properties that changed are announced to the bus.
    void Update(const PlayingItem &now);
    // Runs after each command has run, so the change is announced at once.
    std::function<void()> AfterCommand;

    // What the two interfaces read and run.
    const PlayingItem &Current() const { return m_now; }
    QString PlaybackStatus() const;
    QVariantMap Metadata() const;
    double Volume() const;
    void SetVolume(double volume);
    qint64 PositionUs() const { return m_reader.PositionUs(); }
    bool CanGoNext() const;
    bool CanPlay() const;
    bool CanPause() const;
    bool CanSeek() const;
    void Raise();
    void Quit();
    void Play();
    void Pause();
    void PlayPause();
    void Stop();
    void Next();
    void Previous();
    void Seek(qint64 offsetUs);
    void SetPosition(const QDBusObjectPath &trackId, qint64 positionUs);

signals:
    void Seeked(qint64 positionUs);

private:
    void Click(const char *button);
    void SeekTo(qint64 positionUs);
    QDBusObjectPath TrackId() const;
    void SendChanged(const QString &interface, const QVariantMap &changed);

    Tfm_main &m_main;
    PlayingItemReader &m_reader;
    QDBusConnection m_bus;
    bool m_registered = false;
    PlayingItem m_now;
    int m_trackNumber = 0; // counts the items played, for their track ids
    QString m_status;
    double m_volume = -1;
    bool m_canPause = false;
    bool m_canSeek = false;
};

// org.mpris.MediaPlayer2: the program itself.
class MprisRootAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ CanQuit)
    Q_PROPERTY(bool CanRaise READ CanRaise)
    Q_PROPERTY(bool HasTrackList READ HasTrackList)
    Q_PROPERTY(QString Identity READ Identity)
    Q_PROPERTY(QString DesktopEntry READ DesktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ SupportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ SupportedMimeTypes)
public:
    explicit MprisRootAdaptor(MprisService *service);
    bool CanQuit() const { return true; }
    bool CanRaise() const { return true; }
    bool HasTrackList() const { return false; }
    QString Identity() const { return QStringLiteral("Tunvira"); }
    QString DesktopEntry() const { return QLatin1String(kAppId); }
    // Addresses are not taken over the bus (there is no OpenUri), so none are offered.
    QStringList SupportedUriSchemes() const { return {}; }
    QStringList SupportedMimeTypes() const { return {}; }

public slots:
    void Raise() { m_service->Raise(); }
    void Quit() { m_service->Quit(); }

private:
    MprisService *m_service;
};

// org.mpris.MediaPlayer2.Player: the transport of whichever player plays.
class MprisPlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ PlaybackStatus)
    Q_PROPERTY(double Rate READ Rate WRITE SetRate)
    Q_PROPERTY(double MinimumRate READ Rate)
    Q_PROPERTY(double MaximumRate READ Rate)
    Q_PROPERTY(QVariantMap Metadata READ Metadata)
    Q_PROPERTY(double Volume READ Volume WRITE SetVolume)
    Q_PROPERTY(qlonglong Position READ Position)
    Q_PROPERTY(bool CanGoNext READ CanGoNext)
    Q_PROPERTY(bool CanGoPrevious READ CanGoNext)
    Q_PROPERTY(bool CanPlay READ CanPlay)
    Q_PROPERTY(bool CanPause READ CanPause)
    Q_PROPERTY(bool CanSeek READ CanSeek)
    Q_PROPERTY(bool CanControl READ CanControl)
public:
    explicit MprisPlayerAdaptor(MprisService *service);
    QString PlaybackStatus() const { return m_service->PlaybackStatus(); }
    double Rate() const { return 1.0; }
    void SetRate(double) {} // one speed only
    QVariantMap Metadata() const { return m_service->Metadata(); }
    double Volume() const { return m_service->Volume(); }
    void SetVolume(double volume) { m_service->SetVolume(volume); }
    qlonglong Position() const { return m_service->PositionUs(); }
    bool CanGoNext() const { return m_service->CanGoNext(); }
    bool CanPlay() const { return m_service->CanPlay(); }
    bool CanPause() const { return m_service->CanPause(); }
    bool CanSeek() const { return m_service->CanSeek(); }
    bool CanControl() const { return true; }

public slots:
    void Next() { m_service->Next(); }
    void Previous() { m_service->Previous(); }
    void Pause() { m_service->Pause(); }
    void PlayPause() { m_service->PlayPause(); }
    void Stop() { m_service->Stop(); }
    void Play() { m_service->Play(); }
    void Seek(qlonglong offset) { m_service->Seek(offset); }
    void SetPosition(const QDBusObjectPath &trackId, qlonglong position) {
        m_service->SetPosition(trackId, position);
    }

signals:
    void Seeked(qlonglong Position);

private:
    MprisService *m_service;
};
