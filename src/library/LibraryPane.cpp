#include "library/LibraryPane.h"

#include "core/AnsiText.h"
#include "core/DataFolder.h"
#include "core/TextTreeModel.h"
#include "core/TunviraError.h"
#include "dialogs/Tfm_dir.h"
#include "dialogs/Tfm_id3.h"
#include "engines/suite/AudioInformation2.h"
#include "library/LibraryTree.h"
#include "library/TrackBuilder.h"
#include "library/TrackFile.h"
#include "library/TrackPlayer.h"
#include "settings/SettingsStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QPersistentModelIndex>
#include <QSet>
#include <optional>
#ifdef Q_OS_UNIX
#include <unistd.h>
#endif
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QTreeWidget>

using LibraryTree::NodeKind;

namespace {

const QString kNowPlaying = QStringLiteral("Now Playing");
constexpr int kPathColumn = 4;
// The record's stored path bytes ride on the path cell, so a row always finds its record.
constexpr int kKeyRole = Qt::UserRole + 1;

QTreeWidgetItem *NewRow(const TrackRecord &r) {
    auto *item = new QTreeWidgetItem({r.Title, r.Artist, r.Album, r.Genre, r.Path});
    item->setData(kPathColumn, kKeyRole, r.Key());
    return item;
}

QByteArray KeyOfRow(const QTreeWidgetItem *item) { return item->data(kPathColumn, kKeyRole).toByteArray(); }

// Asked with the stored bytes, so a name that is not UTF-8 is found too.
bool StoredFileExists(const QByteArray &key) {
#ifdef Q_OS_UNIX
    return ::access(key.constData(), F_OK) == 0;
#else
    return QFileInfo::exists(AnsiText::Decode(key));
#endif
}
const QColor kSkyBlue(166, 202, 240);
const QColor kRowText(0x1a, 0x1a, 0x1a); // 11:1 on sky blue, 17:1 on white

// While a library track is loaded, its row is painted sky blue and every other white.
class HighlightDelegate : public QStyledItemDelegate {
public:
    HighlightDelegate(const AppState &state, QObject *parent) : QStyledItemDelegate(parent), m_state(state) {}

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        if (m_state.PlayerActive) {
            option->backgroundBrush = index.row() == m_state.CurrentTrackIndex ? kSkyBlue : QColor(Qt::white);
            // The dark skin's near-white text would vanish on these light rows.
            option->palette.setColor(QPalette::Text, kRowText);
        }
    }

private:
    const AppState &m_state;
};

} // namespace

LibraryPane::LibraryPane(QWidget *surface, AppContext &context)
    : QObject(surface), m_surface(surface), m_context(context), m_tree(std::make_unique<TextTreeModel>()),
      m_player(std::make_unique<TrackPlayer>()), m_info(std::make_unique<AudioInformation2>()) {
    m_tree->BuildLibraryTree();

    tv2 = new QTreeView(surface);
    tv2->setObjectName(QStringLiteral("tv2"));
    tv2->setGeometry(117, 87, 103, 281);
    tv2->setModel(m_tree.get());
    tv2->setHeaderHidden(true);
    tv2->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tv2->setDragEnabled(true);
    tv2->setContextMenuPolicy(Qt::CustomContextMenu);

    lv2 = new QTreeWidget(surface);
    lv2->setObjectName(QStringLiteral("lv2"));
    lv2->setGeometry(219, 87, 360, 280);
    lv2->setColumnCount(5);
    lv2->setHeaderLabels({QStringLiteral("Title"), QStringLiteral("Artist"), QStringLiteral("Album"),
                          QStringLiteral("Genre"), QString()});
    const int widths[] = {160, 63, 63, 57};
    for (int c = 0; c < 4; ++c)
        lv2->setColumnWidth(c, widths[c]);
    lv2->hideColumn(kPathColumn);
    lv2->setRootIsDecorated(false);
    lv2->setUniformRowHeights(true);
    lv2->setAllColumnsShowFocus(true);
    lv2->setSelectionMode(QAbstractItemView::SingleSelection);
    lv2->setSelectionBehavior(QAbstractItemView::SelectRows);
    lv2->setSortingEnabled(false);
    lv2->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lv2->setContextMenuPolicy(Qt::CustomContextMenu);
    lv2->setItemDelegate(new HighlightDelegate(context.state, lv2));

    BuildMenus();

    connect(tv2, &QTreeView::clicked, this, [this](const QModelIndex &node) { ShowNodeList(node); });
    connect(tv2, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        const QModelIndex node = tv2->indexAt(at);
        if (node.isValid()) {
            tv2->setCurrentIndex(node);
            ShowNodeList(node);
        }
        const QModelIndex selected = SelectedNode();
        m_delNode->setEnabled(selected.parent().isValid() && m_tree->AbsoluteIndexOf(selected) >= 30);
        P_tv2->popup(tv2->viewport()->mapToGlobal(at));
    });
    connect(lv2, &QTreeWidget::itemClicked, this, [this] { lv2Click(); });
    connect(lv2, &QTreeWidget::itemDoubleClicked, this, [this] { lv2DblClick(); });
    connect(lv2, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        lv2RightPress();
        P_lv2->popup(lv2->viewport()->mapToGlobal(at));
    });

    connect(m_player.get(), &TrackPlayer::TimeChanged, this, [this](const QString &text) {
        if (m_context.state.CurrentView != View::Cd)
            SetTime(text);
    });
    connect(m_player.get(), &TrackPlayer::BarChanged, this, [this](int position) {
        if (m_context.state.CurrentView != View::Cd && !m_context.state.SeekDragging)
            SetBar(position);
    });
    connect(m_player.get(), &TrackPlayer::TrackEnded, this, &LibraryPane::TrackEnded);

    SharedCommands &c = context.commands;
    if (!c.StopPlayback)
        c.StopPlayback = [this] { StopPlayback(); };
    if (!c.ScanFolder)
        c.ScanFolder = [this] { ScanFolder(); };
    if (!c.AddCommandLineFile)
        c.AddCommandLineFile = [this](const QString &path) { AddCommandLineFile(path); };
    if (!c.OpenTagEditor)
        c.OpenTagEditor = [this](const QString &path) { TagEditor().ShowFor(path); };
    if (!c.PlayingFilePath)
        c.PlayingFilePath = [this] { return m_context.state.PlayerActive ? m_currentFile : QString(); };
    if (!c.SearchLibrary)
        c.SearchLibrary = [this](int mode, const QString &text) { SearchLibrary(mode, text); };
    if (!c.SelectLibraryNode)
        c.SelectLibraryNode = [this](const QString &text) {
            const QModelIndex node = m_tree->FindNodeByText(text);
            if (node.isValid()) {
                tv2->setCurrentIndex(node);
                ShowNodeList(node);
            }
        };
}

LibraryPane::~LibraryPane() = default;

void LibraryPane::BuildMenus() {
    P_lv2 = new QMenu(m_surface);
    P_lv2->setObjectName(QStringLiteral("P_lv2"));
    P_lv2->addAction(QStringLiteral("Play/Pause"), this, [this] { PlayPause(); });
    P_lv2->addAction(QStringLiteral("Stop"), this, [this] { StopPlayback(); });
    P_lv2->addSeparator();
    // The converter owns these commands; it finds the selected track itself.
    QMenu *converter = P_lv2->addMenu(QStringLiteral("Converter "));
    converter->setObjectName(QStringLiteral("Converter"));
    for (const char *to : {"To MP3", "To WAV", "To WMA", "To OGG"})
        converter->addAction(QString::fromLatin1(to));
    P_lv2->addSeparator();
    P_lv2->addAction(QStringLiteral("Add file"), this, [this] { AddFiles(); });
    P_lv2->addAction(QStringLiteral("Add Facvorite"), this, [this] { AddFavorite(); });
    P_lv2->addSeparator();
    P_lv2->addAction(QStringLiteral("Del File"), this, [this] { DeleteSelected(); });
    P_lv2->addAction(QStringLiteral("Clear all"), this, [this] { ClearAll(); });
    P_lv2->addSeparator();
    P_lv2->addAction(QStringLiteral("ID3 Info"), this, [this] { OpenTagEditor(); });

    P_tv2 = new QMenu(m_surface);
    m_delNode = P_tv2->addAction(QStringLiteral("Del"), this, [this] { DeleteNode(); });
}

void LibraryPane::Start() { LibraryTree::Repair(*m_tree); }

TextTreeModel &LibraryPane::LibraryTree() { return *m_tree; }
TrackPlayer &LibraryPane::Player() { return *m_player; }

Tfm_id3 &LibraryPane::TagEditor() {
    if (!m_tagEditor) {
        m_tagEditor = std::make_unique<Tfm_id3>(m_context);
        m_tagEditor->OnLibraryApply = [this](const QString &title, const QString &artist, const QString &album,
                                             const QString &genre, const QString &path) {
            ApplyTagEditor(TrackRecord{genre, title, artist, album, path});
        };
    }
    return *m_tagEditor;
}

Tfm_dir &LibraryPane::FolderBrowser() {
    if (!m_folderBrowser)
        m_folderBrowser = std::make_unique<Tfm_dir>(m_context, m_surface ? m_surface->window() : nullptr);
    return *m_folderBrowser;
}

QString LibraryPane::DataFile(const QString &name) const { return m_context.state.DataFolder + name; }

QModelIndex LibraryPane::SelectedNode() const { return tv2->currentIndex(); }

void LibraryPane::SaveTree() {
    if (!m_context.state.DataFolder.isEmpty())
        m_tree->SaveFile(DataFile(QStringLiteral("tt.txt")));
}

bool LibraryPane::Ask(const QString &text) {
    if (AskForTest)
        return AskForTest(text);
    return QMessageBox(QMessageBox::Question, QStringLiteral("friendly reminds"), text,
                       QMessageBox::Ok | QMessageBox::Cancel, m_surface)
               .exec() == QMessageBox::Ok;
}

void LibraryPane::Notice(const QString &text) {
    if (NoticeForTest) {
        NoticeForTest(text);
        return;
    }
    QMessageBox(QMessageBox::Information, QStringLiteral("friendly reminds"), text, QMessageBox::Ok, m_surface).exec();
}

// --- list rows ----------------------------------------------------------------------------

QTreeWidgetItem *LibraryPane::AddRow(const TrackRecord &r) {
    QTreeWidgetItem *item = NewRow(r);
    lv2->addTopLevelItem(item);
    return item;
}

TrackRecord LibraryPane::RecordOfRow(const QTreeWidgetItem *item) {
    TrackRecord r{item->text(3), item->text(0), item->text(1), item->text(2), item->text(kPathColumn)};
    r.StoredPath = KeyOfRow(item);
    return r.Stored();
}

void LibraryPane::LoadList(const QString &file, const std::function<bool(const TrackRecord &)> &test) {
    lv2->clear();
    QList<QTreeWidgetItem *> items;
    TrackFile::ScanTrackFile(file, [&](const TrackRecord &r, int) {
        if (!test || test(r))
            items.append(NewRow(r));
        return true;
    });
    lv2->addTopLevelItems(items);
}

int LibraryPane::SelectedRow() const {
    const QList<QTreeWidgetItem *> selected = lv2->selectedItems();
    return selected.isEmpty() ? -1 : lv2->indexOfTopLevelItem(selected.first());
}

void LibraryPane::SelectRow(int index) {
    QTreeWidgetItem *item = lv2->topLevelItem(index);
    if (!item)
        return;
    lv2->setCurrentItem(item);
    item->setSelected(true);
    lv2->scrollToItem(item);
}

void LibraryPane::SwapRows(int a, int b) {
    QTreeWidgetItem *x = lv2->topLevelItem(a);
    QTreeWidgetItem *y = lv2->topLevelItem(b);
    if (!x || !y)
        return;
    lv2->setUpdatesEnabled(false);
    for (int c = 0; c < lv2->columnCount(); ++c) {
        const QString t = x->text(c);
        x->setText(c, y->text(c));
        y->setText(c, t);
    }
    lv2->setUpdatesEnabled(true);
    SelectRow(b);
    lv2->setFocus();
}

void LibraryPane::MoveItemUp() {
    const int row = SelectedRow();
    if (row > 0)
        SwapRows(row, row - 1);
}

void LibraryPane::MoveItemDown() {
    const int row = SelectedRow();
    if (row >= 0 && row + 1 < lv2->topLevelItemCount())
        SwapRows(row, row + 1);
}

// --- tree click ---------------------------------------------------------------------------

void LibraryPane::ShowNodeList(const QModelIndex &node) {
    if (!node.isValid())
        return;
    AppState &s = m_context.state;
    s.CurrentNodeName = m_tree->Text(node);
    const QString needle = s.CurrentNodeName.trimmed().toLower();
    switch (LibraryTree::KindOf(*m_tree, node)) {
    case NodeKind::NowPlaying:
        if (s.NowPlayingIsQueue) {
            LoadList(DataFile(QStringLiteral("tp.dat")), {});
            if (s.CurrentTrackIndex >= 0 && s.CurrentTrackIndex < lv2->topLevelItemCount())
                SelectRow(s.CurrentTrackIndex);
        } else if (s.PlayerActive) {
            s.CurrentNodeName = s.QueueNodeName;
            tv2->setCurrentIndex(m_tree->FindNodeByText(s.QueueNodeName));
        }
        return;
    case NodeKind::AllTitle:
        LoadList(DataFile(QStringLiteral("music.dat")), {});
        break;
    case NodeKind::Album:
        LoadList(DataFile(QStringLiteral("music.dat")),
                 [&](const TrackRecord &r) { return r.Album.toLower().contains(needle); });
        SaveTree();
        break;
    case NodeKind::Artist:
        LoadList(DataFile(QStringLiteral("music.dat")),
                 [&](const TrackRecord &r) { return r.Artist.toLower().contains(needle); });
        SaveTree();
        break;
    case NodeKind::Letter:
        if (needle == QLatin1String("extra")) {
            // Titles that begin with anything but a letter A-Z.
            LoadList(DataFile(QStringLiteral("music.dat")), [](const TrackRecord &r) {
                const QChar first = r.Title.isEmpty() ? QChar() : r.Title[0].toLower();
                return !(first >= QLatin1Char('a') && first <= QLatin1Char('z'));
            });
        } else {
            LoadList(DataFile(QStringLiteral("music.dat")), [&](const TrackRecord &r) {
                return !r.Title.isEmpty() && QString(r.Title[0].toLower()) == needle;
            });
        }
        SaveTree();
        break;
    case NodeKind::Favorites:
        DataFolder::EnsureFile(s.DataFolder, QStringLiteral("fav.dat"));
        LoadList(DataFile(QStringLiteral("fav.dat")), {});
        break;
    default:
        return; // "My Artist", "My Album" leave the list as it was
    }
    if (s.CurrentTrackIndex >= 0 && s.CurrentTrackIndex < lv2->topLevelItemCount() &&
        s.CurrentNodeName == s.QueueNodeName)
        SelectRow(s.CurrentTrackIndex);
}

void LibraryPane::SearchLibrary(int mode, const QString &text) {
    const QString needle = text.trimmed().toLower();
    LoadList(DataFile(QStringLiteral("music.dat")), [&](const TrackRecord &r) {
        return (mode == 0 ? r.Genre : r.Title).toLower().contains(needle);
    });
}

// --- list events --------------------------------------------------------------------------

void LibraryPane::lv2Click() {
    if (lv2->topLevelItemCount() == 0)
        return;
    AppState &s = m_context.state;
    const int row = SelectedRow();
    if (row >= 0) {
        m_clickedRow = row;
        SelectRow(row);
        return;
    }
    if (s.CurrentNodeName == kNowPlaying)
        SelectRow(0);
    if (s.CurrentTrackIndex >= 0 && s.CurrentTrackIndex < lv2->topLevelItemCount())
        SelectRow(s.CurrentTrackIndex);
}

void LibraryPane::lv2RightPress() {
    if (lv2->topLevelItemCount() == 0)
        return;
    AppState &s = m_context.state;
    if (SelectedRow() < 0) {
        if (s.CurrentNodeName == kNowPlaying)
            SelectRow(0);
        if (s.CurrentTrackIndex >= 0 && s.CurrentTrackIndex < lv2->topLevelItemCount())
            SelectRow(s.CurrentTrackIndex);
        else if (SelectedRow() < 0)
            return;
    }
    m_clickedRow = SelectedRow();
}

void LibraryPane::lv2DblClick() {
    if (SelectedRow() < 0)
        return;
    if (m_context.state.PlayerActive)
        StopPlayback();
    PlayPause();
}

void LibraryPane::OpenTagEditor() {
    const int row = SelectedRow();
    if (lv2->topLevelItemCount() == 0 || row < 0)
        return;
    TagEditor().ShowFor(lv2->topLevelItem(row)->text(kPathColumn));
}

// --- adding -------------------------------------------------------------------------------

void LibraryPane::AddTrackToLibrary(const TrackRecord &record) {
    TrackFile::AppendTrackIfAbsent(DataFile(QStringLiteral("music.dat")), record);
    LibraryTree::AddArtistNode(*m_tree, record.Artist);
    LibraryTree::AddAlbumNode(*m_tree, record.Album);
}

void LibraryPane::WriteQueue() {
    const QString queue = DataFile(QStringLiteral("tp.dat"));
    DataFolder::EnsureFile(m_context.state.DataFolder, QStringLiteral("tp.dat"));
    for (int i = 0; i < lv2->topLevelItemCount(); ++i)
        TrackFile::AppendTrackIfAbsent(queue, RecordOfRow(lv2->topLevelItem(i)));
}

void LibraryPane::AddFiles() {
    AppState &s = m_context.state;
    const QString programFolder =
        s.ProgramFolder.isEmpty() ? QCoreApplication::applicationDirPath() : s.ProgramFolder;
    const QString folder = m_context.settings ? m_context.settings->ReadString(QStringLiteral("File Manager"),
                                                                              QStringLiteral("add path"), programFolder)
                                              : programFolder;
    const QStringList files =
        ChooseFilesForTest
            ? ChooseFilesForTest(folder)
            : QFileDialog::getOpenFileNames(m_surface, QString(), folder,
                                            QStringLiteral("All Supported Files (*.mp3 *.wav *.wma *.ogg);;"
                                                           "MP3 Files(*.mp3) (*.mp3);;WAV Files(*.wav) (*.wav);;"
                                                           "WMA Files(*.wma) (*.wma);;OGG Files(*.ogg) (*.ogg)"));
    if (files.isEmpty())
        return;
    if (s.CurrentNodeName != kNowPlaying) {
        lv2->clear();
        QFile::remove(DataFile(QStringLiteral("tp.dat")));
        TrackFile::InvalidateIndex(DataFile(QStringLiteral("tp.dat")));
    }
    if (m_context.settings)
        m_context.settings->WriteString(QStringLiteral("File Manager"), QStringLiteral("add path"),
                                        QFileInfo(files.first()).absolutePath());
    int processed = 0;
    QStringList skipped;
    for (const QString &file : files) {
        const QString ext = QLatin1Char('.') + QFileInfo(file).suffix().toLower();
        if (!TrackBuilder::Supported(ext))
            continue;
        // One unreadable file must not cost the user the good ones after it.
        try {
            const TrackRecord record = TrackBuilder::BuildTrackRecord(file, ext, *m_info);
            AddTrackToLibrary(record);
            AddRow(record);
            ++processed;
        } catch (const TunviraError &e) {
            skipped << e.Message();
        }
    }
    if (processed > 0)
        WriteQueue();
    if (!skipped.isEmpty())
        Notice(QStringLiteral("These files could not be added:\n") + skipped.join(QLatin1Char('\n')));
    if (lv2->topLevelItemCount() == 0)
        return;
    if (s.StationPlaying)
        SharedCommands::Run(m_context.commands.StopRecordingOrRadio);
    if (s.PlayerActive)
        StopPlayback();
    s.PlayerActive = true;
    s.NowPlayingIsQueue = true;
    s.QueueNodeName = kNowPlaying;
    s.CurrentTrackIndex = 0;
    const QModelIndex nowPlaying = m_tree->FindNodeByText(kNowPlaying);
    tv2->setCurrentIndex(nowPlaying);
    s.CurrentNodeName = kNowPlaying;
    SelectRow(0);
    m_currentFile = lv2->topLevelItem(0)->text(kPathColumn);
    m_playingRecording = false;
    StartCurrent(false, true);
}

void LibraryPane::ScanFolder() {
    AppState &s = m_context.state;
    if (ChooseFolderForTest) {
        s.FolderScanMode = true;
        s.ChosenFolder = ChooseFolderForTest();
    } else {
        Tfm_dir &browser = FolderBrowser();
        browser.PrepareForScan(m_surface ? m_surface->window() : nullptr);
        browser.exec();
    }
    const QString folder = s.ChosenFolder;
    if (folder.isEmpty())
        return;
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort);
    for (const QFileInfo &entry : entries) {
        const QString name = entry.fileName();
        const int dot = name.lastIndexOf(QLatin1Char('.'));
        const QString ext = dot >= 0 ? name.mid(dot) : QString();
        if (!TrackBuilder::SupportedForScan(ext))
            continue;
        try {
            AddTrackToLibrary(TrackBuilder::BuildTrackRecord(entry.filePath(), ext, *m_info));
        } catch (const TunviraError &) {
            // A file that cannot be read is skipped; the scan goes on.
        }
    }
}

void LibraryPane::AddCommandLineFile(const QString &path) {
    AppState &s = m_context.state;
    const QString ext = QLatin1Char('.') + QFileInfo(path).suffix().toLower();
    if (TrackBuilder::Supported(ext)) {
        const TrackRecord record = TrackBuilder::BuildTrackRecord(path, ext, *m_info);
        AddTrackToLibrary(record);
        AddRow(record);
    }
    WriteQueue();
    if (lv2->topLevelItemCount() == 0)
        return;
    SelectRow(0);
    if (s.StationPlaying)
        SharedCommands::Run(m_context.commands.StopRecordingOrRadio);
    if (s.PlayerActive)
        StopPlayback();
    s.PlayerActive = true;
    s.NowPlayingIsQueue = true;
    s.CurrentTrackIndex = 0;
    m_currentFile = lv2->topLevelItem(0)->text(kPathColumn);
    m_playingRecording = false;
    StartCurrent(false, true);
}

// --- player -------------------------------------------------------------------------------

int LibraryPane::BarPosition() const {
    return m_context.commands.SeekBarPosition ? m_context.commands.SeekBarPosition() : m_bar;
}

void LibraryPane::SetBar(int position) {
    m_bar = position;
    if (m_context.commands.SetSeekBar)
        m_context.commands.SetSeekBar(position);
}

void LibraryPane::SetTime(const QString &text) {
    if (m_context.commands.SetTimeDisplay)
        m_context.commands.SetTimeDisplay(text);
}

void LibraryPane::StartCurrent(bool fromBar, bool deleteOnFailure) {
    AppState &s = m_context.state;
    try {
        m_player->StartTrack(m_currentFile, fromBar ? BarPosition() : 0);
        s.PlaybackPosition = m_player->StartOffset();
    } catch (const TunviraError &e) {
        s.PlayerActive = false;
        s.PlayerPaused = false;
        m_context.nowPlaying.Clear(PlaySource::Track);
        lv2->viewport()->update();
        // Every road to a failed start says why; a record goes only with its file.
        const int row = SelectedRow();
        if (!deleteOnFailure || m_playingRecording || row < 0) {
            Notice(e.Message());
            return;
        }
        const QByteArray key = KeyOfRow(lv2->topLevelItem(row));
        if (StoredFileExists(key)) {
            Notice(e.Message());
            return;
        }
        const QString path = m_currentFile;
        std::optional<TunviraError> failure;
        try {
            DeleteSelected();
            TrackFile::RemoveRecordsByKey(DataFile(QStringLiteral("music.dat")), {key},
                                          DataFile(QStringLiteral("temp.dat")));
        } catch (const TunviraError &removeError) {
            failure = removeError;
        }
        Notice(QStringLiteral("\"%1\" no longer exists; it was removed from the library.").arg(path));
        if (failure)
            throw *failure;
        return;
    }
    lv2->viewport()->update();
    ShowPlayingTrack();
}

void LibraryPane::ShowPlayingTrack() {
    QString title, artist;
    const QTreeWidgetItem *row = lv2->topLevelItem(m_context.state.CurrentTrackIndex);
    if (!m_playingRecording && row && row->text(kPathColumn) == m_currentFile) {
        title = row->text(0).trimmed();
        artist = row->text(1).trimmed();
    }
    if (title.isEmpty())
        title = QFileInfo(m_currentFile).completeBaseName();
    m_context.nowPlaying.Show(PlaySource::Track, title, artist, m_player->DurationMs());
    m_context.nowPlaying.SetPaused(PlaySource::Track, m_context.state.PlayerPaused);
}

void LibraryPane::PlayPause() {
    AppState &s = m_context.state;
    if (s.CurrentView == View::Radio && !m_autoAdvance) {
        PlayRecording();
        return;
    }
    if (s.StationPlaying)
        SharedCommands::Run(m_context.commands.StopRecordingOrRadio);
    if (s.CdPlaying)
        SharedCommands::Run(m_context.commands.StopCd);
    if (s.CurrentView == View::Library && !m_autoAdvance) {
        s.QueueNodeName = m_tree->Text(SelectedNode());
        if (s.QueueNodeName != kNowPlaying)
            s.NowPlayingIsQueue = false;
    }
    m_autoAdvance = false;
    if (lv2->topLevelItemCount() == 0)
        return;
    if (SelectedRow() < 0)
        SelectRow(s.PlayerActive && s.CurrentTrackIndex >= 0 && s.CurrentTrackIndex < lv2->topLevelItemCount()
                      ? s.CurrentTrackIndex
                      : 0);
    s.CurrentTrackIndex = SelectedRow();
    lv2->viewport()->update();
    m_player->SetStartFromBar(BarPosition());
    if (s.PlayerActive && !s.PlayerPaused && !m_playingRecording) {
        m_player->Pause();
        s.PlayerPaused = true;
        m_context.nowPlaying.SetPaused(PlaySource::Track, true);
    } else if (s.PlayerActive && s.PlayerPaused && !m_playingRecording) {
        m_player->Resume();
        s.PlayerPaused = false;
        m_context.nowPlaying.SetPaused(PlaySource::Track, false);
    } else {
        if (s.PlayerActive)
            StopPlayback();
        s.PlayerActive = true;
        m_playingRecording = false;
        m_currentFile = lv2->topLevelItem(s.CurrentTrackIndex)->text(kPathColumn);
        StartCurrent(true, true);
    }
}

void LibraryPane::PlayRecording() {
    AppState &s = m_context.state;
    const QString path =
        m_context.commands.SelectedRecordingPath ? m_context.commands.SelectedRecordingPath() : QString();
    if (path.isEmpty())
        return;
    if (s.StationPlaying)
        SharedCommands::Run(m_context.commands.StopRecordingOrRadio);
    if (s.CdPlaying)
        SharedCommands::Run(m_context.commands.StopCd);
    if (s.PlayerActive && m_playingRecording && path == m_currentFile) {
        m_player->SetStartFromBar(BarPosition());
        if (s.PlayerPaused)
            m_player->Resume();
        else
            m_player->Pause();
        s.PlayerPaused = !s.PlayerPaused;
        m_context.nowPlaying.SetPaused(PlaySource::Track, s.PlayerPaused);
        return;
    }
    if (s.PlayerActive)
        StopPlayback();
    s.PlayerActive = true;
    m_playingRecording = true;
    m_currentFile = path;
    StartCurrent(true, false);
}

void LibraryPane::StopPlayback() {
    AppState &s = m_context.state;
    m_player->Stop();
    s.PlayerActive = false;
    s.PlayerPaused = false;
    s.SeekDragging = false;
    s.PlaybackPosition = 0;
    SetBar(0);
    lv2->viewport()->update();
    SetTime(QStringLiteral("00:00:00"));
    m_context.nowPlaying.Clear(PlaySource::Track);
}

void LibraryPane::StepTrack(int delta) {
    AppState &s = m_context.state;
    const int count = lv2->topLevelItemCount();
    if (!s.PlayerActive) {
        const int target = std::max(0, SelectedRow() + delta);
        if (target < count) {
            s.CurrentTrackIndex = target;
            SelectRow(target);
        }
        return;
    }
    StopPlayback();
    int target = std::max(0, s.CurrentTrackIndex + delta);
    if (target >= count) {
        // Past the last item: nothing plays and the index stays on the last one.
        s.CurrentTrackIndex = std::max(0, count - 1);
        return;
    }
    s.PlayerActive = true;
    s.CurrentTrackIndex = target;
    SelectRow(target);
    m_playingRecording = false;
    m_currentFile = lv2->topLevelItem(target)->text(kPathColumn);
    StartCurrent(true, false);
}

void LibraryPane::NextTrack() { StepTrack(+1); }
void LibraryPane::PreviousTrack() { StepTrack(-1); }

void LibraryPane::TrackEnded() {
    // A finished recording stops; a library track hands over to the next list item.
    if (m_playingRecording) {
        StopPlayback();
        return;
    }
    m_autoAdvance = true;
    try {
        NextTrack();
    } catch (const TunviraError &e) {
        Notice(e.Message());
    }
    m_autoAdvance = false;
}

void LibraryPane::SeekPress(int barPosition) {
    AppState &s = m_context.state;
    if (s.CurrentView == View::Cd || !s.PlayerActive)
        return;
    s.SeekDragging = true;
    m_bar = barPosition;
    m_player->SeekPress(barPosition);
}

void LibraryPane::SeekRelease(int barPosition) {
    AppState &s = m_context.state;
    s.SeekDragging = false;
    if (s.CurrentView == View::Cd || !s.PlayerActive)
        return;
    m_bar = barPosition;
    m_player->SeekRelease(barPosition);
    s.PlaybackPosition = m_player->StartOffset();
    if (s.PlayerPaused) {
        m_player->Pause(); // a paused track stays paused at its new place
    }
    SetTime(QString());
}

// --- editing ------------------------------------------------------------------------------

void LibraryPane::AddFavorite() {
    if (lv2->topLevelItemCount() == 0)
        return;
    const int row = m_clickedRow >= 0 && m_clickedRow < lv2->topLevelItemCount() ? m_clickedRow
                                                                                : std::max(0, SelectedRow());
    const TrackRecord record = RecordOfRow(lv2->topLevelItem(row));
    const QString fav = DataFile(QStringLiteral("fav.dat"));
    DataFolder::EnsureFile(m_context.state.DataFolder, QStringLiteral("fav.dat"));
    bool present = false;
    TrackFile::ScanTrackFile(fav, [&](const TrackRecord &r, int) {
        present = r.Path == record.Path;
        return !present;
    });
    if (present &&
        !Ask(QStringLiteral("The selected file(s) is/are already in the lists. Continue add or not? ")))
        return;
    TrackFile::AppendTrack(fav, record);
}

void LibraryPane::RemoveFromFile(const QString &file, const QList<QTreeWidgetItem *> &items) {
    QList<QByteArray> keys;
    for (const QTreeWidgetItem *item : items)
        keys << KeyOfRow(item);
    TrackFile::RemoveRecordsByKey(file, keys, DataFile(QStringLiteral("temp.dat")));
}

void LibraryPane::DeleteSelected() {
    const QString music = DataFile(QStringLiteral("music.dat"));
    const NodeKind kind = LibraryTree::KindOf(*m_tree, SelectedNode());
    std::optional<TunviraError> failure;
    const bool empty = lv2->topLevelItemCount() == 0;
    if (empty && (kind == NodeKind::AllTitle || kind == NodeKind::Favorites))
        return;
    if (!empty && SelectedRow() < 0)
        SelectRow(0);
    QTreeWidgetItem *item = empty ? nullptr : lv2->topLevelItem(SelectedRow());
    try {
        if (kind == NodeKind::AllTitle) {
            RemoveFromFile(music, {item});
            LibraryTree::PruneOrphans(*m_tree, music, item->text(1), item->text(2));
        } else if (kind == NodeKind::Favorites) {
            RemoveFromFile(DataFile(QStringLiteral("fav.dat")), {item});
        } else if (kind == NodeKind::Artist || kind == NodeKind::Album) {
            // The track the user selected goes; the node goes with its last track.
            if (empty) {
                m_tree->RemoveNode(SelectedNode());
                SaveTree();
                return;
            }
            const bool last = lv2->topLevelItemCount() == 1;
            RemoveFromFile(music, {item});
            if (last)
                m_tree->RemoveNode(SelectedNode());
            LibraryTree::PruneOrphans(*m_tree, music, item->text(1), item->text(2));
        }
    } catch (const TunviraError &e) {
        failure = e;
    }
    delete item;
    SaveTree();
    if (failure)
        throw *failure;
}

void LibraryPane::DeleteNode() {
    const QPersistentModelIndex node = SelectedNode();
    const NodeKind kind = LibraryTree::KindOf(*m_tree, node);
    if (kind != NodeKind::Artist && kind != NodeKind::Album)
        return;
    const QString music = DataFile(QStringLiteral("music.dat"));
    QList<QTreeWidgetItem *> items;
    for (int i = 0; i < lv2->topLevelItemCount(); ++i)
        items << lv2->topLevelItem(i);
    std::optional<TunviraError> failure;
    try {
        if (!items.isEmpty()) {
            RemoveFromFile(music, items);
            for (const QTreeWidgetItem *item : items)
                LibraryTree::PruneOrphans(*m_tree, music, item->text(1), item->text(2));
        }
    } catch (const TunviraError &e) {
        failure = e;
    }
    if (node.isValid())
        m_tree->RemoveNode(node);
    lv2->clear();
    SaveTree();
    if (failure)
        throw *failure;
}

void LibraryPane::ClearAll() {
    const QString music = DataFile(QStringLiteral("music.dat"));
    QList<QTreeWidgetItem *> items;
    for (int i = 0; i < lv2->topLevelItemCount(); ++i)
        items << lv2->topLevelItem(i);
    if (!items.isEmpty()) {
        RemoveFromFile(music, items);
        QSet<QPair<QString, QString>> done;
        for (const QTreeWidgetItem *item : items) {
            const QPair<QString, QString> key(item->text(1), item->text(2));
            if (!done.contains(key)) {
                done.insert(key);
                LibraryTree::PruneOrphans(*m_tree, music, key.first, key.second);
            }
        }
    }
    lv2->clear();
    SaveTree();
}

void LibraryPane::ApplyTagEditor(const TrackRecord &edited) {
    // The editor is modeless: the selection may have moved on since it opened, so the edited
    // track is found by its path, never taken from the selection.
    const QByteArray key = edited.Key();
    QTreeWidgetItem *target = nullptr;
    for (int i = 0; i < lv2->topLevelItemCount() && !target; ++i)
        if (KeyOfRow(lv2->topLevelItem(i)) == key)
            target = lv2->topLevelItem(i);
    const QString music = DataFile(QStringLiteral("music.dat"));
    if (target) {
        lv2->clearSelection();
        lv2->setCurrentItem(target);
        target->setSelected(true);
        DeleteSelected();
    } else {
        TrackFile::RemoveRecordsByKey(music, {key}, DataFile(QStringLiteral("temp.dat")));
    }
    const TrackRecord record = TrackBuilder::WithFallbacks(edited);
    TrackFile::AppendTrackIfAbsent(music, record);
    LibraryTree::AddArtistNode(*m_tree, record.Artist);
    LibraryTree::AddAlbumNode(*m_tree, record.Album);
    QTreeWidgetItem *row = AddRow(record);
    lv2->setCurrentItem(row);
    row->setSelected(true);
}
