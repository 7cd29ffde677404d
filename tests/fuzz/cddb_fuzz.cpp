// Feeds arbitrary bytes to the CDDB answer parsers as a server's query and read answers.
#include "engines/suite/FreeDBInformation2.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1)
        return 0;
    const int tracks = data[0] % 100; // first byte: the disc's track count
    const QByteArray answer(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    int code = 0;
    const QVector<CddbMatch> matches = Cddb::ParseQueryAnswer(answer, &code);
    for (const CddbMatch &m : matches)
        if (m.category.isEmpty() || m.discId.isEmpty())
            std::abort();
    CddbDisc disc;
    if (!Cddb::ParseReadAnswer(answer, tracks, &disc))
        return 0;
    if (disc.titles.size() != tracks || disc.extras.size() != tracks)
        std::abort();
    // No control character reaches the list, the file names or the tags.
    const QStringList texts = QStringList{disc.artist, disc.album, disc.genre, disc.year} + disc.titles + disc.extras;
    for (const QString &text : texts)
        for (QChar c : text)
            if (c.category() == QChar::Other_Control)
                std::abort();
    return 0;
}
