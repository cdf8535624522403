// A simulated ESC in its bootloader, for pointing the real program at by hand. Prints the path
// to open and serves until interrupted.
//   --64k        an ESC with 64 KB of flash (STM32G071) instead of 32 KB (STM32F031)
//   --two-wire   the line does not echo
//   --baud N     paces the line at N bit/s
//   --power-cycle MS  once its firmware is started (the program does so on Disconnect), the
//                ESC is back in its bootloader after MS (default 3000; -1: it stays in the
//                firmware), as a real ESC after a power cycle; SIGUSR1 power-cycles it at once
//   --link PATH  the path to open is PATH

#include "sim/esc_bootloader_sim.h"
#include "sim/sim_program.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

int main(int argc, char** argv) {
    const QString Link = TakeLinkOption(argc, argv);
    TEscSimConfig Config;
    Config.AppRunsMs = EscSimPowerCycleMs;
    int Baudrate = 0;
    for (int Index = 1; Index < argc; ++Index) {
        if (std::strcmp(argv[Index], "--64k") == 0) {
            Config.FlashSize = 65536;
            Config.PageSize = 2048;
            Config.McuId = 0x4706;
            Config.UniqueIdAddress = 0xFD90;
        } else if (std::strcmp(argv[Index], "--two-wire") == 0) {
            Config.OneWire = false;
        } else if (std::strcmp(argv[Index], "--baud") == 0 && Index + 1 < argc) {
            Baudrate = std::atoi(argv[++Index]);
        } else if (std::strcmp(argv[Index], "--power-cycle") == 0 && Index + 1 < argc) {
            Config.AppRunsMs = std::atoi(argv[++Index]);
        } else {
            std::fprintf(
                stderr,
                "usage: %s [--64k] [--two-wire] [--baud N] [--power-cycle MS] [--link PATH]\n",
                argv[0]);
            return 2;
        }
    }
    auto Sim = std::make_shared<TEscBootloaderSim>(Config);
    Sim->SetLineBaudrate(Baudrate);
    return ServeUntilInterrupted(Sim, Link);
}
