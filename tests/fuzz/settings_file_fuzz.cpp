// The settings file may be edited by hand or cut short: any content must read without harm,
// and a key written afterwards must read back while the keys around it keep their values.
#include "settings/SettingsStore.h"
#include "core/TunviraError.h"

#include "FuzzSupport.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QString path = FuzzSupport::ScratchPath(QStringLiteral("temp.ini"));
    FuzzSupport::WriteWhole(path, QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    SettingsStore store(path);
    const QString before = store.ReadString(QStringLiteral("video"), QStringLiteral("path"), QStringLiteral("-"));
    (void)store.ReadInteger(QStringLiteral("mp3"), QStringLiteral("bitrate"), 7);
    (void)store.ReadBool(QStringLiteral("main"), QStringLiteral("tray"), false);
    (void)store.ReadTime(QStringLiteral("time"), QStringLiteral("start"), QTime(1, 2));
    (void)store.ReadDate(QStringLiteral("time"), QStringLiteral("date"), QDate(2000, 1, 2));
    try {
        store.WriteInteger(QStringLiteral("mp3"), QStringLiteral("bitrate"), 192);
    } catch (const TunviraError &) {
        return 0;
    }
    FUZZ_CHECK(store.ReadInteger(QStringLiteral("MP3"), QStringLiteral("Bitrate"), 7) == 192);
    FUZZ_CHECK(store.ReadString(QStringLiteral("video"), QStringLiteral("path"), QStringLiteral("-")) == before);
    // A fresh reader of the written file sees the same.
    SettingsStore again(path);
    FUZZ_CHECK(again.ReadInteger(QStringLiteral("mp3"), QStringLiteral("bitrate"), 7) == 192);
    FUZZ_CHECK(again.ReadString(QStringLiteral("video"), QStringLiteral("path"), QStringLiteral("-")) == before);
    // A batch of writes lands at once and reads back in a fresh reader.
    try {
        SettingsStore::Batch batch(store);
        store.WriteString(QStringLiteral("video"), QStringLiteral("path"), QStringLiteral("/srv/m\u00fcsic"));
        store.WriteInteger(QStringLiteral("mp3"), QStringLiteral("quality"), 3);
        batch.Commit();
    } catch (const TunviraError &) {
        return 0;
    }
    SettingsStore third(path);
    FUZZ_CHECK(third.ReadString(QStringLiteral("video"), QStringLiteral("path"), QString()) ==
               QStringLiteral("/srv/m\u00fcsic"));
    FUZZ_CHECK(third.ReadInteger(QStringLiteral("mp3"), QStringLiteral("quality"), 7) == 3);
    FUZZ_CHECK(third.ReadInteger(QStringLiteral("mp3"), QStringLiteral("bitrate"), 7) == 192);
    return 0;
}
