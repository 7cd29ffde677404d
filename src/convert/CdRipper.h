#pragma once

#include <QObject>
#include <QString>
#include <QVector>
#include <functional>
#include <memory>

class AudioCDGrabber2;
class AudioFile2LameEnc;
struct AppContext;

// One track's information as the list holds it (`cdinfo`): texts from the disc or the lookup.
struct CdInfo {
    QString title, artist, album, genre, extra;
};

// One row of the CD list `lv_cd`: the columns "No", "File name", "Artist", "Album", "Time",
// "Stauts" and the tick box.
struct CdRow {
    QString caption, fileName, artist, album, time, status;
    bool checked = true;
};

// The CD list and the ripping of its ticked rows, without widgets: the window draws `Rows()`
// and forwards the user's commands. The grabber writes each file on its worker thread; the
// rip advances on the grabber's queued events, so the user-interface thread never waits.
// User-interface thread only.
class CdRipper : public QObject {
    Q_OBJECT
public:
    CdRipper(AudioCDGrabber2 &grabber, AppContext &context, QObject *parent = nullptr);
    ~CdRipper() override;

    // Rebuilds the rows and `cdinfo` from the disc. Reports no disc, an empty or an
    // unrecognized disc through Notify and leaves the list empty.
    void RefreshTrackList();
    const QVector<CdRow> &Rows() const { return m_rows; }
    const QVector<CdInfo> &Info() const { return m_info; }
    void SetChecked(int row, bool checked);

    // Writes every ticked row in `format` (0 MP3, 1 WAV, 2 WMA, 3 OGG) into the output folder.
    void RipCheckedTracks(int format);
    // Stops a rip: the track being written is cut short (closed and tagged), no further row
    // starts.
    void EndRipping();
    int CurrentRipTrack() const { return m_ripTrack; } // 1-based; 0 before the first
    int Progress() const { return m_progress; } // pb_cd
    QString RipperName() const { return m_ripperName; } // lab_ripper_name
    QString LastOutputPath() const { return m_outputPath; }

    // Removes * ? | : " / \ < > and leaves everything else.
    static QString SanitizeFileName(const QString &text);
    // A name that is safe as one path component: SanitizeFileName, control characters removed,
    // trailing dots and blanks trimmed, at most 200 characters; `fallback` when nothing is left
    // or the result is "." or "..".
    static QString CleanPathPart(const QString &text, const QString &fallback);

    // Hooks set by the window; tests replace them. Notify shows a plain message.
    std::function<void(const QString &message)> Notify;
    std::function<bool(const QString &question)> Ask;
    std::function<void(const QString &folder)> OpenFolder;

signals:
    void RowsChanged();
    void RippingChanged(bool ripping);
    void RipFinished();

private:
    void StartNextTrack();
    void TrackDone(bool failed, const QString &error);
    QString OutputPathFor(int row);
    void WriteTags(int row);

    AudioCDGrabber2 &m_grabber;
    AppContext &m_context;
    std::unique_ptr<AudioFile2LameEnc> m_lame;
    QVector<CdRow> m_rows;
    QVector<CdInfo> m_info;
    int m_format = 0;
    int m_ripTrack = 0;
    int m_progress = 0;
    bool m_grabbing = false;
    QString m_ripperName;
    QString m_outputPath;
    QString m_lastFolder;
};
