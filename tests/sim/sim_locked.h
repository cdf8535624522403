#pragma once

// The lock of a simulator's state, which the rig's thread and the test's thread share, and the
// copy of a value taken under it that the simulators' getters give.

#include <mutex>

class TSimLocked {
  protected:
    template <typename T>
    T Locked(const T& Field) const {
        std::lock_guard<std::mutex> Guard(FLock);
        return Field;
    }

    mutable std::mutex FLock;
};
