#pragma once

#include <QWidget>

class QTextBrowser;

// The user guide in a window of the program's own: the guide is plain HTML beside the program,
// so it reads the same whether or not the desktop has a browser. Links to pages outside the
// guide go to the desktop. Made once, a child window of the main window; user-interface thread.
class HelpWindow : public QWidget {
    Q_OBJECT
public:
    // folder: the guide's folder ("help" beside the program).
    HelpWindow(const QString &folder, QWidget *parent);

    // Shows the guide's contents page, raised; false when the guide is not there.
    bool ShowContents();
    QTextBrowser *Browser() const { return m_browser; }

private:
    QString m_folder;
    QTextBrowser *m_browser;
};
