#pragma once

// The date and time the server rules measure their ages on (180 s between status checks, an hour
// for the firmware list and a downloaded file). Tests replace it to step across those ages.

#include <QDateTime>

#include <functional>

using TWallClock = std::function<QDateTime()>;

QDateTime WallClockNow();
// Installs the clock and returns the one it replaces; an empty function restores the system's.
TWallClock SetWallClock(TWallClock Clock);
// Whole seconds between the two, whichever is later; a null one lies far in the past.
int64_t SecondsBetween(const QDateTime& Earlier, const QDateTime& Later);
