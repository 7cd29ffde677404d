// Skin commands, menus, view switches, volume and the seek bar of the main window.
#include "app/Tfm_main.h"

#include "core/ProgramFiles.h"
#include "core/TextTreeModel.h"
#include "engines/output/Bass.h"
#include "engines/skin/Skin.h"
#include "engines/skin/SkinLayout.h"
#include "library/TrackPlayer.h"
#include "app/AboutBox.h"
#include "app/HelpWindow.h"
#include "convert/CdPane.h"
#include "convert/ConvertPane.h"
#include "dialogs/Tfm_associate.h"
#include "dialogs/Tfm_dir.h"
#include "library/LibraryPane.h"
#include "settings/Tfm_setting.h"
#include "radio/RadioPane.h"
#include "recording/RecordingPane.h"
#include "convert/EncoderConfig.h"
#include "engines/platform/ChildProcess.h"

#include <QAbstractButton>
#include <QApplication>
#include <QToolTip>
#include <QShortcut>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QUrl>

namespace {
const char kSupportAddress[] = "support@tunvira.org";
}

// The help window is made on the first request and kept for later ones. ShowContents() returning
// false is answered with a notice that names the page expected in the guide's folder.
void Tfm_main::OpenHelp() {
    const QString folder = QFileInfo(ProgramFiles::GuidePage(m_context.state.ProgramFolder)).path();
    if (!m_help)
        m_help = new HelpWindow(folder, this);
    if (!m_help->ShowContents())
        Notice(QStringLiteral("The user guide is not where it belongs:\n%1")
                   .arg(QDir::toNativeSeparators(folder + QStringLiteral("/index.html"))));
}

// The keys every player answers to. Space and Enter give way to a focused text field, which
// takes them as text before a shortcut sees them.
void Tfm_main::BuildShortcuts() {
    // The widget is both the shortcut's parent and the connection's context, so neither the
    // shortcut nor its handler outlives it.
    auto bind = [](QWidget *owner, const QKeySequence &keys, Qt::ShortcutContext context, auto &&run) {
        auto *shortcut = new QShortcut(keys, owner);
        shortcut->setContext(context);
        QObject::connect(shortcut, &QShortcut::activated, owner, run);
    };
    // A window shortcut takes Space before the focused button's own key handling, so the press has
    // to be handed on here. Otherwise Space runs the same path as the skin's play button, with all
    // its checks.
    bind(this, QKeySequence(Qt::Key_Space), Qt::WindowShortcut, [this] {
        // A button that has the keyboard focus takes its Space as a press.
        if (auto *button = qobject_cast<QAbstractButton *>(QApplication::focusWidget()); button && button->window() == this) {
            button->animateClick();
            return;
        }
        SkinClickName(QStringLiteral("btnplay"));
    });
    bind(this, QKeySequence(Qt::CTRL | Qt::Key_Q), Qt::WindowShortcut, [this] { close(); });
    bind(this, QKeySequence(Qt::Key_F1), Qt::WindowShortcut, [this] { OpenHelp(); });
    // Qt reports the main Enter key and the one on the keypad as two keys, so both are bound. The
    // widget context limits each binding to the list that has the focus, so the two lists can
    // share the keys.
    for (int key : {Qt::Key_Return, Qt::Key_Enter}) {
        bind(m_library->lv2, QKeySequence(key), Qt::WidgetShortcut, [this] { m_library->lv2DblClick(); });
        bind(m_radio->LV, QKeySequence(key), Qt::WidgetShortcut, [this] { m_radio->LVDblClick(); });
    }
    bind(m_library->lv2, QKeySequence(Qt::Key_Delete), Qt::WidgetShortcut, [this] {
        // Checked before asking, so the user never confirms a removal that has no selected row or
        // that the blocked state forbids.
        if (m_library->lv2->selectedItems().isEmpty() || m_context.state.Blocked())
            return;
        const QString question = QStringLiteral("Remove the selected track from the library? The file stays on disk.");
        if (Ask(question))
            m_library->DeleteSelected();
    });
}

// The menus are built once and stay children of the window; SkinClickName() only pops them up.
// Their actions look up panes and commands when triggered, not when built.
void Tfm_main::BuildMenus() {
    p_1 = new QMenu(this);
    p_1->setObjectName(QStringLiteral("p_1"));
    p_1->addAction(QStringLiteral("Add file"), this, [this] {
        if (m_context.state.CurrentView != View::Radio)
            m_library->AddFiles();
    });
    p_1->addAction(QStringLiteral("Add URL"), this, [this] { m_radio->ShowRadioPanel(); });
    p_1->addAction(QStringLiteral("Update stations"), this, [this] { m_radio->UpdateStations(); });
    // The command slot is read at the click. That is why the constructor may build the menus
    // before WireCommands() fills the slots.
    p_1->addAction(QStringLiteral("Rescan"), this, [this] { SharedCommands::Run(m_context.commands.ScanFolder); });
    p_1->addSeparator();
    p_1->addAction(QStringLiteral("Exit"), this, [this] { close(); });

    p_set = new QMenu(this);
    p_set->setObjectName(QStringLiteral("p_set"));
    p_set->addAction(QStringLiteral("Options"), this, &Tfm_main::ShowOptions);
    p_set->addAction(QStringLiteral("Associate"), this, &Tfm_main::ShowAssociate);

    p_help = new QMenu(this);
    p_help->setObjectName(QStringLiteral("p_help"));
    p_help->addAction(QStringLiteral("Help"), this, &Tfm_main::OpenHelp);
    p_help->addAction(QStringLiteral("Contact Support "), this, [] {
        ChildProcess::OpenUrl(QUrl(QStringLiteral("mailto:%1").arg(QLatin1String(kSupportAddress))));
    });
    p_help->addAction(QStringLiteral("About"), this, &Tfm_main::ShowAbout);
}

// Fills the slots through which panes reach each other without holding pointers to one another. It
// must run after the constructor has made the panes, since it also sets callbacks directly on the
// recording, converter and options objects and edits the track menu.
void Tfm_main::WireCommands() {
    SharedCommands &c = m_context.commands;
    c.SetTimeDisplay = [this](const QString &text) { SetTimeDisplay(text); };
    c.SetSeekBar = [this](int position) {
        // The bar exists only once FormShowOnce() has loaded the skin. Until then a new position
        // is dropped here, and SeekBarPosition below answers 0.
        if (!m_barBar)
            return;
        m_barBar->SetBarPosition(position);
        m_barCommon->RedrawObject();
    };
    c.SeekBarPosition = [this] { return m_barBar ? m_barBar->GetBarPosition() : 0; };
    c.StopPlayback = [this] { m_library->StopPlayback(); };
    c.StopStation = [this] { m_radio->StopStation(); };
    c.StopRecordingOrRadio = [this] { m_recording->StopRecordingOrRadio(); };
    m_recording->ConfigureEncoder = [this](int format) {
        EncoderConfig(m_context).ConfigureEncoder(
            format, EncoderTarget{&m_recording->Record().File(), &m_recording->Record().LameEncoder(), false});
    };
    c.AddCommandLineFile = [this](const QString &path) { m_library->AddCommandLineFile(path); };
    c.ShowStationTreeClick = [this] { m_radio->tvClick(); };
    c.ScanFolder = [this] { m_library->ScanFolder(); };
    c.AddFileList = [this](const QStringList &files) { m_library->AddFileList(files); };
    c.OpenRadioAddress = [this](const QString &address) {
        m_radio->url->setText(address);
        m_radio->ShowRadioPanel();
    };
    // The station flag is checked so that a title left in the state from an earlier station is not
    // handed out.
    c.StreamTitle = [this] { return m_context.state.StationPlaying ? m_context.state.CurrentStationTitle : QString(); };
    c.ShowOptions = [this] { ShowOptions(); };
    c.SearchLibrary = [this](int mode, const QString &text) { m_library->SearchLibrary(mode, text); };
    c.SelectLibraryNode = [this](const QString &text) {
        const QModelIndex node = m_library->LibraryTree().FindNodeByText(text);
        // A text that matches no node leaves the current selection and list as they are.
        if (!node.isValid())
            return;
        m_library->tv2->setCurrentIndex(node);
        m_library->ShowNodeList(node);
    };
    // The path is taken from the fourth column of the recordings list; without a current row the
    // result is an empty string.
    c.SelectedRecordingPath = [this] {
        const QTreeWidgetItem *item = m_radio->LV_R->currentItem();
        return item ? item->text(3) : QString();
    };

    // Copies the current track's first five columns. On false the row is left untouched, so the
    // caller must test the result before using it.
    m_convert->SelectedRow = [this](ConvertRow *row) {
        const QTreeWidgetItem *item = m_library->lv2->currentItem();
        if (!item)
            return false;
        *row = ConvertRow{item->text(0), item->text(1), item->text(2), item->text(3), item->text(4)};
        return true;
    };
    // The track menu's "Converter " entry is the converter's own menu.
    for (QAction *action : m_library->P_lv2->actions()) {
        // The placeholder is found by its submenu's object name, so renaming that submenu would
        // leave it in place. Inserting before removing keeps the converter menu at the same spot.
        if (action->menu() && action->menu()->objectName() == QLatin1String("Converter")) {
            m_library->P_lv2->insertMenu(action, m_convert->mnu_converter);
            m_library->P_lv2->removeAction(action);
            break;
        }
    }
    // Lends the library pane's folder browser to the options dialog. The scan flag is cleared
    // first because ShowLibraryView() sets it for library scans. ChosenFolder is read only after
    // an accepted dialog, so a cancel gives an empty string and not a folder picked earlier.
    m_options->ChooseFolder = [this](const QString &start) {
        Tfm_dir &browser = m_library->FolderBrowser();
        m_context.state.FolderScanMode = false;
        browser.PrepareForOutputFolder(m_options.get());
        if (!start.isEmpty())
            browser.SelectFolder(start);
        return browser.exec() == QDialog::Accepted ? m_context.state.ChosenFolder : QString();
    };
}

// The coordinates are relative to the main window. popup() returns at once, so the calling click
// handler finishes while the menu is still open.
void Tfm_main::PopupAt(QMenu *menu, int x, int y) {
    if (menu)
        menu->popup(mapToGlobal(QPoint(x, y)));
}

// Must be given the dialog before it is shown, or it would visibly jump. With the window 800 wide
// at x 100 and a dialog 301 wide, the offset is 499 / 2 = 249 and the dialog lands at 349. A
// dialog larger than the window gets a negative offset and overlaps both sides.
void Tfm_main::CenterOverMain(QWidget *dialog) {
    // A dialog never shown yet has not taken its layout's size.
    if (!dialog->testAttribute(Qt::WA_WState_Polished) || !dialog->isVisible())
        dialog->adjustSize();
    // Halves rounded toward zero, as integer division does.
    dialog->move(x() + (width() - dialog->width()) / 2, y() + (height() - dialog->height()) / 2);
}

// The dialog is not run modally, so it may already be open behind other windows; raising and
// activating it brings it forward in that case.
void Tfm_main::ShowOptions() {
    CenterOverMain(m_options.get());
    m_options->show();
    m_options->raise();
    m_options->activateWindow();
}

void Tfm_main::ShowAssociate() {
    CenterOverMain(m_associate.get());
    m_associate->show();
    m_associate->raise();
    m_associate->activateWindow();
}

void Tfm_main::ShowAbout() { ShowAboutBox(this); }

void Tfm_main::SkinClick(ISkinObject *source) {
    if (source)
        SkinClickName(source->GetObjectName());
}

// The single entry for skin commands by name, shared by the skin's clicks and the Space shortcut.
// The signal goes out before any check, so a listener also hears of commands that are then
// refused. The view is copied once at the start, and a name that matches no branch does nothing
// more.
void Tfm_main::SkinClickName(const QString &name) {
    emit SkinCommandReceived(name);
    AppState &s = m_context.state;
    const View view = s.CurrentView;
    if (name == QLatin1String("file")) {
        PopupAt(p_1, 235, 25);
    } else if (name == QLatin1String("tools")) {
        if (view == View::Radio)
            PopupAt(m_radio->p_lv, 271, 26);
        else if (view == View::Library)
            PopupAt(m_library->P_lv2, 271, 26);
        else
            PopupAt(m_cd->menu, 271, 26);
    } else if (name == QLatin1String("settings")) {
        PopupAt(p_set, 318, 26);
    } else if (name == QLatin1String("help")) {
        PopupAt(p_help, 378, 26);
    } else if (name == QLatin1String("radio")) {
        ShowRadioView();
    } else if (name == QLatin1String("local")) {
        ShowLibraryView();
    } else if (name == QLatin1String("rip")) {
        ShowCdView();
    } else if (name == QLatin1String("options")) {
        ShowOptions();
    } else if (name == QLatin1String("min")) {
        showMinimized();
    } else if (name == QLatin1String("close")) {
        close();
    } else if (name == QLatin1String("btnplay")) {
        // The blocked state stops this command in the radio and library views only; in the CD view
        // the click still reaches the CD pane.
        if (s.Blocked() && view != View::Cd)
            return;
        if (view == View::Radio) {
            // The radio view holds both stations and recordings, and this flag tells which of them
            // the command is for. A library track is stopped before the station command, so the
            // two do not sound together.
            if (s.StationListActive) {
                if (s.PlayerActive)
                    SharedCommands::Run(m_context.commands.StopPlayback);
                m_radio->PlayPause();
            } else {
                m_library->PlayRecording();
            }
        } else if (view == View::Library) {
            m_library->PlayPause();
        } else if (view == View::Cd) {
            m_cd->PlayCdTrack();
        }
    } else if (name == QLatin1String("btnstop")) {
        if (s.Blocked())
            return;
        // A running recording goes before the disc here: with both active, the recording is ended
        // and StopCd is not run.
        if (view == View::Cd) {
            if (s.CdPlaying && !s.Recording)
                SharedCommands::Run(m_context.commands.StopCd);
            else if (s.Recording)
                SharedCommands::Run(m_context.commands.StopRecordingOrRadio);
        } else if (s.PlayerActive || view == View::Library) {
            // In the library view this runs even with no active track; in the radio view it runs
            // only when a library track is active.
            SharedCommands::Run(m_context.commands.StopPlayback);
        }
        // Reached from every view, so the button also ends a station or a recording while another
        // view is showing.
        SharedCommands::Run(m_context.commands.StopRecordingOrRadio);
    } else if (name == QLatin1String("btnrec")) {
        // Recording is refused while a library track is active or another recording runs. A
        // playing station is no obstacle.
        if (s.Blocked() || s.PlayerActive || s.Recording)
            return;
        m_recording->StartRecording();
    } else if (name == QLatin1String("btnpre") || name == QLatin1String("btnnext")) {
        // Each view steps through its own list. The library and CD lists need a current row to
        // step from, and without one the command is ignored.
        if (s.Blocked())
            return;
        const bool next = name == QLatin1String("btnnext");
        if (view == View::Radio) {
            next ? m_radio->NextStation() : m_radio->PreviousStation();
        } else if (view == View::Library) {
            if (m_library->lv2->currentItem())
                next ? m_library->NextTrack() : m_library->PreviousTrack();
        } else if (view == View::Cd) {
            if (m_cd->lv_cd->currentItem())
                next ? m_cd->NextCdTrack() : m_cd->PreviousCdTrack();
        }
    } else if (name == QLatin1String("search")) {
        // The search panel serves the radio and library views; the CD view only hides it.
        if (m_radio->pan_search->isVisible())
            m_radio->pan_search->hide();
        else if (view != View::Cd)
            m_radio->ShowSearchPanel();
    } else if (name == QLatin1String("add")) {
        if (view == View::Radio)
            m_radio->ShowRadioPanel();
        else if (view == View::Library)
            m_library->AddFiles();
    } else if (name == QLatin1String("remove")) {
        if (view == View::Radio)
            m_radio->RemoveCommand();
        else if (view == View::Library)
            m_library->DeleteSelected();
    } else if (name == QLatin1String("up") || name == QLatin1String("down")) {
        // Stations move by a signed step, -1 for up and 1 for down, while the library has a method
        // for each direction.
        const bool up = name == QLatin1String("up");
        if (view == View::Radio)
            m_radio->MoveSelectedRow(up ? -1 : 1);
        else if (view == View::Library)
            up ? m_library->MoveItemUp() : m_library->MoveItemDown();
    } else if (name == QLatin1String("vj") || name == QLatin1String("vjj")) {
        // A volume step also ends muting, as dragging the volume bar does.
        Unmute();
        if (!m_barvBar)
            return;
        const int position = m_barvBar->GetBarPosition() + (name == QLatin1String("vjj") ? 1 : -1);
        m_barvBar->SetBarPosition(position);
        m_barvCommon->RedrawObject();
        // The level is read back from the bar after the step, so the sound follows what the bar
        // accepted. From 40, "vjj" asks for 41 and "vj" for 39.
        SetVolume(m_barvBar->GetBarPosition());
    }
}

// Clamping must come before the cast: -1 as an unsigned DWORD would be 4294967295, not silence.
void Tfm_main::SetVolume(int volume) { BASS_SetVolume(static_cast<DWORD>(std::clamp(volume, 0, 100))); }

// Only swaps the two buttons that share one place. The level itself is untouched, so callers set
// it afterwards.
void Tfm_main::Unmute() {
    BitBtn2->hide();
    BitBtn1->show();
}

// The volume bar is deliberately not moved: its position is the only record of the level that
// BitBtn2Click() brings back.
void Tfm_main::BitBtn1Click() {
    BitBtn1->hide();
    BitBtn2->show();
    SetVolume(0);
}

void Tfm_main::BitBtn2Click() {
    Unmute();
    if (m_barvBar)
        SetVolume(m_barvBar->GetBarPosition());
}

// The seek bar only previews while the left button holds it; the actual seek waits for the
// release. The volume bar takes effect at every move and ends muting.
void Tfm_main::SkinScrollTrack(ISkinObject *source, int newPos) {
    if (source && source->GetObjectName() == QLatin1String("bar") && m_seekHeld)
        PreviewSeek(newPos);
    if (!source || source->GetObjectName() != QLatin1String("barv"))
        return;
    Unmute();
    SetVolume(newPos);
}

// Starts a drag on the seek bar; presses on other skin objects are ignored. The preview is shown
// at once, so a press without movement already tells its time.
void Tfm_main::SkinMouseDown(ISkinObject *source, Qt::MouseButton button, int, int) {
    if (!source || source->GetObjectName() != QLatin1String("bar"))
        return;
    if (button == Qt::LeftButton && m_barBar) {
        m_seekHeld = true;
        PreviewSeek(m_barBar->GetBarPosition());
    }
    // The flag stays set until SkinMouseUp() clears it. Returning here keeps a press in the CD
    // view from reaching the library player.
    if (m_context.state.CurrentView == View::Cd) {
        m_context.state.CdSeeking = true;
        return;
    }
    if (m_context.state.PlayerActive && m_barBar)
        m_library->SeekPress(m_barBar->GetBarPosition());
}

void Tfm_main::SkinMouseUp(ISkinObject *source, Qt::MouseButton, int x, int) {
    if (!source || source->GetObjectName() != QLatin1String("bar"))
        return;
    // Done before the views part, so the preview ends with the release whichever view is showing.
    m_seekHeld = false;
    QToolTip::hideText();
    if (m_context.state.CurrentView == View::Cd) {
        // The CD pane is given the mouse's x, unlike the library pane below, which gets the bar's
        // position. The seeking flag is cleared only after the seek has been made.
        if (m_context.state.CdPlaying)
            m_cd->SeekCdTrack(x);
        m_context.state.CdSeeking = false;
        return;
    }
    m_context.state.SeekDragging = false;
    if (m_context.state.PlayerActive && m_barBar) {
        const int position = m_barBar->GetBarPosition();
        m_library->SeekRelease(position);
        // The new place at once; a paused track gets no timer event that would show it.
        const qint64 target = SeekTargetMs(position);
        SetTimeDisplay(target < 0 ? QString() : TrackPlayer::FormatElapsed(target));
    }
}

// Converts a bar position into a time in the item shown. Half of kBarScale in a track of 240000 ms
// gives 120000. Returns -1 when nothing is shown or the length is not positive, as for live
// streams, and callers must test for that.
qint64 Tfm_main::SeekTargetMs(int barPosition) const {
    const std::optional<NowPlayingInfo> shown = m_context.nowPlaying.Shown();
    if (!shown || shown->LengthMs <= 0)
        return -1;
    return TrackPlayer::MulDiv(barPosition, shown->LengthMs, TrackPlayer::kBarScale);
}

// Shows where a release would land, without seeking. The time label is updated first, so it still
// changes when the bar is missing or the window is hidden and no tooltip can be placed.
void Tfm_main::PreviewSeek(int barPosition) {
    const qint64 target = SeekTargetMs(barPosition);
    if (target < 0)
        return;
    const QString text = TrackPlayer::FormatElapsed(target);
    SetTimeDisplay(text);
    SkinnedWindow *skinned = m_skin->GetWindowSkin(this);
    const SkinObject *bar = skinned ? skinned->Object(QStringLiteral("bar")) : nullptr;
    if (!bar || !isVisible())
        return;
    const SkinObjectSpec &spec = bar->Spec();
    // Aims at the middle of the thumb. The thumb travels only the bar's width less its own size,
    // so half a thumb is added: with left 100, width 210 and thumb 10, the travel is 200 pixels
    // and starts at x 105.
    const int x = spec.Rect.left() + spec.ThumbSize / 2 +
                  int(BarXFromPosition(barPosition, spec.Rect.width() - spec.ThumbSize, spec.Minimum, spec.Maximum));
    QToolTip::showText(mapToGlobal(QPoint(x, spec.Rect.top() - 26)), text, this);
}

// Stops a playing disc and saves the library tree on the way out of the other views. The new view
// is stored before EnterRadioView(), so whatever that call reaches already finds it in the state.
void Tfm_main::ShowRadioView() {
    AppState &s = m_context.state;
    m_cd->lv_cd->hide();
    if (s.CdPlaying)
        SharedCommands::Run(m_context.commands.StopCd);
    // A tree that cannot be saved (a full disk) is said once; the view changes all the same.
    if (const QString failure = m_library->LibraryTree().SaveFileTellingOnce(DataFile(QStringLiteral("tt.txt")));
        !failure.isEmpty())
        Notice(failure);
    m_radio->tv->show();
    m_radio->LV->show();
    m_library->tv2->hide();
    m_library->lv2->hide();
    s.CurrentView = View::Radio;
    m_radio->EnterRadioView();
}

// The counterpart of ShowRadioView(): it saves the station tree and swaps the panes the other way.
// Passing false for askRescan suppresses the question about a nearly empty library file.
void Tfm_main::ShowLibraryView(bool askRescan) {
    AppState &s = m_context.state;
    m_cd->lv_cd->hide();
    m_radio->panel_radio->hide();
    if (s.CdPlaying)
        SharedCommands::Run(m_context.commands.StopCd);
    s.PlaybackPosition = 0;
    if (const QString failure = m_radio->StationTree().SaveFileTellingOnce(DataFile(QStringLiteral("treetext.txt")));
        !failure.isEmpty())
        Notice(failure);
    m_library->tv2->show();
    m_library->lv2->show();
    m_radio->tv->hide();
    m_radio->LV->hide();
    s.CurrentView = View::Library;
    QFile music(DataFile(QStringLiteral("music.dat")));
    if (music.open(QIODevice::ReadOnly)) {
        // Integer division makes any file under 1024 bytes count as empty: 1023 gives 0, 1024
        // gives 1.
        if (askRescan && music.size() / 1024 == 0) {
            QMessageBox box(QMessageBox::Information, QStringLiteral("friendly reminds"), QStringLiteral("Rescan"),
                            QMessageBox::Ok, this);
            // A test's answer takes the place of the box, so no modal loop waits for a user.
            // Closing the box without OK skips the scan.
            if (AnswerForTest ? AnswerForTest(QStringLiteral("Rescan")) : box.exec() == QMessageBox::Ok) {
                s.FolderScanMode = true;
                SharedCommands::Run(m_context.commands.ScanFolder);
            }
        }
        music.close();
    }
    // After a start with a file on the command line the selection is left alone, since showing
    // "All Title" would replace the list on screen.
    if (!s.OpenedFromCommandLine) {
        const QModelIndex node = m_library->LibraryTree().FindNodeByText(QStringLiteral("All Title"));
        if (node.isValid()) {
            m_library->tv2->setFocus();
            m_library->tv2->setCurrentIndex(node);
            m_library->ShowNodeList(node);
        }
    }
}

// Unlike the other two views, this one stops the library player on entry. The view is stored
// before OpenCdView() runs.
void Tfm_main::ShowCdView() {
    AppState &s = m_context.state;
    m_radio->panel_radio->hide();
    if (s.PlayerActive)
        SharedCommands::Run(m_context.commands.StopPlayback);
    s.CurrentView = View::Cd;
    m_radio->tv->hide();
    m_library->tv2->hide();
    m_radio->LV->hide();
    m_library->lv2->hide();
    // Over both panes: from the tree's left edge to the list's right edge.
    m_cd->lv_cd->setGeometry(m_radio->tv->geometry().united(m_radio->LV->geometry()));
    // A playing disc is not opened again, so coming back to this view does not disturb it.
    if (!s.CdPlaying)
        m_cd->OpenCdView();
    m_cd->lv_cd->show();
    // The hidden lists handed the keyboard on to the next control; as the other views focus
    // their tree, this one focuses its list.
    m_cd->lv_cd->setFocus();
}
