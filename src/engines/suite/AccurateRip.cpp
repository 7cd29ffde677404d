/*
 * Checks ripped audio tracks against the AccurateRip database. ComputeDiscIds derives a disc's ids
 * from its table of contents, FetchEntry uses them to build the address, download the entry and
 * parse it, and CompareTrack matches a track's checksums against the parsed rows. The checksums
 * come from TrackChecksum, which takes the audio in blocks of any size, or from ComputeChecksums
 * for a track held in memory. An invalid table of contents or an incompletely read track throws
 * TunviraError, while download and parse problems are returned as text in the Lookup.
 */
#include "engines/suite/AccurateRip.h"

#include "core/TunviraError.h"
#include "engines/output/UrlFetch.h"

#include <algorithm>
#include <cstring>

namespace AccurateRip {

namespace {

// Two seconds at 75 frames a second. Offsets in the table of contents include them, so a track at
// offset 150 starts at sector 0.
constexpr int kLeadInFrames = 150;
constexpr int kHeaderBytes = 13; // track count, id1, id2, CDDB id
constexpr int kRowBytes = 9;     // confidence, CRC, CRC of sector 450
constexpr qsizetype kMaxEntryBytes = 1 << 20; // a 99-track chunk is 904 bytes

// Reads four bytes, lowest first, whatever the host's byte order: 78 56 34 12 gives 0x12345678.
// The unsigned cast keeps bytes above 0x7f from being sign-extended.
quint32 Le32(const char *p) {
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return quint32(u[0]) | quint32(u[1]) << 8 | quint32(u[2]) << 16 | quint32(u[3]) << 24;
}

// The track count takes three decimal digits and the ids eight lowercase hex digits each,
// zero-padded, as in 012-0001a2b3-... EntryUrl puts this text in the file name, so the padding
// matters.
QString IdText(const DiscIds &ids) {
    return QStringLiteral("%1-%2-%3-%4")
        .arg(ids.audioTracks, 3, 10, QChar('0'))
        .arg(ids.id1, 8, 16, QChar('0'))
        .arg(ids.id2, 8, 16, QChar('0'))
        .arg(ids.cddbId, 8, 16, QChar('0'));
}

} // namespace

// Sets the range of positions that enter the sums; the last track also leaves out its final
// kEdgeSamples samples. m_to reads the clamped m_trackSamples, so that member must be declared
// before it. If a last track is shorter than the edge, the range is empty and both sums stay 0.
TrackChecksum::TrackChecksum(qint64 trackSamples, bool first, bool last)
    : m_trackSamples(std::max<qint64>(trackSamples, 0)),
      m_from(first ? kEdgeSamples : 1), // positions count from 1, so the first 2939 are left out
      m_to(last ? m_trackSamples - kEdgeSamples : m_trackSamples) {}

inline void TrackChecksum::AddSample(quint32 sample) {
    // Skipped samples advance the position too, because each sample is weighted by its place in
    // the whole track.
    const qint64 position = ++m_position;
    if (position < m_from || position > m_to) {
        m_overflow = m_overflow || position > m_trackSamples;
        return;
    }
    // The product needs 64 bits. Sample 0x80000000 at position 4 gives 0x200000000, which adds 0
    // to the low sum and 2 to the high one.
    const quint64 product = quint64(sample) * quint64(position);
    m_low += quint32(product);
    m_high += quint32(product >> 32);
}

// Blocks need not end on a sample boundary. A block of 6 bytes adds one sample and keeps 2 bytes,
// and the next block's first 2 bytes complete the second. Blocks must arrive in track order, since
// positions are counted as samples come in.
void TrackChecksum::Add(const char *pcm, qsizetype bytes) {
    if (bytes <= 0)
        return;
    const auto *in = reinterpret_cast<const unsigned char *>(pcm);
    const unsigned char *end = in + bytes;
    // A sample split across blocks is completed from the start of this one.
    while (m_partialBytes > 0 && in < end) {
        m_partial[m_partialBytes++] = *in++;
        if (m_partialBytes == 4) {
            AddSample(Le32(reinterpret_cast<const char *>(m_partial)));
            m_partialBytes = 0;
        }
    }
    for (; end - in >= 4; in += 4)
        AddSample(quint32(in[0]) | quint32(in[1]) << 8 | quint32(in[2]) << 16 | quint32(in[3]) << 24);
    // At most three bytes are left, and m_partialBytes is 0 whenever there are some, so m_partial
    // cannot overrun.
    while (in < end)
        m_partial[m_partialBytes++] = *in++;
}

// True only for exactly the announced number of samples: a short read, extra samples or a sample
// cut in the middle all fail.
bool TrackChecksum::IsComplete() const {
    return !m_overflow && m_partialBytes == 0 && m_position == m_trackSamples;
}

Checksums TrackChecksum::Finish() const {
    if (!IsComplete())
        throw TunviraError(QStringLiteral("The track was not read whole (%1 of %2 samples), so it cannot be "
                                          "checked against AccurateRip.")
                               .arg(m_position)
                               .arg(m_trackSamples));
    // The first checksum keeps just the low halves of the products; the second adds the high
    // halves, modulo 2^32.
    return {m_low, quint32(m_low + m_high)};
}

Checksums ComputeChecksums(const QByteArray &pcm, bool first, bool last) {
    // A size that is not a multiple of 4 makes Finish throw: 10 bytes announce 2 samples and leave
    // 2 bytes over.
    TrackChecksum sum(pcm.size() / 4, first, last);
    sum.Add(pcm);
    return sum.Finish();
}

int DiscToc::AudioTrackCount() const {
    // An empty audio list means that every track is audio.
    if (audio.isEmpty())
        return int(offsets.size());
    return int(std::count(audio.begin(), audio.end(), true));
}

int DiscToc::EntrySlot(int audioIndex) const {
    if (audioIndex < 0)
        return -1;
    if (audio.isEmpty())
        return audioIndex < offsets.size() ? audioIndex : -1;
    // Turns an index among the audio tracks into an index among all tracks. With audio {false,
    // true, true}, index 0 gives 1, index 1 gives 2 and index 2 gives -1. The counter advances on
    // audio tracks only, thanks to the short-circuit.
    for (int i = 0, seen = 0; i < audio.size(); ++i)
        if (audio[i] && seen++ == audioIndex)
            return i;
    return -1;
}

DiscIds ComputeDiscIds(const DiscToc &toc) {
    const int tracks = int(toc.offsets.size());
    if (!toc.audio.isEmpty() && toc.audio.size() != tracks)
        throw TunviraError(QStringLiteral("The disc's table of contents is inconsistent."));
    if (tracks > 99)
        throw TunviraError(QStringLiteral("The disc lists more than 99 tracks."));
    // Offsets of at least 150 keep the unsigned subtraction below from wrapping.
    for (int i = 0; i < tracks; ++i)
        if (toc.offsets[i] < kLeadInFrames || (i > 0 && toc.offsets[i] <= toc.offsets[i - 1]))
            throw TunviraError(QStringLiteral("The disc's track offsets are out of order."));
    if (tracks > 0 && toc.leadOut <= toc.offsets.back())
        throw TunviraError(QStringLiteral("The disc's lead-out lies before its last track."));
    DiscIds ids;
    ids.audioTracks = toc.AudioTrackCount();
    // This also rejects an empty table, so offsets.front() further down has an element to read.
    if (ids.audioTracks == 0)
        throw TunviraError(QStringLiteral("The disc has no audio track."));

    // Only audio tracks count, numbered among themselves, but the lead-out is the disc's.
    int number = 0;
    for (int i = 0; i < tracks; ++i) {
        if (!toc.audio.isEmpty() && !toc.audio[i])
            continue;
        const quint32 sector = quint32(toc.offsets[i] - kLeadInFrames);
        ids.id1 += sector;
        // Sector 0 counts as 1 here, though as 0 in id1. For offsets 150 and 15150 with the
        // lead-out at 30150, id1 is 0 + 15000 + 30000 = 45000 and id2 is 1 + 30000 + 90000 =
        // 120001.
        ids.id2 += std::max<quint32>(sector, 1) * quint32(++number);
    }
    const quint32 leadOut = quint32(toc.leadOut - kLeadInFrames);
    ids.id1 += leadOut;
    ids.id2 += leadOut * quint32(number + 1);

    // The CDDB id counts every track.
    int digitSum = 0;
    for (int offset : toc.offsets)
        for (int secs = offset / 75; secs > 0; secs /= 10)
            digitSum += secs % 10;
    // Both times are rounded down before subtracting. With the lead-out at 30150 this is 402 - 2 =
    // 400, and the id of that two-track disc becomes 0x06019002.
    const int seconds = toc.leadOut / 75 - toc.offsets.front() / 75;
    ids.cddbId = (quint32(digitSum % 0xff) << 24) | (quint32(seconds) << 8) | quint32(tracks);
    return ids;
}

QByteArray EntryUrl(const DiscIds &ids, const QByteArray &base) {
    // The folders are the last three hex digits of id1, lowest first, so 0x0001a2b3 lies under
    // 3/b/2.
    const QString path = QStringLiteral("%1/%2/%3/dBAR-%4.bin")
                             .arg(ids.id1 & 0xf, 0, 16)
                             .arg(ids.id1 >> 4 & 0xf, 0, 16)
                             .arg(ids.id1 >> 8 & 0xf, 0, 16)
                             .arg(IdText(ids));
    const QByteArray folder = base.trimmed();
    return folder + (folder.endsWith('/') ? "" : "/") + path.toLatin1();
}

// An entry is a run of chunks, each a header followed by one row per audio track; 12 tracks take
// 13 + 108 = 121 bytes. Parsing is all or nothing: *chunks is written only once the last byte has
// been consumed. error may be null, chunks may not.
bool ParseEntry(const QByteArray &bytes, const DiscIds &expected, QVector<EntryChunk> *chunks,
                QString *error) {
    auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (bytes.isEmpty())
        return fail(QStringLiteral("The AccurateRip entry is empty."));
    QVector<EntryChunk> out;
    qsizetype at = 0;
    while (at < bytes.size()) {
        if (bytes.size() - at < kHeaderBytes)
            return fail(QStringLiteral("The AccurateRip entry is cut short at byte %1.").arg(bytes.size()));
        const char *p = bytes.constData() + at;
        EntryChunk chunk;
        chunk.ids.audioTracks = static_cast<unsigned char>(p[0]);
        chunk.ids.id1 = Le32(p + 1);
        chunk.ids.id2 = Le32(p + 5);
        chunk.ids.cddbId = Le32(p + 9);
        const DiscIds &c = chunk.ids;
        // One chunk with foreign ids rejects the whole entry, including chunks already read.
        if (c.audioTracks != expected.audioTracks || c.id1 != expected.id1 || c.id2 != expected.id2 ||
            c.cddbId != expected.cddbId)
            return fail(QStringLiteral("The AccurateRip entry belongs to disc %1, not %2.")
                            .arg(IdText(c), IdText(expected)));
        at += kHeaderBytes;
        // Checked once for all rows, so the loop below can read them without further bounds
        // checks.
        if (bytes.size() - at < qsizetype(c.audioTracks) * kRowBytes)
            return fail(QStringLiteral("The AccurateRip entry is cut short at byte %1.").arg(bytes.size()));
        for (int t = 0; t < c.audioTracks; ++t, at += kRowBytes) {
            const char *row = bytes.constData() + at;
            chunk.tracks.push_back({static_cast<unsigned char>(row[0]), Le32(row + 1), Le32(row + 5)});
        }
        out.push_back(chunk);
    }
    *chunks = out;
    return true;
}

Lookup FetchEntry(const DiscIds &ids, const FetchOptions &options) {
    Lookup lookup;
    UrlFetchOptions fetch;
    fetch.protocols = "http";
    fetch.maxRedirects = 0;
    fetch.timeoutMs = options.timeoutMs;
    fetch.maxBytes = kMaxEntryBytes;
    // An unset proxy leaves the fetch's own default in place.
    if (options.proxy)
        fetch.proxy = options.proxy->trimmed().toUtf8();
    const UrlFetchResult answer = FetchUrl(EntryUrl(ids, options.base), fetch);
    const QByteArray &body = answer.body;
    const long status = answer.status;
    switch (answer.outcome) {
    case UrlFetchResult::Answered: break;
    case UrlFetchResult::TimedOut:
        lookup.error = QStringLiteral("The AccurateRip server did not answer in time.");
        return lookup;
    case UrlFetchResult::TooLarge:
        lookup.error = QStringLiteral("The AccurateRip entry is larger than any disc's.");
        return lookup;
    case UrlFetchResult::Cancelled:
    case UrlFetchResult::Unreachable:
        lookup.error = QStringLiteral("The AccurateRip server could not be reached: %1.").arg(answer.error);
        return lookup;
    }
    // A 404 is a proper answer, not an error: the disc is not listed, and CompareTrack reports its
    // tracks as not in the database.
    if (status == 404) {
        lookup.status = Lookup::NotFound;
        return lookup;
    }
    if (status != 200) {
        lookup.error = QStringLiteral("The AccurateRip server answered with HTTP status %1.").arg(status);
        return lookup;
    }
    // On a malformed entry ParseEntry fills in the error, and the chunks stay empty.
    if (ParseEntry(body, ids, &lookup.chunks, &lookup.error))
        lookup.status = Lookup::Found;
    return lookup;
}

TrackResult CompareTrack(const Lookup &lookup, const DiscToc &toc, int audioIndex, const Checksums &sums) {
    TrackResult result;
    if (lookup.status == Lookup::Failed) {
        result.text = QStringLiteral("Not verified");
        return result;
    }
    const int slot = lookup.status == Lookup::Found ? toc.EntrySlot(audioIndex) : -1;
    bool listed = false;
    for (const EntryChunk &chunk : lookup.chunks) {
        if (slot < 0 || slot >= chunk.tracks.size())
            continue;
        const TrackEntry &row = chunk.tracks[slot];
        // A row with confidence 0 counts as absent, so a track with only such rows ends up as not
        // in the database rather than not accurate.
        if (row.confidence == 0)
            continue;
        listed = true;
        // Either checksum version may match, in any chunk, and the highest confidence wins:
        // matches with 5 and 12 report 12.
        if (row.crc == sums.v1 || row.crc == sums.v2)
            result.confidence = std::max(result.confidence, row.confidence);
    }
    // A match in one chunk outweighs mismatches in the others.
    if (result.confidence > 0) {
        result.verdict = Verdict::Accurate;
        result.text = QStringLiteral("Accurate (confidence %1)").arg(result.confidence);
    } else if (listed) {
        result.verdict = Verdict::NotAccurate;
        result.text = QStringLiteral("Not accurate");
    } else {
        result.verdict = Verdict::NotInDatabase;
        result.text = QStringLiteral("Not in database");
    }
    return result;
}

} // namespace AccurateRip
