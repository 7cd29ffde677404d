#pragma once

#include "engines/suite/AccurateRip.h"
#include "engines/suite/AudioBlock.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>
#include <memory>

class AudioFile2;
class FreeDBInformation2;

// What the secure modes had to do while reading one track (counts of paranoia events).
struct GrabRepairs {
    int verified = 0;   // overlaps checked
    int fixedJitter = 0; // edge and atom jitter corrected, dropped and duplicated bytes restored
    int skipped = 0;    // sectors given up after the retries
    int readErrors = 0;
};

// Reads audio CDs from drives and from disc images (CUE/BIN, cdrdao TOC, NRG) with libcdio and
// libcdio-paranoia. Drives are numbered from 1; disc images opened with OpenImage come after the
// drives. Tracks are the disc's audio tracks, indexed from 0. Lengths are in sectors (1/75 s,
// 588 stereo frames); blocks are 16-bit little-endian stereo PCM at 44100 Hz.
// Every call is made on the user-interface thread. GrabToFile reads and writes on a worker thread
// of its own that opens its own handle on the disc, and reports through queued signals.
class AudioCDGrabber2 : public QObject {
    Q_OBJECT
public:
    explicit AudioCDGrabber2(QObject *parent = nullptr);
    ~AudioCDGrabber2() override; // aborts and joins a running grab

    // Lists the drives again and starts the media-change polling. Throws TunviraError when the
    // library cannot be used.
    void InitializeGrabber();
    // The writer GrabToFile uses; owned by the grabber. Configure it before GrabToFile and leave
    // it alone until the grab ended.
    AudioFile2 *GetRipOutput() const;

    int GetDriveCount() const;
    void SetCurrentDrive(int number); // from 1; throws for a number outside the list
    int GetCurrentDrive() const;
    // Device (or image file), vendor, model, revision.
    QStringList GetDriveTexts() const;
    // Adds a disc image as a further "drive", makes it current and returns its number. Its
    // sheet's data files are found relative to the sheet; throws TunviraError naming a missing
    // one.
    int OpenImage(const QString &cueOrTocPath);

    // 0 burst, 1 synch (jitter correction), 2 secure, 3 paranoid; retries 1..32;
    // error action 0 stop, 1 silence, 2 cut.
    void SetGrabMode(int mode);
    int GetGrabMode() const;
    void SetRetries(int retries);
    void SetErrorAction(int action);
    // libcdio-paranoia's fault injection (CDDA_TEST_* flags) for the grab's reads.
    void SetTestFlags(int flags);

    // Reopens the current drive's disc and reads its table of contents.
    void RefreshDisc();
    int GetMediaState() const; // 0 no disc, 1 audio disc, 2 disc without readable audio tracks
    // Why a disc image gave no disc at the last RefreshDisc (the sheet or the data file it
    // names is missing, or libcdio refused it); empty for a drive without a disc.
    QString GetMediaError() const;
    int GetContentCount() const; // tracks of any kind on the disc
    int GetTrackCount() const; // audio tracks
    void SelectTrack(int index); // from 0; throws outside the list
    int GetSelectedTrack() const;
    QString GetTrackTitle() const; // "Session1 Track N" until a lookup or CD-Text named it
    QString GetTrackArtist() const;
    QString GetTrackAlbum() const;
    QString GetTrackGenre() const;
    QString GetTrackExtra() const;
    int GetTrackMinutes() const;
    int GetTrackSeconds() const;
    int GetTrackFrames() const;
    qint64 GetTrackLength() const; // sectors

    // Playback reads of the selected track (plain reads: a player can afford a click).
    void StartTrackRead();
    void StopTrackRead();
    // Up to `sectors` sectors from the read position into `block`; returns the sectors read,
    // 0 at the track's end.
    int ReadTrackData(int sectors, AudioBlock &block);
    // origin 1: sector counted from the track's start; 0: from the disc's start.
    void SeekTrack(qint64 sector, int origin);

    // Starts writing the selected track to `path` through GetRipOutput (its format set before)
    // and returns the job's number. The drive is read by one job at a time; once a job's reading
    // ended (OnTrackRead) the next may start while earlier ones are still encoding, each on a
    // thread of its own with its own writer: GetRipOutput then hands out a fresh writer for the
    // next job. OnOperationProgress reports the latest job (100 once its file was closed
    // successfully); OnJobProgress and OnTrackWritten report each job.
    int GrabToFile(const QString &path);
    // Ends every job: reading stops, each file is closed properly with what it holds. Waits for
    // the threads.
    void AbortGrab();
    // Cuts the job that is reading short (its file closed with what it holds); jobs whose reading
    // ended finish their encoding.
    void AbortReading();
    // Waits until every job's file is written (or failed).
    void WaitForJobs();
    bool IsGrabbing() const; // a job reads or encodes
    bool IsReading() const; // a job holds the drive
    int RunningJobs() const;
    GrabRepairs LastGrabRepairs() const;
    // The AccurateRip checksums of a job's track as it was read; false when the track was not
    // read whole (cut short, or sectors left out).
    bool TrackChecksums(int job, AccurateRip::Checksums *sums) const;

    void Eject();
    void CloseTray();

    // The disc's CDDB id and the frame offsets (lead-in included) of its tracks, and its length
    // in seconds, as the lookup sends them.
    quint32 CddbDiscId() const;
    QVector<int> CddbOffsets() const;
    int CddbDiscSeconds() const;
    // The table of contents for the AccurateRip lookup: every track's offset as above, which of
    // them are audio, and the lead-out.
    AccurateRip::DiscToc AccurateRipToc() const;

    // Looks the disc up over HTTP with `info`'s server, port, timeout and proxy on a worker
    // thread; progress and result arrive as OnFreeDBQueryStatus: 1 connecting, 2 querying,
    // 3 loaded (the tracks' texts and info->disc hold the entry), -1 connection failed or a
    // server error, -2 no entry for the disc. An inexact answer takes the first match.
    // `source` is kept for the callers' calls.
    void QueryFreeDB(FreeDBInformation2 *info, int source);

    // Checks the current drive for a changed disc (run by a timer; callable directly).
    void PollMediaChange();

signals:
    void OnMediaChange();
    void OnOperationProgress(double percent);
    // A job's reading ended (the drive is free for the next job); `cut` when it was cut short.
    void OnTrackRead(int job, bool cut);
    // A job's share encoded, 0..100.
    void OnJobProgress(int job, int percent);
    // A job's file is closed; `error` is empty unless it failed (what was written stays).
    void OnTrackWritten(int job, const QString &error);
    // A grab that failed: the file is closed (what was written stays) and no 100 follows.
    void OnGrabError(const QString &message);
    void OnFreeDBQueryStatus(int status);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
