/*
 * Turns uneven timer ticks into whole seconds of local time and applies the shutdown and window
 * rules to each. Tick works out which seconds have passed and hands them in order to RunSecond.
 * Actions go out through the target, which is asked for its state again before each stop.
 */
#include "recording/RecordingSchedule.h"

#include <vector>

namespace {

// Drops the milliseconds; with them, 10:00:00.900 to 10:00:01.100 would count as 0 seconds and the
// new second would be missed.
QDateTime ToSecond(const QDateTime &t) {
    QDateTime s = t;
    s.setTime(QTime(t.time().hour(), t.time().minute(), t.time().second()));
    return s;
}

bool SameSecond(const QTime &a, const QTime &b) {
    return a.isValid() && b.isValid() && a.hour() == b.hour() && a.minute() == b.minute() && a.second() == b.second();
}

} // namespace

void RecordingSchedule::Tick(const ScheduleSettings &settings, const ScheduleConditions &conditions,
                             const QDateTime &now, ScheduleTarget &target) {
    const QDateTime current = ToSecond(now);
    std::vector<QDateTime> due;
    const qint64 gap = m_last.isValid() ? m_last.secsTo(current) : -1;
    // From 10:00:00 to 10:00:03 the gap is 3, so :01, :02 and :03 are due. A gap of 61 or -5
    // leaves only the current second, a gap of 0 none.
    if (gap > 0 && gap <= kCatchUpSeconds) {
        for (qint64 i = 1; i <= gap; ++i)
            due.push_back(m_last.addSecs(i));
    } else if (gap != 0) {
        due.push_back(current);
    }
    if (gap != 0)
        m_last = current;
    // m_last has already moved on, so seconds that pass during a pause are not made up afterwards.
    if (conditions.streamPaused)
        return;
    for (const QDateTime &second : due) {
        if (settings.shutdown && SameSecond(second.time(), settings.shutdownTime))
            target.Shutdown();
        if (!conditions.busy)
            RunSecond(settings, second, target);
    }
}

void RecordingSchedule::RunSecond(const ScheduleSettings &settings, const QDateTime &second,
                                  ScheduleTarget &target) const {
    if (settings.mode != 1 && settings.mode != 2)
        return;
    if (settings.mode == 2 && second.date() != settings.day)
        return;
    const QTime t = second.time();
    auto active = [](const ScheduleSettings::Window &w) {
        return w.enabled && !SameSecond(w.begin, w.end);
    };
    for (const auto &w : settings.windows)
        if (active(w) && SameSecond(t, w.end) && target.Recording())
            target.StopRecording();
    for (const auto &w : settings.windows) {
        if (!active(w) || !SameSecond(t, w.begin))
            continue;
        if (target.Recording())
            target.StopRecording();
        if (target.PlayerPlaying())
            target.StopPlayer();
        target.StartRecording();
    }
}
