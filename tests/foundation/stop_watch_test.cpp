/*
 * Checks that the millisecond clock of GetTickCount never runs backwards and that SleepMs waits,
 * that its fast-pause switch skips the wait, and that ProcessMessages runs queued Qt events.
 */
#include "foundation/stop_watch.h"

#include <gtest/gtest.h>

#include <QTimer>

TEST(StopWatch, ClockNeverGoesBackAndCountsMilliseconds) {
    int64_t Last = GetTickCount();
    EXPECT_GE(Last, 0);
    for (int i = 0; i < 1000; ++i) {
        const int64_t Now = GetTickCount();
        EXPECT_GE(Now, Last);
        Last = Now;
    }
    // SleepMs must let at least the requested 20 ms pass on the same clock.
    const int64_t Before = GetTickCount();
    SleepMs(20);
    EXPECT_GE(GetTickCount() - Before, 20);
}

TEST(StopWatch, FastPausesAdvanceTheClockWithoutWaiting) {
    // The switch is global state, so the test turns it off again at its end; with it on, 25000 ms
    // pass on the clock without a real wait.
    StopWatchTesting::SetFastPauses(true);
    const int64_t Before = GetTickCount();
    SleepMs(25000);
    EXPECT_GE(GetTickCount() - Before, 25000);
    StopWatchTesting::SetFastPauses(false);
}

TEST(StopWatch, ProcessMessagesHandlesPendingEvents) {
    bool Fired = false;
    // A zero-delay timer fires only once queued events are handled, so Fired shows that
    // ProcessMessages ran them.
    QTimer::singleShot(0, [&] { Fired = true; });
    ProcessMessages();
    EXPECT_TRUE(Fired);
}
