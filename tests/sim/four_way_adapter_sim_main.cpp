// A 4-way interface adapter with ESCs on channels 1, 2 and 4, for pointing the program at by
// hand. Prints the path to open and serves until interrupted.
//
// Options: --baud N paces the line at N bit/s; --echo makes it a one-wire line; --link PATH
// makes the path to open PATH.

#include "sim/four_way_adapter_sim.h"
#include "sim/sim_program.h"

#include <cstdlib>
#include <cstring>
#include <memory>

int main(int argc, char** argv) {
    const QString Link = TakeLinkOption(argc, argv);
    auto Adapter = std::make_shared<TFourWayAdapterSim>();
    for (int Arg = 1; Arg < argc; ++Arg) {
        if (std::strcmp(argv[Arg], "--baud") == 0 && Arg + 1 < argc)
            Adapter->SetLineBaudrate(std::atoi(argv[++Arg]));
        else if (std::strcmp(argv[Arg], "--echo") == 0)
            Adapter->SetEcho(true);
    }
    TFourWayAdapterEngine& Engine = Adapter->Engine();
    Engine.SetChannelCount(4);
    TSimEsc Silent;
    Silent.Presence = TSimEsc::Silent;
    Engine.SetEsc(2, Silent);
    TSimEsc Other;
    Other.UniqueId = QByteArray::fromHex("a1a2a3a4a5a6a7a8a9aaabacadaeafb0");
    Engine.SetEsc(3, Other);
    return ServeUntilInterrupted(Adapter, Link);
}
