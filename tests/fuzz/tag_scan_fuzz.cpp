// Feeds arbitrary bytes through the tag scan as each of the containers it walks; the first
// byte picks the container, so one corpus covers them all.
#include "core/TunviraError.h"
#include "engines/suite/TagScan.h"

#include <QBuffer>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const char *const kExts[] = {".mp3", ".flac", ".opus", ".m4a"};
    if (size < 1)
        return 0;
    QBuffer buffer;
    buffer.setData(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    buffer.open(QIODevice::ReadOnly);
    try {
        TagScan::Read(buffer, QString::fromLatin1(kExts[data[0] % 4]), QStringLiteral("fuzz"));
    } catch (const TunviraError &) {
    }
    return 0;
}
