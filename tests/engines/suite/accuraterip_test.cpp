#include "engines/suite/AccurateRip.h"

#include "core/TunviraError.h"
#include "engines/suite/AudioCDGrabber2.h"

#include "support/CdImage.h"
#include "support/IcyServer.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

using namespace AccurateRip;

namespace {

// The published definition, whole track at once: each 32-bit sample (left in the low half) times
// its position from 1; v1 adds the products' low 32 bits, v2 both halves. The disc's first track
// counts from position 5 * 588, its last stops 5 * 588 samples before its end.
Checksums Reference(const QByteArray &pcm, bool first, bool last) {
    const qint64 n = pcm.size() / 4;
    quint32 v1 = 0, v2 = 0;
    for (qint64 i = 0; i < n; ++i) {
        const quint64 position = quint64(i) + 1;
        if (first && position < 5 * 588)
            continue;
        if (last && qint64(position) > n - 5 * 588)
            continue;
        const quint64 sample = qFromLittleEndian<quint32>(pcm.constData() + 4 * i);
        const quint64 product = sample * position;
        v1 += quint32(product);
        v2 += quint32(product) + quint32(product >> 32);
    }
    return {v1, v2};
}

QByteArray Le32(quint32 v) {
    QByteArray b(4, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

struct Row {
    int confidence;
    quint32 crc;
};

QByteArray Chunk(const DiscIds &ids, const QVector<Row> &rows) {
    QByteArray b(1, char(ids.audioTracks));
    b += Le32(ids.id1) + Le32(ids.id2) + Le32(ids.cddbId);
    for (const Row &r : rows)
        b += char(r.confidence) + Le32(r.crc) + Le32(0x450450);
    return b;
}

class AccurateRipDisc : public ::testing::Test {
protected:
    void SetUp() override {
        image = CdImage::Make(dir.path());
        ASSERT_FALSE(image.cuePath.isEmpty());
        grabber.InitializeGrabber();
        grabber.OpenImage(image.cuePath);
        grabber.RefreshDisc();
        ASSERT_EQ(grabber.GetTrackCount(), 3);
        toc.offsets = grabber.CddbOffsets();
        grabber.SelectTrack(2);
        toc.leadOut = toc.offsets.back() + int(grabber.GetTrackLength());
        for (int i = 0; i < 3; ++i)
            expected << Reference(image.pcm[i], i == 0, i == 2);
    }
    QTemporaryDir dir;
    CdImage image;
    AudioCDGrabber2 grabber;
    DiscToc toc;
    QVector<Checksums> expected;
};

TEST_F(AccurateRipDisc, ChecksumsOfTracksReadFromTheImageInOddBlocks) {
    for (int i = 0; i < 3; ++i) {
        const bool first = i == 0, last = i == 2;
        const QByteArray &pcm = image.pcm[i];
        EXPECT_NE(expected[i].v1, expected[i].v2);
        const Checksums whole = ComputeChecksums(pcm, first, last);
        EXPECT_EQ(whole.v1, expected[i].v1) << "track " << i + 1;
        EXPECT_EQ(whole.v2, expected[i].v2) << "track " << i + 1;

        // Blocks that split samples at every byte position, as a reader's might.
        const int sizes[] = {1, 3, 2, 4093, 5, 2352 * 3 + 1, 6};
        TrackChecksum odd(pcm.size() / 4, first, last);
        for (qsizetype at = 0, k = 0; at < pcm.size(); ++k) {
            const qsizetype n = std::min<qsizetype>(sizes[k % std::size(sizes)], pcm.size() - at);
            odd.Add(pcm.constData() + at, n);
            at += n;
        }
        EXPECT_EQ(odd.Finish().v1, expected[i].v1) << "track " << i + 1;
        EXPECT_EQ(odd.Finish().v2, expected[i].v2) << "track " << i + 1;

        // The grabber's own read loop, as the ripper runs it.
        grabber.SelectTrack(i);
        TrackChecksum read(grabber.GetTrackLength() * kSamplesPerSector, first, last);
        grabber.StartTrackRead();
        AudioBlock block;
        while (grabber.ReadTrackData(7, block) > 0)
            read.Add(block);
        grabber.StopTrackRead();
        EXPECT_EQ(read.Finish().v2, expected[i].v2) << "track " << i + 1;
    }
    // One track alone is first and last at once.
    const Checksums only = ComputeChecksums(image.pcm[1], true, true);
    EXPECT_EQ(only.v1, Reference(image.pcm[1], true, true).v1);
    EXPECT_EQ(only.v2, Reference(image.pcm[1], true, true).v2);
}

TEST_F(AccurateRipDisc, IncompleteTrackHasNoChecksum) {
    const QByteArray &pcm = image.pcm[0];
    TrackChecksum shortRead(pcm.size() / 4, true, false);
    shortRead.Add(pcm.left(pcm.size() - 2352));
    EXPECT_FALSE(shortRead.IsComplete());
    EXPECT_THROW(shortRead.Finish(), TunviraError);
    TrackChecksum halfSample(pcm.size() / 4, true, false);
    halfSample.Add(pcm + "xy");
    EXPECT_FALSE(halfSample.IsComplete());
    TrackChecksum tooLong(pcm.size() / 4, true, false);
    tooLong.Add(pcm + pcm.left(4));
    EXPECT_THROW(tooLong.Finish(), TunviraError);
}

// Known answers: the tables of contents of two published discs with the ids the database uses,
// one with a closing data session and one with a leading data track.
TEST(AccurateRipIds, PublishedDiscs) {
    DiscToc enhanced;
    enhanced.offsets = {150, 12767, 40487, 63225, 93410, 118115, 151865, 184340, 215260, 247455, 281735};
    enhanced.audio = QVector<bool>(10, true) << false;
    enhanced.leadOut = 333801;
    const DiscIds e = ComputeDiscIds(enhanced);
    EXPECT_EQ(EntryUrl(e), "http://www.accuraterip.com/accuraterip/9/1/4/dBAR-010-00164419-00b9f6e2-9e11600b.bin");

    DiscToc mixed;
    mixed.offsets = {150,    66728,  76502,  85963,  93760,  104048, 116066, 124743, 134206, 142916,
                     151852, 160720, 169425, 178731, 188459, 196711, 206354, 214845, 223686, 225746,
                     226384, 232668, 239447, 239931, 244989, 254264, 260066, 261222, 261674};
    mixed.audio = QVector<bool>{false} << QVector<bool>(28, true);
    mixed.leadOut = 261976;
    const DiscIds m = ComputeDiscIds(mixed);
    EXPECT_EQ(EntryUrl(m, "x/"), "x/4/5/a/dBAR-028-00517a54-05a845d2-af0da31d.bin");
    EXPECT_EQ(mixed.EntrySlot(0), 1);  // the data track keeps slot 0
    EXPECT_EQ(mixed.EntrySlot(27), 28); // beyond the entry's 28 slots
    EXPECT_EQ(enhanced.EntrySlot(9), 9);
}

TEST_F(AccurateRipDisc, IdsOfTheImageAgreeWithTheCddbLookup) {
    const DiscIds ids = ComputeDiscIds(toc);
    EXPECT_EQ(ids.audioTracks, 3);
    EXPECT_EQ(ids.cddbId, grabber.CddbDiscId());
    // Sectors without the lead-in: 0, 151, 384, lead-out 571.
    EXPECT_EQ(ids.id1, 0u + 151 + 384 + 571);
    EXPECT_EQ(ids.id2, 1u * 1 + 151 * 2 + 384 * 3 + 571 * 4); // a track at 0 counts as 1
}

TEST(AccurateRipIds, TablesThatCannotBeADisc) {
    struct Case {
        const char *name;
        DiscToc toc;
    } cases[] = {
        {"empty", {{}, {}, 1000}},
        {"only data", {{150}, {false}, 1000}},
        {"falling", {{150, 900, 800}, {}, 1000}},
        {"before lead-in", {{0, 900}, {}, 1000}},
        {"lead-out first", {{150, 900}, {}, 900}},
        {"kinds mismatch", {{150, 900}, {true}, 1000}},
        {"100 tracks", {[] { QVector<int> o; for (int i = 0; i < 100; ++i) o << 150 + i * 300; return o; }(), {}, 40000}},
    };
    for (const Case &c : cases)
        EXPECT_THROW(ComputeDiscIds(c.toc), TunviraError) << c.name;
}

TEST(AccurateRipEntry, ParsesChunksAndRefusesBrokenOnes) {
    const DiscIds ids{3, 0x1234, 0x56789, 0xabcdef03};
    const QByteArray one = Chunk(ids, {{5, 0x11}, {0, 0}, {200, 0x33}});
    const QByteArray two = Chunk(ids, {{1, 0x44}, {2, 0x55}, {3, 0x66}});
    QVector<EntryChunk> chunks;
    QString error;
    ASSERT_TRUE(ParseEntry(one + two, ids, &chunks, &error)) << error.toStdString();
    ASSERT_EQ(chunks.size(), 2);
    EXPECT_EQ(chunks[0].tracks[2].confidence, 200);
    EXPECT_EQ(chunks[0].tracks[2].crc, 0x33u);
    EXPECT_EQ(chunks[1].tracks[1].crc, 0x55u);
    EXPECT_EQ(chunks[1].tracks[1].frame450Crc, 0x450450u);

    DiscIds fewer = ids;
    fewer.audioTracks = 2;
    DiscIds otherId2 = ids;
    otherId2.id2 ^= 1;
    struct Case {
        const char *name;
        QByteArray bytes;
        const char *says;
    } cases[] = {
        {"empty", {}, "empty"},
        {"header cut", one.left(12), "cut short"},
        {"rows cut", one.left(one.size() - 1), "cut short"},
        {"trailing bytes", one + two.left(5), "cut short"},
        {"fewer tracks", one + Chunk(fewer, {{1, 1}, {1, 1}}), "belongs to disc 002-"},
        {"other disc", Chunk(otherId2, {{1, 1}, {1, 1}, {1, 1}}), "not 003-00001234-00056789-abcdef03"},
        {"html", "<html>Not here</html>", "belongs to disc"},
    };
    for (const Case &c : cases) {
        QVector<EntryChunk> kept = chunks;
        error.clear();
        EXPECT_FALSE(ParseEntry(c.bytes, ids, &kept, &error)) << c.name;
        EXPECT_TRUE(error.contains(c.says)) << c.name << ": " << error.toStdString();
        EXPECT_EQ(kept.size(), 2) << c.name;
    }
}

TEST(AccurateRipCompare, VerdictPerTrack) {
    const DiscIds ids{3, 1, 2, 3};
    DiscToc toc{{150, 1000, 2000}, {}, 3000};
    const Checksums sums{0xaaaa, 0xbbbb};
    Lookup found;
    found.status = Lookup::Found;
    found.chunks = {{ids, {{4, 0xaaaa, 0}, {9, 0x1, 0}, {0, 0xaaaa, 0}}},
                    {ids, {{7, 0xbbbb, 0}, {3, 0x2, 0}, {0, 0, 0}}},
                    {ids, {{2, 0xaaaa, 0}, {1, 0x3, 0}, {0, 0, 0}}}};
    // Highest confidence among the chunks matching by v1 or v2.
    EXPECT_EQ(CompareTrack(found, toc, 0, sums).text, "Accurate (confidence 7)");
    EXPECT_EQ(CompareTrack(found, toc, 0, sums).confidence, 7);
    EXPECT_EQ(CompareTrack(found, toc, 1, sums).text, "Not accurate");
    EXPECT_EQ(CompareTrack(found, toc, 1, sums).verdict, Verdict::NotAccurate);
    EXPECT_EQ(CompareTrack(found, toc, 2, sums).text, "Not in database"); // only empty rows
    EXPECT_EQ(CompareTrack(found, toc, 3, sums).text, "Not in database");

    // A leading data track shifts the slots; the last audio track falls outside the entry.
    DiscToc mixed{{150, 1000, 2000, 2500}, {false, true, true, true}, 3000};
    EXPECT_EQ(CompareTrack(found, mixed, 0, {0x1, 0}).text, "Accurate (confidence 9)");
    EXPECT_EQ(CompareTrack(found, mixed, 2, sums).text, "Not in database");

    Lookup missing;
    missing.status = Lookup::NotFound;
    EXPECT_EQ(CompareTrack(missing, toc, 0, sums).verdict, Verdict::NotInDatabase);
    Lookup failed;
    failed.error = "timed out";
    EXPECT_EQ(CompareTrack(failed, toc, 0, sums).verdict, Verdict::Unverified);
    EXPECT_EQ(CompareTrack(failed, toc, 0, sums).text, "Not verified");
}

TEST_F(AccurateRipDisc, LookupOverHttp) {
    const DiscIds ids = ComputeDiscIds(toc);
    // Track 1 matches by v1 in the first chunk, track 2 by v2 in the second, track 3 nowhere.
    const QByteArray entry = Chunk(ids, {{4, expected[0].v1}, {1, 0x1234}, {6, expected[2].v1 ^ 1}}) +
                             Chunk(ids, {{2, 0x5678}, {9, expected[1].v2}, {3, expected[2].v2 ^ 1}});
    DiscIds other = ids;
    other.cddbId ^= 0x100;

    struct Case {
        const char *name;
        QByteArray status, body;
        bool stall;
        QStringList results;
        const char *error;
    } cases[] = {
        {"found", "HTTP/1.0 200 OK", entry, false,
         {"Accurate (confidence 4)", "Accurate (confidence 9)", "Not accurate"}, ""},
        {"missing", "HTTP/1.0 404 Not Found", "no such file", false,
         {"Not in database", "Not in database", "Not in database"}, ""},
        {"cut short", "HTTP/1.0 200 OK", entry.left(30), false, {"Not verified", "Not verified", "Not verified"},
         "cut short"},
        {"another disc", "HTTP/1.0 200 OK", Chunk(other, {{1, 1}, {1, 1}, {1, 1}}), false,
         {"Not verified", "Not verified", "Not verified"}, "belongs to disc"},
        {"server error", "HTTP/1.0 503 Busy", "later", false, {"Not verified", "Not verified", "Not verified"},
         "503"},
        {"stalled", "HTTP/1.0 200 OK", entry, true, {"Not verified", "Not verified", "Not verified"}, "in time"},
    };
    for (const Case &c : cases) {
        IcyServer::Config config;
        config.statusLine = c.status;
        config.headerLines = {"Content-Type: application/octet-stream"};
        config.rawBody = c.body;
        config.loop = false;
        config.stallBeforeHeaders = c.stall;
        IcyServer server(config);
        FetchOptions options;
        options.base = server.Url("/accuraterip/");
        options.proxy = QString(); // straight to the loopback server, whatever the environment says
        options.timeoutMs = c.stall ? 500 : 10000;
        QElapsedTimer clock;
        clock.start();
        const Lookup lookup = FetchEntry(ids, options);
        if (c.stall) {
            EXPECT_LT(clock.elapsed(), 8000) << c.name;
        }
        EXPECT_TRUE(lookup.error.contains(c.error)) << c.name << ": " << lookup.error.toStdString();
        QStringList results;
        for (int t = 0; t < 3; ++t)
            results << CompareTrack(lookup, toc, t, expected[t]).text;
        EXPECT_EQ(results, c.results) << c.name;
        const QByteArray path = EntryUrl(ids, "/accuraterip/");
        EXPECT_TRUE(server.LastRequest().startsWith("GET " + path + " HTTP/")) << server.LastRequest().toStdString();
    }
}

TEST_F(AccurateRipDisc, LookupThroughAProxy) {
    const DiscIds ids = ComputeDiscIds(toc);
    IcyServer::Config config;
    config.statusLine = "HTTP/1.0 404 Not Found";
    config.rawBody = "none";
    IcyServer proxy(config);
    FetchOptions options;
    options.base = "http://ar.example.invalid/accuraterip/";
    options.proxy = QStringLiteral("127.0.0.1:%1").arg(proxy.Port());
    EXPECT_EQ(FetchEntry(ids, options).status, Lookup::NotFound);
    EXPECT_TRUE(proxy.LastRequest().startsWith("GET " + EntryUrl(ids, options.base) + " HTTP/"));

    // No proxy given: the environment's is used. An address without its trailing slash names
    // the same entry.
    const QByteArray oldProxy = qgetenv("http_proxy");
    qputenv("http_proxy", "http://127.0.0.1:" + QByteArray::number(proxy.Port()));
    options.proxy.reset();
    options.base = "http://ar.example.invalid/accuraterip";
    const Lookup viaEnvironment = FetchEntry(ids, options);
    if (oldProxy.isEmpty())
        qunsetenv("http_proxy");
    else
        qputenv("http_proxy", oldProxy);
    EXPECT_EQ(viaEnvironment.status, Lookup::NotFound) << viaEnvironment.error.toStdString();
    EXPECT_TRUE(proxy.LastRequest().startsWith("GET " + EntryUrl(ids, "http://ar.example.invalid/accuraterip/") +
                                               " HTTP/"))
        << proxy.LastRequest().toStdString();
    EXPECT_EQ(EntryUrl(ids, "http://ar.example.invalid/accuraterip"),
              EntryUrl(ids, "http://ar.example.invalid/accuraterip/"));

    // Nothing listens: the lookup fails, it does not say the disc is unknown.
    options.proxy = QString(); // none at all
    options.base = "http://127.0.0.1:1/accuraterip/";
    const Lookup refused = FetchEntry(ids, options);
    EXPECT_EQ(refused.status, Lookup::Failed);
    EXPECT_TRUE(refused.error.contains("could not be reached")) << refused.error.toStdString();
}

} // namespace
