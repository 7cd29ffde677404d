#include "app/TrayIcon.h"

#include "app/AboutBox.h"

#include <QAction>
#include <QEvent>
#include <QFileInfo>
#include <QLinearGradient>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QTimer>
#include <QWidget>

namespace {

const QString kShownTip = QStringLiteral("Tunvira");
// Both prefixes end in the full-width colon U+FF1A.
const QString kNowPrefix = QStringLiteral("Now\uFF1A");
const QString kNowPlayPrefix = QStringLiteral("Now play\uFF1A");

// Cuts to at most max characters without splitting a surrogate pair.
QString CutTip(const QString &text, int max) {
    int units = 0;
    int characters = 0;
    while (units < text.size() && characters < max) {
        units += (text.at(units).isHighSurrogate() && units + 1 < text.size()) ? 2 : 1;
        ++characters;
    }
    return text.left(units);
}

QString LongTimeWithoutZone(const QLocale &locale, const QTime &time) {
    QString format = locale.timeFormat(QLocale::LongFormat);
    format.remove(QRegularExpression(QStringLiteral("\\s*\\(?t+\\)?")));
    return locale.toString(time, format.trimmed());
}

} // namespace

QString BuildTrayTip(const TrayTipInput &input) {
    QString tip = kNowPrefix + input.locale.toString(input.now.date(), QLocale::ShortFormat) +
                  QLatin1Char(' ') + LongTimeWithoutZone(input.locale, input.now.time());
    if (input.stationPlaying)
        tip = kNowPlayPrefix + input.streamTitle;
    if (input.localPlaying)
        tip = kNowPlayPrefix + QFileInfo(input.localFilePath).fileName();
    if (input.cdPlaying)
        tip = kNowPlayPrefix + input.cdTrackText;
    return CutTip(tip, kMaxTrayTip);
}

QIcon TrayIcon::ProgramIcon(int index) {
    QIcon icon;
    for (const int size : {16, 22, 32, 48, 64, 128}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal u = size / 16.0;
        QLinearGradient fill(0, 0, 0, size);
        // Icon 0: the program at rest; icon 1: in the tray, darker with lit bars.
        fill.setColorAt(0, index == 0 ? QColor(0x6c, 0xc8, 0xf0) : QColor(0x2b, 0x3a, 0x4e));
        fill.setColorAt(1, index == 0 ? QColor(0x1e, 0x78, 0xd2) : QColor(0x14, 0x1c, 0x28));
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(0.5 * u, 0.5 * u, 15 * u, 15 * u), 3.5 * u, 3.5 * u);
        p.setBrush(index == 0 ? QColor(Qt::white) : QColor(0x87, 0xce, 0xeb));
        const qreal heights[] = {4, 8, 11, 7, 5};
        for (int i = 0; i < 5; ++i) {
            const qreal h = heights[i] * u;
            p.drawRoundedRect(QRectF((2.6 + i * 2.4) * u, 8 * u - h / 2, 1.5 * u, h), 0.7 * u, 0.7 * u);
        }
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

TrayIcon::TrayIcon(QWidget *mainWindow, AppContext &context, std::function<bool()> trayAvailable)
    : QObject(mainWindow), m_main(mainWindow), m_context(context), m_availableNow(std::move(trayAvailable)),
      m_trayAvailable(m_availableNow && m_availableNow()) {
    p_min = new QMenu(mainWindow);
    p_min->setObjectName(QStringLiteral("p_min"));
    OpenAction = p_min->addAction(QStringLiteral("Open E.."), this, [this] {
        if (!m_context.state.WindowShown)
            Restore();
    });
    p_min->addSeparator();
    OptionsAction = p_min->addAction(QStringLiteral("Options"), this,
                                     [this] { SharedCommands::Run(m_context.commands.ShowOptions); });
    p_min->addSeparator();
    AboutAction = p_min->addAction(QStringLiteral("About"), this, [this] { ShowAboutBox(m_main); });
    p_min->addSeparator();
    ExitAction = p_min->addAction(QStringLiteral("Exit"), this, [this] {
        if (m_main)
            m_main->close();
    });

    m_tip = kShownTip;
    if (m_trayAvailable)
        EnsureIcon();
    if (mainWindow) {
        mainWindow->installEventFilter(this);
        if (mainWindow->windowIcon().cacheKey() == QIcon().cacheKey() || mainWindow->windowIcon().isNull())
            mainWindow->setWindowIcon(ProgramIcon(0));
    }
}

TrayIcon::~TrayIcon() = default;

void TrayIcon::EnsureIcon() {
    if (!m_icon) {
        m_icon = new QSystemTrayIcon(ProgramIcon(m_iconIndex), this);
        m_icon->setContextMenu(p_min);
        connect(m_icon, &QSystemTrayIcon::activated, this, &TrayIcon::IconActivated);
    }
    m_icon->setIcon(ProgramIcon(m_iconIndex));
    m_icon->setToolTip(m_tip);
    m_icon->show();
    Check(Call::Add);
}

bool TrayIcon::Check(Call call) {
    bool took;
    if (CallTook)
        took = CallTook(call);
    else if (call == Call::Delete)
        took = !m_icon || !m_icon->isVisible();
    else
        took = m_icon && m_icon->isVisible() && m_availableNow && m_availableNow();
    if (took)
        return true;
    const QString text = call == Call::Modify ? QStringLiteral("Please try again later") : QStringLiteral("NO");
    if (Notice) {
        Notice(text);
        return false;
    }
    // The first icon is added while the main window is made, before it can tell anything.
    QTimer::singleShot(0, this, [this, text] {
        if (Notice)
            Notice(text);
        else
            QMessageBox::information(m_main, QStringLiteral("Tunvira"), text);
    });
    return false;
}

void TrayIcon::CheckTray() {
    const bool available = m_availableNow && m_availableNow();
    if (available == m_trayAvailable)
        return;
    m_trayAvailable = available;
    if (available) {
        EnsureIcon();
        return;
    }
    if (m_icon)
        m_icon->hide();
    // A window hidden in an area that is gone could not be reached any more.
    if (!m_context.state.WindowShown && m_main && !m_main->isVisible())
        m_main->showMinimized();
}

void TrayIcon::Remove() {
    if (!m_icon)
        return;
    m_icon->hide();
    Check(Call::Delete);
}

void TrayIcon::SetIcon(int index, const QString &tip) {
    m_iconIndex = index;
    m_tip = tip;
    if (m_icon) {
        m_icon->setIcon(ProgramIcon(index));
        m_icon->setToolTip(tip);
        // The window has gone or come all the same; an area that went away is caught by
        // CheckTray, which shows a window that sat in it.
        if (!Check(Call::Modify))
            CheckTray();
    }
}

TrayTipInput TrayIcon::CurrentTipInput() const {
    const AppState &s = m_context.state;
    const SharedCommands &c = m_context.commands;
    TrayTipInput input;
    input.now = Now ? Now() : QDateTime::currentDateTime();
    input.stationPlaying = s.StationPlaying;
    input.streamTitle = c.StreamTitle ? c.StreamTitle() : s.CurrentStationTitle;
    input.localPlaying = s.PlayerActive;
    input.localFilePath = c.PlayingFilePath ? c.PlayingFilePath() : QString();
    input.cdPlaying = s.CdPlaying;
    input.cdTrackText = c.PlayingCdTrackText ? c.PlayingCdTrackText() : QString();
    return input;
}

void TrayIcon::SendToTray() {
    m_context.state.WindowShown = false;
    // Without a notification area the window keeps its taskbar button, so it stays reachable.
    // Asked now, since the area may have gone since the last check.
    CheckTray();
    if (!m_trayAvailable)
        return;
    if (m_main)
        m_main->hide();
    // Built once per trip to the tray, not updated while hidden.
    SetIcon(1, BuildTrayTip(CurrentTipInput()));
}

void TrayIcon::Restore() {
    m_context.state.WindowShown = true;
    if (m_main) {
        m_main->setWindowState(m_main->windowState() & ~Qt::WindowMinimized);
        m_main->show();
        m_main->raise();
        m_main->activateWindow();
    }
    SetIcon(0, kShownTip);
}

void TrayIcon::IconActivated(QSystemTrayIcon::ActivationReason reason) {
    if (reason != QSystemTrayIcon::Trigger)
        return;
    if (m_context.state.WindowShown)
        SendToTray();
    else
        Restore();
}

bool TrayIcon::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_main && event->type() == QEvent::WindowStateChange && m_main) {
        const bool minimised = m_main->windowState() & Qt::WindowMinimized;
        if (minimised && m_context.state.WindowShown) {
            // Hiding inside the state change confuses some window managers; do it right after.
            QMetaObject::invokeMethod(this, &TrayIcon::SendToTray, Qt::QueuedConnection);
        } else if (!minimised && !m_context.state.WindowShown && !m_trayAvailable) {
            m_context.state.WindowShown = true;
        }
    }
    return QObject::eventFilter(watched, event);
}
