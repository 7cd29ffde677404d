#pragma once

// The ICY side of an internet stream, kept free of any transport so that it can be fed
// bytes in tests and by the fuzzer: the demultiplexer that takes the metadata blocks out of
// the audio, the metadata text parser and the look-ups on raw header lines.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <functional>

// Splits an ICY body into audio bytes and metadata blocks. After every `metaint` audio bytes
// the server sends one length byte (times 16) and that many bytes of metadata. Feed accepts
// the body cut anywhere; each sink is called as soon as its bytes are known.
class IcyDemux {
public:
    using AudioSink = std::function<void(const char *data, qsizetype length)>;
    // The block's text without its zero padding; blocks of length 0 are not reported.
    using MetaSink = std::function<void(const QByteArray &text)>;

    // metaint <= 0: the body is audio only.
    IcyDemux(qint64 metaint, AudioSink audio, MetaSink meta);
    void Feed(const char *data, qsizetype length);

    static constexpr int kMaxMetaLength = 255 * 16; // 4080 bytes

private:
    enum class State { Audio, Length, Meta };
    qint64 m_metaint;
    AudioSink m_audio;
    MetaSink m_meta;
    State m_state = State::Audio;
    qint64 m_audioLeft;
    int m_metaLeft = 0;
    QByteArray m_block;
};

// The metadata text with trailing zero bytes removed.
QByteArray IcyMetaText(const QByteArray &block);

// The fields of a metadata text: Key='value'; pairs in order. A value ends at the first "';"
// after its opening quote, so an apostrophe inside a title stays in the value; a value with no
// closing "';" runs to the end of the text. Bytes that form no field are skipped.
QList<QPair<QByteArray, QByteArray>> ParseIcyMetadata(const QByteArray &text);

// The value of header `name` (compared without letter case) in raw header lines, trimmed;
// empty when absent.
QByteArray IcyHeaderValue(const QList<QByteArray> &lines, const QByteArray &name);

// The metadata interval a response announces: 0 when absent, not a number or out of range.
qint64 IcyMetaInterval(const QList<QByteArray> &lines);

// The metadata text the stream layer makes from an Ogg stream's Vorbis comments, so Ogg
// stations show titles the same way: "StreamTitle='Artist - Title';" ("StreamTitle='Title';"
// without an artist); empty when there is no title.
QByteArray OggCommentsToMeta(const QByteArray &artist, const QByteArray &title);
