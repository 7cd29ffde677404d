#include "radio/RadioText.h"

#include <QStringDecoder>

namespace RadioText {

namespace {

// 0x80..0x9F of Windows-1252; 0 marks the five unassigned bytes, which stay as C1 controls.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

} // namespace

QString Decode(const QByteArray &bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(bytes);
    if (!utf8.hasError())
        return text;
    text.clear();
    text.reserve(bytes.size());
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x80 && b <= 0x9F && kCp1252High[b - 0x80] != 0)
            text.append(QChar(kCp1252High[b - 0x80]));
        else
            text.append(QChar(b));
    }
    return text;
}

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
