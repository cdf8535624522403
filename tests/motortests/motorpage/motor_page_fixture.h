/*
 * Sets up the Motors page over a simulated flight controller on the rig's device: a motor bench
 * using DShot with telemetry. That device is selected as the port of the manager's flight
 * controller link before the page is initialised on that manager. SetUp turns fast pauses on.
 * TearDown deactivates the page, disconnects the link, resets the device table and turns fast
 * pauses off, in that order. The helpers find the page's widgets by object name.
 */
#pragma once

// The Motors page on a quad on the bench behind a simulated flight controller, through an
// interface manager of its own: four motors at the minimum command, DShot with telemetry.

#include "motortests/motorpage/motor_test_page.h"

#include "links/msp/flight_ctrl_intf.h"
#include "links/rig_port.h"
#include "motortests/motorpage/motor_control.h"
#include "operations/manager/interface_manager.h"
#include "sim/flight_ctrl_sim.h"
#include "sim/pty_rig.h"

#include "common/scripted_msg_dialogs.h"
#include "foundation/util/stop_watch.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QSlider>

#include <array>
#include <memory>

using TMotors = std::array<uint16_t, 8>;

// Values handed to the simulator: MspStatus names the reply a fault drops, and the protocol value
// sets how it drives the motors.
inline constexpr uint8_t MspStatus = 101;
inline constexpr uint8_t MspSetMotor = 214;
inline constexpr uint8_t MspMotorProtocolDshot600 = 6;

class MotorTestPageTest : public testing::Test {
  protected:
    void SetUp() override {
        StopWatchTesting::SetFastPauses(true);
        Sim->Configure([](TFcSimConfig& C) {
            C.MotorBench = true;
            C.DshotTelemetry = true;
            C.MotorProtocol = MspMotorProtocolDshot600;
        });
        // The rig's device goes into the device table, and the ports are enumerated, before
        // SetPort selects the rig's path.
        UseRigDeviceTable(Rig);
        Manager.CfIntf()->EnumComPorts(false);
        Manager.CfIntf()->SetPort(Rig.DevicePath());
        Page.resize(760, 460);
        Page.Init(&Manager);
    }
    void TearDown() override {
        Page.DeActivate();
        Manager.CfIntf()->DisconnectInterface(true);
        ResetDeviceTable();
        StopWatchTesting::SetFastPauses(false);
    }

    void Tick(bool On) {
        Page.findChild<QCheckBox*>(QStringLiteral("cbxActivate"))->setChecked(On);
    }
    bool BoxTicked() const {
        return Page.findChild<QCheckBox*>(QStringLiteral("cbxActivate"))->isChecked();
    }
    TfraMotorControl* Slider(const char* Name) const {
        return Page.findChild<TfraMotorControl*>(QString::fromLatin1(Name));
    }
    // Drags a slider to a motor value, as the user would.
    void Drag(const char* Name, int Value) {
        // The track value counts up from a minimum command of 1000, so a value of 1300 is track
        // value 300.
        Slider(Name)->findChild<QSlider*>(QStringLiteral("trkMotor"))->setValue(Value - 1000);
    }
    QString Status() const { return Page.findChild<QLabel*>(QStringLiteral("lblStatus"))->text(); }
    // A grey status is recognised by the colour 808080 in the label's style sheet.
    bool StatusIsGrey() const {
        return Page.findChild<QLabel*>(QStringLiteral("lblStatus"))
            ->styleSheet()
            .contains("808080");
    }
    // The motor values the simulator currently holds; motors 5 to 8 stay at 0 in these tests.
    TMotors Outputs() const { return Sim->Config().Motors; }

    std::shared_ptr<TFlightCtrlSim> Sim = std::make_shared<TFlightCtrlSim>();
    TPtyRig Rig{Sim};
    TScriptedMsgDialogs Dialogs;
    TVorlekInterfaceManager Manager{nullptr};
    TfraCFMotorTest Page{nullptr};
};
