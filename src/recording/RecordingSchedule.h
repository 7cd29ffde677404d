#pragma once

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <array>

// What the once-a-second timer does with the recording schedule and the automatic shutdown.
// The clock comes in as an argument and the actions go out through ScheduleTarget, so every
// rule is tested without waiting. QtCore only; user-interface thread.

// The schedule as the Options dialog's controls hold it.
struct ScheduleSettings {
    struct Window {
        bool enabled = false;
        QTime begin, end;
    };
    int mode = 0; // 0 disabled, 1 every day, 2 only on `day`
    QDate day;
    std::array<Window, 3> windows;
    bool shutdown = false; // "timeclose" "bclose" as stored
    QTime shutdownTime;
};

// What the timer looks at besides the schedule.
struct ScheduleConditions {
    bool streamPaused = false; // a paused internet stream holds schedule and shutdown
    bool busy = false;         // a conversion, a rip or CD playback skips the schedule only
};

class ScheduleTarget {
public:
    virtual ~ScheduleTarget() = default;
    virtual bool Recording() const = 0;
    virtual void StartRecording() = 0;
    virtual void StopRecording() = 0; // the general stop, called only while recording
    virtual bool PlayerPlaying() const = 0;
    virtual void StopPlayer() = 0;
    virtual void Shutdown() = 0;
};

class RecordingSchedule {
public:
    // One timer tick at `now`. A rule is due once for each second of local time passed since
    // the previous tick (that second included only at the first tick), so that a late or an
    // early timer neither misses a second nor fires twice in one. After a gap of more than
    // kCatchUpSeconds (sleep, a clock set forward) or a clock set back, only the second of
    // `now` counts.
    //
    // Within one due second the end rules run before the begin rules, so back-to-back windows
    // hand over to a new recording, and a window whose begin equals its end does nothing.
    void Tick(const ScheduleSettings &settings, const ScheduleConditions &conditions, const QDateTime &now,
              ScheduleTarget &target);

    static constexpr int kCatchUpSeconds = 60;

private:
    void RunSecond(const ScheduleSettings &settings, const QDateTime &second, ScheduleTarget &target) const;

    QDateTime m_last; // the second of the previous tick, invalid before the first
};
