/*
 * Ties audio file types to this program for the current user and undoes it again. On Windows the
 * state is the default values of registry keys; elsewhere it is a desktop entry plus the lists in
 * mimeapps.list, both edited through KeyFile. Associating and unassociating first validate the
 * extension, then change the stored state, and finish by telling the desktop. No association is
 * cached: IsAssociated reads the store each time, so a change must be saved before anything is
 * derived from it, such as the entry's MimeType line or the check for types still left.
 */
#include "engines/platform/Association.h"

#include "core/AppId.h"
#include "engines/platform/ChildProcess.h"

#include "core/AtomicFile.h"
#include "core/TunviraError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#ifdef Q_OS_WIN
#include <windows.h>
#include <shlobj.h>
#endif

namespace {

// Lower case with the dot, as KnownExtension compares them. A new extension also needs a branch in
// MimeTypes, or outside Windows it would never count as associated.
const QStringList kKnownExtensions = {".mp3", ".wav", ".ogg", ".wma", ".flac", ".m4a", ".opus"};
const QString kDefaultsSection = QStringLiteral("Default Applications");
const QString kAddedSection = QStringLiteral("Added Associations");
const QString kEntrySection = QStringLiteral("Desktop Entry");
// The entry's name before the program had an application id; associations made then are
// taken over by the first change.
const QString kLegacyEntry = QStringLiteral("tunvira.desktop");

// An unset, empty or relative variable falls back to the folder under home: XDG_CONFIG_HOME=cfg
// still gives ~/.config. cleanPath drops a trailing slash, so callers can append "/...".
QString XdgFolder(const char *variable, const QString &fallbackUnderHome) {
    const QString value = qEnvironmentVariable(variable);
    // The XDG rules ignore relative values.
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return QDir::homePath() + QLatin1Char('/') + fallbackUnderHome;
}

// A key file (mimeapps.list, a desktop entry) edited line by line, so that groups, keys and
// comments that are not ours survive exactly.
class KeyFile {
public:
    // A file that does not exist gives no lines, and Save then creates it.
    explicit KeyFile(QString path) : m_path(std::move(path)) {
        QFile file(m_path);
        if (file.open(QIODevice::ReadOnly | QIODevice::Text))
            m_lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        // Splitting "a=1\n" leaves an empty last item. Save adds the final newline itself, so
        // without this trim each save would lengthen the file by a blank line.
        while (!m_lines.isEmpty() && m_lines.last().trimmed().isEmpty())
            m_lines.removeLast();
    }

    // Cuts at the first '=', so the value may hold more of them. A missing key and an empty value
    // both come back as an empty string.
    QString Value(const QString &group, const QString &key) const {
        const int at = Find(group, key);
        return at < 0 ? QString() : m_lines[at].mid(m_lines[at].indexOf(QLatin1Char('=')) + 1).trimmed();
    }

    void Set(const QString &group, const QString &key, const QString &value) {
        const QString line = key + QLatin1Char('=') + value;
        const int at = Find(group, key);
        if (at >= 0) {
            m_lines[at] = line;
            return;
        }
        int groupAt = GroupLine(group);
        if (groupAt < 0) {
            if (!m_lines.isEmpty())
                m_lines << QString();
            m_lines << QLatin1Char('[') + group + QLatin1Char(']') << line;
            return;
        }
        // After the group's last key, before blank lines that part it from the next group.
        int insertAt = groupAt + 1;
        // With the lines "[A]", "x=1", "", "[B]" and group A, insertAt starts at 1, moves to 2
        // after "x=1", ignores the blank line and stops at "[B]"; the new key lands right below
        // "x=1".
        for (int i = groupAt + 1; i < m_lines.size() && !IsGroupLine(m_lines[i]); ++i) {
            if (!m_lines[i].trimmed().isEmpty())
                insertAt = i + 1;
        }
        m_lines.insert(insertAt, line);
    }

    void Remove(const QString &group, const QString &key) {
        const int at = Find(group, key);
        if (at >= 0)
            m_lines.removeAt(at);
    }

    // Set and Remove change only the lines in memory; nothing reaches the disk before this call.
    // The folder may not exist yet for a new user, so it is made first.
    void Save() const {
        QDir().mkpath(QFileInfo(m_path).absolutePath());
        // The user's other associations live in the same file: a short write must not replace it.
        AtomicFile::Replace(m_path, m_lines.join(QLatin1Char('\n')).toUtf8() + "\n");
    }

private:
    static bool IsGroupLine(const QString &line) {
        const QString t = line.trimmed();
        return t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']'));
    }
    int GroupLine(const QString &group) const {
        const QString header = QLatin1Char('[') + group + QLatin1Char(']');
        for (int i = 0; i < m_lines.size(); ++i) {
            if (m_lines[i].trimmed() == header)
                return i;
        }
        return -1;
    }
    // Searches the first group of that name and returns its first matching key, or -1. The whole
    // text before '=' must match, so "Name[de]" is not taken for "Name"; a line starting with '='
    // has no key and is skipped.
    int Find(const QString &group, const QString &key) const {
        const int groupAt = GroupLine(group);
        if (groupAt < 0)
            return -1;
        for (int i = groupAt + 1; i < m_lines.size() && !IsGroupLine(m_lines[i]); ++i) {
            const QString &line = m_lines[i];
            const int eq = line.indexOf(QLatin1Char('='));
            if (eq > 0 && !line.startsWith(QLatin1Char('#')) && line.left(eq).trimmed() == key)
                return i;
        }
        return -1;
    }

    QString m_path;
    QStringList m_lines;
};

QStringList SplitList(const QString &value) {
    QStringList items = value.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (QString &item : items)
        item = item.trimmed();
    // SkipEmptyParts runs before the trim, so an item of blanks only turns empty here: "a; ;b;"
    // ends as a and b.
    items.removeAll(QString());
    return items;
}

// Closes the list with a semicolon too. An empty list becomes ";", which SplitList reads back as
// empty.
QString JoinList(const QStringList &items) { return items.join(QLatin1Char(';')) + QLatin1Char(';'); }

// Called before any change is made, so an unknown type throws with the stored associations
// untouched.
QString KnownExtension(const QString &extension) {
    const QString ext = extension.toLower();
    if (!kKnownExtensions.contains(ext))
        throw TunviraError(QStringLiteral("Unknown file type %1").arg(extension));
    return ext;
}

#ifdef Q_OS_WIN
// Under the current user's classes, so no administrator right is needed and other users keep
// their own choices.
const wchar_t *kClassesRoot = L"Software\\Classes\\";

// Creates the key and any missing parents, then writes its unnamed default value. The subkey is
// relative to kClassesRoot.
void SetKeyDefault(const QString &subKey, const QString &value) {
    const std::wstring path = std::wstring(kClassesRoot) + subKey.toStdWString();
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        throw TunviraError(QStringLiteral("Unable to write the registry key %1").arg(subKey));
    const std::wstring text = value.toStdWString();
    // The size is in bytes and includes the terminating zero: ".mp3" is 4 characters, so (4 + 1) *
    // 2 = 10.
    const LONG result = RegSetValueExW(key, nullptr, 0, REG_SZ,
                                       reinterpret_cast<const BYTE *>(text.c_str()),
                                       DWORD((text.size() + 1) * sizeof(wchar_t)));
    // Closed before the result is checked, so the throw below does not leak the handle.
    RegCloseKey(key);
    if (result != ERROR_SUCCESS)
        throw TunviraError(QStringLiteral("Unable to write the registry key %1").arg(subKey));
}

// Returns an empty string for a missing key, a value that is not a string or one too long for the
// buffer, so callers see all of these as not associated.
QString KeyDefault(const QString &subKey) {
    const std::wstring path = std::wstring(kClassesRoot) + subKey.toStdWString();
    wchar_t buffer[1024] = {};
    // Holds back one character of the zeroed buffer, so the text always ends in a zero for
    // fromWCharArray.
    DWORD size = sizeof(buffer) - sizeof(wchar_t);
    if (RegGetValueW(HKEY_CURRENT_USER, path.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, buffer,
                     &size) != ERROR_SUCCESS)
        return {};
    return QString::fromWCharArray(buffer);
}

// Removes the key with all its subkeys. A key that is already gone counts as success, so an
// association can be removed twice.
void DeleteKey(const QString &subKey) {
    const std::wstring path = std::wstring(kClassesRoot) + subKey.toStdWString();
    const LONG result = RegDeleteTreeW(HKEY_CURRENT_USER, path.c_str());
    if (result != ERROR_SUCCESS && result != ERROR_FILE_NOT_FOUND)
        throw TunviraError(QStringLiteral("Unable to delete the registry key %1").arg(subKey));
}
#endif

} // namespace

Association::Association()
    : Association(XdgFolder("XDG_DATA_HOME", QStringLiteral(".local/share")),
                  XdgFolder("XDG_CONFIG_HOME", QStringLiteral(".config"))) {}

Association::Association(QString dataHome, QString configHome)
    : m_dataHome(std::move(dataHome)), m_configHome(std::move(configHome)) {}

// The file name here is also the one written into mimeapps.list; the two must stay equal for the
// desktop to find the entry.
QString Association::DesktopEntryPath() const {
    return m_dataHome + QStringLiteral("/applications/") + QLatin1String(kDesktopFile);
}

QString Association::MimeAppsPath() const { return m_configHome + QStringLiteral("/mimeapps.list"); }

// The order matters: IsAssociated tests only the first type, while associating and unassociating
// go through all of them. No type may appear under two extensions, or removing one extension would
// take the other's type along. Unknown extensions give an empty list.
QStringList Association::MimeTypes(const QString &extension) {
    const QString ext = extension.toLower();
    if (ext == QLatin1String(".mp3"))
        return {QStringLiteral("audio/mpeg")};
    if (ext == QLatin1String(".wav"))
        return {QStringLiteral("audio/x-wav"), QStringLiteral("audio/wav")};
    if (ext == QLatin1String(".ogg"))
        // File browsers type Vorbis files by content as audio/x-vorbis+ogg.
        return {QStringLiteral("audio/ogg"), QStringLiteral("audio/x-vorbis+ogg")};
    if (ext == QLatin1String(".wma"))
        return {QStringLiteral("audio/x-ms-wma")};
    if (ext == QLatin1String(".flac"))
        return {QStringLiteral("audio/flac"), QStringLiteral("audio/x-flac")};
    if (ext == QLatin1String(".m4a"))
        return {QStringLiteral("audio/mp4"), QStringLiteral("audio/x-m4a")};
    if (ext == QLatin1String(".opus"))
        // Not audio/ogg: that one is the Vorbis type's, and Opus files are typed by content.
        return {QStringLiteral("audio/x-opus+ogg")};
    return {};
}

// Builds the Exec value, with the path as one quoted argument followed by the file. The path
// /opt/a$b 5% is stored as "/opt/a\\$b 5%%" %f. Control characters are refused, since a line break
// would split the entry's line in two.
QString Association::ExecLine(const QString &programPath) {
    QString quoted;
    for (const QChar c : programPath) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            throw TunviraError(
                QStringLiteral("The program path %1 cannot be used for a file association")
                    .arg(programPath));
        // Inside a quoted argument these four are escaped with a backslash; the key file then
        // escapes every backslash once more. A lone % would be read as a field code.
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$'))
            quoted += QStringLiteral("\\\\") + c;
        else if (c == QLatin1Char('\\'))
            quoted += QStringLiteral("\\\\\\\\");
        else if (c == QLatin1Char('%'))
            quoted += QStringLiteral("%%");
        else
            quoted += c;
    }
    return QLatin1Char('"') + quoted + QStringLiteral("\" %f");
}

#ifdef Q_OS_WIN

// The extension's key only names the class; icon and command sit under the class key, which all
// extensions share. Associating one type with a new program path therefore moves the others to it
// as well.
void Association::AssociateType(const QString &extension, const QString &programPath) {
    const QString ext = KnownExtension(extension);
    const QString cls = QLatin1String(kClassName);
    const QString native = QDir::toNativeSeparators(programPath);
    SetKeyDefault(ext, cls);
    SetKeyDefault(cls, cls);
    SetKeyDefault(cls + QStringLiteral("\\DefaultIcon"), native + QStringLiteral(",0"));
    SetKeyDefault(cls + QStringLiteral("\\Shell\\Open"), QStringLiteral("&Open"));
    // Both parts are quoted so that spaces in the program path or the file name do not split the
    // arguments.
    SetKeyDefault(cls + QStringLiteral("\\Shell\\Open\\Command"),
                  QLatin1Char('"') + native + QStringLiteral("\" \"%1\""));
    NotifyChanged();
}

void Association::UnassociateType(const QString &extension) {
    const QString ext = KnownExtension(extension);
    // Another program's association of the type is not ours to remove.
    if (IsAssociated(ext))
        DeleteKey(ext);
    // The class key serves every associated extension, so it goes only after the last of them.
    bool anyLeft = false;
    for (const QString &other : kKnownExtensions)
        anyLeft = anyLeft || IsAssociated(other);
    if (!anyLeft)
        DeleteKey(QLatin1String(kClassName));
    NotifyChanged();
}

bool Association::IsAssociated(const QString &extension) const {
    return KeyDefault(extension.toLower()) == QLatin1String(kClassName);
}

void Association::WriteDesktopEntry(const QString &) const {}

// Makes the shell drop its cached icons and associations; without it Explorer could go on showing
// the old ones.
void Association::NotifyChanged() const {
    SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
}

#else

void Association::AssociateType(const QString &extension, const QString &programPath) {
    const QString ext = KnownExtension(extension);
    // The entry goes first so that no default ever names a missing entry.
    WriteDesktopEntry(programPath);
    KeyFile mimeApps(MimeAppsPath());
    const QString ours = QLatin1String(kDesktopFile);
    for (const QString &mime : MimeTypes(ext)) {
        // Our entry moves to the front and the others stay behind it as fallbacks:
        // "other.desktop;" becomes ours, then other.desktop. Removing it first avoids a duplicate
        // when the type is associated again.
        QStringList defaults = SplitList(mimeApps.Value(kDefaultsSection, mime));
        defaults.removeAll(ours);
        defaults.removeAll(kLegacyEntry);
        defaults.prepend(ours);
        mimeApps.Set(kDefaultsSection, mime, JoinList(defaults));
        QStringList added = SplitList(mimeApps.Value(kAddedSection, mime));
        added.removeAll(kLegacyEntry);
        // Unlike in the defaults, the position has no weight here for IsAssociated, so an entry
        // already listed keeps its place.
        if (!added.contains(ours))
            added.prepend(ours);
        mimeApps.Set(kAddedSection, mime, JoinList(added));
    }
    mimeApps.Save();
    // Written a second time because the MimeType line comes from IsAssociated, which reads the
    // saved file: only now does it include this extension.
    WriteDesktopEntry(programPath);
    NotifyChanged();
}

void Association::UnassociateType(const QString &extension) {
    const QString ext = KnownExtension(extension);
    const QString ours = QLatin1String(kDesktopFile);
    if (QFileInfo::exists(MimeAppsPath())) {
        KeyFile mimeApps(MimeAppsPath());
        bool changed = false;
        for (const QString &mime : MimeTypes(ext)) {
            for (const QString &group : {kDefaultsSection, kAddedSection}) {
                QStringList list = SplitList(mimeApps.Value(group, mime));
                // The sum makes both removals run; a short-circuiting "or" would leave the legacy
                // name in place whenever ours was found.
                if (list.removeAll(ours) + list.removeAll(kLegacyEntry) == 0)
                    continue;
                changed = true;
                // Drops the key instead of leaving a lone ";" behind.
                if (list.isEmpty())
                    mimeApps.Remove(group, mime);
                else
                    mimeApps.Set(group, mime, JoinList(list));
            }
        }
        if (changed)
            mimeApps.Save();
    }
    // Counted after the save, so the extension just removed no longer shows up. The desktop entry
    // is deleted with the last type; otherwise it is rewritten with a shorter MimeType line and
    // its stored command.
    bool anyLeft = false;
    for (const QString &other : kKnownExtensions)
        anyLeft = anyLeft || IsAssociated(other);
    if (!anyLeft) {
        QFile::remove(DesktopEntryPath());
        QFile::remove(m_dataHome + QStringLiteral("/applications/") + kLegacyEntry);
    } else if (QFileInfo::exists(DesktopEntryPath())) {
        WriteDesktopEntry(QString());
    }
    NotifyChanged();
}

bool Association::IsAssociated(const QString &extension) const {
    const QStringList mimes = MimeTypes(extension);
    if (mimes.isEmpty() || !QFileInfo::exists(MimeAppsPath()))
        return false;
    const KeyFile mimeApps(MimeAppsPath());
    // Only first place counts: if the user puts another program ahead of ours, the type is no
    // longer associated. value(0) gives an empty string for an empty list, which does not match.
    return SplitList(mimeApps.Value(kDefaultsSection, mimes.first())).value(0) ==
           QLatin1String(kDesktopFile);
}

// Rewrites the entry from the types associated now; an empty programPath keeps the stored
// command.
void Association::WriteDesktopEntry(const QString &programPath) const {
    QFile::remove(m_dataHome + QStringLiteral("/applications/") + kLegacyEntry);
    // Starts from the existing entry, so the Exec line survives an empty programPath, and so do
    // keys added by others.
    KeyFile entry(DesktopEntryPath());
    QStringList mimes;
    for (const QString &ext : kKnownExtensions) {
        if (IsAssociated(ext))
            mimes << MimeTypes(ext);
    }
    const QString cls = QLatin1String(kClassName);
    entry.Set(kEntrySection, QStringLiteral("Type"), QStringLiteral("Application"));
    entry.Set(kEntrySection, QStringLiteral("Name"), cls);
    entry.Set(kEntrySection, QStringLiteral("Comment"), cls);
    if (!programPath.isEmpty())
        entry.Set(kEntrySection, QStringLiteral("Exec"), ExecLine(programPath));
    entry.Set(kEntrySection, QStringLiteral("Icon"), QLatin1String(kAppId));
    entry.Set(kEntrySection, QStringLiteral("Terminal"), QStringLiteral("false"));
    entry.Set(kEntrySection, QStringLiteral("Categories"), QStringLiteral("AudioVideo;Audio;Player;"));
    entry.Set(kEntrySection, QStringLiteral("MimeType"), JoinList(mimes));
    entry.Set(kEntrySection, QStringLiteral("StartupWMClass"), QLatin1String(kAppId));
    entry.Save();
}

// The desktop's counterpart of the shell's association-changed notice: refresh the MIME
// cache of our applications folder when the tool is installed. No shell is involved.
void Association::NotifyChanged() const {
    // The associations themselves are already saved, so a missing tool is no error and the refresh
    // is just skipped.
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("update-desktop-database"));
    if (!tool.isEmpty())
        ChildProcess::StartDetached(tool, {m_dataHome + QStringLiteral("/applications")});
}

#endif
