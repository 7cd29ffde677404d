#pragma once

#include "app/PlayingItem.h"

#include <QObject>
#include <QString>
#include <memory>

class MprisService;
class QTimer;
class Tfm_main;
class TrackNotifier;

// Tunvira on the desktop's session bus: the media controls and the track notifications. Owns
// a connection of its own, opened when it is made and closed with it, so the program runs as
// before where there is no session bus. A child of the main window; user-interface thread.
class DesktopIntegration : public QObject {
    Q_OBJECT
public:
    // The temp.ini key of the Options dialog's notification switch (on when absent).
    static constexpr const char *kNotifySection = "desktop";
    static constexpr const char *kNotifyKey = "notify";

    explicit DesktopIntegration(Tfm_main &main);
    ~DesktopIntegration() override;

    bool Connected() const;
    MprisService *Mpris() const { return m_mpris.get(); }

    // Reads what plays and passes it on; runs on a short timer and after each bus command.
    void Refresh();

private:
    Tfm_main &m_main;
    QString m_connectionName;
    PlayingItemReader m_reader;
    std::unique_ptr<MprisService> m_mpris;
    std::unique_ptr<TrackNotifier> m_notifier;
    QTimer *m_timer = nullptr;
};
