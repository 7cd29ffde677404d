// Start-up to the main window mapped (its first expose, on X when the server has mapped it),
// against a reference Qt program (a plain window with a tree and a list) started the same
// way. Run by startup.sh, which times whole processes until this line is printed.
//   bench_startup            Tunvira's main window: create, initialise audio, first showing
//   bench_startup reference  the reference program
#include "app/Tfm_main.h"
#include "app/TunviraApplication.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWindow>
#include <cstdio>
#include <functional>
#include <sys/resource.h>

namespace {

// Calls `done` once, at the window's first expose: the moment it is on screen.
class ExposeWatch : public QObject {
public:
    ExposeWatch(QWidget &widget, std::function<void()> done) : m_done(std::move(done)) {
        widget.winId(); // creates the platform window to watch
        widget.windowHandle()->installEventFilter(this);
    }
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Expose && m_done && static_cast<QWindow *>(watched)->isExposed()) {
            auto done = std::move(m_done);
            m_done = nullptr;
            done();
        }
        return false;
    }

private:
    std::function<void()> m_done;
};

} // namespace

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
        ExposeWatch watch(window, report);
        window.show();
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
    ExposeWatch watch(window, report);
    window.show();
    return app.exec();
}
