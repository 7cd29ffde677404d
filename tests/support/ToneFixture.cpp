#include "ToneFixture.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QtEndian>
#include <cmath>

namespace ToneFixture {

namespace {

constexpr int kToolTimeoutMs = 60000;

bool RunTool(const QString &program, const QStringList &args, QByteArray *out, QString *log) {
    QProcess p;
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start(program, args);
    if (!p.waitForStarted(5000)) {
        if (log)
            *log = program + " did not start";
        return false;
    }
    p.closeWriteChannel();
    if (!p.waitForFinished(kToolTimeoutMs)) {
        p.kill();
        p.waitForFinished(2000);
        if (log)
            *log = program + " timed out";
        return false;
    }
    if (out)
        *out = p.readAllStandardOutput();
    if (log)
        *log = QString::fromLocal8Bit(p.readAllStandardError());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

void PutLe32(QByteArray &b, quint32 v) {
    char c[4];
    qToLittleEndian(v, c);
    b.append(c, 4);
}
void PutLe16(QByteArray &b, quint16 v) {
    char c[2];
    qToLittleEndian(v, c);
    b.append(c, 2);
}

} // namespace

QByteArray RenderTone(int sampleRate, int channels, qint64 frames, double frequency,
                      double amplitude) {
    QByteArray pcm;
    pcm.resize(frames * channels * 2);
    auto *out = reinterpret_cast<uchar *>(pcm.data());
    for (qint64 i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            const double v =
                amplitude * std::sin(2.0 * M_PI * frequency * (c + 1) * double(i) / sampleRate);
            qToLittleEndian<qint16>(qint16(std::lround(v * 32767.0)), out);
            out += 2;
        }
    }
    return pcm;
}

bool WriteWav(const QString &path, int sampleRate, int channels, const QByteArray &pcm16) {
    QByteArray h;
    h.append("RIFF");
    PutLe32(h, quint32(36 + pcm16.size()));
    h.append("WAVEfmt ");
    PutLe32(h, 16);
    PutLe16(h, 1);
    PutLe16(h, quint16(channels));
    PutLe32(h, quint32(sampleRate));
    PutLe32(h, quint32(sampleRate * channels * 2));
    PutLe16(h, quint16(channels * 2));
    PutLe16(h, 16);
    h.append("data");
    PutLe32(h, quint32(pcm16.size()));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(h) == h.size() && f.write(pcm16) == pcm16.size();
}

bool WriteToneWav(const QString &path, int sampleRate, int channels, double seconds,
                  double frequency) {
    const qint64 frames = qint64(std::llround(seconds * sampleRate));
    return WriteWav(path, sampleRate, channels,
                    RenderTone(sampleRate, channels, frames, frequency));
}

bool EncodeWithFfmpeg(const QString &inPath, const QString &outPath, const QStringList &extraArgs,
                      QString *log) {
    QStringList args{"-hide_banner", "-nostdin", "-loglevel", "error", "-y", "-i", inPath};
    const QString ext = QFileInfo(outPath).suffix().toLower();
    const bool codecGiven = extraArgs.contains("-c:a") || extraArgs.contains("-acodec");
    if (!codecGiven) {
        if (ext == "mp3")
            args << "-c:a" << "libmp3lame" << "-b:a" << "128k";
        else if (ext == "ogg")
            args << "-c:a" << "libvorbis" << "-q:a" << "4";
        else if (ext == "wma")
            args << "-c:a" << "wmav2" << "-b:a" << "128k";
        else if (ext == "flac")
            args << "-c:a" << "flac";
        else if (ext == "wav")
            args << "-c:a" << "pcm_s16le";
    }
    args << extraArgs << outPath;
    return RunTool("ffmpeg", args, nullptr, log);
}

bool MakeTone(const QString &outPath, int sampleRate, int channels, double seconds,
              double frequency) {
    if (QFileInfo(outPath).suffix().compare("wav", Qt::CaseInsensitive) == 0)
        return WriteToneWav(outPath, sampleRate, channels, seconds, frequency);
    const QString wav = outPath + ".src.wav";
    const bool ok = WriteToneWav(wav, sampleRate, channels, seconds, frequency) &&
                    EncodeWithFfmpeg(wav, outPath);
    QFile::remove(wav);
    return ok;
}

bool Probe(const QString &path, int *sampleRate, int *channels, double *seconds, QString *log) {
    QByteArray out;
    const QStringList args{"-v", "error", "-select_streams", "a:0", "-show_entries",
                           "stream=sample_rate,channels:format=duration", "-of",
                           "default=noprint_wrappers=1", path};
    if (!RunTool("ffprobe", args, &out, log))
        return false;
    bool haveStream = false;
    for (const QByteArray &line : out.split('\n')) {
        const int eq = line.indexOf('=');
        if (eq < 0)
            continue;
        const QByteArray key = line.left(eq).trimmed();
        const QByteArray value = line.mid(eq + 1).trimmed();
        if (key == "sample_rate") {
            haveStream = true;
            if (sampleRate)
                *sampleRate = value.toInt();
        } else if (key == "channels" && channels) {
            *channels = value.toInt();
        } else if (key == "duration" && seconds) {
            *seconds = value.toDouble();
        }
    }
    return haveStream;
}

bool ToolAvailable(const QString &program) {
    return !QStandardPaths::findExecutable(program).isEmpty();
}

} // namespace ToneFixture
