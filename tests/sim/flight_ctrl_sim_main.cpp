// A simulated flight controller for a first check by hand: prints the path to open and serves
// until interrupted. "--variant ID" makes it another firmware (INAV, ARDU, ...); "--modern" a
// current board (late prompt, spaced version line, long frames, silent bootloader jump);
// "--bench" a quad on the motor bench, on DShot with telemetry, for the Motors page and its
// RPM tests (each motor's RPM follows its output with a lag and a little noise); "--3d" switches
// its 3D feature on (motors at rest at the neutral, 1000 full reverse); "--link PATH" makes the
// path to open PATH.

#include "sim/flight_ctrl_sim.h"
#include "sim/sim_program.h"

#include <cstring>
#include <memory>

int main(int argc, char** argv) {
    const QString Link = TakeLinkOption(argc, argv);
    auto Sim = std::make_shared<TFlightCtrlSim>();
    for (int Arg = 1; Arg < argc; ++Arg)
        if (std::strcmp(argv[Arg], "--modern") == 0)
            Sim->Configure([](TFcSimConfig& C) { C = ModernFcSimConfig(); });
    for (int Arg = 1; Arg < argc; ++Arg)
        if (std::strcmp(argv[Arg], "--bench") == 0)
            Sim->Configure([](TFcSimConfig& C) {
                C.MotorBench = true;
                C.DshotTelemetry = true;
                C.MotorProtocol = 6;  // DShot600
            });
    for (int Arg = 1; Arg < argc; ++Arg)
        if (std::strcmp(argv[Arg], "--3d") == 0)
            Sim->Configure([](TFcSimConfig& C) { SetFeature3D(C); });
    for (int Arg = 1; Arg + 1 < argc; ++Arg)
        if (std::strcmp(argv[Arg], "--variant") == 0) {
            const QByteArray Variant(argv[Arg + 1]);
            Sim->Configure([&](TFcSimConfig& C) { C.Variant = Variant; });
        }
    return ServeUntilInterrupted(Sim, Link);
}
