// Start-up to the main window shown, against a reference Qt program (a plain window with a
// tree and a list) started the same way. Run by startup.sh, which times whole processes.
//   bench_startup            Tunvira's main window: create, initialise audio, first showing
//   bench_startup reference  the reference program
#include "app/Tfm_main.h"
#include "app/TunviraApplication.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cstdio>
#include <sys/resource.h>

int main(int argc, char **argv) {
    QElapsedTimer clock;
    clock.start();
    const bool reference = argc > 1 && QByteArray(argv[1]) == "reference";
    TunviraApplication app(argc, argv);
    auto report = [&] {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        std::printf("%s shown_ms=%lld peak_rss_kb=%ld\n", reference ? "reference" : "tunvira",
                    static_cast<long long>(clock.elapsed()), usage.ru_maxrss);
        QTimer::singleShot(0, &app, &QApplication::quit);
    };
    if (reference) {
        QWidget window;
        window.resize(588, 442);
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(new QTreeWidget);
        layout->addWidget(new QTreeWidget);
        window.show();
        QTimer::singleShot(0, &app, report);
        return app.exec();
    }
    // A program folder of its own, holding the built skin file, so runs do not share data.
    QTemporaryDir programFolder;
    QFile::link(QStringLiteral(TUNVIRA_BUILD_DIR "/mp3enc.dll"), programFolder.filePath("mp3enc.dll"));
    Tfm_main window({});
    window.State().ProgramFolder = programFolder.path();
    if (!window.FormCreate())
        return 1;
    window.AnswerForTest = [](const QString &) { return true; };
    window.show();
    QTimer::singleShot(0, &app, report);
    return app.exec();
}
