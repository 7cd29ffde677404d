#include "core/AsfObjects.h"

#include <QUuid>
#include <QtEndian>
#include <cstring>

namespace AsfObjects {

QByteArray Guid(const char *text) {
    const QUuid id = QUuid::fromString(QLatin1String(text));
    QByteArray b(16, '\0');
    qToLittleEndian<quint32>(id.data1, b.data());
    qToLittleEndian<quint16>(id.data2, b.data() + 4);
    qToLittleEndian<quint16>(id.data3, b.data() + 6);
    memcpy(b.data() + 8, id.data4, 8);
    return b;
}

const QByteArray &Header() {
    static const QByteArray g = Guid("{75B22630-668E-11CF-A6D9-00AA0062CE6C}");
    return g;
}
const QByteArray &ContentDescription() {
    static const QByteArray g = Guid("{75B22633-668E-11CF-A6D9-00AA0062CE6C}");
    return g;
}
const QByteArray &ExtendedContent() {
    static const QByteArray g = Guid("{D2D0A440-E307-11D2-97F0-00A0C95EA850}");
    return g;
}
const QByteArray &HeaderExtension() {
    static const QByteArray g = Guid("{5FBF03B5-A92E-11CF-8EE3-00C00C205365}");
    return g;
}
const QByteArray &Metadata() {
    static const QByteArray g = Guid("{C5F8CBEA-5BAF-4877-8467-AA8C44FA4CCA}");
    return g;
}
const QByteArray &MetadataLibrary() {
    static const QByteArray g = Guid("{44231C94-9498-49D1-A141-1D134E457054}");
    return g;
}

End Walk(const QByteArray &bytes, qint64 from, qint64 end, quint32 maxCount,
         const std::function<bool(const Object &)> &visit) {
    if (from < 0 || end > bytes.size())
        return End::Broken;
    qint64 at = from;
    for (quint32 i = 0; i < maxCount && at < end; ++i) {
        if (end - at < kHeadSize)
            return End::Fragment;
        const char *head = bytes.constData() + at;
        const quint64 size = qFromLittleEndian<quint64>(head + 16);
        if (size < quint64(kHeadSize) || size > quint64(end - at))
            return End::Broken;
        const Object object{QByteArrayView(head, 16), at, size,
                            QByteArrayView(head + kHeadSize, qsizetype(size) - kHeadSize)};
        if (!visit(object))
            return End::Stopped;
        at += qint64(size);
    }
    return End::Complete;
}

} // namespace AsfObjects
