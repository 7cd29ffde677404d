/*
 * Shows a station's web page in a window of its own, or hands the address to the desktop's browser
 * when the process runs as root. Open and the two page buttons read an address through the
 * callbacks and pass it to Navigate, which checks it with WebAddress before choosing between those
 * two ways. The browser widget is made by the first navigation that needs it and reused
 * afterwards. In a build without the web engine, a label with a clickable link takes its place.
 */
#include "radio/Tfm_set.h"

#include "engines/platform/ChildProcess.h"
#include "radio/Reminder.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#ifdef TUNVIRA_HAVE_WEBENGINE
#include <QWebEnginePage>
#include <QWebEngineView>
#endif
#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

const QString kNotWebAddress = QStringLiteral(
    "This address cannot be opened: only web addresses (http or https) open here.");
const QString kNoBrowserAsRoot = QStringLiteral(
    "The station page cannot be shown while Tunvira runs as the administrator (root), and no "
    "web browser of the desktop could be started for it.");

#ifdef TUNVIRA_HAVE_WEBENGINE
// Links on a station's page lead only to other web pages.
class WebOnlyPage : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    // Returning false cancels the navigation, so a mailto: or file: link leaves the current page
    // where it is.
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool) override {
        return Tfm_set::WebAddress(url.toString()).has_value();
    }
};
#endif

} // namespace

Tfm_set::Tfm_set(std::function<QString()> streamAddress, std::function<QString()> homeAddress,
                 QWidget *parent)
    : QWidget(parent, Qt::Window), m_streamAddress(std::move(streamAddress)),
      m_homeAddress(std::move(homeAddress)) {
    RunningAsRoot = [] {
#ifdef Q_OS_UNIX
        // The effective id decides, so a program started through sudo counts as root as well.
        return ::geteuid() == 0;
#else
        return false;
#endif
    };
    OpenInDesktop = &ChildProcess::OpenUrl;
    setObjectName(QStringLiteral("fm_set"));
    setWindowTitle(QStringLiteral("Station Info"));
    resize(668, 466);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_layout->addStretch(1); // the browser takes this place on first use

    auto *bar = new QWidget(this);
    bar->setFixedHeight(27);
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(4, 2, 4, 3);
    barLayout->addStretch(1);
    auto makeButton = [&](const QString &text, const char *name) {
        auto *b = new QPushButton(text, bar);
        b->setObjectName(QString::fromLatin1(name));
        b->setFixedSize(75, 22);
        barLayout->addWidget(b);
        return b;
    };
    Button2 = makeButton(QStringLiteral("Home"), "Button2");
    Button3 = makeButton(QStringLiteral("Station Info"), "Button3");
    Button1 = makeButton(QStringLiteral("Close"), "Button1");
    m_layout->addWidget(bar);

    connect(Button1, &QPushButton::clicked, this, &QWidget::hide);
    connect(Button2, &QPushButton::clicked, this, [this] { Navigate(m_homeAddress().trimmed()); });
    connect(Button3, &QPushButton::clicked, this, [this] { Navigate(m_streamAddress()); });
}

// Strict parsing makes malformed text invalid instead of repairing it. The host test is needed
// besides the scheme test, because http:/path parses as valid yet names no server.
std::optional<QUrl> Tfm_set::WebAddress(const QString &text) {
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        url.host().isEmpty())
        return std::nullopt;
    return url;
}

void Tfm_set::Open() {
    if (Navigate(m_streamAddress())) {
        show();
        raise();
    }
}

bool Tfm_set::Navigate(const QString &address) {
    const std::optional<QUrl> target = WebAddress(address);
    if (!target) {
        Reminder::Notice(this, kNotWebAddress);
        return false;
    }
    // Stored before the root branch, so Address also reports a page handed to the desktop; a
    // refused address leaves the previous value.
    m_address = target->toString();
    if (RunningAsRoot && RunningAsRoot()) {
        if (!OpenInDesktop || !OpenInDesktop(*target))
            Reminder::Notice(this, kNoBrowserAsRoot);
        // False even when the desktop's browser took the address: Open would otherwise bring up a
        // window with nothing in it.
        return false;
    }
    if (!m_browser) {
#ifdef TUNVIRA_HAVE_WEBENGINE
        auto *view = new QWebEngineView(this);
        view->setPage(new WebOnlyPage(view));
        m_browser = view;
#else
        auto *label = new QLabel(this);
        label->setAlignment(Qt::AlignCenter);
        label->setTextInteractionFlags(Qt::TextBrowserInteraction);
        label->setOpenExternalLinks(true);
        m_browser = label;
#endif
        m_browser->setObjectName(QStringLiteral("WebBrowser1"));
        // The stretch is still item 0 because the button bar was added after it. takeAt gives up
        // ownership, hence the delete.
        delete m_layout->takeAt(0); // the stretch
        m_layout->insertWidget(0, m_browser, 1);
    }
#ifdef TUNVIRA_HAVE_WEBENGINE
    static_cast<QWebEngineView *>(m_browser)->setUrl(*target);
#else
    // The address ends up inside rich text, so it is escaped to keep quotes and ampersands from
    // ending the attribute early. One arg call fills both marks, and percent escapes within the
    // address are not taken for further marks.
    const QString shown = target->toString(QUrl::FullyEncoded).toHtmlEscaped();
    static_cast<QLabel *>(m_browser)->setText(QStringLiteral("<a href=\"%1\">%1</a>").arg(shown));
#endif
    return true;
}

void Tfm_set::closeEvent(QCloseEvent *event) {
    // Ignoring the event keeps the widget and its loaded page, which the next Open reuses.
    event->ignore();
    hide();
}
