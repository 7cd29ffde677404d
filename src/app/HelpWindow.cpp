#include "app/HelpWindow.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

HelpWindow::HelpWindow(const QString &folder, QWidget *parent)
    : QWidget(parent, Qt::Window), m_folder(folder), m_browser(new QTextBrowser(this)) {
    setObjectName(QStringLiteral("HelpWindow"));
    setWindowTitle(QStringLiteral("Tunvira user guide"));
    resize(720, 560);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_browser);
    m_browser->setOpenLinks(false);
    m_browser->setSearchPaths({folder});
    connect(m_browser, &QTextBrowser::anchorClicked, this, [this](const QUrl &link) {
        // The guide's own pages stay here; a web page or mail address goes to the desktop.
        if (link.isRelative())
            m_browser->setSource(m_browser->source().resolved(link));
        else
            QDesktopServices::openUrl(link);
    });
}

bool HelpWindow::ShowContents() {
    const QString page = m_folder + QStringLiteral("/index.html");
    if (!QFileInfo(page).isFile())
        return false;
    m_browser->setSource(QUrl::fromLocalFile(page));
    show();
    raise();
    activateWindow();
    return true;
}
