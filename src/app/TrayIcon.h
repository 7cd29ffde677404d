#pragma once

#include "core/AppContext.h"

#include <QDateTime>
#include <QIcon>
#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <functional>

class QAction;
class QMenu;
class QWidget;

// What the tray tip is built from, so the rule is a pure function.
struct TrayTipInput {
    QDateTime now;
    QLocale locale;
    bool stationPlaying = false;
    QString streamTitle;
    bool localPlaying = false;
    QString localFilePath;
    bool cdPlaying = false;
    QString cdTrackText;
};

// "Now：" with the date and time, replaced by "Now play：" and what plays (station, then the
// local file, then the CD track: the last that applies wins), cut to kMaxTrayTip characters.
QString BuildTrayTip(const TrayTipInput &input);
constexpr int kMaxTrayTip = 63;

// The notification-area icon standing for Tunvira, and the window's trip to the tray and
// back. Created by the main window with itself and the shared context; it is a child of the
// main window (holding it in a member smart pointer as well is fine).
// Where the desktop has no notification area, or it goes away while Tunvira runs, minimising
// keeps the normal taskbar button and a window sitting in the vanished area comes back.
// User-interface thread only.
class TrayIcon : public QObject {
    Q_OBJECT
public:
    // trayAvailable answers whether the desktop has a notification area now.
    TrayIcon(QWidget *mainWindow, AppContext &context,
             std::function<bool()> trayAvailable = &QSystemTrayIcon::isSystemTrayAvailable);
    ~TrayIcon() override;

    // Icon 0 while the window is shown, icon 1 while it sits in the tray.
    static QIcon ProgramIcon(int index);

    // Removes the icon when the main window closes.
    void Remove();

    void SendToTray();
    void Restore();
    // The icon's mouse: a left click hides or restores.
    void IconActivated(QSystemTrayIcon::ActivationReason reason);
    // Asks again whether the notification area is there (the main timer calls it each second):
    // when it went away, the icon goes and a window that sat in it is shown minimised; when it
    // came, the icon is added.
    void CheckTray();

    bool TrayAvailable() const { return m_trayAvailable; }
    int IconIndex() const { return m_iconIndex; }
    QString Tip() const { return m_tip; }

    // Test seam for the tip's clock.
    std::function<QDateTime()> Now;

    // The calls on the desktop's icon, whose failure the user is told of.
    enum class Call { Add, Modify, Delete };
    // Whether a call took; by default asked of the desktop after the call (the area is still
    // there and the icon shown, or gone after Delete). A test seam.
    std::function<bool(Call)> CallTook;
    // Shows a failed call's message ("NO", "Please try again later"); a box when unset.
    std::function<void(const QString &)> Notice;

    QMenu *p_min = nullptr;
    QAction *OpenAction = nullptr;
    QAction *OptionsAction = nullptr;
    QAction *AboutAction = nullptr;
    QAction *ExitAction = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void SetIcon(int index, const QString &tip);
    void EnsureIcon();
    // Asks whether the call took and, when not, tells the user.
    bool Check(Call call);
    TrayTipInput CurrentTipInput() const;

    QPointer<QWidget> m_main;
    AppContext &m_context;
    std::function<bool()> m_availableNow;
    bool m_trayAvailable;
    QSystemTrayIcon *m_icon = nullptr;
    int m_iconIndex = 0;
    QString m_tip;
};
