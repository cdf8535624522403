#pragma once

// How long the calling thread has waited for a processor while it could have run (the kernel's
// schedstat), so that a test bounding how long a call took leaves out the time a busy machine kept
// the call from running. 0 where the kernel does not tell.

#include <cstdint>
#include <fstream>

inline int64_t ThreadRunDelayMs() {
    std::ifstream Stat("/proc/thread-self/schedstat");
    int64_t RunNs = 0;
    int64_t WaitNs = 0;
    if (!(Stat >> RunNs >> WaitNs))
        return 0;
    return WaitNs / 1000000;
}
