// Rescan of a folder against a bare loop over the same files, in CPU time of the thread:
//  1. small MP3s with ID3v1 blocks (varied artists and albums): Rescan against a loop that
//     lists the folder, opens each file and reads its last 128 bytes;
//  2. the same number of files of mixed formats (MP3 with ID3v1, MP3 with only ID3v2, FLAC,
//     M4A, Opus): Rescan against a loop that lists the folder, opens each file and reads the
//     bytes its tag occupies (located beforehand, untimed);
//  3. the same without the ID3v1 MP3s: the new readers alone.
// Each Rescan starts from an empty library and a fresh library view; medians of the runs.
//   bench_rescan [files] [runs]   default 2000 files, 5 runs
#include "core/AppContext.h"
#include "library/LibraryPane.h"
#include "library/TrackFile.h"
#include "settings/SettingsStore.h"
#include "support/ToneFixture.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>
#include <QtEndian>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <vector>

namespace {

double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

QByteArray ReadAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool Write(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.flush();
}

QByteArray Id3v1Block(int i) {
    QByteArray b("TAG");
    b += QByteArray("Title " + QByteArray::number(i)).leftJustified(30, '\0', true);
    b += QByteArray("Artist " + QByteArray::number(i % 200)).leftJustified(30, '\0', true);
    b += QByteArray("Album " + QByteArray::number(i % 400)).leftJustified(30, '\0', true);
    b += "2001";
    b += QByteArray(28, '\0');
    b += '\0';
    b += char(i % 20 + 1);
    b += char(i % 148);
    return b;
}

// Where the tag bytes of a file lie, found by walking its container's headers: the bare loop
// reads exactly these bytes.
struct Span {
    qint64 at = 0, length = 0;
};

Span TagSpan(const QByteArray &f, const QString &ext) {
    if (ext == "mp3" && !f.startsWith("ID3"))
        return {f.size() - 128, 128};
    if (ext == "mp3") {
        qint64 size = 0;
        for (int i = 6; i < 10; ++i)
            size = (size << 7) | quint8(f[i]);
        return {0, 10 + size};
    }
    if (ext == "flac") {
        qint64 at = 4;
        while (at + 4 <= f.size()) {
            const qint64 len = (qint64(quint8(f[at + 1])) << 16) | (quint8(f[at + 2]) << 8) | quint8(f[at + 3]);
            if ((quint8(f[at]) & 0x7F) == 4)
                return {0, at + 4 + len}; // the headers before it are read on the way
            at += 4 + len;
        }
    }
    if (ext == "opus") {
        // Head and comment pages: up to the third page.
        const qint64 third = f.indexOf("OggS", f.indexOf("OggS", 4) + 4);
        return {0, third};
    }
    if (ext == "m4a") {
        // The "udta" child of "moov", where the item list lives.
        qint64 at = 0, end = f.size();
        while (at + 8 <= end) {
            const qint64 len = qFromBigEndian<quint32>(f.constData() + at);
            if (f.mid(at + 4, 4) == "udta")
                return {at, len};
            if (f.mid(at + 4, 4) == "moov") {
                end = at + len;
                at += 8;
                continue;
            }
            at += len;
        }
    }
    return {};
}

struct Folder {
    QString path;
    int expectedRecords = 0;
    std::map<QString, Span> spans; // by file name
};

bool MakeMp3Folder(const QString &path, const QByteArray &mp3, int count, Folder *out) {
    QDir().mkpath(path);
    out->path = path;
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("t%1.mp3").arg(i, 5, 10, QLatin1Char('0'));
        const QByteArray bytes = mp3 + Id3v1Block(i);
        if (!Write(path + "/" + name, bytes))
            return false;
        out->spans[name] = {bytes.size() - 128, 128};
    }
    out->expectedRecords = count;
    return true;
}

// With an empty `mp3`, only the formats the library's own readers do not cover.
bool MakeMixedFolder(const QString &path, const std::map<QString, QByteArray> &templates, const QByteArray &mp3,
                     int count, Folder *out) {
    QDir().mkpath(path);
    out->path = path;
    const int first = mp3.isEmpty() ? 1 : 0;
    const int kinds = int(templates.size()) + 1 - first;
    for (int i = 0; i < count; ++i) {
        const int kind = i % kinds + first;
        QString name;
        QByteArray bytes;
        QString ext;
        if (kind == 0) {
            ext = "mp3";
            bytes = mp3 + Id3v1Block(i);
            name = QStringLiteral("v1_%1.mp3").arg(i);
        } else {
            auto it = std::next(templates.begin(), kind - 1);
            ext = QFileInfo(it->first).suffix();
            bytes = it->second;
            name = QStringLiteral("%1_%2").arg(i).arg(it->first);
        }
        if (!Write(path + "/" + name, bytes))
            return false;
        const Span span = TagSpan(bytes, ext);
        if (span.length <= 0)
            return false;
        out->spans[name] = span;
    }
    out->expectedRecords = count;
    return true;
}

// One Rescan from an empty library; CPU ms of this thread, or -1 when the result is wrong.
double Rescan(const Folder &folder, const QString &work) {
    QDir(work).removeRecursively();
    QDir().mkpath(work + "/record");
    AppContext context;
    context.state.DataFolder = work + "/record/";
    if (!Write(context.state.DataFolder + "music.dat", {}) || !Write(context.state.DataFolder + "tp.dat", {}))
        return -1;
    TrackFile::InvalidateIndex(context.state.DataFolder + "music.dat");
    SettingsStore settings(work + "/temp.ini");
    context.settings = &settings;
    context.state.CurrentView = View::Library;
    QWidget surface;
    LibraryPane pane(&surface, context);
    pane.Start();
    pane.ChooseFolderForTest = [&] { return folder.path; };
    const double start = ThreadCpuMs();
    pane.ScanFolder();
    const double ms = ThreadCpuMs() - start;
    const std::vector<TrackRecord> records = TrackFile::ScanTrackFile(context.state.DataFolder + "music.dat");
    if (int(records.size()) != folder.expectedRecords) {
        std::fprintf(stderr, "Rescan stored %d records of %d\n", int(records.size()), folder.expectedRecords);
        return -1;
    }
    for (const TrackRecord &r : records)
        if (r.Artist == QLatin1String("Unknown Artist")) {
            std::fprintf(stderr, "%s was stored without its tags\n", qPrintable(r.Path));
            return -1;
        }
    return ms;
}

double BareLoop(const Folder &folder, qint64 *bytesRead) {
    const double start = ThreadCpuMs();
    qint64 total = 0;
    const QStringList names = QDir(folder.path).entryList(QDir::Files, QDir::NoSort);
    for (const QString &name : names) {
        const Span span = folder.spans.at(name);
        QFile f(folder.path + "/" + name);
        // Unbuffered: the tag bytes in one read, the least a reader can do.
        if (!f.open(QIODevice::ReadOnly | QIODevice::Unbuffered) || !f.seek(span.at))
            return -1;
        total += f.read(span.length).size();
    }
    const double ms = ThreadCpuMs() - start;
    *bytesRead = total;
    return ms;
}

bool Compare(const char *what, const Folder &folder, const QString &work, int runs) {
    std::vector<double> ours, bare;
    qint64 expectedBytes = 0;
    for (const auto &[name, span] : folder.spans)
        expectedBytes += span.length;
    for (int run = 0; run < runs; ++run) {
        const double r = Rescan(folder, work);
        qint64 bytes = 0;
        const double b = BareLoop(folder, &bytes);
        if (r < 0 || b < 0 || bytes != expectedBytes) {
            std::fprintf(stderr, "benchmark failed: %s\n", what);
            return false;
        }
        ours.push_back(r);
        bare.push_back(b);
    }
    const double o = Median(ours), b = Median(bare);
    std::printf("rescan %s: %d files: Rescan %.1f ms CPU, bare loop reading the tag bytes %.1f ms CPU, ratio %.2f\n",
                what, folder.expectedRecords, o, b, o / std::max(b, 0.001));
    return true;
}

} // namespace

int main(int argc, char **argv) {
    qputenv("TUNVIRA_AUDIO_DEVICE", "null");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    QTemporaryDir dir;

    // Templates: a tenth of a second of tone in each format, tagged as today's tools tag.
    const QString wav = dir.filePath("tone.wav");
    if (!ToneFixture::WriteToneWav(wav, 44100, 1, 0.1)) {
        std::fprintf(stderr, "benchmark failed: cannot write %s\n", qPrintable(wav));
        return 1;
    }
    const QStringList tags = {"-metadata", "title=A Title", "-metadata", "artist=An Artist",
                              "-metadata", "album=An Album", "-metadata", "genre=Jazz"};
    const struct {
        const char *name;
        QStringList args;
    } formats[] = {
        {"plain.mp3", {"-map_metadata", "-1", "-id3v2_version", "0", "-write_xing", "0"}},
        {"v2.mp3", QStringList{"-write_xing", "0", "-id3v2_version", "3"} + tags},
        {"song.flac", tags},
        {"song.m4a", QStringList{"-c:a", "aac"} + tags},
        {"song.opus", QStringList{"-c:a", "libopus"} + tags},
    };
    std::map<QString, QByteArray> templates;
    QByteArray plainMp3;
    for (const auto &f : formats) {
        const QString out = dir.filePath(f.name);
        QString log;
        if (!ToneFixture::EncodeWithFfmpeg(wav, out, f.args, &log)) {
            std::fprintf(stderr, "benchmark failed: ffmpeg cannot make %s: %s\n", f.name, qPrintable(log));
            return 1;
        }
        if (QString(f.name) == "plain.mp3")
            plainMp3 = ReadAll(out);
        else
            templates[f.name] = ReadAll(out);
    }
    Folder mp3, mixed, modern;
    if (!MakeMp3Folder(dir.filePath("mp3"), plainMp3, count, &mp3) ||
        !MakeMixedFolder(dir.filePath("mixed"), templates, plainMp3, count, &mixed) ||
        !MakeMixedFolder(dir.filePath("modern"), templates, {}, count, &modern)) {
        std::fprintf(stderr, "benchmark failed: cannot write the folders\n");
        return 1;
    }
    return Compare("ID3v1 MP3", mp3, dir.filePath("work"), runs) &&
                   Compare("mixed formats", mixed, dir.filePath("work"), runs) &&
                   Compare("new formats only", modern, dir.filePath("work"), runs)
               ? 0
               : 1;
}
