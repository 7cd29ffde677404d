// Station files ("radio.dat", "history.dat", "favorites.dat") come from disk and may be cut
// short or damaged. Reading any content is safe, and the edits keep whole records: an append
// adds exactly one, a removal takes out exactly the first record with the address.
#include "radio/StationFile.h"
#include "core/TunviraError.h"

#include "FuzzSupport.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString path = FuzzSupport::ScratchPath(QStringLiteral("radio.dat"));
    FuzzSupport::WriteWhole(path, bytes);
    StationFile file(path);
    const std::vector<StationRecord> before = file.ReadAll();
    FUZZ_CHECK(qsizetype(before.size()) == bytes.size() / StationRecord::kSize);
    for (size_t i = 0; i < before.size(); ++i) {
        FUZZ_CHECK(before[i].HomeUrl.toUtf8().size() <= StationRecord::kHomeUrlCapacity * 4);
        const int hit = file.Find(StationField::StreamUrl, before[i].StreamUrl);
        FUZZ_CHECK(hit >= 0 && hit <= int(i));
        (void)before[i].ToRow();
    }

    const StationRecord added{QStringLiteral("http://127.0.0.1/"), QStringLiteral("http://127.0.0.1:1/new"),
                              QStringLiteral("Jazz"), QStringLiteral("New")};
    const bool fresh = file.Find(StationField::StreamUrl, added.StreamUrl) < 0;
    FUZZ_CHECK(file.AppendIfAbsent(added, StationField::StreamUrl) == fresh);
    std::vector<StationRecord> after = file.ReadAll();
    FUZZ_CHECK(after.size() == before.size() + (fresh ? 1 : 0));
    FUZZ_CHECK(std::equal(before.begin(), before.end(), after.begin()));
    if (fresh)
        FUZZ_CHECK(after.back() == added);

    if (!after.empty()) {
        const QString address = after.front().StreamUrl;
        const int removed = file.RemoveByStreamUrls({address}, FuzzSupport::ScratchPath(QStringLiteral("radio.tmp")));
        FUZZ_CHECK(removed == 1);
        const std::vector<StationRecord> left = file.ReadAll();
        FUZZ_CHECK(left.size() == after.size() - 1);
        FUZZ_CHECK(std::equal(left.begin(), left.end(), after.begin() + 1));
    }
    return 0;
}
