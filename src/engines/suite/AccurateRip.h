#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>
#include <optional>
#include <QtGlobal>

// Verifies ripped tracks against the AccurateRip database: the checksums of a track's PCM, the
// disc ids that name the disc's entry, fetching and parsing that entry, and the comparison.
// Samples here are stereo 16-bit frames (4 bytes, 588 to a sector); offsets and lengths are in
// sectors unless a name says otherwise.
namespace AccurateRip {

constexpr int kSamplesPerSector = 588;
// The disc's first audio track is counted from this position (from 1, so 2939 samples are left
// out); its last audio track leaves out this many samples at its end.
constexpr int kEdgeSamples = 5 * kSamplesPerSector;

struct Checksums {
    quint32 v1 = 0;
    quint32 v2 = 0;
};

// Checksums one track while it is read: blocks of 16-bit little-endian stereo PCM go in as the
// reader delivers them, split anywhere (even inside a sample), so nothing of the track is kept.
// `first`/`last`: the track is the disc's first / last audio track. Not thread-safe; one reader
// feeds one instance.
class TrackChecksum {
public:
    TrackChecksum(qint64 trackSamples, bool first, bool last);

    void Add(const char *pcm, qsizetype bytes);
    void Add(const QByteArray &pcm) { Add(pcm.constData(), pcm.size()); }

    qint64 SamplesAdded() const { return m_position; }
    // True when exactly the announced samples arrived, no more and no less.
    bool IsComplete() const;
    // The track's checksums. Throws TunviraError when the track is not complete: the last track's
    // checksum depends on where it ends, and a partial track would only ever look inaccurate.
    Checksums Finish() const;

private:
    void AddSample(quint32 sample);

    qint64 m_trackSamples;
    qint64 m_from; // first position counted, from 1
    qint64 m_to;   // last position counted
    qint64 m_position = 0;
    bool m_overflow = false;
    quint32 m_low = 0;  // sum of the products' low halves: v1
    quint32 m_high = 0; // sum of their high halves; v2 = v1 + this
    unsigned char m_partial[4] = {};
    int m_partialBytes = 0;
};

// Checksums of a whole track at once.
Checksums ComputeChecksums(const QByteArray &pcm, bool first, bool last);

// A disc's table of contents as AudioCDGrabber2 gives it for the CDDB lookup.
struct DiscToc {
    QVector<int> offsets; // every track's start, audio or data, in frames with the 150 of the lead-in
    QVector<bool> audio;  // per track in `offsets`: true for audio; empty when every track is audio
    int leadOut = 0;      // the disc's lead-out (after a closing data session too), with the 150

    int AudioTrackCount() const;
    // The slot of an audio track (0 = the disc's first audio track) in a database entry: the
    // entry counts a leading data track as a slot, so its last audio track then has none.
    int EntrySlot(int audioIndex) const;
};

struct DiscIds {
    int audioTracks = 0;
    quint32 id1 = 0;
    quint32 id2 = 0;
    quint32 cddbId = 0;
};

// Throws TunviraError for a table that cannot be a disc's: no audio track, more than 99
// tracks, offsets not rising, a lead-out not after the last track, `audio` of the wrong size.
DiscIds ComputeDiscIds(const DiscToc &toc);

inline constexpr char kDatabaseBase[] = "http://www.accuraterip.com/accuraterip/";
// The entry's address under `base` (a '/' is added when it does not end in one): the last three
// hex digits of id1, last first, as folders, then "dBAR-ttt-id1-id2-cddb.bin".
QByteArray EntryUrl(const DiscIds &ids, const QByteArray &base = kDatabaseBase);

struct TrackEntry {
    int confidence = 0;
    quint32 crc = 0;         // v1 or v2: the database does not say which
    quint32 frame450Crc = 0; // of sector 450 only, for finding a drive's read offset
};

// One submission set: the header the entry repeats for each, and one row per slot.
struct EntryChunk {
    DiscIds ids;
    QVector<TrackEntry> tracks;
};

// Parses a database entry for the disc `expected` names. Every chunk must carry the same ids
// and track count as `expected` and be complete; otherwise false with `error` saying what was
// wrong, and `chunks` is left alone.
bool ParseEntry(const QByteArray &bytes, const DiscIds &expected, QVector<EntryChunk> *chunks,
                QString *error);

struct FetchOptions {
    QByteArray base = kDatabaseBase; // tests point this at 127.0.0.1
    int timeoutMs = 10000;           // the whole request
    // host[:port]; empty: no proxy at all; unset: the system's (the environment's) proxy.
    std::optional<QString> proxy;
};

struct Lookup {
    enum Status { Found, NotFound, Failed };
    Status status = Failed;
    QVector<EntryChunk> chunks; // when Found
    QString error;              // when Failed: unreachable, timed out, HTTP status, bad entry
};

// Fetches and parses the disc's entry over HTTP. Blocks the calling thread for up to
// `timeoutMs`: run it on a worker. A 404 is NotFound; anything else that is not a good entry
// is Failed with the reason.
Lookup FetchEntry(const DiscIds &ids, const FetchOptions &options = {});

enum class Verdict { Accurate, NotAccurate, NotInDatabase, Unverified };

struct TrackResult {
    Verdict verdict = Verdict::Unverified;
    int confidence = 0; // Accurate: the highest among the chunks that match
    QString text;       // "Accurate (confidence N)", "Not accurate", "Not in database", or
                        // "Not verified" when the lookup failed (its error says why)
};

// The verdict for one audio track (0 = the disc's first audio track) of the disc `toc`
// describes. Rows of confidence 0 are empty slots, not submissions.
TrackResult CompareTrack(const Lookup &lookup, const DiscToc &toc, int audioIndex, const Checksums &sums);

} // namespace AccurateRip
