// Adding tracks to a large library: AppendTrackIfAbsent (with its path index) against a bare
// loop that only appends 550-byte records to a file, the least any add must do.
//   bench_library [records]   default 100000
#include "library/TrackFile.h"
#include "library/TrackRecord.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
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
    for (int i = 0; i < count; ++i)
        TrackFile::AppendTrackIfAbsent(ours, record(i));
    // A second pass of the same paths: every add is refused as present.
    for (int i = 0; i < count; i += 10)
        TrackFile::AppendTrackIfAbsent(ours, record(i));
    const qint64 oursMs = clock.elapsed();

    const QString bare = dir.filePath("bare.dat");
    clock.restart();
    const QByteArray raw(TrackRecord::kSize, 'x');
    for (int i = 0; i < count + count / 10; ++i) {
        QFile f(bare); // opened per add, as every add opens the library
        f.open(QIODevice::Append);
        f.write(raw);
    }
    const qint64 bareMs = clock.elapsed();
    std::printf("library: %d adds + %d duplicate checks: ours %lld ms, bare append loop %lld ms, ratio %.2f\n",
                count, count / 10, static_cast<long long>(oursMs), static_cast<long long>(bareMs),
                bareMs > 0 ? double(oursMs) / double(bareMs) : 0.0);
    return QFile(ours).size() == qint64(count) * TrackRecord::kSize ? 0 : 1;
}
