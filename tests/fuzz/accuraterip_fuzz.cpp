// Feeds arbitrary bytes to the AccurateRip entry parser and compares every track against what it
// accepted. The disc expected is the one the first header names, so the fuzzer gets past the id
// check without having to guess four numbers.
#include "FuzzSupport.h"

#include "engines/suite/AccurateRip.h"

#include <cstdint>

using namespace AccurateRip;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 9)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto le32 = [&](int at) {
        return quint32(data[at]) | quint32(data[at + 1]) << 8 | quint32(data[at + 2]) << 16 |
               quint32(data[at + 3]) << 24;
    };
    DiscIds expected;
    expected.audioTracks = data[0];
    expected.id1 = le32(1);
    expected.id2 = le32(5);
    expected.cddbId = size >= 13 ? le32(9) : 0;

    QVector<EntryChunk> chunks;
    QString error;
    const bool ok = ParseEntry(bytes, expected, &chunks, &error);
    FUZZ_CHECK(ok == error.isEmpty());
    FUZZ_CHECK(ok || chunks.isEmpty());
    qsizetype consumed = 0;
    for (const EntryChunk &chunk : chunks) {
        FUZZ_CHECK(chunk.tracks.size() == expected.audioTracks);
        consumed += 13 + 9 * chunk.tracks.size();
    }
    FUZZ_CHECK(!ok || consumed == bytes.size());

    // One audio track per slot, with a leading data track when the first byte is odd.
    DiscToc toc;
    const bool dataFirst = data[0] & 1;
    for (int i = 0; i < expected.audioTracks + (dataFirst ? 1 : 0); ++i) {
        toc.offsets << 150 + 1000 * i;
        toc.audio << !(dataFirst && i == 0);
    }
    Lookup lookup;
    lookup.status = ok ? Lookup::Found : Lookup::Failed;
    lookup.chunks = chunks;
    const Checksums sums{le32(1), le32(5)};
    for (int t = -1; t <= expected.audioTracks; ++t) {
        const TrackResult r = CompareTrack(lookup, toc, t, sums);
        FUZZ_CHECK(!r.text.isEmpty());
        FUZZ_CHECK((r.verdict == Verdict::Accurate) == (r.confidence > 0));
        FUZZ_CHECK(r.confidence <= 255);
    }
    return 0;
}
