// A simulated flight controller for a first check by hand: prints the path to open and serves
// until interrupted.

#include "sim/flight_ctrl_sim.h"
#include "sim/pty_rig.h"

#include <csignal>
#include <cstdio>
#include <memory>

int main() {
    sigset_t Stop;
    sigemptyset(&Stop);
    sigaddset(&Stop, SIGINT);
    sigaddset(&Stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &Stop, nullptr);  // before the rig's thread starts
    TPtyRig Rig(std::make_shared<TFlightCtrlSim>());
    std::printf("%s\n", qPrintable(Rig.DevicePath()));
    std::fflush(stdout);
    int Signal = 0;
    sigwait(&Stop, &Signal);
    return 0;
}
