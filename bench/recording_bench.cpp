// CPU per recorded hour and memory over a long recording: the recorder captures a 1 kHz tone
// from the loopback line of the null device, run faster than real time, into an MP3 (LAME's
// 128 kbit/s CBR defaults), sampling the resident memory every recorded minute. The reference
// in the same run is the ffmpeg tool encoding the same length of a 1 kHz sine at 44.1 kHz
// stereo with libmp3lame at 128 kbit/s, measured as its child-process CPU time.
//
// Usage: bench_recording [minutes] [speed]   (default 60 minutes at 40 x real time)
#include "engines/mixer/DeviceMixer.h"
#include "engines/suite/AudioRecord2.h"
#include "recording/Recorder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <vector>

namespace {

class Tone : public MixerSource {
public:
    int Pull(float *out, int frames) override {
        for (int i = 0; i < frames; ++i) {
            out[2 * i] = out[2 * i + 1] = float(0.4 * std::sin(m_phase));
            m_phase = std::fmod(m_phase + 2 * M_PI * 1000.0 / 44100.0, 2 * M_PI);
        }
        return frames;
    }

private:
    double m_phase = 0;
};

double CpuSeconds(int who) {
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

long ResidentKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

[[noreturn]] void Fail(const QString &why) {
    std::fprintf(stderr, "\nbenchmark failed: %s\n", qPrintable(why));
    std::exit(1);
}

// The file must be MP3 and last `seconds` (within half a second and 1 %: encoders add padding).
void CheckMp3(const QString &path, double seconds) {
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"),
                {"-v", "error", "-select_streams", "a:0", "-show_entries", "stream=codec_name:format=duration", "-of",
                 "default=noprint_wrappers=1", path});
    if (!probe.waitForFinished(-1) || probe.exitCode() != 0)
        Fail(QStringLiteral("ffprobe cannot read %1").arg(path));
    QString codec;
    double duration = -1;
    for (const QString &line : QString::fromLocal8Bit(probe.readAllStandardOutput()).split('\n')) {
        if (line.startsWith(QStringLiteral("codec_name=")))
            codec = line.mid(11).trimmed();
        else if (line.startsWith(QStringLiteral("duration=")))
            duration = line.mid(9).toDouble();
    }
    if (codec != QStringLiteral("mp3") || std::abs(duration - seconds) > 0.5 + seconds / 100)
        Fail(QStringLiteral("%1 holds '%2' of %3 s, meant mp3 of %4 s").arg(path, codec).arg(duration).arg(seconds));
}

} // namespace

int main(int argc, char **argv) {
    qputenv("TUNVIRA_AUDIO_DEVICE", "null");
    QCoreApplication app(argc, argv);
    const int minutes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    const double speed = argc > 2 ? std::max(1.0, std::atof(argv[2])) : 40.0;
    QTemporaryDir dir;

    DeviceMixer &mixer = DeviceMixer::Instance();
    QString error;
    if (!mixer.Open(-1, DeviceMixer::kDefaultRate, &error)) {
        std::fprintf(stderr, "mixer: %s\n", qPrintable(error));
        return 1;
    }
    auto tone = std::make_shared<Tone>();
    mixer.AddSource(tone);
    mixer.SetNullSpeed(speed);

    AudioRecord2 record;
    Recorder recorder(record);
    const QString path = dir.filePath(QStringLiteral("hour.mp3"));
    const double cpuBefore = CpuSeconds(RUSAGE_SELF);
    QElapsedTimer wall;
    wall.start();
    if (!recorder.Start(path)) {
        std::fprintf(stderr, "the recorder did not start\n");
        return 1;
    }
    std::vector<long> rss;
    qint64 recordedMs = 0;
    QObject::connect(&recorder, &Recorder::TimeChanged, &app, [&](const QString &time) {
        const QStringList parts = time.split(':');
        recordedMs = (parts.value(0).toLongLong() * 3600 + parts.value(1).toLongLong() * 60 + parts.value(2).toLongLong()) * 1000;
        if (recordedMs / 60000 >= qint64(rss.size())) {
            rss.push_back(ResidentKb());
        }
        if (recordedMs >= qint64(minutes) * 60000)
            app.quit();
    });
    app.exec();
    const Recorder::Finished done = recorder.Stop();
    const double cpu = CpuSeconds(RUSAGE_SELF) - cpuBefore;
    const double seconds = wall.elapsed() / 1000.0;
    mixer.RemoveSource(tone);
    if (!done.error.isEmpty())
        Fail(QStringLiteral("writing failed: ") + done.error);
    if (done.output)
        done.output->Commit(true); // the recorder hands the file over under its hidden name
    CheckMp3(path, done.ms / 1000.0);
    const double recordedHours = double(done.ms) / 3600000.0;

    const double childBefore = CpuSeconds(RUSAGE_CHILDREN);
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=44100", "-ac", "2", "-t",
                  QString::number(done.ms / 1000.0, 'f', 3), "-c:a", "libmp3lame", "-b:a", "128k",
                  dir.filePath(QStringLiteral("reference.mp3"))});
    if (!ffmpeg.waitForFinished(-1) || ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0)
        Fail(QStringLiteral("the ffmpeg reference failed: ") + QString::fromLocal8Bit(ffmpeg.readAllStandardError()));
    const double reference = CpuSeconds(RUSAGE_CHILDREN) - childBefore;
    CheckMp3(dir.filePath(QStringLiteral("reference.mp3")), done.ms / 1000.0);
    if (cpu <= 0 || reference <= 0)
        Fail(QStringLiteral("a CPU time is zero (ours %1 s, ffmpeg %2 s)").arg(cpu).arg(reference));

    const long first = rss.empty() ? 0 : rss.front();
    const long peak = rss.empty() ? 0 : *std::max_element(rss.begin(), rss.end());
    const long last = rss.empty() ? 0 : rss.back();
    std::printf("\nrecorded %.1f min in %.1f s wall (%.1f x real time), file %lld bytes\n", done.ms / 60000.0, seconds,
                done.ms / 1000.0 / seconds, (long long)QFile(path).size());
    std::printf("tunvira recorder: %.1f s CPU per recorded hour\n", cpu / recordedHours);
    std::printf("ffmpeg libmp3lame: %.1f s CPU per hour of the same tone (ratio %.2f)\n", reference / recordedHours,
                cpu / reference);
    std::printf("resident memory: %ld kB after the first minute, %ld kB peak, %ld kB at the end\n", first, peak, last);
    std::printf("resident memory by recorded minute:");
    const size_t step = std::max<size_t>(1, rss.size() / 10);
    for (size_t i = 0; i < rss.size(); i += step)
        std::printf(" %zu:%ld", i, rss[i]);
    std::printf("\n");
    return 0;
}
