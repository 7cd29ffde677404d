#pragma once

#include "engines/output/Bass.h"
#include "radio/RadioText.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>
#include <atomic>
#include <functional>

struct AppState;

// Plays one internet stream through the output layer. Connecting blocks, so it runs on a
// worker thread (one at a time); the worker only calls the output layer and the connection
// check, and hands every result to the user-interface thread as a queued call, where the
// signals below are emitted in the order the steps happen. The stream-title callback of the
// output layer is handed over the same way.
//
// Owns the station-playing and station-paused flags of AppState. Times are milliseconds.
class StreamPlayer : public QObject {
    Q_OBJECT
public:
    explicit StreamPlayer(AppState &state, QObject *parent = nullptr);
    ~StreamPlayer() override;

    // Starts the connect worker; false (and nothing started) while one is under way.
    bool Connect(const QString &address);
    bool Connecting() const { return m_connecting.load(); }

    // Pauses a playing stream or resumes a paused one; nothing when no station plays.
    void PauseOrResume();
    // Stops the stream (the handle stays until the next connect frees it).
    void Stop();

    // A new stretch of listening starts now, with nothing listened before.
    void RestartClock();
    // Listening time so far: paused stretches do not count.
    qint64 ElapsedMs() const;
    // "hh:nn:ss"; hours keep counting past 24.
    static QString FormatElapsed(qint64 ms);

    // Seams for tests: the clock and the connection check (runs on the worker thread; true
    // when the internet is reachable).
    std::function<qint64()> Now;
    std::function<bool()> CheckConnection;

    HSTREAM Stream() const { return m_stream; }

signals:
    // Worker step: the old stream is gone and the new address is being opened.
    void ConnectStarted();
    // The ICY header values the server sent.
    void HeadersRead(const RadioText::IcyFields &fields);
    // A new song title (from the first metadata or from a change).
    void TitleChanged(const QString &title);
    // Playback started; the flags are already set.
    void Connected();
    // The address could not be opened; networkReachable false when the check failed too.
    void ConnectFailed(bool networkReachable);

private:
    void RunWorker(const QString &address, HSTREAM previous);
    void OnStreamOpened(HSTREAM stream);
    void OnMeta(HSTREAM stream, const QByteArray &meta);
    static void MetaSync(HSYNC handle, DWORD channel, DWORD data, void *user);
    static bool DefaultConnectionCheck();

    AppState &m_state;
    HSTREAM m_stream = 0;
    std::atomic<bool> m_connecting{false};
    QThread *m_worker = nullptr;
    qint64 m_startMs = 0;
    qint64 m_listenedBeforeMs = 0;
};
