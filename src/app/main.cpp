#include "app/Tfm_main.h"
#include "app/TunviraApplication.h"
#include "core/TunviraError.h"

int main(int argc, char **argv) {
    TunviraApplication app(argc, argv);
    QStringList arguments = app.arguments();
    arguments.removeFirst();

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
