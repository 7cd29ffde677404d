// Skin commands, menus, view switches, volume and the seek bar of the main window.
#include "app/Tfm_main.h"

#include "core/TextTreeModel.h"
#include "engines/output/Bass.h"
#include "engines/skin/Skin.h"
#include "library/LibraryPane.h"
#include "radio/RadioPane.h"

#include <QDesktopServices>
#include <QFile>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QUrl>

namespace {
const char kSupportAddress[] = "support@tunvira.org";
}

void Tfm_main::BuildMenus() {
    p_1 = new QMenu(this);
    p_1->setObjectName(QStringLiteral("p_1"));
    p_1->addAction(QStringLiteral("Add file"), this, [this] {
        if (m_context.state.CurrentView != View::Radio)
            m_library->AddFiles();
    });
    p_1->addAction(QStringLiteral("Add URL"), this, [this] { m_radio->ShowEntryPanel(); });
    p_1->addAction(QStringLiteral("Rescan"), this, [this] { SharedCommands::Run(m_context.commands.ScanFolder); });
    p_1->addSeparator();
    p_1->addAction(QStringLiteral("Exit"), this, [this] { close(); });

    p_set = new QMenu(this);
    p_set->setObjectName(QStringLiteral("p_set"));
    p_set->addAction(QStringLiteral("Options"), this, &Tfm_main::ShowOptions);
    p_set->addAction(QStringLiteral("Associate"), this, [] {});

    p_help = new QMenu(this);
    p_help->setObjectName(QStringLiteral("p_help"));
    p_help->addAction(QStringLiteral("Help"), this, [this] {
        QDesktopServices::openUrl(
            QUrl::fromLocalFile(m_context.state.ProgramFolder + QStringLiteral("/help/index.html")));
    });
    p_help->addAction(QStringLiteral("Contact Support "), this, [] {
        QDesktopServices::openUrl(QUrl(QStringLiteral("mailto:%1").arg(QLatin1String(kSupportAddress))));
    });
    p_help->addAction(QStringLiteral("About"), this, &Tfm_main::ShowAbout);
}

void Tfm_main::WireCommands() {
    SharedCommands &c = m_context.commands;
    c.SetTimeDisplay = [this](const QString &text) { SetTimeDisplay(text); };
    c.SetSeekBar = [this](int position) {
        if (!m_barBar)
            return;
        m_barBar->SetBarPosition(position);
        m_barCommon->RedrawObject();
    };
    c.StopRecordingOrRadio = [this] {
        // Recording lands with the recorder; until then the general stop stops the station.
        SharedCommands::Run(m_context.commands.StopStation);
    };
}

void Tfm_main::PopupAt(QMenu *menu, int x, int y) {
    if (menu)
        menu->popup(mapToGlobal(QPoint(x, y)));
}

void Tfm_main::ShowOptions() {
    // The Options dialog lands with its own subsystem.
}

void Tfm_main::ShowAbout() {
    // The about box lands with the tray work.
}

void Tfm_main::SkinClick(ISkinObject *source) {
    if (source)
        SkinClickName(source->GetObjectName());
}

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
        if (s.Blocked() && view != View::Cd)
            return;
        if (view == View::Radio) {
            if (s.StationListActive) {
                if (s.PlayerActive)
                    SharedCommands::Run(m_context.commands.StopPlayback);
                m_radio->PlayPause();
            } else {
                m_library->PlayRecording();
            }
        } else if (view == View::Library) {
            m_library->PlayPause();
        }
    } else if (name == QLatin1String("btnstop")) {
        if (s.Blocked())
            return;
        if (view == View::Cd) {
            if (s.CdPlaying && !s.Recording)
                SharedCommands::Run(m_context.commands.StopCd);
            else if (s.Recording)
                SharedCommands::Run(m_context.commands.StopRecordingOrRadio);
        } else if (s.PlayerActive || view == View::Library) {
            SharedCommands::Run(m_context.commands.StopPlayback);
        }
        SharedCommands::Run(m_context.commands.StopRecordingOrRadio);
    } else if (name == QLatin1String("btnrec")) {
        if (s.Blocked() || s.PlayerActive || s.Recording)
            return;
        // Recording lands with the recorder.
    } else if (name == QLatin1String("btnpre") || name == QLatin1String("btnnext")) {
        if (s.Blocked())
            return;
        const bool next = name == QLatin1String("btnnext");
        if (view == View::Radio) {
            next ? m_radio->Next() : m_radio->Previous();
        } else if (view == View::Library) {
            if (m_library->lv2->currentItem())
                next ? m_library->NextTrack() : m_library->PreviousTrack();
        }
    } else if (name == QLatin1String("search")) {
        m_radio->ToggleSearchPanel();
    } else if (name == QLatin1String("add")) {
        if (view == View::Radio)
            m_radio->ShowEntryPanel();
        else if (view == View::Library)
            m_library->AddFiles();
    } else if (name == QLatin1String("remove")) {
        if (view == View::Radio)
            m_radio->RemoveFromFavoritesBySkin();
        else if (view == View::Library)
            m_library->DeleteSelected();
    } else if (name == QLatin1String("up") || name == QLatin1String("down")) {
        if (view != View::Cd)
            MoveSelectedRow(name == QLatin1String("up") ? -1 : 1);
    } else if (name == QLatin1String("vj") || name == QLatin1String("vjj")) {
        Unmute();
        if (!m_barvBar)
            return;
        const int position = m_barvBar->GetBarPosition() + (name == QLatin1String("vjj") ? 1 : -1);
        m_barvBar->SetBarPosition(position);
        m_barvCommon->RedrawObject();
        SetVolume(m_barvBar->GetBarPosition());
    }
}

void Tfm_main::MoveSelectedRow(int delta) {
    QTreeWidget *list = m_context.state.CurrentView == View::Radio ? m_radio->LV : m_library->lv2;
    QTreeWidgetItem *item = list->currentItem();
    if (!item || !item->isSelected())
        return;
    const int row = list->indexOfTopLevelItem(item);
    const int other = row + delta;
    if (row < 0 || other < 0 || other >= list->topLevelItemCount())
        return;
    // Swap the texts only, in one batch, so the list does not flicker.
    list->setUpdatesEnabled(false);
    QTreeWidgetItem *neighbour = list->topLevelItem(other);
    for (int c = 0; c < list->columnCount(); ++c) {
        const QString text = item->text(c);
        item->setText(c, neighbour->text(c));
        neighbour->setText(c, text);
    }
    list->setCurrentItem(neighbour);
    list->setUpdatesEnabled(true);
    list->setFocus();
}

void Tfm_main::SetVolume(int volume) { BASS_SetVolume(static_cast<DWORD>(std::clamp(volume, 0, 100))); }

void Tfm_main::Unmute() {
    BitBtn2->hide();
    BitBtn1->show();
}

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

void Tfm_main::SkinScrollTrack(ISkinObject *source, int newPos) {
    if (!source || source->GetObjectName() != QLatin1String("barv"))
        return;
    Unmute();
    SetVolume(newPos);
}

void Tfm_main::SkinMouseDown(ISkinObject *source, Qt::MouseButton, int, int) {
    if (!source || source->GetObjectName() != QLatin1String("bar"))
        return;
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
    if (m_context.state.CurrentView == View::Cd) {
        m_context.state.CdSeeking = false;
        return;
    }
    m_context.state.SeekDragging = false;
    if (m_context.state.PlayerActive && m_barBar) {
        m_library->SeekRelease(m_barBar->GetBarPosition());
        SetTimeDisplay(QString());
    }
}

void Tfm_main::ShowRadioView() {
    AppState &s = m_context.state;
    if (s.CdPlaying)
        SharedCommands::Run(m_context.commands.StopCd);
    m_library->LibraryTree().SaveFile(DataFile(QStringLiteral("tt.txt")));
    m_radio->tv->show();
    m_radio->LV->show();
    m_library->tv2->hide();
    m_library->lv2->hide();
    s.CurrentView = View::Radio;
    m_radio->SetStationInfoEnabled(false);
    const QModelIndex node = m_radio->StationTree().FindNodeByText(QStringLiteral("Radio Stations"));
    if (node.isValid()) {
        m_radio->tv->setFocus();
        m_radio->tv->setCurrentIndex(node);
        m_radio->tvClick(node);
    }
}

void Tfm_main::ShowLibraryView() {
    AppState &s = m_context.state;
    m_radio->panel_radio->hide();
    if (s.CdPlaying)
        SharedCommands::Run(m_context.commands.StopCd);
    s.PlaybackPosition = 0;
    m_radio->StationTree().SaveFile(DataFile(QStringLiteral("treetext.txt")));
    m_library->tv2->show();
    m_library->lv2->show();
    m_radio->tv->hide();
    m_radio->LV->hide();
    s.CurrentView = View::Library;
    QFile music(DataFile(QStringLiteral("music.dat")));
    if (music.open(QIODevice::ReadOnly)) {
        if (music.size() / 1024 == 0) {
            QMessageBox box(QMessageBox::Information, QStringLiteral("friendly reminds"), QStringLiteral("Rescan"),
                            QMessageBox::Ok, this);
            if (AnswerForTest ? AnswerForTest(QStringLiteral("Rescan")) : box.exec() == QMessageBox::Ok) {
                s.FolderScanMode = true;
                SharedCommands::Run(m_context.commands.ScanFolder);
            }
        }
        music.close();
    }
    if (!s.OpenedFromCommandLine) {
        const QModelIndex node = m_library->LibraryTree().FindNodeByText(QStringLiteral("All Title"));
        if (node.isValid()) {
            m_library->tv2->setFocus();
            m_library->tv2->setCurrentIndex(node);
            m_library->ShowNodeList(node);
        }
    }
}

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
}
