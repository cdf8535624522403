// A simulated Arduino board in its STK500 version 1 bootloader, for pointing the real program at
// by hand. Prints the path to open and serves until interrupted.
//   --mega1280   an ATmega1280 (128 KB) instead of an ATmega328P (32 KB)
//   --link PATH  the path to open is PATH

#include "sim/sim_program.h"
#include "sim/stk500v1_sim.h"

#include <cstdio>
#include <cstring>
#include <memory>

int main(int argc, char** argv) {
    const QString Link = TakeLinkOption(argc, argv);
    TStk500v1SimConfig Config;
    for (int Index = 1; Index < argc; ++Index) {
        if (std::strcmp(argv[Index], "--mega1280") == 0) {
            Config.Signature = {0x1E, 0x97, 0x03};
            Config.FlashSize = 131072;
            Config.BootSize = 4096;
            Config.EepromSize = 4096;
        } else {
            std::fprintf(stderr, "usage: %s [--mega1280] [--link PATH]\n", argv[0]);
            return 2;
        }
    }
    return ServeUntilInterrupted(std::make_shared<TStk500v1Sim>(Config), Link);
}
