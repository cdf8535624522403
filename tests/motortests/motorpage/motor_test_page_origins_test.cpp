// The Motors page sends a motor value only when the controller reported it on the connection
// the page works on, or the pilot set it there since: a motor command left pending when motor
// test mode ended does not go out when it starts again, and outputs read on an earlier
// connection are never sent back on a new one (a controller that restarted, here in 3D mode,
// where 1000 is full reverse).

#include "motortests/motorpage/motor_page_fixture.h"
#include "motortests/set_motor_origins.h"

#include "common/program_clock_hold.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QPushButton>
#include <QTest>

#include <functional>
#include <string>

namespace {

// Longer than a reply wait with room to spare.
constexpr int StallMs = 2500;
constexpr int WaitMs = 10000;
constexpr uint8_t PwmStandard = 0;

class MotorValueOriginsPageTest : public MotorTestPageTest {
  protected:
    // A busy machine does not make the controller's prompt replies late.
    void SetUp() override {
        MotorTestPageTest::SetUp();
        HoldProgramClock(Rig);
    }
    void TearDown() override {
        MotorTestPageTest::TearDown();
        ReleaseProgramClock();
    }
    void UsePwm() {
        Sim->Configure([](TFcSimConfig& C) {
            C.DshotTelemetry = false;
            C.MotorProtocol = PwmStandard;
        });
    }
    // The calibration dialog answered with motors 1 to 4 from Min to Max, or cancelled.
    void AnswerCalibration(bool Ok, int32_t Min = 1000, int32_t Max = 1990) {
        Page.Dialogs.CalibrateESCStart = [=](TEnabledMotors& Motors, int32_t& ToMin,
                                             int32_t& ToMax) {
            if (!Ok)
                return mrCancel;
            Motors = {1, 2, 3, 4};
            ToMin = Min;
            ToMax = Max;
            return mrOk;
        };
    }
    void Calibrate() { Page.findChild<QPushButton*>(QStringLiteral("btnCalibrateESC"))->click(); }
    void WaitStallOver() {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !Sim->Stalled(); }, WaitMs));
    }
};

TEST_F(MotorValueOriginsPageTest, AMotorCommandLeftPendingDoesNotOutliveMotorTestMode) {
    const struct {
        const char* Name;
        std::function<void()> Prepare;
        std::function<void()> LeavePending;
    } Cases[] = {
        {"a slider moved as the controller was armed", [] {},
         [&] {
             Sim->Configure([](TFcSimConfig& C) { C.Armed = true; });
             Drag("MotorControl1", 1300);
             EXPECT_EQ(Status(), "FC armed - disconnected");
             Sim->Configure([](TFcSimConfig& C) { C.Armed = false; });
         }},
        {"the calibration's restore as the controller stopped", [&] { UsePwm(); },
         [&] {
             AnswerCalibration(true);
             Dialogs.OnShow = [&](const TMsgBoxRequest& Box) {
                 if (Box.Msg.startsWith(QStringLiteral("Power ON")))
                     Sim->AddFault(TFcSimFault::Stall, 1, 0, StallMs);
             };
             Calibrate();
             Dialogs.OnShow = nullptr;
             Page.AppEventsIdle();
             EXPECT_EQ(Status(), "FC not answering - disconnected");
             WaitStallOver();
         }},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        Case.Prepare();
        Tick(true);
        ASSERT_TRUE(Page.Active()) << Dialogs.Texts().join('|').toStdString();
        Case.LeavePending();
        ASSERT_FALSE(Page.Active());

        TSetMotorOrigins Origins(*Sim);
        Tick(true);
        ASSERT_TRUE(Page.Active()) << Dialogs.Texts().join('|').toStdString();
        for (int Poll = 0; Poll < 3; ++Poll)
            Page.AppEventsIdle();
        Origins.PilotSets(2, 1300);
        Drag("MotorControl2", 1300);
        EXPECT_EQ(Sim->MotorsSet(), (TMotors{1000, 1300, 1000, 1000, 0, 0, 0, 0}));
        Tick(false);
        EXPECT_EQ(Outputs(), (TMotors{1000, 1000, 1000, 1000, 0, 0, 0, 0}));
        ExpectNoStrays(Origins);
        Dialogs.Boxes.clear();
    }
}

// The pilot's pointer still rests on the slider it moved when motor test mode ended, so that
// slider goes on showing its value, which the controller does not have any more.
TEST_F(MotorValueOriginsPageTest, ASliderHeldThroughTheEndGivesNoValueToTheNextStart) {
    Page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Page));
    Page.activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &Page; }, WaitMs));
    Tick(true);
    ASSERT_TRUE(Page.Active()) << Dialogs.Texts().join('|').toStdString();
    Drag("MotorControl1", 1300);
    auto* Track = Slider("MotorControl1")->findChild<QSlider*>(QStringLiteral("trkMotor"));
    QCursor::setPos(Track->mapToGlobal(Track->rect().center()));
    Sim->AddFault(TFcSimFault::Drop, 1, MspStatus);
    Page.AppEventsIdle();
    ASSERT_FALSE(Page.Active());
    ASSERT_EQ(Outputs(), (TMotors{1000, 1000, 1000, 1000, 0, 0, 0, 0}));

    TSetMotorOrigins Origins(*Sim);
    Tick(true);
    ASSERT_TRUE(Page.Active()) << Dialogs.Texts().join('|').toStdString();
    Origins.PilotSets(2, 1250);
    Drag("MotorControl2", 1250);
    EXPECT_EQ(Sim->MotorsSet(), (TMotors{1000, 1250, 1000, 1000, 0, 0, 0, 0}));
    ExpectNoStrays(Origins);
}

// The controller restarted under the page with other outputs at rest, and the link connected to
// it anew: what the page stored from before is no longer the controller's.
TEST_F(MotorValueOriginsPageTest, OutputsReadOnAnEarlierConnectionAreNeverSentBack) {
    const auto ThreeD = [](TFcSimConfig& C) { SetFeature3D(C); };
    const auto HigherMinCommand = [](TFcSimConfig& C) {
        C.MinCommand = 1050;
        C.Motors = {1050, 1050, 1050, 1050, 0, 0, 0, 0};
    };
    const struct {
        const char* Name;
        bool Pwm;
        std::function<void(TFcSimConfig&)> Restart;
        std::function<void(TSetMotorOrigins&)> Act;
        const char* Said;
    } Cases[] = {
        {"a slider moved", false, ThreeD,
         [&](TSetMotorOrigins& Origins) {
             Origins.PilotSets(1, 1300);
             Drag("MotorControl1", 1300);
         },
         "FC connected anew - disconnected"},
        {"motor test mode switched off", false, ThreeD, [&](TSetMotorOrigins&) { Tick(false); },
         "FC disconnected"},
        {"the calibration", true, HigherMinCommand,
         [&](TSetMotorOrigins&) {
             AnswerCalibration(false);
             Calibrate();
         },
         "FC connected anew - disconnected"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        Sim->Configure([&](TFcSimConfig& C) {
            C.Features = 0;
            C.MinCommand = 1000;
            C.Motors = {1000, 1000, 1000, 1000, 0, 0, 0, 0};
            C.MotorProtocol = Case.Pwm ? PwmStandard : MspMotorProtocolDshot600;
            C.DshotTelemetry = !Case.Pwm;
        });
        Tick(true);
        ASSERT_TRUE(Page.Active()) << Dialogs.Texts().join('|').toStdString();

        TSetMotorOrigins Origins(*Sim);
        TFlightCtrlIntf* Link = Manager.CfIntf();
        Link->DisconnectInterface(false);
        Sim->Configure(Case.Restart);
        ASSERT_TRUE(Link->ConnectInterfaceMSP());
        ASSERT_TRUE(Link->cmd_MSP_MOTOR());
        Case.Act(Origins);
        Page.AppEventsIdle();
        EXPECT_FALSE(Page.Active());
        EXPECT_EQ(Status().toStdString(), Case.Said);
        ExpectNoStrays(Origins);
        Page.DeActivate();
        Dialogs.Boxes.clear();
    }
}

// The calibration ends by sending the stored outputs with the first poll after it. A slider the
// pilot moved before it shows what the calibration drove its motor to, the maximum when the pilot
// cancels at "Power ON ESCs": a move of another slider before that poll sends the stored outputs
// and the pilot's new value, and never that maximum.
TEST_F(MotorValueOriginsPageTest, ASliderMovedAsTheCalibrationEndsSendsOnlyItsOwnMotorOffRest) {
    UsePwm();
    Tick(true);
    ASSERT_TRUE(Page.Active()) << Dialogs.Texts().join('|').toStdString();
    Drag("MotorControl1", 1300);
    ASSERT_EQ(Outputs()[0], 1300);
    AnswerCalibration(true);
    Dialogs.Press(TMsgDlgBtn::mbOK);      // "Power OFF ESCs"
    Dialogs.Press(TMsgDlgBtn::mbCancel);  // "Power ON ESCs"
    Calibrate();
    ASSERT_TRUE(Dialogs.AllAnswered()) << Dialogs.Texts().join('|').toStdString();
    ASSERT_EQ(Outputs()[0], 1990) << "the calibration's maximum";

    TSetMotorOrigins Origins(*Sim);
    Origins.PilotSets(2, 1100);
    Drag("MotorControl2", 1100);
    EXPECT_EQ(Sim->MotorsSet(), (TMotors{1000, 1100, 1000, 1000, 0, 0, 0, 0}));
    Page.AppEventsIdle();
    EXPECT_EQ(Outputs(), (TMotors{1000, 1100, 1000, 1000, 0, 0, 0, 0}));
}

}  // namespace
