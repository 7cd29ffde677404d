// The input is an Ogg stream; every conversion mode runs over the comments found.
#include "library/OggCommentReader.h"

#include <QBuffer>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QString error;
    const auto block = OggComments::ReadCommentHeader(buffer, &error);
    if (block)
        for (int mode = 0; mode <= 3; ++mode)
            (void)OggComments::TagFromComments(OggComments::BuildCommentList(*block, mode));
    return 0;
}
