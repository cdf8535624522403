#pragma once

// A simulated ESC bootloader on a pseudo-terminal line, and the engine or the link under test
// pointed at it through our real serial port. Pauses are fast; reads take real time.

#include "links/bootloader/bootloader.h"
#include "links/hid/hid_stub_test_base.h"
#include "links/rig_port.h"
#include "links/bootloader/vkb_interface.h"
#include "sim/esc_bootloader_sim.h"
#include "sim/pty_rig.h"

#include "common/program_clock_hold.h"
#include "common/scripted_msg_dialogs.h"
#include "foundation/util/stop_watch.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <memory>

// Bytes that differ from their neighbours and from erased flash, for images and blocks.
inline QByteArray Pattern(int Size, int Seed) {
    QByteArray Bytes(Size, '\0');
    for (int I = 0; I < Size; ++I)
        Bytes[I] = static_cast<char>((I * 13 + Seed) & 0xFF);
    return Bytes;
}

// A 32 KB STM32F051 ESC with bootloader revision "f" (102).
inline TEscSimConfig F051Config() {
    TEscSimConfig Config;
    Config.McuId = 0x3306;
    return Config;
}

class EscRigTest : public HidStubTest {
  protected:
    void SetUp() override {
        HidStubTest::SetUp();
        StopWatchTesting::SetFastPauses(true);
    }
    void TearDown() override {
        // A test that failed half-way leaves neither the clock held on its rig nor an observer.
        ReleaseProgramClock();
        StopWatchTesting::SetReplyWaitObserver({});
        Link.reset();
        Engine.reset();
        Rig.reset();
        ResetDeviceTable();
        StopWatchTesting::SetFastPauses(false);
        HidStubTest::TearDown();
    }

    void StartSim(const TEscSimConfig& Config = F051Config()) {
        Sim = std::make_shared<TEscBootloaderSim>(Config);
        Rig = std::make_unique<TPtyRig>(Sim);
    }
    // An engine in the link's sign-on mode, its port set to the rig's line.
    TBootloader& StartEngine(const TEscSimConfig& Config = F051Config()) {
        StartSim(Config);
        Engine = std::make_unique<TBootloader>(nullptr, QStringLiteral("Test"));
        Engine->SetBootloaderMode(TBootloaderMode::BootVorlek);
        SelectRigPort(*Engine->ComPort(), *Rig);
        return *Engine;
    }
    TVKBInterface& StartLink(const TEscSimConfig& Config = F051Config()) {
        StartSim(Config);
        Link = std::make_unique<TVKBInterface>(nullptr);
        SelectRigPort(*Link->Bootloader()->ComPort(), *Rig);
        return *Link;
    }
    // Lets the GUI run for Ms of real time (timers fire).
    static void PumpEvents(int Ms) {
        QElapsedTimer Timer;
        Timer.start();
        while (Timer.elapsed() < Ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    int CommandCount(uint8_t Cmd) const {
        int Count = 0;
        for (const TEscSimCommand& Command : Sim->Commands())
            Count += Command.Cmd == Cmd ? 1 : 0;
        return Count;
    }

    TScriptedMsgDialogs Dialogs;
    std::shared_ptr<TEscBootloaderSim> Sim;
    std::unique_ptr<TPtyRig> Rig;
    std::unique_ptr<TBootloader> Engine;
    std::unique_ptr<TVKBInterface> Link;
};

// Simulator command bytes, as the wire format has them.
namespace SimCmd {
inline constexpr uint8_t Run = 0x00;
inline constexpr uint8_t Program = 0x01;
inline constexpr uint8_t Erase = 0x02;
inline constexpr uint8_t Read = 0x03;
inline constexpr uint8_t Verify = 0x04;
inline constexpr uint8_t KeepAlive = 0xFD;
inline constexpr uint8_t SetAddress = 0xFF;
}  // namespace SimCmd
