/*
 * Turns the current source, a drive or an image, into an open libcdio handle and a table of
 * tracks, then serves playback reads, tray control and the online text lookup from that state.
 * RefreshDisc fills the table that track selection, the disc ids and the lookup work on; reads
 * also need the handle it opened and a StartTrackRead before them. Changing the source or ejecting
 * closes the handle and ends playback. A rip job marks the drive as held through readingJob, and
 * refresh, polling, eject and playback start check it. The lookup runs on its own thread but posts
 * its results back to the object's thread, where the track texts are written.
 */
#include "engines/suite/AudioCDGrabber2Impl.h"

#include "engines/suite/CddbQuery.h"
#include "engines/suite/DiscImageSheet.h"
#include "engines/suite/FreeDBInformation2.h"

#include <cdio/cdio.h>
#include <cdio/cdtext.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <thread>
#include <utility>

using namespace cdgrab;

namespace {

// Picks the libcdio driver from the file's suffix, compared in lower case so that "DISC.CUE" also
// gets DRIVER_BINCUE. Any other suffix leaves the choice to libcdio.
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

} // namespace

namespace cdgrab {

QString Native(const QString &path) { return QDir::toNativeSeparators(path); }

// Returns a handle the caller must give to cdio_destroy, or null when the source cannot be opened.
// The regular-file check applies to images alone, since a device node would not pass it.
CdIo_t *OpenSource(const Source &source) {
    if (source.image && !QFileInfo(source.path).isFile())
        return nullptr;
    // An image prepared by DiscImageSheet is opened through openPath; a source without one falls
    // back to its own path.
    const QByteArray path = QFile::encodeName(source.openPath.isEmpty() ? source.path : source.openPath);
    return cdio_open(path.constData(), DriverFor(source));
}

} // namespace cdgrab

namespace {


// CD-Text is outside input like any lookup answer: texts only, control characters dropped.
QString CdTextField(const cdtext_t *text, cdtext_field_t field, track_t track) {
    // The returned string belongs to libcdio's CD-Text object, so it is copied into a QString
    // here; an absent field comes back as null and becomes an empty string.
    const char *value = cdtext_get_const(text, field, track);
    if (!value)
        return {};
    return CleanDiscText(QString::fromUtf8(value));
}

// The disc's own titles come first; a lookup may replace them later.
void ReadCdText(CdIo_t *cdio, QVector<Track> &tracks) {
    const cdtext_t *text = cdio_get_cdtext(cdio);
    if (!text)
        return;
    // Track 0 stands for the disc as a whole in CD-Text, so these three are the album's values.
    const QString album = CdTextField(text, CDTEXT_FIELD_TITLE, 0);
    const QString albumArtist = CdTextField(text, CDTEXT_FIELD_PERFORMER, 0);
    const QString genre = CdTextField(text, CDTEXT_FIELD_GENRE, 0);
    for (Track &t : tracks) {
        // CD-Text is addressed by the number on the disc, not by the index in the list: after a
        // leading data track the first entry here has number 2.
        const QString title = CdTextField(text, CDTEXT_FIELD_TITLE, track_t(t.number));
        const QString artist = CdTextField(text, CDTEXT_FIELD_PERFORMER, track_t(t.number));
        // A track without a CD-Text title keeps the "Session1 Track N" name it was given, while a
        // missing artist falls back to the album's.
        if (!title.isEmpty())
            t.title = title;
        t.artist = artist.isEmpty() ? albumArtist : artist;
        t.album = album;
        t.genre = genre;
    }
}

} // namespace

AudioCDGrabber2::AudioCDGrabber2(QObject *parent) : QObject(parent), d(new Impl) {
    d->q = this;
    d->ripOutput = std::make_unique<AudioFile2>();
    d->poll.setInterval(2000);
    connect(&d->poll, &QTimer::timeout, this, &AudioCDGrabber2::PollMediaChange);
}

// Impl's destructor does the work: it ends the jobs, waits for the lookup thread and closes the
// disc. It runs before the QObject base is destroyed, so the lookup thread can still post to this
// object while it is being joined.
AudioCDGrabber2::~AudioCDGrabber2() = default;

void AudioCDGrabber2::InitializeGrabber() {
    // The library may be set up once per process; a second call fails.
    static const bool ready = cdio_init();
    // The first call's result is kept for the life of the process, so after a failure later calls
    // throw as well.
    if (!ready)
        throw TunviraError(QStringLiteral("The CD library cannot be initialised."));
    d->drives.clear();
    if (char **list = cdio_get_devices(DRIVER_DEVICE)) {
        for (char **p = list; *p; ++p)
            d->drives.push_back({QFile::decodeName(*p), false});
        cdio_free_device_list(list);
    }
    // Pulls the index back into the new list: with current at 2 and one source left it becomes 0.
    // An empty list gives -1, which stands for no source.
    if (d->current >= d->SourceCount())
        d->current = d->SourceCount() - 1;
    if (d->current < 0 && d->SourceCount() > 0)
        d->current = 0;
    d->poll.start();
}

AudioFile2 *AudioCDGrabber2::GetRipOutput() const { return d->ripOutput.get(); }
int AudioCDGrabber2::GetDriveCount() const { return d->SourceCount(); }
// Gives 0 when no source is current, because the index is then -1.
int AudioCDGrabber2::GetCurrentDrive() const { return d->current + 1; }

// Choosing the number that is already current changes nothing, so playback goes on. Otherwise the
// old handle is closed and the new disc is not read here; that takes a RefreshDisc.
void AudioCDGrabber2::SetCurrentDrive(int number) {
    if (number < 1 || number > d->SourceCount())
        throw TunviraError(QStringLiteral("There is no CD drive number %1.").arg(number));
    if (d->current == number - 1)
        return;
    StopTrackRead();
    d->current = number - 1;
    d->CloseDisc();
    // Takes the new source's file time and size as the baseline, so that the next poll does not
    // mistake the switch for a changed image.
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
    // A handle of its own, opened and destroyed within the call, leaves the disc handle alone.
    // When the drive cannot be opened, the last three texts stay empty.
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
    // The absolute path is the key for finding an image again, so the same file given by two
    // relative paths is listed once.
    const QString full = QFileInfo(path).absoluteFilePath();
    if (!QFileInfo(full).isFile())
        throw TunviraError(QStringLiteral("%1: the disc image does not exist.").arg(Native(full)));
    // Runs before the list is touched, so an image that fails here is not added. The result is
    // dropped because RefreshDisc prepares the sheet again.
    DiscImageSheet::Prepare(full); // a sheet whose data file is missing says so here
    int index = -1;
    for (int i = 0; i < d->images.size(); ++i)
        if (d->images[i].path == full)
            index = i;
    if (index < 0) {
        d->images.push_back({full, true});
        index = int(d->images.size()) - 1;
    }
    // Images are numbered after the drives: with two drives, the second image has index 1 and gets
    // number 2 + 1 + 1 = 4.
    SetCurrentDrive(int(d->drives.size()) + index + 1);
    return d->current + 1;
}

// Out-of-range settings are clamped rather than refused: mode 7 becomes 3, and 0 retries become 1.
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
    // The old offsets and texts are moved out before the reset, so the end of this method can tell
    // whether the same disc is back.
    const QVector<int> oldOffsets = std::exchange(d->cddbOffsets, {});
    d->audioTracks.clear();
    d->leadOutFrames = 0;
    d->cddbSeconds = 0;
    // State 0 is set before anything is opened, so the early returns below report no disc with an
    // empty track list.
    d->mediaState = 0;
    d->mediaError.clear();
    d->contentCount = 0;
    d->StampImage();
    Source s = d->CurrentSource();
    if (s.path.isEmpty())
        throw TunviraError(QStringLiteral("No CD drive was found."));
    if (s.image) {
        try {
            const DiscImageSheet::Prepared prepared = DiscImageSheet::Prepare(s.path);
            s.openPath = prepared.openPath;
            s.stage = prepared.stage;
        } catch (const TunviraError &e) {
            // An image that cannot be prepared is reported through GetMediaError instead of an
            // exception, unlike a missing source above.
            d->mediaError = e.Message();
            return;
        }
    }
    d->cdio = OpenSource(s);
    if (!d->cdio) {
        if (s.image)
            d->mediaError = QStringLiteral("%1 cannot be read as a disc image.").arg(Native(s.path));
        return;
    }
    // Keeps the shared staging directory alive along with the handle; QTemporaryDir deletes its
    // folder once the last owner lets go.
    d->opened = s;
    const track_t first = cdio_get_first_track_num(d->cdio);
    const track_t count = cdio_get_num_tracks(d->cdio);
    if (first == CDIO_INVALID_TRACK || count == CDIO_INVALID_TRACK || count == 0) {
        d->mediaState = 2;
        return;
    }
    d->contentCount = count;
    for (track_t t = first; t < first + count; ++t) {
        const lsn_t start = cdio_get_track_lsn(d->cdio, t);
        // Offsets cover data tracks too and include the lead-in: a track at sector 0 is stored as
        // 150. The audio flags are pushed in step, so both lists share one index.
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
    // Needs the finished track list, and must come before the old texts are put back below,
    // because those take precedence over CD-Text.
    ReadCdText(d->cdio, d->tracks);
    const lsn_t leadOut = cdio_get_track_lsn(d->cdio, CDIO_CDROM_LEADOUT_TRACK);
    d->leadOutFrames = int(leadOut) + kLeadInFrames;
    // Both positions are cut to whole seconds before subtracting: a lead-out at 200150 and a first
    // track at 150 give 2668 - 2 = 2666.
    if (!d->cddbOffsets.isEmpty())
        d->cddbSeconds = (int(leadOut) + kLeadInFrames) / 75 - d->cddbOffsets.front() / 75;
    d->mediaState = d->tracks.isEmpty() ? 2 : 1;
    d->selected = 0;
    // The same offsets and the same number of audio tracks count as the same disc. A refresh that
    // found no disc in between has emptied the old list, so nothing is carried over then.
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
QString AudioCDGrabber2::GetMediaError() const { return d->mediaError; }
int AudioCDGrabber2::GetContentCount() const { return d->contentCount; }
int AudioCDGrabber2::GetTrackCount() const { return int(d->tracks.size()); }

void AudioCDGrabber2::SelectTrack(int index) {
    if (index < 0 || index >= d->tracks.size())
        throw TunviraError(QStringLiteral("The disc has no track %1.").arg(index + 1));
    // The read position is counted from the selected track's start, so it has no meaning for
    // another track. Selecting the same track again lets playback go on.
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
// Minutes, seconds and frames split one length: 20000 sectors are 266 whole seconds and 50 frames,
// shown as 4, 26 and 50.
int AudioCDGrabber2::GetTrackMinutes() const { return int(d->Selected().sectors / 75 / 60); }
int AudioCDGrabber2::GetTrackSeconds() const { return int(d->Selected().sectors / 75 % 60); }
int AudioCDGrabber2::GetTrackFrames() const { return int(d->Selected().sectors % 75); }
qint64 AudioCDGrabber2::GetTrackLength() const { return d->Selected().sectors; }

void AudioCDGrabber2::StartTrackRead() {
    if (d->readingJob)
        throw TunviraError(QStringLiteral("The drive is busy ripping a track."));
    // Called for its exception alone: it throws when no track is selected.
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
    // Limits a read to what is left of the track and to 750 sectors, ten seconds or 1764000 bytes.
    // With 8 sectors left, a request for 20 yields 8; a request of zero or less returns 0, just as
    // the track's end does.
    const long n = std::clamp<long>(std::min<long>(sectors, t.sectors - d->readPos), 0, 75 * 10);
    if (n == 0)
        return 0;
    block.resize(n * kSectorBytes);
    if (cdio_read_audio_sectors(d->cdio, block.data(), t.start + d->readPos, uint32_t(n))
        != DRIVER_OP_SUCCESS) {
        // The read position has not moved yet, so calling again tries the same sectors.
        block.clear();
        throw TunviraError(QStringLiteral("The disc cannot be read at sector %1.").arg(t.start + d->readPos));
    }
    d->readPos += n;
    return int(n);
}

// With origin 0 the track's start is subtracted: sector 10500 in a track starting at 10000 becomes
// 500. The position just past the last sector is allowed, and the next read then returns 0.
// StartTrackRead resets the position, so seek after it.
void AudioCDGrabber2::SeekTrack(qint64 sector, int origin) {
    const Track &t = d->Selected();
    const qint64 rel = origin == 0 ? sector - t.start : sector;
    if (rel < 0 || rel > t.sectors)
        throw TunviraError(QStringLiteral("Sector %1 lies outside the track.").arg(sector));
    d->readPos = long(rel);
}


// Hands out what the last RefreshDisc stored; without a disc the lists are empty and the lead-out
// is 0.
AccurateRip::DiscToc AudioCDGrabber2::AccurateRipToc() const {
    AccurateRip::DiscToc toc;
    toc.offsets = d->cddbOffsets;
    toc.audio = d->audioTracks;
    toc.leadOut = d->leadOutFrames;
    return toc;
}

int AudioCDGrabber2::GetGrabMode() const { return d->grabMode; }


void AudioCDGrabber2::Eject() {
    const Source s = d->CurrentSource();
    if (s.image)
        throw TunviraError(QStringLiteral("A disc image has no tray to open."));
    if (s.path.isEmpty())
        throw TunviraError(QStringLiteral("No CD drive is chosen."));
    if (d->readingJob)
        throw TunviraError(QStringLiteral("The drive is busy ripping a track."));
    StopTrackRead();
    // The tray is opened by device path, so this object's own handle on the drive is given up
    // first.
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
    // libcdio takes the driver by pointer and may write to it, hence a variable instead of the
    // constant.
    driver_id_t driver = DRIVER_DEVICE;
    if (cdio_close_tray(path.constData(), &driver) != DRIVER_OP_SUCCESS)
        throw TunviraError(QStringLiteral("%1: the tray cannot be closed.").arg(s.path));
}

// The top byte is the digit sum of the tracks' start seconds modulo 255, then come the disc's
// seconds and, in the low byte, the track count. Offsets 150 and 15000 start at seconds 2 and 200,
// so the digit sum is 4; with 2666 seconds and two tracks the id is 0x040a6a02.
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
// Adds the first track's start back, giving the lead-out's position in seconds: 2666 + 2 = 2668.
// An empty table gives 0.
int AudioCDGrabber2::CddbDiscSeconds() const { return d->cddbSeconds + d->cddbOffsets.value(0) / 75; }

void AudioCDGrabber2::PollMediaChange() {
    const Source s = d->CurrentSource();
    // While a job holds the drive it is not probed; a change is looked for again once the job's
    // reading has ended.
    if (s.path.isEmpty() || d->readingJob)
        return;
    bool changed = false;
    if (s.image) {
        const QFileInfo info(s.path);
        const QDateTime stamp = info.exists() ? info.lastModified() : QDateTime();
        const qint64 size = info.exists() ? info.size() : -1;
        // A missing file counts as an invalid time and size -1, so an image that disappears,
        // returns or is rewritten is seen as changed.
        changed = stamp != d->imageStamp || size != d->imageSize;
    } else if (d->cdio) {
        // Comparing with 1 makes libcdio's error codes count as no change.
        changed = cdio_get_media_changed(d->cdio) == 1;
    } else {
        // No disc was there at the last look: one has arrived when the drive opens now.
        const QByteArray path = QFile::encodeName(s.path);
        if (CdIo_t *probe = cdio_open(path.constData(), DRIVER_DEVICE)) {
            // The state stays 0 until a RefreshDisc finds the disc, so the signal is repeated at
            // later polls until then.
            changed = cdio_get_num_tracks(probe) != CDIO_INVALID_TRACK && d->mediaState == 0;
            cdio_destroy(probe);
        }
    }
    if (changed) {
        // The new baseline is stored before the signal, so one change to an image is announced
        // once.
        d->StampImage();
        emit OnMediaChange();
    }
}

// Builds the query from the table on the calling thread, then sends it from a worker. The second
// argument is ignored.
void AudioCDGrabber2::QueryFreeDB(FreeDBInformation2 *info, int) {
    if (!info)
        throw TunviraError(QStringLiteral("No lookup settings were given."));
    // Assigning to a std::thread that is still joinable ends the program, so an earlier lookup is
    // waited for here, which can block the caller until that one finishes.
    if (d->lookup.joinable())
        d->lookup.join();
    if (d->cddbOffsets.isEmpty())
        RefreshDisc();
    if (d->cddbOffsets.isEmpty()) {
        emit OnFreeDBQueryStatus(-2);
        return;
    }
    // The query holds the id, the track count, every offset and the total seconds; two tracks at
    // 150 and 15000 with the lead-out at 200150 end in "2 150 15000 2668".
    QString command = QStringLiteral("cddb query %1 %2").arg(Cddb::DiscIdText(CddbDiscId())).arg(d->cddbOffsets.size());
    for (int offset : d->cddbOffsets)
        command += QStringLiteral(" %1").arg(offset);
    command += QStringLiteral(" %1").arg(CddbDiscSeconds());
    const int tracks = int(d->cddbOffsets.size());
    QVector<int> audioNumbers; // each audio track's index among all tracks
    const track_t first = d->cdio ? cdio_get_first_track_num(d->cdio) : 1;
    // The entry's titles count data tracks as well: on a disc with data track 1 and audio tracks 2
    // and 3, the audio tracks map to indexes 1 and 2.
    for (const Track &t : d->tracks)
        audioNumbers << t.number - first;
    // The settings are copied now, so the worker does not read info, which the caller may change
    // or delete meanwhile.
    const Cddb::Server server{info->site, info->port, info->timeoutMs, info->proxy};
    const QPointer<FreeDBInformation2> target(info);
    emit OnFreeDBQueryStatus(1);
    // Queues a function to this object's thread; the worker goes through it for signals and track
    // texts, so neither needs a lock.
    auto post = [this](auto fn) { QMetaObject::invokeMethod(this, fn, Qt::QueuedConnection); };
    d->lookup = std::thread([=, this] {
        CddbDisc disc;
        const int status =
            Cddb::Lookup(server, command, tracks, [&] { post([this] { emit OnFreeDBQueryStatus(2); }); }, &disc);
        // Any status but 3 is passed on as it is, and the tracks keep their texts.
        if (status != 3) {
            post([this, status] { emit OnFreeDBQueryStatus(status); });
            return;
        }
        post([this, disc, audioNumbers, target] {
            // The guarded pointer is null if the settings object was deleted during the lookup;
            // the tracks are filled in either case.
            if (target)
                target->disc = disc;
            // Bounded by both lists because a refresh may have changed the track list while the
            // query ran.
            for (int i = 0; i < d->tracks.size() && i < audioNumbers.size(); ++i) {
                Track &t = d->tracks[i];
                const QString title = disc.titles.value(audioNumbers[i]);
                // An empty or absent title keeps the one the track has, while artist, album, genre
                // and extra are overwritten even by empty texts.
                if (!title.isEmpty())
                    t.title = title;
                t.artist = disc.artist;
                t.album = disc.album;
                t.genre = disc.genre;
                t.extra = disc.extras.value(audioNumbers[i]);
            }
            // Sent last, so a listener finds the tracks and the settings object already filled.
            emit OnFreeDBQueryStatus(3);
        });
    });
}
