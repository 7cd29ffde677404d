// The captions of the dialogs and message boxes as the user sees them. Under the xcb lane the
// titles are read back from the X server, where Qt adds text of its own to a title unless the
// application is set up as the program sets it up.
#include "app/TunviraApplication.h"
#include "core/AppContext.h"
#include "dialogs/Tfm_associate.h"
#include "dialogs/Tfm_dir.h"
#include "radio/Reminder.h"
#include "settings/SettingsStore.h"
#include "settings/Tfm_setting.h"
#include "support/ShownTitle.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Every window test in this executable runs with the program's own application set-up.
class ProgramIdentity : public ::testing::Environment {
public:
    void SetUp() override { TunviraApplication::SetIdentity(); }
};
const auto *const kIdentity = ::testing::AddGlobalTestEnvironment(new ProgramIdentity);

// Runs `open` (which blocks in a modal loop) and, once the message box is up, checks its
// title and text and closes it.
void CheckModalBox(const std::function<void()> &open, const QString &caption, const QString &text) {
    ::testing::AssertionResult shown = ::testing::AssertionFailure() << "no message box appeared";
    QString seenText;
    QTimer poll;
    const QDeadlineTimer deadline(20000);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box) {
            if (deadline.hasExpired())
                QApplication::exit(1); // nothing to close; the caller sees the failure
            return;
        }
        poll.stop();
        shown = TitleShown(box, caption);
        seenText = box->text();
        box->done(QMessageBox::Ok);
    });
    poll.start(20);
    open();
    EXPECT_TRUE(shown);
    EXPECT_EQ(seenText, text);
}

TEST(ShownTitles, ProgramMessageBoxes) {
    CheckModalBox([] { TunviraApplication::ShowException(QStringLiteral("Disk full")); },
                  QStringLiteral("Tunvira V1.00"), QStringLiteral("Disk full"));
    Reminder::SetHandler(nullptr);
    CheckModalBox([] { Reminder::Notice(nullptr, QStringLiteral("Added")); }, QStringLiteral("friendly reminds"),
                  QStringLiteral("Added"));
}

TEST(ShownTitles, Dialogs) {
    QTemporaryDir dir;
    SettingsStore settings(dir.filePath("temp.ini"));
    AppContext context;
    context.settings = &settings;

    Tfm_setting options(context);
    options.show();
    EXPECT_TRUE(TitleShown(&options, QStringLiteral("Options")));
    options.hide();

    Tfm_associate associate(nullptr, context);
    associate.show();
    EXPECT_TRUE(TitleShown(&associate, QStringLiteral("Associate")));
    associate.hide();

    Tfm_dir browser(context);
    browser.PrepareForOutputFolder(nullptr);
    browser.show();
    EXPECT_TRUE(TitleShown(&browser, QStringLiteral("Please select a destination folder")));
    browser.hide();
}

} // namespace
