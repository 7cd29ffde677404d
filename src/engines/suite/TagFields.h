#pragma once

#include <QString>

namespace TagLib {
class File;
class String;
namespace ID3v1 {
class Tag;
}
namespace ID3v2 {
class Tag;
}
namespace Ogg {
class XiphComment;
}
namespace ASF {
class Tag;
}
namespace RIFF::Info {
class Tag;
}
} // namespace TagLib

// Where each value of the tag component lives in each tag format, both ways.
namespace TagFields {

struct Values {
    QString title, artist, album, comments, copyright, url, encodedBy, composer, genre;
    int year = 0, track = 0;
};

TagLib::String ToTag(const QString &s);
QString FromTag(const TagLib::String &s);

Values ReadId3v2(TagLib::ID3v2::Tag *tag);
void WriteId3v2(TagLib::ID3v2::Tag *tag, const Values &v);
Values ReadId3v1(TagLib::ID3v1::Tag *tag);
void WriteId3v1(TagLib::ID3v1::Tag *tag, const Values &v);
Values ReadXiph(TagLib::Ogg::XiphComment *x);
void WriteXiph(TagLib::Ogg::XiphComment *x, const Values &v);
Values ReadAsf(TagLib::ASF::Tag *t);
void WriteAsf(TagLib::ASF::Tag *t, const Values &v);
Values ReadInfo(TagLib::RIFF::Info::Tag *t);
void WriteInfo(TagLib::RIFF::Info::Tag *t, const Values &v);
// Any other file TagLib knows, through its property map.
Values ReadGeneric(TagLib::File *file);
void WriteGeneric(TagLib::File *file, const Values &v);
// No text, year or track: a reader then looks at the file's other tag.
bool Empty(const Values &v);

} // namespace TagFields
