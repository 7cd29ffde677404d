/*
 * Turns the main window's playback flags and now-playing entries into one PlayingItem, and works
 * out the place within it. Read() picks the source from the flags, lets FromEntry() fill in the
 * texts and adds the paused flag afterwards. PositionUs() tests the flags in the same order, so
 * the place belongs to the item that Read() reports.
 */
#include "app/PlayingItem.h"

#include "app/Tfm_main.h"
#include "engines/suite/AudioFile2.h"
#include "library/LibraryPane.h"
#include "library/TrackPlayer.h"
#include "radio/RadioPane.h"

#include <QUrl>

namespace {

PlayingItem FromEntry(PlayingItem::Source source, const std::optional<NowPlayingInfo> &entry) {
    PlayingItem now;
    now.source = source;
    // An item without an entry still carries its source, so it differs from the None that Read()
    // returns when nothing plays.
    if (!entry)
        return now;
    now.item = entry->Item;
    // A zero or negative length means unknown and becomes 0; 215000 ms becomes 215000000.
    now.lengthUs = entry->LengthMs > 0 ? entry->LengthMs * 1000 : 0;
    if (source == PlayingItem::Source::Radio) {
        // The stream title is the title; the station is the artist and the album.
        now.artist = entry->Title;
        now.album = entry->Title;
        now.title = entry->SubLine.isEmpty() ? entry->Title : entry->SubLine;
        const QUrl url(entry->Item);
        if (url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")))
            now.url = url.toString(QUrl::FullyEncoded);
        return now;
    }
    now.title = entry->Title;
    now.artist = entry->SubLine;
    now.album = entry->Album;
    if (source == PlayingItem::Source::Library && !entry->Item.isEmpty())
        now.url = QUrl::fromLocalFile(entry->Item).toString(QUrl::FullyEncoded);
    return now;
}

} // namespace

PlayingItem PlayingItemReader::Read() const {
    const AppState &s = m_main.State();
    const NowPlaying &playing = m_main.Context().nowPlaying;
    PlayingItem now;
    if (s.StationPlaying) {
        now = FromEntry(PlayingItem::Source::Radio, playing.Entry(PlaySource::Station));
        now.paused = s.StationPaused;
    } else if (s.PlayerActive) {
        now = FromEntry(PlayingItem::Source::Library, playing.Entry(PlaySource::Track));
        now.paused = s.PlayerPaused;
    } else if (s.CdPlaying) {
        now = FromEntry(PlayingItem::Source::Cd, playing.Entry(PlaySource::Cd));
    }
    return now;
}

qint64 PlayingItemReader::PositionUs() const {
    const AppState &s = m_main.State();
    if (s.StationPlaying)
        return m_main.Radio()->Player().ElapsedMs() * 1000;
    if (s.PlayerActive) {
        TrackPlayer &player = m_main.Library()->Player();
        const int rate = player.IsOpen() ? player.File().GetSampleRate() : 0;
        // Multiplying before dividing keeps the fraction of a second: 66150 frames at 44100 Hz
        // give 1500000. A closed player has rate 0 and reports 0.
        return rate > 0 ? player.PositionFrames() * 1000000 / rate : 0;
    }
    return 0;
}
