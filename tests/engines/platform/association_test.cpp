/*
 * Checks how Association ties audio file types to the program through two text files: a desktop
 * entry shared by the types, and a list of default programs per MIME type. Each fixture test works
 * in its own temporary data and config folders, changes associations, then reads both files back
 * through a small key file reader. The tests follow the entry from the first type to the last
 * removal, and check that other programs' choices and entries under an older name are handled.
 * ExecLine's quoting is tested by itself.
 */
#include "engines/platform/Association.h"

#include "core/TunviraError.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QStringList kTypes = {".mp3", ".wav", ".ogg", ".wma"};

// A file that cannot be opened reads as empty text, so a missing list looks the same as one
// without entries.
QString ReadAll(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void WriteAll(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The value of key in [group] of a key file, read the way a desktop would.
QString KeyValue(const QString &path, const QString &group, const QString &key) {
    const QStringList lines = ReadAll(path).split('\n');
    bool inGroup = false;
    for (const QString &line : lines) {
        // Each header line switches the group on or off, so a key of the same name in another
        // group is passed over. The first match wins.
        if (line.startsWith('['))
            inGroup = line == '[' + group + ']';
        else if (inGroup && line.startsWith(key + '='))
            return line.mid(key.size() + 1);
    }
    // A missing file, group or key gives an empty string, which the tests take as "no default
    // set".
    return QString();
}

class AssociationTest : public ::testing::Test {
protected:
    QTemporaryDir home;
    // Must be declared after home: members are initialised in order, and both paths are built from
    // the temporary folder.
    Association association{home.path() + "/data", home.path() + "/config"};
    QString Default(const QString &mime) const {
        return KeyValue(association.MimeAppsPath(), "Default Applications", mime);
    }
};

TEST_F(AssociationTest, AllFourPointAtOneEntryThatStartsTheProgram) {
    for (const QString &type : kTypes)
        association.AssociateType(type, "/opt/tunvira/tunvira");
    for (const QString &type : kTypes) {
        EXPECT_TRUE(association.IsAssociated(type)) << type.toStdString();
        for (const QString &mime : Association::MimeTypes(type))
            EXPECT_EQ(Default(mime), "org.tunvira.Tunvira.desktop;") << mime.toStdString();
    }
    const QString entry = association.DesktopEntryPath();
    // The quotes are part of the stored value, and %f is where the desktop puts the chosen file.
    EXPECT_EQ(KeyValue(entry, "Desktop Entry", "Exec"), "\"/opt/tunvira/tunvira\" %f");
    EXPECT_EQ(KeyValue(entry, "Desktop Entry", "Type"), "Application");
    // One list covers the four types: .wav and .ogg bring two MIME types each, .mp3 and .wma one,
    // which makes six.
    EXPECT_EQ(KeyValue(entry, "Desktop Entry", "MimeType"),
              "audio/mpeg;audio/x-wav;audio/wav;audio/ogg;audio/x-vorbis+ogg;audio/x-ms-wma;");

    // Moved program: associating again rewrites the command.
    association.AssociateType(".mp3", "/home/me/tunvira/tunvira");
    EXPECT_EQ(KeyValue(entry, "Desktop Entry", "Exec"), "\"/home/me/tunvira/tunvira\" %f");
}

// The later three types share the entry with the first four; the entry is the installed
// launcher's own name (so it takes that launcher's place) and names the installed icon.
TEST_F(AssociationTest, FlacM4aAndOpusJoinTheSameEntry) {
    // The upper-case .OPUS shows that letter case does not matter: it gets the same MIME type, and
    // the lower-case .opus further down removes it again.
    struct Case {
        const char *type;
        QStringList mimes;
    } cases[] = {
        {".flac", {"audio/flac", "audio/x-flac"}},
        {".m4a", {"audio/mp4", "audio/x-m4a"}},
        {".OPUS", {"audio/x-opus+ogg"}},
    };
    association.AssociateType(".ogg", "/opt/tunvira/tunvira");
    for (const Case &c : cases) {
        association.AssociateType(c.type, "/opt/tunvira/tunvira");
        EXPECT_TRUE(association.IsAssociated(c.type)) << c.type;
        EXPECT_EQ(Association::MimeTypes(c.type), c.mimes) << c.type;
        for (const QString &mime : c.mimes)
            EXPECT_EQ(Default(mime), "org.tunvira.Tunvira.desktop;") << mime.toStdString();
    }
    const QString entry = association.DesktopEntryPath();
    EXPECT_TRUE(entry.endsWith("/applications/org.tunvira.Tunvira.desktop")) << entry.toStdString();
    // Holds the associated types only: two names from .ogg, two each from .flac and .m4a, one from
    // .opus. The types that were never associated here are absent.
    EXPECT_EQ(KeyValue(entry, "Desktop Entry", "MimeType"),
              "audio/ogg;audio/x-vorbis+ogg;audio/flac;audio/x-flac;audio/mp4;audio/x-m4a;audio/x-opus+ogg;");
    EXPECT_EQ(KeyValue(entry, "Desktop Entry", "Icon"), "org.tunvira.Tunvira");
    EXPECT_EQ(KeyValue(entry, "Desktop Entry", "StartupWMClass"), "org.tunvira.Tunvira");
    // Opus stays apart from the Vorbis type it shares a container with.
    association.UnassociateType(".opus");
    EXPECT_TRUE(association.IsAssociated(".ogg"));
    EXPECT_TRUE(Default("audio/x-opus+ogg").isEmpty());
}

TEST_F(AssociationTest, SharedEntryStaysWhileAnyTypeRemains) {
    for (const QString &type : kTypes)
        association.AssociateType(type, "/opt/tunvira/tunvira");
    // The order in which the dialog processes them: a removed type before and after a kept one.
    association.UnassociateType(".mp3");
    association.UnassociateType(".ogg");
    EXPECT_FALSE(association.IsAssociated(".mp3"));
    EXPECT_FALSE(association.IsAssociated(".ogg"));
    EXPECT_TRUE(association.IsAssociated(".wav"));
    EXPECT_TRUE(association.IsAssociated(".wma"));
    EXPECT_TRUE(QFile::exists(association.DesktopEntryPath()));
    // The shared entry is rewritten on each removal, so it no longer offers the MIME types of .mp3
    // and .ogg.
    EXPECT_EQ(KeyValue(association.DesktopEntryPath(), "Desktop Entry", "MimeType"),
              "audio/x-wav;audio/wav;audio/x-ms-wma;");
    EXPECT_TRUE(Default("audio/mpeg").isEmpty());

    association.UnassociateType(".wav");
    association.UnassociateType(".wma");
    for (const QString &type : kTypes)
        EXPECT_FALSE(association.IsAssociated(type));
    // With the last type gone the entry file is deleted, and the list must not name it in any
    // group.
    EXPECT_FALSE(QFile::exists(association.DesktopEntryPath()));
    EXPECT_FALSE(ReadAll(association.MimeAppsPath()).contains("org.tunvira.Tunvira.desktop"));
    // Removing what is not there is no error.
    EXPECT_NO_THROW(association.UnassociateType(".wav"));
}

TEST_F(AssociationTest, OtherProgramsChoicesSurvive) {
    // WriteAll creates no folders, so the config folder has to exist before the list is written.
    QDir().mkpath(home.path() + "/config");
    WriteAll(association.MimeAppsPath(), "# mine\n[Default Applications]\n"
                                         "audio/mpeg=player.desktop;\ntext/plain=editor.desktop;\n\n"
                                         "[Removed Associations]\naudio/ogg=old.desktop;\n");
    association.AssociateType(".mp3", "/opt/tunvira/tunvira");
    association.AssociateType(".ogg", "/opt/tunvira/tunvira");
    // The program goes in front and the earlier choice stays behind it. Removing the association
    // takes out only the program's own name, which leaves "player.desktop;" again.
    EXPECT_EQ(Default("audio/mpeg"), "org.tunvira.Tunvira.desktop;player.desktop;");
    association.UnassociateType(".mp3");
    association.UnassociateType(".ogg");
    const QString text = ReadAll(association.MimeAppsPath());
    EXPECT_EQ(Default("audio/mpeg"), "player.desktop;");
    EXPECT_EQ(Default("text/plain"), "editor.desktop;");
    EXPECT_TRUE(text.startsWith("# mine\n"));
    // Still there although .ogg was associated and removed in between: the user's own removal is
    // not touched.
    EXPECT_TRUE(text.contains("[Removed Associations]\naudio/ogg=old.desktop;"));
}

// Associations made under the entry's old name are taken over by the next change, so none
// is left pointing at an entry the program no longer keeps.
TEST_F(AssociationTest, TheOldEntryNameIsTakenOver) {
    QDir().mkpath(home.path() + "/config");
    QDir().mkpath(home.path() + "/data/applications");
    WriteAll(home.path() + "/data/applications/tunvira.desktop", "[Desktop Entry]\nType=Application\n");
    // The old name stands alone, in front of another program, and in a second group, so each form
    // has to be taken over.
    WriteAll(association.MimeAppsPath(), "[Default Applications]\naudio/mpeg=tunvira.desktop;\n"
                                         "audio/x-ms-wma=tunvira.desktop;player.desktop;\n"
                                         "[Added Associations]\naudio/mpeg=tunvira.desktop;\n");
    association.AssociateType(".mp3", "/opt/tunvira/tunvira");
    EXPECT_EQ(Default("audio/mpeg"), "org.tunvira.Tunvira.desktop;");
    EXPECT_EQ(KeyValue(association.MimeAppsPath(), "Added Associations", "audio/mpeg"), "org.tunvira.Tunvira.desktop;");
    // Associating .mp3 alone is enough to delete the old entry file.
    EXPECT_FALSE(QFile::exists(home.path() + "/data/applications/tunvira.desktop"));
    // This type was only ever associated under the old name, yet removing it leaves just the other
    // program.
    association.UnassociateType(".wma");
    EXPECT_EQ(Default("audio/x-ms-wma"), "player.desktop;");
}

TEST(AssociationExec, QuotesEveryCharacterADesktopWouldInterpret) {
    // Two layers of escaping meet here. Inside the quotes, a quote, backtick, dollar sign or
    // backslash gets a backslash, and the key file then doubles each backslash. So a quote ends up
    // behind two backslashes, and a single backslash becomes four. A percent sign is doubled, or
    // it would be read as a field code like %f. Spaces and non-ASCII letters stay as they are.
    struct Case {
        QString path;
        QString exec;
    } cases[] = {
        {"/opt/tunvira/tunvira", R"("/opt/tunvira/tunvira" %f)"},
        {"/home/me/My Music/tunvira", R"("/home/me/My Music/tunvira" %f)"},
        {R"(/tmp/a"b`c$d\e%f/tunvira)", R"("/tmp/a\\"b\\`c\\$d\\\\e%%f/tunvira" %f)"},
        {QString::fromUtf8("/home/j\xc3\xbcrgen/tunvira"), QString::fromUtf8("\"/home/j\xc3\xbcrgen/tunvira\" %f")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Association::ExecLine(c.path), c.exec) << c.path.toStdString();
    // A line break would end the key and start another one.
    EXPECT_THROW(Association::ExecLine("/tmp/x\nExec=evil/tunvira"), TunviraError);
}

TEST_F(AssociationTest, RefusedWritesAreReportedAndUnknownTypesRejected) {
    // A plain file sits where the config folder belongs, so the list cannot be written below it.
    WriteAll(home.path() + "/config", "not a folder");
    EXPECT_THROW(association.AssociateType(".mp3", "/opt/tunvira/tunvira"), TunviraError);
    EXPECT_THROW(association.AssociateType(".aiff", "/opt/tunvira/tunvira"), TunviraError);
}

} // namespace
