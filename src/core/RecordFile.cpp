/*
 * Reads, appends to and rewrites a file of equal-sized records, where a record's place is nothing
 * but its number times the record size. Dividing the byte count by that size gives the whole
 * records, and what remains is a fragment. Append reuses the fragment's place, and Rewrite goes
 * through a second file and a rename. No handle or position is kept between calls, so each call
 * sees the file as it is then.
 */
#include "core/RecordFile.h"

#include "core/TunviraError.h"

#include <QFile>
#include <filesystem>
#include <system_error>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

// Records asked for in one read: with 550-byte records that is 2048 * 550 = 1,126,400 bytes.
constexpr int kChunkRecords = 2048;

TunviraError OpenError(const QString &path, const QFile &file) {
    return TunviraError(QStringLiteral("Cannot open file \"%1\". %2").arg(path, file.errorString()));
}

} // namespace

RecordFile::RecordFile(QString path, int recordSize) : m_path(std::move(path)), m_size(recordSize) {}

QByteArray RecordFile::ReadAll() const {
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        throw OpenError(m_path, file);
    return file.readAll();
}

// The pointer given to visit points into the current chunk, so it must not be kept after visit
// returns.
void RecordFile::Walk(const std::function<bool(const char *, int)> &visit) const {
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        throw OpenError(m_path, file);
    int number = 0;
    QByteArray carry;
    for (;;) {
        QByteArray chunk = file.read(qint64(m_size) * kChunkRecords);
        if (chunk.isEmpty())
            break;
        // Bytes left from the last read go in front, so a record split between two reads is whole
        // again. With 550-byte records, a 1000-byte read gives one record and carries 450 bytes.
        if (!carry.isEmpty()) {
            chunk.prepend(carry);
            carry.clear();
        }
        const qsizetype whole = chunk.size() / m_size;
        for (qsizetype i = 0; i < whole; ++i)
            if (!visit(chunk.constData() + i * m_size, ++number))
                return;
        // At the end of the file this holds the trailing fragment, which is dropped unvisited.
        carry = chunk.mid(whole * m_size);
    }
}

qint64 RecordFile::Append(const QByteArray &record) const {
    QFile file(m_path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Unbuffered))
        throw OpenError(m_path, file);
    return Append(file, record);
}

// Unbuffered, so a full disk fails the write itself: a buffered write would extend the file
// first and leave a record of zeros when the flush fails.
qint64 RecordFile::Append(QFile &file, const QByteArray &record) const {
    const qint64 length = record.size();
    Q_ASSERT(file.openMode() & QIODevice::Unbuffered);
    // Rounds down to a record boundary: 1130 bytes of 550-byte records give 1100, so the 30 stray
    // bytes are written over.
    const qint64 at = (file.size() / m_size) * m_size;
    // A short write is retried, so a full disk reports its reason.
    auto writeAll = [&] {
        qint64 done = 0;
        while (done < record.size()) {
            const qint64 n = file.write(record.constData() + done, record.size() - done);
            if (n <= 0)
                return false;
            done += n;
        }
        return true;
    };
    if (length == 0 || length % m_size != 0 || !file.seek(at) || !writeAll() ||
        (file.size() > at + length && !file.resize(at + length))) {
        // Taken before resize and close, which can replace the file's error text.
        const QString why = file.errorString();
        file.resize(at);
        file.close();
        throw TunviraError(QStringLiteral("Unable to write to %1. %2").arg(m_path, why));
    }
    return at + length;
}

void RecordFile::Rewrite(const QByteArray &all, const std::vector<bool> &drop, const QString &scratchPath,
                         bool keepTail) const {
    const qsizetype whole = all.size() / m_size;
    QByteArray kept;
    kept.reserve(all.size());
    // Records past the end of `drop` are kept, so a short or empty `drop` loses nothing.
    for (qsizetype i = 0; i < whole; ++i)
        if (size_t(i) >= drop.size() || !drop[size_t(i)])
            kept.append(all.constData() + i * m_size, m_size);
    if (keepTail)
        kept.append(all.mid(whole * m_size));

    QFile scratch(scratchPath);
    bool ok = scratch.open(QIODevice::WriteOnly | QIODevice::Truncate) && scratch.write(kept) == kept.size() &&
              scratch.flush();
#ifdef Q_OS_UNIX
    // Flush only hands the bytes to the system. They must reach the disk before the rename, or a
    // crash could leave the new name on incomplete data.
    ok = ok && ::fsync(scratch.handle()) == 0;
#endif
    const QString why = scratch.errorString();
    scratch.close();
    std::error_code error;
    // The rename replaces the old file in one step, which needs the scratch path to be on the same
    // file system.
    if (ok)
        std::filesystem::rename(scratchPath.toStdString(), m_path.toStdString(), error);
    if (!ok || error) {
        QFile::remove(scratchPath);
        throw TunviraError(QStringLiteral("Unable to write to %1. %2")
                               .arg(m_path, ok ? QString::fromStdString(error.message()) : why));
    }
}

void RecordFile::Clear() const {
    QFile file(m_path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw OpenError(m_path, file);
}
