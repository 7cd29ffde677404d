// Feeds arbitrary bytes through the ICY demultiplexer (cut into arbitrary reads), the metadata
// parser, the header look-ups and the title text decoding.
#include "engines/output/Icy.h"
#include "engines/output/StreamText.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 3)
        return 0;
    // First two bytes: the metadata interval; third: the read size.
    const qint64 metaint = (qint64(data[0]) << 8 | data[1]) % 4096;
    const qsizetype chunk = data[2] % 64 + 1;
    const char *body = reinterpret_cast<const char *>(data + 3);
    const qsizetype length = qsizetype(size - 3);

    qsizetype audioBytes = 0, metaBytes = 0;
    IcyDemux demux(
        metaint, [&](const char *, qsizetype n) { audioBytes += n; },
        [&](const QByteArray &text) {
            if (text.isEmpty() || text.size() > IcyDemux::kMaxMetaLength)
                abort();
            metaBytes += text.size();
            for (const auto &field : ParseIcyMetadata(text))
                if (field.first.isEmpty())
                    abort();
            (void)StreamText(text);
        });
    for (qsizetype pos = 0; pos < length; pos += chunk)
        demux.Feed(body + pos, std::min(chunk, length - pos));
    if (audioBytes + metaBytes > length)
        abort();
    if (metaint == 0 && audioBytes != length)
        abort();

    const QByteArray whole(body, length);
    (void)ParseIcyMetadata(whole);
    const QList<QByteArray> lines = whole.split('\n');
    if (IcyMetaInterval(lines) < 0)
        abort();
    (void)IcyHeaderValue(lines, "icy-name");
    (void)StreamText(whole);
    return 0;
}
