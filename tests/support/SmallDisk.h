#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A folder on which the disk can be made full, for the tests of what a failed write leaves.
// As root it is a small tmpfs mounted by the test (a real "No space left on device"); without
// root the process's file size limit stands in (writes that would grow a file past it fail
// with "File too large", SIGXFSZ ignored). Either way nothing outside the folder is touched.
class SmallDisk {
public:
    explicit SmallDisk(int megabytes = 4);
    ~SmallDisk();
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    QString Path() const { return m_dir.path(); }
    QString FilePath(const QString &name) const { return m_dir.filePath(name); }
    bool IsTmpfs() const { return m_mounted; }

    // From now on no file can grow: the tmpfs is filled to the last byte and inode, or the
    // size limit drops to zero. Free() undoes it.
    void Fill();
    void Free();
    // The folder can no longer be written at all: a read-only remount, or (without root)
    // its permissions.
    void MakeReadOnly();
    // The system's text for the failure Fill() causes, as messages should carry it.
    QString Reason() const;

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
    bool m_limited = false;
    QString m_filler;
    QStringList m_inodes;
};
