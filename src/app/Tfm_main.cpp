#include "app/Tfm_main.h"

#include "core/DataFolder.h"
#include "core/ProgramFiles.h"
#include "core/TextTreeModel.h"
#include "core/OutputFile.h"
#include "core/TunviraError.h"
#include "engines/output/Bass.h"
#include "engines/skin/Skin.h"
#include "engines/suite/AudioCDGrabber2.h"
#include "engines/suite/AudioFile2.h"
#include "engines/suite/AudioRecord2.h"
#include "app/ColumnFit.h"
#include "app/DesktopIntegration.h"
#include "app/DropHandler.h"
#include "library/TrackPlayer.h"
#include "app/MainStyle.h"
#include "app/TrayIcon.h"
#include "app/TreeSplit.h"
#include "convert/CdPane.h"
#include "convert/CdRipper.h"
#include "convert/ConvertPane.h"
#include "dialogs/Tfm_associate.h"
#include "dialogs/Tfm_id3.h"
#include "library/LibraryPane.h"
#include "settings/Tfm_setting.h"
#include "radio/RadioPane.h"
#include "radio/StarterStations.h"
#include "recording/RecordingPane.h"
#include "settings/SettingsStore.h"
#include "settings/Tfm_settingPaths.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QTreeView>
#include <QComboBox>
#include <QLineEdit>
#include <QTreeWidget>

namespace {
const QString kAppTitle = QStringLiteral("Tunvira V1.00");
} // namespace

Tfm_main::Tfm_main(QStringList arguments, QWidget *parent)
    : QWidget(parent), m_arguments(std::move(arguments)), m_skin(new TSkin) {
    setObjectName(QStringLiteral("fm_main"));
    setWindowTitle(kAppTitle);
    setWindowFlag(Qt::FramelessWindowHint);
    setFixedSize(kWidth, kHeight);
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.left() + (area.width() - kWidth) / 2, area.top() + (area.height() - kHeight) / 2);
    }
    m_context.state.ProgramFolder = QCoreApplication::applicationDirPath();

    // Mute and unmute share one place; Escape presses the visible mute button.
    BitBtn1 = new QPushButton(this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setToolTip(tr("Mute"));
    BitBtn1->setAccessibleName(tr("Mute"));
    BitBtn1->setGeometry(462, 410, 25, 24);
    BitBtn2 = new QPushButton(this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn2->setToolTip(tr("Unmute"));
    BitBtn2->setAccessibleName(tr("Unmute"));
    BitBtn2->setGeometry(462, 410, 25, 24);
    BitBtn2->hide();
    for (QPushButton *b : {BitBtn1, BitBtn2}) {
        b->setFlat(true);
        b->setFocusPolicy(Qt::TabFocus);
        b->setCursor(Qt::PointingHandCursor);
    }
    for (QPushButton *b : {BitBtn1, BitBtn2})
        b->setStyleSheet(QStringLiteral("QPushButton{border:none;background:transparent;}"
                                        "QPushButton:hover{background:#262c37;border-radius:4px;}"
                                        "QPushButton:focus{border:2px solid #4da3ff;border-radius:5px;}"));
    connect(BitBtn1, &QPushButton::clicked, this, &Tfm_main::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &Tfm_main::BitBtn2Click);

    Timer1 = new QTimer(this);
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &Tfm_main::Timer1Timer);

    AudioRecord1 = std::make_unique<AudioRecord2>();
    AudioFile = std::make_unique<AudioFile2>();
    AudioFilew = std::make_unique<AudioFile2>();

    // Windows in their fixed order after the main window: the station info page (the radio
    // pane's), the Options dialog, the folder browser and tag editor (the library pane's),
    // the association dialog. The about box is made each time it is shown.
    m_radio = std::make_unique<RadioPane>(this, m_context);
    m_options = std::make_unique<Tfm_setting>(m_context, this);
    m_library = std::make_unique<LibraryPane>(this, m_context);
    // One tag component for the whole program: the tag editor's, made when first needed.
    m_context.commands.TagComponent = [this] { return m_library->TagEditor().AudioInformation1.get(); };
    m_associate = std::make_unique<Tfm_associate>(this, m_context);
    m_convert = std::make_unique<ConvertPane>(this, m_context, *AudioFile, *AudioFilew);
    m_cd = std::make_unique<CdPane>(this, m_context);
    m_cd->driveCombo = m_options->driveCombo;
    m_cd->FillDriveList(); // "Open disc image..." is there before the CD view was ever shown
    m_cd->Ripper().Notify = [this](const QString &text) { Notice(text); };
    m_cd->Ripper().Ask = [this](const QString &question) { return Ask(question); };
    m_cd->DiscImageChosen = [this](const QString &path) { OpenDiscImage(path); };
    m_options->SelectCdDrive = [this](int number) {
        if (number >= 1 && number <= m_cd->AudioCDGrabber().GetDriveCount())
            m_cd->AudioCDGrabber().SetCurrentDrive(number);
    };
    m_recording = std::make_unique<RecordingPane>(m_context, *m_radio, *m_library, *m_options, *AudioRecord1);
    // The mute buttons sit over the skin and over any pane.
    BitBtn1->raise();
    BitBtn2->raise();

    BuildMenus();
    WireCommands();
    new DropHandler(*this);
    BuildShortcuts();
    // Only the controls laid over the skin take the dark look; dialogs keep the desktop's.
    const QString style = MainWindowControlsStyle();
    for (QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (!child->isWindow() && child != BitBtn1 && child != BitBtn2)
            child->setStyleSheet(style);
    for (QTreeView *list : ColumnLists())
        new ColumnFit(list);
    m_treeSplit = new TreeSplit(this, {m_radio->tv, m_library->tv2},
                                {m_radio->LV, m_radio->LV_R, m_library->lv2, m_radio->panel_radio});

    connect(m_skin.get(), &TSkin::OnClick, this, &Tfm_main::SkinClick);
    connect(m_skin.get(), &TSkin::OnMouseDown, this, &Tfm_main::SkinMouseDown);
    connect(m_skin.get(), &TSkin::OnMouseUp, this, &Tfm_main::SkinMouseUp);
    connect(m_skin.get(), &TSkin::OnScrollTrack, this, &Tfm_main::SkinScrollTrack);
    m_context.nowPlaying.Changed = [this] { ShowNowPlaying(); };
}

Tfm_main::~Tfm_main() {
    // The panes may still report a stop while they go; nothing is left to show it on.
    m_context.nowPlaying.Changed = nullptr;
    // A window destroyed without the asking close (tests, a failed start) still releases the
    // output it opened. A recording still running is closed while the output is up.
    m_recording.reset();
    if (m_outputOpen)
        BASS_Free();
}

bool Tfm_main::FormCreate() {
    if (BASS_GetVersion() != BASSVERSION) {
        QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Sorry"), QStringLiteral("Incorrect BASS.DLL"),
                        QMessageBox::Ok);
        box.exec();
        return false;
    }
    if (!BASS_Init(-1, 44100, 0, reinterpret_cast<void *>(winId()), nullptr)) {
        const int code = BASS_ErrorGetCode();
        QMessageBox::information(this, QStringLiteral("Error"),
                                 QStringLiteral("Can not initialize device\r\n(error code: %1)").arg(code));
        return false;
    }
    m_outputOpen = true;
    m_context.state.WindowShown = true;
    m_context.state.RecordingsListConcealed = true;
    // The tray icon stands for the program while the window sits in it.
    m_tray = std::make_unique<TrayIcon>(this, m_context);
    m_tray->Notice = [this](const QString &text) { Notice(text); };
    // Media controls and track notices; a child, nothing when there is no session bus.
    new DesktopIntegration(*this);
    Timer1->start();
    // The place is restored before the window is first shown: moved while it is being shown,
    // a frameless window ends up where the window manager put it while Qt takes it for (0,0),
    // so menus, dialogs and the next saved place go astray.
    try {
        OpenSettings();
        RestoreWindowGeometry();
    } catch (const TunviraError &) {
        // A settings file that cannot be opened is told by the first showing, which tries again.
    }
    return true;
}

void Tfm_main::OpenSettings() {
    if (m_settings)
        return;
    m_settings = std::make_unique<SettingsStore>(SettingsStore::DefaultPath());
    m_context.settings = m_settings.get();
}

QString Tfm_main::DataFile(const QString &name) const {
    return m_context.state.DataFolder + name;
}

void Tfm_main::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (!m_sinceShown.isValid())
        m_sinceShown.start();
    FormShow();
}

void Tfm_main::FormShow() {
    if (m_context.state.Started)
        return;
    if (FormShowOnce())
        FormShowCommandLine();
}

// The one-time part of the first showing. Returns false when it stopped unfinished (no
// "Radio Stations" node), so that the next showing runs it again.
bool Tfm_main::FormShowOnce() {
    AppState &state = m_context.state;
    OpenSettings();

    QString moved;
    state.DataFolder = ProgramFiles::DataFolderFor(state.ProgramFolder, &moved);
    if (!moved.isEmpty())
        m_startNotices << moved;
    DataFolder::EnsureFolder(state.DataFolder);

    const QString skinFile = ProgramFiles::SkinFile(state.ProgramFolder);
    if (m_skin->LoadSkinFile(skinFile)) {
        m_skin->SkinWindow(this);
        m_skin->SelectWindowSkin(this, QStringLiteral("tunvira"));
        if (SkinnedWindow *skinned = m_skin->GetWindowSkin(this)) {
            if (ISkinObject *o = skinned->FindObject(QStringLiteral("labtime"))) {
                m_labtimeText = o->QueryText();
                m_labtimeCommon = o->QueryCommon();
            }
            if (ISkinObject *o = skinned->FindObject(QStringLiteral("barv"))) {
                m_barvBar = o->QueryBar();
                m_barvCommon = o->QueryCommon();
            }
            if (ISkinObject *o = skinned->FindObject(QStringLiteral("bar"))) {
                m_barBar = o->QueryBar();
                m_barCommon = o->QueryCommon();
            }
            m_playButton = skinned->Object(QStringLiteral("btnplay"));
        }
        ShowNowPlaying();
        // The mute buttons draw the skin's own speaker icons.
        const qreal ratio = devicePixelRatioF();
        const QColor ink(0xc9, 0xd1, 0xdc);
        BitBtn1->setIcon(m_skin->RenderIcon(QStringLiteral("images/speaker.svg"), QSize(18, 18), ink, ratio));
        BitBtn2->setIcon(m_skin->RenderIcon(QStringLiteral("images/mute.svg"), QSize(18, 18),
                                            QColor(0xff, 0x8a, 0x65), ratio));
        BitBtn1->setIconSize(QSize(18, 18));
        BitBtn2->setIconSize(QSize(18, 18));
    } else {
        throw TunviraError(m_skin->ErrorText());
    }
    BitBtn1->raise();
    BitBtn2->raise();
    // The skin has moved the lists for a restored size; the trees take their share of it.
    m_treeSplit->Place();
    BuildTabOrder();

    const QString folder = state.DataFolder;
    // Only a station file that was never there gets the shipped stations: one the user
    // emptied stays empty. Without them the start goes on with an empty directory.
    try {
        StarterStations::CreateIfMissing(DataFile(QStringLiteral("radio.dat")));
    } catch (const TunviraError &e) {
        m_startNotices << e.Message();
    }
    for (const char *name : {"radio.dat", "history.dat", "favorites.dat", "tp.dat"})
        DataFolder::EnsureFile(folder, QString::fromLatin1(name));
    // A tree file that existed is loaded; an empty one (left by a first run that ended
    // abnormally) keeps the built-in tree so the fixed nodes are always there. One that cannot
    // be read is put aside before anything may replace it, and the start goes on with the
    // built-in tree: a bad line must not cost the user the file or the other tree.
    auto loadTree = [&](TextTreeModel &tree, const QString &name, void (TextTreeModel::*builtIn)()) {
        if (!DataFolder::EnsureFile(folder, name))
            return;
        if (QFileInfo(DataFile(name)).size() == 0)
            return;
        try {
            tree.LoadFile(DataFile(name));
        } catch (const TunviraError &e) {
            (tree.*builtIn)();
            QString kept;
            try {
                kept = QStringLiteral("It was kept as \"%1\"").arg(DataFolder::KeepAside(DataFile(name)));
            } catch (const TunviraError &aside) {
                tree.KeepFileUnwritten(DataFile(name));
                kept = aside.Message() + QStringLiteral(" It will not be written over");
            }
            m_startNotices << QStringLiteral("%1\n%2; the built-in tree is used.").arg(e.Message(), kept);
        }
    };
    loadTree(m_library->LibraryTree(), QStringLiteral("tt.txt"), &TextTreeModel::BuildLibraryTree);
    loadTree(m_radio->StationTree(), QStringLiteral("treetext.txt"), &TextTreeModel::BuildStationTree);
    DataFolder::EnsureFile(folder, QStringLiteral("music.dat"));
    SweepOutputs();

    const int volume = BASS_GetVolume();
    if (m_barvBar && volume >= 0) {
        m_barvBar->SetBarPosition(volume);
        m_barvCommon->RedrawObject();
    }

    m_radio->tv->show();
    m_radio->LV->show();
    m_library->tv2->hide();
    m_library->lv2->hide();
    state.CurrentView = View::Radio;

    AudioFile->SetBooleanOption(true);
    AudioFilew->SetBooleanOption(true);

    m_radio->Start();
    m_library->Start();
    m_options->LoadOptions();

    if (!m_radio->SelectNode(QStringLiteral("Radio Stations")))
        return false;
    m_radio->tvClick();

    state.Started = true;
    m_recording->Source().Fill();
    m_options->LoadShutdownControls();
    RestoreWindowView();
    emit Started();
    // Told once the window is up, so a notice never leaves the start half done.
    if (!m_startNotices.isEmpty())
        QTimer::singleShot(0, this, [this] {
            const QStringList notices = std::exchange(m_startNotices, {});
            for (const QString &text : notices)
                Notice(text);
        });
    return true;
}

void Tfm_main::Notice(const QString &text) {
    if (NoticeForTest) {
        NoticeForTest(text);
        return;
    }
    QMessageBox(QMessageBox::Information, QStringLiteral("friendly reminds"), text, QMessageBox::Ok, this).exec();
}

void Tfm_main::FormShowCommandLine() {
    if (m_arguments.isEmpty())
        return;
    ++m_commandLineHandOvers;
    if (CdPane::IsDiscImage(m_arguments.first())) {
        OpenDiscImage(m_arguments.first());
        return;
    }
    if (DropHandler::OpenPlaylist(*this, m_arguments.first()))
        return;
    SharedCommands::Run([&] { m_context.commands.AddCommandLineFile(m_arguments.first()); });
    m_context.state.OpenedFromCommandLine = true;
    m_radio->panel_radio->hide();
    if (m_context.state.CdPlaying)
        SharedCommands::Run(m_context.commands.StopCd);
    m_context.state.PlaybackPosition = 0;
    m_radio->SaveTree(DataFile(QStringLiteral("treetext.txt")));
    m_radio->tv->hide();
    m_library->tv2->show();
    m_radio->LV->hide();
    m_library->lv2->show();
    m_context.state.CurrentView = View::Library;
    MarkSidebar(QStringLiteral("local"));
}

// For views entered without a click on the sidebar, which must still show where the user is.
void Tfm_main::MarkSidebar(const QString &name) {
    if (SkinnedWindow *skinned = m_skin->GetWindowSkin(this))
        if (SkinObject *object = skinned->Object(name))
            skinned->CheckObject(object);
}

void Tfm_main::OpenDiscImage(const QString &path) {
    try {
        m_cd->OpenDiscImage(path);
    } catch (const TunviraError &e) {
        Notice(e.Message());
        return;
    }
    if (m_context.state.CurrentView == View::Cd)
        m_cd->OpenCdView();
    else
        ShowCdView();
    MarkSidebar(QStringLiteral("rip"));
}

bool Tfm_main::Ask(const QString &question) {
    if (AnswerForTest)
        return AnswerForTest(question);
    return QMessageBox::question(this, QStringLiteral("friendly reminds"), question,
                                 QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
}

// Outputs a killed run was writing: what can be made again goes, recordings are recovered
// and listed, and what the last run's end cut short is told.
void Tfm_main::SweepOutputs() {
    OutputFile::SetJournalFolder(DataFile(QStringLiteral("outputs")));
    QString out = m_settings->ReadString(QStringLiteral("video"), QStringLiteral("path"),
                                         Tfm_settingPaths::OutputDefaultFolder());
    QStringList folders;
    if (!out.trimmed().isEmpty()) {
        folders << out;
        for (const QFileInfo &sub : QDir(out).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot))
            folders << sub.filePath();
    }
    m_recording->AddRecovered(OutputFile::Sweep(folders));
    m_startNotices << OutputFile::TakeNotes();
}

void Tfm_main::SaveTrees() {
    if (m_context.state.DataFolder.isEmpty())
        return;
    m_library->LibraryTree().SaveFile(DataFile(QStringLiteral("tt.txt")));
    m_radio->StationTree().SaveFile(DataFile(QStringLiteral("treetext.txt")));
}

bool Tfm_main::FormCloseQuery() {
    // The trees are saved whatever the answer; nothing stops before the user said Yes.
    SaveTrees();
    bool yes;
    if (AnswerForTest) {
        yes = AnswerForTest(QStringLiteral("Close it now?"));
    } else {
        yes = QMessageBox::question(this, QStringLiteral("Are you sure?"), QStringLiteral("Close it now?"),
                                    QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    }
    if (!yes)
        return false;
    EndWorkForExit();
    if (m_outputOpen) {
        BASS_Free();
        m_outputOpen = false;
    }
    return true;
}

void Tfm_main::EndWorkForExit() {
    m_convert->StopForExit();
    // A rip ends like its "Stop" (the track being read is closed and tagged), and the tracks
    // read whole are encoded to their end first.
    m_cd->Ripper().EndRippingForExit();
    m_cd->StopCd();
    // A recording ends through the recorder's own stop (file closed, tagged, listed) before
    // the trees are saved; the station and the player after it.
    m_recording->StopForExit();
    SharedCommands::Run(m_context.commands.StopStation);
    SharedCommands::Run(m_context.commands.StopPlayback);
    SaveTrees();
    // Settings need nothing: every write has reached temp.ini already.
}

void Tfm_main::EndForNewStart() {
    EndWorkForExit();
    m_closeWithoutAsking = true;
    close();
    // A modal box or dialog may be open; its loop must end too.
    QApplication::exit(0);
}

void Tfm_main::closeEvent(QCloseEvent *event) {
    if (m_closeWithoutAsking) {
        if (m_outputOpen) {
            BASS_Free();
            m_outputOpen = false;
        }
    } else {
        if (!FormCloseQuery()) {
            event->ignore();
            return;
        }
        // Only the window's place is lost when this write fails; the close goes on.
        try {
            SaveWindowState();
        } catch (const TunviraError &e) {
            Notice(e.Message());
        }
    }
    Timer1->stop();
    if (m_tray)
        m_tray->Remove();
    event->accept();
    QApplication::quit();
}

void Tfm_main::keyPressEvent(QKeyEvent *event) {
    // BitBtn1 is the window's cancel button: an Escape no control took presses it.
    if (event->key() == Qt::Key_Escape && BitBtn1->isVisible()) {
        BitBtn1->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void Tfm_main::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // The skin has moved the children for the new size by now (its filter runs first); the
    // trees take their share of the width.
    if (m_treeSplit)
        m_treeSplit->Place();
}

void Tfm_main::moveEvent(QMoveEvent *event) {
    QWidget::moveEvent(event);
    // Some window managers, as they take a frameless window in, report it at their frame's
    // corner (0,0) while it stands at the place asked for; Qt would then take that report for
    // its place. The restored place is asked for again, which puts Qt right either way.
    constexpr qint64 kSettleMs = 1500;
    if (m_restoredPlace && m_sinceShown.isValid() && m_sinceShown.elapsed() < kSettleMs && pos() != *m_restoredPlace &&
        !(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)))
        QMetaObject::invokeMethod(
            this, [this] { move(*m_restoredPlace); }, Qt::QueuedConnection);
}

void Tfm_main::Timer1Timer() {
    m_radio->Timer1Tick();
    m_recording->Timer1Tick();
    if (m_tray)
        m_tray->CheckTray();
}

void Tfm_main::SetTimeDisplay(const QString &text) {
    if (!m_labtimeText)
        return;
    m_labtimeText->SetObjectText(text);
    m_labtimeCommon->RedrawObject();
}

void Tfm_main::SetSkinText(const QString &name, const QString &text) {
    SkinnedWindow *skinned = m_skin->GetWindowSkin(this);
    ISkinObject *object = skinned ? skinned->FindObject(name) : nullptr;
    ISkinText *textPart = object ? object->QueryText() : nullptr;
    if (!textPart || textPart->GetObjectText() == text)
        return;
    textPart->SetObjectText(text);
    object->QueryCommon()->RedrawObject();
}

void Tfm_main::ShowNowPlaying() {
    const std::optional<NowPlayingInfo> shown = m_context.nowPlaying.Shown();
    SetSkinText(QStringLiteral("labtitle"), shown ? shown->Title : QString());
    SetSkinText(QStringLiteral("labartist"), shown ? shown->SubLine : QString());
    QString total;
    if (shown)
        total = shown->LengthMs < 0 ? QStringLiteral("live") : TrackPlayer::FormatElapsed(shown->LengthMs);
    SetSkinText(QStringLiteral("labtotal"), total);
    if (m_playButton)
        m_playButton->SetAlternate(m_context.nowPlaying.Playing());
}

// Tab goes from the skin's buttons and bars to the search panel, the tree, the radio entry
// panel, the lists and the mute button; hidden controls are passed over.
void Tfm_main::BuildTabOrder() {
    QList<QWidget *> chain;
    if (QWidget *surface = findChild<QWidget *>(QStringLiteral("SkinSurface"), Qt::FindDirectChildrenOnly))
        chain << surface;
    RadioPane &r = *m_radio;
    chain << r.cb_search << r.Search_genre << r.btn_search << r.btn_reset << r.btn_return << r.tv
          << m_library->tv2 << r.url << r.ename << r.egenre << r.eurl << r.btn_audition << r.btn_addradio
          << r.btn_close << r.LV << r.LV_R << m_library->lv2 << m_cd->lv_cd << BitBtn1 << BitBtn2;
    for (int i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);
}
