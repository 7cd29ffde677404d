#include "radio/Tfm_set.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>
#ifdef TUNVIRA_HAVE_WEBENGINE
#include <QWebEngineView>
#endif

Tfm_set::Tfm_set(std::function<QString()> streamAddress, std::function<QString()> homeAddress,
                 QWidget *parent)
    : QWidget(parent, Qt::Window), m_streamAddress(std::move(streamAddress)),
      m_homeAddress(std::move(homeAddress)) {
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

void Tfm_set::Open() {
    Navigate(m_streamAddress());
    show();
    raise();
}

void Tfm_set::Navigate(const QString &address) {
    m_address = address;
    if (!m_browser) {
#ifdef TUNVIRA_HAVE_WEBENGINE
        m_browser = new QWebEngineView(this);
#else
        auto *label = new QLabel(this);
        label->setAlignment(Qt::AlignCenter);
        label->setTextInteractionFlags(Qt::TextBrowserInteraction);
        label->setOpenExternalLinks(true);
        m_browser = label;
#endif
        m_browser->setObjectName(QStringLiteral("WebBrowser1"));
        delete m_layout->takeAt(0); // the stretch
        m_layout->insertWidget(0, m_browser, 1);
    }
#ifdef TUNVIRA_HAVE_WEBENGINE
    static_cast<QWebEngineView *>(m_browser)->setUrl(QUrl::fromUserInput(address));
#else
    static_cast<QLabel *>(m_browser)
        ->setText(QStringLiteral("<a href=\"%1\">%1</a>").arg(address.toHtmlEscaped()));
#endif
}

void Tfm_set::closeEvent(QCloseEvent *event) {
    event->ignore();
    hide();
}
