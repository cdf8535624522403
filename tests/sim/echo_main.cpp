// A device that sends back every byte it receives: a first check of a serial setup by hand.
// Prints the path to open and serves until interrupted.

#include "sim/pty_rig.h"

#include <csignal>
#include <cstdio>
#include <memory>

namespace {

class TEchoPeer : public TSimPeer {
  public:
    void Receive(TPtyRig& Rig, const QByteArray& Bytes) override { Rig.Send(Bytes); }
};

}  // namespace

int main() {
    sigset_t Stop;
    sigemptyset(&Stop);
    sigaddset(&Stop, SIGINT);
    sigaddset(&Stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &Stop, nullptr);  // before the rig's thread starts
    TPtyRig Rig(std::make_shared<TEchoPeer>());
    std::printf("%s\n", qPrintable(Rig.DevicePath()));
    std::fflush(stdout);
    int Signal = 0;
    sigwait(&Stop, &Signal);
    return 0;
}
