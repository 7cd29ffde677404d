#include "app/DropHandler.h"

#include "app/Tfm_main.h"
#include "library/TrackBuilder.h"
#include "radio/Playlist.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QRegularExpression>
#include <QUrl>

namespace {

// A playlist is a few lines; a larger "playlist" is not one and is not read whole.
constexpr qint64 kMaxPlaylistBytes = 1 << 20;

bool IsStreamAddress(const QUrl &url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

bool IsPlaylistFile(const QFileInfo &file) {
    const QString ext = file.suffix().toLower();
    return file.isFile() && (ext == QLatin1String("m3u") || ext == QLatin1String("m3u8") || ext == QLatin1String("pls"));
}

} // namespace

DropHandler::DropHandler(Tfm_main &window) : QObject(&window), m_window(window) {
    window.setAcceptDrops(true);
    // On the application, so that drops on the window's children (a text field takes a file
    // as its address text by itself) come here first, those made later included.
    qApp->installEventFilter(this);
}

DropHandler::Plan DropHandler::Classify(const QMimeData *data, View view) {
    Plan plan;
    if (!data)
        return plan;
    QList<QUrl> urls = data->urls();
    if (urls.isEmpty() && data->hasText()) {
        // Address text dragged from a browser's address bar or a document: one line, no blanks.
        const QString text = data->text().trimmed();
        if (text.isEmpty() || text.contains(QRegularExpression(QStringLiteral("\\s"))))
            return plan;
        urls << QUrl(text, QUrl::StrictMode);
    }
    if (urls.isEmpty())
        return plan;

    QStringList audio;
    for (const QUrl &url : urls) {
        if (!url.isLocalFile()) {
            audio.clear();
            break;
        }
        const QFileInfo file(url.toLocalFile());
        // Not only regular files: a dropped FIFO or socket with an audio name is taken, so the
        // adding says what it is instead of the drop doing nothing.
        if (file.isDir() || (file.exists() && TrackBuilder::Supported(QLatin1Char('.') + file.suffix().toLower())))
            audio << file.filePath();
        else {
            audio.clear();
            break;
        }
    }
    if (!audio.isEmpty()) {
        plan.kind = Kind::Audio;
        plan.paths = audio;
        return plan;
    }
    // The radio entry panel takes one address at a time.
    if (view != View::Radio || urls.size() != 1)
        return plan;
    const QUrl &url = urls.first();
    if (url.isLocalFile()) {
        const QFileInfo file(url.toLocalFile());
        if (IsPlaylistFile(file)) {
            plan.kind = Kind::Playlist;
            plan.paths << file.filePath();
        }
    } else if (IsStreamAddress(url)) {
        plan.kind = Kind::Address;
        plan.address = url.toString(QUrl::FullyEncoded);
    }
    return plan;
}

bool DropHandler::eventFilter(QObject *watched, QEvent *event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
        return false;
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget || widget->window() != &m_window)
        return false;
    // A child keeps plain text dragged onto it (a word into the genre field); names of files
    // and links are the window's.
    if (widget != &m_window && !static_cast<QDropEvent *>(event)->mimeData()->hasUrls())
        return false;
    switch (type) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto *drag = static_cast<QDragMoveEvent *>(event);
        if (Classify(drag->mimeData(), m_window.State().CurrentView).kind != Kind::Refused)
            drag->acceptProposedAction();
        else
            drag->ignore();
        return true;
    }
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        const Plan plan = Classify(drop->mimeData(), m_window.State().CurrentView);
        if (plan.kind == Kind::Refused) {
            drop->ignore();
            return true;
        }
        drop->acceptProposedAction();
        Run(plan);
        return true;
    }
    default:
        return false;
    }
}

void DropHandler::Run(const Plan &plan) {
    AppContext &context = m_window.Context();
    switch (plan.kind) {
    case Kind::Audio: {
        QStringList files;
        for (const QString &path : plan.paths)
            files << (QFileInfo(path).isDir() ? TrackBuilder::AudioFilesUnder(path) : QStringList{path});
        if (files.isEmpty())
            return; // folders without audio: nothing to add, nothing changes
        if (m_window.State().CurrentView != View::Library)
            m_window.ShowLibraryView(false);
        if (context.commands.AddFileList)
            context.commands.AddFileList(files);
        return;
    }
    case Kind::Playlist:
        OpenPlaylist(m_window, plan.paths.first());
        return;
    case Kind::Address:
        if (context.commands.OpenRadioAddress)
            context.commands.OpenRadioAddress(plan.address);
        return;
    case Kind::Refused:
        return;
    }
}

bool DropHandler::OpenPlaylist(Tfm_main &window, const QString &path) {
    if (!IsPlaylistFile(QFileInfo(path)))
        return false;
    QFile file(path);
    QStringList entries;
    if (file.size() <= kMaxPlaylistBytes && file.open(QIODevice::ReadOnly))
        entries = Playlist::Parse(file.readAll());
    // Parse keeps only http and https entries: a playlist cannot point the player at a file.
    if (entries.isEmpty()) {
        window.Notice(QStringLiteral("\"%1\" holds no http or https stream address.").arg(QFileInfo(file).fileName()));
        return true;
    }
    if (window.Context().commands.OpenRadioAddress)
        window.Context().commands.OpenRadioAddress(entries.first());
    return true;
}
