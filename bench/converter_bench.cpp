// What the converter adds to the engines' own time: the same source and settings are copied
// once by a bare read/write loop and once through ConvertPane (one block per event-loop turn,
// progress, tags). Prints both times and the ratio; best of five runs each, interleaved. Every
// output of both sides is checked with ffprobe (format and length); a failed run or a wrong
// output stops the benchmark with an error and no ratio.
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
#include <QProcess>
#include <QTemporaryDir>
#include <QWidget>
#include <QtEndian>
#include <cmath>
#include <cstdio>
#include <cstdlib>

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

[[noreturn]] void Fail(const QString &why) {
    std::fprintf(stderr, "benchmark failed: %s\n", qPrintable(why));
    std::exit(1);
}

// The output must hold the format's codec and last as long as the source (an encoder may
// add a frame of padding).
void CheckOutput(const QString &path, const QString &codecPrefix, int seconds) {
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"), {"-v", "error", "-select_streams", "a:0", "-show_entries",
                                            "stream=codec_name:format=duration", "-of",
                                            "default=noprint_wrappers=1", path});
    if (!probe.waitForFinished(60000) || probe.exitCode() != 0)
        Fail(QStringLiteral("ffprobe cannot read %1").arg(path));
    QString codec;
    double duration = -1;
    for (const QByteArray &line : probe.readAllStandardOutput().split('\n')) {
        if (line.startsWith("codec_name="))
            codec = QString::fromUtf8(line.mid(11));
        else if (line.startsWith("duration="))
            duration = line.mid(9).toDouble();
    }
    if (!codec.startsWith(codecPrefix))
        Fail(QStringLiteral("%1 holds '%2', meant %3").arg(path, codec, codecPrefix));
    if (std::abs(duration - seconds) > 0.5 + seconds / 100.0)
        Fail(QStringLiteral("%1 lasts %2 s, meant %3 s").arg(path).arg(duration).arg(seconds));
}

double EngineAlone(AppContext &context, int format, const QString &source, const QString &out) {
    AudioFile2 reader, writer;
    AudioFile2LameEnc lame;
    EncoderConfig(context).ConfigureEncoder(format, {&writer, &lame, false});
    QElapsedTimer t;
    t.start();
    reader.OpenForReading(source, 0, 1);
    if (reader.GetErrorState() != 0)
        Fail(QStringLiteral("cannot read the source: ") + reader.ErrorText());
    writer.SetInputFormat(reader.GetSampleRate(), reader.GetChannels());
    writer.CreateForWriting(out + context.state.OutputExtension, 0);
    if (writer.GetErrorState() != 0)
        Fail(QStringLiteral("cannot write %1: %2").arg(out + context.state.OutputExtension, writer.ErrorText()));
    for (;;) {
        const AudioBlock block = reader.ReadData(reader.GetSampleRate());
        if (block.isEmpty())
            break;
        writer.WriteData(block);
    }
    writer.Close();
    reader.Close();
    if (writer.GetErrorState() != 0)
        Fail(QStringLiteral("writing failed: ") + writer.ErrorText());
    return t.nsecsElapsed() / 1e6;
}

// What the converter told the user; any message means the conversion did not go as asked.
QString g_notice;

double ThroughConverter(ConvertPane &pane, int format, const QString &source, QString *outputPath) {
    QEventLoop loop;
    bool finished = false;
    QObject::connect(&pane, &ConvertPane::ConversionFinished, &loop, [&](const QString &path) {
        finished = true;
        *outputPath = path;
        loop.quit();
    });
    g_notice.clear();
    QElapsedTimer t;
    t.start();
    pane.ConvertTo(format, ConvertRow{"Title", "Artist", "Album", "Rock", source});
    if (!finished && g_notice.isEmpty())
        loop.exec();
    const double ms = t.nsecsElapsed() / 1e6;
    if (!g_notice.isEmpty())
        Fail(QStringLiteral("the converter said: ") + g_notice);
    if (!finished)
        Fail(QStringLiteral("the conversion did not finish"));
    return ms;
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
    AudioFile2 reader, writer;
    ConvertPane pane(&surface, context, reader, writer);
    pane.OpenFolder = [](const QString &) {};
    pane.Notify = [](const QString &m) { g_notice += m; };

    std::printf("%d s of 44.1 kHz stereo audio; best of 5 runs\n", seconds);
    std::printf("%-4s %12s %12s %8s\n", "fmt", "engine ms", "converter ms", "ratio");
    const char *names[] = {"MP3", "WAV", "WMA", "OGG"};
    const QString codecs[] = {"mp3", "pcm_", "wmav", "vorbis"};
    for (int format = 0; format < 4; ++format) {
        double engine = 1e30, converter = 1e30;
        for (int run = 0; run < 5; ++run) {
            engine = std::min(engine, EngineAlone(context, format, source, dir.filePath("bare")));
            CheckOutput(dir.filePath("bare") + context.state.OutputExtension, codecs[format], seconds);
            QString output;
            converter = std::min(converter, ThroughConverter(pane, format, source, &output));
            CheckOutput(output, codecs[format], seconds);
            QFile::remove(output); // the next run writes the same name again, not a numbered copy
        }
        std::printf("%-4s %12.1f %12.1f %8.3f\n", names[format], engine, converter,
                    converter / engine);
    }
    return 0;
}
