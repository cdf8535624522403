#pragma once

// A quad on the bench behind a simulated flight controller, for the motor test dialogs: four
// motors at the minimum command 1000, DShot with telemetry, each motor's RPM following its
// output (20 per step above the minimum command; at once and without noise unless a test asks
// for lag and noise), the link connected over plain MSP and parameter sets in a folder of
// their own.

#include "links/msp/flight_ctrl_intf.h"
#include "links/rig_port.h"
#include "sim/flight_ctrl_sim.h"
#include "sim/pty_rig.h"

#include "common/scripted_msg_dialogs.h"
#include "foundation/store/app_paths.h"
#include "foundation/util/stop_watch.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QSpinBox>
#include <QTemporaryDir>

#include <array>
#include <memory>

using TMotors = std::array<uint16_t, 8>;
inline const TMotors BenchStored{1000, 1000, 1000, 1000, 0, 0, 0, 0};

inline constexpr uint8_t MspStatus = 101;
inline constexpr uint8_t MspMotorTelemetry = 139;
inline constexpr uint8_t MspSetMotor = 214;

class MotorBenchTest : public testing::Test {
  protected:
    void SetUp() override {
        StopWatchTesting::SetFastPauses(true);
        sSettingsDir = Settings.path() + QLatin1Char('/');
        Sim->Configure([](TFcSimConfig& C) {
            C.MotorBench = true;
            C.DshotTelemetry = true;
            C.MotorProtocol = 6;  // DShot600
            C.RpmLagMs = 0;
            C.RpmNoise = 0;
        });
        UseRigDeviceTable(Rig);
        Link.EnumComPorts(false);
        Link.SetPort(Rig.DevicePath());
        ASSERT_TRUE(Link.ConnectInterfaceMSP());
    }
    void TearDown() override {
        Link.DisconnectInterface(true);
        ResetDeviceTable();
        StopWatchTesting::SetFastPauses(false);
        sSettingsDir.clear();
    }

    QTemporaryDir Settings;
    std::shared_ptr<TFlightCtrlSim> Sim = std::make_shared<TFlightCtrlSim>();
    TPtyRig Rig{Sim};
    TScriptedMsgDialogs Dialogs;
    TFlightCtrlIntf Link{nullptr};
};

// A test dialog's frame opened on the bench, the risk warning answered Yes.
template <typename TFrame>
class MotorDialogTest : public MotorBenchTest {
  protected:
    void SetUp() override {
        MotorBenchTest::SetUp();
        Dialogs.Press(TMsgDlgBtn::mbYes);
        ASSERT_TRUE(Frame.Init(&Link));
    }
    QSpinBox* Spin(const char* Name) {
        return Frame.template findChild<QSpinBox*>(QString::fromLatin1(Name));
    }
    QCheckBox* Box(const QString& Name) { return Frame.template findChild<QCheckBox*>(Name); }
    QCheckBox* Motor(int Number) { return Box(QStringLiteral("cbxMotor%1").arg(Number)); }
    // The run has sent its first outputs: from then on a pilot's key, close or arming meets a
    // spinning motor.
    bool Spinning() const { return Frame.TestRunning() && !Sim->MotorSetHistory().empty(); }

    TFrame Frame{nullptr};
};
