// The input is a whole file; the reader sees its last 128 bytes.
#include "library/Id3v1Reader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray file(reinterpret_cast<const char *>(data), qsizetype(size));
    const Id3v1Tag tag = Id3v1::Parse(file.right(Id3v1::kBlockSize));
    (void)Id3v1::GenreName(tag.Genre);
    return 0;
}
