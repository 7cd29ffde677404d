#pragma once

#include <QString>
#include <array>
#include <functional>
#include <optional>

// What plays, as each player reports it, for the main window's now-playing line and its
// play/pause button. Each source (station, library track, CD track) keeps its own entry, so a
// player that stops takes away only what it put there. When several play at once the CD
// track is shown before the library track and that before the station (the tray tip's rule).
// User-interface thread only.
enum class PlaySource { Station, Track, Cd };

struct NowPlayingInfo {
    QString Title;        // track title or station name
    QString SubLine;      // artist, or the stream title of a station
    qint64 LengthMs = -1; // total length in milliseconds; negative for a live stream
    bool Paused = false;
    QString Album;
    // Names what plays: the file path, the stream address or "cd:<row>"; a new value is a new item.
    QString Item;
};

class NowPlaying {
public:
    // A source starts playing or changes what it shows (a new stream title).
    void Show(PlaySource source, const QString &title, const QString &subLine, qint64 lengthMs,
              const QString &album = {}, const QString &item = {});
    void SetPaused(PlaySource source, bool paused);
    void Clear(PlaySource source);

    // The entry shown now; nullopt when nothing plays.
    std::optional<NowPlayingInfo> Shown() const;
    // One source's entry, whether shown or not.
    const std::optional<NowPlayingInfo> &Entry(PlaySource source) const { return m_entries[size_t(source)]; }
    // True while something plays and is not paused: the button offers Pause.
    bool Playing() const;

    // Called after every change; the main window repaints from Shown().
    std::function<void()> Changed;

private:
    void Notify();
    std::array<std::optional<NowPlayingInfo>, 3> m_entries;
};
