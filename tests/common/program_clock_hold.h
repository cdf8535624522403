#pragma once

// The program clock held on a simulated device's line: time passes on it only while the device
// owes the program nothing, so a busy machine that starves the device's thread, or keeps bytes on
// their way inside the kernel, is not taken for a device that is late or silent.

#include "foundation/util/stop_watch.h"
#include "sim/pty_rig.h"

#include <functional>
#include <utility>

// The clock holds while Rig owed the line since it was last read, or Also answers true; the rig
// hears of every byte the program moves on its line. Until ReleaseProgramClock or the next hold.
inline void HoldProgramClock(TPtyRig& Rig, std::function<bool()> Also = {}) {
    StopWatchTesting::SetLineObserver([&Rig](const QString& Port, int64_t Written, int64_t Read) {
        if (Port == Rig.DevicePath() || Port == Rig.SlavePath())
            Rig.ProgramMoved(Written, Read);
    });
    Rig.CountProgramFromNow();
    StopWatchTesting::SetClockHold(
        [&Rig, Also = std::move(Also)] { return Rig.OwedSinceAsked() || (Also && Also()); });
}

inline void ReleaseProgramClock() {
    StopWatchTesting::SetClockHold({});
    StopWatchTesting::SetLineObserver({});
}
