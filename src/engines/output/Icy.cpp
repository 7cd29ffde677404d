/*
 * Separates ICY metadata from audio and reads the texts and headers that go with it. IcyDemux
 * keeps its state and counters between Feed calls, so a chunk may end inside a block or just
 * before a length byte. IcyMetaInterval gives 0 for an unusable header, the value with which
 * IcyDemux passes the whole body on as audio. OggCommentsToMeta builds text in the form that
 * ParseIcyMetadata takes apart.
 */
#include "engines/output/Icy.h"

#include <algorithm>

IcyDemux::IcyDemux(qint64 metaint, AudioSink audio, MetaSink meta)
    : m_metaint(metaint), m_audio(std::move(audio)), m_meta(std::move(meta)),
      m_audioLeft(metaint) {}

void IcyDemux::Feed(const char *data, qsizetype length) {
    if (m_metaint <= 0) {
        if (length > 0)
            m_audio(data, length);
        return;
    }
    // With metaint 8192, a first chunk of 10000 bytes gives 8192 bytes of audio, then a length
    // byte; if that is 2, 32 bytes of metadata follow and the last 1775 bytes are audio again.
    while (length > 0) {
        switch (m_state) {
        case State::Audio: {
            const qsizetype n = qsizetype(std::min<qint64>(m_audioLeft, length));
            m_audio(data, n);
            data += n;
            length -= n;
            m_audioLeft -= n;
            if (m_audioLeft == 0)
                m_state = State::Length;
            break;
        }
        case State::Length:
            // Without the cast, a signed char of 0xFF would count as -16 instead of 4080 bytes.
            m_metaLeft = static_cast<unsigned char>(*data) * 16;
            ++data;
            --length;
            m_block.clear();
            if (m_metaLeft == 0) {
                m_state = State::Audio;
                m_audioLeft = m_metaint;
            } else {
                m_state = State::Meta;
            }
            break;
        case State::Meta: {
            const qsizetype n = std::min<qsizetype>(m_metaLeft, length);
            m_block.append(data, n);
            data += n;
            length -= n;
            m_metaLeft -= int(n);
            if (m_metaLeft == 0) {
                const QByteArray text = IcyMetaText(m_block);
                m_block.clear();
                m_state = State::Audio;
                m_audioLeft = m_metaint;
                // A block of nothing but padding is not reported.
                if (!text.isEmpty())
                    m_meta(text);
            }
            break;
        }
        }
    }
}

QByteArray IcyMetaText(const QByteArray &block) {
    qsizetype end = block.size();
    while (end > 0 && block.at(end - 1) == '\0')
        --end;
    return block.left(end);
}

// For "StreamTitle='It's on';StreamUrl='';" the search for "';" passes over the apostrophe in
// "It's", giving StreamTitle "It's on" and then StreamUrl with an empty value, which is kept.
QList<QPair<QByteArray, QByteArray>> ParseIcyMetadata(const QByteArray &text) {
    QList<QPair<QByteArray, QByteArray>> fields;
    qsizetype pos = 0;
    while (pos < text.size()) {
        const qsizetype eq = text.indexOf("='", pos);
        if (eq < 0)
            break;
        // The key is what stands between the previous field's end and "='".
        const QByteArray key = text.mid(pos, eq - pos).trimmed();
        const qsizetype valueStart = eq + 2;
        qsizetype close = text.indexOf("';", valueStart);
        qsizetype next;
        if (close < 0) {
            close = text.size();
            // Drops a final quote that lacks its semicolon. The first test keeps the opening quote
            // from being taken for it when no value follows.
            if (close > valueStart && text.endsWith('\''))
                --close;
            next = text.size();
        } else {
            next = close + 2;
        }
        if (!key.isEmpty())
            fields.append({key, text.mid(valueStart, close - valueStart)});
        pos = next;
    }
    return fields;
}

QByteArray IcyHeaderValue(const QList<QByteArray> &lines, const QByteArray &name) {
    for (const QByteArray &line : lines) {
        const qsizetype colon = line.indexOf(':');
        // Skips lines without a name, such as the status line "ICY 200 OK". Of repeated headers
        // the first one wins.
        if (colon <= 0)
            continue;
        if (line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

qint64 IcyMetaInterval(const QList<QByteArray> &lines) {
    bool ok = false;
    const qint64 value = IcyHeaderValue(lines, "icy-metaint").toLongLong(&ok);
    // Real servers use 8 KiB to 64 KiB; anything above 16 MiB is a broken header.
    if (!ok || value <= 0 || value > (qint64(16) << 20))
        return 0;
    return value;
}

QByteArray OggCommentsToMeta(const QByteArray &artist, const QByteArray &title) {
    if (title.isEmpty())
        return {};
    QByteArray text = "StreamTitle='";
    if (!artist.isEmpty())
        text += artist + " - ";
    text += title + "';";
    return text;
}
