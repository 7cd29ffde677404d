#pragma once

#include "engines/output/Bass.h"
#include "radio/RadioText.h"

#include <QObject>
#include <QString>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

struct AppState;

// Plays one internet stream through the output layer. Connecting blocks, so it runs on a
// worker thread; the worker only calls the output layer, the playlist fetch and the connection
// check, and hands every result to the user-interface thread as a queued call, where the
// signals below are emitted in the order the steps happen. The stream-title and stream-end
// callbacks of the output layer are handed over the same way.
//
// A connect can be given up (Stop, another station, exit): the output layer drops its
// connection at once and nothing of that connect is emitted afterwards. One connect is under
// way at a time; a given-up worker may still be winding down for a few milliseconds.
//
// Owns the station-playing and station-paused flags of AppState. Times are milliseconds.
class StreamPlayer : public QObject {
    Q_OBJECT
public:
    // Why a playing stream ended by itself.
    enum class EndReason { Closed, Stalled };

    explicit StreamPlayer(AppState &state, QObject *parent = nullptr);
    ~StreamPlayer() override;

    // Starts the connect worker; a connect still under way is given up first.
    void Connect(const QString &address);
    bool Connecting() const { return m_job != nullptr; }
    // Gives up a connect under way; nothing when none is.
    void CancelConnect();

    // Pauses a playing stream or resumes a paused one; nothing when no station plays.
    void PauseOrResume();
    // Stops the stream and closes its connection (the handle stays until the next connect
    // frees it); no title of it is emitted afterwards.
    void Stop();

    // A new stretch of listening starts now, with nothing listened before.
    void RestartClock();
    // Listening time so far: paused stretches do not count.
    qint64 ElapsedMs() const;
    // "hh:nn:ss"; hours keep counting past 24.
    static QString FormatElapsed(qint64 ms);

    // Seams for tests: the clock and the connection check (runs on the worker thread; true
    // when the internet is reachable). The default check gives up as soon as its connect is.
    std::function<qint64()> Now;
    std::function<bool()> CheckConnection;

    HSTREAM Stream() const { return m_stream; }

signals:
    // Worker step: the old stream is gone and the new address is being opened.
    void ConnectStarted();
    // The ICY header values the server sent.
    void HeadersRead(const RadioText::IcyFields &fields);
    // A new song title (from the first metadata or from a change), emitted when its audio
    // plays; heardAt is the mixer frame (DeviceMixer::FramesPlayed's count) where that audio
    // begins, -1 for the stream's first title.
    void TitleChanged(const QString &title, qint64 heardAt);
    // Playback started; the flags are already set.
    void Connected();
    // The address could not be opened; networkReachable false when the check failed too.
    // error: the output layer's code for the failure (BASS_ERROR_*).
    void ConnectFailed(bool networkReachable, int error);
    // The playing stream ended by itself (the server closed it or fell silent); the flags
    // are still those of a playing station, so that the window stops it its ordinary way.
    void StreamEnded(StreamPlayer::EndReason reason);

private:
    struct Job;
    void RunWorker(const std::shared_ptr<Job> &job);
    HSTREAM OpenAddress(const std::shared_ptr<Job> &job);
    // Worker thread: queues `step` for the user-interface thread unless the job was given up.
    void Post(const std::shared_ptr<Job> &job, std::function<void()> step);
    void OnMeta(HSTREAM stream, const QByteArray &meta, qint64 heardAt);
    void OnEnd(HSTREAM stream, DWORD data);
    bool Live(HSTREAM stream) const;
    void ReapWorkers();
    static void MetaSync(HSYNC handle, DWORD channel, DWORD data, void *user);
    static void EndSync(HSYNC handle, DWORD channel, DWORD data, void *user);

    AppState &m_state;
    HSTREAM m_stream = 0; // the stream last opened; freed by the next connect
    bool m_live = false;  // m_stream plays (or is paused): its titles and its end count
    std::shared_ptr<Job> m_job;
    int m_pendingEnd = -1; // an end that came before the connect finished: its sync data
    std::vector<QThread *> m_workers;
    qint64 m_startMs = 0;
    qint64 m_listenedBeforeMs = 0;
};

Q_DECLARE_METATYPE(StreamPlayer::EndReason)
