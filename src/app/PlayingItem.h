#pragma once

#include <QString>

class Tfm_main;

// What plays, as the desktop is told about it: the source, its state and the texts shown for
// it. Texts come from tags, stream headers and the station files, so they are outside text.
struct PlayingItem {
    enum class Source { None, Library, Radio, Cd };

    Source source = Source::None;
    bool paused = false;
    // Names the item playing: the file path, the stream address or the CD row; a new value
    // is a new track.
    QString item;
    QString title;
    QString artist;
    QString album;
    QString url;           // file:// or http(s):// address; empty when there is none to give
    qint64 lengthUs = 0;   // microseconds; 0 when unknown (streams)

    bool operator==(const PlayingItem &) const = default;
};

// Reads what the main window's players are doing from the now-playing entries they keep. The
// station playing wins over the library player, which wins over the CD player, as only one of
// them plays at a time. User-interface thread only.
class PlayingItemReader {
public:
    explicit PlayingItemReader(Tfm_main &main) : m_main(main) {}

    PlayingItem Read() const;
    // Microseconds into the item playing; 0 for the CD player, whose place is not kept.
    qint64 PositionUs() const;

private:
    Tfm_main &m_main;
};
