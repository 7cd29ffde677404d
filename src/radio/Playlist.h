#pragma once

#include <QByteArray>
#include <QStringList>
#include <QUrl>

// The playlists stations publish in place of a stream address: M3U (plain or extended, any
// line ends) and PLS. The bytes come from a web server: only http and https entries are kept,
// so a playlist can never send the player to a file or another scheme. Pure functions, any
// thread.
namespace Playlist {

constexpr int kMaxEntries = 64;

// Whether an address names a playlist by its file name (.m3u, .m3u8, .pls, any case, the
// query and fragment ignored).
bool IsPlaylistAddress(const QString &address);

// The stream addresses of a playlist in its order: PLS "FileN=" entries by N, M3U lines that
// are not comments. Relative entries are resolved against base (when valid). Empty for a
// segment list (HLS) or anything that is no playlist.
QStringList Parse(const QByteArray &bytes, const QUrl &base = {});

} // namespace Playlist
