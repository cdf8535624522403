#pragma once

// The simulated devices of demo_sim, their ESCs holding the demo firmware in revision 32.9 with
// realistic settings; the Flash page's test flashes each of them as the README's walkthrough
// does.

#include "sim/esc_bootloader_sim.h"
#include "sim/flight_ctrl_sim.h"
#include "sim/four_way_adapter_sim.h"

#include <memory>

// A flight controller with the demo ESCs behind its passthrough; Bench puts the quad on a motor
// bench with DShot telemetry (the Motors page).
std::shared_ptr<TFlightCtrlSim> DemoFlightController(bool Bench);
// A 4-way interface adapter with the demo ESCs.
std::shared_ptr<TFourWayAdapterSim> DemoFourWayAdapter();
// One demo ESC in its bootloader; a while after its firmware is started it is back in its
// bootloader, as after a power cycle.
std::shared_ptr<TEscBootloaderSim> DemoBootloaderEsc();
