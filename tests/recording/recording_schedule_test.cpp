/*
 * Feeds a RecordingSchedule made-up clock readings and checks which calls it makes on its target,
 * and in what order. No real timer runs: a test passes settings, conditions and a time to Tick,
 * and FakeTarget logs each action and keeps the recording and playing flags up to date. The order
 * of ticks matters, because what fires depends on the seconds that lie between one tick and the
 * one before it. Most rules are rows of one table, each run with its own schedule and target; the
 * effect of a pause has a test to itself.
 */
#include "recording/RecordingSchedule.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace {

// The actions change the flags that Recording and PlayerPlaying report, so a later question from
// the schedule sees the effect of an earlier call. Each action also appends its name to events,
// which makes the order of calls testable. Shutdown only logs, so a row can go on ticking after
// it.
class FakeTarget : public ScheduleTarget {
public:
    bool recording = false;
    bool playing = false;
    QStringList events;

    bool Recording() const override { return recording; }
    void StartRecording() override {
        recording = true;
        events << "start";
    }
    void StopRecording() override {
        recording = false;
        events << "stop";
    }
    bool PlayerPlaying() const override { return playing; }
    void StopPlayer() override {
        playing = false;
        events << "stopPlayer";
    }
    void Shutdown() override { events << "shutdown"; }
};

// A fixed date keeps the special-day rows independent of the real calendar. Ticks without a day
// offset fall on it.
const QDate kToday(2026, 5, 20);

// The time must carry its milliseconds, as in "10:00:00.500". A text that does not match the
// format gives an invalid QTime, which QDateTime turns into midnight.
QDateTime At(const char *time, int dayOffset = 0) {
    return QDateTime(kToday.addDays(dayOffset), QTime::fromString(QString::fromLatin1(time), "HH:mm:ss.zzz"));
}

// Mode 1 is the every-day schedule. The windows fill the slots from 0 in the order given, each one
// ticked; for the back-to-back row, 11:00 to 12:00 lands in slot 0 and 10:00 to 11:00 in slot 1.
// The index is not checked, so the list must not be longer than the slots.
ScheduleSettings EveryDay(std::initializer_list<std::pair<const char *, const char *>> windows) {
    ScheduleSettings s;
    s.mode = 1;
    int k = 0;
    for (const auto &[begin, end] : windows)
        s.windows[size_t(k++)] = {true, QTime::fromString(begin, "HH:mm:ss"), QTime::fromString(end, "HH:mm:ss")};
    return s;
}

// One clock reading; day counts whole days from kToday, so 1 is 21 May 2026.
struct Tick {
    const char *time;
    int day = 0;
};

struct Case {
    const char *name;
    ScheduleSettings settings;
    std::vector<Tick> ticks;
    bool recordingBefore = false;
    bool playingBefore = false;
    // In the rows the first flag stands for the paused stream and the second for busy.
    ScheduleConditions conditions{};
    QStringList expected;
    bool recordingAfter;
};

} // namespace

TEST(RecordingSchedule, Rules) {
    // The variants below are copies that differ in one respect, so the window stays 10:00:00 to
    // 10:00:05 and a differing result comes from that respect alone.
    ScheduleSettings special = EveryDay({{"10:00:00", "10:00:05"}});
    special.mode = 2;
    special.day = kToday;
    ScheduleSettings past = special;
    past.day = kToday.addDays(-1);
    ScheduleSettings disabled = EveryDay({{"10:00:00", "10:00:05"}});
    disabled.mode = 0;
    ScheduleSettings unchecked = EveryDay({{"10:00:00", "10:00:05"}});
    unchecked.windows[0].enabled = false;
    ScheduleSettings shutdown = EveryDay({{"10:00:00", "10:00:05"}});
    shutdown.shutdown = true;
    // Two seconds into the window, so a row can tell the begin second from the shutdown second.
    shutdown.shutdownTime = QTime(10, 0, 2);
    ScheduleSettings shutdownOff = shutdown;
    shutdownOff.shutdown = false;

    // A row opens with a tick on a second where nothing is due. In the first one, the tick at
    // 10:00:00.900 reaches the begin second and starts, those at 01.900 and 04.900 do nothing, and
    // 05.900 stops.
    const Case cases[] = {
        {"begin then end", EveryDay({{"10:00:00", "10:00:05"}}),
         {{"09:59:59.900"}, {"10:00:00.900"}, {"10:00:01.900"}, {"10:00:04.900"}, {"10:00:05.900"}},
         false, false, {}, {"start", "stop"}, false},
        // A tick that comes late still sees the second it skipped; one that comes early does
        // not fire twice.
        {"late timer", EveryDay({{"10:00:00", "10:00:05"}}), {{"09:59:59.000"}, {"10:00:01.500"}},
         false, false, {}, {"start"}, true},
        {"two ticks in the begin second", EveryDay({{"10:00:00", "10:00:05"}}),
         {{"09:59:59.990"}, {"10:00:00.010"}, {"10:00:00.990"}}, false, false, {}, {"start"}, true},
        {"begin equals end", EveryDay({{"10:00:00", "10:00:00"}}), {{"09:59:59.500"}, {"10:00:00.500"}},
         false, false, {}, {}, false},
        // Window 2 ends where window 1 begins: its recording ends and window 1's starts.
        {"back to back windows", EveryDay({{"11:00:00", "12:00:00"}, {"10:00:00", "11:00:00"}}),
         {{"10:59:59.500"}, {"11:00:00.500"}, {"11:00:01.500"}}, true, false, {}, {"stop", "start"}, true},
        {"begin while recording", EveryDay({{"10:00:00", "10:00:05"}}), {{"09:59:59.500"}, {"10:00:00.500"}},
         true, false, {}, {"stop", "start"}, true},
        {"begin stops the player", EveryDay({{"10:00:00", "10:00:05"}}), {{"09:59:59.500"}, {"10:00:00.500"}},
         false, true, {}, {"stopPlayer", "start"}, true},
        {"end with nothing recording", EveryDay({{"09:00:00", "10:00:00"}}), {{"09:59:59.500"}, {"10:00:00.500"}},
         false, false, {}, {}, false},
        {"special day today", special, {{"09:59:59.500"}, {"10:00:00.500"}}, false, false, {}, {"start"}, true},
        {"special day in the past", past, {{"09:59:59.500"}, {"10:00:00.500"}, {"09:59:59.500", 1}, {"10:00:00.500", 1}},
         false, false, {}, {}, false},
        {"disabled schedule", disabled, {{"09:59:59.500"}, {"10:00:00.500"}}, false, false, {}, {}, false},
        {"unchecked window", unchecked, {{"09:59:59.500"}, {"10:00:00.500"}}, false, false, {}, {}, false},
        // A clock set forward by more than the catch-up span fires only on its own second.
        {"clock jump", EveryDay({{"10:00:00", "11:00:00"}}), {{"09:00:00.500"}, {"10:00:30.500"}},
         false, false, {}, {}, false},
        {"paused stream holds everything", shutdown, {{"09:59:59.500"}, {"10:00:00.500"}, {"10:00:02.500"}},
         false, false, {true, false}, {}, false},
        {"busy skips the schedule, not the shutdown", shutdown,
         {{"09:59:59.500"}, {"10:00:00.500"}, {"10:00:01.500"}, {"10:00:02.500"}}, false, false, {false, true},
         {"shutdown"}, false},
        {"shutdown every day", shutdown,
         {{"10:00:01.500"}, {"10:00:02.500"}, {"10:00:01.500", 1}, {"10:00:02.500", 1}}, false, false, {false, true},
         {"shutdown", "shutdown"}, false},
        {"shutdown switched off", shutdownOff, {{"10:00:01.500"}, {"10:00:02.500"}}, false, false, {false, true},
         {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The schedule remembers earlier ticks, so sharing one between rows would let the last
        // time of one row decide what the next row fires.
        RecordingSchedule schedule;
        FakeTarget target;
        // Set directly rather than through StartRecording, so the starting state leaves no entry
        // in events.
        target.recording = c.recordingBefore;
        target.playing = c.playingBefore;
        for (const Tick &t : c.ticks)
            schedule.Tick(c.settings, c.conditions, At(t.time, t.day), target);
        EXPECT_EQ(target.events, c.expected) << target.events.join(',').toStdString();
        EXPECT_EQ(target.recording, c.recordingAfter);
    }
}

// Once the paused stream resumes, the seconds that passed meanwhile do not fire late.
TEST(RecordingSchedule, SecondsHeldByAPauseDoNotFireLater) {
    RecordingSchedule schedule;
    FakeTarget target;
    const ScheduleSettings s = EveryDay({{"10:00:00", "10:00:05"}});
    // Without the middle tick this would be the late-timer row, where the jump from 09:59:59 to
    // 10:00:01 does start a recording. The tick held by the pause must therefore still use up the
    // second 10:00:00, leaving only 10:00:01 for the third tick.
    schedule.Tick(s, {}, At("09:59:59.500"), target);
    schedule.Tick(s, {true, false}, At("10:00:00.500"), target);
    schedule.Tick(s, {}, At("10:00:01.500"), target);
    EXPECT_TRUE(target.events.isEmpty());
}
