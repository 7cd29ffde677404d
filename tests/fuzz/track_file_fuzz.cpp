// Record files ("music.dat", "tp.dat", "fav.dat") and the path index kept beside them come
// from disk. The input is split in two: the record file, then the index file. Any content
// reads safely; an add writes one whole record after the whole records already there or leaves
// the file alone. An index that matches the file's size and last record is trusted, so only
// without one must the answer agree with the records themselves.
#include "library/TrackFile.h"
#include "core/TunviraError.h"

#include "FuzzSupport.h"

#include <QSet>
#include <algorithm>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2)
        return 0;
    // The first two bytes say how many of the rest belong to the record file.
    const QByteArray rest(reinterpret_cast<const char *>(data) + 2, qsizetype(size - 2));
    const qsizetype split = qsizetype(data[0] | (data[1] << 8)) % (rest.size() + 1);
    const QByteArray records = rest.left(split);
    const QByteArray index = rest.mid(split);

    const QString path = FuzzSupport::ScratchPath(QStringLiteral("music.dat"));
    TrackFile::InvalidateIndex(path); // the in-memory index of the previous input
    FuzzSupport::WriteWhole(path, records);
    if (!index.isEmpty())
        FuzzSupport::WriteWhole(path + QStringLiteral(".idx"), index);

    const std::vector<TrackRecord> before = TrackFile::ScanTrackFile(path);
    FUZZ_CHECK(qsizetype(before.size()) == records.size() / TrackRecord::kSize);
    // Paths compare as stored bytes, so a record just read (its path perhaps in another
    // encoding) is refused when added again.
    constexpr int kPathAt = 1 + TrackRecord::kGenreCapacity + 1 + TrackRecord::kTitleCapacity + 1 +
                            TrackRecord::kArtistCapacity + 1 + TrackRecord::kAlbumCapacity;
    QSet<QByteArray> keys;
    for (qsizetype at = 0; at + TrackRecord::kSize <= records.size(); at += TrackRecord::kSize) {
        const int length = std::min<int>(static_cast<unsigned char>(records[at + kPathAt]), TrackRecord::kPathCapacity);
        keys.insert(records.mid(at + kPathAt + 1, length));
    }

    const TrackRecord candidates[] = {
        before.empty() ? TrackRecord{} : before.front(),
        TrackRecord{QStringLiteral("Rock"), QStringLiteral("New"), QStringLiteral("A"), QStringLiteral("B"),
                    QStringLiteral("/music/new.mp3")},
    };
    for (const TrackRecord &candidate : candidates) {
        const QByteArray fileBefore = FuzzSupport::ReadWhole(path);
        const qsizetype wholeBefore = fileBefore.size() / TrackRecord::kSize;
        bool added = false;
        try {
            added = TrackFile::AppendTrackIfAbsent(path, candidate);
        } catch (const TunviraError &) {
            FUZZ_CHECK(!"a readable scratch file refused the write");
        }
        const QByteArray fileAfter = FuzzSupport::ReadWhole(path);
        if (!added) {
            FUZZ_CHECK(fileAfter == fileBefore);
            // Only a damaged index may claim a path the file lacks; without one the file decides.
            if (index.isEmpty())
                FUZZ_CHECK(keys.contains(candidate.Key()));
            continue;
        }
        if (index.isEmpty())
            FUZZ_CHECK(!keys.contains(candidate.Key()));
        FUZZ_CHECK(fileAfter.size() == (wholeBefore + 1) * TrackRecord::kSize);
        FUZZ_CHECK(fileAfter.left(wholeBefore * TrackRecord::kSize) ==
                   fileBefore.left(wholeBefore * TrackRecord::kSize));
        FUZZ_CHECK(TrackRecord::Decode(fileAfter.constData() + wholeBefore * TrackRecord::kSize) ==
                   candidate.Stored());
        keys.insert(candidate.Key());
    }
    return 0;
}
