#pragma once

#include <QByteArray>
#include <QString>

// Whole-file replacement that never leaves a short file behind: the new content goes to a
// scratch file beside the target, is written, synced and closed with every step checked, and
// only then renamed over the target. A crash or a full disk at any point leaves either the old
// or the new file, whole.
namespace AtomicFile {

// Throws TunviraError "Unable to write to <path>. <system reason>" when any step fails; the
// old file is then untouched and no scratch file remains. A read-only target is refused.
void Replace(const QString &path, const QByteArray &content);

} // namespace AtomicFile
