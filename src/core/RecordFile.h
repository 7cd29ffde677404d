#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <vector>

class QFile;

// A file of fixed-size records with no header and no count (the track files' 550-byte and the
// station files' 234-byte records). A trailing fragment shorter than a record, left by a crash,
// is ignored by every reader and overwritten by the next append. Every operation opens the file
// and closes it before it returns; failures throw TunviraError with the system's reason.
class RecordFile {
public:
    RecordFile(QString path, int recordSize);

    const QString &Path() const { return m_path; }
    int RecordSize() const { return m_size; }

    QByteArray ReadAll() const;
    // Calls visit(record, number from 1) for each whole record, reading in large chunks;
    // visit returns false to stop.
    void Walk(const std::function<bool(const char *record, int number)> &visit) const;

    // Appends at the last record boundary (the file is created when missing). A failed write
    // cuts the file back, so no half record stays. Returns the file's size after it.
    qint64 Append(const QByteArray &record) const;
    // The same on a file the caller opened read-write and unbuffered; `records` may hold
    // several whole records, written at once and cut back together.
    qint64 Append(QFile &file, const QByteArray &records) const;

    // Rewrites the file without the records `drop` marks (by number from 0 in `all`, the file's
    // bytes as read); a trailing fragment stays as it was unless `keepTail` is false. The kept records go to `scratchPath`,
    // which is synced and renamed over the file, so a failure at any point leaves the old file
    // whole (the scratch file is removed).
    void Rewrite(const QByteArray &all, const std::vector<bool> &drop, const QString &scratchPath,
                 bool keepTail = true) const;

    // Leaves the file empty (created when missing).
    void Clear() const;

private:
    QString m_path;
    int m_size;
};
