#include "radio/RadioText.h"

#include "engines/output/StreamText.h"

namespace RadioText {

// The output layer owns the character-set rule; the radio reads its texts the same way.
QString Decode(const QByteArray &bytes) { return StreamText(bytes); }

IcyFields ParseIcyHeaders(const QList<QByteArray> &lines) {
    IcyFields fields;
    for (QByteArray line : lines) {
        // The layer hands lines without their end, but a stray CR must not reach an edit.
        while (line.endsWith('\r') || line.endsWith('\n'))
            line.chop(1);
        if (line.startsWith("icy-name:"))
            fields.Name = Decode(line.mid(9));
        else if (line.startsWith("icy-genre:"))
            fields.Genre = Decode(line.mid(10));
        else if (line.startsWith("icy-url:"))
            fields.Url = Decode(line.mid(8));
    }
    return fields;
}

std::optional<QString> TitleFromMeta(const QByteArray &meta) {
    static const QByteArray kKey = QByteArrayLiteral("StreamTitle=");
    const qsizetype p = meta.indexOf(kKey);
    if (p < 0)
        return std::nullopt;
    // The value sits between the character after "StreamTitle=" (the opening quote) and the
    // quote before its closing ';'. Titles may themselves contain ';' ("Live; Remastered"),
    // so the closing "';" is looked for first, after the opening quote.
    const qsizetype start = p + kKey.size() + 1;
    if (start > meta.size())
        return QString();
    qsizetype end = meta.indexOf("';", start);
    if (end < 0) {
        const qsizetype semicolon = meta.indexOf(';', start);
        if (semicolon < 0)
            return QString();
        end = semicolon - 1;
    }
    if (end <= start)
        return QString();
    return Decode(meta.mid(start, end - start));
}

} // namespace RadioText
