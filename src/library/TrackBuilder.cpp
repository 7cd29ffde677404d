#include "library/TrackBuilder.h"

#include "core/AnsiText.h"
#include "core/TunviraError.h"
#include "engines/suite/AudioInformation2.h"
#include "engines/suite/TagScan.h"
#include "core/OutputFile.h"
#include "library/Id3v1Reader.h"
#include "library/OggCommentReader.h"
#include "library/WmaInfoReader.h"

#include <QDir>
#include <QFile>
#include <QDirIterator>
#include <algorithm>
#include <QFileInfo>
#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace TrackBuilder {

bool Supported(const QString &extension) {
    static const QStringList kExtensions = {".mp3", ".mp2", ".ogg", ".wma", ".wav", ".flac", ".m4a", ".opus"};
    return kExtensions.contains(extension);
}

bool SupportedForScan(const QString &extension) {
    return Supported(extension) || (Supported(extension.toLower()) && extension == extension.toUpper());
}

QStringList AudioFilesUnder(const QString &folder) {
    QStringList files;
    // Not QDir::System: that brings in FIFOs, sockets and devices, whose open can block.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo entry = it.nextFileInfo();
        if (!OutputFile::IsTempName(entry.fileName()) && Supported(QLatin1Char('.') + entry.suffix().toLower()))
            files << entry.filePath();
    }
    // Folder by folder, then by name, the way a file manager lists an album.
    std::sort(files.begin(), files.end(), [](const QString &a, const QString &b) {
        const QString folderA = QFileInfo(a).path(), folderB = QFileInfo(b).path();
        return folderA != folderB ? folderA < folderB : a < b;
    });
    return files;
}

std::vector<TrackRecord> ScanFolderRecords(const QString &folder, AudioInformation2 &info) {
    std::vector<TrackRecord> records;
#ifdef Q_OS_UNIX
    // Listed by the names' bytes: a name that is not valid UTF-8 (an old Latin-1 name) has no
    // QString that opens it, and would be passed over without a word.
    const QByteArray base = QFile::encodeName(QDir(folder).path());
    DIR *dir = ::opendir(base.constData());
    if (!dir)
        return records;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        const int dot = name.lastIndexOf('.');
        const QString ext = dot >= 0 ? QString::fromLatin1(name.mid(dot)) : QString();
        if (!SupportedForScan(ext) || OutputFile::IsTempName(QFile::decodeName(name)))
            continue; // an output still being written (or a killed run's) is no track
        // Regular files only (links followed): a FIFO, socket or device is never opened.
        struct stat st {};
        if (::fstatat(::dirfd(dir), name.constData(), &st, 0) != 0 || !S_ISREG(st.st_mode))
            continue;
        const QByteArray path = base + '/' + name;
        try {
            if (QFile::encodeName(QFile::decodeName(path)) == path)
                records.push_back(BuildTrackRecord(QFile::decodeName(path), ext, info));
            else
                records.push_back(BuildTrackRecordFromBytes(path, ext, info));
        } catch (const TunviraError &) {
            // A file that cannot be read is skipped; the scan goes on.
        }
    }
    ::closedir(dir);
#else
    const QDir dir(folder);
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden, QDir::NoSort);
    records.reserve(size_t(names.size()));
    for (const QString &name : names) {
        const int dot = name.lastIndexOf(QLatin1Char('.'));
        const QString ext = dot >= 0 ? name.mid(dot) : QString();
        if (!SupportedForScan(ext) || OutputFile::IsTempName(name))
            continue; // an output still being written (or a killed run's) is no track
        try {
            records.push_back(BuildTrackRecord(dir.filePath(name), ext, info));
        } catch (const TunviraError &) {
            // A file that cannot be read is skipped; the scan goes on.
        }
    }
#endif
    return records;
}

QStringList UnshownAudioNames(const QString &folder) {
    QStringList names;
#ifdef Q_OS_UNIX
    DIR *dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return names;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        const int dot = name.lastIndexOf('.');
        if (dot < 0 || !Supported(QString::fromLatin1(name.mid(dot)).toLower()))
            continue;
        if (QFile::encodeName(QFile::decodeName(name)) != name)
            names << AnsiText::Decode(name);
    }
    ::closedir(dir);
    names.sort();
#else
    Q_UNUSED(folder);
#endif
    return names;
}

QString CleanTagText(const QString &text) {
    QString clean = text;
    for (QChar &c : clean)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = QLatin1Char(' ');
    // Fixed-width tag fields come padded with blanks (and NULs, now blanks too).
    return clean.trimmed();
}

TrackRecord WithFallbacks(TrackRecord r) {
    r.Genre = CleanTagText(r.Genre);
    r.Title = CleanTagText(r.Title);
    r.Artist = CleanTagText(r.Artist);
    r.Album = CleanTagText(r.Album);
    if (r.Artist.isEmpty())
        r.Artist = QStringLiteral("Unknown Artist");
    if (r.Album.isEmpty())
        r.Album = QStringLiteral("Unknown Album");
    if (r.Title.isEmpty())
        r.Title = QFileInfo(r.Path).fileName();
    return r.Stored();
}

void CheckRegularFile(const QString &path) {
#ifdef Q_OS_UNIX
    // Asked before any reader opens it: opening a FIFO with no writer never returns.
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return; // the reader's own open says why
    if (S_ISREG(st.st_mode))
        return;
    const char *what = S_ISFIFO(st.st_mode)                         ? "a named pipe (FIFO)"
                       : S_ISSOCK(st.st_mode)                       ? "a socket"
                       : S_ISDIR(st.st_mode)                        ? "a folder"
                       : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? "a device"
                                                                    : "not a regular file";
    throw TunviraError(QStringLiteral("\"%1\" is %2, not an audio file; it was not read.")
                           .arg(QDir::toNativeSeparators(path), QLatin1String(what)));
#else
    Q_UNUSED(path);
#endif
}

namespace {

// The four texts from the file at readPath, by the reader for the extension; no path, no
// fallbacks.
TrackRecord ReadTags(const QString &path, const QString &extension, AudioInformation2 &info) {
    TrackRecord r;
    const QString ext = extension.toLower();
    if (ext == QLatin1String(".mp3") || ext == QLatin1String(".mp2")) {
        // Unbuffered: the 128 bytes are one read, and a folder scan reads thousands of them.
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            throw TunviraError(QStringLiteral("Cannot open file \"%1\". %2").arg(path, file.errorString()));
        const Id3v1Tag tag = Id3v1::ReadId3v1(file);
        r.Title = tag.Title;
        r.Artist = tag.Artist;
        r.Album = tag.Album;
        r.Genre = Id3v1::GenreName(tag.Genre);
        // Most MP3s made today carry only ID3v2; its genre, when it names none, stays the
        // one a file without ID3v1 has always got.
        if (!tag.Found && file.seek(0)) {
            const TagScan::Tags modern = TagScan::Read(file, ext, path);
            r.Title = modern.Title;
            r.Artist = modern.Artist;
            r.Album = modern.Album;
            if (!modern.Genre.isEmpty())
                r.Genre = modern.Genre;
        }
    } else if (TagScan::CanRead(ext)) {
        const TagScan::Tags tag = TagScan::ReadFile(path, ext);
        r.Title = tag.Title;
        r.Artist = tag.Artist;
        r.Album = tag.Album;
        r.Genre = tag.Genre;
    } else if (ext == QLatin1String(".ogg")) {
        try {
            const OGGTag tag = OggComments::ReadOggComments(path);
            r.Title = tag.Title;
            r.Artist = tag.Artist;
            r.Album = tag.Album;
            r.Genre = tag.Genre;
        } catch (const TunviraError &notVorbis) {
            // Many tools name Opus files .ogg; the Vorbis reader's error stands for anything else.
            TagScan::Tags opus;
            try {
                opus = TagScan::ReadFile(path, QStringLiteral(".opus"));
            } catch (const TunviraError &) {
                throw notVorbis;
            }
            r.Title = opus.Title;
            r.Artist = opus.Artist;
            r.Album = opus.Album;
            r.Genre = opus.Genre;
        }
    } else if (ext == QLatin1String(".wma")) {
        const WmaInfo tag = WmaInfoReader::ReadWmaInfo(path);
        r.Title = tag.WmaTitle;
        r.Artist = tag.WmaArtist;
        r.Album = tag.WmaAlbum;
        r.Genre = tag.WmaGenre;
    } else if (ext == QLatin1String(".wav")) {
        info.ReadFrom(path);
        r.Genre = info.infoGenreS;
        r.Title = info.infoTitle;
        r.Artist = info.infoArtist;
        r.Album = info.infoAlbum;
    }
    return r;
}

} // namespace

TrackRecord BuildTrackRecord(const QString &path, const QString &extension, AudioInformation2 &info) {
    CheckRegularFile(path);
    TrackRecord r = ReadTags(path, extension, info);
    r.Path = path;
    return WithFallbacks(r);
}

#ifdef Q_OS_UNIX
TrackRecord BuildTrackRecordFromBytes(const QByteArray &path, const QString &extension, AudioInformation2 &info) {
    const QString shown = AnsiText::Decode(path);
    // Opened once by its bytes (never waiting, should it be a FIFO by now); the readers take
    // the descriptor's name under /proc, which every one of them can open.
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw TunviraError(
            QStringLiteral("Cannot open file \"%1\". %2").arg(shown, QString::fromLocal8Bit(std::strerror(errno))));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        throw TunviraError(QStringLiteral("\"%1\" is not a regular file; it was not read.").arg(shown));
    TrackRecord r = ReadTags(QStringLiteral("/proc/self/fd/%1").arg(fd), extension, info);
    r.Path = shown;
    r.StoredPath = path;
    return WithFallbacks(r);
}
#endif

} // namespace TrackBuilder
