// Skin files come from disk and may be damaged: the bundle check must refuse anything Qt
// would read outside of, and a bundle it accepts must be walkable to its last byte. The same
// input also goes to the layout parser as JSON.
#include <QByteArray>
#include <QDirIterator>
#include <QFile>
#include <QResource>
#include <cstddef>
#include <cstdint>

#include "engines/skin/SkinBundle.h"
#include "engines/skin/SkinLayout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    ParseSkinLayout(bytes);
    if (!CheckResourceBundle(bytes).isEmpty())
        return 0;
    const QString root = QStringLiteral("/fuzz");
    const auto *raw = reinterpret_cast<const uchar *>(bytes.constData());
    if (!QResource::registerResource(raw, root))
        return 0;
    QDirIterator it(QStringLiteral(":/fuzz"), QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly))
            ParseSkinLayout(f.readAll());
    }
    QResource::unregisterResource(raw, root);
    return 0;
}
