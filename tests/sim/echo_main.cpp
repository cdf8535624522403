// A device that sends back every byte it receives: a first check of a serial setup by hand.
// Prints the path to open and serves until interrupted; --link PATH makes that path PATH.

#include "sim/pty_rig.h"
#include "sim/sim_program.h"

#include <memory>

namespace {

class TEchoPeer : public TSimPeer {
  public:
    void Receive(TPtyRig& Rig, const QByteArray& Bytes) override { Rig.Send(Bytes); }
};

}  // namespace

int main(int argc, char** argv) {
    const QString Link = TakeLinkOption(argc, argv);
    return ServeUntilInterrupted(std::make_shared<TEchoPeer>(), Link);
}
