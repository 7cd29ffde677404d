#include "app/TunviraMain.h"

#include "app/EndSignals.h"
#include "app/Tfm_main.h"
#include "app/TunviraApplication.h"
#include "core/TunviraError.h"
#include "engines/platform/SingleInstance.h"

#include <QMessageBox>
#include <QScopeGuard>
#include <memory>

int RunTunvira(int argc, char **argv, const std::function<void(Tfm_main &)> &afterStart) {
    // Queued before the slow part of start-up, so starts made at once keep their order.
    auto instance = std::make_unique<SingleInstance>();
    instance->EnterQueue();

    TunviraApplication app(argc, argv);
    // From here a logout or Ctrl+C waits for the window and then ends it as a second start does.
    EndSignals endSignals;
    // The socket goes before the application it was made under.
    const auto release = qScopeGuard([&instance] { instance.reset(); });
    QStringList arguments = app.arguments();
    arguments.removeFirst();

    // A new start replaces the running one, which finishes its work first. Starts made at
    // once take turns, so each one's file reaches the library before the next replaces it.
    try {
        if (!instance->Claim()) {
            QMessageBox::information(nullptr, QStringLiteral("friendly reminds"),
                                     QStringLiteral("Another program holds Tunvira's instance lock; "
                                                    "Tunvira cannot start."));
            return 1;
        }
    } catch (const TunviraError &e) {
        TunviraApplication::ShowException(e.Message());
        return 1;
    }

    Tfm_main mainWindow(arguments);
    if (!mainWindow.FormCreate())
        return 1;
    QString failure;
    try {
        mainWindow.show();
    } catch (const TunviraError &e) {
        failure = e.Message();
    }
    // The files are handed over: a newer start may replace this one now, and one that asked
    // meanwhile is answered now.
    instance->Settled();
    instance->SetOnEndRequest([&mainWindow] { mainWindow.EndForNewStart(); });
    endSignals.SetOnEnd([&mainWindow] { mainWindow.EndForNewStart(); });
    // The first showing runs outside the event loop's handler.
    if (!failure.isEmpty())
        TunviraApplication::ShowException(failure);
    if (afterStart)
        afterStart(mainWindow);
    // An end that ran inside a box of the start left no loop to return to.
    if (endSignals.Requested())
        return 0;
    return app.exec();
}
