// CPU per recorded hour and memory over a long recording: the recorder captures a 1 kHz tone
// from the loopback line of the null device, run faster than real time, into an MP3 (LAME's
// 128 kbit/s CBR defaults), sampling the resident memory every recorded minute. The reference
// in the same run is the ffmpeg tool encoding the same length of a 1 kHz sine at 44.1 kHz
// stereo with libmp3lame at 128 kbit/s, measured as its child-process CPU time.
//
// With "stream" first, the source is an internet stream instead: a 128 kbit/s MP3 of the tone
// served over HTTP from 127.0.0.1, played by the output layer and recorded from the loopback
// line into an MP3, against the ffmpeg tool reading the same URL and encoding it with
// libmp3lame at 128 kbit/s. Both sides decode and encode; the server's own CPU is left out.
//
// Usage: bench_recording [stream] [minutes] [speed]   (default 60 minutes at 40 x real time)
#include "engines/mixer/DeviceMixer.h"
#include "engines/output/Bass.h"
#include "engines/suite/AudioRecord2.h"
#include "recording/Recorder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <atomic>
#include <ctime>
#include <thread>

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
#include <cstring>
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

// Serves one body over HTTP on 127.0.0.1 to each client, as fast as it reads; keeps count of
// its own CPU time so that the benchmark can leave it out.
class BodyServer {
public:
    explicit BodyServer(QByteArray body) : m_body(std::move(body)) {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr *>(&a), len) != 0 || ::listen(m_fd, 4) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&a), &len) != 0)
            Fail(QStringLiteral("the stream server cannot listen"));
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { Loop(); });
    }
    ~BodyServer() {
        ::shutdown(m_fd, SHUT_RDWR);
        m_thread.join();
        ::close(m_fd);
    }
    QString Url() const { return QStringLiteral("http://127.0.0.1:%1/stream.mp3").arg(m_port); }
    double CpuSeconds() const { return m_cpu.load(); }

private:
    void Loop() {
        for (;;) {
            const int client = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                break;
            char request[4096];
            (void)::recv(client, request, sizeof request, 0);
            const QByteArray head = "HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\nContent-Length: " +
                                    QByteArray::number(m_body.size()) + "\r\n\r\n";
            QByteArray all = head + m_body;
            for (qsizetype at = 0; at < all.size();) {
                const ssize_t n = ::send(client, all.constData() + at, size_t(all.size() - at), MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                at += n;
            }
            ::close(client);
            timespec t{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
            m_cpu.store(double(t.tv_sec) + double(t.tv_nsec) / 1e9);
        }
    }

    QByteArray m_body;
    int m_fd = -1;
    quint16 m_port = 0;
    std::thread m_thread;
    std::atomic<double> m_cpu{0};
};

QByteArray Run(const QString &program, const QStringList &args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        Fail(QStringLiteral("%1 failed: %2").arg(program, QString::fromLocal8Bit(p.readAllStandardError())));
    return p.readAllStandardOutput();
}

int StreamMain(QCoreApplication &app, int minutes, double speed) {
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("source.mp3"));
    Run(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=44100",
                                   "-ac", "2", "-t", QString::number(minutes * 60), "-c:a", "libmp3lame", "-b:a",
                                   "128k", source});
    QFile sourceFile(source);
    if (!sourceFile.open(QIODevice::ReadOnly))
        Fail(QStringLiteral("the source MP3 was not made"));
    BodyServer server(sourceFile.readAll());

    if (!BASS_Init(-1, 44100, 0, nullptr, nullptr))
        Fail(QStringLiteral("the output layer did not start: %1").arg(BASS_ErrorGetCode()));
    DeviceMixer::Instance().SetNullSpeed(speed);
    AudioRecord2 record;
    Recorder recorder(record);
    const QString path = dir.filePath(QStringLiteral("recorded.mp3"));
    static QCoreApplication *s_app = &app;
    // Plays the whole stream, recording it or not; the CPU time without the server's.
    auto play = [&](bool recording, Recorder::Finished *done) {
        const double cpuBefore = CpuSeconds(RUSAGE_SELF);
        const double serverBefore = server.CpuSeconds();
        const HSTREAM stream = BASS_StreamCreateURL(server.Url().toUtf8().constData(), 0, 0, nullptr, nullptr);
        if (!stream)
            Fail(QStringLiteral("the stream did not open: %1").arg(BASS_ErrorGetCode()));
        BASS_ChannelSetSync(stream, BASS_SYNC_END, 0,
                            [](HSYNC, DWORD, DWORD, void *) {
                                QMetaObject::invokeMethod(s_app, [] { s_app->quit(); }, Qt::QueuedConnection);
                            },
                            nullptr);
        if (recording && !recorder.Start(path))
            Fail(QStringLiteral("the recorder did not start"));
        BASS_ChannelPlay(stream, 0);
        app.exec();
        if (recording)
            *done = recorder.Stop();
        BASS_StreamFree(stream);
        return CpuSeconds(RUSAGE_SELF) - cpuBefore - (server.CpuSeconds() - serverBefore);
    };
    const double playing = play(false, nullptr);
    Recorder::Finished done;
    QElapsedTimer wall;
    wall.start();
    const double cpu = play(true, &done);
    const double seconds = wall.elapsed() / 1000.0;
    BASS_Free();
    if (!done.error.isEmpty())
        Fail(QStringLiteral("writing failed: ") + done.error);
    if (done.ms < minutes * 60000 - 2000)
        Fail(QStringLiteral("only %1 s of the stream were recorded").arg(done.ms / 1000.0));
    CheckMp3(path, done.ms / 1000.0);

    const double childBefore = CpuSeconds(RUSAGE_CHILDREN);
    const QString reference = dir.filePath(QStringLiteral("reference.mp3"));
    Run(QStringLiteral("ffmpeg"),
        {"-v", "error", "-y", "-i", server.Url(), "-c:a", "libmp3lame", "-b:a", "128k", reference});
    const double referenceCpu = CpuSeconds(RUSAGE_CHILDREN) - childBefore;
    CheckMp3(reference, minutes * 60.0);
    if (cpu <= 0 || referenceCpu <= 0)
        Fail(QStringLiteral("a CPU time is zero (ours %1 s, ffmpeg %2 s)").arg(cpu).arg(referenceCpu));
    const double hours = done.ms / 3600000.0;
    std::printf("\nplayed and recorded %.1f min of a 128 kbit/s MP3 stream in %.1f s wall (%.1f x real time)\n",
                done.ms / 60000.0, seconds, done.ms / 1000.0 / seconds);
    const double referencePerHour = referenceCpu / (minutes / 60.0);
    const double playingPerHour = playing / (minutes / 60.0);
    std::printf("ffmpeg reading the URL, libmp3lame: %.1f s CPU per hour of the stream\n", referencePerHour);
    std::printf("tunvira stream player + recorder: %.1f s CPU per recorded hour (ratio %.2f)\n", cpu / hours,
                cpu / hours / referencePerHour);
    std::printf("tunvira stream player alone: %.1f s CPU per hour played; the recording's own cost: %.1f s per "
                "recorded hour (ratio %.2f)\n",
                playingPerHour, cpu / hours - playingPerHour, (cpu / hours - playingPerHour) / referencePerHour);
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    qputenv("TUNVIRA_AUDIO_DEVICE", "null");
    QCoreApplication app(argc, argv);
    const bool streamMode = argc > 1 && std::strcmp(argv[1], "stream") == 0;
    if (streamMode) {
        --argc;
        ++argv;
    }
    const int minutes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    const double speed = argc > 2 ? std::max(1.0, std::atof(argv[2])) : 40.0;
    if (streamMode)
        return StreamMain(app, minutes, speed);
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
