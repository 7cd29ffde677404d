// Conversion speed of AudioFile2, timed against the reference command lines by convert.sh.
//   bench_convert gen OUT.wav SECONDS        a 44.1 kHz stereo test signal
//   bench_convert mp3 IN OUT.mp3             LAME 128 kbit/s CBR
//   bench_convert ogg IN OUT.ogg QUALITY     Vorbis quality mode (0..1000)
//   bench_convert wma IN OUT.wma             WMA profile 10 (128 kbit/s, 44.1 kHz stereo)
//   bench_convert decode IN                  decode to 16-bit PCM and drop it
// Prints the wall time in seconds of the work itself (file opening included).
#include "engines/suite/AudioFile2.h"
#include "engines/suite/AudioFile2LameEnc.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QtEndian>
#include <cmath>
#include <cstdio>

namespace {

// Music-like material: a few drifting tones plus a little noise, so encoders cannot coast.
bool Generate(const QString &path, int seconds) {
    constexpr int kRate = 44100;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const quint32 dataBytes = quint32(seconds) * kRate * 4;
    QByteArray h("RIFF");
    auto le32 = [&h](quint32 v) { char c[4]; qToLittleEndian(v, c); h.append(c, 4); };
    auto le16 = [&h](quint16 v) { char c[2]; qToLittleEndian(v, c); h.append(c, 2); };
    le32(36 + dataBytes);
    h.append("WAVEfmt ");
    le32(16), le16(1), le16(2), le32(kRate), le32(kRate * 4), le16(4), le16(16);
    h.append("data");
    le32(dataBytes);
    f.write(h);
    QRandomGenerator rng(1);
    QByteArray chunk(kRate * 4, Qt::Uninitialized);
    for (int s = 0; s < seconds; ++s) {
        auto *out = reinterpret_cast<uchar *>(chunk.data());
        for (int i = 0; i < kRate; ++i) {
            const double t = s + double(i) / kRate;
            const double l = 0.3 * std::sin(2 * M_PI * (220 + 30 * std::sin(t * 0.5)) * t) +
                             0.2 * std::sin(2 * M_PI * 1375 * t) + 0.05 * (rng.generateDouble() - 0.5);
            const double r = 0.3 * std::sin(2 * M_PI * (330 + 20 * std::sin(t * 0.3)) * t) +
                             0.15 * std::sin(2 * M_PI * 2750 * t) + 0.05 * (rng.generateDouble() - 0.5);
            qToLittleEndian<qint16>(qint16(l * 32767), out);
            qToLittleEndian<qint16>(qint16(r * 32767), out + 2);
            out += 4;
        }
        f.write(chunk);
    }
    return true;
}

// The converter's loop: one second per block from the reader into the writer.
bool Convert(const QString &in, const QString &out, AudioFile2 &writer) {
    AudioFile2 reader;
    reader.OpenForReading(in, 0, 1);
    if (reader.GetErrorState() != 0) {
        std::fprintf(stderr, "%s\n", qPrintable(reader.ErrorText()));
        return false;
    }
    writer.SetInputFormat(reader.GetSampleRate(), reader.GetChannels());
    writer.CreateForWriting(out, 0);
    if (writer.GetErrorState() != 0) {
        std::fprintf(stderr, "%s\n", qPrintable(writer.ErrorText()));
        return false;
    }
    const int block = reader.GetSampleRate();
    for (AudioBlock b = reader.ReadData(block); !b.isEmpty(); b = reader.ReadData(block))
        writer.WriteData(b);
    writer.Close();
    return true;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: bench_convert gen|mp3|ogg|wma|decode ...\n");
        return 2;
    }
    const QString mode = args[0];
    QElapsedTimer timer;
    timer.start();
    bool ok = false;
    if (mode == "gen" && args.size() >= 3) {
        ok = Generate(args[1], args[2].toInt());
    } else if (mode == "mp3" && args.size() >= 3) {
        AudioFile2 writer;
        AudioFile2LameEnc lame;
        lame.SetVbrMode(-1);
        lame.SetBitrate(128);
        writer.SetMp3Encoder(&lame);
        ok = Convert(args[1], args[2], writer);
    } else if (mode == "ogg" && args.size() >= 4) {
        AudioFile2 writer;
        writer.SetOggFormat(44100, 2, 0, 0, 0, args[3].toInt());
        ok = Convert(args[1], args[2], writer);
    } else if (mode == "wma" && args.size() >= 3) {
        AudioFile2 writer;
        writer.SetWmaProfile(10);
        ok = Convert(args[1], args[2], writer);
    } else if (mode == "decode") {
        AudioFile2 reader;
        reader.OpenForReading(args[1], 0, 1);
        ok = reader.GetErrorState() == 0;
        qint64 frames = 0;
        for (AudioBlock b = reader.ReadData(44100); ok && !b.isEmpty(); b = reader.ReadData(44100))
            frames += b.size() / reader.GetUnitSize();
        if (ok)
            std::fprintf(stderr, "decoded %lld frames\n", static_cast<long long>(frames));
    }
    if (!ok)
        return 1;
    std::printf("%.3f\n", timer.nsecsElapsed() / 1e9);
    return 0;
}
