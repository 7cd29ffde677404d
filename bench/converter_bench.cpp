// What the converter adds to the engines' own time: the same source and settings are copied
// once by a bare read/write loop and once through ConvertPane (one block per event-loop turn,
// progress, tags). Prints both times and the ratio; best of five runs each, interleaved.
//   bench_converter [seconds-of-audio]
#include "convert/ConvertPane.h"
#include "convert/EncoderConfig.h"
#include "core/AppContext.h"
#include "engines/suite/AudioFile2.h"
#include "engines/suite/AudioFile2LameEnc.h"
#include "settings/SettingsStore.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>
#include <QtEndian>
#include <cmath>
#include <cstdio>

namespace {

bool WriteToneWav(const QString &path, int rate, int channels, int seconds) {
    const qint64 frames = qint64(rate) * seconds;
    QByteArray pcm(frames * channels * 2, Qt::Uninitialized);
    auto *s = reinterpret_cast<qint16 *>(pcm.data());
    for (qint64 i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            s[i * channels + c] = qToLittleEndian(
                qint16(12000 * std::sin(2 * M_PI * 440.0 * (c + 1) * double(i) / rate)));
    QByteArray h;
    auto u32 = [&h](quint32 v) { v = qToLittleEndian(v); h.append(reinterpret_cast<char *>(&v), 4); };
    auto u16 = [&h](quint16 v) { v = qToLittleEndian(v); h.append(reinterpret_cast<char *>(&v), 2); };
    h.append("RIFF");
    u32(quint32(36 + pcm.size()));
    h.append("WAVEfmt ");
    u32(16); u16(1); u16(quint16(channels)); u32(quint32(rate));
    u32(quint32(rate * channels * 2)); u16(quint16(channels * 2)); u16(16);
    h.append("data");
    u32(quint32(pcm.size()));
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(h) == h.size() && f.write(pcm) == pcm.size();
}

double EngineAlone(AppContext &context, int format, const QString &source, const QString &out) {
    AudioFile2 reader, writer;
    AudioFile2LameEnc lame;
    EncoderConfig(context).ConfigureEncoder(format, {&writer, &lame, false});
    QElapsedTimer t;
    t.start();
    reader.OpenForReading(source, 0, 1);
    writer.SetInputFormat(reader.GetSampleRate(), reader.GetChannels());
    writer.CreateForWriting(out + context.state.OutputExtension, 0);
    for (;;) {
        const AudioBlock block = reader.ReadData(reader.GetSampleRate());
        if (block.isEmpty())
            break;
        writer.WriteData(block);
    }
    writer.Close();
    reader.Close();
    return t.nsecsElapsed() / 1e6;
}

double ThroughConverter(ConvertPane &pane, int format, const QString &source) {
    QEventLoop loop;
    QObject::connect(&pane, &ConvertPane::ConversionFinished, &loop, &QEventLoop::quit);
    QElapsedTimer t;
    t.start();
    pane.ConvertTo(format, ConvertRow{"Title", "Artist", "Album", "Rock", source});
    loop.exec();
    return t.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 120;
    QTemporaryDir dir;
    const QString source = dir.filePath("source.wav");
    if (!WriteToneWav(source, 44100, 2, seconds)) {
        std::fprintf(stderr, "cannot write the source\n");
        return 1;
    }
    SettingsStore store(dir.filePath("temp.ini"));
    store.WriteString("video", "path", dir.filePath("out"));
    AppContext context;
    context.settings = &store;
    QWidget surface;
    ConvertPane pane(&surface, context);
    pane.OpenFolder = [](const QString &) {};
    pane.Notify = [](const QString &m) { std::fprintf(stderr, "%s\n", qPrintable(m)); };

    std::printf("%d s of 44.1 kHz stereo audio; best of 5 runs\n", seconds);
    std::printf("%-4s %12s %12s %8s\n", "fmt", "engine ms", "converter ms", "ratio");
    const char *names[] = {"MP3", "WAV", "WMA", "OGG"};
    for (int format = 0; format < 4; ++format) {
        double engine = 1e30, converter = 1e30;
        for (int run = 0; run < 5; ++run) {
            engine = std::min(engine, EngineAlone(context, format, source, dir.filePath("bare")));
            converter = std::min(converter, ThroughConverter(pane, format, source));
        }
        std::printf("%-4s %12.1f %12.1f %8.3f\n", names[format], engine, converter,
                    converter / engine);
    }
    return 0;
}
