#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "engines/suite/AccurateRip.h"
#include "engines/suite/AudioBlock.h"

class AudioCDGrabber2;
class FreeDBInformation2;
class AudioPlayer2;
class AudioFile2LameEnc;
class AudioInformation2;
class OutputFile;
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

    // Writes every ticked row in `format` (0 MP3, 1 WAV, 2 WMA, 3 OGG) into the output folder,
    // with the grab mode, retries and error action the Options hold at that moment.
    void RipCheckedTracks(int format);
    // Hands the stored grab mode, retries and error action to the grabber.
    void ApplyGrabSettings();
    // Stops a rip: the track being read is cut short (closed, tagged, named, and its row says
    // "Stopped" with the time it holds), no further row starts; tracks already read finish
    // encoding, and the rip ends with the last of them.
    void EndRipping();
    // As EndRipping, but waits for the encodings still running, and the track cut short is
    // removed (the next start tells the user).
    void EndRippingForExit();
    int MaxEncoders() const;
    int CurrentRipTrack() const { return m_ripTrack; } // 1-based; 0 before the first
    int Progress() const { return m_progress; } // pb_cd: the share of the ticked rows written
    int RowProgress(int row) const { return m_rowPercent.value(row, 0); }
    QString RipperName() const { return m_ripperName; } // lab_ripper_name
    QString LastOutputPath() const { return m_outputPath; }

    // CD playback through the second player, fed ten sectors per block from the grabber.
    // `selectedRow` is the list's selected row, -1 when none; next and previous move from the
    // playing row while one plays. Refused while a rip runs: the drive has one reader.
    void PlayCdTrack(int selectedRow);
    void NextCdTrack(int selectedRow);
    void PreviousCdTrack(int selectedRow);
    void StopCd();
    void FeedCdPlayer();
    // x: pointer position on the seek bar, taken as 160 units wide.
    void SeekCdTrack(int x);
    int CurrentCdTrack() const { return m_cdTrack; } // the row painted sky blue while playing
    qint64 CdPosition() const { return m_cdPosition; } // sectors
    AudioPlayer2 &AudioPlayercd() { return *m_player; }

    // Looks the disc up with the FreeDB page's stored site, port, timeout and proxy; progress
    // shows in the status line, a success refreshes the list, a failure leaves it as it was.
    void QueryFreeDB();
    QString StatusLine() const { return m_statusLine; }
    bool StatusLineShown() const { return m_statusShown; }

    // Removes * ? | : " / \ < > and leaves everything else.
    static QString SanitizeFileName(const QString &text);
    // A name that is safe as one path component: SanitizeFileName, control characters removed,
    // leading and trailing dots and blanks trimmed (no hidden files, no "." or ".."), at most
    // 200 characters; `fallback` when nothing is left.
    static QString CleanPathPart(const QString &text, const QString &fallback);

    // Hooks set by the window; tests replace them. Notify shows a plain message.
    std::function<void(const QString &message)> Notify;
    std::function<bool(const QString &question)> Ask;
    std::function<void(const QString &folder)> OpenFolder;

signals:
    void RowsChanged();
    void RippingChanged(bool ripping);
    void RipFinished();
    void ProgressChanged(int percent);
    void StatusLineChanged(bool shown, const QString &text);
    // A track started playing (play, next, previous, the end of the one before); the window
    // selects its row.
    void CdTrackStarted(int row);
    // Each block handed to the CD player, as read from the disc.
    void CdBlockFed(const AudioBlock &block);

private:
    void StartNextTrack();
    void TrackWritten(int job, const QString &error);
    void UpdateProgress();
    void FinishRip(bool openFolder);
    void StartVerification();
    void ShowVerdicts();
    QString OutputPathFor(int row);
    // Runs on the user-interface thread when a track's file is written, so the tag editor's
    // component is never used by two threads.
    void WriteTags(int row, const QString &path);
    AudioInformation2 &TagComponent();
    void AudioCDGrabberFreeDBQueryStatus(int status);
    void StartCdTrack(int row);
    void ReportPlayError(const QString &prefix, const QString &error);
    void SetStatus(int row, const QString &status);

    AudioCDGrabber2 &m_grabber;
    AppContext &m_context;
    std::unique_ptr<AudioFile2LameEnc> m_lame;
    std::unique_ptr<AudioInformation2> m_ownTags; // only without a tag editor
    std::unique_ptr<AudioPlayer2> m_player;
    std::unique_ptr<FreeDBInformation2> m_freeDb;
    QString m_statusLine;
    bool m_statusShown = false;
    int m_cdTrack = 0;
    qint64 m_cdPosition = 0;
    int m_durationSeconds = 0;
    QVector<CdRow> m_rows;
    QVector<CdInfo> m_info;
    int m_format = 0;
    int m_ripTrack = 0;
    int m_progress = 0;
    bool m_grabbing = false; // the drive reads a track for the rip
    bool m_stopping = false;
    bool m_failed = false;
    QHash<int, int> m_rowJobs; // grabber job -> row, while the job runs
    QHash<int, int> m_rowPercent; // row -> share written
    QHash<int, QString> m_rowPaths; // row -> the name its file is to get, then got
    // row -> its file while written under a hidden name
    QHash<int, std::shared_ptr<OutputFile>> m_rowOutputs;
    QHash<int, bool> m_rowCut; // row -> its reading was cut short
    bool m_exiting = false;
    // Secure rips are checked against the AccurateRip database: its entry is fetched on a
    // thread of its own while the disc is read, each track's checksums come from the read.
    std::thread m_verifier;
    int m_verifyRun = 0; // which rip the fetch running belongs to
    bool m_verifying = false;
    AccurateRip::DiscToc m_toc;
    std::optional<AccurateRip::Lookup> m_lookup;
    QHash<int, AccurateRip::Checksums> m_rowSums; // rows written whole
    QString m_ripperName;
    QString m_outputPath;
    QString m_lastFolder;
};
