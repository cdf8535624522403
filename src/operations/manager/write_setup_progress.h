#pragma once

// How far a settings write came (setup_write.cpp): what its report, the box after it and the
// re-check go by.

#include "operations/manager/kept_settings_file.h"

#include <QString>

struct TWriteSetupProgress {
    // The flash the ESC needed took over, or the user declined to transform the settings to the
    // ESC's revision: the write ends without its report and re-check.
    bool EndsUnreported = false;
    // The section went to the ESC, with the settings kept until they are read back.
    bool SectionSent = false;
    bool Kept = false;
    // The set that holds the settings sent: this write's own, or the set written back.
    TKeptRef KeptSet;
    // Why the ESC does not hold the settings sent; empty unless the write failed there.
    QString SentFailure;
    // The user chose the flash the ESC needed instead of the write.
    bool Flashed = false;
};
