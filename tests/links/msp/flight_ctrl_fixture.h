#pragma once

// A flight-controller link on the line of a simulated controller, with the message boxes
// answered by the test and the program's pauses instant.

#include "links/msp/flight_ctrl_intf.h"
#include "links/rig_port.h"
#include "sim/flight_ctrl_sim.h"
#include "sim/pty_rig.h"

#include "common/scripted_msg_dialogs.h"
#include "foundation/feedback/msg_log.h"
#include "foundation/util/stop_watch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

class FlightCtrlTest : public testing::Test {
  protected:
    void SetUp() override {
        StopWatchTesting::SetFastPauses(true);
        UseRigDeviceTable(Rig);
        Link.EnumComPorts(false);
        Link.SetPort(Rig.DevicePath());
    }
    void TearDown() override {
        Link.DisconnectInterface(true);
        ResetDeviceTable();
        StopWatchTesting::SetFastPauses(false);
        LogSwitchOff();
        LogClear();
    }

    // Connects over MSP and forgets the traffic of the connection.
    void Connect() {
        ASSERT_TRUE(Link.ConnectInterfaceMSP()) << Dialogs.Texts().join('|').toStdString();
        Sim->ClearCommands();
    }

    // Waits until the controller has taken Count commands (and queued its answers).
    bool WaitForCommands(int Count) {
        for (int Waited = 0; Waited < 1000; ++Waited) {
            if (static_cast<int>(Sim->Commands().size()) >= Count)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    std::shared_ptr<TFlightCtrlSim> Sim = std::make_shared<TFlightCtrlSim>();
    TPtyRig Rig{Sim};
    TScriptedMsgDialogs Dialogs;
    TFlightCtrlIntf Link{nullptr};
};
