#pragma once

// The firmware state of the current ESC, derived from its settings as last read. It decides
// whether settings may be written and what a flash offers.

#include <cstdint>

enum TFlashState : uint8_t {
    _FlashStateReadFailed,
    _FlashStateUnknown,
    _FlashStateErased,
    _FlashStateVorlek,
    _FlashStateUnsupportedRev,
    _FlashStateUnsupportedMCU,
    // Reserved: nothing produces these three.
    _FlashStatePriorRevNeedUpdate,
    _FlashStateRevRemovedNeedUpdate,
    _FlashStateRevForESCRemovedNeedUpdate,
    _FlashStatePriorFlashFailed,
    _FlashIsWrongReleaseKind,
    // Stored enciphered and unreadable here (the key file is missing, unusable or holds other
    // keys): neither damaged nor known, so nothing that changes the ESC is offered.
    _FlashStateKeyMissing,
};
