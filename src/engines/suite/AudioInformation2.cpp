#include "engines/suite/AudioInformation2.h"

#include "core/TunviraError.h"
#include "engines/suite/FfmpegInput.h"
#include "engines/suite/Genres.h"
#include "engines/suite/WorkCopy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtEndian>
#include <array>
#include <optional>

#include <taglib/asffile.h>
#include <taglib/asftag.h>
#include <taglib/fileref.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tpropertymap.h>
#include <taglib/urllinkframe.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

// Tag blocks larger than this are not handed to TagLib: no real tag needs it, and a forged
// size must not make the parser allocate or walk gigabytes.
constexpr qint64 kMaxTagBytes = 64LL << 20;
constexpr qint64 kMaxFileBytes = 8LL << 30;
constexpr int kMaxRiffChunks = 4096;

TagLib::String ToTag(const QString &s) { return TagLib::String(s.toStdString(), TagLib::String::UTF8); }
QString FromTag(const TagLib::String &s) { return QString::fromStdString(s.to8Bit(true)); }
QString Native(const QString &path) { return QDir::toNativeSeparators(path); }

#ifdef Q_OS_WIN
TagLib::FileName TagPath(const QString &path) { return reinterpret_cast<const wchar_t *>(path.utf16()); }
#else
QByteArray TagPath(const QString &path) { return QFile::encodeName(path); }
#endif

enum class Kind { Mp3, Wav, Ogg, Wma, Other };

Kind KindOf(const QString &path) {
    const QString ext = QFileInfo(path).suffix().toLower();
    if (ext == "mp3" || ext == "mp2")
        return Kind::Mp3;
    if (ext == "wav")
        return Kind::Wav;
    if (ext == "ogg" || ext == "oga")
        return Kind::Ogg;
    if (ext == "wma" || ext == "asf")
        return Kind::Wma;
    return Kind::Other;
}

// ASF object GUIDs whose record counts TagLib trusts.
const char kAsfExtendedContent[16] = {'\x40', '\xA4', '\xD0', '\xD2', '\x07', '\xE3', '\xD2', '\x11',
                                      '\x97', '\xF0', '\x00', '\xA0', '\xC9', '\x5E', '\xA8', '\x50'};
const char kAsfHeaderExtension[16] = {'\xB5', '\x03', '\xBF', '\x5F', '\x2E', '\xA9', '\xCF', '\x11',
                                      '\x8E', '\xE3', '\x00', '\xC0', '\x0C', '\x20', '\x53', '\x65'};
const char kAsfMetadata[16] = {'\xEA', '\xCB', '\xF8', '\xC5', '\xAF', '\x5B', '\x77', '\x48',
                               '\x84', '\x67', '\xAA', '\x8C', '\x44', '\xFA', '\x4C', '\xCA'};
const char kAsfMetadataLibrary[16] = {'\x94', '\x1C', '\x23', '\x44', '\x98', '\x94', '\xD1', '\x49',
                                      '\xA1', '\x41', '\x1D', '\x13', '\x4E', '\x45', '\x70', '\x54'};

// Walks a list of ASF objects in bytes [at, end): every object must fit, and every list of
// records must be able to hold its stated count (TagLib 1.13 loops over forged counts).
bool PlausibleAsfObjects(const QByteArray &h, qint64 at, qint64 end, quint32 count, int depth) {
    if (end > h.size() || (count != UINT32_MAX && count > quint32((end - at) / 24 + 1)))
        return false;
    for (quint32 i = 0; i < count && at < end; ++i) {
        if (at + 24 > end)
            return false;
        const char *obj = h.constData() + at;
        const quint64 len = qFromLittleEndian<quint64>(obj + 16);
        if (len < 24 || len > quint64(end - at))
            return false;
        if (memcmp(obj, kAsfExtendedContent, 16) == 0) {
            if (len < 26 || quint64(qFromLittleEndian<quint16>(obj + 24)) * 6 > len - 26)
                return false;
        } else if (memcmp(obj, kAsfMetadata, 16) == 0 || memcmp(obj, kAsfMetadataLibrary, 16) == 0) {
            if (len < 26 || quint64(qFromLittleEndian<quint16>(obj + 24)) * 12 > len - 26)
                return false;
        } else if (memcmp(obj, kAsfHeaderExtension, 16) == 0 && depth == 0) {
            if (len < 46)
                return false;
            const quint32 dataLen = qFromLittleEndian<quint32>(obj + 42);
            if (dataLen > len - 46 || !PlausibleAsfObjects(h, at + 46, at + 46 + dataLen, UINT32_MAX, 1))
                return false;
        }
        at += qint64(len);
    }
    return true;
}

bool PlausibleAsfHeader(const QByteArray &h) {
    return h.size() >= 30 &&
           PlausibleAsfObjects(h, 30, h.size(), qFromLittleEndian<quint32>(h.constData() + 24), 0);
}

// Checks the container's own size fields before TagLib sees the file, so a forged header is
// refused with a message rather than trusted. False means "do not parse".
bool Plausible(QFile &f, Kind kind) {
    const qint64 size = f.size();
    if (size > kMaxFileBytes)
        return false;
    const QByteArray head = f.read(30);
    switch (kind) {
    case Kind::Mp3: {
        if (head.startsWith("ID3")) {
            if (head.size() < 10)
                return false;
            quint32 tagSize = 0;
            for (int i = 6; i < 10; ++i) {
                const auto b = quint8(head[i]);
                if (b & 0x80)
                    return false;
                tagSize = (tagSize << 7) | b;
            }
            return quint8(head[3]) >= 2 && quint8(head[3]) <= 4 && tagSize <= kMaxTagBytes &&
                   qint64(tagSize) + 10 <= size;
        }
        return true;
    }
    case Kind::Wav: {
        if (head.size() < 12 || !head.startsWith("RIFF") || head.mid(8, 4) != "WAVE")
            return false;
        qint64 at = 12;
        for (int n = 0; at + 8 <= size; ++n) {
            if (n > kMaxRiffChunks || !f.seek(at))
                return false;
            const QByteArray h = f.read(8);
            if (h.size() < 8)
                return false;
            const qint64 len = qFromLittleEndian<quint32>(h.constData() + 4);
            const QByteArray id = h.left(4);
            const bool last = at + 8 + len >= size;
            // A data chunk cut short (a recording that was never closed) is still readable;
            // any other chunk must fit, and tag chunks must be of a sane size.
            if (at + 8 + len > size && id != "data")
                return false;
            if ((id == "LIST" || id == "id3 " || id == "ID3 ") && len > kMaxTagBytes)
                return false;
            if (last)
                break;
            at += 8 + len + (len & 1);
        }
        return true;
    }
    case Kind::Ogg:
        return head.startsWith("OggS");
    case Kind::Wma: {
        static const char kAsfHeader[16] = {'\x30', '\x26', '\xB2', '\x75', '\x8E', '\x66', '\xCF', '\x11',
                                            '\xA6', '\xD9', '\x00', '\xAA', '\x00', '\x62', '\xCE', '\x6C'};
        if (head.size() < 30 || memcmp(head.constData(), kAsfHeader, 16) != 0)
            return false;
        const quint64 len = qFromLittleEndian<quint64>(head.constData() + 16);
        if (len < 30 || len > quint64(kMaxTagBytes) || qint64(len) > size || !f.seek(0))
            return false;
        return PlausibleAsfHeader(f.read(qint64(len)));
    }
    case Kind::Other:
        return true;
    }
    return false;
}

QString GenreFromId3v2(const QString &raw) {
    // "(17)", "17" and "(17)Rock" are genre numbers; anything else is the name itself.
    static const QRegularExpression kNumber(QStringLiteral("^\\(?(\\d{1,3})\\)?"));
    const auto m = kNumber.match(raw);
    if (m.hasMatch()) {
        const QString name = Genres::Name(m.captured(1).toInt());
        if (!name.isEmpty())
            return name;
    }
    return raw;
}

} // namespace

struct AudioInformation2::Impl {
    int year = 0, track = 0, tagVersion = 2;
    int frequency = 0, bitrate = 0, channels = 0, bitsPerSample = 0, formatTag = 0;
    qint64 duration = 0, fileSize = 0, samples = 0;
    QString formatString;
    bool booleanOption = false;
};

AudioInformation2::AudioInformation2(QObject *parent) : QObject(parent), d(new Impl) {
    // ID3v2.3 cannot hold UTF-8; UTF-16 works in both versions.
    TagLib::ID3v2::FrameFactory::instance()->setDefaultTextEncoding(TagLib::String::UTF16);
}
AudioInformation2::~AudioInformation2() = default;

namespace {

struct Values {
    QString title, artist, album, comments, copyright, url, encodedBy, composer, genre;
    int year = 0, track = 0;
};

QString FrameText(TagLib::ID3v2::Tag *tag, const char *id) {
    const auto &frames = tag->frameListMap()[id];
    return frames.isEmpty() ? QString() : FromTag(frames.front()->toString());
}

void SetFrameText(TagLib::ID3v2::Tag *tag, const char *id, const QString &text) {
    tag->removeFrames(id);
    if (text.isEmpty())
        return;
    auto *frame = new TagLib::ID3v2::TextIdentificationFrame(id, TagLib::String::UTF16);
    frame->setText(ToTag(text));
    tag->addFrame(frame);
}

Values ReadId3v2(TagLib::ID3v2::Tag *tag) {
    Values v;
    v.title = FromTag(tag->title());
    v.artist = FromTag(tag->artist());
    v.album = FromTag(tag->album());
    v.comments = FromTag(tag->comment());
    v.copyright = FrameText(tag, "TCOP");
    v.encodedBy = FrameText(tag, "TENC");
    v.composer = FrameText(tag, "TCOM");
    v.genre = GenreFromId3v2(FrameText(tag, "TCON"));
    for (auto *f : tag->frameListMap()["WXXX"])
        if (auto *u = dynamic_cast<TagLib::ID3v2::UserUrlLinkFrame *>(f); u && v.url.isEmpty())
            v.url = FromTag(u->url());
    if (v.url.isEmpty())
        for (auto *f : tag->frameListMap()["WOAR"])
            if (auto *u = dynamic_cast<TagLib::ID3v2::UrlLinkFrame *>(f); u && v.url.isEmpty())
                v.url = FromTag(u->url());
    v.year = int(tag->year());
    v.track = int(tag->track());
    return v;
}

void WriteId3v2(TagLib::ID3v2::Tag *tag, const Values &v) {
    tag->setTitle(ToTag(v.title));
    tag->setArtist(ToTag(v.artist));
    tag->setAlbum(ToTag(v.album));
    tag->setComment(ToTag(v.comments));
    SetFrameText(tag, "TCOP", v.copyright);
    SetFrameText(tag, "TENC", v.encodedBy);
    SetFrameText(tag, "TCOM", v.composer);
    SetFrameText(tag, "TCON", v.genre);
    tag->removeFrames("WXXX");
    if (!v.url.isEmpty()) {
        auto *u = new TagLib::ID3v2::UserUrlLinkFrame(TagLib::String::UTF16);
        u->setUrl(ToTag(v.url));
        tag->addFrame(u);
    }
    tag->setYear(unsigned(std::max(v.year, 0)));
    tag->setTrack(unsigned(std::max(v.track, 0)));
}

Values ReadId3v1(TagLib::ID3v1::Tag *tag) {
    Values v;
    v.title = FromTag(tag->title());
    v.artist = FromTag(tag->artist());
    v.album = FromTag(tag->album());
    v.comments = FromTag(tag->comment());
    v.genre = Genres::Name(int(tag->genreNumber()));
    v.year = int(tag->year());
    v.track = int(tag->track());
    return v;
}

void WriteId3v1(TagLib::ID3v1::Tag *tag, const Values &v) {
    tag->setTitle(ToTag(v.title));
    tag->setArtist(ToTag(v.artist));
    tag->setAlbum(ToTag(v.album));
    tag->setComment(ToTag(v.comments));
    const int genre = Genres::IndexOf(v.genre);
    tag->setGenreNumber(genre >= 0 ? unsigned(genre) : 255);
    tag->setYear(unsigned(std::max(v.year, 0)));
    tag->setTrack(unsigned(std::clamp(v.track, 0, 255)));
}

QString XiphField(TagLib::Ogg::XiphComment *x, const char *key) {
    const auto &map = x->fieldListMap();
    const auto it = map.find(key);
    return it == map.end() || it->second.isEmpty() ? QString() : FromTag(it->second.front());
}

void SetXiphField(TagLib::Ogg::XiphComment *x, const char *key, const QString &text) {
    x->removeFields(key);
    if (!text.isEmpty())
        x->addField(key, ToTag(text));
}

Values ReadXiph(TagLib::Ogg::XiphComment *x) {
    Values v;
    v.title = XiphField(x, "TITLE");
    v.artist = XiphField(x, "ARTIST");
    v.album = XiphField(x, "ALBUM");
    v.comments = XiphField(x, "COMMENT");
    if (v.comments.isEmpty())
        v.comments = XiphField(x, "DESCRIPTION");
    v.copyright = XiphField(x, "COPYRIGHT");
    v.url = XiphField(x, "URL");
    v.encodedBy = XiphField(x, "ENCODEDBY");
    v.composer = XiphField(x, "COMPOSER");
    v.genre = XiphField(x, "GENRE");
    v.year = XiphField(x, "DATE").left(4).toInt();
    v.track = XiphField(x, "TRACKNUMBER").section('/', 0, 0).toInt();
    return v;
}

void WriteXiph(TagLib::Ogg::XiphComment *x, const Values &v) {
    SetXiphField(x, "TITLE", v.title);
    SetXiphField(x, "ARTIST", v.artist);
    SetXiphField(x, "ALBUM", v.album);
    x->removeFields("DESCRIPTION");
    SetXiphField(x, "COMMENT", v.comments);
    SetXiphField(x, "COPYRIGHT", v.copyright);
    SetXiphField(x, "URL", v.url);
    SetXiphField(x, "ENCODEDBY", v.encodedBy);
    SetXiphField(x, "COMPOSER", v.composer);
    SetXiphField(x, "GENRE", v.genre);
    SetXiphField(x, "DATE", v.year > 0 ? QString::number(v.year) : QString());
    SetXiphField(x, "TRACKNUMBER", v.track > 0 ? QString::number(v.track) : QString());
}

QString AsfText(TagLib::ASF::Tag *t, const char *name) {
    const auto &map = t->attributeListMap();
    const auto it = map.find(name);
    return it == map.end() || it->second.isEmpty() ? QString() : FromTag(it->second.front().toString());
}

void SetAsfText(TagLib::ASF::Tag *t, const char *name, const QString &text) {
    t->removeItem(name);
    if (!text.isEmpty())
        t->setAttribute(name, TagLib::ASF::Attribute(ToTag(text)));
}

Values ReadAsf(TagLib::ASF::Tag *t) {
    Values v;
    v.title = FromTag(t->title());
    v.artist = FromTag(t->artist());
    v.album = FromTag(t->album());
    v.comments = FromTag(t->comment());
    v.copyright = FromTag(t->copyright());
    v.url = AsfText(t, "WM/AuthorURL");
    v.encodedBy = AsfText(t, "WM/EncodedBy");
    v.composer = AsfText(t, "WM/Composer");
    v.genre = GenreFromId3v2(FromTag(t->genre()));
    v.year = int(t->year());
    v.track = int(t->track());
    return v;
}

void WriteAsf(TagLib::ASF::Tag *t, const Values &v) {
    t->setTitle(ToTag(v.title));
    t->setArtist(ToTag(v.artist));
    t->setAlbum(ToTag(v.album));
    t->setComment(ToTag(v.comments));
    t->setCopyright(ToTag(v.copyright));
    SetAsfText(t, "WM/AuthorURL", v.url);
    SetAsfText(t, "WM/EncodedBy", v.encodedBy);
    SetAsfText(t, "WM/Composer", v.composer);
    t->setGenre(ToTag(v.genre));
    t->setYear(unsigned(std::max(v.year, 0)));
    t->setTrack(unsigned(std::max(v.track, 0)));
}

Values ReadInfo(TagLib::RIFF::Info::Tag *t) {
    Values v;
    v.title = FromTag(t->title());
    v.artist = FromTag(t->artist());
    v.album = FromTag(t->album());
    v.comments = FromTag(t->comment());
    v.genre = FromTag(t->genre());
    v.copyright = FromTag(t->fieldText("ICOP"));
    v.encodedBy = FromTag(t->fieldText("ITCH"));
    v.composer = FromTag(t->fieldText("IMUS"));
    v.year = int(t->year());
    v.track = int(t->track());
    return v;
}

void WriteInfo(TagLib::RIFF::Info::Tag *t, const Values &v) {
    t->setTitle(ToTag(v.title));
    t->setArtist(ToTag(v.artist));
    t->setAlbum(ToTag(v.album));
    t->setComment(ToTag(v.comments));
    t->setGenre(ToTag(v.genre));
    t->setFieldText("ICOP", ToTag(v.copyright));
    t->setFieldText("ITCH", ToTag(v.encodedBy));
    t->setFieldText("IMUS", ToTag(v.composer));
    t->setYear(unsigned(std::max(v.year, 0)));
    t->setTrack(unsigned(std::max(v.track, 0)));
}

Values ReadGeneric(TagLib::File *file) {
    Values v;
    if (TagLib::Tag *t = file->tag()) {
        v.title = FromTag(t->title());
        v.artist = FromTag(t->artist());
        v.album = FromTag(t->album());
        v.comments = FromTag(t->comment());
        v.genre = FromTag(t->genre());
        v.year = int(t->year());
        v.track = int(t->track());
    }
    const TagLib::PropertyMap props = file->properties();
    auto prop = [&props](const char *key) {
        const auto it = props.find(key);
        return it == props.end() || it->second.isEmpty() ? QString() : FromTag(it->second.front());
    };
    v.copyright = prop("COPYRIGHT");
    v.url = prop("URL");
    v.encodedBy = prop("ENCODEDBY");
    v.composer = prop("COMPOSER");
    return v;
}

void WriteGeneric(TagLib::File *file, const Values &v) {
    TagLib::PropertyMap props = file->properties();
    auto set = [&props](const char *key, const QString &text) {
        if (text.isEmpty())
            props.erase(key);
        else
            props.replace(key, TagLib::StringList(ToTag(text)));
    };
    set("TITLE", v.title);
    set("ARTIST", v.artist);
    set("ALBUM", v.album);
    set("COMMENT", v.comments);
    set("GENRE", v.genre);
    set("COPYRIGHT", v.copyright);
    set("URL", v.url);
    set("ENCODEDBY", v.encodedBy);
    set("COMPOSER", v.composer);
    set("DATE", v.year > 0 ? QString::number(v.year) : QString());
    set("TRACKNUMBER", v.track > 0 ? QString::number(v.track) : QString());
    file->setProperties(props);
}

bool Empty(const Values &v) {
    return v.title.isEmpty() && v.artist.isEmpty() && v.album.isEmpty() && v.comments.isEmpty() &&
           v.genre.isEmpty() && v.year == 0 && v.track == 0;
}

// Tags a WAV that has no ID3 chunk and at most one INFO list, lying before its audio (what
// our own encoder writes), by appending the chunks TagLib would write and patching the RIFF
// size. TagLib would first remove that list and so move every byte of audio behind it; here it
// becomes a JUNK chunk of the same size instead, and its other fields (the encoder's name)
// carry over into the new list just as TagLib keeps them. Returns false, having changed
// nothing, when the file is not of that shape; the caller then leaves it to TagLib.
bool AppendWavTags(const QString &path, const Values &v) {
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite))
        return false;
    const qint64 size = f.size();
    const QByteArray head = f.read(12);
    if (head.size() < 12 || !head.startsWith("RIFF") || head.mid(8, 4) != "WAVE" ||
        qint64(qFromLittleEndian<quint32>(head.constData() + 4)) + 8 != size)
        return false;
    qint64 at = 12, infoAt = -1;
    QByteArray infoBody;
    bool data = false;
    for (int n = 0; at < size; ++n) {
        if (n > kMaxRiffChunks || at + 8 > size || !f.seek(at))
            return false;
        const QByteArray h = f.read(12);
        if (h.size() < 8)
            return false;
        const qint64 len = qFromLittleEndian<quint32>(h.constData() + 4);
        const QByteArray id = h.left(4);
        if (at + 8 + len > size || id == "ID3 " || id == "id3 ")
            return false;
        if (id == "data")
            data = true;
        if (id == "LIST" && h.mid(8, 4) == "INFO") {
            if (infoAt >= 0 || data || len > kMaxTagBytes)
                return false;
            infoAt = at;
            infoBody = f.read(len - 4);
            if (infoBody.size() != len - 4)
                return false;
            infoBody.prepend("INFO");
        }
        at += 8 + len + (len & 1);
    }
    if (!data || at != size)
        return false;

    TagLib::ID3v2::Tag id3;
    WriteId3v2(&id3, v);
    // TagLib only takes the list as a tag past its 12th byte; a shorter one is dropped alike.
    TagLib::RIFF::Info::Tag info(infoBody.size() > 12 ? TagLib::ByteVector(infoBody.constData(), unsigned(infoBody.size()))
                                                      : TagLib::ByteVector());
    WriteInfo(&info, v);
    QByteArray tail;
    auto chunk = [&tail](const char *id, const TagLib::ByteVector &body) {
        tail.append(id, 4);
        const quint32 len = qToLittleEndian(quint32(body.size()));
        tail.append(reinterpret_cast<const char *>(&len), 4);
        tail.append(body.data(), qsizetype(body.size()));
        if (body.size() & 1)
            tail.append('\0');
    };
    if (!id3.isEmpty())
        chunk("ID3 ", id3.render(TagLib::ID3v2::v3));
    if (!info.isEmpty())
        chunk("LIST", info.render());
    if (tail.isEmpty())
        return true;
    if (size + tail.size() - 8 > qint64(UINT32_MAX))
        return false;
    // Audio and header stay valid at every step: the new chunks lie past the old RIFF size until
    // it is patched, and the old list is retired last.
    const quint32 riff = qToLittleEndian(quint32(size + tail.size() - 8));
    if (!f.seek(size) || f.write(tail) != tail.size() || !f.flush()) {
        // Nothing but the tail was touched: cut it off again, and the file is as it was.
        const QString why = f.errorString();
        f.resize(size);
        throw TunviraError(QStringLiteral("The tags could not be written into %1: %2").arg(Native(path), why));
    }
    if (!f.seek(4) || f.write(reinterpret_cast<const char *>(&riff), 4) != 4)
        throw TunviraError(QStringLiteral("The tags could not be written into %1: %2").arg(Native(path), f.errorString()));
    if (infoAt >= 0 && !info.isEmpty() && (!f.seek(infoAt) || f.write("JUNK", 4) != 4))
        throw TunviraError(QStringLiteral("The tags could not be written into %1: %2").arg(Native(path), f.errorString()));
    if (!f.flush())
        throw TunviraError(QStringLiteral("The tags could not be written into %1: %2").arg(Native(path), f.errorString()));
    return true;
}

// Opens the file, checks its structure, and refuses what TagLib should not parse.
void CheckFile(const QString &path, Kind kind) {
    const QFileInfo info(path);
    if (!info.exists())
        throw TunviraError(QStringLiteral("The file %1 does not exist.").arg(Native(path)));
    if (!info.isFile())
        throw TunviraError(QStringLiteral("%1 is not a file.").arg(Native(path)));
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw TunviraError(QStringLiteral("%1 cannot be opened: %2").arg(Native(path), f.errorString()));
    if (!Plausible(f, kind))
        throw TunviraError(QStringLiteral("%1 is damaged or not the kind of file its name says; its tags cannot be read.")
                               .arg(Native(path)));
}

} // namespace

void AudioInformation2::ReadFrom(const QString &path) {
    infoTitle.clear(), infoArtist.clear(), infoAlbum.clear(), infoComments.clear();
    infoCopyright.clear(), infoURL.clear(), infoEncodedBy.clear(), infoComposer.clear();
    infoGenreS.clear();
    *d = Impl{0, 0, d->tagVersion, 0, 0, 0, 0, 0, 0, 0, 0, {}, d->booleanOption};

    const Kind kind = KindOf(path);
    CheckFile(path, kind);
    d->fileSize = QFileInfo(path).size();

    Values v;
    bool valid = false;
    const auto name = TagPath(path);
    switch (kind) {
    case Kind::Mp3: {
        TagLib::MPEG::File f(name, false);
        valid = f.isValid();
        if (valid && f.hasID3v2Tag())
            v = ReadId3v2(f.ID3v2Tag());
        if (valid && Empty(v) && f.hasID3v1Tag())
            v = ReadId3v1(f.ID3v1Tag());
        break;
    }
    case Kind::Wav: {
        TagLib::RIFF::WAV::File f(name, false);
        valid = f.isValid();
        if (valid && f.hasID3v2Tag())
            v = ReadId3v2(f.ID3v2Tag());
        if (valid && Empty(v) && f.hasInfoTag())
            v = ReadInfo(f.InfoTag());
        break;
    }
    case Kind::Ogg: {
        TagLib::Ogg::Vorbis::File f(name, false);
        valid = f.isValid() && f.tag();
        if (valid)
            v = ReadXiph(f.tag());
        break;
    }
    case Kind::Wma: {
        TagLib::ASF::File f(name, false);
        valid = f.isValid() && f.tag();
        if (valid)
            v = ReadAsf(f.tag());
        break;
    }
    case Kind::Other: {
        TagLib::FileRef f(name, false);
        valid = !f.isNull() && f.file()->isValid();
        if (valid)
            v = ReadGeneric(f.file());
        break;
    }
    }

    // Audio facts from FFmpeg, the same reader that plays the file.
    int stream = -1;
    QString error;
    AVFormatContext *fmt = FfmpegInput::OpenAudio(path, &stream, &error);
    if (!valid && !fmt)
        throw TunviraError(QStringLiteral("%1 is not an audio file whose tags can be read.").arg(Native(path)));
    if (fmt) {
        const AVStream *st = fmt->streams[stream];
        const AVCodecParameters *par = st->codecpar;
        d->frequency = par->sample_rate;
        d->channels = par->ch_layout.nb_channels;
        d->bitrate = int(par->bit_rate > 0 ? par->bit_rate : std::max<int64_t>(fmt->bit_rate, 0));
        if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
            d->duration = av_rescale_q(st->duration, st->time_base, AVRational{1, 1000});
        else if (fmt->duration != AV_NOPTS_VALUE && fmt->duration > 0)
            d->duration = fmt->duration / 1000;
        d->samples = d->duration * d->frequency / 1000;
        // PCM keeps its own sample size; compressed audio is decoded to 16 bits.
        d->bitsPerSample = par->bits_per_coded_sample > 0 && par->bits_per_raw_sample >= 0 &&
                                   avcodec_descriptor_get(par->codec_id) &&
                                   (avcodec_descriptor_get(par->codec_id)->props & AV_CODEC_PROP_LOSSLESS)
                               ? par->bits_per_coded_sample
                               : par->bits_per_raw_sample > 0 ? par->bits_per_raw_sample : 16;
        d->formatTag = int(par->codec_tag && kind == Kind::Wav
                               ? par->codec_tag
                               : av_codec_get_tag(std::array{avformat_get_riff_audio_tags(), (const AVCodecTag *)nullptr}.data(),
                                                  par->codec_id));
        const AVCodecDescriptor *desc = avcodec_descriptor_get(par->codec_id);
        const QString channelText = d->channels == 1   ? QStringLiteral("Mono")
                                    : d->channels == 2 ? QStringLiteral("Stereo")
                                                       : QStringLiteral("%1 channels").arg(d->channels);
        d->formatString = QStringLiteral("%1, %2 Hz, %3 kbps, %4")
                              .arg(desc ? QString::fromUtf8(desc->long_name) : QStringLiteral("Unknown"))
                              .arg(d->frequency)
                              .arg(d->bitrate / 1000)
                              .arg(channelText);
        avformat_close_input(&fmt);
    }

    infoTitle = v.title;
    infoArtist = v.artist;
    infoAlbum = v.album;
    infoComments = v.comments;
    infoCopyright = v.copyright;
    infoURL = v.url;
    infoEncodedBy = v.encodedBy;
    infoComposer = v.composer;
    infoGenreS = v.genre;
    d->year = v.year;
    d->track = v.track;
}

void AudioInformation2::WriteTo(const QString &path) {
    const Kind kind = KindOf(path);
    CheckFile(path, kind);
    Values v{infoTitle, infoArtist, infoAlbum, infoComments, infoCopyright, infoURL,
             infoEncodedBy, infoComposer, infoGenreS, d->year, d->track};
    // Appending to a WAV keeps its audio and header valid at every step, so it needs no copy.
    if (kind == Kind::Wav && AppendWavTags(path, v))
        return;
    // Every other edit goes through a copy renamed over the file at the end: TagLib rewrites
    // in place, and a full disk or a kill half-way would leave the user's file damaged.
    std::optional<WorkCopy> work;
    bool valid = false, saved = false;
    switch (kind) {
    case Kind::Mp3: {
        QByteArray prefix;
        {
            TagLib::MPEG::File f(TagPath(path), false);
            valid = f.isValid();
            if (!valid)
                break;
            // A file with no tags at all (a fresh encoding) gets exactly the ID3v2 tag TagLib would
            // render, put in front while copying rather than by TagLib's small in-place steps.
            if (d->tagVersion != 1 && !f.hasID3v1Tag() && !f.hasID3v2Tag() && !f.hasAPETag() &&
                f.firstFrameOffset() == 0) {
                TagLib::ID3v2::Tag *tag = f.ID3v2Tag(true);
                WriteId3v2(tag, v);
                saved = true;
                if (tag->isEmpty())
                    return; // nothing to write
                const TagLib::ByteVector bytes = tag->render(TagLib::ID3v2::v3);
                prefix = QByteArray(bytes.data(), qsizetype(bytes.size()));
            }
        }
        if (!prefix.isEmpty()) {
            work.emplace(path, prefix);
            break;
        }
        work.emplace(path);
        TagLib::MPEG::File f(TagPath(work->Path()), false);
        // The chosen version is written; a tag of the other version already in the file is
        // kept up to date rather than left stale or removed.
        int tags = 0;
        if (d->tagVersion == 1 || f.hasID3v1Tag()) {
            WriteId3v1(f.ID3v1Tag(true), v);
            tags |= TagLib::MPEG::File::ID3v1;
        }
        if (d->tagVersion != 1 || f.hasID3v2Tag()) {
            WriteId3v2(f.ID3v2Tag(true), v);
            tags |= TagLib::MPEG::File::ID3v2;
        }
        saved = f.save(tags, TagLib::File::StripNone, TagLib::ID3v2::v3, TagLib::File::DoNotDuplicate);
        break;
    }
    case Kind::Wav: {
        work.emplace(path);
        TagLib::RIFF::WAV::File f(TagPath(work->Path()), false);
        valid = f.isValid();
        if (!valid)
            break;
        WriteId3v2(f.ID3v2Tag(), v);
        WriteInfo(f.InfoTag(), v);
        saved = f.save(TagLib::RIFF::WAV::File::AllTags, TagLib::File::StripNone, TagLib::ID3v2::v3);
        break;
    }
    case Kind::Ogg: {
        work.emplace(path);
        TagLib::Ogg::Vorbis::File f(TagPath(work->Path()), false);
        valid = f.isValid() && f.tag();
        if (valid) {
            WriteXiph(f.tag(), v);
            saved = f.save();
        }
        break;
    }
    case Kind::Wma: {
        work.emplace(path);
        TagLib::ASF::File f(TagPath(work->Path()), false);
        valid = f.isValid() && f.tag();
        if (valid) {
            WriteAsf(f.tag(), v);
            saved = f.save();
        }
        break;
    }
    case Kind::Other: {
        work.emplace(path);
        TagLib::FileRef f(TagPath(work->Path()), false);
        valid = !f.isNull() && f.file()->isValid();
        if (valid) {
            WriteGeneric(f.file(), v);
            saved = f.save();
        }
        break;
    }
    }
    if (!valid)
        throw TunviraError(QStringLiteral("%1 is not an audio file whose tags can be written.").arg(Native(path)));
    if (!saved)
        throw TunviraError(QStringLiteral("The tags could not be written into %1.").arg(Native(path)));
    if (work)
        work->Commit();
}

void AudioInformation2::ClearTags() {
    infoTitle.clear(), infoArtist.clear(), infoAlbum.clear(), infoComments.clear();
    infoCopyright.clear(), infoURL.clear(), infoEncodedBy.clear(), infoComposer.clear();
    infoGenreS.clear();
    d->year = 0;
    d->track = 0;
}

int AudioInformation2::GetGenreIndex() const { return Genres::IndexOf(infoGenreS); }
void AudioInformation2::SetGenreIndex(int index) { infoGenreS = Genres::Name(index); }
int AudioInformation2::GetYear() const { return d->year; }
void AudioInformation2::SetYear(int year) { d->year = year; }
int AudioInformation2::GetTrack() const { return d->track; }
void AudioInformation2::SetTrack(int track) { d->track = track; }
void AudioInformation2::SetTagVersion(int version) { d->tagVersion = version == 1 ? 1 : 2; }
QString AudioInformation2::GetGenreName(int index) { return Genres::Name(index); }
int AudioInformation2::GenreCount() { return Genres::Count(); }
int AudioInformation2::GetFrequency() const { return d->frequency; }
int AudioInformation2::GetBitrate() const { return d->bitrate; }
qint64 AudioInformation2::GetDuration() const { return d->duration; }
qint64 AudioInformation2::GetFileSize() const { return d->fileSize; }
qint64 AudioInformation2::GetSamples() const { return d->samples; }
int AudioInformation2::GetChannels() const { return d->channels; }
int AudioInformation2::GetBitsPerSample() const { return d->bitsPerSample; }
int AudioInformation2::GetFormatTag() const { return d->formatTag; }
QString AudioInformation2::GetFormatString() const { return d->formatString; }
void AudioInformation2::SetBooleanOption(bool value) { d->booleanOption = value; }
