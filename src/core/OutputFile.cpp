/*
 * Takes an output from a hidden name to its final one. The constructor picks the hidden name and
 * writes the marker, the caller writes to TempPath, and Commit or Discard ends both. Name and
 * marker carry the kind and the process number, from which Sweep at a later start tells what to
 * delete and what to recover. The journal folder is shared by the instances behind a lock and must
 * be set before the first output, or that output gets no marker. The notes for the next start use
 * the same folder and the same process test.
 */
#include "core/OutputFile.h"

#include "core/TunviraError.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <QtEndian>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

constexpr int kNameLimitBytes = 255;
// TempPattern spells this prefix out again, so the two must change together.
const QString kPrefix = QStringLiteral(".tunvira-");

QMutex g_journalLock;
QString g_journal;
// Tells apart the outputs of one process, even two with the same final name.
QAtomicInt g_serial;

QString Journal() {
    QMutexLocker lock(&g_journalLock);
    return g_journal;
}

// These codes go into hidden names and markers that a later start reads, and TempPattern lists
// them too. A changed code leaves the files of an earlier run unrecognised.
const char *KindCode(OutputFile::Kind kind) {
    switch (kind) {
    case OutputFile::Kind::Conversion: return "conv";
    case OutputFile::Kind::Rip: return "rip";
    case OutputFile::Kind::Recording: return "rec";
    case OutputFile::Kind::TagCopy: return "tag";
    }
    return "conv";
}

bool KindFromCode(const QString &code, OutputFile::Kind *kind) {
    for (OutputFile::Kind k : {OutputFile::Kind::Conversion, OutputFile::Kind::Rip, OutputFile::Kind::Recording,
                               OutputFile::Kind::TagCopy})
        if (code == QLatin1String(KindCode(k))) {
            *kind = k;
            return true;
        }
    return false;
}

// The groups are kind, process number, serial in base 36 and final name:
// ".tunvira-rec-4711-a-Song.mp3" gives "rec", "4711", "a" (10) and "Song.mp3".
const QRegularExpression &TempPattern() {
    static const QRegularExpression pattern(QStringLiteral("^\\.tunvira-(conv|rip|rec|tag)-(\\d+)-([0-9a-z]+)-(.*)$"));
    return pattern;
}

// The longest prefix of `text` on a character boundary that takes at most `bytes` of UTF-8.
QString CutToBytes(const QString &text, int bytes) {
    if (text.toUtf8().size() <= bytes)
        return text;
    // Steps by whole graphemes, so that a letter is not parted from its combining accent. With 2
    // bytes allowed, "aéb" gives "a", as "aé" already takes 3.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int last = 0;
    for (int at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary()) {
        if (QStringView(text).left(at).toUtf8().size() > bytes)
            break;
        last = at;
    }
    return text.left(last);
}

QString SystemReason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

bool ProcessRuns(qint64 pid) {
    // A marker of this very process at start-up is a dead one's whose number came round again.
    if (pid <= 0 || pid == QCoreApplication::applicationPid())
        return false;
#ifdef Q_OS_UNIX
    // Signal 0 sends nothing and only tests whether the process exists. EPERM means that it does
    // but belongs to another user, so its files are left alone too.
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
#else
    return false;
#endif
}

void SyncFolder(const QString &folder) {
#ifdef Q_OS_UNIX
    // The new name is an entry of the folder, so the folder needs its own sync for the rename to
    // outlast a power failure. A failure here is ignored: the file already has its name.
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
#else
    Q_UNUSED(folder);
#endif
}

// Renames without replacing: 0, or the error (EEXIST when the name is taken).
int RenameNew(const QString &from, const QString &to) {
#ifdef Q_OS_UNIX
    const QByteArray a = QFile::encodeName(from), b = QFile::encodeName(to);
#ifdef RENAME_NOREPLACE
    // The kernel checks and renames in one step, so a file that appears meanwhile is not replaced.
    if (::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    // These two errors say that the flag is not supported; others, EEXIST among them, are the
    // answer.
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
#endif
    // File systems without that flag: a hard link fails on an existing name too.
    if (::link(a.constData(), b.constData()) == 0) {
        ::unlink(a.constData());
        return 0;
    }
    if (errno == EEXIST)
        return EEXIST;
    // Reached when the hard link failed for another reason than a taken name, as on file systems
    // without links. The plain rename below replaces an existing file, so the name is looked up
    // first.
    if (QFileInfo::exists(to))
        return EEXIST;
    return ::rename(a.constData(), b.constData()) == 0 ? 0 : errno;
#else
    return QFile::rename(from, to) ? 0 : EEXIST;
#endif
}

// "Song.mp3" with 2 gives "Song (2).mp3", and below 2 the path stays as it is. A dot at the very
// start counts as part of the stem, not as an extension.
QString NumberedPath(const QString &path, int n) {
    if (n < 2)
        return path;
    const QFileInfo info(path);
    const QString name = info.fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString extension = dot > 0 ? name.mid(dot) : QString();
    return info.path() + QLatin1Char('/') + stem + QStringLiteral(" (%1)").arg(n) + extension;
}

// Renames `from` to `to` or the first free numbered form of it; returns the name given.
QString RenameToFree(const QString &from, const QString &to, int *error) {
    for (int n = 1; n < 10000; ++n) {
        const QString candidate = NumberedPath(to, n);
        // The rename itself tells whether the name is free. Only a taken name leads to the next
        // number, since another error would not go away with it.
        const int e = RenameNew(from, candidate);
        if (e == 0) {
            *error = 0;
            return candidate;
        }
        if (e != EEXIST) {
            *error = e;
            return QString();
        }
    }
    *error = EEXIST;
    return QString();
}

QString CutMarked(const QString &finalPath) {
    const QFileInfo info(finalPath);
    const QString name = info.fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString extension = dot > 0 ? name.mid(dot) : QString();
    const QString mark = QStringLiteral(" (cut)");
    // The 8 bytes stay free for the number RenameToFree may add, at most " (9999)" with 7. For
    // ".wav" the stem gets 255 - 10 - 8 = 237 bytes.
    const int room = kNameLimitBytes - int((mark + extension).toUtf8().size()) - 8;
    return info.path() + QLatin1Char('/') + CutToBytes(stem, room) + mark + extension;
}

// One leftover, found through its marker or by its name in a folder. Only a marker supplies notes
// and the uncut final name; `marker` stays empty for the others.
struct Found {
    OutputFile::Kind kind = OutputFile::Kind::Conversion;
    QString temp, final_;
    QMap<QString, QString> notes;
    QString marker;
};

// Works from the name alone, so the final name is as short as TempName may have cut it.
bool Parse(const QString &path, Found *found) {
    const QFileInfo info(path);
    const QRegularExpressionMatch m = TempPattern().match(info.fileName());
    if (!m.hasMatch() || !KindFromCode(m.captured(1), &found->kind))
        return false;
    found->temp = info.absoluteFilePath();
    found->final_ = info.absolutePath() + QLatin1Char('/') + m.captured(4);
    return true;
}

// A name that does not match gives 0, which ProcessRuns takes as not running; Parse then refuses
// the name.
qint64 PidOf(const QString &fileName) {
    const QRegularExpressionMatch m = TempPattern().match(fileName);
    return m.hasMatch() ? m.captured(2).toLongLong() : 0;
}

} // namespace

OutputFile::OutputFile(Kind kind, const QString &finalPath, const QMap<QString, QString> &notes)
    : m_kind(kind), m_final(QFileInfo(finalPath).absoluteFilePath()) {
    const QFileInfo info(m_final);
    // The hidden file lies in the target's own folder, so that Commit renames within one folder
    // and copies nothing.
    m_temp = info.absolutePath() + QLatin1Char('/') +
             TempName(kind, QCoreApplication::applicationPid(), g_serial.fetchAndAddRelaxed(1), info.fileName());
    // The marker is written before the caller creates the file, so a kill during writing finds it
    // in place.
    WriteMarker(notes);
}

OutputFile::~OutputFile() {
    if (!m_done)
        Discard();
}

QString OutputFile::TempName(Kind kind, qint64 pid, int serial, const QString &finalName) {
    const QString head = kPrefix + QLatin1String(KindCode(kind)) + QLatin1Char('-') + QString::number(pid) +
                         QLatin1Char('-') + QString::number(serial, 36) + QLatin1Char('-');
    const int dot = finalName.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > 0 ? finalName.left(dot) : finalName;
    const QString extension = dot > 0 ? finalName.mid(dot) : QString();
    // What the head and the extension leave goes to the stem. For "conv", process 4711, serial 0
    // and ".flac" that is 255 - 21 - 5 = 229 bytes.
    const int room = kNameLimitBytes - int((head + extension).toUtf8().size());
    return head + CutToBytes(stem, std::max(room, 0)) + extension;
}

bool OutputFile::IsTempName(const QString &fileName) { return TempPattern().match(fileName).hasMatch(); }

void OutputFile::SetJournalFolder(const QString &folder) {
    QMutexLocker lock(&g_journalLock);
    g_journal = folder;
    if (!folder.isEmpty())
        QDir().mkpath(folder);
}

void OutputFile::WriteMarker(const QMap<QString, QString> &notes) {
    const QString journal = Journal();
    if (journal.isEmpty())
        return;
    QJsonObject object;
    object.insert(QStringLiteral("kind"), QLatin1String(KindCode(m_kind)));
    object.insert(QStringLiteral("temp"), m_temp);
    object.insert(QStringLiteral("final"), m_final);
    // The "note:" prefix keeps a note's key from overwriting "kind", "temp" or "final"; Sweep
    // takes its five characters off again.
    for (auto it = notes.cbegin(); it != notes.cend(); ++it)
        object.insert(QStringLiteral("note:") + it.key(), it.value());
    const QString name = QFileInfo(m_temp).fileName();
    // Fields 1 to 3 of the hidden name make the marker's name: ".tunvira-rec-4711-a-Song.mp3"
    // gives "rec-4711-a.json". Sweep reads the process number from its second field.
    m_marker = journal + QLatin1Char('/') + name.section(QLatin1Char('-'), 1, 3) + QStringLiteral(".json");
    // A kill leaves the page cache to the system, so no sync is needed for the marker to
    // outlive the process; without one the sweep of the folder still finds the file.
    QFile file(m_marker);
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(object).toJson(QJsonDocument::Compact)) < 0 ||
        !file.flush()) {
        // Half a marker is of no use to Sweep. The output goes on without one, and no error is
        // raised.
        file.remove();
        m_marker.clear();
    }
}

void OutputFile::DropMarker() {
    if (!m_marker.isEmpty())
        QFile::remove(m_marker);
    m_marker.clear();
}

QString OutputFile::Commit(bool replace) {
    const QString shown = QDir::toNativeSeparators(m_final);
#ifdef Q_OS_UNIX
    {
        // The writer has closed its handle, so the file is opened again just for the sync. The
        // data must be on disk before the rename, or a power failure could leave the final name on
        // an incomplete file.
        const int fd = ::open(QFile::encodeName(m_temp).constData(), O_RDWR);
        if (fd < 0 || ::fsync(fd) != 0) {
            // Saved first, because close may change errno.
            const int error = errno;
            if (fd >= 0)
                ::close(fd);
            throw TunviraError(QStringLiteral("%1 could not be finished: %2").arg(shown, SystemReason(error)));
        }
        if (::close(fd) != 0)
            throw TunviraError(QStringLiteral("%1 could not be finished: %2").arg(shown, SystemReason(errno)));
    }
#endif
    QString given;
    if (replace) {
#ifdef Q_OS_UNIX
        // rename swaps the file in one step: until then the old one stays whole under its name.
        if (::rename(QFile::encodeName(m_temp).constData(), QFile::encodeName(m_final).constData()) != 0)
            throw TunviraError(QStringLiteral("%1 could not be finished: %2").arg(shown, SystemReason(errno)));
#else
        QFile::remove(m_final);
        if (!QFile::rename(m_temp, m_final))
            throw TunviraError(QStringLiteral("%1 could not be finished.").arg(shown));
#endif
        given = m_final;
    } else {
        int error = 0;
        given = RenameToFree(m_temp, m_final, &error);
        if (given.isEmpty())
            throw TunviraError(QStringLiteral("%1 could not be finished: %2").arg(shown, SystemReason(error)));
    }
    SyncFolder(QFileInfo(given).absolutePath());
    // Set only after the rename, so that after a throw the destructor still removes the hidden
    // file.
    m_done = true;
    DropMarker();
    return given;
}

void OutputFile::Discard() {
    QFile::remove(m_temp);
    m_done = true;
    DropMarker();
}

// A WAV is a 12-byte RIFF header followed by chunks, each with a 4-byte name, a 4-byte length and
// its content. This walks them to the data chunk and works out its length from the file's size, as
// a killed writer may not have stored it.
qint64 OutputFile::RepairWav(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite))
        return -1;
    const qint64 size = f.size();
    const QByteArray head = f.read(12);
    if (size < 12 || head.size() < 12 || !head.startsWith("RIFF") || head.mid(8, 4) != "WAVE")
        return -1;
    auto put = [&f](qint64 at, qint64 value) {
        uchar bytes[4];
        // Both size fields are 32-bit little-endian, so the value is held within that range.
        qToLittleEndian<quint32>(quint32(std::clamp<qint64>(value, 0, 0xffffffffLL)), bytes);
        return f.seek(at) && f.write(reinterpret_cast<const char *>(bytes), 4) == 4;
    };
    int blockAlign = 0;
    for (qint64 at = 12; at + 8 <= size;) {
        f.seek(at);
        const QByteArray chunk = f.read(8);
        if (chunk.size() < 8)
            break;
        const qint64 length = qFromLittleEndian<quint32>(chunk.constData() + 4);
        if (chunk.startsWith("fmt ")) {
            const QByteArray fmt = f.read(16);
            if (fmt.size() == 16)
                blockAlign = qFromLittleEndian<quint16>(fmt.constData() + 12);
        } else if (chunk.startsWith("data")) {
            const qint64 frame = std::max(blockAlign, 1);
            // The RIFF size counts 36 bytes more than the data in a file with the plain 44-byte
            // header, so the cap keeps both in 32 bits. With 1047 bytes, the data chunk at 36 and
            // 4-byte frames, 1003 bytes become 1000, the file ends at 1044, the RIFF size is 1036
            // and the result is 250 frames.
            qint64 data = std::min<qint64>(size - at - 8, 0xffffffffLL - 36);
            data -= data % frame;
            // Whatever follows the whole frames (a partial frame, a tag half written) goes.
            const qint64 end = at + 8 + data;
            if (end < size && !f.resize(end))
                return -1;
            if (!put(at + 4, data) || !put(4, end - 8) || !f.flush())
                return -1;
            f.close();
            // With no frame size known the frames cannot be counted. Sweep takes only 0 as empty,
            // so it keeps such a recording.
            return blockAlign > 0 ? data / blockAlign : -1;
        }
        // Chunks start at even offsets: one at 36 with length 5 has a padding byte, and the next
        // starts at 50.
        at += 8 + length + (length & 1);
    }
    return -1;
}

QList<OutputFile::Recovered> OutputFile::Sweep(const QStringList &folders) {
    QList<Found> found;
    QStringList seen;
    const QString journal = Journal();
    // Markers come first because they hold the notes; a file they name is then passed over in the
    // folder listing.
    if (!journal.isEmpty()) {
        const QDir dir(journal);
        for (const QString &name : dir.entryList({QStringLiteral("*.json")}, QDir::Files | QDir::Hidden)) {
            const QString marker = dir.filePath(name);
            const qint64 pid = name.section(QLatin1Char('-'), 1, 1).toLongLong();
            if (ProcessRuns(pid))
                continue;
            QFile file(marker);
            Found f;
            const QJsonObject object = file.open(QIODevice::ReadOnly)
                                           ? QJsonDocument::fromJson(file.readAll()).object()
                                           : QJsonObject();
            file.close();
            // A marker's text decides which file is deleted or renamed below, so the file's name
            // must carry the hidden prefix. A marker that cannot be read gives an empty object and
            // ends here too.
            if (!KindFromCode(object.value(QStringLiteral("kind")).toString(), &f.kind) ||
                !QFileInfo(object.value(QStringLiteral("temp")).toString()).fileName().startsWith(kPrefix)) {
                QFile::remove(marker); // nothing it names can be trusted
                continue;
            }
            f.temp = object.value(QStringLiteral("temp")).toString();
            f.final_ = object.value(QStringLiteral("final")).toString();
            for (auto it = object.constBegin(); it != object.constEnd(); ++it)
                if (it.key().startsWith(QLatin1String("note:")))
                    f.notes.insert(it.key().mid(5), it.value().toString());
            f.marker = marker;
            seen << f.temp;
            found << f;
        }
    }
    for (const QString &folder : folders) {
        const QDir dir(folder);
        // The hidden names start with a dot, so the listing must ask for hidden files.
        for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
            Found f;
            if (!name.startsWith(kPrefix) || ProcessRuns(PidOf(name)) || !Parse(dir.filePath(name), &f) ||
                seen.contains(f.temp))
                continue;
            seen << f.temp;
            found << f;
        }
    }

    QList<Recovered> recovered;
    for (const Found &f : found) {
        const QFileInfo temp(f.temp);
        // Only a regular file is ours; a link or a folder of that name is left alone.
        if (temp.exists() && temp.isFile() && !temp.isSymLink()) {
            if (f.kind != Kind::Recording) {
                QFile::remove(f.temp);
            } else {
                const bool wav = temp.suffix().compare(QLatin1String("wav"), Qt::CaseInsensitive) == 0;
                // Killed before any audio reached the disk: there is nothing to recover.
                if (temp.size() == 0 || (wav && RepairWav(f.temp) == 0)) {
                    QFile::remove(f.temp);
                    if (!f.marker.isEmpty())
                        QFile::remove(f.marker);
                    continue;
                }
                int error = 0;
                // The mark comes before the number: "Show.wav" becomes "Show (cut).wav", then
                // "Show (cut) (2).wav".
                const QString path = RenameToFree(f.temp, CutMarked(f.final_.isEmpty() ? f.temp : f.final_), &error);
                if (path.isEmpty())
                    continue; // kept, marker too, for a start that can do it
                recovered << Recovered{path, f.notes};
            }
        }
        // Goes last, so that a sweep stopped halfway finds the file again. A marker whose file is
        // gone is dropped here as well.
        if (!f.marker.isEmpty())
            QFile::remove(f.marker);
    }
    return recovered;
}

void OutputFile::NoteForNextStart(const QString &text) {
    const QString journal = Journal();
    if (journal.isEmpty())
        return;
    QFile file(journal + QStringLiteral("/note-%1.txt").arg(QCoreApplication::applicationPid()));
    if (file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        // TakeNotes splits at line breaks, so those within a note become spaces.
        file.write(text.toUtf8().replace('\n', ' ') + '\n');
        file.flush();
    }
}

QStringList OutputFile::TakeNotes() {
    QStringList lines;
    const QString journal = Journal();
    if (journal.isEmpty())
        return lines;
    const QDir dir(journal);
    for (const QString &name : dir.entryList({QStringLiteral("note-*.txt")}, QDir::Files)) {
        // "note-4711.txt" gives 4711. A file with this process's own number counts as an earlier
        // run's, so this must run before NoteForNextStart writes one.
        if (ProcessRuns(name.mid(5).section(QLatin1Char('.'), 0, 0).toLongLong()))
            continue;
        QFile file(dir.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            for (const QByteArray &line : file.readAll().split('\n'))
                if (!line.trimmed().isEmpty())
                    lines << QString::fromUtf8(line);
        file.remove();
    }
    return lines;
}
