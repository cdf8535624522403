/*
 * Tests the tick clock and pause helpers together with their program-wide StopWatchTesting
 * switches. Fast pauses make SleepMs move the clock without waiting, a frozen clock moves only by
 * pauses, and a scale shortens reply waits. Each test puts back every switch it changes so that
 * later tests see the usual clock.
 */
#include "foundation/util/stop_watch.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <chrono>
#include <thread>

TEST(StopWatch, ClockNeverGoesBackAndCountsMilliseconds) {
    int64_t Last = GetTickCount();
    EXPECT_GE(Last, 0);
    for (int i = 0; i < 1000; ++i) {
        const int64_t Now = GetTickCount();
        EXPECT_GE(Now, Last);
        Last = Now;
    }
    const int64_t Before = GetTickCount();
    // PausedMs adds up the milliseconds spent in SleepMs.
    const int64_t PausedBefore = StopWatchTesting::PausedMs();
    SleepMs(20);
    EXPECT_GE(GetTickCount() - Before, 20);
    // The real time slept, which is never less than asked.
    EXPECT_GE(StopWatchTesting::PausedMs() - PausedBefore, 20);
}

TEST(StopWatch, FastPausesAdvanceTheClockWithoutWaiting) {
    StopWatchTesting::SetFastPauses(true);
    const int64_t Before = GetTickCount();
    const int64_t PausedBefore = StopWatchTesting::PausedMs();
    SleepMs(25000);
    EXPECT_GE(GetTickCount() - Before, 25000);
    // With fast pauses the count grows by exactly the amount asked, here 25000.
    EXPECT_EQ(StopWatchTesting::PausedMs() - PausedBefore, 25000);
    StopWatchTesting::SetFastPauses(false);
}

TEST(StopWatch, ProcessMessagesHandlesPendingEvents) {
    bool Fired = false;
    QTimer::singleShot(0, [&] { Fired = true; });
    ProcessMessages();
    EXPECT_TRUE(Fired);
}

TEST(StopWatch, FrozenClockMovesOnlyByPauses) {
    StopWatchTesting::SetFastPauses(true);
    StopWatchTesting::SetFrozenClock(true);
    const int64_t Frozen = GetTickCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(GetTickCount(), Frozen);
    SleepMs(30);
    EXPECT_EQ(GetTickCount(), Frozen + 30);
    StopWatchTesting::SetFrozenClock(false);
    EXPECT_GE(GetTickCount(), Frozen + 30);
    StopWatchTesting::SetFastPauses(false);
}

TEST(StopWatch, ReplyWaitsKeepTheirLengthUnlessATestScalesThem) {
    EXPECT_EQ(ReplyWaitMs(500), 500);
    StopWatchTesting::SetReplyWaitScale(10);
    // Waits are scaled by a percentage: scale 10 gives 500 * 10 / 100 = 50, and scale 100,
    // restored below, leaves waits unchanged.
    EXPECT_EQ(ReplyWaitMs(500), 50);
    // A wait is never scaled down to a mere look, nor a look up to a wait.
    EXPECT_EQ(ReplyWaitMs(5), 1);
    EXPECT_EQ(ReplyWaitMs(0), 0);
    StopWatchTesting::SetReplyWaitScale(100);
    EXPECT_EQ(ReplyWaitMs(500), 500);
}
