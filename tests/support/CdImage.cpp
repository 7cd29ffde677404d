#include "support/CdImage.h"

#include "support/ToneFixture.h"

#include <QDir>
#include <QFile>
#include <algorithm>

QVector<CdImageTrack> CdImage::DefaultTracks() { return {{151, 440.0}, {233, 661.0}, {187, 997.0}}; }

CdImage CdImage::Make(const QString &folder, const QVector<CdImageTrack> &tracks, const QString &album,
                      const QString &albumArtist) {
    CdImage image;
    image.binPath = QDir(folder).filePath("disc.bin");
    image.cuePath = QDir(folder).filePath("disc.cue");
    QFile bin(image.binPath);
    QFile cue(image.cuePath);
    if (!bin.open(QIODevice::WriteOnly) || !cue.open(QIODevice::WriteOnly | QIODevice::Text))
        return {};
    QByteArray sheet;
    if (!albumArtist.isEmpty())
        sheet += "PERFORMER \"" + albumArtist.toLatin1() + "\"\n";
    if (!album.isEmpty())
        sheet += "TITLE \"" + album.toLatin1() + "\"\n";
    sheet += "FILE \"disc.bin\" BINARY\n";
    int at = 0;
    for (int i = 0; i < tracks.size(); ++i) {
        QByteArray pcm = ToneFixture::RenderTone(44100, 2, qint64(tracks[i].sectors) * 588,
                                                 tracks[i].frequency, 0.4 + 0.1 * i);
        // A little deterministic noise: an exactly periodic signal lets overlap matching lock on
        // the wrong period, which music never does.
        auto *samples = reinterpret_cast<qint16 *>(pcm.data());
        quint32 seed = 12345u + quint32(i);
        for (qsizetype k = 0; k < pcm.size() / 2; ++k) {
            seed = seed * 1664525u + 1013904223u;
            samples[k] = qint16(std::clamp(samples[k] + int(seed >> 24) - 128, -32768, 32767));
        }
        bin.write(pcm);
        image.pcm.push_back(pcm);
        image.startSectors.push_back(at);
        sheet += QStringLiteral("  TRACK %1 AUDIO\n").arg(i + 1, 2, 10, QChar('0')).toLatin1();
        if (!tracks[i].title.isEmpty())
            sheet += "    TITLE \"" + tracks[i].title.toLatin1() + "\"\n";
        if (!tracks[i].performer.isEmpty())
            sheet += "    PERFORMER \"" + tracks[i].performer.toLatin1() + "\"\n";
        sheet += QStringLiteral("    INDEX 01 %1:%2:%3\n")
                     .arg(at / 75 / 60, 2, 10, QChar('0'))
                     .arg(at / 75 % 60, 2, 10, QChar('0'))
                     .arg(at % 75, 2, 10, QChar('0'))
                     .toLatin1();
        at += tracks[i].sectors;
    }
    cue.write(sheet);
    if (!bin.flush() || !cue.flush())
        return {};
    return image;
}
