// Ripping a disc image to MP3 with the CD ripper (reading overlapped with one encoder per core),
// driven by bench/rip.sh against cd-paranoia piped into lame.
//   bench_rip gen <folder> <seconds per track>   writes disc.cue/disc.bin with three tracks
//   bench_rip rip <disc.cue> <output folder>     rips every track to MP3 with the default settings
#include "convert/CdRipper.h"
#include "core/AppContext.h"
#include "engines/suite/AudioCDGrabber2.h"
#include "settings/SettingsStore.h"
#include "support/CdImage.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cstdio>

int main(int argc, char **argv) {
    qputenv("TUNVIRA_AUDIO_DEVICE", "null");
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args[1] == "gen") {
        const int sectors = args[3].toInt() * 75;
        QDir().mkpath(args[2]);
        const CdImage image =
            CdImage::Make(args[2], {{sectors + 17, 440.0}, {sectors + 41, 661.0}, {sectors + 5, 997.0}});
        return image.cuePath.isEmpty() ? 1 : 0;
    }
    if (args.size() != 4 || args[1] != "rip") {
        std::fprintf(stderr, "usage: bench_rip gen <folder> <seconds> | rip <disc.cue> <folder>\n");
        return 2;
    }
    QTemporaryDir config;
    SettingsStore store(config.filePath("temp.ini"));
    store.WriteString("video", "path", args[3]);
    AppContext context;
    context.settings = &store;
    AudioCDGrabber2 grabber;
    grabber.InitializeGrabber();
    grabber.OpenImage(args[2]);
    CdRipper ripper(grabber, context);
    QString failure;
    ripper.Notify = [&](const QString &m) {
        failure = m;
        app.exit(1);
    };
    ripper.RefreshTrackList();
    if (ripper.Rows().size() != 3) {
        std::fprintf(stderr, "the image lists %d tracks\n", int(ripper.Rows().size()));
        return 1;
    }
    QObject::connect(&ripper, &CdRipper::RipFinished, &app, [&] { app.exit(failure.isEmpty() ? 0 : 1); });
    ripper.RipCheckedTracks(0);
    const int rc = app.exec();
    if (!failure.isEmpty())
        std::fprintf(stderr, "%s\n", qPrintable(failure));
    return rc;
}
