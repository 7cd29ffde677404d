#include "engines/suite/WavTagAppend.h"

#include "core/TunviraError.h"
#include "engines/suite/TagFileCheck.h"

#include <QDir>
#include <QFile>
#include <QtEndian>

#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>

using TagFields::WriteId3v2;
using TagFields::WriteInfo;
using TagFileCheck::kMaxRiffChunks;
using TagFileCheck::kMaxTagBytes;

namespace {
QString Native(const QString &path) { return QDir::toNativeSeparators(path); }
} // namespace

bool AppendWavTags(const QString &path, const TagFields::Values &v) {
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
    if (tail.isEmpty() && infoAt < 0)
        return true;
    if (size + tail.size() - 8 > qint64(UINT32_MAX))
        return false;
    // Audio and header stay valid at every step: the new chunks lie past the old RIFF size until
    // it is patched, and the old list is retired last. Its fields all carried over into the new
    // list; when that is empty (every text gone or left to the ID3 chunk) the old one goes too.
    if (!tail.isEmpty()) {
        const quint32 riff = qToLittleEndian(quint32(size + tail.size() - 8));
        if (!f.seek(size) || f.write(tail) != tail.size() || !f.flush()) {
            // Nothing but the tail was touched: cut it off again, and the file is as it was.
            const QString why = f.errorString();
            f.resize(size);
            throw TunviraError(QStringLiteral("The tags could not be written into %1: %2").arg(Native(path), why));
        }
        if (!f.seek(4) || f.write(reinterpret_cast<const char *>(&riff), 4) != 4)
            throw TunviraError(
                QStringLiteral("The tags could not be written into %1: %2").arg(Native(path), f.errorString()));
    }
    if (infoAt >= 0 && (!f.seek(infoAt) || f.write("JUNK", 4) != 4))
        throw TunviraError(QStringLiteral("The tags could not be written into %1: %2").arg(Native(path), f.errorString()));
    if (!f.flush())
        throw TunviraError(QStringLiteral("The tags could not be written into %1: %2").arg(Native(path), f.errorString()));
    return true;
}
