#pragma once

#include "core/AppState.h"

#include <QObject>
#include <QStringList>

class QMimeData;
class Tfm_main;

// Files, folders and addresses dropped on the main window. Audio files and folders (their
// sub-folders included) go to the library as Add file takes its choice, shown in the library
// view; in the radio view a playlist file (.m3u, .m3u8, .pls) or an http/https address opens
// in the radio entry panel. Anything else is refused as a whole, so a drop never half
// happens. The same holds for names of files and links dropped on any of the window's
// children. An event filter on the application; user-interface thread only.
class DropHandler : public QObject {
    Q_OBJECT
public:
    explicit DropHandler(Tfm_main &window);

    enum class Kind { Refused, Audio, Playlist, Address };
    struct Plan {
        Kind kind = Kind::Refused;
        QStringList paths; // Audio: files and folders as dropped; Playlist: the one file
        QString address;   // Address
    };
    // What a drop of `data` would do in `view`; only looks at the dropped names (no folder
    // is walked, no file read), so it is cheap enough for every drag move.
    static Plan Classify(const QMimeData *data, View view);
    // Opens the first stream address of a playlist file (.m3u, .m3u8, .pls) in the radio entry
    // panel, or says that it holds none; false, doing nothing, for any other file. Drops and
    // the command line (a playlist opened from the file browser) share it.
    static bool OpenPlaylist(Tfm_main &window, const QString &path);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Run(const Plan &plan);
    Tfm_main &m_window;
};
