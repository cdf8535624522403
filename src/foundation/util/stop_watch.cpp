/*
 * Keeps the program clock as milliseconds since ProgramStart on the steady clock, with test
 * switches that reshape it. Fast pauses add skipped milliseconds instead of sleeping, a frozen
 * clock stops real time at the freeze moment, and a hold subtracts time that a test's counter says
 * should not count. GetTickCount adds SkippedMs to the held-back clock, while LineClockMs leaves
 * the skipped pauses out. Observers for pauses, run-out reply waits and line traffic sit behind
 * ObserverLock and are copied before being called.
 */
#include "foundation/util/stop_watch.h"

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace {

using TSteadyClock = std::chrono::steady_clock;

// Set during static initialisation, so every reading counts from program start.
const TSteadyClock::time_point ProgramStart = TSteadyClock::now();
std::atomic<int64_t> SkippedMs{0};
std::atomic<bool> FastPauses{false};
std::atomic<bool> Frozen{false};
std::atomic<int64_t> FrozenAtMs{0};
std::atomic<int64_t> PausedUs{0};
std::atomic<int> ReplyWaitPercent{100};
std::mutex ObserverLock;
std::function<void(int)> PauseObserver;
std::function<void()> ReplyWaitObserver;
std::function<void(const QString&, int64_t, int64_t)> LineObserver;

// Calls a test's observer outside the lock, so that it may set observers itself.
template <typename... TArgs>
void Notify(const std::function<void(TArgs...)>& Observed, TArgs... Args) {
    // The copy lets the observer run without ObserverLock held; an observer that calls a setter
    // would otherwise deadlock on this non-recursive mutex.
    std::function<void(TArgs...)> Observer;
    {
        const std::lock_guard Lock(ObserverLock);
        Observer = Observed;
    }
    if (Observer)
        Observer(Args...);
}

// The clock hold of tests: its count, the time it held back, when the clock was last read and how
// much of the count has been held back.
std::atomic<bool> HoldOn{false};
std::mutex HoldLock;
std::function<int64_t()> HeldMs;
std::atomic<int64_t> HeldBackMs{0};
int64_t LastReadMs = 0;
int64_t CountHeldBack = 0;

int64_t RealElapsedMs() {
    const auto Elapsed = TSteadyClock::now() - ProgramStart;
    return std::chrono::duration_cast<std::chrono::milliseconds>(Elapsed).count();
}

int64_t ClockMs() {
    // While frozen this returns the real time taken at the freeze. After unfreezing it returns the
    // real elapsed time again, which is never smaller.
    return Frozen ? FrozenAtMs.load() : RealElapsedMs();
}

// Read under the hold's lock, so that two threads reading at once never see it run backwards.
int64_t ClockMsWithoutHeldTime() {
    // Without a hold no shared state changes, so the lock is skipped; time held back earlier stays
    // subtracted.
    if (!HoldOn)
        return ClockMs() - HeldBackMs;
    std::lock_guard<std::mutex> Guard(HoldLock);
    const int64_t Ms = ClockMs();
    if (HeldMs) {
        // The count may run a little past Ms; that part is held back at the next read.
        const int64_t Hold = std::clamp<int64_t>(HeldMs() - CountHeldBack, 0, Ms - LastReadMs);
        CountHeldBack += Hold;
        HeldBackMs += Hold;
    }
    LastReadMs = Ms;
    return Ms - HeldBackMs;
}

}  // namespace

int64_t GetTickCount() {
    // SkippedMs moves the program clock on by every fast pause, so a time-out measured on it
    // passes without real waiting.
    return ClockMsWithoutHeldTime() + SkippedMs;
}

int64_t LineClockMs() {
    return ClockMsWithoutHeldTime();
}

void SleepMs(int Ms) {
    if (Ms <= 0)
        return;
    if (FastPauses) {
        SkippedMs += Ms;
        // Skipped pauses count in full toward PausedMs; real ones count by the time actually
        // slept, kept in microseconds so short sleeps do not round away.
        PausedUs += int64_t{Ms} * 1000;
        Notify(PauseObserver, Ms);
        std::this_thread::yield();
        return;
    }
    const TSteadyClock::time_point Start = TSteadyClock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(Ms));
    PausedUs +=
        std::chrono::duration_cast<std::chrono::microseconds>(TSteadyClock::now() - Start).count();
}

int64_t ReplyWaitMs(int64_t Ms) {
    if (Ms <= 0)
        return Ms;
    // Example: 25000 ms at 10 percent gives 2500, and 5 ms at 10 percent computes 0, which is
    // raised to 1. Zero and negative lengths pass through unscaled.
    return std::max<int64_t>(Ms * ReplyWaitPercent / 100, 1);
}

void ReplyWaitRanOut() {
    Notify(ReplyWaitObserver);
}

void LineBytesMoved(const QString& Port, int64_t Written, int64_t Read) {
    // The template arguments are spelled out because Port would otherwise deduce as QString,
    // clashing with the observer's const QString& parameter.
    Notify<const QString&, int64_t, int64_t>(LineObserver, Port, Written, Read);
}

void ProcessMessages() {
    // Without a QCoreApplication the call does nothing.
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}

void StopWatchTesting::SetFastPauses(bool On) {
    FastPauses = On;
}

void StopWatchTesting::SetFrozenClock(bool On) {
    // The freeze time is stored before Frozen is set, so a reader that sees the flag also sees its
    // time.
    if (On)
        FrozenAtMs = RealElapsedMs();
    Frozen = On;
}

void StopWatchTesting::SetClockHold(std::function<int64_t()> Held) {
    std::lock_guard<std::mutex> Guard(HoldLock);
    // Starting from the current clock and the counter's current value means only growth after this
    // call is held back.
    LastReadMs = ClockMs();
    CountHeldBack = Held ? Held() : 0;
    HoldOn = static_cast<bool>(Held);
    HeldMs = std::move(Held);
}

void StopWatchTesting::SetReplyWaitScale(int Percent) {
    ReplyWaitPercent = Percent;
}

void StopWatchTesting::SetReplyWaitObserver(std::function<void()> Observer) {
    const std::lock_guard Lock(ObserverLock);
    ReplyWaitObserver = std::move(Observer);
}

int64_t StopWatchTesting::PausedMs() {
    return PausedUs / 1000;
}

void StopWatchTesting::SetPauseObserver(std::function<void(int Ms)> Observer) {
    const std::lock_guard Lock(ObserverLock);
    PauseObserver = std::move(Observer);
}

void StopWatchTesting::SetLineObserver(
    std::function<void(const QString& Port, int64_t Written, int64_t Read)> Observer) {
    const std::lock_guard Lock(ObserverLock);
    LineObserver = std::move(Observer);
}
