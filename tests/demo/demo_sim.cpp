// The simulated devices with ESCs that already hold a firmware and settings, for trying the
// program by hand: the plain simulators start with blank ESCs, which read as "Unknown ESC".
// Prints the path to open and serves until interrupted.
//   demo_sim fc [--bench]   a flight controller, four ESCs behind its passthrough; --bench puts
//                           the quad on a motor bench with DShot telemetry (the Motors page)
//   demo_sim four-way       a 4-way interface adapter with four ESCs
//   demo_sim bootloader     one ESC in its bootloader (STM32F031, for the USB/Com interface);
//                           3 s after its firmware is started (the program does so on
//                           Disconnect) it is back in its bootloader, as after a power cycle
//   --link PATH             (before or after the above) the path to open is PATH
//   demo_sim keys           prints a cipher key file of made-up keys instead
// The settings are stored plain, so reading them needs no key file; the program enciphers every
// section it writes, which needs one: the made-up keys serve the demo ESCs.

#include "demo/demo_escs.h"
#include "foundation/cipher/cipher_key_folder.h"
#include "sim/esc_bootloader_sim.h"
#include "sim/flight_ctrl_sim.h"
#include "sim/four_way_adapter_sim.h"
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

std::shared_ptr<TSimPeer> FlightController(bool Bench) {
    auto Sim = std::make_shared<TFlightCtrlSim>();
    if (Bench)
        Sim->Configure([](TFcSimConfig& C) {
            C.MotorBench = true;
            C.DshotTelemetry = true;
            C.MotorProtocol = 6;  // DShot600
        });
    for (int Channel = 0; Channel < DemoEscCount; ++Channel)
        Sim->FourWay().SetFlash(Channel, 0, DemoEscFlash(Channel, DemoMcuF051));
    return Sim;
}

std::shared_ptr<TSimPeer> FourWayAdapter() {
    auto Adapter = std::make_shared<TFourWayAdapterSim>();
    TFourWayAdapterEngine& Engine = Adapter->Engine();
    Engine.SetChannelCount(DemoEscCount);
    for (int Channel = 0; Channel < DemoEscCount; ++Channel) {
        TSimEsc Esc;
        Esc.UniqueId[0] = static_cast<char>(Channel + 1);
        Esc.Flash = DemoEscFlash(Channel, DemoMcuF051);
        Engine.SetEsc(Channel, Esc);
    }
    return Adapter;
}

std::shared_ptr<TSimPeer> BootloaderEsc() {
    TEscSimConfig Config;
    Config.AppRunsMs = EscSimPowerCycleMs;
    auto Sim = std::make_shared<TEscBootloaderSim>(Config);
    Sim->SetFlash(0, DemoEscFlash(0, DemoMcuF031));
    return Sim;
}

}  // namespace

int main(int argc, char** argv) {
    const QString Link = TakeLinkOption(argc, argv);
    if (argc < 2)
        return Usage(argv[0]);
    const bool Bench = argc == 3 && std::strcmp(argv[2], "--bench") == 0;
    if (std::strcmp(argv[1], "fc") == 0 && (argc == 2 || Bench))
        return ServeUntilInterrupted(FlightController(Bench), Link);
    if (argc != 2)
        return Usage(argv[0]);
    if (std::strcmp(argv[1], "four-way") == 0)
        return ServeUntilInterrupted(FourWayAdapter(), Link);
    if (std::strcmp(argv[1], "bootloader") == 0)
        return ServeUntilInterrupted(BootloaderEsc(), Link);
    if (std::strcmp(argv[1], "keys") == 0) {
        std::fputs(TestKeyFileText().constData(), stdout);
        return 0;
    }
    return Usage(argv[0]);
}
