// Adding tracks to a large library: AppendTrackIfAbsent (with its path index) against a bare
// loop doing the same file operations with no logic: per add, look the library up, open it
// unbuffered, read its last record, write one 550-byte record after it and look for a longer
// tail, then append the path to the index file and update its size field; per refused
// duplicate, the same up to the read. Both must leave a library and an index file of the same
// sizes.
//   bench_library [records]   default 100000
#include "library/TrackFile.h"
#include "library/TrackRecord.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

int main(int argc, char **argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
    QTemporaryDir dir;
    auto record = [](int i) {
        return TrackRecord{QStringLiteral("Rock"), QStringLiteral("Title %1").arg(i), QStringLiteral("Artist %1").arg(i % 500),
                           QStringLiteral("Album %1").arg(i % 2000), QStringLiteral("/music/a%1/track%2.mp3").arg(i % 97).arg(i)};
    };

    const QString ours = dir.filePath("music.dat");
    QFile(ours).open(QIODevice::WriteOnly);
    QElapsedTimer clock;
    clock.start();
    int wrong = 0;
    for (int i = 0; i < count; ++i)
        wrong += TrackFile::AppendTrackIfAbsent(ours, record(i)) ? 0 : 1;
    // A second pass of the same paths: every add is refused as present.
    for (int i = 0; i < count; i += 10)
        wrong += TrackFile::AppendTrackIfAbsent(ours, record(i)) ? 1 : 0;
    const qint64 oursMs = clock.elapsed();

    const QString bare = dir.filePath("bare.dat");
    QFile(bare).open(QIODevice::WriteOnly);
    {
        // The index starts as the first add leaves it: a magic and a size field.
        QFile index(bare + ".idx");
        if (!index.open(QIODevice::WriteOnly) || index.write(QByteArray(16, '\0')) != 16)
            ++wrong;
    }
    const QByteArray raw(TrackRecord::kSize, 'x');
    clock.restart();
    auto bareAdd = [&](int i, bool duplicate) {
        if (!QFileInfo::exists(bare))
            return false;
        QFile f(bare);
        if (!f.open(QIODevice::ReadWrite | QIODevice::Unbuffered))
            return false;
        const qint64 size = f.size();
        if (size >= TrackRecord::kSize &&
            (!f.seek(size - TrackRecord::kSize) || f.read(TrackRecord::kSize).size() != TrackRecord::kSize))
            return false;
        if (duplicate)
            return true;
        if (!f.seek(size) || f.write(raw) != raw.size() ||
            (f.size() > size + TrackRecord::kSize && !f.resize(size + TrackRecord::kSize)))
            return false;
        const QByteArray key = QStringLiteral("/music/a%1/track%2.mp3").arg(i % 97).arg(i).toUtf8();
        QFile index(bare + ".idx");
        if (!index.open(QIODevice::ReadWrite))
            return false;
        char newSize[8] = {};
        return index.seek(index.size()) && index.write(QByteArray(1, char(key.size())) + key) == key.size() + 1 &&
               index.seek(8) && index.write(newSize, 8) == 8;
    };
    for (int i = 0; i < count; ++i)
        wrong += bareAdd(i, false) ? 0 : 1;
    for (int i = 0; i < count; i += 10)
        wrong += bareAdd(i, true) ? 0 : 1;
    const qint64 bareMs = clock.elapsed();
    // A figure over adds that failed or were wrongly refused would flatter.
    if (wrong > 0 || QFile(ours).size() != qint64(count) * TrackRecord::kSize ||
        QFile(bare).size() != QFile(ours).size() || QFile(bare + ".idx").size() != QFile(ours + ".idx").size() ||
        qint64(TrackFile::ScanTrackFile(ours).size()) != count) {
        std::fprintf(stderr,
                     "benchmark failed: %d wrong answers; library %lld bytes, bare %lld bytes; index %lld bytes, bare "
                     "%lld bytes\n",
                     wrong, static_cast<long long>(QFile(ours).size()), static_cast<long long>(QFile(bare).size()),
                     static_cast<long long>(QFile(ours + ".idx").size()),
                     static_cast<long long>(QFile(bare + ".idx").size()));
        return 1;
    }
    std::printf("library: %d adds + %d duplicate checks: ours %lld ms, bare loop of the same file operations %lld ms, "
                "ratio %.2f\n",
                count, count / 10, static_cast<long long>(oursMs), static_cast<long long>(bareMs),
                double(std::max<qint64>(oursMs, 1)) / double(std::max<qint64>(bareMs, 1)));
    return 0;
}
