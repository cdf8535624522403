#pragma once

// The program clock held on a simulated device's line: time passes on it only while the device
// owes the program nothing, so a busy machine that starves the device's thread, or keeps bytes on
// their way inside the kernel, is not taken for a device that is late or silent.

#include "foundation/util/stop_watch.h"
#include "sim/pty_rig.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <utility>

// The clock holds for the time Rig owes the line, and for the whole time between two reads of the
// clock when Also answers true at the second; the rig hears of every byte the program moves on its
// line. Until ReleaseProgramClock or the next hold.
inline void HoldProgramClock(TPtyRig& Rig, std::function<bool()> Also = {}) {
    StopWatchTesting::SetLineObserver([&Rig](const QString& Port, int64_t Written, int64_t Read) {
        if (Port == Rig.DevicePath() || Port == Rig.SlavePath())
            Rig.ProgramMoved(Written, Read);
    });
    Rig.CountProgramFromNow();
    using TClock = std::chrono::steady_clock;
    StopWatchTesting::SetClockHold([&Rig, Also = std::move(Also), Held = int64_t{0},
                                    RigOwed = Rig.OwedMs(), Asked = TClock::now()]() mutable {
        const TClock::time_point Now = TClock::now();
        const int64_t Since =
            std::chrono::duration_cast<std::chrono::milliseconds>(Now - Asked).count();
        const int64_t Owed = Rig.OwedMs();
        Held += (Also && Also()) ? std::max(Owed - RigOwed, Since) : Owed - RigOwed;
        RigOwed = Owed;
        Asked = Now;
        return Held;
    });
}

inline void ReleaseProgramClock() {
    StopWatchTesting::SetClockHold({});
    StopWatchTesting::SetLineObserver({});
}
