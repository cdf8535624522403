#include "operations/server/wall_clock.h"

#include <limits>
#include <utility>

namespace {

TWallClock& CurrentClock() {
    static TWallClock Clock;
    return Clock;
}

}  // namespace

QDateTime WallClockNow() {
    const TWallClock& Clock = CurrentClock();
    return Clock ? Clock() : QDateTime::currentDateTime();
}

TWallClock SetWallClock(TWallClock Clock) {
    return std::exchange(CurrentClock(), std::move(Clock));
}

int64_t SecondsBetween(const QDateTime& Earlier, const QDateTime& Later) {
    if (!Earlier.isValid() || !Later.isValid())
        return std::numeric_limits<int32_t>::max();
    // Between, either way: a clock turned back must not make an old check or download look new
    // for as long as it was turned back.
    const int64_t Seconds = Earlier.secsTo(Later);
    return Seconds < 0 ? -Seconds : Seconds;
}
