// Tunvira itself, started through the same entry, which then converts the file named by
// TUNVIRA_TEST_CONVERT to MP3 (row texts "Long Tone", "Tone Artist", "Tone Album", "Rock"),
// copying slowly so that a test can start a second Tunvira while the conversion runs. It
// prints "converting" once the copy is under way.
#include "app/Tfm_main.h"
#include "app/TunviraMain.h"
#include "convert/ConvertPane.h"

#include <QThread>
#include <cstdio>

int main(int argc, char **argv) {
    return RunTunvira(argc, argv, [](Tfm_main &window) {
        const QString source = qEnvironmentVariable("TUNVIRA_TEST_CONVERT");
        if (source.isEmpty())
            return;
        ConvertPane *pane = window.Convert();
        pane->Ask = [](const QString &) { return true; };
        QObject::connect(&pane->Engine(), &Converter::Progress, pane, [](int percent) {
            static bool told = false;
            if (percent > 0 && percent < 100 && !told) {
                told = true;
                std::printf("converting\n");
                std::fflush(stdout);
            }
            // Stands for a long source on a slow machine.
            if (percent > 0 && percent < 100)
                QThread::msleep(100);
        });
        pane->ConvertTo(0, ConvertRow{QStringLiteral("Long Tone"), QStringLiteral("Tone Artist"),
                                      QStringLiteral("Tone Album"), QStringLiteral("Rock"), source});
    });
}
