#pragma once

// A 4-way client on the line of a simulated adapter: the adapter with ESCs on chosen channels,
// the client with its port selected (closed), fast pauses and scripted message boxes.

#include "common/scripted_msg_dialogs.h"
#include "foundation/util/stop_watch.h"
#include "links/rig_port.h"
#include "links/fourway/uni_serial_interface.h"
#include "sim/four_way_adapter_sim.h"
#include "sim/pty_rig.h"

#include <gtest/gtest.h>

#include <memory>

// Command codes on the wire, as the tests find them among the adapter's commands.
inline constexpr uint8_t CmdTestAlive = 0x30;
inline constexpr uint8_t CmdProtocolGetVersion = 0x31;
inline constexpr uint8_t CmdGetName = 0x32;
inline constexpr uint8_t CmdGetVersion = 0x33;
inline constexpr uint8_t CmdExit = 0x34;
inline constexpr uint8_t CmdReset = 0x35;
inline constexpr uint8_t CmdInitFlash = 0x37;
inline constexpr uint8_t CmdPageErase = 0x39;
inline constexpr uint8_t CmdRead = 0x3A;
inline constexpr uint8_t CmdWrite = 0x3B;
inline constexpr uint8_t CmdVerify = 0x40;

// Sets a 4-way client up for the adapter on the rig's line: an adapter of our own (no 1-wire
// check), its port selected and still closed.
inline void SelectRigAdapter(TUniSerialInterface& Client, const TPtyRig& Rig) {
    Client.SetIsArduino4wayInterface(true);
    Client.SetAutoCheck1Wire(false);
    SelectRigPort(*Client.ComPort(), Rig);
}

class FourWayRigTest : public ::testing::Test {
  protected:
    FourWayRigTest() {
        StopWatchTesting::SetFastPauses(true);
        SelectRigAdapter(Client, Rig);
    }
    ~FourWayRigTest() override {
        StopWatchTesting::SetFastPauses(false);
        ResetDeviceTable();
    }

    TFourWayAdapterEngine& Engine() { return Adapter->Engine(); }

    // Connects the interface and ESC Esc (1-based); asserts both succeed.
    void ConnectEsc(int Esc) {
        if (!Client.InterfaceConnected()) {
            ASSERT_TRUE(Client.ConnectInterface());
        }
        Client.SetESCNum(static_cast<uint8_t>(Esc));
        ASSERT_EQ(Client.ESCNum(), Esc);
        ASSERT_TRUE(Client.ConnectDevice(true, 0));
    }

    // Commands of one code the adapter received since the last ClearCommands.
    std::vector<TFourWaySimCommand> CommandsOf(uint8_t Cmd) const {
        std::vector<TFourWaySimCommand> Result;
        for (const TFourWaySimCommand& Command : Adapter->Engine().Commands())
            if (Command.Cmd == Cmd)
                Result.push_back(Command);
        return Result;
    }

    std::shared_ptr<TFourWayAdapterSim> Adapter = std::make_shared<TFourWayAdapterSim>();
    TPtyRig Rig{Adapter};
    TScriptedMsgDialogs Dialogs;
    TUniSerialInterface Client{nullptr};
};
