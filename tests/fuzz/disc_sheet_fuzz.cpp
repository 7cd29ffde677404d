// Feeds arbitrary bytes to the disc image sheet reader as a cue sheet and as a cdrdao .toc.
#include "engines/suite/DiscImageSheet.h"

#include "FuzzSupport.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray sheet(reinterpret_cast<const char *>(data), qsizetype(size));
    for (bool toc : {false, true})
        for (const QString &name : DiscImageSheet::DataFileNames(sheet, toc))
            FUZZ_CHECK(!name.isEmpty() || toc); // a cue's empty name is no name; a toc may quote ""
    return 0;
}
