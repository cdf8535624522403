#pragma once

// The release of a simulated ESC's late reply, for a test's reply-wait observer
// (StopWatchTesting::SetReplyWaitObserver), which runs on the program's reading thread as it gives
// up on the reply.

#include "sim/esc_bootloader_sim.h"
#include "sim/pty_rig.h"

#include <chrono>
#include <thread>

// Releases Sim's late reply on Rig. StarvedAtGiveUp plays a busy machine on purpose: the program
// is kept from a processor as it gives up, past the time the reply was due, and again before it
// looks whether part of a reply came meanwhile.
inline void ReleaseLateAnswerAtGiveUp(TEscBootloaderSim& Sim, TPtyRig& Rig, bool StarvedAtGiveUp) {
    if (StarvedAtGiveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Sim.ReleaseLateAnswer(Rig);
    if (StarvedAtGiveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
}
