/*
 * Builds each demo device as a shared simulator whose ESCs hold DemoEscFlash images, one for each
 * of the DemoEscCount channels, so each ESC carries its own name. The bootloader ESC holds channel
 * 0's image.
 */
#include "demo/demo_devices.h"

#include "demo/demo_escs.h"

std::shared_ptr<TFlightCtrlSim> DemoFlightController(bool Bench) {
    auto Sim = std::make_shared<TFlightCtrlSim>();
    if (Bench)
        Sim->Configure([](TFcSimConfig& C) {
            C.MotorBench = true;
            C.DshotTelemetry = true;
            C.MotorProtocol = 6;  // DShot600
        });
    for (int Channel = 0; Channel < DemoEscCount; ++Channel)
        Sim->FourWay().SetFlash(Channel, 0, DemoEscFlash(Channel));
    return Sim;
}

std::shared_ptr<TFourWayAdapterSim> DemoFourWayAdapter() {
    auto Adapter = std::make_shared<TFourWayAdapterSim>();
    TFourWayAdapterEngine& Engine = Adapter->Engine();
    Engine.SetChannelCount(DemoEscCount);
    for (int Channel = 0; Channel < DemoEscCount; ++Channel) {
        TSimEsc Esc;
        // Only the first byte of the unique id differs between channels, running from 1 to 4, so
        // the channels' ESCs can be told apart.
        Esc.UniqueId[0] = static_cast<char>(Channel + 1);
        Esc.Flash = DemoEscFlash(Channel);
        Engine.SetEsc(Channel, Esc);
    }
    return Adapter;
}

std::shared_ptr<TEscBootloaderSim> DemoBootloaderEsc() {
    TEscSimConfig Config;
    // The bootloader reports the demo chip's id, so the demo firmware file is accepted for it.
    Config.McuId = DemoMcuId;
    Config.AppRunsMs = EscSimPowerCycleMs;
    auto Sim = std::make_shared<TEscBootloaderSim>(Config);
    Sim->SetFlash(0, DemoEscFlash(0));
    return Sim;
}
