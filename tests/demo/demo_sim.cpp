// The simulated devices with ESCs that already hold a firmware and settings, for trying the
// program by hand: the plain simulators start with blank ESCs, which read as "Unknown ESC".
// Prints the path to open and serves until interrupted.
//   demo_sim fc [--bench]   a flight controller, four ESCs behind its passthrough; --bench puts
//                           the quad on a motor bench with DShot telemetry (the Motors page)
//   demo_sim four-way       a 4-way interface adapter with four ESCs
//   demo_sim bootloader     one ESC in its bootloader (for the USB/Com interface);
//                           3 s after its firmware is started (the program does so on
//                           Disconnect) it is back in its bootloader, as after a power cycle
//   --link PATH             (before or after the above) the path to open is PATH
//   demo_sim keys           prints a cipher key file of made-up keys instead
// The settings are stored plain, so reading them needs no key file; the program enciphers every
// section it writes, which needs one: the made-up keys serve the demo ESCs.

#include "demo/demo_devices.h"
#include "foundation/cipher/cipher_key_folder.h"
#include "sim/sim_program.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

int Usage(const char* Program) {
    std::fprintf(stderr, "usage: %s [--link PATH] fc [--bench] | four-way | bootloader | keys\n",
                 Program);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const QString Link = TakeLinkOption(argc, argv);
    if (argc < 2)
        return Usage(argv[0]);
    const bool Bench = argc == 3 && std::strcmp(argv[2], "--bench") == 0;
    if (std::strcmp(argv[1], "fc") == 0 && (argc == 2 || Bench))
        return ServeUntilInterrupted(DemoFlightController(Bench), Link);
    if (argc != 2)
        return Usage(argv[0]);
    if (std::strcmp(argv[1], "four-way") == 0)
        return ServeUntilInterrupted(DemoFourWayAdapter(), Link);
    if (std::strcmp(argv[1], "bootloader") == 0)
        return ServeUntilInterrupted(DemoBootloaderEsc(), Link);
    if (std::strcmp(argv[1], "keys") == 0) {
        std::fputs(TestKeyFileText().constData(), stdout);
        return 0;
    }
    return Usage(argv[0]);
}
