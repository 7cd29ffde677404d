#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTime>
#include <vector>

// The settings file "temp.ini": one instance for the whole run, opened by the main window.
// Sections and keys are looked up without regard to case and written exactly as given.
// Every write replaces the file atomically at once, so the next read anywhere sees it and a
// crash never leaves half a file. Runs on the user-interface thread only.
class SettingsStore {
public:
    static constexpr int kMaxStringLength = 2047;

    explicit SettingsStore(QString path);

    // $XDG_CONFIG_HOME/tunvira/temp.ini (~/.config/tunvira/temp.ini when unset).
    static QString DefaultPath();

    const QString &Path() const { return m_path; }

    int ReadInteger(const QString &section, const QString &key, int defaultValue) const;
    bool ReadBool(const QString &section, const QString &key, bool defaultValue) const;
    QString ReadString(const QString &section, const QString &key,
                       const QString &defaultValue) const;
    QTime ReadTime(const QString &section, const QString &key, const QTime &defaultValue) const;
    QDate ReadDate(const QString &section, const QString &key, const QDate &defaultValue) const;

    // Each write throws TunviraError("Unable to write to <file>. <reason>") when the system
    // refuses it; the file then keeps its old content, and keys written before stay written.
    void WriteInteger(const QString &section, const QString &key, int value);
    void WriteBool(const QString &section, const QString &key, bool value);
    void WriteString(const QString &section, const QString &key, const QString &value);
    void WriteTime(const QString &section, const QString &key, const QTime &value);
    void WriteDate(const QString &section, const QString &key, const QDate &value);

    // Writes between BeginBatch and EndBatch change the file once, at EndBatch (which throws
    // like a write). Reads in between see the pending values. Batches nest.
    void BeginBatch();
    void EndBatch();
    // Ends the batch when it leaves scope; an exception already on its way wins.
    class Batch {
    public:
        explicit Batch(SettingsStore &store) : m_store(store) { m_store.BeginBatch(); }
        void Commit() {
            m_done = true;
            m_store.EndBatch();
        }
        ~Batch() {
            if (!m_done) {
                try {
                    m_store.EndBatch();
                } catch (...) {
                }
            }
        }

    private:
        SettingsStore &m_store;
        bool m_done = false;
    };

    // How many times this store has replaced the file (a full rewrite each).
    int FileWrites() const { return m_fileWrites; }

    // Text forms of times and dates in the user's locale, shared with tests.
    static QString TimeToText(const QTime &time);
    static QDate TextToDate(const QString &text);
    static QTime TextToTime(const QString &text);
    static QString DateToText(const QDate &date);

private:
    struct Line {
        QString text;    // the line as text
        QByteArray raw;  // the line's bytes as stored, written back unchanged
        QString section; // section it belongs to
        QString key;     // empty for section lines, comments and blanks
    };
    void ReloadIfChanged() const;
    bool Lookup(const QString &section, const QString &key, QString *value) const;
    void Write(const QString &section, const QString &key, const QString &value);
    void Save();

    QString m_path;
    mutable std::vector<Line> m_lines;
    mutable QDateTime m_loadedModified;
    mutable qint64 m_loadedSize = -1;
    int m_batchDepth = 0;
    bool m_batchDirty = false;
    int m_fileWrites = 0;
};
