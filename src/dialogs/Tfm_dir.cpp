/*
 * Lets the user pick a folder from a tree, either to scan for files or to store as the output
 * folder. One of the two Prepare methods must run before the dialog is shown: it sets the texts,
 * the buttons and the FolderScanMode flag in the shared state. Ok reads that flag to decide
 * whether the choice is also stored. The result is passed on in ChosenFolder, which the Ok and
 * Cancel buttons set or clear.
 */
#include "dialogs/Tfm_dir.h"

#include "core/AppContext.h"
#include "core/UserFolders.h"
#include "settings/SettingsStore.h"

#include <QDir>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeView>

namespace {
// The dialog has no layout, so every position is worked out from these. The tree runs from y 32 to
// 332, and the buttons from 342 to 367.
constexpr int kWidth = 320;
constexpr int kHeight = 380;
} // namespace

Tfm_dir::Tfm_dir(AppContext &context, QWidget *parent) : QDialog(parent), m_context(context) {
    setModal(true);
    setFixedSize(kWidth, kHeight);
    Label1 = new QLabel(this);
    Label1->setGeometry(10, 8, kWidth - 20, 20);
    m_model = new QFileSystemModel(this);
    // Lists folders only, without the "." and ".." entries.
    m_model->setFilter(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Drives);
    m_model->setRootPath(QDir::rootPath());
    ShellTreeView1 = new QTreeView(this);
    ShellTreeView1->setAccessibleName(QStringLiteral("Folders"));
    ShellTreeView1->setModel(m_model);
    ShellTreeView1->setGeometry(10, 32, kWidth - 20, kHeight - 80);
    ShellTreeView1->setHeaderHidden(true);
    // Column 0 is the name; the file details in the other columns are hidden.
    for (int c = 1; c < m_model->columnCount(); ++c)
        ShellTreeView1->hideColumn(c);
    ShellTreeView1->setContextMenuPolicy(Qt::PreventContextMenu);
    btn_ok = new QPushButton(QStringLiteral("Ok"), this);
    btn_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    Button1 = new QPushButton(QStringLiteral("New Folder"), this);
    for (QPushButton *b : {btn_ok, btn_cancel, Button1})
        b->resize(75, 25);
    Button1->move(30, kHeight - 38);
    btn_ok->move(110, kHeight - 38);
    btn_cancel->move(190, kHeight - 38);
    connect(btn_ok, &QPushButton::clicked, this, &Tfm_dir::btn_okClick);
    connect(btn_cancel, &QPushButton::clicked, this, &Tfm_dir::btn_cancelClick);
    connect(Button1, &QPushButton::clicked, this, &Tfm_dir::Button1Click);
}

Tfm_dir::~Tfm_dir() = default;

// Uses the owner's frame: an owner at x 100 and 800 wide puts this 320 wide dialog at 100 + (800 -
// 320) / 2 = 340. Without an owner the dialog stays where it is.
void Tfm_dir::CentreOn(QWidget *owner) {
    if (!owner)
        return;
    const QRect r = owner->frameGeometry();
    move(r.left() + (r.width() - width()) / 2, r.top() + (r.height() - height()) / 2);
}

void Tfm_dir::PrepareForScan(QWidget *owner) {
    m_context.state.FolderScanMode = true;
    setWindowTitle(QStringLiteral("Add File Directory"));
    Label1->setText(QStringLiteral("Add File Directory"));
    // No folder is made while scanning, so the other two buttons move into the space.
    // PrepareForOutputFolder puts all three back, which lets one dialog serve both uses.
    Button1->hide();
    btn_ok->move(50, btn_ok->y());
    btn_cancel->move(150, btn_cancel->y());
    // The folder chosen last time this run, else the user's music.
    if (SelectedFolder().isEmpty())
        SelectFolder(MusicFolder());
    CentreOn(owner);
}

void Tfm_dir::PrepareForOutputFolder(QWidget *owner) {
    m_context.state.FolderScanMode = false;
    setWindowTitle(QStringLiteral("Please select a destination folder"));
    Label1->setText(QStringLiteral("Please select a destination folder"));
    Button1->show();
    btn_ok->move(110, btn_ok->y());
    btn_cancel->move(190, btn_cancel->y());
    // Nothing is chosen until the user (or the caller, with the stored folder) chooses it, so
    // a plain Ok can never put an unrelated folder in place of the output folder.
    ShellTreeView1->setCurrentIndex(QModelIndex());
    // Only opens and scrolls to the folder. SelectFolder here would make it the choice.
    ShowFolder(MusicFolder());
    CentreOn(owner);
}

// A path the model does not know changes nothing, so the place remembered for showEvent stays the
// earlier one.
void Tfm_dir::ShowFolder(const QString &path) {
    const QModelIndex index = m_model->index(path);
    if (!index.isValid())
        return;
    m_shown = path;
    ShellTreeView1->expand(index);
    ShellTreeView1->scrollTo(index, QAbstractItemView::PositionAtTop);
}

void Tfm_dir::showEvent(QShowEvent *event) {
    QDialog::showEvent(event);
    // Placed again now that the view has its size: scrolling before that is lost.
    if (!m_shown.isEmpty())
        ShowFolder(m_shown);
}

// Empty when no row is current.
QString Tfm_dir::SelectedFolder() const {
    return m_model->filePath(ShellTreeView1->currentIndex());
}

void Tfm_dir::SelectFolder(const QString &path) {
    const QModelIndex index = m_model->index(path);
    if (!index.isValid())
        return;
    // Selected first, so the scroll in ShowFolder comes last and decides where the row stands.
    ShellTreeView1->setCurrentIndex(index);
    ShowFolder(path);
}

// The folder goes into the shared state in both modes, but into the settings only when an output
// folder is being chosen.
void Tfm_dir::btn_okClick() {
    if (SelectedFolder().isEmpty()) {
        btn_cancelClick(); // nothing selected: nothing changes
        return;
    }
    m_context.state.ChosenFolder = SelectedFolder();
    if (!m_context.state.FolderScanMode && m_context.settings) {
        // A failed write throws and the dialog stays open.
        m_context.settings->WriteString(QStringLiteral("video"), QStringLiteral("path"),
                                        m_context.state.ChosenFolder);
        // Sends the value as the settings now return it, so listeners get what was stored.
        emit OutputFolderStored(m_context.settings->ReadString(QStringLiteral("video"), QStringLiteral("path"),
                                                               QStringLiteral("C:\\music")));
    }
    accept();
}

// An empty ChosenFolder tells the caller that nothing was picked.
void Tfm_dir::btn_cancelClick() {
    m_context.state.ChosenFolder.clear();
    reject();
}

void Tfm_dir::Button1Click() {
    const QModelIndex parent = ShellTreeView1->currentIndex();
    QString path = m_model->filePath(parent);
    // The new folder goes inside the selected one, so without a selection there is nowhere to put
    // it.
    if (path.isEmpty())
        return;
    // The root already ends with '/', so it gives "/New Folder" and not "//New Folder".
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    path += QStringLiteral("New Folder");
    QDir().mkdir(path); // an existing folder of that name is left as it is
    m_context.state.ChosenFolder = path;
    // Opens the parent so that the new folder can be seen in the tree.
    ShellTreeView1->expand(parent);
}
