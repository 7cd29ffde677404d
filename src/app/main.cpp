#include "app/Tfm_main.h"
#include "app/TunviraApplication.h"
#include "core/TunviraError.h"
#include "engines/platform/SingleInstance.h"

#include <QMessageBox>

int main(int argc, char **argv) {
    TunviraApplication app(argc, argv);
    QStringList arguments = app.arguments();
    arguments.removeFirst();

    // A new start replaces the running one; it never hands its arguments over.
    SingleInstance instance;
    try {
        if (!instance.Claim()) {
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
    try {
        mainWindow.show();
    } catch (const TunviraError &e) {
        // The first showing runs outside the event loop's handler.
        TunviraApplication::ShowException(e.Message());
    }
    return app.exec();
}
