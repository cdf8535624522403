#pragma once

// The copy and the compare with which the flash and the kept settings carry an ESC's settings
// whole: the copy keeps how they were read, the compare takes every group, name included.

#include "foundation/settings/vorlek.h"

inline const TVorlekCopyOptions FullCopy = {CopyStatus, CopyBootlRev};

inline bool SameAllGroups(const TVorlek& A, const TVorlek& B) {
    return A.Compare(&B, true, true, true, true, true, true, false);
}
