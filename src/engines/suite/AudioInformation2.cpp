/*
 * Moves tag values between audio files and the members of the object through TagLib, picking the
 * reader or writer by the kind KindOf reports. ReadFrom gathers the tags into one Values record,
 * adds the stream facts from ReadAudioFacts and then copies the record into the public strings and
 * Impl. WriteTo builds the same record back from those members, so reading, changing one field and
 * writing keeps the other texts, the year and the track. Apart from a WAV that AppendWavTags can
 * handle, edits are made on a WorkCopy and committed after a successful save.
 */
#include "engines/suite/AudioInformation2.h"

#include "core/TunviraError.h"
#include "engines/suite/AudioFacts.h"
#include "engines/suite/Genres.h"
#include "engines/suite/TagFields.h"
#include "engines/suite/TagFileCheck.h"
#include "engines/suite/WavTagAppend.h"
#include "engines/suite/WorkCopy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <optional>

#include <taglib/asffile.h>
#include <taglib/fileref.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>

using namespace TagFields;
using TagFileCheck::Kind;

namespace {

QString Native(const QString &path) { return QDir::toNativeSeparators(path); }

#ifdef Q_OS_WIN
// wchar_t is 16 bits wide on Windows, so the UTF-16 of the string can be passed as it stands and
// names outside the local code page survive. The pointer refers to the string's own data, so the
// string has to outlive its use.
TagLib::FileName TagPath(const QString &path) { return reinterpret_cast<const wchar_t *>(path.utf16()); }
#else
// Returned as an array, not as a pointer into it, so that the encoded bytes stay alive in the
// caller while TagLib opens the file.
QByteArray TagPath(const QString &path) { return QFile::encodeName(path); }
#endif

} // namespace

// Values behind the getters that have no public string of their own. ReadFrom rebuilds this struct
// with a positional initialiser, so a field added or moved here needs the same change there.
struct AudioInformation2::Impl {
    int year = 0, track = 0, tagVersion = 2;
    qint64 fileSize = 0;
    AudioFacts facts;
    bool booleanOption = false;
};

// The encoding is set on TagLib's shared frame factory, so it holds for the whole process and not
// just for this object.
AudioInformation2::AudioInformation2(QObject *parent) : QObject(parent), d(new Impl) {
    // ID3v2.3 cannot hold UTF-8; UTF-16 works in both versions.
    TagLib::ID3v2::FrameFactory::instance()->setDefaultTextEncoding(TagLib::String::UTF16);
}
AudioInformation2::~AudioInformation2() = default;

// Old values are cleared before the file is examined, so an exception leaves nothing of the file
// read earlier; the tag version and the option survive. Missing tags are no error as long as
// ReadAudioFacts succeeds.
void AudioInformation2::ReadFrom(const QString &path) {
    infoTitle.clear(), infoArtist.clear(), infoAlbum.clear(), infoComments.clear();
    infoCopyright.clear(), infoURL.clear(), infoEncodedBy.clear(), infoComposer.clear();
    infoGenreS.clear();
    *d = Impl{0, 0, d->tagVersion, 0, {}, d->booleanOption};

    const Kind kind = TagFileCheck::KindOf(path);
    TagFileCheck::CheckFile(path, kind);
    d->fileSize = QFileInfo(path).size();

    Values v;
    bool valid = false;
    const auto name = TagPath(path);
    switch (kind) {
    case Kind::Mp3: {
        // The false argument skips TagLib's own scan of the audio properties, which are not needed
        // because the facts come from ReadAudioFacts.
        TagLib::MPEG::File f(name, false);
        valid = f.isValid();
        if (valid && f.hasID3v2Tag())
            v = ReadId3v2(f.ID3v2Tag());
        // ID3v1 is a fallback for the whole record and is not merged field by field: with a title
        // in ID3v2 and an artist only in ID3v1, the artist stays empty.
        if (valid && Empty(v) && f.hasID3v1Tag())
            v = ReadId3v1(f.ID3v1Tag());
        break;
    }
    case Kind::Wav: {
        TagLib::RIFF::WAV::File f(name, false);
        valid = f.isValid();
        if (valid && f.hasID3v2Tag())
            v = ReadId3v2(f.ID3v2Tag());
        // The same rule as for MP3: the INFO list counts only when the ID3v2 values are absent or
        // empty.
        if (valid && Empty(v) && f.hasInfoTag())
            v = ReadInfo(f.InfoTag());
        break;
    }
    case Kind::Ogg: {
        TagLib::Ogg::Vorbis::File f(name, false);
        // The tag pointer is part of the test, so ReadXiph is not handed null.
        valid = f.isValid() && f.tag();
        if (valid) {
            v = ReadXiph(f.tag());
            break;
        }
        TagLib::Ogg::Opus::File opus(name, false); // many tools name Opus files .ogg
        valid = opus.isValid() && opus.tag();
        if (valid)
            v = ReadXiph(opus.tag());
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
        // FileRef picks the TagLib class itself and is null when none fits, so isNull has to be
        // tested before file() is used.
        TagLib::FileRef f(name, false);
        valid = !f.isNull() && f.file()->isValid();
        if (valid)
            v = ReadGeneric(f.file());
        break;
    }
    }

    // Audio facts from FFmpeg, the same reader that plays the file.
    if (!ReadAudioFacts(path, kind == Kind::Wav, &d->facts) && !valid)
        throw TunviraError(QStringLiteral("%1 is not an audio file whose tags can be read.").arg(Native(path)));

    // Also reached when TagLib rejected the file but the audio facts could be read; v then still
    // holds its defaults.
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

// Commit is the last step and every failure throws before it, so a failed write does not replace
// the user's file.
void AudioInformation2::WriteTo(const QString &path) {
    const Kind kind = TagFileCheck::KindOf(path);
    TagFileCheck::CheckFile(path, kind);
    // The initialisers follow the member order of Values. The first nine are all strings, so a
    // swapped pair would still compile and put text into the wrong field.
    Values v{infoTitle, infoArtist, infoAlbum, infoComments, infoCopyright, infoURL,
             infoEncodedBy, infoComposer, infoGenreS, d->year, d->track};
    // Appending to a WAV keeps its audio and header valid at every step, so it needs no copy.
    if (kind == Kind::Wav && AppendWavTags(path, v))
        return;
    // Every other edit goes through a copy renamed over the file at the end: TagLib rewrites
    // in place, and a full disk or a kill half-way would leave the user's file damaged.
    std::optional<WorkCopy> work;
    // Two flags give two messages: valid tells whether TagLib could open the file, saved whether
    // the tags were written.
    bool valid = false, saved = false;
    switch (kind) {
    case Kind::Mp3: {
        QByteArray prefix;
        {
            // This first open only inspects the original and renders a tag in memory; f is not
            // saved. The inner block closes it before the copy is made, and the break for an
            // invalid file leaves the whole switch.
            TagLib::MPEG::File f(TagPath(path), false);
            valid = f.isValid();
            if (!valid)
                break;
            // A file with no tags at all (a fresh encoding) gets exactly the ID3v2 tag TagLib would
            // render, put in front while copying rather than by TagLib's small in-place steps.
            if (d->tagVersion != 1 && !f.hasID3v1Tag() && !f.hasID3v2Tag() && !f.hasAPETag() &&
                f.firstFrameOffset() == 0) {
                // A first frame at offset 0 means that nothing precedes the audio. A file with
                // leading bytes takes the general path below.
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
            // valid and saved are both true by now, so the code after the switch goes straight on
            // to Commit.
            work.emplace(path, prefix);
            break;
        }
        work.emplace(path);
        TagLib::MPEG::File f(TagPath(work->Path()), false);
        // The chosen version is written; a tag of the other version already in the file is
        // kept up to date rather than left stale or removed.
        int tags = 0;
        // With version 2 chosen and an ID3v1 tag present, both branches run and both bits are set;
        // with version 1 and no tags, only ID3v1 is created.
        if (d->tagVersion == 1 || f.hasID3v1Tag()) {
            WriteId3v1(f.ID3v1Tag(true), v);
            tags |= TagLib::MPEG::File::ID3v1;
        }
        if (d->tagVersion != 1 || f.hasID3v2Tag()) {
            WriteId3v2(f.ID3v2Tag(true), v);
            tags |= TagLib::MPEG::File::ID3v2;
        }
        // StripNone leaves tags outside the mask in place, such as an APE tag. DoNotDuplicate
        // stops TagLib from filling one tag with values from the other.
        saved = f.save(tags, TagLib::File::StripNone, TagLib::ID3v2::v3, TagLib::File::DoNotDuplicate);
        break;
    }
    // Reached when AppendWavTags returned false.
    case Kind::Wav: {
        work.emplace(path);
        TagLib::RIFF::WAV::File f(TagPath(work->Path()), false);
        valid = f.isValid();
        if (!valid)
            break;
        // Both tag forms are written, so programs that read only one of them see the same values.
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
            break;
        }
        // The Vorbis attempt saved nothing, so the copy is still unaltered here.
        TagLib::Ogg::Opus::File opus(TagPath(work->Path()), false);
        valid = opus.isValid() && opus.tag();
        if (valid) {
            WriteXiph(opus.tag(), v);
            saved = opus.save();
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
    // Tested before saved, because an unreadable file leaves saved false as well and would be
    // reported as a failed write.
    if (!valid)
        throw TunviraError(QStringLiteral("%1 is not an audio file whose tags can be written.").arg(Native(path)));
    if (!saved)
        throw TunviraError(QStringLiteral("The tags could not be written into %1.").arg(Native(path)));
    if (work)
        work->Commit();
}

// The stream facts and the file size stay too, so their getters still describe the file read last.
void AudioInformation2::ClearTags() {
    infoTitle.clear(), infoArtist.clear(), infoAlbum.clear(), infoComments.clear();
    infoCopyright.clear(), infoURL.clear(), infoEncodedBy.clear(), infoComposer.clear();
    infoGenreS.clear();
    d->year = 0;
    d->track = 0;
}

// The genre is kept only as text and the index is looked up on each call, so setting infoGenreS
// directly and setting an index cannot disagree.
int AudioInformation2::GetGenreIndex() const { return Genres::IndexOf(infoGenreS); }
void AudioInformation2::SetGenreIndex(int index) { infoGenreS = Genres::Name(index); }
int AudioInformation2::GetYear() const { return d->year; }
void AudioInformation2::SetYear(int year) { d->year = year; }
int AudioInformation2::GetTrack() const { return d->track; }
void AudioInformation2::SetTrack(int track) { d->track = track; }
// Anything but 1 becomes 2, so the version tests in WriteTo cover every stored value.
void AudioInformation2::SetTagVersion(int version) { d->tagVersion = version == 1 ? 1 : 2; }
QString AudioInformation2::GetGenreName(int index) { return Genres::Name(index); }
int AudioInformation2::GenreCount() { return Genres::Count(); }
int AudioInformation2::GetFrequency() const { return d->facts.frequency; }
int AudioInformation2::GetBitrate() const { return d->facts.bitrate; }
qint64 AudioInformation2::GetDuration() const { return d->facts.duration; }
// Taken by ReadFrom and not refreshed by WriteTo: after tags are written it still gives the size
// from the last read.
qint64 AudioInformation2::GetFileSize() const { return d->fileSize; }
qint64 AudioInformation2::GetSamples() const { return d->facts.samples; }
int AudioInformation2::GetChannels() const { return d->facts.channels; }
int AudioInformation2::GetBitsPerSample() const { return d->facts.bitsPerSample; }
int AudioInformation2::GetFormatTag() const { return d->facts.formatTag; }
QString AudioInformation2::GetFormatString() const { return d->facts.formatString; }
void AudioInformation2::SetBooleanOption(bool value) { d->booleanOption = value; }
