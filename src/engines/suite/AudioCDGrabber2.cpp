#include "engines/suite/AudioCDGrabber2.h"

#include "core/TunviraError.h"
#include "engines/suite/AudioFile2.h"
#include "engines/suite/CddbQuery.h"
#include "engines/suite/FreeDBInformation2.h"

#include <cdio/cdio.h>
#include <cdio/cdtext.h>
#include <cdio/paranoia/cdda.h>
#include <cdio/paranoia/paranoia.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <cstring>
#include <thread>
#include <utility>

namespace {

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
};

QString Native(const QString &path) { return QDir::toNativeSeparators(path); }

driver_id_t DriverFor(const Source &source) {
    if (!source.image)
        return DRIVER_DEVICE;
    const QString ext = QFileInfo(source.path).suffix().toLower();
    if (ext == "cue")
        return DRIVER_BINCUE;
    if (ext == "toc")
        return DRIVER_CDRDAO;
    if (ext == "nrg")
        return DRIVER_NRG;
    return DRIVER_UNKNOWN;
}

CdIo_t *OpenSource(const Source &source) {
    if (source.image && !QFileInfo(source.path).isFile())
        return nullptr;
    const QByteArray path = QFile::encodeName(source.path);
    return cdio_open(path.constData(), DriverFor(source));
}

// The grab's paranoia callback has no user pointer; each worker thread counts into its own.
thread_local GrabRepairs *t_repairs = nullptr;
thread_local bool t_sectorFailed = false;

void ParanoiaCallback(long, paranoia_cb_mode_t mode) {
    if (!t_repairs)
        return;
    switch (mode) {
    case PARANOIA_CB_VERIFY: ++t_repairs->verified; break;
    case PARANOIA_CB_FIXUP_EDGE:
    case PARANOIA_CB_FIXUP_ATOM:
    case PARANOIA_CB_FIXUP_DROPPED:
    case PARANOIA_CB_FIXUP_DUPED: ++t_repairs->fixedJitter; break;
    case PARANOIA_CB_SKIP: ++t_repairs->skipped; t_sectorFailed = true; break;
    case PARANOIA_CB_READERR: ++t_repairs->readErrors; break; // retried; a skip follows if it stays
    default: break;
    }
}

int ParanoiaMode(int grabMode) {
    switch (grabMode) {
    case 0: return PARANOIA_MODE_DISABLE;
    case 1: return PARANOIA_MODE_OVERLAP;
    case 2: return PARANOIA_MODE_FULL ^ PARANOIA_MODE_NEVERSKIP;
    default: return PARANOIA_MODE_FULL;
    }
}

// CD-Text is outside input like any lookup answer: texts only, control characters dropped.
QString CdTextField(const cdtext_t *text, cdtext_field_t field, track_t track) {
    const char *value = cdtext_get_const(text, field, track);
    if (!value)
        return {};
    QString clean = QString::fromUtf8(value);
    clean.removeIf([](QChar c) { return c.category() == QChar::Other_Control; });
    return clean.trimmed().left(255);
}

// The disc's own titles come first; a lookup may replace them later.
void ReadCdText(CdIo_t *cdio, QVector<Track> &tracks) {
    const cdtext_t *text = cdio_get_cdtext(cdio);
    if (!text)
        return;
    const QString album = CdTextField(text, CDTEXT_FIELD_TITLE, 0);
    const QString albumArtist = CdTextField(text, CDTEXT_FIELD_PERFORMER, 0);
    const QString genre = CdTextField(text, CDTEXT_FIELD_GENRE, 0);
    for (Track &t : tracks) {
        const QString title = CdTextField(text, CDTEXT_FIELD_TITLE, track_t(t.number));
        const QString artist = CdTextField(text, CDTEXT_FIELD_PERFORMER, track_t(t.number));
        if (!title.isEmpty())
            t.title = title;
        t.artist = artist.isEmpty() ? albumArtist : artist;
        t.album = album;
        t.genre = genre;
    }
}

} // namespace

struct AudioCDGrabber2::Impl {
    AudioCDGrabber2 *q = nullptr;
    std::unique_ptr<AudioFile2> ripOutput;
    QVector<Source> drives;
    QVector<Source> images;
    int current = -1; // index into drives then images
    CdIo_t *cdio = nullptr;
    int mediaState = 0;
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

AudioCDGrabber2::AudioCDGrabber2(QObject *parent) : QObject(parent), d(new Impl) {
    d->q = this;
    d->ripOutput = std::make_unique<AudioFile2>();
    d->poll.setInterval(2000);
    connect(&d->poll, &QTimer::timeout, this, &AudioCDGrabber2::PollMediaChange);
}

AudioCDGrabber2::~AudioCDGrabber2() = default;

void AudioCDGrabber2::InitializeGrabber() {
    // The library may be set up once per process; a second call fails.
    static const bool ready = cdio_init();
    if (!ready)
        throw TunviraError(QStringLiteral("The CD library cannot be initialised."));
    d->drives.clear();
    if (char **list = cdio_get_devices(DRIVER_DEVICE)) {
        for (char **p = list; *p; ++p)
            d->drives.push_back({QFile::decodeName(*p), false});
        cdio_free_device_list(list);
    }
    if (d->current >= d->SourceCount())
        d->current = d->SourceCount() - 1;
    if (d->current < 0 && d->SourceCount() > 0)
        d->current = 0;
    d->poll.start();
}

AudioFile2 *AudioCDGrabber2::GetRipOutput() const { return d->ripOutput.get(); }
int AudioCDGrabber2::GetDriveCount() const { return d->SourceCount(); }
int AudioCDGrabber2::GetCurrentDrive() const { return d->current + 1; }

void AudioCDGrabber2::SetCurrentDrive(int number) {
    if (number < 1 || number > d->SourceCount())
        throw TunviraError(QStringLiteral("There is no CD drive number %1.").arg(number));
    if (d->current == number - 1)
        return;
    StopTrackRead();
    d->current = number - 1;
    d->CloseDisc();
    d->StampImage();
}

QStringList AudioCDGrabber2::GetDriveTexts() const {
    const Source s = d->CurrentSource();
    if (s.path.isEmpty())
        throw TunviraError(QStringLiteral("No CD drive is chosen."));
    if (s.image)
        return {Native(s.path), QStringLiteral("Disc image"), QFileInfo(s.path).fileName(), QString()};
    QStringList texts{s.path, QString(), QString(), QString()};
    const QByteArray path = QFile::encodeName(s.path);
    if (CdIo_t *cdio = cdio_open(path.constData(), DRIVER_DEVICE)) {
        cdio_hwinfo_t hw{};
        if (cdio_get_hwinfo(cdio, &hw)) {
            texts[1] = QString::fromLatin1(hw.psz_vendor).trimmed();
            texts[2] = QString::fromLatin1(hw.psz_model).trimmed();
            texts[3] = QString::fromLatin1(hw.psz_revision).trimmed();
        }
        cdio_destroy(cdio);
    }
    return texts;
}

int AudioCDGrabber2::OpenImage(const QString &path) {
    const QString full = QFileInfo(path).absoluteFilePath();
    if (!QFileInfo(full).isFile())
        throw TunviraError(QStringLiteral("%1: the disc image does not exist.").arg(Native(full)));
    int index = -1;
    for (int i = 0; i < d->images.size(); ++i)
        if (d->images[i].path == full)
            index = i;
    if (index < 0) {
        d->images.push_back({full, true});
        index = int(d->images.size()) - 1;
    }
    SetCurrentDrive(int(d->drives.size()) + index + 1);
    return d->current + 1;
}

void AudioCDGrabber2::SetGrabMode(int mode) { d->grabMode = std::clamp(mode, 0, 3); }
void AudioCDGrabber2::SetRetries(int retries) { d->retries = std::clamp(retries, 1, 32); }
void AudioCDGrabber2::SetErrorAction(int action) { d->errorAction = std::clamp(action, 0, 2); }
void AudioCDGrabber2::SetTestFlags(int flags) { d->testFlags = flags; }

void AudioCDGrabber2::RefreshDisc() {
    if (d->readingJob)
        return; // a job holds the disc; the table it read still stands
    d->CloseDisc();
    // Texts a lookup gave stay with the disc they belong to.
    const QVector<Track> oldTracks = std::exchange(d->tracks, {});
    const QVector<int> oldOffsets = std::exchange(d->cddbOffsets, {});
    d->audioTracks.clear();
    d->leadOutFrames = 0;
    d->cddbSeconds = 0;
    d->mediaState = 0;
    d->contentCount = 0;
    d->StampImage();
    const Source s = d->CurrentSource();
    if (s.path.isEmpty())
        throw TunviraError(QStringLiteral("No CD drive was found."));
    d->cdio = OpenSource(s);
    if (!d->cdio)
        return;
    const track_t first = cdio_get_first_track_num(d->cdio);
    const track_t count = cdio_get_num_tracks(d->cdio);
    if (first == CDIO_INVALID_TRACK || count == CDIO_INVALID_TRACK || count == 0) {
        d->mediaState = 2;
        return;
    }
    d->contentCount = count;
    for (track_t t = first; t < first + count; ++t) {
        const lsn_t start = cdio_get_track_lsn(d->cdio, t);
        d->cddbOffsets.push_back(int(start) + kLeadInFrames);
        const bool audio = cdio_get_track_format(d->cdio, t) == TRACK_FORMAT_AUDIO;
        d->audioTracks.push_back(audio);
        if (!audio)
            continue;
        Track track;
        track.number = t;
        track.start = start;
        track.sectors = long(cdio_get_track_sec_count(d->cdio, t));
        track.title = QStringLiteral("Session1 Track %1").arg(t);
        d->tracks.push_back(track);
    }
    ReadCdText(d->cdio, d->tracks);
    const lsn_t leadOut = cdio_get_track_lsn(d->cdio, CDIO_CDROM_LEADOUT_TRACK);
    d->leadOutFrames = int(leadOut) + kLeadInFrames;
    if (!d->cddbOffsets.isEmpty())
        d->cddbSeconds = (int(leadOut) + kLeadInFrames) / 75 - d->cddbOffsets.front() / 75;
    d->mediaState = d->tracks.isEmpty() ? 2 : 1;
    d->selected = 0;
    if (oldOffsets == d->cddbOffsets && oldTracks.size() == d->tracks.size()) {
        for (int i = 0; i < d->tracks.size(); ++i) {
            Track &t = d->tracks[i];
            const Track &o = oldTracks[i];
            t.title = o.title;
            t.artist = o.artist;
            t.album = o.album;
            t.genre = o.genre;
            t.extra = o.extra;
        }
    }
}

int AudioCDGrabber2::GetMediaState() const { return d->mediaState; }
int AudioCDGrabber2::GetContentCount() const { return d->contentCount; }
int AudioCDGrabber2::GetTrackCount() const { return int(d->tracks.size()); }

void AudioCDGrabber2::SelectTrack(int index) {
    if (index < 0 || index >= d->tracks.size())
        throw TunviraError(QStringLiteral("The disc has no track %1.").arg(index + 1));
    if (index != d->selected)
        StopTrackRead();
    d->selected = index;
}

int AudioCDGrabber2::GetSelectedTrack() const { return d->selected; }
QString AudioCDGrabber2::GetTrackTitle() const { return d->Selected().title; }
QString AudioCDGrabber2::GetTrackArtist() const { return d->Selected().artist; }
QString AudioCDGrabber2::GetTrackAlbum() const { return d->Selected().album; }
QString AudioCDGrabber2::GetTrackGenre() const { return d->Selected().genre; }
QString AudioCDGrabber2::GetTrackExtra() const { return d->Selected().extra; }
int AudioCDGrabber2::GetTrackMinutes() const { return int(d->Selected().sectors / 75 / 60); }
int AudioCDGrabber2::GetTrackSeconds() const { return int(d->Selected().sectors / 75 % 60); }
int AudioCDGrabber2::GetTrackFrames() const { return int(d->Selected().sectors % 75); }
qint64 AudioCDGrabber2::GetTrackLength() const { return d->Selected().sectors; }

void AudioCDGrabber2::StartTrackRead() {
    if (d->readingJob)
        throw TunviraError(QStringLiteral("The drive is busy ripping a track."));
    d->Selected();
    if (!d->cdio)
        throw TunviraError(QStringLiteral("There is no disc in the drive."));
    d->reading = true;
    d->readPos = 0;
}

void AudioCDGrabber2::StopTrackRead() {
    d->reading = false;
    d->readPos = 0;
}

int AudioCDGrabber2::ReadTrackData(int sectors, AudioBlock &block) {
    block.clear();
    if (!d->reading || !d->cdio)
        throw TunviraError(QStringLiteral("The track is not open for reading."));
    const Track &t = d->Selected();
    const long n = std::clamp<long>(std::min<long>(sectors, t.sectors - d->readPos), 0, 75 * 10);
    if (n == 0)
        return 0;
    block.resize(n * kSectorBytes);
    if (cdio_read_audio_sectors(d->cdio, block.data(), t.start + d->readPos, uint32_t(n))
        != DRIVER_OP_SUCCESS) {
        block.clear();
        throw TunviraError(QStringLiteral("The disc cannot be read at sector %1.").arg(t.start + d->readPos));
    }
    d->readPos += n;
    return int(n);
}

void AudioCDGrabber2::SeekTrack(qint64 sector, int origin) {
    const Track &t = d->Selected();
    const qint64 rel = origin == 0 ? sector - t.start : sector;
    if (rel < 0 || rel > t.sectors)
        throw TunviraError(QStringLiteral("Sector %1 lies outside the track.").arg(sector));
    d->readPos = long(rel);
}

int AudioCDGrabber2::GrabToFile(const QString &path) {
    if (d->readingJob)
        throw TunviraError(QStringLiteral("The drive is busy ripping a track."));
    const Track track = d->Selected();
    StopTrackRead();
    d->repairs = {};
    auto job = std::make_unique<Impl::Job>();
    job->id = ++d->lastJob;
    job->path = path;
    job->total = qint64(track.sectors) * kSectorBytes;
    job->first = d->selected == 0;
    job->last = d->selected == d->tracks.size() - 1;
    // The configured writer goes with the job; the next job gets a fresh one to configure.
    job->out = std::exchange(d->ripOutput, std::make_unique<AudioFile2>());
    Impl::Job *raw = job.get();
    d->jobs[raw->id] = std::move(job);
    d->readingJob = raw->id;
    raw->encoder = std::thread(&Impl::Encode, d.get(), raw);
    raw->reader = std::thread(&Impl::Read, d.get(), raw, d->CurrentSource(), track, d->grabMode, d->retries,
                              d->errorAction, d->testFlags);
    return raw->id;
}

namespace {
// Read ahead of a slow encoder by at most this much (about six minutes of audio), so a long
// track never sits in memory whole.
constexpr qint64 kMaxQueuedBytes = qint64(64) << 20;
} // namespace

// Runs on the job's reader thread. Touches only its own disc handle, the job's queue (under its
// lock) and atomics; results are posted to the grabber's thread.
void AudioCDGrabber2::Impl::Read(Job *job, Source source, Track track, int mode, int tries, int action,
                                 int flags) {
    GrabRepairs counts;
    t_repairs = &counts;
    QString error;
    CdIo_t *cdio = OpenSource(source);
    cdrom_drive_t *drive = nullptr;
    cdrom_paranoia_t *paranoia = nullptr;
    AccurateRip::TrackChecksum checksum(qint64(track.sectors) * AccurateRip::kSamplesPerSector, job->first,
                                        job->last);
    auto push = [job, &checksum](QByteArray &&chunk) {
        checksum.Add(chunk);
        std::unique_lock lock(job->m);
        job->cv.wait(lock, [job] { return job->queued < kMaxQueuedBytes || job->abortRead || job->abortWrite; });
        job->queued += chunk.size();
        job->chunks.push_back(std::move(chunk));
        job->cv.notify_all();
    };
    try {
        if (!cdio)
            throw TunviraError(QStringLiteral("%1: the disc cannot be opened.").arg(Native(source.path)));
        drive = cdio_cddap_identify_cdio(cdio, CDDA_MESSAGE_FORGETIT, nullptr);
        if (!drive || cdio_cddap_open(drive) != 0)
            throw TunviraError(QStringLiteral("%1: the disc cannot be read as audio.").arg(Native(source.path)));
        drive->i_test_flags = flags;
        paranoia = cdio_paranoia_init(drive);
        cdio_paranoia_modeset(paranoia, ParanoiaMode(mode));
        cdio_paranoia_set_range(paranoia, track.start, track.start + track.sectors - 1);
        cdio_paranoia_seek(paranoia, track.start, SEEK_SET);

        constexpr long kChunk = 75; // one second of audio per write
        QByteArray chunk;
        chunk.reserve(kChunk * kSectorBytes);
        for (long s = 0; s < track.sectors && !job->abortRead && !job->abortWrite; ++s) {
            t_sectorFailed = false;
            const int16_t *data = cdio_paranoia_read_limited(paranoia, ParanoiaCallback, tries);
            if (!data || t_sectorFailed) {
                if (action == 0 || !data)
                    throw TunviraError(QStringLiteral("%1: sector %2 could not be read without errors.")
                                           .arg(Native(source.path)).arg(track.start + s));
                if (action == 1)
                    chunk.append(QByteArray(kSectorBytes, '\0'));
                // action 2 cuts the sector out
            } else {
                chunk.append(reinterpret_cast<const char *>(data), kSectorBytes);
            }
            if (chunk.size() >= kChunk * kSectorBytes || s + 1 == track.sectors) {
                push(std::move(chunk));
                chunk = QByteArray();
                chunk.reserve(kChunk * kSectorBytes);
            }
        }
    } catch (const TunviraError &e) {
        error = e.Message();
    } catch (const std::exception &e) {
        error = QString::fromLocal8Bit(e.what());
    }
    if (paranoia)
        cdio_paranoia_free(paranoia);
    if (drive)
        cdio_cddap_close_no_free_cdio(drive);
    if (cdio)
        cdio_destroy(cdio);
    t_repairs = nullptr;
    const bool cut = job->abortRead || job->abortWrite || !error.isEmpty();
    const int id = job->id;
    const bool summed = !cut && checksum.IsComplete();
    const AccurateRip::Checksums sums = summed ? checksum.Finish() : AccurateRip::Checksums{};
    // Posted before the encoder may finish (it waits for readDone), so the end of the read
    // always reaches the grabber's thread before the end of the file.
    QMetaObject::invokeMethod(q, [this, id, counts, cut, summed, sums] { ReaderEnded(id, counts, cut, summed, sums); },
                              Qt::QueuedConnection);
    {
        std::lock_guard lock(job->m);
        if (!error.isEmpty() && job->error.isEmpty())
            job->error = error;
        if (!error.isEmpty())
            job->abortWrite = true; // a failed read is not worth encoding further
        job->readDone = true;
        job->cv.notify_all();
    }
}

// Runs on the job's encoder thread: creates the file, writes what the reader queued, closes it.
void AudioCDGrabber2::Impl::Encode(Job *job) {
    QString error;
    bool created = false;
    qint64 written = 0;
    int lastPercent = -1;
    const int id = job->id;
    try {
        job->out->SetInputFormat(44100, 2);
        job->out->CreateForWriting(job->path);
        if (job->out->GetErrorState() != 0)
            throw TunviraError(job->out->ErrorText());
        created = true;
        for (;;) {
            QByteArray chunk;
            {
                std::unique_lock lock(job->m);
                job->cv.wait(lock, [job] { return !job->chunks.empty() || job->readDone || job->abortWrite; });
                if (job->abortWrite || job->chunks.empty())
                    break;
                chunk = std::move(job->chunks.front());
                job->chunks.pop_front();
                job->queued -= chunk.size();
                job->cv.notify_all();
            }
            job->out->WriteData(chunk);
            if (job->out->GetErrorState() != 0)
                throw TunviraError(job->out->ErrorText());
            written += chunk.size();
            const int percent = job->total > 0 ? int(written * 100 / job->total) : 0;
            if (percent != lastPercent && percent < 100) {
                lastPercent = percent;
                QMetaObject::invokeMethod(q, [this, id, percent] {
                    if (jobs.count(id)) {
                        emit q->OnJobProgress(id, percent);
                        if (id == lastJob)
                            emit q->OnOperationProgress(percent);
                    }
                }, Qt::QueuedConnection);
            }
        }
        created = false;
        job->out->Close();
        if (job->out->GetErrorState() != 0)
            throw TunviraError(job->out->ErrorText());
    } catch (const TunviraError &e) {
        error = e.Message();
    } catch (const std::exception &e) {
        error = QString::fromLocal8Bit(e.what());
    }
    if (created) {
        try {
            job->out->Close();
        } catch (...) {
        }
    }
    {
        std::lock_guard lock(job->m);
        if (!error.isEmpty() && job->error.isEmpty())
            job->error = error;
        // A writer that failed stops the reader too.
        if (!error.isEmpty())
            job->abortRead = true;
        job->cv.notify_all();
    }
    QMetaObject::invokeMethod(q, [this, id] { EncoderEnded(id); }, Qt::QueuedConnection);
}

void AudioCDGrabber2::Impl::ReaderEnded(int id, GrabRepairs counts, bool cut, bool summed,
                                        AccurateRip::Checksums sums) {
    auto it = jobs.find(id);
    if (it == jobs.end())
        return; // AbortGrab already joined and dropped it
    if (summed)
        readSums[id] = sums;
    if (it->second->reader.joinable())
        it->second->reader.join();
    if (readingJob == id)
        readingJob = 0;
    repairs = counts;
    emit q->OnTrackRead(id, cut);
}

void AudioCDGrabber2::Impl::EncoderEnded(int id) {
    auto it = jobs.find(id);
    if (it == jobs.end())
        return;
    Job &job = *it->second;
    if (job.encoder.joinable())
        job.encoder.join();
    if (job.reader.joinable()) {
        // The reader's own end is still queued behind this; settle it first so the order of
        // the events stays read, then written.
        job.reader.join();
        if (readingJob == id)
            readingJob = 0;
        emit q->OnTrackRead(id, true);
    }
    const QString error = job.error;
    const bool aborted = job.abortWrite || job.abortRead;
    jobs.erase(it);
    emit q->OnTrackWritten(id, error);
    if (!error.isEmpty())
        emit q->OnGrabError(error);
    else if (!aborted && id == lastJob)
        emit q->OnOperationProgress(100.0);
}

void AudioCDGrabber2::AbortGrab() { d->StopJobs(); }

void AudioCDGrabber2::AbortReading() {
    auto it = d->jobs.find(d->readingJob);
    if (it == d->jobs.end())
        return;
    Impl::Job &job = *it->second;
    job.abortRead = true;
    job.abortWrite = true; // cut short: what is queued is not written either
    job.cv.notify_all();
    if (job.reader.joinable())
        job.reader.join();
    if (job.encoder.joinable())
        job.encoder.join();
    const int id = job.id;
    d->jobs.erase(it);
    d->readingJob = 0;
    emit OnTrackRead(id, true);
    emit OnTrackWritten(id, QString());
}

void AudioCDGrabber2::WaitForJobs() {
    for (auto &[id, job] : d->jobs) {
        if (job->reader.joinable())
            job->reader.join();
        if (job->encoder.joinable())
            job->encoder.join();
    }
    // Their queued ends find the threads joined and report as usual.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

bool AudioCDGrabber2::TrackChecksums(int job, AccurateRip::Checksums *sums) const {
    const auto it = d->readSums.find(job);
    if (it == d->readSums.end())
        return false;
    *sums = it->second;
    return true;
}

AccurateRip::DiscToc AudioCDGrabber2::AccurateRipToc() const {
    AccurateRip::DiscToc toc;
    toc.offsets = d->cddbOffsets;
    toc.audio = d->audioTracks;
    toc.leadOut = d->leadOutFrames;
    return toc;
}

int AudioCDGrabber2::GetGrabMode() const { return d->grabMode; }

bool AudioCDGrabber2::IsGrabbing() const { return !d->jobs.empty(); }
bool AudioCDGrabber2::IsReading() const { return d->readingJob != 0; }
int AudioCDGrabber2::RunningJobs() const { return int(d->jobs.size()); }
GrabRepairs AudioCDGrabber2::LastGrabRepairs() const { return d->repairs; }

void AudioCDGrabber2::Eject() {
    const Source s = d->CurrentSource();
    if (s.image)
        throw TunviraError(QStringLiteral("A disc image has no tray to open."));
    if (s.path.isEmpty())
        throw TunviraError(QStringLiteral("No CD drive is chosen."));
    if (d->readingJob)
        throw TunviraError(QStringLiteral("The drive is busy ripping a track."));
    StopTrackRead();
    d->CloseDisc();
    const QByteArray path = QFile::encodeName(s.path);
    if (cdio_eject_media_drive(path.constData()) != DRIVER_OP_SUCCESS)
        throw TunviraError(QStringLiteral("%1: the tray cannot be opened.").arg(s.path));
}

void AudioCDGrabber2::CloseTray() {
    const Source s = d->CurrentSource();
    if (s.image)
        throw TunviraError(QStringLiteral("A disc image has no tray to close."));
    if (s.path.isEmpty())
        throw TunviraError(QStringLiteral("No CD drive is chosen."));
    const QByteArray path = QFile::encodeName(s.path);
    driver_id_t driver = DRIVER_DEVICE;
    if (cdio_close_tray(path.constData(), &driver) != DRIVER_OP_SUCCESS)
        throw TunviraError(QStringLiteral("%1: the tray cannot be closed.").arg(s.path));
}

quint32 AudioCDGrabber2::CddbDiscId() const {
    if (d->cddbOffsets.isEmpty())
        return 0;
    int digitSum = 0;
    for (int offset : d->cddbOffsets)
        for (int secs = offset / 75; secs > 0; secs /= 10)
            digitSum += secs % 10;
    return (quint32(digitSum % 0xff) << 24) | (quint32(d->cddbSeconds) << 8) | quint32(d->cddbOffsets.size());
}

QVector<int> AudioCDGrabber2::CddbOffsets() const { return d->cddbOffsets; }
int AudioCDGrabber2::CddbDiscSeconds() const { return d->cddbSeconds + d->cddbOffsets.value(0) / 75; }

void AudioCDGrabber2::PollMediaChange() {
    const Source s = d->CurrentSource();
    if (s.path.isEmpty() || d->readingJob)
        return;
    bool changed = false;
    if (s.image) {
        const QFileInfo info(s.path);
        const QDateTime stamp = info.exists() ? info.lastModified() : QDateTime();
        const qint64 size = info.exists() ? info.size() : -1;
        changed = stamp != d->imageStamp || size != d->imageSize;
    } else if (d->cdio) {
        changed = cdio_get_media_changed(d->cdio) == 1;
    } else {
        // No disc was there at the last look: one has arrived when the drive opens now.
        const QByteArray path = QFile::encodeName(s.path);
        if (CdIo_t *probe = cdio_open(path.constData(), DRIVER_DEVICE)) {
            changed = cdio_get_num_tracks(probe) != CDIO_INVALID_TRACK && d->mediaState == 0;
            cdio_destroy(probe);
        }
    }
    if (changed) {
        d->StampImage();
        emit OnMediaChange();
    }
}

void AudioCDGrabber2::QueryFreeDB(FreeDBInformation2 *info, int) {
    if (!info)
        throw TunviraError(QStringLiteral("No lookup settings were given."));
    if (d->lookup.joinable())
        d->lookup.join();
    if (d->cddbOffsets.isEmpty())
        RefreshDisc();
    if (d->cddbOffsets.isEmpty()) {
        emit OnFreeDBQueryStatus(-2);
        return;
    }
    QString command = QStringLiteral("cddb query %1 %2").arg(Cddb::DiscIdText(CddbDiscId())).arg(d->cddbOffsets.size());
    for (int offset : d->cddbOffsets)
        command += QStringLiteral(" %1").arg(offset);
    command += QStringLiteral(" %1").arg(CddbDiscSeconds());
    const int tracks = int(d->cddbOffsets.size());
    QVector<int> audioNumbers; // each audio track's index among all tracks
    const track_t first = d->cdio ? cdio_get_first_track_num(d->cdio) : 1;
    for (const Track &t : d->tracks)
        audioNumbers << t.number - first;
    const Cddb::Server server{info->site, info->port, info->timeoutMs, info->proxy};
    const QPointer<FreeDBInformation2> target(info);
    emit OnFreeDBQueryStatus(1);
    auto post = [this](auto fn) { QMetaObject::invokeMethod(this, fn, Qt::QueuedConnection); };
    d->lookup = std::thread([=, this] {
        CddbDisc disc;
        const int status =
            Cddb::Lookup(server, command, tracks, [&] { post([this] { emit OnFreeDBQueryStatus(2); }); }, &disc);
        if (status != 3) {
            post([this, status] { emit OnFreeDBQueryStatus(status); });
            return;
        }
        post([this, disc, audioNumbers, target] {
            if (target)
                target->disc = disc;
            for (int i = 0; i < d->tracks.size() && i < audioNumbers.size(); ++i) {
                Track &t = d->tracks[i];
                const QString title = disc.titles.value(audioNumbers[i]);
                if (!title.isEmpty())
                    t.title = title;
                t.artist = disc.artist;
                t.album = disc.album;
                t.genre = disc.genre;
                t.extra = disc.extras.value(audioNumbers[i]);
            }
            emit OnFreeDBQueryStatus(3);
        });
    });
}
