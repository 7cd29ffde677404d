// Claims the single instance in the folder given as the first argument, prints "claimed" or
// "refused" and then serves until a newer start asks it to end, which it then does with exit
// code 0. With "--frozen" it never runs its event loop, like an instance stuck in a long step,
// so only a kill can end it.
#include "engines/platform/SingleInstance.h"

#include <QCoreApplication>
#include <cstdio>
#include <thread>

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2)
        return 2;
    SingleInstance instance(args.at(1));
    if (!instance.Claim(2000)) {
        std::printf("refused\n");
        std::fflush(stdout);
        return 3;
    }
    std::printf("claimed %lld\n", static_cast<long long>(instance.EndedProcessId()));
    std::fflush(stdout);
    instance.Settled();
    instance.SetOnEndRequest([] { QCoreApplication::exit(0); });
    if (args.contains(QStringLiteral("--frozen"))) {
        for (;;)
            std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    return app.exec();
}
