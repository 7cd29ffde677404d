#include "settings/SettingsStore.h"

#include "core/AtomicFile.h"
#include "core/TunviraError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>
#include <utility>

namespace {

QString LocaleTimeFormat() {
    QString format = QLocale::system().timeFormat(QLocale::LongFormat);
    // The zone name would not read back reliably.
    format.remove(QLatin1Char('t'));
    return format.trimmed();
}

QString LocaleDateFormat() {
    QString format = QLocale::system().dateFormat(QLocale::ShortFormat);
    // Two-digit years read back as the 1900s; store all four.
    if (!format.contains(QLatin1String("yyyy")))
        format.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    return format;
}

bool ParseInt(const QString &text, int *value) {
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (ok)
        *value = v;
    return ok;
}

} // namespace

SettingsStore::SettingsStore(QString path) : m_path(std::move(path)) {}

QString SettingsStore::DefaultPath() {
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/tunvira/temp.ini");
}

QString SettingsStore::TimeToText(const QTime &time) {
    return QLocale::system().toString(time, LocaleTimeFormat());
}

QTime SettingsStore::TextToTime(const QString &text) {
    QTime t = QLocale::system().toTime(text.trimmed(), LocaleTimeFormat());
    if (!t.isValid())
        t = QTime::fromString(text.trimmed(), QStringLiteral("H:mm:ss"));
    return t;
}

QString SettingsStore::DateToText(const QDate &date) {
    return QLocale::system().toString(date, LocaleDateFormat());
}

QDate SettingsStore::TextToDate(const QString &text) {
    QDate d = QLocale::system().toDate(text.trimmed(), LocaleDateFormat());
    if (!d.isValid())
        d = QDate::fromString(text.trimmed(), Qt::ISODate);
    return d;
}

void SettingsStore::ReloadIfChanged() const {
    // Pending batch writes live only in memory; a reload would drop them.
    if (m_batchDepth > 0)
        return;
    // Re-read when the file changed behind our back (edited by hand, or another writer), so a
    // read always reflects the file.
    const QFileInfo info(m_path);
    const QDateTime modified = info.exists() ? info.lastModified() : QDateTime();
    const qint64 size = info.exists() ? info.size() : -1;
    if (modified == m_loadedModified && size == m_loadedSize)
        return;
    m_loadedModified = modified;
    m_loadedSize = size;
    m_lines.clear();
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    QString section;
    // Lines keep their bytes: a value that is not UTF-8 is written back exactly as it was.
    for (QByteArray raw : file.readAll().split('\n')) {
        if (raw.endsWith('\r'))
            raw.chop(1);
        const QString text = QString::fromUtf8(raw);
        Line line{text, raw, section, {}};
        const QString t = text.trimmed();
        if (t.startsWith(QLatin1Char('[')) && t.contains(QLatin1Char(']'))) {
            section = t.mid(1, t.indexOf(QLatin1Char(']')) - 1).trimmed();
            line.section = section;
        } else if (!t.startsWith(QLatin1Char(';')) && t.contains(QLatin1Char('='))) {
            line.key = t.left(t.indexOf(QLatin1Char('='))).trimmed();
        }
        m_lines.push_back(line);
    }
    // A file ending in a line break splits into a last empty piece that is not a line.
    if (!m_lines.empty() && m_lines.back().raw.isEmpty() && m_lines.back().key.isEmpty())
        m_lines.pop_back();
}

bool SettingsStore::Lookup(const QString &section, const QString &key, QString *value) const {
    ReloadIfChanged();
    for (const Line &line : m_lines) {
        if (line.key.isEmpty() || line.section.compare(section, Qt::CaseInsensitive) != 0 ||
            line.key.compare(key, Qt::CaseInsensitive) != 0)
            continue;
        QString v = line.text.mid(line.text.indexOf(QLatin1Char('=')) + 1).trimmed();
        // Profile readers drop one pair of surrounding quotes.
        if (v.size() >= 2 && ((v.startsWith('"') && v.endsWith('"')) ||
                              (v.startsWith('\'') && v.endsWith('\''))))
            v = v.mid(1, v.size() - 2);
        *value = v;
        return true;
    }
    return false;
}

int SettingsStore::ReadInteger(const QString &section, const QString &key, int defaultValue) const {
    QString text;
    int value = defaultValue;
    if (Lookup(section, key, &text))
        ParseInt(text, &value);
    return value;
}

bool SettingsStore::ReadBool(const QString &section, const QString &key, bool defaultValue) const {
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

QString SettingsStore::ReadString(const QString &section, const QString &key,
                                  const QString &defaultValue) const {
    QString text;
    if (!Lookup(section, key, &text))
        return defaultValue;
    return text.left(kMaxStringLength);
}

QTime SettingsStore::ReadTime(const QString &section, const QString &key,
                              const QTime &defaultValue) const {
    QString text;
    if (!Lookup(section, key, &text))
        return defaultValue;
    const QTime t = TextToTime(text);
    return t.isValid() ? t : defaultValue;
}

QDate SettingsStore::ReadDate(const QString &section, const QString &key,
                              const QDate &defaultValue) const {
    QString text;
    if (!Lookup(section, key, &text))
        return defaultValue;
    const QDate d = TextToDate(text);
    return d.isValid() ? d : defaultValue;
}

void SettingsStore::WriteInteger(const QString &section, const QString &key, int value) {
    Write(section, key, QString::number(value));
}

void SettingsStore::WriteBool(const QString &section, const QString &key, bool value) {
    Write(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void SettingsStore::WriteString(const QString &section, const QString &key, const QString &value) {
    // A line break inside a value would split it into two lines of the file.
    QString oneLine = value;
    oneLine.replace(QLatin1String("\r\n"), QLatin1String(" "));
    oneLine.replace(QLatin1Char('\r'), QLatin1Char(' '));
    oneLine.replace(QLatin1Char('\n'), QLatin1Char(' '));
    Write(section, key, oneLine);
}

void SettingsStore::WriteTime(const QString &section, const QString &key, const QTime &value) {
    Write(section, key, TimeToText(value));
}

void SettingsStore::WriteDate(const QString &section, const QString &key, const QDate &value) {
    Write(section, key, DateToText(value));
}

void SettingsStore::Write(const QString &section, const QString &key, const QString &value) {
    ReloadIfChanged();
    std::vector<Line> lines = m_lines;
    const QString text = key + QLatin1Char('=') + value;
    int sectionEnd = -1; // index after the last line of the section
    bool done = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        Line &line = lines[i];
        if (line.section.compare(section, Qt::CaseInsensitive) != 0)
            continue;
        if (!line.text.trimmed().isEmpty())
            sectionEnd = static_cast<int>(i) + 1;
        if (!line.key.isEmpty() && line.key.compare(key, Qt::CaseInsensitive) == 0) {
            // Keep the key's stored spelling, as profile writers do.
            line.text = line.key + QLatin1Char('=') + value;
            line.raw = line.text.toUtf8();
            done = true;
            break;
        }
    }
    if (!done) {
        if (sectionEnd < 0) {
            if (!lines.empty() && !lines.back().text.trimmed().isEmpty())
                lines.push_back({QString(), QByteArray(), lines.back().section, {}});
            const QString header = QLatin1Char('[') + section + QLatin1Char(']');
            lines.push_back({header, header.toUtf8(), section, {}});
            sectionEnd = static_cast<int>(lines.size());
        }
        lines.insert(lines.begin() + sectionEnd, Line{text, text.toUtf8(), section, key});
    }
    m_lines = std::move(lines);
    if (m_batchDepth > 0) {
        m_batchDirty = true;
        return;
    }
    Save();
}

void SettingsStore::Save() {
    QByteArray content;
    for (const Line &line : m_lines)
        content += line.raw + "\r\n";
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    try {
        AtomicFile::Replace(m_path, content);
    } catch (...) {
        // What is in memory is not what is on disk: the next read goes back to the file.
        m_loadedSize = -2;
        throw;
    }
    ++m_fileWrites;
    const QFileInfo info(m_path);
    m_loadedModified = info.lastModified();
    m_loadedSize = info.size();
}

void SettingsStore::BeginBatch() {
    ReloadIfChanged();
    ++m_batchDepth;
}

void SettingsStore::EndBatch() {
    if (m_batchDepth == 0 || --m_batchDepth > 0)
        return;
    if (std::exchange(m_batchDirty, false))
        Save();
}
