/*
 * Drives a task that polls a busy test until it answers false or its bound of polls runs out, then
 * hands its done callback a count; Stop ends it without the callback.
 */
#include "app/main_window/poll_task.h"

#include <gtest/gtest.h>

#include <QTest>

namespace {

TEST(PollTask, EndsWhenNoLongerBusy) {
    TPollTask Task;
    int Polls = 0;
    int Counter = 0;
    // Polls 1 and 2 answer busy and poll 3 does not, so done gets 3.
    Task.Start([&] { return ++Polls < 3; }, 20, [&](int Done) { Counter = Done; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return Counter != 0; }, 2000));
    EXPECT_EQ(Polls, 3);
    EXPECT_EQ(Counter, 3);
    EXPECT_FALSE(Task.Running());
}

TEST(PollTask, GivesUpAfterItsBound) {
    TPollTask Task;
    int Polls = 0;
    int Counter = 0;
    // Always busy: five polls spend the bound of 5, and done gets 6.
    Task.Start([&] { return ++Polls > 0; }, 5, [&](int Done) { Counter = Done; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return Counter != 0; }, 3000));
    EXPECT_EQ(Polls, 5);
    EXPECT_EQ(Counter, 6);  // above the bound: the caller knows it gave up
}

TEST(PollTask, StopEndsWithoutDone) {
    TPollTask Task;
    bool Done = false;
    Task.Start([] { return true; }, 0, [&](int) { Done = true; });
    Task.Stop();
    QTest::qWait(3 * TPollTask::cPollIntervalMs);
    EXPECT_FALSE(Done);
    EXPECT_FALSE(Task.Running());
}

}  // namespace
