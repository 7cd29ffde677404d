#include "core/AnsiText.h"

#include <QStringDecoder>

namespace AnsiText {

QByteArray CutToCapacity(const QByteArray &bytes, int capacity) {
    if (capacity <= 0)
        return {};
    if (bytes.size() <= capacity)
        return bytes;
    int cut = capacity;
    // Step back over continuation bytes (10xxxxxx) to the start of the split character.
    while (cut > 0 && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80)
        --cut;
    return bytes.left(cut);
}

QByteArray Encode(const QString &text, int capacity) {
    return CutToCapacity(text.toUtf8(), capacity);
}

QString Decode(const QByteArray &bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(bytes);
    if (!utf8.hasError())
        return text;
    return QString::fromLatin1(bytes);
}

} // namespace AnsiText
