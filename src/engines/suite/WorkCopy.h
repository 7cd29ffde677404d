#pragma once

#include "core/OutputFile.h"

#include <QByteArray>
#include <QString>
#include <memory>

// A private copy of a file to change, beside the original, renamed over it only once every
// byte is written and synced. A tag edit that a full disk, a crash or a kill interrupts then
// leaves the original untouched instead of half-moved audio. Symbolic links are followed, so
// the link stays a link. The copy is removed unless Commit() succeeded; one a kill left
// behind is removed by the next start (it is an OutputFile of its own).
class WorkCopy {
public:
    // Copies `path` (after `prefix`, which lands in front of its contents). Throws TunviraError
    // "The tags could not be written into <path>: <reason>" when the copy cannot be made.
    explicit WorkCopy(const QString &path, const QByteArray &prefix = {});
    ~WorkCopy();
    WorkCopy(const WorkCopy &) = delete;
    WorkCopy &operator=(const WorkCopy &) = delete;

    // The copy to change; it keeps the original's extension.
    const QString &Path() const { return m_work; }
    // Syncs the copy and renames it over the original; throws like the constructor.
    void Commit();

private:
    [[noreturn]] void Fail(const QString &why);
    QString m_target; // the original (a link resolved)
    QString m_shown;  // the path as the caller named it, for messages
    QString m_work;
    std::unique_ptr<OutputFile> m_out;
};
