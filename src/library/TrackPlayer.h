#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <memory>

class AudioFile2;
class AudioPlayer2;

// Plays one file by pulling decoded blocks from `AudioFile` and queueing them on
// `AudioPlayer`: two blocks ahead, then one more per request. Positions are sample frames of
// the file; the seek bar's scale is 0..7500 for the whole track. User-interface thread.
class TrackPlayer : public QObject {
    Q_OBJECT
public:
    static constexpr int kBarScale = 7500;

    explicit TrackPlayer(QObject *parent = nullptr);
    ~TrackPlayer() override;

    AudioFile2 &File() { return *AudioFile; }
    AudioPlayer2 &Player() { return *AudioPlayer; }

    // Opens the file and starts output at the bar position (0 = the beginning). Throws
    // TunviraError with the decoder's reason when the file cannot be opened, or when it is not
    // a regular file (never waiting on a FIFO). storedPath: the record's bytes of the name,
    // used to open it when no text encodes to them (a name that is not UTF-8).
    void StartTrack(const QString &path, int barPosition, const QByteArray &storedPath = {});
    void FeedBlock();
    void Pause();
    void Resume();
    // Holds output and closes the file.
    void Stop();
    // Holds output while the bar is dragged; the release seeks there and resumes.
    void SeekPress(int barPosition);
    void SeekRelease(int barPosition);
    // Start offset from the bar, measured on the file still open (Play/Pause).
    void SetStartFromBar(int barPosition);

    bool IsOpen() const;
    // Length of the open track in milliseconds; 0 when none is open.
    qint64 DurationMs() const;
    qint64 StartOffset() const { return m_startOffset; }
    qint64 PositionFrames() const { return m_startOffset + m_played; }
    const QString &CurrentFile() const { return m_currentFile; }

    // Rounds a x b / c to the nearest integer in 64 bits; 0 when c is 0.
    static qint64 MulDiv(qint64 a, qint64 b, qint64 c);
    // "hh:mm:ss", two digits each (more for hours past 99).
    static QString FormatElapsed(qint64 ms);

signals:
    // From the player's timer: the time label and, unless dragging, the bar position.
    void TimeChanged(const QString &text);
    void BarChanged(int position);
    // The track's data has been played out.
    void TrackEnded();

private:
    void OnTimer(qint64 currentSamples);

    std::unique_ptr<AudioFile2> AudioFile;
    std::unique_ptr<AudioPlayer2> AudioPlayer;
    QString m_currentFile;
    qint64 m_startOffset = 0;
    qint64 m_played = 0;
    int m_blockSize = 0;
    bool m_dragging = false;
    bool m_ended = false;
};
