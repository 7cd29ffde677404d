#pragma once

#include <QDialog>

struct AppContext;
class QFileSystemModel;
class QLabel;
class QPushButton;
class QTreeView;

// The folder browser: a modal dialog over the file system's folder tree. It serves the
// Options dialog's output folder (FolderScanMode false: Ok stores the choice in the settings)
// and the library's folder scan (FolderScanMode true). It answers through
// context.state.ChosenFolder. User-interface thread.
class Tfm_dir : public QDialog {
    Q_OBJECT
public:
    explicit Tfm_dir(AppContext &context, QWidget *parent = nullptr);
    ~Tfm_dir() override;

    QLabel *Label1 = nullptr;
    QTreeView *ShellTreeView1 = nullptr;
    QPushButton *btn_ok = nullptr;
    QPushButton *btn_cancel = nullptr;
    QPushButton *Button1 = nullptr;

    // Title, prompt, buttons and place for each caller; `owner` is the window to centre on.
    void PrepareForScan(QWidget *owner);
    void PrepareForOutputFolder(QWidget *owner);

    void btn_okClick();
    void btn_cancelClick();
    void Button1Click(); // "New Folder"

    QString SelectedFolder() const;
    // Selects the folder and shows it, opened, at the top of the tree.
    void SelectFolder(const QString &path);
    // The folder the tree was last opened at: the one selected, or without a selection (the
    // output folder is chosen by a click) the user's music folder.
    QString ShownFolder() const { return m_shown; }

protected:
    void showEvent(QShowEvent *event) override;

signals:
    // Ok in output-folder mode: the folder as read back from the settings.
    void OutputFolderStored(const QString &folder);

private:
    void CentreOn(QWidget *owner);
    void ShowFolder(const QString &path);
    AppContext &m_context;
    QString m_shown;
    QFileSystemModel *m_model = nullptr;
};
