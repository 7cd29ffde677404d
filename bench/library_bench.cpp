// Adding tracks to a large library: AppendTrackIfAbsent (with its path index) against a bare
// loop that only appends 550-byte records to a file, the least any add must do.
//   bench_library [records]   default 100000
#include "library/TrackFile.h"
#include "library/TrackRecord.h"

#include <QElapsedTimer>
#include <QFile>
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
    clock.restart();
    const QByteArray raw(TrackRecord::kSize, 'x');
    for (int i = 0; i < count + count / 10; ++i) {
        QFile f(bare); // opened per add, as every add opens the library
        if (!f.open(QIODevice::Append) || f.write(raw) != raw.size() || !f.flush())
            ++wrong;
    }
    const qint64 bareMs = clock.elapsed();
    // A figure over adds that failed or were wrongly refused would flatter.
    if (wrong > 0 || QFile(ours).size() != qint64(count) * TrackRecord::kSize ||
        QFile(bare).size() != qint64(count + count / 10) * TrackRecord::kSize ||
        qint64(TrackFile::ScanTrackFile(ours).size()) != count) {
        std::fprintf(stderr, "benchmark failed: %d wrong answers; library %lld bytes, bare %lld bytes\n", wrong,
                     static_cast<long long>(QFile(ours).size()), static_cast<long long>(QFile(bare).size()));
        return 1;
    }
    std::printf("library: %d adds + %d duplicate checks: ours %lld ms, bare append loop %lld ms, ratio %.2f\n",
                count, count / 10, static_cast<long long>(oursMs), static_cast<long long>(bareMs),
                double(std::max<qint64>(oursMs, 1)) / double(std::max<qint64>(bareMs, 1)));
    return 0;
}
