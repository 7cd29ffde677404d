/*
 * Builds the widgets of the CD view and wires them to a CdRipper, which does the work, and to the
 * AudioCDGrabber2 that both of them use to reach the disc. Commands go down from the menu, a
 * double click or a tick box to the ripper; its signals come back and ShowRows rebuilds the list
 * from Rows(), so apart from the selected row the list keeps nothing the ripper doesn't hold.
 * OpenCdView and OpenDiscImage initialise the grabber before they choose a drive or an image. The
 * drive list is filled from the same grabber.
 */
#include "convert/CdPane.h"

#include "convert/CdRipper.h"
#include "core/AppContext.h"
#include "core/TunviraError.h"
#include "engines/suite/AudioCDGrabber2.h"
#include "settings/SettingsStore.h"
#include "engines/platform/ChildProcess.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QUrl>

namespace {

// While a track plays the rows are painted light; their tick boxes are then drawn in the row's
// own colours. In the dark list's colours a tick would be dark on a dark box. On the dark rows
// the box's edge (drawn from the window colour, darkened) is lifted so an empty box shows.
class CdRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    // The base class fills the option first, so the palette changes made after it win. The row's
    // own background brush picks the case: ShowRows gives the playing row 0xA6CAF0, whose
    // lightness is (240 + 166) / 2 = 203, and the other rows white, 255, so both take the light
    // branch, while a row without a brush takes the dark one.
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        const QVariant background = index.data(Qt::BackgroundRole);
        if (!background.canConvert<QBrush>() || qvariant_cast<QBrush>(background).color().lightness() < 160) {
            option->palette.setColor(QPalette::Window, QColor(0xb0, 0xb8, 0xc4));
            return;
        }
        // Black is the fallback ink for a light row that carries no text brush of its own.
        const QVariant foreground = index.data(Qt::ForegroundRole);
        const QColor ink = foreground.canConvert<QBrush>() ? qvariant_cast<QBrush>(foreground).color() : QColor(Qt::black);
        for (QPalette::ColorRole role : {QPalette::Base, QPalette::Window, QPalette::Button})
            option->palette.setColor(role, Qt::white);
        for (QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
            option->palette.setColor(role, ink);
    }
};

} // namespace

// The ripper holds a reference to the grabber, so m_grabber must be declared before m_ripper in
// the class: members are built in that order, and the reverse would dereference a pointer not yet
// set.
CdPane::CdPane(QWidget *surface, AppContext &context)
    : QObject(surface), m_context(context), m_grabber(std::make_unique<AudioCDGrabber2>()),
      m_ripper(std::make_unique<CdRipper>(*m_grabber, context)) {
    lv_cd = new QTreeWidget(surface);
    lv_cd->setObjectName("lv_cd");
    lv_cd->setAccessibleName(QStringLiteral("CD tracks"));
    lv_cd->setHeaderLabels({"No", "File name", "Artist", "Album", "Time", "Stauts"});
    lv_cd->setRootIsDecorated(false);
    lv_cd->setItemDelegate(new CdRowDelegate(lv_cd));
    // Every column in view without scrolling: the title takes what the others leave (the
    // window's proportional column fitting leaves this list alone).
    lv_cd->setProperty("fitsOwnColumns", true);
    QHeaderView *header = lv_cd->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(1, QHeaderView::Stretch);
    for (int c : {0, 4, 5})
        header->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    // Only these two columns can be dragged by the user; 96 pixels is just the width they start
    // with.
    for (int c : {2, 3}) {
        header->setSectionResizeMode(c, QHeaderView::Interactive);
        header->resizeSection(c, 96);
    }
    lv_cd->setContextMenuPolicy(Qt::CustomContextMenu);
    lv_cd->hide();

    menu = new QMenu(lv_cd);
    menu->setObjectName(QStringLiteral("p_lvcd"));
    menu->addAction("Play", this, &CdPane::PlayCdTrack);
    menu->addAction("Stop", this, &CdPane::StopCd);
    menu->addSeparator();
    QMenu *rip = menu->addMenu("Ripper");
    const char *formats[] = {"To MP3", "To WAV", "To WMA", "To OGG"};
    // The position in this array is the format number that RipCheckedTracks passes on to
    // EncoderConfig, so "To OGG" sends 3. Reordering the captions would change what each entry
    // produces.
    for (int f = 0; f < 4; ++f)
        rip->addAction(formats[f], this, [this, f] { m_ripper->RipCheckedTracks(f); });
    menu->addSeparator();
    menu->addAction("Refresh", this, [this] {
        StopCd();
        m_ripper->RefreshTrackList();
    });
    menu->addAction("FreeDB", this, [this] { m_ripper->QueryFreeDB(); });
    menu->addSeparator();
    menu->addAction("Eject", this, [this] { m_grabber->Eject(); });
    menu->addAction("Close Drive Tray", this, [this] { m_grabber->CloseTray(); });
    // The list is a scroll area, so the point arrives in viewport coordinates and must be mapped
    // from the viewport, not from the list itself.
    connect(lv_cd, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { menu->popup(lv_cd->viewport()->mapToGlobal(p)); });
    connect(lv_cd, &QTreeWidget::itemDoubleClicked, this, [this] { PlayCdTrack(); });
    // Writes a tick back into the ripper's row. Without this the next RowsChanged would rebuild
    // the list from the old value and lose the user's tick.
    connect(lv_cd, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *item) {
        m_ripper->SetChecked(lv_cd->indexOfTopLevelItem(item), item->checkState(0) == Qt::Checked);
    });

    panel_ripper = new QWidget(surface);
    auto *row = new QHBoxLayout(panel_ripper);
    pb_cd = new QProgressBar(panel_ripper);
    pb_cd->setAccessibleName(QStringLiteral("Ripping progress"));
    pb_cd->setRange(0, 100);
    lab_ripper_name = new QLabel(panel_ripper);
    btn_cdripper_stop = new QPushButton("Stop", panel_ripper);
    row->addWidget(pb_cd);
    row->addWidget(lab_ripper_name, 1);
    row->addWidget(btn_cdripper_stop);
    panel_ripper->hide();
    connect(btn_cdripper_stop, &QPushButton::clicked, m_ripper.get(), &CdRipper::EndRipping);
    connect(m_ripper.get(), &CdRipper::ProgressChanged, pb_cd, &QProgressBar::setValue);

    // The lookup's status line looks and sits as the radio view's does, over the list's foot.
    panel_state = new QFrame(surface);
    panel_state->setObjectName(QStringLiteral("panel_state"));
    panel_state->setGeometry(117, 327, 460, 40);
    panel_state->setAutoFillBackground(true);
    lab_state = new QLabel(panel_state);
    lab_state->setObjectName(QStringLiteral("lab_state"));
    lab_state->setGeometry(4, 2, 452, 36);
    lab_state->setAlignment(Qt::AlignCenter);
    lab_state->setWordWrap(true);
    panel_state->hide();
    // The text is painted at once with repaint() because the ripper can send it from the middle of
    // a long call: after a lookup it refreshes the track list before control returns to the event
    // loop, and a normal update would come too late.
    connect(m_ripper.get(), &CdRipper::StatusLineChanged, this, [this](bool shown, const QString &t) {
        lab_state->setText(t);
        panel_state->setVisible(shown);
        if (shown) {
            panel_state->raise();
            panel_state->repaint();
        }
    });

    connect(m_ripper.get(), &CdRipper::RowsChanged, this, &CdPane::ShowRows);
    // Makes the playing row the current one, so that later rebuilds in ShowRows keep it selected.
    connect(m_ripper.get(), &CdRipper::CdTrackStarted, this, [this](int row) {
        if (QTreeWidgetItem *item = lv_cd->topLevelItem(row)) {
            lv_cd->setCurrentItem(item);
            lv_cd->scrollToItem(item);
        }
    });
    // The panel is placed anew at each change, since the list may have been resized: a list whose
    // bottom() is 299 puts it at 259. The list is disabled during a rip because StartNextTrack
    // reads the ticks as it goes, not once at the start.
    connect(m_ripper.get(), &CdRipper::RippingChanged, this, [this](bool ripping) {
        panel_ripper->setGeometry(0, lv_cd->geometry().bottom() - 40, lv_cd->parentWidget()->width(), 40);
        panel_ripper->setVisible(ripping);
        panel_ripper->raise();
        lv_cd->setEnabled(!ripping);
        lab_ripper_name->setText(m_ripper->RipperName());
    });
    connect(m_grabber.get(), &AudioCDGrabber2::OnMediaChange, this, [this] {
        StopCd();
        m_ripper->RefreshTrackList();
    });

    // These hooks replace the ripper's silent defaults with modal dialogs, so the ripper's code
    // waits at each Notify or Ask until the user answers.
    m_ripper->Notify = [surface](const QString &message) {
        QMessageBox::information(surface, QStringLiteral("friendly reminds"), message);
    };
    m_ripper->Ask = [surface](const QString &question) {
        return QMessageBox::question(surface, QStringLiteral("friendly reminds"), question,
                                     QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
    };
    m_ripper->OpenFolder = [](const QString &folder) { ChildProcess::OpenUrl(QUrl::fromLocalFile(folder)); };
    ChooseDiscImage = [surface] {
        return QFileDialog::getOpenFileName(surface, OpenImageEntry(), QString(),
                                            QStringLiteral("Disc images (*.cue *.toc *.nrg);;All files (*)"));
    };
    // A StopCd command that is already set is kept; only an empty one is filled.
    if (!m_context.commands.StopCd)
        m_context.commands.StopCd = [this] { StopCd(); };
    // Gives an empty text unless a track plays. The row is checked against the list because a
    // refresh can leave fewer rows than the current track number.
    m_context.commands.PlayingCdTrackText = [this] {
        const auto &rows = m_ripper->Rows();
        const int row = m_ripper->CurrentCdTrack();
        return m_context.state.CdPlaying && row >= 0 && row < rows.size() ? rows[row].fileName : QString();
    };
}

// Defined here and not in the header, where CdRipper and AudioCDGrabber2 are only forward declared
// and unique_ptr could not delete them. The ripper is destroyed before the grabber, which its
// destructor still uses.
CdPane::~CdPane() = default;

void CdPane::OpenCdView() {
    lv_cd->show();
    lv_cd->raise();
    try {
        // Set-up is repeated while the list has no track or just one; with two or more rows the
        // drives are taken as known and only the track list is read again.
        if (lv_cd->topLevelItemCount() < 2) {
            // One failure to initialise is forgiven and tried again. A second one leaves through
            // the outer catch, so no drive is chosen and the list isn't refreshed.
            try {
                m_grabber->InitializeGrabber();
            } catch (const TunviraError &) {
                m_grabber->InitializeGrabber();
            }
            QApplication::processEvents();
            // Drives are numbered from 1, so the count is also the last drive's number: with three
            // drives the third becomes current. An opened image overrides this below.
            if (m_grabber->GetDriveCount() > 0)
                m_grabber->SetCurrentDrive(m_grabber->GetDriveCount());
            m_ripper->ApplyGrabSettings();
            FillDriveList();
            // A disc image the user opened stays the disc shown.
            if (m_chosenImage > 0 && m_chosenImage <= m_grabber->GetDriveCount())
                m_grabber->SetCurrentDrive(m_chosenImage);
        }
        m_ripper->RefreshTrackList();
    } catch (const TunviraError &) {
        // Set-up errors are silent here; the list stays as it is.
    }
}

// Goes by the last suffix alone, in either case: "Disc.CUE" counts as an image and "disc.cue.bak"
// doesn't. The file itself isn't looked at.
bool CdPane::IsDiscImage(const QString &path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == QLatin1String("cue") || suffix == QLatin1String("toc") || suffix == QLatin1String("nrg");
}

void CdPane::OpenDiscImage(const QString &path) {
    // Opening an image changes the grabber's drives, which a running rip is reading through, so
    // this is refused before anything is touched.
    if (m_context.state.Ripping)
        throw TunviraError(QStringLiteral("A rip is running. Stop it before opening another disc."));
    StopCd();
    m_grabber->InitializeGrabber();
    // If OpenImage throws, m_chosenImage keeps its earlier value and the drive list isn't
    // refilled. The tracks aren't listed here; that is left to RefreshTrackList.
    m_chosenImage = m_grabber->OpenImage(path);
    FillDriveList();
}

// One entry per drive (disc images included), then the entry that opens an image. The entry of
// the current drive is selected, so the dialog's Ok keeps the disc the list shows.
void CdPane::FillDriveList() {
    if (!driveCombo)
        return;
    // The grabber describes only its current drive, so the loop below makes each drive current in
    // turn. The number is remembered here and put back afterwards, or filling the list would
    // change the disc in use.
    const int current = m_grabber->GetCurrentDrive();
    // Clearing and refilling the box must not look like a choice made by the user.
    const QSignalBlocker block(driveCombo);
    driveCombo->clear();
    for (int number = 1; number <= m_grabber->GetDriveCount(); ++number) {
        m_grabber->SetCurrentDrive(number);
        const QStringList t = m_grabber->GetDriveTexts();
        // All four texts go into one arg() call, so a "%2" inside a drive's name isn't taken for a
        // placeholder.
        driveCombo->addItem(QStringLiteral("[%1]  %2  %3  %4").arg(t.value(0), t.value(1), t.value(2), t.value(3)));
    }
    if (current >= 1 && current <= m_grabber->GetDriveCount())
        m_grabber->SetCurrentDrive(current);
    driveCombo->addItem(OpenImageEntry());
    // Entries count from 0 and drives from 1: drive 2 is entry 1. With no current drive nothing is
    // selected.
    driveCombo->setCurrentIndex(current >= 1 ? current - 1 : -1);
    driveCombo->setEnabled(true);
    // The box is refilled many times but must be connected once, or one click would open several
    // file dialogs. The mark sits on the box, so another box would get its own connection.
    if (!driveCombo->property("tunviraImageEntry").toBool()) {
        driveCombo->setProperty("tunviraImageEntry", true);
        connect(driveCombo, &QComboBox::activated, this, &CdPane::DriveListActivated);
    }
}

void CdPane::DriveListActivated(int index) {
    // Only the last entry acts at once; choosing a drive does nothing here.
    if (index != driveCombo->count() - 1)
        return;
    const int current = m_grabber->GetCurrentDrive();
    // The image entry is an action, not a drive, so the selection goes back to the current drive
    // before the file dialog opens, and cancelling leaves it there. With two drives count() is 3,
    // so drive 2 gives entry 1.
    driveCombo->setCurrentIndex(current >= 1 && current < driveCombo->count() ? current - 1 : -1);
    const QString path = ChooseDiscImage ? ChooseDiscImage() : QString();
    if (!path.isEmpty() && DiscImageChosen)
        DiscImageChosen(path);
}

void CdPane::HideCdView() {
    StopCd();
    lv_cd->hide();
}

void CdPane::ShowRows() {
    // Setting tick boxes below raises itemChanged, which would write each value back to the ripper
    // in the middle of the rebuild.
    const QSignalBlocker block(lv_cd);
    const auto &rows = m_ripper->Rows();
    // Must be read before clear() deletes the items. The selection is kept by row number, as the
    // items themselves don't survive.
    const int keep = SelectedRow();
    lv_cd->clear();
    for (int i = 0; i < rows.size(); ++i) {
        const CdRow &r = rows[i];
        auto *item = new QTreeWidgetItem(lv_cd, {r.caption, r.fileName, r.artist, r.album, r.time, r.status});
        item->setCheckState(0, r.checked ? Qt::Checked : Qt::Unchecked);
        // Brushes are set only during playback; rows left without them are drawn in the dark
        // list's colours by CdRowDelegate.
        if (m_context.state.CdPlaying)
            for (int c = 0; c < 6; ++c) {
                item->setBackground(c, i == m_ripper->CurrentCdTrack() ? QColor(0xA6, 0xCA, 0xF0) : QColor(Qt::white));
                // The dark skin's near-white text would vanish on these light rows.
                item->setForeground(c, QColor(0x1a, 0x1a, 0x1a));
            }
    }
    // With no usable selection the track being ripped is selected instead. CurrentRipTrack counts
    // from 1, and 0 means none has started.
    if (keep >= 0 && keep < rows.size())
        lv_cd->setCurrentItem(lv_cd->topLevelItem(keep));
    else if (m_ripper->CurrentRipTrack() > 0 && m_ripper->CurrentRipTrack() <= rows.size())
        lv_cd->setCurrentItem(lv_cd->topLevelItem(m_ripper->CurrentRipTrack() - 1));
    lab_ripper_name->setText(m_ripper->RipperName());
}

// Gives -1 when nothing is selected, which the ripper's play, next and previous methods read as
// "use the last track played".
int CdPane::SelectedRow() const {
    QTreeWidgetItem *item = lv_cd->currentItem();
    return item ? lv_cd->indexOfTopLevelItem(item) : -1;
}

void CdPane::PlayCdTrack() { m_ripper->PlayCdTrack(SelectedRow()); }
void CdPane::NextCdTrack() { m_ripper->NextCdTrack(SelectedRow()); }
void CdPane::PreviousCdTrack() { m_ripper->PreviousCdTrack(SelectedRow()); }
void CdPane::SeekCdTrack(int x) { m_ripper->SeekCdTrack(x); }
void CdPane::StopCd() { m_ripper->StopCd(); }
