// Feeds arbitrary bytes, saved under each extension the tag component handles, through
// AudioInformation2::ReadFrom (our size checks, TagLib, and the FFmpeg probe for facts).
#include "core/TunviraError.h"
#include "engines/suite/AudioInformation2.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const char *const kExts[] = {"mp3", "wav", "ogg", "wma"};
    static const QString base = QDir::tempPath() + QStringLiteral("/tunvira_fuzz_%1.").arg(QCoreApplication::applicationPid());
    if (size < 1)
        return 0;
    // The first byte picks the extension, so one corpus covers every reader.
    const QString path = base + kExts[data[0] % 4];
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char *>(data + 1), qint64(size - 1));
    }
    AudioInformation2 info;
    try {
        info.ReadFrom(path);
    } catch (const TunviraError &) {
    }
    QFile::remove(path);
    return 0;
}
