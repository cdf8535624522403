// A simulated Arduino Mega 2560 in its STK500 version 2 bootloader, for pointing the real program
// at by hand. Prints the path to open and serves until interrupted.
//   --no-echo   signature bytes come back as 0, 0, 0, value instead of a real SPI shift's echo
//   --locked    a locked chip: programming changes nothing, flash reads give 0x00
//   --link PATH the path to open is PATH
// A flash block of an odd byte count hangs it, as the real bootloader; SIGUSR1 restarts it.

#include "sim/sim_program.h"
#include "sim/stk500v2_sim.h"

#include <cstdio>
#include <cstring>
#include <memory>

int main(int argc, char** argv) {
    const QString Link = TakeLinkOption(argc, argv);
    TStk500v2SimConfig Config;
    bool Locked = false;
    for (int Index = 1; Index < argc; ++Index) {
        if (std::strcmp(argv[Index], "--no-echo") == 0) {
            Config.SpiEcho = false;
        } else if (std::strcmp(argv[Index], "--locked") == 0) {
            Locked = true;
        } else {
            std::fprintf(stderr, "usage: %s [--no-echo] [--locked] [--link PATH]\n", argv[0]);
            return 2;
        }
    }
    auto Sim = std::make_shared<TStk500v2Sim>(Config);
    Sim->SetLocked(Locked);
    return ServeUntilInterrupted(Sim, Link);
}
