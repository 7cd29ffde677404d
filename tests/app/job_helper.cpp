// Tunvira itself, started through the same entry, which then starts one job and prints
// "working" once it is under way, so that a test can signal the process in the middle of it:
//   TUNVIRA_TEST_RECORD=<stream address>  plays the station and records it;
//   TUNVIRA_TEST_RIP=<format>             rips every track of the disc image given on the
//                                         command line (0 MP3, 1 WAV, 2 WMA, 3 OGG).
#include "app/Tfm_main.h"
#include "app/TunviraMain.h"
#include "convert/CdPane.h"
#include "convert/CdRipper.h"
#include "radio/RadioPane.h"
#include "settings/Tfm_setting.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QTimer>
#include <cstdio>

namespace {

void Say(const char *text) {
    std::printf("%s\n", text);
    std::fflush(stdout);
}

void Record(Tfm_main &window, const QString &address) {
    RadioPane *radio = window.Radio();
    radio->Player().CheckConnection = [] { return true; };
    radio->url->setText(address);
    radio->Audition();
    // Recording starts once the station plays; "working" once a few seconds are in the file.
    auto *poll = new QTimer(&window);
    QObject::connect(poll, &QTimer::timeout, &window, [&window, poll] {
        if (!window.State().StationPlaying)
            return;
        poll->stop();
        window.SkinClickName(QStringLiteral("btnrec"));
        if (!window.State().Recording) {
            Say("not recording");
            return;
        }
        QTimer::singleShot(2500, &window, [] { Say("working"); });
    });
    poll->start(100);
}

void Rip(Tfm_main &window, int format) {
    window.Options()->cb_auto->setChecked(false); // no folder opened at the end
    CdRipper &ripper = window.Cd()->Ripper();
    QObject::connect(&ripper, &CdRipper::ProgressChanged, &window, [](int percent) {
        static bool told = false;
        if (percent > 0 && percent < 100 && !told) {
            told = true;
            Say("working");
        }
    });
    ripper.RipCheckedTracks(format);
}

} // namespace

int main(int argc, char **argv) {
    return RunTunvira(argc, argv, [](Tfm_main &window) {
        if (qEnvironmentVariableIsSet("TUNVIRA_TEST_RECORD"))
            Record(window, qEnvironmentVariable("TUNVIRA_TEST_RECORD"));
        else if (qEnvironmentVariableIsSet("TUNVIRA_TEST_RIP"))
            Rip(window, qEnvironmentVariableIntValue("TUNVIRA_TEST_RIP"));
    });
}
