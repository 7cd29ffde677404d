// Feeds arbitrary bytes to the playlist parser, as a station's web server could send them.
#include "radio/Playlist.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QUrl base(QStringLiteral("http://radio.example/lists/listen.pls"));
    for (const QUrl &at : {base, QUrl()}) {
        const QStringList entries = Playlist::Parse(bytes, at);
        if (entries.size() > Playlist::kMaxEntries)
            abort();
        for (const QString &entry : entries) {
            // Whatever the bytes, only web addresses with a host come out.
            const QUrl url(entry);
            if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")) ||
                url.host().isEmpty())
                abort();
        }
    }
    (void)Playlist::IsPlaylistAddress(QString::fromUtf8(bytes));
    return 0;
}
