#include "foundation/util/stop_watch.h"

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace {

using TSteadyClock = std::chrono::steady_clock;

const TSteadyClock::time_point ProgramStart = TSteadyClock::now();
std::atomic<int64_t> SkippedMs{0};
std::atomic<bool> FastPauses{false};
std::atomic<bool> Frozen{false};
std::atomic<int64_t> FrozenAtMs{0};
std::atomic<int64_t> PausedUs{0};
std::mutex ObserverLock;
std::function<void(int)> PauseObserver;

void ObservePause(int Ms) {
    std::function<void(int)> Observer;
    {
        const std::lock_guard Lock(ObserverLock);
        Observer = PauseObserver;
    }
    if (Observer)
        Observer(Ms);
}

int64_t RealElapsedMs() {
    const auto Elapsed = TSteadyClock::now() - ProgramStart;
    return std::chrono::duration_cast<std::chrono::milliseconds>(Elapsed).count();
}

}  // namespace

int64_t GetTickCount() {
    return (Frozen ? FrozenAtMs.load() : RealElapsedMs()) + SkippedMs;
}

void SleepMs(int Ms) {
    if (Ms <= 0)
        return;
    if (FastPauses) {
        SkippedMs += Ms;
        PausedUs += int64_t{Ms} * 1000;
        ObservePause(Ms);
        std::this_thread::yield();
        return;
    }
    const TSteadyClock::time_point Start = TSteadyClock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(Ms));
    PausedUs +=
        std::chrono::duration_cast<std::chrono::microseconds>(TSteadyClock::now() - Start).count();
}

void ProcessMessages() {
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}

void StopWatchTesting::SetFastPauses(bool On) {
    FastPauses = On;
}

void StopWatchTesting::SetFrozenClock(bool On) {
    if (On)
        FrozenAtMs = RealElapsedMs();
    Frozen = On;
}

int64_t StopWatchTesting::PausedMs() {
    return PausedUs / 1000;
}

void StopWatchTesting::SetPauseObserver(std::function<void(int Ms)> Observer) {
    const std::lock_guard Lock(ObserverLock);
    PauseObserver = std::move(Observer);
}
