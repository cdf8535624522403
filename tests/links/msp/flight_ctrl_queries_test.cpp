/*
 * Checks the link's MSP queries against the simulated flight controller: which configuration
 * queries are sent for each firmware variant and API version, how motor, telemetry, status and box
 * replies are decoded into the link's fields, and how motor values are gathered and sent. Most
 * tests first call Identify, which opens the port, learns API version, variant and firmware
 * version and then clears the simulator's command log, so the counts and orders checked afterwards
 * cover only the test's own commands. Looping tests close the port at the end of each case so the
 * next Identify starts afresh.
 */
#include "links/msp/flight_ctrl_fixture.h"

#include "links/msp/msp_frame.h"

#include <functional>

namespace {

class FlightCtrlQueriesTest : public FlightCtrlTest {
  protected:
    // Opens the port and learns API version and variant, as a connection does.
    void Identify(const QByteArray& Variant, uint8_t ApiMinor) {
        Sim->Configure([&](TFcSimConfig& C) {
            C.Variant = Variant;
            C.ApiMinor = ApiMinor;
        });
        ASSERT_TRUE(Link.OpenPort(true));
        ASSERT_TRUE(Link.cmd_MSP_API_Version());
        ASSERT_TRUE(Link.cmd_MSP_FC_VARIANT());
        ASSERT_TRUE(Link.cmd_MSP_FC_VERSION());
        // Clears the log so the identifying commands do not show in the counts and orders checked
        // after.
        Sim->ClearCommands();
    }
};

TEST_F(FlightCtrlQueriesTest, ConnectedControllerReportsMotorsAndTelemetryAndTakesMotorValues) {
    Sim->Configure([](TFcSimConfig& C) {
        C.DshotTelemetry = true;
        C.Motors = {1000, 1000, 1000, 1000, 0, 0, 0, 0};
        // Fields in the order RPM, IVP, TEMP, VOLT, CUR, CONS, as the telemetry test below checks
        // them.
        C.Telemetry[0] = {12000, 25, 40, 1610, 320, 15};
    });
    Connect();
    ASSERT_TRUE(Link.cmd_MSP_MOTOR_CONFIG());
    ASSERT_TRUE(Link.cmd_MSP_MOTOR());
    EXPECT_EQ(Link.FC_MOTOR_ACTIVE_COUNT, 4);
    EXPECT_EQ(Link.FC_MOTOR_RUNNING_COUNT, 0);
    ASSERT_TRUE(Link.cmd_MSP_MOTOR_TELEMETRY());
    EXPECT_EQ(Link.GetESCTlmData()[0].RPM, 12000u);
    EXPECT_EQ(Link.GetESCTlmData()[0].TEMP, 40);
    // Gives every motor a value since the connection, which the motor command needs; the active
    // ones then get 1150 and the inactive ones keep their reported 0.
    Link.SetMotors(Link.GetMotors());
    Link.SetMotorsAllActive(1150);
    ASSERT_TRUE(Link.cmd_MSP_SET_MOTOR());
    EXPECT_EQ(Sim->MotorsSet(), (std::array<uint16_t, 8>{1150, 1150, 1150, 1150, 0, 0, 0, 0}));
    // Exactly these four commands and in this order: none of the calls above sends anything extra.
    EXPECT_EQ(Sim->Commands(),
              (std::vector<uint8_t>{MspCmd::MSP_MOTOR_CONFIG, MspCmd::MSP_MOTOR,
                                    MspCmd::MSP_MOTOR_TELEMETRY, MspCmd::MSP_SET_MOTOR}));
}

TEST_F(FlightCtrlQueriesTest, EachConfigurationQueryIsSentOnlyWhereTheFirmwareHasIt) {
    struct TCase {
        QByteArray Variant;
        uint8_t ApiMinor;
        bool Misc;
        bool MotorConfig;
        bool Advanced;
    };
    // Betaflight asks MSP_MISC up to 1.32 and MSP_MOTOR_CONFIG from 1.33, and MSP_ADVANCED_CONFIG
    // from 1.21; INAV at 1.40 behaves like old Betaflight, ArduPilot at 1.44 like new.
    const std::vector<TCase> Cases = {
        {"BTFL", 20, true, false, false}, {"BTFL", 21, true, false, true},
        {"BTFL", 32, true, false, true},  {"BTFL", 33, false, true, true},
        {"INAV", 40, true, false, true},  {"ARDU", 44, false, true, true},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Variant.toStdString() + " 1." + std::to_string(Case.ApiMinor));
        Identify(Case.Variant, Case.ApiMinor);
        // Set to values the replies never hold, so any field that is not overwritten shows.
        Link.FC_minthrottle = 1234;
        Link.FC_gyro_sync_denom = 9;
        EXPECT_EQ(Link.cmd_MSP_MISC(), Case.Misc);
        EXPECT_EQ(Link.cmd_MSP_MOTOR_CONFIG(), Case.MotorConfig);
        EXPECT_EQ(Link.cmd_MSP_ADVANCED_CONFIG(), Case.Advanced);
        EXPECT_EQ(Sim->CommandCount(MspCmd::MSP_MISC), Case.Misc ? 1 : 0);
        EXPECT_EQ(Sim->CommandCount(MspCmd::MSP_MOTOR_CONFIG), Case.MotorConfig ? 1 : 0);
        EXPECT_EQ(Sim->CommandCount(MspCmd::MSP_ADVANCED_CONFIG), Case.Advanced ? 1 : 0);
        // Both MSP_MISC and MSP_MOTOR_CONFIG give the same 1070 and 1000, so the check holds
        // whichever one was sent.
        EXPECT_EQ(Link.Minthrottle(), 1070);  // from whichever of the two was due
        EXPECT_EQ(Link.Mincommand(), 1000);
        EXPECT_EQ(Link.FC_gyro_sync_denom, Case.Advanced ? 1 : 9);  // untouched when not due
        ASSERT_TRUE(Link.ClosePort());
    }
}

TEST_F(FlightCtrlQueriesTest, MotorConfigReadsTheTelemetryFieldsFromApi142) {
    Sim->Configure([](TFcSimConfig& C) {
        C.MotorCount = 6;
        C.DshotTelemetry = true;
    });
    Identify("BTFL", 41);
    // A count left over from before, which an API 1.41 reply must clear.
    Link.FC_MotorCount = 3;
    ASSERT_TRUE(Link.cmd_MSP_MOTOR_CONFIG());
    EXPECT_EQ(Link.MotorCount(), 0);  // cleared, not in this reply
    EXPECT_FALSE(Link.useDshotTelemetry());
    // Without DShot telemetry in the motor configuration, the telemetry query fails without being
    // sent.
    EXPECT_FALSE(Link.cmd_MSP_MOTOR_TELEMETRY());
    EXPECT_EQ(Sim->CommandCount(MspCmd::MSP_MOTOR_TELEMETRY), 0);
    ASSERT_TRUE(Link.ClosePort());

    Identify("BTFL", 42);
    ASSERT_TRUE(Link.cmd_MSP_MOTOR_CONFIG());
    EXPECT_EQ(Link.MotorCount(), 6);
    EXPECT_EQ(Link.FC_MotorPoleCount, 14);
    EXPECT_TRUE(Link.useDshotTelemetry());
    EXPECT_TRUE(Link.useRealRPMTelemetry());
    EXPECT_FALSE(Link.useESCSensor());
    EXPECT_TRUE(Link.cmd_MSP_MOTOR_TELEMETRY());
}

TEST_F(FlightCtrlQueriesTest, MotorProtocolIsRenumberedFromApi143) {
    struct TCase {
        uint8_t ApiMinor;
        uint8_t Raw;
        TMotorPwmProtocol Expected;
        bool DShot;
    };
    // At API 1.44 raw 8 is ProShot 1000 but at 1.42 DShot 1200, so the numbering from 1.43 on is
    // shifted; raw 9 at 1.44 is disabled and still counts as DShot.
    const std::vector<TCase> Cases = {
        {44, 8, TMotorPwmProtocol::PWM_TYPE_PROSHOT1000, true},
        {42, 8, TMotorPwmProtocol::PWM_TYPE_DSHOT1200, true},
        {44, 9, TMotorPwmProtocol::PWM_TYPE_DISABLED, true},
        {44, 7, TMotorPwmProtocol::PWM_TYPE_DSHOT600, true},
        {44, 4, TMotorPwmProtocol::PWM_TYPE_BRUSHED, false},
        {44, 0, TMotorPwmProtocol::PWM_TYPE_STANDARD, false},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(std::to_string(Case.ApiMinor) + "/" + std::to_string(Case.Raw));
        Sim->Configure([&](TFcSimConfig& C) { C.MotorProtocol = Case.Raw; });
        Identify("BTFL", Case.ApiMinor);
        ASSERT_TRUE(Link.cmd_MSP_ADVANCED_CONFIG());
        EXPECT_EQ(Link.FC_motorPwmProtocol, Case.Expected);
        EXPECT_EQ(Link.IsDShot(), Case.DShot);
        // A DShot protocol runs from 1000, any other from the controller's minimum command.
        EXPECT_EQ(Link.MinRunCommand(), Case.DShot ? 1000 : Link.Mincommand());
        ASSERT_TRUE(Link.ClosePort());
    }
}

TEST_F(FlightCtrlQueriesTest, MotorsRunAboveTheMinimumOrAwayFromTheNeutral) {
    struct TCase {
        const char* Name;
        uint8_t Protocol;  // firmware numbering at API 1.44
        uint16_t MinCommand;
        bool Mode3D;
        uint16_t Value;
        bool Active;
        bool Running;
    };
    // With min command 988, a PWM motor at 1000 runs; in 3D mode DShot's neutral is 1500 and PWM's
    // 1460, so 1500 on PWM runs.
    const std::vector<TCase> Cases = {
        {"DShot at idle", 7, 1000, false, 1000, true, false},
        {"DShot above idle", 7, 1000, false, 1001, true, true},
        {"PWM at min command", 0, 1000, false, 1000, true, false},
        {"PWM below a lower min command", 0, 988, false, 1000, true, true},
        {"DShot 3D at neutral", 7, 1000, true, 1500, true, false},
        {"DShot 3D below neutral", 7, 1000, true, 1499, true, true},
        {"PWM 3D at its neutral", 0, 1000, true, 1460, true, false},
        {"PWM 3D at the DShot neutral", 0, 1000, true, 1500, true, true},
        {"no output", 7, 1000, false, 0, false, false},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        Sim->Configure([&](TFcSimConfig& C) {
            C.MotorProtocol = Case.Protocol;
            C.MinCommand = Case.MinCommand;
            C.Features = Case.Mode3D ? 1u << 12 : 0;
            // Motor 3 stays at 1000 in every case, so the active count is 2 when motor 1 is active
            // and 1 when it is not.
            C.Motors = {Case.Value, 0, 1000, 0, 0, 0, 0, 0};
        });
        Identify("BTFL", 44);
        ASSERT_TRUE(Link.cmd_MSP_ADVANCED_CONFIG());
        ASSERT_TRUE(Link.cmd_MSP_MOTOR_CONFIG());
        ASSERT_TRUE(Link.cmd_MSP_3D());
        ASSERT_TRUE(Link.cmd_MSP_FEATURE_CONFIG());
        ASSERT_TRUE(Link.cmd_MSP_MOTOR());
        EXPECT_EQ(Link.GetMotor(1), Case.Value);
        EXPECT_EQ(Link.IsMotorActive(1), Case.Active);
        EXPECT_EQ(Link.FC_MOTOR_RUNNING[0], Case.Running);
        EXPECT_EQ(Link.FC_MOTOR_ACTIVE_COUNT, Case.Active ? 2 : 1);
        ASSERT_TRUE(Link.ClosePort());
    }
}

// The reply's bytes are copied as they stand: a short reply leaves only the missing bytes 0.
TEST_F(FlightCtrlQueriesTest, MotorReplyIsCopiedByteForByte) {
    Sim->Configure([](TFcSimConfig& C) {
        // Seven 16-bit values low byte first and a lone byte 05, which lands in motor 8 as 5.
        C.Payloads[MspCmd::MSP_MOTOR] = QByteArray::fromHex(
            "e803e803e803e803000000000000"
            "05");
    });
    Identify("BTFL", 44);
    ASSERT_TRUE(Link.cmd_MSP_MOTOR());
    EXPECT_EQ(Link.GetMotors(), (TFC_MOTOR{1000, 1000, 1000, 1000, 0, 0, 0, 5}));
    EXPECT_TRUE(Link.IsMotorActive(8));
    // Four motors at 1000 and motor 8 at 5 make five active.
    EXPECT_EQ(Link.FC_MOTOR_ACTIVE_COUNT, 5);
}

TEST_F(FlightCtrlQueriesTest, MotorValuesAreSetForActiveMotorsAndSentLittleEndian) {
    Sim->Configure([](TFcSimConfig& C) { C.Motors = {1000, 0, 1000, 0, 0, 0, 0, 0}; });
    Identify("BTFL", 44);
    ASSERT_TRUE(Link.cmd_MSP_MOTOR());
    Link.SetMotors({5, 5, 5, 5, 5, 5, 5, 5});
    // Only motors 1 and 3, which the controller reported non-zero, take 1100; the others keep the
    // 5 set before.
    Link.SetMotorsAllActive(1100);
    EXPECT_EQ(Link.FC_SET_MOTOR, (TFC_MOTOR{1100, 5, 1100, 5, 5, 5, 5, 5}));
    Link.SetMotor(2, 1300);
    Link.SetMotor(0, 7);  // no motor 0 or 9: ignored
    Link.SetMotor(9, 7);
    // GetMotor reads the reported value, so motor 2 stays 0 after setting 1300.
    EXPECT_EQ(Link.GetMotor(2), 0);  // what the controller reported, not what was set
    EXPECT_EQ(Link.GetMotor(9), 0);
    EXPECT_FALSE(Link.IsMotorActive(0));
    ASSERT_TRUE(Link.cmd_MSP_SET_MOTOR());
    // The values reach the controller as set, motor 2 at 1300 included.
    EXPECT_EQ(Sim->MotorsSet(), (std::array<uint16_t, 8>{1100, 1300, 1100, 5, 5, 5, 5, 5}));
}

// A motor command carries only values given to the link since it connected: the zeros of a
// fresh connection, or values given before it, would be taken by the controller (which makes a
// 0 into 1000, full reverse in 3D mode). A refusal writes nothing to the line.
TEST_F(FlightCtrlQueriesTest, TheMotorCommandRefusesValuesNotGivenSinceTheConnection) {
    const struct {
        const char* Name;
        std::function<void()> Give;
        bool Sent;
    } Cases[] = {
        {"none given", [] {}, false},
        {"the active motors only", [&] { Link.SetMotorsAllActive(1100); }, false},
        {"seven motors",
         [&] {
             for (uint8_t Motor = 1; Motor <= 7; ++Motor)
                 Link.SetMotor(Motor, 1000);
         },
         false},
        {"all given, then connected anew",
         [&] {
             Link.SetMotors(Link.GetMotors());
             // Reconnecting here makes the values above belong to the earlier connection, so they
             // are refused even though all eight were given.
             Link.DisconnectInterface(false);
             Connect();
             ASSERT_TRUE(Link.cmd_MSP_MOTOR());
         },
         false},
        {"the outputs reported", [&] { Link.SetMotors(Link.GetMotors()); }, true},
        {"the outputs reported, then one motor",
         [&] {
             Link.SetMotors(Link.GetMotors());
             Link.SetMotor(2, 1300);
         },
         true},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        // Each case starts on a fresh connection with the reported motor values read.
        Link.DisconnectInterface(false);
        Connect();
        ASSERT_TRUE(Link.cmd_MSP_MOTOR());
        Case.Give();
        // Cleared so the counts below cover only the motor command and the status query after it.
        Sim->ClearCommands();
        EXPECT_EQ(Link.cmd_MSP_SET_MOTOR(), Case.Sent);
        // Every refusal gives a reason starting with this text, and a sent command leaves none.
        EXPECT_EQ(Link.MotorCommandRefusal().startsWith("MSP_SET_MOTOR not sent: no value was set "
                                                        "for motor "),
                  !Case.Sent)
            << Link.MotorCommandRefusal().toStdString();
        // The next exchange shows what reached the controller before it.
        ASSERT_TRUE(Link.cmd_MSP_STATUS());
        // The status reply arriving right after shows whether the motor command reached the
        // controller before it.
        EXPECT_EQ(Sim->CommandCount(MspCmd::MSP_SET_MOTOR), Case.Sent ? 1 : 0);
        EXPECT_EQ(Sim->Commands().back(), MspCmd::MSP_STATUS);
    }
}

TEST_F(FlightCtrlQueriesTest, OldArdupilotIsNotAskedToAnswerTheMotorCommand) {
    struct TCase {
        uint8_t Patch;
        bool Expected;
    };
    // ArduPilot 3.3.0 succeeds although the reply is dropped, as no reply is awaited; 3.3.1 waits
    // for it and fails.
    for (const TCase& Case : {TCase{0, true}, TCase{1, false}}) {
        SCOPED_TRACE(Case.Patch);
        Sim->Configure([&](TFcSimConfig& C) {
            C.FirmwareMajor = 3;
            C.FirmwareMinor = 3;
            C.FirmwarePatch = Case.Patch;
        });
        Identify("ARDU", 0);
        Link.SetMotors({1000, 1000, 1000, 1000, 0, 0, 0, 0});
        Sim->AddFault(TFcSimFault::Drop, 1, MspCmd::MSP_SET_MOTOR);
        EXPECT_EQ(Link.cmd_MSP_SET_MOTOR(), Case.Expected);
        ASSERT_TRUE(Link.ClosePort());
    }
}

TEST_F(FlightCtrlQueriesTest, MotorTelemetryFillsTheReportedEscsOnly) {
    Sim->Configure([](TFcSimConfig& C) {
        C.DshotTelemetry = true;
        for (uint32_t Esc = 0; Esc < 8; ++Esc)
            C.Telemetry[Esc] = {10000 + Esc, 150, static_cast<uint8_t>(30 + Esc), 1620, 250, 42};
    });
    Identify("BTFL", 44);
    ASSERT_TRUE(Link.cmd_MSP_MOTOR_CONFIG());
    // ESC 4 lies past the four reported ESCs, so its value must survive the telemetry reply.
    Link.FC_ESC_TLM_Data[4].RPM = 77;
    ASSERT_TRUE(Link.cmd_MSP_MOTOR_TELEMETRY());
    const TFC_ESC_TLM_DATA Data = Link.GetESCTlmData();
    EXPECT_EQ(Link.MotorCount(), 4);
    EXPECT_EQ(Data[3].RPM, 10003u);
    EXPECT_EQ(Data[3].IVP, 150);
    EXPECT_EQ(Data[3].TEMP, 33);
    EXPECT_EQ(Data[3].VOLT, 1620);
    EXPECT_EQ(Data[3].CUR, 250);
    EXPECT_EQ(Data[3].CONS, 42);
    EXPECT_EQ(Data[4].RPM, 77u);
    // 10000 + 10001 + 10002 + 10003 = 40006 over the four reported ESCs.
    EXPECT_EQ(Link.CumulativRPM(), 40006u);

    // A count past the eight ESCs that exist fills eight.
    Sim->Configure([](TFcSimConfig& C) {
        // A count byte of 12 followed by twelve 13-byte entries, each starting with 1000 as four
        // bytes low byte first.
        QByteArray Payload(1, 12);
        for (int Esc = 0; Esc < 12; ++Esc)
            Payload.append(QByteArray::fromHex("e8030000") + QByteArray(9, '\0'));
        C.Payloads[MspCmd::MSP_MOTOR_TELEMETRY] = Payload;
    });
    ASSERT_TRUE(Link.cmd_MSP_MOTOR_TELEMETRY());
    EXPECT_EQ(Link.MotorCount(), 8);
    // Only eight entries are taken: 8 * 1000 = 8000.
    EXPECT_EQ(Link.CumulativRPM(), 8000u);
}

TEST_F(FlightCtrlQueriesTest, EscSensorSpeedsBecomeRpmByThePoleCount) {
    struct TCase {
        uint8_t Poles;
        uint32_t Rpm;
    };
    // With 14 poles the sensor speed 15000 becomes 15000 * 2 / 14, truncated to 2142; with 0 poles
    // it is taken unchanged.
    for (const TCase& Case : {TCase{14, 2142}, TCase{0, 15000}}) {
        SCOPED_TRACE(Case.Poles);
        Sim->Configure([&](TFcSimConfig& C) {
            C.EscSensor = true;
            C.PoleCount = Case.Poles;
            C.TelemetryCount = 2;
            C.Telemetry[1].Rpm = 15000;
            C.Telemetry[1].Temperature = 41;
        });
        Identify("BTFL", 44);
        ASSERT_TRUE(Link.cmd_MSP_MOTOR_CONFIG());
        ASSERT_TRUE(Link.cmd_MSP_ESC_SENSOR_DATA());
        // The reported count of two ESCs becomes the motor count.
        EXPECT_EQ(Link.MotorCount(), 2);
        EXPECT_EQ(Link.GetESCTlmData()[1].RPM, Case.Rpm);
        EXPECT_EQ(Link.GetESCTlmData()[1].TEMP, 41);
        EXPECT_EQ(Link.CumulativRPM(), Case.Rpm);
        ASSERT_TRUE(Link.ClosePort());
    }
    // Without an answer the temperatures and speeds are zeroed, the rest is kept.
    Identify("BTFL", 44);
    ASSERT_TRUE(Link.cmd_MSP_MOTOR_CONFIG());
    // A voltage set by hand shows which fields a failed query leaves alone.
    Link.FC_ESC_TLM_Data[1].VOLT = 1500;
    Sim->AddFault(TFcSimFault::Drop, 1, MspCmd::MSP_ESC_SENSOR_DATA);
    EXPECT_FALSE(Link.cmd_MSP_ESC_SENSOR_DATA());
    EXPECT_EQ(Link.GetESCTlmData()[1].RPM, 0u);
    EXPECT_EQ(Link.GetESCTlmData()[1].TEMP, 0);
    EXPECT_EQ(Link.GetESCTlmData()[1].VOLT, 1500);
    EXPECT_EQ(Link.MotorCount(), 0);
}

TEST_F(FlightCtrlQueriesTest, ArmedStateComesFromTheArmBoxPosition) {
    struct TCase {
        const char* Name;
        QByteArray BoxIds;
        uint32_t Flags;
        bool Armed;
    };
    // Forty box ids with the arm box, id 0, at position 35, which does not fit into the 32 flag
    // bits.
    QByteArray FarArm(40, '\x05');
    FarArm[35] = '\0';
    const std::vector<TCase> Cases = {
        {"arm box at bit 2", QByteArray::fromHex("010200"), 0x4, true},
        {"other bits only", QByteArray::fromHex("010200"), 0x3, false},
        {"no box ids: bit 0", QByteArray(), 0x1, true},
        {"arm box past bit 31: bit 0", FarArm, 0x1, true},
    };
    Identify("BTFL", 44);
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        // A 13-byte status whose flags carry the case's low byte at offset 6; the other bytes stay
        // 0.
        QByteArray Status(13, '\0');
        Status[6] = static_cast<char>(Case.Flags);
        Sim->Configure([&](TFcSimConfig& C) {
            C.BoxIds = Case.BoxIds;
            C.Payloads[MspCmd::MSP_STATUS] = Status;
        });
        // An empty box list may fail its query; the status is read in either case.
        ASSERT_TRUE(Link.cmd_MSP_BOXIDS() || Case.BoxIds.isEmpty());
        ASSERT_TRUE(Link.cmd_MSP_STATUS());
        EXPECT_EQ(Link.IsArmed(), Case.Armed);
    }
    bool Value = true;
    // GetBoxStatus itself refuses a box past bit 31 rather than falling back to bit 0.
    EXPECT_FALSE(Link.GetBoxStatus(BoxIdsDefault::BOXARM, Value));  // past bit 31
}

TEST_F(FlightCtrlQueriesTest, StatusFieldsAndDataFlashRequests) {
    Identify("BTFL", 44);
    ASSERT_TRUE(Link.cmd_MSP_STATUS());
    // 125 and 12 are the simulator's default status values.
    EXPECT_EQ(Link.CycleTime(), 125);
    EXPECT_EQ(Link.FC_averageSystemLoadPercent, 12u);
    EXPECT_FALSE(Link.IsArmed());
    Sim->AddFault(TFcSimFault::Drop, 1, MspCmd::MSP_STATUS);
    EXPECT_FALSE(Link.cmd_MSP_STATUS());
    EXPECT_EQ(Link.CycleTime(), 0);  // reset before sending

    ASSERT_TRUE(Link.cmd_MSP_RC_DEADBAND());
    EXPECT_EQ(Link.FC_deadband3d_throttle, 50);
    ASSERT_TRUE(Link.cmd_MSP_DATAFLASH_SUMMARY());
    // Takes out the bytes sent so far, so Received holds only the read request.
    Rig.TakeReceived();
    ASSERT_TRUE(Link.cmd_MSP_DATAFLASH_READ(0x12345678, 0x0080));
    // The request carries the address 0x12345678 and the size 0x0080, each low byte first.
    EXPECT_EQ(Rig.Received().toHex(), "244d3c0647785634128000c9");
}

}  // namespace
