#include "core/NowPlaying.h"

#include <gtest/gtest.h>

// Each player takes away only what it put there, and the line shows the one that wins.
TEST(NowPlaying, EachSourceKeepsItsOwnEntry) {
    NowPlaying now;
    int changes = 0;
    now.Changed = [&] { ++changes; };
    EXPECT_FALSE(now.Shown());
    EXPECT_FALSE(now.Playing());

    now.Show(PlaySource::Station, "Alpha FM", "Artist -\r\nSong\t(live)", -1);
    ASSERT_TRUE(now.Shown());
    EXPECT_EQ(now.Shown()->SubLine, "Artist - Song (live)"); // one line, whatever the stream sent
    now.Show(PlaySource::Track, "Morning Tone", "The Generators", 20000);
    EXPECT_EQ(now.Shown()->Title, "Morning Tone");

    // A stop of the station while the track plays leaves the track; the track's stop brings
    // back nothing of a station that is gone.
    now.Clear(PlaySource::Station);
    EXPECT_EQ(now.Shown()->Title, "Morning Tone");
    now.SetPaused(PlaySource::Track, true);
    EXPECT_FALSE(now.Playing());
    // A new title of a paused source keeps it paused.
    now.Show(PlaySource::Track, "Morning Tone", "The Generators", 20000);
    EXPECT_TRUE(now.Shown()->Paused);
    now.SetPaused(PlaySource::Track, false);
    EXPECT_TRUE(now.Playing());
    now.Clear(PlaySource::Track);
    EXPECT_FALSE(now.Shown());

    const int before = changes;
    now.Clear(PlaySource::Cd);                 // nothing there: no change
    now.SetPaused(PlaySource::Station, true);  // nothing there: no change
    EXPECT_EQ(changes, before);
}
