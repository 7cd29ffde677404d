/*
 * Lists a disc's tracks, plays them, rips the ticked ones to files and fetches their titles from
 * FreeDB. A rip is a chain of events: StartNextTrack starts one read, OnTrackRead lets the next
 * begin while the first is still being encoded, and TrackWritten tags and commits the file and
 * calls StartNextTrack again, until FinishRip closes the rip. m_rowJobs maps the grabber's job
 * numbers to rows and so also tells how many tracks are unfinished. Playback is pulled by the
 * player, which asks FeedCdPlayer for each block. The Ripping and CdPlaying flags in the shared
 * state keep the two activities apart.
 */
#include "convert/CdRipper.h"

#include "convert/EncoderConfig.h"
#include "convert/SharedTagComponent.h"
#include "core/AppContext.h"
#include "core/OutputFile.h"
#include "core/TunviraError.h"
#include "engines/suite/AudioCDGrabber2.h"
#include "engines/suite/AudioFile2LameEnc.h"
#include "engines/suite/AudioInformation2.h"
#include "engines/suite/AudioPlayer2.h"
#include "engines/suite/FreeDBInformation2.h"
#include "settings/SettingsStore.h"
#include "settings/Tfm_settingLists.h"
#include "settings/Tfm_settingLive.h"
#include "settings/Tfm_settingPaths.h"

#include <QDir>
#include <QThread>
#include <algorithm>
#include <QFileInfo>
#include <QTime>
#include <cmath>

namespace {

// Pads with a zero to two digits: 7 gives "07", while 100 stays "100".
QString TwoDigits(int n) { return QStringLiteral("%1").arg(n, 2, 10, QChar('0')); }

} // namespace

CdRipper::CdRipper(AudioCDGrabber2 &grabber, AppContext &context, QObject *parent)
    : QObject(parent), m_grabber(grabber), m_context(context),
      m_lame(std::make_unique<AudioFile2LameEnc>()), m_player(std::make_unique<AudioPlayer2>()),
      m_freeDb(std::make_unique<FreeDBInformation2>()) {
    connect(&m_grabber, &AudioCDGrabber2::OnFreeDBQueryStatus, this,
            &CdRipper::AudioCDGrabberFreeDBQueryStatus);
    connect(m_player.get(), &AudioPlayer2::OnRequestOnLoadArray, this, &CdRipper::FeedCdPlayer);
    connect(m_player.get(), &AudioPlayer2::OnEndArrayPlay, this, &CdRipper::FeedCdPlayer);
    // The end of one track leads on to the next. An end reported once StopCd has cleared CdPlaying
    // starts nothing.
    connect(m_player.get(), &AudioPlayer2::OnEndPlay, this, [this] {
        if (m_context.state.CdPlaying)
            NextCdTrack(m_cdTrack);
    });
    // The hooks are called without a check, and calling an empty std::function throws, so each
    // gets a harmless default. Ask answers yes, so a ripper without a view goes on.
    Notify = [](const QString &) {};
    Ask = [](const QString &) { return true; };
    OpenFolder = [](const QString &) {};
    // The disc is free again although this track is still being encoded, so the next read can
    // start now. The cut flag is stored for TrackWritten, which comes later for the same job. Jobs
    // missing from m_rowJobs don't belong to the current rip and are ignored.
    connect(&m_grabber, &AudioCDGrabber2::OnTrackRead, this, [this](int job, bool cut) {
        if (m_rowJobs.contains(job)) {
            m_rowCut[m_rowJobs.value(job)] = cut;
            m_grabbing = false;
            StartNextTrack();
        }
    });
    connect(&m_grabber, &AudioCDGrabber2::OnJobProgress, this, [this](int job, int percent) {
        if (m_rowJobs.contains(job)) {
            m_rowPercent[m_rowJobs.value(job)] = percent;
            UpdateProgress();
        }
    });
    connect(&m_grabber, &AudioCDGrabber2::OnTrackWritten, this, &CdRipper::TrackWritten);
}

// The fetch thread posts its result to this object and so must end before it does; besides,
// destroying a std::thread that was not joined ends the program.
CdRipper::~CdRipper() {
    if (!m_rowJobs.isEmpty())
        m_grabber.AbortGrab();
    if (m_verifier.joinable())
        m_verifier.join(); // bounded by the fetch's timeout
}

void CdRipper::RefreshTrackList() {
    m_grabber.RefreshDisc();
    // The rows are emptied and announced before the disc is judged, so each early return below
    // leaves an empty list on screen and not the tracks of the previous disc.
    m_rows.clear();
    emit RowsChanged();
    if (m_grabber.GetMediaState() == 0) {
        const QString why = m_grabber.GetMediaError();
        Notify(why.isEmpty() ? QStringLiteral("No disc") : QStringLiteral("No disc\n\n") + why);
        return;
    }
    if (m_grabber.GetContentCount() < 1) {
        Notify(QStringLiteral("Empty disc"));
        Notify(QStringLiteral("Disc is empty or drive not support this disc type!"));
        return;
    }
    if (m_grabber.GetMediaState() == 2) {
        Notify(QStringLiteral("Unrecognized"));
        return;
    }
    const int count = m_grabber.GetTrackCount();
    // m_info runs parallel to m_rows: the same index holds the texts used for file names and tags.
    // A negative count is treated as no tracks.
    m_info.resize(std::max(count, 0));
    for (int i = 0; i < count; ++i) {
        // The title, artist and time getters answer for the selected track, so this must come
        // first.
        m_grabber.SelectTrack(i);
        CdRow row;
        CdInfo &info = m_info[i];
        row.caption = TwoDigits(i + 1);
        const QString title = m_grabber.GetTrackTitle();
        // The grabber's stock title is replaced by a shorter one that sorts well as a file name:
        // "Session1 Track 3" becomes "Track03". Any other title is kept.
        info.title = title != QStringLiteral("Session1 Track %1").arg(i + 1)
                         ? title
                         : QStringLiteral("Track") + TwoDigits(i + 1);
        row.fileName = info.title;
        const QString artist = m_grabber.GetTrackArtist();
        info.artist = artist.isEmpty() ? QStringLiteral("Unknown Artist") : artist;
        const QString album = m_grabber.GetTrackAlbum();
        info.album = album.isEmpty() ? QStringLiteral("Unknown Album") : album;
        row.artist = info.artist;
        row.album = info.album;
        info.extra = m_grabber.GetTrackExtra();
        info.genre = m_grabber.GetTrackGenre();
        // Minutes, seconds and frames, with only the last two padded: 4 minutes, 5 seconds and 12
        // frames show as "4:05:12".
        row.time = QStringLiteral("%1:%2:%3")
                       .arg(m_grabber.GetTrackMinutes())
                       .arg(TwoDigits(m_grabber.GetTrackSeconds()), TwoDigits(m_grabber.GetTrackFrames()));
        row.status = QStringLiteral(" OK ");
        m_rows.push_back(row);
    }
    emit RowsChanged();
}

void CdRipper::SetChecked(int row, bool checked) {
    // The row comes from a list lookup that gives -1 for an unknown item. No RowsChanged is sent,
    // since the list already shows the tick.
    if (row >= 0 && row < m_rows.size())
        m_rows[row].checked = checked;
}

void CdRipper::ApplyGrabSettings() {
    // Read again at the start of each rip, so changed settings count from the next rip on. Without
    // a store the same defaults apply as for missing keys: 1, 1 and 0.
    const SettingsStore *store = m_context.settings;
    m_grabber.SetGrabMode(store ? store->ReadInteger("Format", "mode", 1) : 1);
    m_grabber.SetRetries(store ? store->ReadInteger("Format", "retries", 1) : 1);
    m_grabber.SetErrorAction(store ? store->ReadInteger("Format", "stop", 0) : 0);
}

// Drops the characters without putting anything in their place: "AC/DC: Live" becomes "ACDC Live".
QString CdRipper::SanitizeFileName(const QString &text) {
    static const QString kRemoved = QStringLiteral("*?|:\"/\\<>");
    QString out;
    out.reserve(text.size());
    for (QChar c : text)
        if (!kRemoved.contains(c))
            out += c;
    return out;
}

// Makes one folder or file name out of free text: " ..Intro?. " becomes "Intro". Text made only of
// dots, spaces or removed characters yields the fallback, so a name such as ".." can't climb out
// of the output folder.
QString CdRipper::CleanPathPart(const QString &text, const QString &fallback) {
    QString out;
    for (QChar c : SanitizeFileName(text))
        if (c.category() != QChar::Other_Control && c != QChar(0x7f))
            out += c;
    // The length is cut before the ends are trimmed, because the cut itself can leave a space or
    // dot at the end.
    out = out.left(200);
    // The limit counts UTF-16 units and may split a surrogate pair; the lone first half is
    // dropped.
    if (out.size() == 200 && out.back().isHighSurrogate())
        out.chop(1);
    while (!out.isEmpty() && (out.back() == '.' || out.back().isSpace()))
        out.chop(1); // names that Windows and most shares would silently change
    // A leading dot would hide the file on Unix-like systems.
    while (!out.isEmpty() && (out.front() == '.' || out.front().isSpace()))
        out.remove(0, 1);
    if (out.isEmpty())
        return fallback;
    return out;
}

void CdRipper::RipCheckedTracks(int format) {
    // The fields reset below belong to the running rip, so a second one must not start over it.
    if (m_context.state.Ripping)
        return;
    // Playback and ripping share the drive. Asked before anything is reset, so a refusal leaves
    // playback and state as they were.
    if (m_context.state.CdPlaying) {
        if (!Ask(QStringLiteral("Stop playing")))
            return;
        SharedCommands::Run(m_context.commands.StopCd);
    }
    m_grabber.RefreshDisc();
    m_format = format;
    m_ripTrack = 0;
    m_progress = 0;
    m_failed = false;
    m_stopping = false;
    m_rowPercent.clear();
    m_rowJobs.clear();
    m_rowPaths.clear();
    m_rowOutputs.clear();
    m_rowCut.clear();
    m_exiting = false;
    m_lastFolder.clear();
    m_rowSums.clear();
    m_lookup.reset();
    ++m_verifyRun; // a fetch still running for an earlier rip is ignored
    m_verifying = false;
    // Must be set before StartNextTrack, which returns at once without it. The signal also goes
    // out first, so the view has locked the list when the first track starts.
    m_context.state.Ripping = true;
    emit RippingChanged(true);
    ApplyGrabSettings();
    // Started before the first track, so that m_verifying is already set when TrackWritten decides
    // whether to collect checksums.
    if (m_grabber.GetGrabMode() >= 2)
        StartVerification();
    // With no row ticked this finds nothing to start and ends the rip at once.
    StartNextTrack();
}

// Chooses the final path for a row and creates its folder if need be. It also records the folder
// in m_lastFolder, which FinishRip opens, and in the shared state. Throws TunviraError when the
// folder can't be made.
QString CdRipper::OutputPathFor(int row) {
    static const SettingsStore unopened{QString()};
    QString folder = Tfm_settingPaths::PrepareOutputFolder(m_context.settings ? *m_context.settings
                                                                              : unopened);
    if (!folder.endsWith('/'))
        folder += '/';
    const CdInfo &info = m_info[row];
    const QString trackName = QStringLiteral("Track") + TwoDigits(row + 1);
    const int naming = m_context.options ? m_context.options->RipperNaming() : 0;
    // 1 sorts the files into a folder per artist and 2 into one per album; other values put them
    // straight into the output folder.
    if (naming == 1 || naming == 2) {
        folder += CleanPathPart(naming == 1 ? info.artist : info.album,
                                naming == 1 ? QStringLiteral("Unknown Artist")
                                            : QStringLiteral("Unknown Album"));
        folder += '/';
        if (!QDir().mkpath(folder))
            throw TunviraError(QStringLiteral("The folder %1 cannot be created.")
                                   .arg(QDir::toNativeSeparators(folder)));
        if (naming == 2)
            Notify(QDir::toNativeSeparators(folder));
    }
    m_lastFolder = folder;
    m_context.state.RecordingFolder = folder;
    const QString ext = m_context.state.OutputExtension;
    const QString base = folder + CleanPathPart(info.title, trackName);
    // An existing file is never replaced; two tracks with one name get " (2)", " (3)"...
    QString path = base + ext;
    // A track still being encoded has no file under its final name yet, so looking at the disk
    // isn't enough: the paths already given out in this rip are checked too.
    const auto taken = [this](const QString &p) {
        return QFileInfo::exists(p) || std::find(m_rowPaths.cbegin(), m_rowPaths.cend(), p) != m_rowPaths.cend();
    };
    for (int n = 2; taken(path); ++n)
        path = QStringLiteral("%1 (%2)%3").arg(base).arg(n).arg(ext);
    return path;
}

// Reading the disc stays one track at a time; each track read is encoded on a thread of its own
// while the next is read, up to one encoder per core.
void CdRipper::StartNextTrack() {
    // The end of a read or an encoding can still be reported after the rip was closed.
    if (!m_context.state.Ripping)
        return;
    int row = m_ripTrack; // rows before this one are started or skipped
    while (row < m_rows.size() && !m_rows[row].checked)
        ++row;
    // Nothing more will be started, but the rip ends only when the last encoding is done;
    // TrackWritten then comes here again. After a failure it isn't ended here at all and waits for
    // the user's "Stop".
    if (m_stopping || m_failed || row >= m_rows.size()) {
        if (m_rowJobs.isEmpty() && !m_failed)
            FinishRip(true);
        return;
    }
    // m_rowJobs includes the track being read. With four encoders allowed, the fifth track waits
    // until TrackWritten has removed one of the first four.
    if (m_grabber.IsReading() || m_rowJobs.size() >= MaxEncoders())
        return; // the end of a read or of an encoding calls again
    // Serves both as the place where the next search begins and as the number, from 1, of the
    // track in hand. It is moved on before the work below, so a row that fails isn't tried again.
    m_ripTrack = row + 1;
    m_rows[row].status = QStringLiteral("Converter");
    emit RowsChanged();
    try {
        EncoderConfig(m_context).ConfigureEncoder(
            m_format, EncoderTarget{m_grabber.GetRipOutput(), m_lame.get(), true});
        m_outputPath = OutputPathFor(row);
        m_grabber.SelectTrack(row);
        m_grabbing = true;
        // The encoder writes to a temporary path, and Commit gives the file its real name later,
        // so a partial track doesn't appear under the track's name while it is being made.
        auto output = std::make_shared<OutputFile>(OutputFile::Kind::Rip, m_outputPath);
        const int job = m_grabber.GrabToFile(output->TempPath());
        // Entered right after the job starts, since the signal handlers ignore a job that isn't in
        // this map.
        m_rowJobs.insert(job, row);
        m_rowPaths.insert(row, m_outputPath);
        m_rowOutputs.insert(row, std::move(output));
        m_rowPercent[row] = 0;
        m_ripperName = QDir::toNativeSeparators(m_outputPath) + QStringLiteral("   ");
        emit RowsChanged();
    } catch (const TunviraError &e) {
        // The rip stays open until "Stop", as after any grabber error.
        m_grabbing = false;
        m_failed = true;
        Notify(e.Message());
    }
}

// The lower bound matters: with a limit of 0 StartNextTrack would wait forever for a free encoder.
int CdRipper::MaxEncoders() const { return std::max(1, QThread::idealThreadCount()); }

// Settles one track after its encoding ends, whole or cut. A track that failed, was cut because
// another failed, or was cut at program exit is discarded; one cut by "Stop" is kept if it holds
// audio; a whole one is tagged, committed and, when wanted, verified.
void CdRipper::TrackWritten(int job, const QString &error) {
    if (!m_rowJobs.contains(job))
        return;
    // Taken out of the map before anything else, so the checks for an empty map and a free encoder
    // below already count this track as done.
    const int row = m_rowJobs.take(job);
    const std::shared_ptr<OutputFile> output = m_rowOutputs.take(row);
    if (!error.isEmpty()) {
        if (output)
            output->Discard(); // a failed track is no file to keep
        // Stops StartNextTrack from beginning further rows and makes the read aborted below count
        // as a leftover to discard.
        m_failed = true;
        m_rows[row].status = QStringLiteral("Failed");
        emit RowsChanged();
        // The rest of the rip is abandoned: the track being read is cut and not kept.
        m_grabber.AbortReading();
        Notify(error);
        return; // the panel stays until "Stop"
    }
    const bool cut = m_rowCut.value(row);
    if (cut && m_failed) {
        if (output)
            output->Discard();
        m_rows[row].status = QStringLiteral("Stopped");
        emit RowsChanged();
        return;
    }
    if (cut && m_exiting) {
        if (output)
            output->Discard(); // made again by the next rip; the next start says so
        OutputFile::NoteForNextStart(
            QStringLiteral("Ripping track %1 (%2) was stopped when Tunvira ended; the part read was removed.")
                .arg(row + 1)
                .arg(m_info.value(row).title));
        m_rows[row].status = QStringLiteral("Stopped");
        emit RowsChanged();
        return;
    }
    // A track cut short by "Stop" is kept as the user asked, tagged and named, and its row
    // says it is only a part.
    qint64 heldMs = -1;
    // Tags are written and the length is read while the file still has its temporary name, so the
    // final name appears only on a finished file.
    if (output) {
        WriteTags(row, output->TempPath());
        // Only a cut track needs its length read back. -1 means it couldn't be read, and the file
        // is then kept; exactly 0 means there is nothing worth keeping.
        if (cut) {
            try {
                AudioInformation2 &facts = TagComponent();
                facts.ReadFrom(output->TempPath());
                heldMs = facts.GetDuration();
            } catch (const TunviraError &) {
                heldMs = -1;
            }
        }
        try {
            if (cut && heldMs == 0)
                output->Discard(); // holds no audio
            else
                m_rowPaths[row] = output->Commit();
        } catch (const TunviraError &e) {
            // A file that can't be given its final name counts as a failed track, so no further
            // rows are started.
            output->Discard();
            m_failed = true;
            m_rows[row].status = QStringLiteral("Failed");
            emit RowsChanged();
            Notify(e.Message());
            return;
        }
    }
    if (cut) {
        // Whole minutes and seconds of what was kept: 125000 ms gives 125 s and the status
        // "Stopped 2:05". An unknown length shows plain "Stopped".
        const qint64 s = std::max<qint64>(heldMs, 0) / 1000;
        m_rows[row].status = heldMs > 0 ? QStringLiteral("Stopped %1:%2")
                                              .arg(s / 60)
                                              .arg(s % 60, 2, 10, QLatin1Char('0'))
                                        : QStringLiteral("Stopped");
        m_rowPercent[row] = 100;
        UpdateProgress();
        emit RowsChanged();
        StartNextTrack();
        // StartNextTrack doesn't finish a rip that has failed. When "Stop" was pressed while
        // tracks were still encoding, the last of them closes the rip here, without opening the
        // folder.
        if (m_failed && m_rowJobs.isEmpty() && m_stopping)
            FinishRip(false);
        return;
    }
    m_rows[row].status = QStringLiteral("Finsh");
    AccurateRip::Checksums sums;
    // Only whole tracks get this far, as the sums of a cut one could match nothing. If the
    // database entry isn't there yet, ShowVerdicts does nothing now and runs again when it
    // arrives.
    if (m_verifying && m_grabber.TrackChecksums(job, &sums)) {
        m_rowSums.insert(row, sums);
        ShowVerdicts();
    }
    m_rowPercent[row] = 100;
    UpdateProgress();
    emit RowsChanged();
    StartNextTrack();
    if (m_failed && m_rowJobs.isEmpty() && m_stopping)
        FinishRip(false);
}

void CdRipper::StartVerification() {
    // Assigning a new thread to a std::thread that is still joinable would end the program.
    if (m_verifier.joinable())
        m_verifier.join(); // an earlier rip's fetch, bounded by its timeout
    // Kept in a member because ShowVerdicts compares against it long after this method has
    // returned.
    m_toc = m_grabber.AccurateRipToc();
    AccurateRip::DiscIds ids;
    try {
        ids = AccurateRip::ComputeDiscIds(m_toc);
    } catch (const TunviraError &) {
        return; // a table no database entry can name: rows keep their plain status
    }
    // The FreeDB page's proxy and timeout belong to the CDDB server; the database is fetched
    // like any other web address of the program, through the system's proxy.
    AccurateRip::FetchOptions options;
    if (m_context.settings) {
        const SettingsStore &store = *m_context.settings;
        options.base = store.ReadString("AccurateRip", "url", QString::fromLatin1(AccurateRip::kDatabaseBase)).toUtf8();
        const int timeout = store.ReadInteger("AccurateRip", "timeout", 10000);
        // Zero or a negative timeout falls back to 10 seconds, so that the joins on this thread
        // stay bounded.
        options.timeoutMs = timeout > 0 ? timeout : 10000;
    }
    // Copied into the thread, so the answer can be matched with the rip that asked for it.
    const int run = m_verifyRun;
    m_verifying = true;
    // The thread works on copies and uses this object only as the target for its answer. The
    // queued call brings the result back to the object's own thread, so m_lookup and the rows need
    // no lock.
    m_verifier = std::thread([this, ids, options, run] {
        AccurateRip::Lookup lookup = AccurateRip::FetchEntry(ids, options);
        QMetaObject::invokeMethod(this, [this, lookup, run] {
            // RipCheckedTracks has raised the number since: this answer may be for another disc
            // and must not be compared with the new one.
            if (run != m_verifyRun)
                return;
            m_lookup = lookup;
            ShowVerdicts();
        }, Qt::QueuedConnection);
    });
}

// Each row written whole shows the database's verdict once both the entry and its checksums
// are known.
void CdRipper::ShowVerdicts() {
    // Called both when a track is done and when the database answers; whichever comes last fills
    // in the verdicts.
    if (!m_lookup)
        return;
    for (auto it = m_rowSums.cbegin(); it != m_rowSums.cend(); ++it) {
        const int row = it.key();
        if (row < m_rows.size())
            m_rows[row].status = AccurateRip::CompareTrack(*m_lookup, m_toc, row, it.value()).text;
    }
    emit RowsChanged();
}

void CdRipper::UpdateProgress() {
    int ticked = 0;
    int sum = 0;
    // The mean over the ticked rows, with a track not yet started counting as 0: three ticked rows
    // at 100, 50 and 0 give 50. It counts tracks, not their lengths.
    for (int i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].checked) {
            ++ticked;
            sum += m_rowPercent.value(i, 0);
        }
    const int overall = ticked ? sum / ticked : 0;
    // The grabber reports far more often than the whole percentage moves, so equal values aren't
    // sent.
    if (overall != m_progress) {
        m_progress = overall;
        emit ProgressChanged(overall);
    }
}

void CdRipper::FinishRip(bool openFolder) {
    // Several paths can reach the end of a rip; the first one closes it and later calls do
    // nothing.
    if (!m_context.state.Ripping)
        return;
    m_grabbing = false;
    m_context.state.Ripping = false;
    emit RippingChanged(false);
    // m_lastFolder is empty when no track got as far as having a path, and the shared recording
    // folder is opened instead.
    if (openFolder && m_context.options && m_context.options->AutoOpenFolder())
        OpenFolder(m_lastFolder.isEmpty() ? m_context.state.RecordingFolder : m_lastFolder);
    emit RipFinished();
}

// The row's texts as they came, uncleaned: a tag holds any text.
void CdRipper::WriteTags(int row, const QString &path) {
    // A tagging error is reported but not passed on, so TrackWritten still commits the audio, only
    // without complete tags.
    try {
        AudioInformation2 &tags = TagComponent();
        // The component is used for one track after another; without this, fields of an earlier
        // file could stay in the next one.
        tags.ClearTags();
        tags.infoTitle = m_info[row].title;
        tags.infoArtist = m_info[row].artist;
        tags.infoAlbum = m_info[row].album;
        tags.infoGenreS = m_info[row].genre;
        tags.WriteTo(path);
    } catch (const TunviraError &e) {
        Notify(e.Message());
    }
}

AudioInformation2 &CdRipper::TagComponent() { return SharedTagComponent(m_context.commands, m_ownTags); }

void CdRipper::EndRipping() {
    if (!m_context.state.Ripping)
        return;
    // The track being read is cut short; tracks read whole finish their encoding, and the rip
    // ends with the last of them.
    m_stopping = true;
    // The aborted track still comes back through OnTrackRead and TrackWritten, marked as cut.
    m_grabber.AbortReading();
    m_grabbing = false;
    // With nothing left to encode the rip ends now, and the folder is opened only if no track
    // failed. Otherwise the last TrackWritten ends it.
    if (m_rowJobs.isEmpty())
        FinishRip(!m_failed);
    else
        emit RowsChanged();
}

// The blocking form of EndRipping for program exit: it waits for the encoders instead of returning
// to the event loop, which will not run again to finish them.
void CdRipper::EndRippingForExit() {
    if (!m_context.state.Ripping)
        return;
    // Both flags are set before the abort because TrackWritten reads them. m_exiting makes it
    // discard the cut track and leave a note for the next start.
    m_stopping = true;
    m_exiting = true;
    m_grabber.AbortReading();
    m_grabber.WaitForJobs();
    // Nothing is outstanding after the wait. An empty map makes late signals pass unnoticed and
    // spares the destructor another abort.
    m_rowJobs.clear();
    FinishRip(false);
}

void CdRipper::SetStatus(int row, const QString &status) {
    if (row >= 0 && row < m_rows.size()) {
        m_rows[row].status = status;
        emit RowsChanged();
    }
}

void CdRipper::ReportPlayError(const QString &prefix, const QString &error) {
    // Playback is stopped before the message, because Notify may open a modal dialog and the
    // player would go on asking for blocks behind it.
    StopCd();
    Notify(prefix + error);
}

// Two blocks are queued at every start, so the player always holds one in reserve: with one,
// each block ran out before the next was read.
void CdRipper::StartCdTrack(int row) {
    // Both refusals are thrown, not shown, so the callers can report them in one way through
    // ReportPlayError.
    if (m_context.state.Ripping)
        throw TunviraError(QStringLiteral("The drive is busy ripping a track."));
    if (row < 0 || row >= m_rows.size())
        throw TunviraError(QStringLiteral("There is no track to play."));
    m_cdTrack = row;
    // Set before the first FeedCdPlayer, which does nothing without it, and before RowsChanged, so
    // the view already paints the rows for playback.
    m_context.state.CdPlaying = true;
    m_cdPosition = 0;
    emit RowsChanged();
    m_grabber.SelectTrack(row);
    // Whole seconds only, the frames are left out; FeedCdPlayer scales this to the elapsed time.
    m_durationSeconds = m_grabber.GetTrackMinutes() * 60 + m_grabber.GetTrackSeconds();
    m_grabber.StartTrackRead();
    m_player->SetFormat(44100, 2);
    m_player->Reset();
    m_player->Play();
    FeedCdPlayer();
    FeedCdPlayer();
    SetStatus(row, QStringLiteral("Play"));
    emit CdTrackStarted(row);
    // The track length counts CD sectors, 75 to the second, so 15000 sectors become 200000 ms.
    m_context.nowPlaying.Show(PlaySource::Cd, m_info.value(row).title, m_info.value(row).artist,
                              m_grabber.GetTrackLength() * 1000 / 75, m_info.value(row).album,
                              QStringLiteral("cd:%1").arg(row + 1));
}

void CdRipper::PlayCdTrack(int selectedRow) {
    if (m_context.state.StationPlaying)
        SharedCommands::Run(m_context.commands.StopRecordingOrRadio);
    if (m_context.state.CdPlaying)
        StopCd();
    try {
        // With nothing selected the track played last is started again.
        StartCdTrack(selectedRow < 0 ? m_cdTrack : selectedRow);
    } catch (const TunviraError &e) {
        ReportPlayError(QStringLiteral("Error during start playing the track!  "), e.Message());
    }
}

// Next and previous move from the row that plays, whatever the user selected meanwhile.
void CdRipper::NextCdTrack(int selectedRow) {
    // Must be worked out before StopCd, which clears CdPlaying and would make the selected row
    // count instead.
    const int from = m_context.state.CdPlaying || selectedRow < 0 ? m_cdTrack : selectedRow;
    StopCd();
    try {
        // Capped at the last row, so going on from there starts that row again. An empty list
        // gives -1, which StartCdTrack refuses with a message.
        StartCdTrack(std::min(from + 1, int(m_rows.size()) - 1));
    } catch (const TunviraError &e) {
        ReportPlayError(QStringLiteral("Error during start playing the track!  "), e.Message());
    }
}

void CdRipper::PreviousCdTrack(int selectedRow) {
    const int from = m_context.state.CdPlaying || selectedRow < 0 ? m_cdTrack : selectedRow;
    StopCd();
    try {
        // Going back from the first row starts that row again.
        StartCdTrack(std::max(from - 1, 0));
    } catch (const TunviraError &e) {
        ReportPlayError(QStringLiteral("Error during start playing the track!  "), e.Message());
    }
}

// Runs on the user-interface thread for each block the player asks for.
void CdRipper::FeedCdPlayer() {
    // A block asked for after a stop, or while the position is being moved, isn't read, so it
    // can't disturb the drive's place in the track.
    if (!m_context.state.CdPlaying || m_context.state.CdSeeking)
        return;
    try {
        AudioBlock block;
        // Ten sectors at 75 to the second are about 133 ms of sound. The result counts the sectors
        // really read, which is the unit m_cdPosition uses.
        const int n = m_grabber.ReadTrackData(10, block);
        m_player->PlayData(block); // empty at the track's end: the end-of-play event follows
        if (n > 0)
            emit CdBlockFed(block);
        m_cdPosition += n;
        // At least 1, to avoid dividing by zero for a track without a length.
        const qint64 length = std::max<qint64>(m_grabber.GetTrackLength(), 1);
        // The seek bar runs from 0 to 7500: sector 5625 of 11250 gives 3750. The cap holds it at
        // the end if more is read than the track's length says.
        const int bar = int(std::min<qint64>(std::llround(double(m_cdPosition) * 7500 / length), 7500));
        if (m_context.commands.SetSeekBar)
            m_context.commands.SetSeekBar(bar);
        // During a recording the time display is left alone. Otherwise the bar's share of the
        // length is shown: 3750 of 7500 in a track of 150 seconds is 75 seconds, "00:01:15".
        if (!m_context.state.Recording) {
            const int elapsed = int(double(m_durationSeconds) / 7500 * bar);
            if (m_context.commands.SetTimeDisplay)
                m_context.commands.SetTimeDisplay(QStringLiteral("0") +
                                                  QTime(0, 0).addSecs(elapsed).toString("H:mm:ss"));
        }
    } catch (const TunviraError &e) {
        ReportPlayError(QString(), e.Message());
    }
}

// May be called at any time. The player and the read are reset even when nothing plays, while the
// bar, clock and row are touched only if a track was playing.
void CdRipper::StopCd() {
    m_player->Stop();
    m_player->Reset();
    m_grabber.StopTrackRead();
    m_context.nowPlaying.Clear(PlaySource::Cd);
    if (m_context.state.CdPlaying) {
        // Cleared before SetStatus, whose RowsChanged then makes the view draw the rows without
        // their playback colours.
        m_context.state.CdPlaying = false;
        m_cdPosition = 0;
        if (m_context.commands.SetSeekBar)
            m_context.commands.SetSeekBar(0);
        if (m_context.commands.SetTimeDisplay)
            m_context.commands.SetTimeDisplay(QStringLiteral("00:00:00"));
        SetStatus(m_cdTrack, QStringLiteral("Stop"));
    }
}

void CdRipper::SeekCdTrack(int x) {
    try {
        // Turns a position from 0 to 160 into a share of the track in steps of 1/3750: 80 gives
        // 1875, which is half the track, so sector 7500 of 15000.
        const double point = std::round(double(x) * 3750 / 160);
        m_player->Stop();
        m_player->Reset();
        const qint64 sector = std::llrint(double(m_grabber.GetTrackLength()) * point / 3750);
        m_grabber.SeekTrack(sector, 1);
        m_cdPosition = sector;
        // FeedCdPlayer returns at once while this is set, so it must be cleared before the two
        // blocks below are queued.
        m_context.state.CdSeeking = false;
        m_player->SetFormat(44100, 2);
        m_player->Play();
        FeedCdPlayer();
        FeedCdPlayer();
    } catch (const TunviraError &e) {
        m_context.state.CdSeeking = false;
        ReportPlayError(QStringLiteral("Error during seeking the track!  "), e.Message());
    }
}

void CdRipper::QueryFreeDB() {
    if (m_context.settings) {
        const SettingsStore &store = *m_context.settings;
        const QStringList sites = Tfm_settingLists::FreeDbSites();
        // A stored index outside the list falls back to the first site.
        m_freeDb->site = sites.value(store.ReadInteger("Freedb", "site", 0), sites.front());
        bool ok = false;
        const int port = store.ReadString("Freedb", "port", "80").toInt(&ok);
        // Text that isn't a number, such as "80a", or a port outside 1 to 65535 gives 80.
        m_freeDb->port = ok && port > 0 && port < 65536 ? port : 80;
        const int timeout = store.ReadString("Freedb", "timeout", "10000").toInt(&ok);
        m_freeDb->timeoutMs = ok && timeout > 0 ? timeout : 10000;
        m_freeDb->proxy = store.ReadString("Freedb", "proxy", QString());
    }
    // The answer comes through AudioCDGrabberFreeDBQueryStatus as a series of status numbers.
    m_grabber.QueryFreeDB(m_freeDb.get(), 1);
}

void CdRipper::AudioCDGrabberFreeDBQueryStatus(int status) {
    auto show = [this](const QString &text) {
        m_statusLine = text;
        m_statusShown = true;
        emit StatusLineChanged(true, text);
    };
    // Sends the last text along with the hiding, so the label keeps its words while the panel
    // goes.
    auto hide = [this] {
        m_statusShown = false;
        emit StatusLineChanged(false, m_statusLine);
    };
    switch (status) {
    case 1: show(QStringLiteral("Connecting to  server...")); return;
    case 2: show(QStringLiteral("Quering for album entry...")); return;
    case 3:
        show(QStringLiteral("FreeDB information loaded"));
        show(QStringLiteral("Refresh CD information..."));
        try {
            // Lists the disc again to pick up the titles just loaded. If that throws, the status
            // line is taken down first, or it would stay over the list.
            RefreshTrackList();
        } catch (...) {
            hide();
            throw;
        }
        hide();
        return;
    case -2: show(QStringLiteral("No FreeDB information available for this CD!")); hide(); return;
    case -1: show(QStringLiteral("Connection failed!")); hide(); return;
    default: hide(); return;
    }
}
