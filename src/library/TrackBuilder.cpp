#include "library/TrackBuilder.h"

#include "engines/suite/AudioInformation2.h"
#include "engines/suite/TagScan.h"
#include "core/OutputFile.h"
#include "core/TunviraError.h"
#include "library/Id3v1Reader.h"
#include "library/OggCommentReader.h"
#include "library/WmaInfoReader.h"

#include <QDir>
#include <QFile>
#include <QDirIterator>
#include <algorithm>
#include <QFileInfo>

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
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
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
    const QDir dir(folder);
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort);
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
    return records;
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

TrackRecord BuildTrackRecord(const QString &path, const QString &extension, AudioInformation2 &info) {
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
    r.Path = path;
    return WithFallbacks(r);
}

} // namespace TrackBuilder
