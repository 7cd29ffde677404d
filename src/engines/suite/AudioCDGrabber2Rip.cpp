#include "engines/suite/AudioCDGrabber2Impl.h"

#include <cdio/paranoia/cdda.h>
#include <cdio/paranoia/paranoia.h>

#include <QCoreApplication>
#include <QPointer>
#include <utility>

using namespace cdgrab;

namespace {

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

} // namespace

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
    const Source source = d->opened.path.isEmpty() ? d->CurrentSource() : d->opened;
    raw->reader = std::thread(&Impl::Read, d.get(), raw, source, track, d->grabMode, d->retries,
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

bool AudioCDGrabber2::IsGrabbing() const { return !d->jobs.empty(); }
bool AudioCDGrabber2::IsReading() const { return d->readingJob != 0; }
int AudioCDGrabber2::RunningJobs() const { return int(d->jobs.size()); }
GrabRepairs AudioCDGrabber2::LastGrabRepairs() const { return d->repairs; }
