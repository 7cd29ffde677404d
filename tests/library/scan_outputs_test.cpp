// Rescan and adding a folder never list an output still being written (or one a killed run
// left): only the finished file is a track.
#include "core/OutputFile.h"
#include "engines/suite/AudioInformation2.h"
#include "library/TrackBuilder.h"
#include "support/ToneFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// The hidden files are exact copies of a good WAV, so nothing but their names can keep them out of
// the results.
TEST(ScanOutputs, HiddenOutputsAreNeverTracks) {
    QTemporaryDir dir;
    ASSERT_TRUE(ToneFixture::WriteToneWav(dir.filePath("done.wav"), 8000, 1, 0.5));
    ASSERT_TRUE(QDir().mkpath(dir.filePath("sub")));
    const OutputFile::Kind kinds[] = {OutputFile::Kind::Conversion, OutputFile::Kind::Rip,
                                      OutputFile::Kind::Recording, OutputFile::Kind::TagCopy};
    int n = 0;
    for (OutputFile::Kind kind : kinds) {
        for (const QString &folder : {dir.path(), dir.filePath("sub")}) {
            // The running number gives each of the eight copies its own name: four kinds, each in
            // two folders.
            const QString name = OutputFile::TempName(kind, 4242, n++, QStringLiteral("part.wav"));
            ASSERT_TRUE(QFile::copy(dir.filePath("done.wav"), folder + "/" + name));
        }
    }
    AudioInformation2 info;
    // Both ways of listing a folder are checked, the one that builds records and the one that
    // returns only paths, since either could let a hidden file through.
    const std::vector<TrackRecord> records = TrackBuilder::ScanFolderRecords(dir.path(), info);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(QFileInfo(records[0].Path).fileName(), "done.wav");
    EXPECT_EQ(TrackBuilder::AudioFilesUnder(dir.path()), QStringList{dir.filePath("done.wav")});
}
