/*
 * Carries nine texts, a year and a track number between one plain set of values and six kinds of
 * tag storage, with a read and a write half for each kind. Readers start from a fresh set, so a
 * field that is not there comes back empty or 0. Writers take the set as the full truth: an empty
 * text replaces or removes what was stored, so a caller has to read, change and write back the
 * set, not pass only what changed. Nothing is saved here; changes stay in the TagLib objects until
 * the caller saves the file.
 */
#include "engines/suite/TagFields.h"

#include "engines/suite/Genres.h"

#include <QRegularExpression>
#include <algorithm>

#include <taglib/asftag.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tfile.h>
#include <taglib/tpropertymap.h>
#include <taglib/urllinkframe.h>
#include <taglib/xiphcomment.h>

namespace TagFields {

// toStdString gives UTF-8 bytes and TagLib must be told so: by default it takes them as Latin-1,
// and "é", two bytes in UTF-8, would turn into two characters.
TagLib::String ToTag(const QString &s) { return TagLib::String(s.toStdString(), TagLib::String::UTF8); }
QString FromTag(const TagLib::String &s) { return QString::fromStdString(s.to8Bit(true)); }

static QString GenreFromId3v2(const QString &raw) {
    // "(17)", "17" and "(17)Rock" are genre numbers; anything else ("80s") is the name itself.
    static const QRegularExpression kNumber(QStringLiteral("^\\((\\d{1,3})\\)|^(\\d{1,3})$"));
    // Only one of the two groups can match and the other is captured empty, so joining them gives
    // the number: "(17)Rock" gives "17" + "", and "17" gives "" + "17". The second pattern wants
    // the whole text to be one to three digits, so "1999" stays text.
    const auto m = kNumber.match(raw);
    if (m.hasMatch()) {
        const QString name = Genres::Name((m.captured(1) + m.captured(2)).toInt());
        if (!name.isEmpty())
            return name;
    }
    // Also reached when the genre list has no name for the number, so the stored text is shown and
    // not an empty genre.
    return raw;
}

static QString FrameText(TagLib::ID3v2::Tag *tag, const char *id) {
    const auto &frames = tag->frameListMap()[id];
    return frames.isEmpty() ? QString() : FromTag(frames.front()->toString());
}

static void SetFrameText(TagLib::ID3v2::Tag *tag, const char *id, const QString &text) {
    // Removal comes first and takes every frame with this id, so at most one is left, and an empty
    // text means no frame at all.
    tag->removeFrames(id);
    if (text.isEmpty())
        return;
    auto *frame = new TagLib::ID3v2::TextIdentificationFrame(id, TagLib::String::UTF16);
    frame->setText(ToTag(text));
    // The tag owns the frame from here on and deletes it, so it must not be freed here.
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
    // Of several WXXX frames the first with a non-empty address wins. The cast is needed because
    // the map hands out plain Frame pointers; a frame of another class is skipped. WOAR is asked
    // only if this finds nothing.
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
    // Clamped before the cast, because -1 would become 4294967295. In TagLib a 0 here drops the
    // year or track frame.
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
    // ID3v1 keeps the genre as one byte, so only names in the genre list can be stored. A negative
    // index means the name is not listed, and 255 is written, the usual mark for no genre.
    const int genre = Genres::IndexOf(v.genre);
    tag->setGenreNumber(genre >= 0 ? unsigned(genre) : 255);
    tag->setYear(unsigned(std::max(v.year, 0)));
    // The track also has a single byte, so 300 is stored as 255 rather than wrapping to 44.
    tag->setTrack(unsigned(std::clamp(v.track, 0, 255)));
}

static QString XiphField(TagLib::Ogg::XiphComment *x, const char *key) {
    const auto &map = x->fieldListMap();
    const auto it = map.find(key);
    return it == map.end() || it->second.isEmpty() ? QString() : FromTag(it->second.front());
}

static void SetXiphField(TagLib::Ogg::XiphComment *x, const char *key, const QString &text) {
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
    // Dates may be longer than a year: "2004-05-01" is cut to "2004". Text that is no number gives
    // 0, the value for no year.
    v.year = XiphField(x, "DATE").left(4).toInt();
    // "3/12" keeps the part before the slash, 3; a plain "3" passes unchanged.
    v.track = XiphField(x, "TRACKNUMBER").section('/', 0, 0).toInt();
    return v;
}

void WriteXiph(TagLib::Ogg::XiphComment *x, const Values &v) {
    SetXiphField(x, "TITLE", v.title);
    SetXiphField(x, "ARTIST", v.artist);
    SetXiphField(x, "ALBUM", v.album);
    // Without this, clearing the comment would not last: ReadXiph would find no COMMENT and fall
    // back to the old DESCRIPTION.
    x->removeFields("DESCRIPTION");
    SetXiphField(x, "COMMENT", v.comments);
    SetXiphField(x, "COPYRIGHT", v.copyright);
    SetXiphField(x, "URL", v.url);
    SetXiphField(x, "ENCODEDBY", v.encodedBy);
    SetXiphField(x, "COMPOSER", v.composer);
    SetXiphField(x, "GENRE", v.genre);
    // A year or track of 0 or less becomes an empty text, which removes the field instead of
    // storing "0".
    SetXiphField(x, "DATE", v.year > 0 ? QString::number(v.year) : QString());
    SetXiphField(x, "TRACKNUMBER", v.track > 0 ? QString::number(v.track) : QString());
}

static QString AsfText(TagLib::ASF::Tag *t, const char *name) {
    const auto &map = t->attributeListMap();
    const auto it = map.find(name);
    return it == map.end() || it->second.isEmpty() ? QString() : FromTag(it->second.front().toString());
}

static void SetAsfText(TagLib::ASF::Tag *t, const char *name, const QString &text) {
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
    // The text may be an ID3-style number, so it goes through the same lookup as TCON.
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
    SetAsfText(t, "WM/Genre", v.genre);
    // TagLib writes a zero as "WM/Year" 0 and "WM/TrackNumber" 0, which players show; no
    // year or track is no attribute.
    t->removeItem("WM/Year");
    if (v.year > 0)
        t->setYear(unsigned(v.year));
    t->removeItem("WM/TrackNumber");
    if (v.track > 0)
        t->setTrack(unsigned(v.track));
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

// INFO texts carry no character set: Windows readers take them in the system's code page,
// FFmpeg and TagLib as UTF-8, and FFmpeg then ignores the ID3 chunk. Only plain ASCII reads
// the same everywhere; with any other text the list is left out whole (texts and the encoder's
// name alike), and every reader takes the ID3 chunk written beside it.
static bool PlainAscii(const QString &s) {
    // An empty text passes, so a set without texts still counts as plain and is written.
    return std::all_of(s.cbegin(), s.cend(), [](QChar c) { return c.unicode() < 0x80; });
}

void WriteInfo(TagLib::RIFF::Info::Tag *t, const Values &v) {
    // The URL has no INFO field here, and year and track are written as digits, so these three
    // need no test.
    const QString texts[] = {v.title, v.artist, v.album, v.comments, v.genre, v.copyright, v.encodedBy, v.composer};
    if (!std::all_of(std::begin(texts), std::end(texts), PlainAscii)) {
        // A copy is walked, because removeField changes the tag's own fields while the loop is
        // still running over them.
        const TagLib::RIFF::Info::FieldListMap fields = t->fieldListMap();
        for (const auto &field : fields)
            t->removeField(field.first);
        return;
    }
    t->setTitle(ToTag(v.title));
    t->setArtist(ToTag(v.artist));
    t->setAlbum(ToTag(v.album));
    t->setComment(ToTag(v.comments));
    t->setGenre(ToTag(v.genre));
    // In TagLib an empty text here removes the field, and so does a year or track of 0 below.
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
    // Starts from the file's own properties because setProperties replaces the whole set: a map
    // built from the known values alone would delete other properties, such as a disc number.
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

} // namespace TagFields
