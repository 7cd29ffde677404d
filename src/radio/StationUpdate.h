#pragma once

#include "radio/StationDirectory.h"

#include <QObject>
#include <atomic>
#include <thread>

class SettingsStore;

namespace StationDirectory {

// What the update reads from the settings store ([StationDirectory] in temp.ini).
struct Settings {
    QString base = QStringLiteral("https://de1.api.radio-browser.info");
    QString codec = QStringLiteral("MP3"); // empty: any codec
    int limit = 20;                        // stations per search
    int timeoutMs = 15000;                 // each search, connect included
};
Settings ReadSettings(const SettingsStore *store);

// The search address, or empty with `error` when the base is not an https address (plain
// http is accepted for this machine only: a directory on the loopback interface).
QByteArray SearchUrl(const Settings &settings, const QString &tag, QString *error);

} // namespace StationDirectory

// One run of the update. Start() runs the searches in turn on a worker thread that touches no
// widget and no file; Progress and Finished arrive on the thread that owns the object. The
// caller writes the stations (Finished hands them over) only when the whole run succeeded.
class StationUpdate : public QObject {
    Q_OBJECT
public:
    explicit StationUpdate(StationDirectory::Settings settings, QObject *parent = nullptr);
    ~StationUpdate() override; // cancels and waits for the worker

    void Start(); // once per object
    // Stops the worker within a few tens of milliseconds and waits for it; no Finished follows.
    void Cancel();

signals:
    void Progress(int done, int total, const QString &tag);
    // `error` empty: success, with every storable station in search order (duplicates across
    // searches included; the station file drops them).
    void Finished(const QString &error, const std::vector<StationRecord> &stations);

private:
    void Run();

    StationDirectory::Settings m_settings;
    std::atomic<bool> m_cancel{false};
    std::thread m_worker;
};
