#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

// Every outside program Tunvira starts (the desktop's opener for a station page, a folder or a
// mail address; desktop tools) goes through here. A child gets /dev/null as its input, shares
// the program's output and error streams, and no other descriptor: not the stream's socket,
// not the audio device's, not one a library opened without close-on-exec. So a browser left
// open never holds a station's connection. The child runs in a session of its own and is
// reaped when it ends. Any thread.
namespace ChildProcess {

// The child's process id, or -1 with the system's reason in `error` when it could not start.
qint64 StartDetached(const QString &program, const QStringList &arguments, QString *error = nullptr);

// Opens a web address, a folder or a mail address with the desktop's opener (xdg-open, found
// on PATH); where there is none, Qt's own desktop services try. False when nothing started.
bool OpenUrl(const QUrl &url);

} // namespace ChildProcess
