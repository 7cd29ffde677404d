/*
 * Keeps a file of fixed-size track records, using the path bytes inside each record as its key.
 * Appending without duplicates relies on an index of those keys, held in memory per path and
 * mirrored in a file beside the track file. IndexFor takes the first copy that fits the track
 * file's current size and last key, and otherwise rebuilds it from the records. Removing and
 * replacing work on the whole file in memory and hand it to RecordFile to rewrite. Code that
 * changes records must either update both index copies, as AppendTracksIfAbsent does, or call
 * InvalidateIndex.
 */
#include "library/TrackFile.h"

#include "core/AtomicFile.h"
#include "core/RecordFile.h"
#include "core/TunviraError.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QtEndian>
#include <map>
#include <unordered_map>


namespace TrackFile {

namespace {

constexpr int kSize = TrackRecord::kSize;
// Position of the path's length byte within a record; the path text starts one byte later, at 295.
constexpr int kPathOffset = 294;
constexpr int kChunkRecords = 2048;
constexpr char kIndexMagic[8] = {'T', 'V', 'P', 'A', 'T', 'H', 'S', '1'};

// The length byte is read as unsigned and capped at the field's capacity, so a damaged record
// cannot make the key run past the path field. The result is a copy and outlives the buffer.
QByteArray RawKey(const char *record) {
    const int length =
        std::min<int>(static_cast<unsigned char>(record[kPathOffset]), TrackRecord::kPathCapacity);
    return QByteArray(record + kPathOffset + 1, length);
}

TunviraError OpenError(const QString &path, const QFile &file) {
    return TunviraError(QStringLiteral("Cannot open file \"%1\". %2").arg(path, file.errorString()));
}

// The keys of one record file, in file order, with the file size they describe.
struct PathIndex {
    // No file has size -1, so a freshly made index never matches, not even an empty track file.
    qint64 coveredSize = -1;
    QByteArray lastKey;
    QSet<QByteArray> keys;
    // Counts records, not distinct keys: with duplicate paths in the file it is larger than
    // keys.size().
    qint64 count = 0;
};

// Entries are found by the path text as given, so two spellings of one file get separate entries.
// References into the map survive later insertions but not the erase in InvalidateIndex.
std::unordered_map<std::string, PathIndex> &Cache() {
    static std::unordered_map<std::string, PathIndex> cache;
    return cache;
}

QString IndexPathOf(const QString &path) { return path + QStringLiteral(".idx"); }

QByteArray LastRecordKey(QFile &file, qint64 size) {
    // Integer division ignores an incomplete record at the end of the file.
    const qint64 whole = size / kSize;
    if (whole == 0)
        return {};
    if (!file.seek((whole - 1) * kSize))
        return {};
    const QByteArray record = file.read(kSize);
    return record.size() == kSize ? RawKey(record.constData()) : QByteArray();
}

// A cheap test that needs one record read. It cannot notice a key changed in the middle of a file
// of unchanged size, which is why such edits must invalidate the index.
bool Matches(const PathIndex &index, qint64 size, const QByteArray &lastKey) {
    return index.coveredSize == size && index.count == size / kSize && index.lastKey == lastKey;
}

// Layout: 8 bytes of magic, the covered size as a little-endian 64-bit number, then from offset 16
// one length byte and the key for each record. A 5-byte key at 16 fills 17 to 21, and the next
// entry starts at 22. An entry cut short fails the load and leaves the caller's index as it was.
bool LoadIndexFile(const QString &path, PathIndex &index) {
    QFile file(IndexPathOf(path));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray all = file.readAll();
    if (all.size() < 16 || memcmp(all.constData(), kIndexMagic, 8) != 0)
        return false;
    PathIndex loaded;
    loaded.coveredSize = qFromLittleEndian<qint64>(all.constData() + 8);
    qsizetype at = 16;
    while (at < all.size()) {
        const int length = static_cast<unsigned char>(all[at]);
        if (at + 1 + length > all.size())
            return false;
        loaded.lastKey = all.mid(at + 1, length);
        loaded.keys.insert(loaded.lastKey);
        ++loaded.count;
        at += 1 + length;
    }
    index = std::move(loaded);
    return true;
}

void WriteIndexFile(const QString &path, const std::vector<QByteArray> &keys, qint64 size) {
    QByteArray out(kIndexMagic, 8);
    out.resize(16);
    qToLittleEndian<qint64>(size, out.data() + 8);
    for (const QByteArray &key : keys) {
        // One byte is enough, since RawKey never returns more than a length byte can hold.
        out.append(char(key.size()));
        out.append(key);
    }
    try {
        AtomicFile::Replace(IndexPathOf(path), out);
    } catch (const TunviraError &) {
        // The index only saves time; a read-only or full folder just goes without it.
    }
}

void AppendToIndexFile(const QString &path, const QList<QByteArray> &keys, qint64 newSize) {
    QFile file(IndexPathOf(path));
    if (!file.open(QIODevice::ReadWrite))
        return;
    // Opening for read and write creates a missing file; one without a full header is removed
    // rather than given entries that could not be loaded.
    if (file.size() < 16) {
        file.close();
        QFile::remove(IndexPathOf(path));
        return;
    }
    QByteArray entry;
    for (const QByteArray &key : keys) {
        entry.append(char(key.size()));
        entry.append(key);
    }
    char size[8];
    qToLittleEndian<qint64>(newSize, size);
    // Entry first, size last: a crash in between leaves a size that no longer matches, and the
    // index is rebuilt from the file next time.
    if (!file.seek(file.size()) || file.write(entry) != entry.size() || !file.seek(8) ||
        file.write(size, 8) != 8)
        QFile::remove(IndexPathOf(path));
}

// The index for `path` as it is now on disk; rebuilt from the file when nothing matches.
PathIndex &IndexFor(const QString &path, QFile &file) {
    const qint64 size = file.size();
    const QByteArray lastKey = LastRecordKey(file, size);
    PathIndex &index = Cache()[path.toStdString()];
    if (Matches(index, size, lastKey))
        return index;
    if (LoadIndexFile(path, index) && Matches(index, size, lastKey))
        return index;
    // Drops whatever a loaded but outdated index file put into the cache entry.
    index = PathIndex();
    std::vector<QByteArray> keys;
    if (!file.seek(0))
        throw OpenError(path, file);
    const qint64 whole = size / kSize;
    keys.reserve(size_t(whole));
    while (qint64(keys.size()) < whole) {
        const QByteArray chunk = file.read(qint64(kSize) * kChunkRecords);
        if (chunk.size() < kSize)
            break;
        for (qsizetype at = 0; at + kSize <= chunk.size(); at += kSize)
            keys.push_back(RawKey(chunk.constData() + at));
    }
    // If reading stopped early, count stays below size / kSize, so the next call fails to match
    // and rebuilds again.
    index.coveredSize = size;
    index.count = qint64(keys.size());
    index.lastKey = keys.empty() ? QByteArray() : keys.back();
    for (const QByteArray &key : keys)
        index.keys.insert(key);
    WriteIndexFile(path, keys, size);
    return index;
}

} // namespace

void ScanTrackFile(const QString &path, const std::function<bool(const TrackRecord &, int)> &visit) {
    RecordFile(path, kSize).Walk([&](const char *raw, int number) { return visit(TrackRecord::Decode(raw), number); });
}

std::vector<TrackRecord> ScanTrackFile(const QString &path) {
    std::vector<TrackRecord> records;
    ScanTrackFile(path, [&](const TrackRecord &r, int) {
        records.push_back(r);
        return true;
    });
    return records;
}

int AppendTracksIfAbsent(const QString &path, const std::vector<TrackRecord> &records) {
    // The existence check comes before the open, which would otherwise create the track file.
    if (records.empty() || !QFileInfo::exists(path))
        return 0;
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Unbuffered))
        throw OpenError(path, file);
    PathIndex &index = IndexFor(path, file);
    // Reserved once: growing a megabyte buffer record by record costs more than the scan's reads.
    QByteArray bytes;
    bytes.reserve(qsizetype(records.size()) * kSize);
    QList<QByteArray> added;
    QSet<QByteArray> batch;
    for (const TrackRecord &record : records) {
        const QByteArray raw = record.Encode();
        // Taken from the encoded record, so it is compared in exactly the form the file stores.
        QByteArray key = RawKey(raw.constData());
        // The batch catches repeats within this call: for A, B, A with B already in the file, one
        // A is added and 1 is returned.
        if (index.keys.contains(key) || batch.contains(key))
            continue;
        batch.insert(key);
        added << key;
        bytes += raw;
    }
    if (added.isEmpty())
        return 0;
    qint64 size = 0;
    try {
        size = RecordFile(path, kSize).Append(file, bytes);
    } catch (const TunviraError &) {
        // The write may have been partial, so both index copies go. The reference `index` is dead
        // from here on.
        InvalidateIndex(path);
        throw;
    }
    index.keys.unite(batch);
    index.lastKey = added.last();
    index.coveredSize = size;
    index.count = index.coveredSize / kSize;
    AppendToIndexFile(path, added, index.coveredSize);
    return int(added.size());
}

// False means either that the path is already there or that the track file does not exist.
bool AppendTrackIfAbsent(const QString &path, const TrackRecord &record) {
    return AppendTracksIfAbsent(path, {record}) == 1;
}

void AppendTrack(const QString &path, const TrackRecord &record) {
    // The index no longer matches either way.
    InvalidateIndex(path);
    RecordFile(path, kSize).Append(record.Encode());
}

int RemoveSelectedRecords(const QString &path, const QStringList &paths, const QString &scratchPath) {
    QList<QByteArray> keys;
    for (const QString &p : paths)
        keys << TrackRecord::KeyOf(p);
    return RemoveRecordsByKey(path, keys, scratchPath);
}

// Each key given removes at most one record. With records A, B, A and keys A, A, A, records 0 and
// 2 are dropped, the third A finds none left, and 2 is returned.
int RemoveRecordsByKey(const QString &path, const QList<QByteArray> &keys, const QString &scratchPath) {
    const RecordFile file(path, kSize);
    const QByteArray all = file.ReadAll();
    const qint64 whole = all.size() / kSize;

    // Record numbers (from 0) of each key, in file order, so each selected path claims the
    // first record nobody claimed before it.
    QHash<QByteArray, std::vector<qint64>> byKey;
    for (qint64 i = 0; i < whole; ++i)
        byKey[RawKey(all.constData() + i * kSize)].push_back(i);
    QHash<QByteArray, size_t> claimed;
    std::vector<bool> drop(size_t(whole), false);
    int removed = 0;
    for (const QByteArray &key : keys) {
        auto it = byKey.constFind(key);
        if (it == byKey.constEnd())
            continue;
        size_t &next = claimed[key];
        if (next >= it->size())
            continue;
        drop[size_t((*it)[next++])] = true;
        ++removed;
    }
    if (removed == 0)
        return 0;
    file.Rewrite(all, drop, scratchPath);
    InvalidateIndex(path);
    return removed;
}

std::optional<TrackRecord> ReplaceRecordByKey(const QString &path, const QByteArray &key, const TrackRecord &record,
                                              const QString &scratchPath) {
    const RecordFile file(path, kSize);
    QByteArray all = file.ReadAll();
    const qint64 whole = all.size() / kSize;
    for (qint64 i = 0; i < whole; ++i) {
        char *at = all.data() + i * kSize;
        if (RawKey(at) != key)
            continue;
        // Decoded before the copy below overwrites these bytes in the buffer.
        const TrackRecord old = TrackRecord::Decode(at);
        const QByteArray raw = record.Encode();
        memcpy(at, raw.constData(), kSize);
        // Nothing is marked for dropping, so record count and order stay the same and an unchanged
        // key leaves the index valid.
        file.Rewrite(all, std::vector<bool>(size_t(whole), false), scratchPath);
        // Another key in the same place would leave the index describing a path that is gone.
        if (RawKey(raw.constData()) != key)
            InvalidateIndex(path);
        return old;
    }
    return std::nullopt;
}

// Both copies must go: with the cache entry alone erased, IndexFor could load the outdated file
// again.
void InvalidateIndex(const QString &path) {
    Cache().erase(path.toStdString());
    QFile::remove(IndexPathOf(path));
}

} // namespace TrackFile
