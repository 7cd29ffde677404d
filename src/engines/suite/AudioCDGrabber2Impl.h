#pragma once

// State and pieces the grabber's disc side (AudioCDGrabber2.cpp) and its rip jobs
// (AudioCDGrabber2Rip.cpp) share. Private to those two files.
#include "engines/suite/AudioCDGrabber2.h"

#include "core/TunviraError.h"
#include "engines/suite/AudioFile2.h"

#include <cdio/cdio.h>

#include <QByteArray>
#include <QTemporaryDir>
#include <QDateTime>
#include <QFileInfo>
#include <QTimer>
#include <QVector>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace cdgrab {

constexpr int kSectorBytes = CDIO_CD_FRAMESIZE_RAW; // 2352: 588 stereo 16-bit frames
constexpr int kLeadInFrames = 150;

struct Track {
    int number = 0;
    lsn_t start = 0;
    long sectors = 0;
    QString title, artist, album, genre, extra;
};

struct Source {
    QString path; // device node or image file
    bool image = false;
    // For an image: what libcdio opens, and the staged sheet it may need (DiscImageSheet).
    QString openPath;
    std::shared_ptr<QTemporaryDir> stage;
};

QString Native(const QString &path);
CdIo_t *OpenSource(const Source &source);

} // namespace cdgrab

struct AudioCDGrabber2::Impl {
    using Track = cdgrab::Track;
    using Source = cdgrab::Source;
    AudioCDGrabber2 *q = nullptr;
    std::unique_ptr<AudioFile2> ripOutput;
    QVector<Source> drives;
    QVector<Source> images;
    int current = -1; // index into drives then images
    CdIo_t *cdio = nullptr;
    int mediaState = 0;
    QString mediaError; // why an image gave no disc
    Source opened; // the current source as RefreshDisc opened it
    int contentCount = 0;
    QVector<Track> tracks; // audio tracks
    QVector<int> cddbOffsets; // every track, frames with the lead-in
    QVector<bool> audioTracks; // every track: is it audio
    int leadOutFrames = 0; // with the lead-in
    int cddbSeconds = 0;
    int selected = 0;
    int grabMode = 1, retries = 1, errorAction = 0, testFlags = 0;

    bool reading = false;
    long readPos = 0; // sectors from the selected track's start

    // One job per GrabToFile: a reader thread that holds the drive until the track is read, and
    // an encoder thread that writes the file from the chunks the reader queued.
    struct Job {
        int id = 0;
        std::unique_ptr<AudioFile2> out;
        QString path;
        std::thread reader, encoder;
        std::mutex m;
        std::condition_variable cv;
        std::deque<QByteArray> chunks;
        qint64 queued = 0; // bytes waiting in `chunks`
        qint64 total = 0; // the track's bytes
        bool readDone = false;
        bool first = false, last = false; // the disc's first / last audio track
        QString error; // first failure, reader's or encoder's
        std::atomic<bool> abortRead{false}, abortWrite{false};
    };
    std::map<int, std::unique_ptr<Job>> jobs; // owned by the user-interface thread
    int readingJob = 0; // the job holding the drive, 0 when none
    std::map<int, AccurateRip::Checksums> readSums; // jobs whose track was read whole
    int lastJob = 0;
    std::thread lookup;
    GrabRepairs repairs;

    QTimer poll;
    QDateTime imageStamp;
    qint64 imageSize = -1;

    ~Impl() {
        StopJobs();
        if (lookup.joinable())
            lookup.join(); // bounded by the lookup's timeout
        CloseDisc();
    }
    int SourceCount() const { return int(drives.size() + images.size()); }
    Source CurrentSource() const {
        if (current < 0 || current >= SourceCount())
            return {};
        return current < drives.size() ? drives[current] : images[current - drives.size()];
    }
    void CloseDisc() {
        if (cdio)
            cdio_destroy(cdio);
        cdio = nullptr;
        opened = {}; // a job reading keeps its own copy of the staged sheet
        reading = false;
    }
    void StopJobs() {
        for (auto &[id, job] : jobs) {
            job->abortRead = true;
            job->abortWrite = true;
            job->cv.notify_all();
        }
        for (auto &[id, job] : jobs) {
            if (job->reader.joinable())
                job->reader.join();
            if (job->encoder.joinable())
                job->encoder.join();
        }
        jobs.clear();
        readingJob = 0;
    }
    void StampImage() {
        const Source s = CurrentSource();
        const QFileInfo info(s.path);
        imageStamp = info.exists() ? info.lastModified() : QDateTime();
        imageSize = info.exists() ? info.size() : -1;
    }
    const Track &Selected() const {
        if (selected < 0 || selected >= tracks.size())
            throw TunviraError(QStringLiteral("No track is selected."));
        return tracks[selected];
    }
    void Read(Job *job, Source source, Track track, int mode, int tries, int action, int flags);
    void Encode(Job *job);
    void ReaderEnded(int id, GrabRepairs counts, bool cut, bool summed, AccurateRip::Checksums sums);
    void EncoderEnded(int id);
};
