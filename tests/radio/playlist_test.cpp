/*
 * Checks how playlist text becomes a list of web addresses and which addresses count as playlists
 * by their look. Parse is given raw bytes in several formats, mostly with a base address for
 * relative entries, and the result is compared in order.
 */
#include "radio/Playlist.h"

#include <gtest/gtest.h>

TEST(PlaylistTest, EntriesInOrderAndOnlyWebAddresses) {
    const QUrl base("http://radio.example/lists/listen.pls");
    const struct {
        const char *name;
        QByteArray bytes;
        QStringList entries;
    } cases[] = {
        {"plain m3u", "http://a.example/live\nhttps://b.example:8443/x?sid=1\n",
         {"http://a.example/live", "https://b.example:8443/x?sid=1"}},
        {"extended m3u, CR LF, BOM",
         "\xEF\xBB\xBF#EXTM3U\r\n#EXTINF:-1,Station\r\nhttp://a.example/live\r\n\r\n",
         {"http://a.example/live"}},
        {"pls in File number order, keys in any case",
         "[Playlist]\nnumberofentries=3\nFile3=http://c.example/\nTitle3=C\nfile1=http://a.example/\n"
         "FILE2 = http://b.example/\nVersion=2\n",
         {"http://a.example/", "http://b.example/", "http://c.example/"}},
        {"relative entries resolved against the playlist", "live.mp3\n../other/stream\n",
         {"http://radio.example/lists/live.mp3", "http://radio.example/other/stream"}},
        {"other schemes dropped",
         "file:///etc/passwd\njavascript:alert(1)\nftp://x.example/a\nhttp://ok.example/\n",
         {"http://ok.example/"}},
        {"pls entries of other schemes dropped", "[playlist]\nFile1=file:///etc/passwd\nFile2=http://ok.example/\n",
         {"http://ok.example/"}},
        {"segment list of a live HTTP stream", "#EXTM3U\n#EXT-X-TARGETDURATION:10\nseg1.ts\n", {}},
        {"no playlist at all", "<html><body>Not found</body></html>", {}},
        {"empty", "", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Playlist::Parse(c.bytes, base), c.entries);
    }

    // 200 valid entries exceed the limit, so the result is cut to kMaxEntries and the input is not
    // rejected.
    QByteArray many;
    for (int i = 0; i < 200; ++i)
        many += "http://s.example/" + QByteArray::number(i) + "\n";
    EXPECT_EQ(Playlist::Parse(many).size(), Playlist::kMaxEntries);
}

// The ending of the path decides, in any case. A query or fragment after it is ignored, so
// x.M3U?sid=2 is a playlist while x.mp3?list=a.m3u is not, and /pls without a dot does not count.
TEST(PlaylistTest, AddressesThatNamePlaylists) {
    for (const char *yes : {"http://a/listen.pls", "http://a/x.M3U?sid=2", "https://a/b.m3u8#f"})
        EXPECT_TRUE(Playlist::IsPlaylistAddress(yes)) << yes;
    for (const char *no : {"http://a/stream", "http://a/pls", "http://a/x.mp3?list=a.m3u", ""})
        EXPECT_FALSE(Playlist::IsPlaylistAddress(no)) << no;
}
