#include "sim/sim_program.h"

#include "sim/pty_rig.h"

#include <csignal>
#include <cstdio>
#include <utility>

int ServeUntilInterrupted(std::shared_ptr<TSimPeer> Peer) {
    sigset_t Stop;
    sigemptyset(&Stop);
    sigaddset(&Stop, SIGINT);
    sigaddset(&Stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &Stop, nullptr);  // before the rig's thread starts
    TPtyRig Rig(std::move(Peer));
    std::printf("%s\n", qPrintable(Rig.DevicePath()));
    std::fflush(stdout);
    int Signal = 0;
    sigwait(&Stop, &Signal);
    return 0;
}
