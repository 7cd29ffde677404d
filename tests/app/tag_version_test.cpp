// The tag version chosen in the tag editor is the one a converted file gets: the converter
// tags through the editor's component.
#include "AppInstallation.h"
#include "convert/ConvertPane.h"
#include "dialogs/Tfm_id3.h"
#include "engines/suite/AudioInformation2.h"
#include "library/LibraryPane.h"
#include "settings/SettingsStore.h"
#include "support/ToneFixture.h"

#include <QAbstractButton>
#include <QFile>
#include <QGroupBox>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Searches the children of infoMTV at every depth and matches the caption exactly. It gives null
// when no button carries that text, so callers must check before clicking.
QAbstractButton *VersionButton(Tfm_id3 &editor, const QString &caption) {
    for (auto *b : editor.infoMTV->findChildren<QAbstractButton *>())
        if (b->text() == caption)
            return b;
    return nullptr;
}

// One window serves both cases, so the second click also has to undo the first choice: a converter
// that kept ID3v1 would fail the ID3v2 case.
TEST(TagVersion, ChosenInTheTagEditorReachesTheConvertedMp3) {
    Installation inst;
    auto w = inst.Start();
    ASSERT_TRUE(w->Settings());
    const QString out = inst.program.filePath("out");
    w->Settings()->WriteString("video", "path", out);
    ConvertPane &pane = *w->Convert();
    pane.OpenFolder = [](const QString &) {};
    QStringList notices;
    pane.Notify = [&](const QString &m) { notices << m; };
    const QString source = inst.program.filePath("song.wav");
    ASSERT_TRUE(ToneFixture::WriteToneWav(source, 44100, 2, 1.0));

    // Each row expects exactly one kind of tag, so a file carrying both versions fails as well.
    struct Case {
        const char *button;
        bool id3v1, id3v2;
    };
    for (const Case &c : {Case{"ID3v1", true, false}, Case{"ID3v2", false, true}}) {
        SCOPED_TRACE(c.button);
        QAbstractButton *button = VersionButton(w->Library()->TagEditor(), c.button);
        ASSERT_TRUE(button);
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(button->isChecked());

        // The spy is connected before the conversion starts, so the signal cannot slip by
        // unrecorded. Its first argument is the path of the written file.
        QSignalSpy finished(&pane, &ConvertPane::ConversionFinished);
        pane.ConvertTo(0, ConvertRow{"A Title", "An Artist", "An Album", "Rock", source});
        ASSERT_TRUE(finished.wait(60000)) << notices.join("; ").toStdString();
        ASSERT_TRUE(notices.isEmpty()) << notices.join("; ").toStdString();

        QFile file(finished.first().first().toString());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        const QByteArray bytes = file.readAll();
        // An ID3v1 tag is a fixed block of 128 bytes at the very end, opening with "TAG", while an
        // ID3v2 tag opens with "ID3" and is looked for at the start. The size check keeps the two
        // places from being the same bytes.
        ASSERT_GT(bytes.size(), 128);
        EXPECT_EQ(bytes.right(128).startsWith("TAG"), c.id3v1);
        EXPECT_EQ(bytes.startsWith("ID3"), c.id3v2);
        AudioInformation2 back;
        // The fields must read back the same whichever version was written.
        back.ReadFrom(file.fileName());
        EXPECT_EQ(back.infoTitle, "A Title");
        EXPECT_EQ(back.infoGenreS, "Rock");
    }
}

} // namespace
