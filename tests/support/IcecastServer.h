#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

// A real icecast2 server on 127.0.0.1 with a configuration of its own in a temporary folder,
// fed a 440 Hz MP3 by the ffmpeg tool at "/live.mp3". Stopped when destroyed.
class IcecastServer {
public:
    struct Station {
        QString name, genre, url;
    };

    IcecastServer() = default;
    ~IcecastServer();
    IcecastServer(const IcecastServer &) = delete;
    IcecastServer &operator=(const IcecastServer &) = delete;


    // Starts the server and its source; false with *error set when either will not run.
    bool Start(const Station &station, QString *error);
    void Stop();

    quint16 Port() const { return m_port; }
    QUrl Url(const QString &path) const;
    QUrl StreamUrl() const { return Url(QStringLiteral("/live.mp3")); }
    // Changes the stream title through the admin interface.
    bool SetSong(const QString &song);
    // The listeners the server lists on the mount; -1 when it does not answer.
    int Listeners();

private:
    QTemporaryDir m_dir;
    quint16 m_port = 0;
    QProcess m_icecast;
    QProcess m_source;
};
