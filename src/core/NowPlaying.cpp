/*
 * Keeps one optional entry per source, at the index of its enum value, and calls Changed after a
 * write.
 */
#include "core/NowPlaying.h"

namespace {
// Tab and line breaks in a tag or stream title would break the one-line display.
QString OneLine(const QString &text) { return text.simplified(); }
} // namespace

void NowPlaying::Show(PlaySource source, const QString &title, const QString &subLine, qint64 lengthMs,
                      const QString &album, const QString &item) {
    auto &entry = m_entries[size_t(source)];
    // The pause outlives a new title: a stream title that comes in while paused must not make
    // Playing() true. After Clear the entry starts unpaused.
    const bool paused = entry && entry->Paused;
    entry = NowPlayingInfo{OneLine(title), OneLine(subLine), lengthMs, paused, OneLine(album), item};
    Notify();
}

void NowPlaying::SetPaused(PlaySource source, bool paused) {
    auto &entry = m_entries[size_t(source)];
    if (!entry || entry->Paused == paused)
        return;
    entry->Paused = paused;
    Notify();
}

void NowPlaying::Clear(PlaySource source) {
    auto &entry = m_entries[size_t(source)];
    if (!entry)
        return;
    entry.reset();
    Notify();
}

std::optional<NowPlayingInfo> NowPlaying::Shown() const {
    // This order is the precedence, not the enum's order. A paused CD still hides a playing
    // station, and Playing() is then false.
    for (PlaySource source : {PlaySource::Cd, PlaySource::Track, PlaySource::Station})
        if (const auto &entry = m_entries[size_t(source)])
            return entry;
    return std::nullopt;
}

bool NowPlaying::Playing() const {
    const auto shown = Shown();
    return shown && !shown->Paused;
}

void NowPlaying::Notify() {
    if (Changed)
        Changed();
}
