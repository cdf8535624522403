/*
 * Tests the motor test page against a simulated flight controller through the page fixture. Each
 * test calls Tick(true) and checks Page.Active() to start motor test mode. It then moves sliders
 * with Drag and lets the page poll with AppEventsIdle. Finally it checks what the simulator took
 * in (its commands, MotorsSet, MotorSetHistory) against the page's outputs, its status text and
 * the scripted message boxes. The cases cover refused activation, arming, silence or unplugging
 * during the test, the telemetry grid, ESC calibration, the RPM noise dialog opened from the page,
 * and a screenshot.
 */
#include "motortests/motorpage/motor_page_fixture.h"

#include "motortests/testdialogs/rpm_noise_test.h"

#include "common/act_when.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSize>
#include <QSlider>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Each refused case must leave the page inactive, its box unticked and MSP disconnected. It must
// also show exactly one box whose text starts with the case's prefix, and no MSP_SET_MOTOR may go
// out. An armed controller and a running motor share the "denied" text, while all-zero outputs get
// the "failed" text.
TEST_F(MotorTestPageTest, ActivationIsRefusedWhenArmedOrAMotorRunsOrNoOutputs) {
    struct TCase {
        const char* What;
        bool Armed;
        TMotors Motors;
        const char* BoxStart;
    };
    // The "running" case is disarmed but has motor 2 at 1300 instead of 1000, and "no outputs" has
    // all eight outputs at 0.
    const TCase Cases[] = {
        {"armed",
         true,
         {1000, 1000, 1000, 1000, 0, 0, 0, 0},
         "Initialization of flight controller denied!"},
        {"running",
         false,
         {1000, 1300, 1000, 1000, 0, 0, 0, 0},
         "Initialization of flight controller denied!"},
        {"no outputs",
         false,
         {0, 0, 0, 0, 0, 0, 0, 0},
         "Initialization of Motor Test Mode failed!"},
    };
    for (const TCase& Case : Cases) {
        Sim->Configure([&](TFcSimConfig& C) {
            C.Armed = Case.Armed;
            C.Motors = Case.Motors;
        });
        // Commands are cleared per case so that the CommandCount check sees only this case's
        // traffic.
        Sim->ClearCommands();
        Tick(true);
        EXPECT_FALSE(Page.Active()) << Case.What;
        EXPECT_FALSE(BoxTicked()) << Case.What;
        EXPECT_FALSE(Manager.CfIntf()->InterfaceConnectedMSP()) << Case.What;
        ASSERT_EQ(Dialogs.Texts().size(), 1) << Case.What;
        EXPECT_TRUE(Dialogs.Texts()[0].startsWith(Case.BoxStart)) << Case.What;
        EXPECT_EQ(Sim->CommandCount(MspSetMotor), 0) << Case.What;
        // Even when refused, the page's outputs match the motor values the simulator was
        // configured with.
        EXPECT_EQ(Outputs(), Case.Motors) << Case.What;
        // The boxes are cleared so that the next case's size() == 1 check counts only its own box.
        Dialogs.Boxes.clear();
    }
}

TEST_F(MotorTestPageTest, MasterSliderDrivesOnlyTheActiveMotors) {
    Tick(true);
    ASSERT_TRUE(Page.Active()) << Dialogs.Texts().join('|').toStdString();
    // One idle pass lets the page poll once before the status text is read.
    Page.AppEventsIdle();
    EXPECT_EQ(Status(), "Controls enabled");
    // The master value of 1200 reaches motors 1 to 4 only, and outputs 5 to 8 stay at 0 both on
    // the controller and on the page.
    Drag("MasterControl", 1200);
    EXPECT_EQ(Sim->MotorsSet(), (TMotors{1200, 1200, 1200, 1200, 0, 0, 0, 0}));
    EXPECT_EQ(Outputs(), (TMotors{1200, 1200, 1200, 1200, 0, 0, 0, 0}));
    // Sliders 5 to 8 are hidden: the link is in plain MSP mode with four ESCs.
    EXPECT_TRUE(Slider("MotorControl5")->isHidden());
    EXPECT_FALSE(Slider("MotorControl4")->isHidden());
}

// Among the commands sent after ClearCommands, an MSP_STATUS must come before the first
// MSP_SET_MOTOR. Searching [begin, SetMotor) returns SetMotor itself when no MSP_STATUS precedes
// it. Only motor 2 takes the dragged 1300.
TEST_F(MotorTestPageTest, EveryPollAsksForTheArmingStateFirst) {
    Tick(true);
    ASSERT_TRUE(Page.Active());
    Sim->ClearCommands();
    Drag("MotorControl2", 1300);
    const std::vector<uint8_t> Commands = Sim->Commands();
    const auto SetMotor = std::find(Commands.begin(), Commands.end(), MspSetMotor);
    ASSERT_NE(SetMotor, Commands.end());
    EXPECT_NE(std::find(Commands.begin(), SetMotor, MspStatus), SetMotor);
    EXPECT_EQ(Sim->MotorsSet(), (TMotors{1000, 1300, 1000, 1000, 0, 0, 0, 0}));
}

// After the first drag, outputs hold 1400 on motor 1. Once the simulator reports armed, the next
// drag must send neither 1400 nor 1600. The last values sent are the 1000s on motors 1 to 4, the
// MSP link is dropped, the box unticks and no message box appears.
TEST_F(MotorTestPageTest, ArmingMidTestSendsTheStoredOutputsAndDisconnects) {
    Tick(true);
    ASSERT_TRUE(Page.Active());
    Drag("MotorControl1", 1400);
    ASSERT_EQ(Outputs()[0], 1400);
    Sim->Configure([](TFcSimConfig& C) { C.Armed = true; });
    // The pending change must not go out to an armed controller.
    Drag("MotorControl1", 1600);
    EXPECT_FALSE(Page.Active());
    EXPECT_EQ(Sim->MotorsSet(), (TMotors{1000, 1000, 1000, 1000, 0, 0, 0, 0}));
    EXPECT_FALSE(Manager.CfIntf()->InterfaceConnectedMSP());
    EXPECT_EQ(Status(), "FC armed - disconnected");
    EXPECT_FALSE(BoxTicked());
    EXPECT_TRUE(Dialogs.Texts().isEmpty());
}

// Why motor test mode ended stays readable on the page: the pilot's own switch-off, an armed
// controller or one that stopped answering.
TEST_F(MotorTestPageTest, TheStatusSaysWhyMotorTestModeEnded) {
    // Each case ends motor test mode its own way through End, and Said is the status text expected
    // afterwards.
    const struct {
        const char* Name;
        std::function<void()> End;
        QString Said;
    } Cases[] = {
        {"switched off", [&] { Tick(false); }, "FC disconnected"},
        {"armed",
         [&] {
             Sim->Configure([](TFcSimConfig& C) { C.Armed = true; });
             Page.AppEventsIdle();
         },
         "FC armed - disconnected"},
        {"no answer",
         [&] {
             // MSP_STATUS replies are dropped (the count argument is 3), so the controller looks
             // silent to the page's poll.
             Sim->AddFault(TFcSimFault::Drop, 3, MspStatus);
             Page.AppEventsIdle();
         },
         "FC not answering - disconnected"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        // Armed is reset before each activation because the "armed" case leaves it set, and the
        // cases after it must be able to start.
        Sim->Configure([](TFcSimConfig& C) { C.Armed = false; });
        Tick(true);
        ASSERT_TRUE(Page.Active()) << Dialogs.Texts().join('|').toStdString();
        Case.End();
        EXPECT_FALSE(Page.Active());
        EXPECT_EQ(Status().toStdString(), Case.Said.toStdString());
        // Only the pilot's own switch-off leaves a grey status, while an armed or silent
        // controller's status is not grey.
        EXPECT_EQ(StatusIsGrey(), QString(Case.Name) == "switched off");
    }
}

// A controller unplugged during motor test mode is named as lost, with its port.
TEST_F(MotorTestPageTest, AnUnpluggedControllerIsNamedAsLost) {
    Tick(true);
    ASSERT_TRUE(Page.Active()) << Dialogs.Texts().join('|').toStdString();
    // The device disappears during the test, and the idle pass lets the page notice it.
    Rig.Unplug();
    Page.AppEventsIdle();
    EXPECT_FALSE(Page.Active());
    // The status quotes the rig's own device path.
    EXPECT_EQ(Status().toStdString(),
              "FC lost: the device on port \"" + Rig.DevicePath().toStdString() + "\" disappeared");
    EXPECT_FALSE(StatusIsGrey());
}

TEST_F(MotorTestPageTest, LostRepliesEndMotorTestMode) {
    Tick(true);
    ASSERT_TRUE(Page.Active());
    // Same fault as the "no answer" case above, but this one checks that the MSP link itself is
    // dropped.
    Sim->AddFault(TFcSimFault::Drop, 3, MspStatus);
    Page.AppEventsIdle();
    EXPECT_FALSE(Page.Active());
    EXPECT_FALSE(Manager.CfIntf()->InterfaceConnectedMSP());
}

TEST_F(MotorTestPageTest, TelemetryFillsTheGrid) {
    Tick(true);
    ASSERT_TRUE(Page.Active());
    Drag("MasterControl", 1500);
    // The motors take a moment to reach their speed.
    for (int Poll = 0; Poll < 5; ++Poll) {
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        Page.AppEventsIdle();
    }
    // The grid has two rows and five columns, and the last column holds the row labels. Motor 1's
    // RPM in cell (0, 0) must exceed 1000 at a master value of 1500.
    auto* Grid = Page.findChild<QTableWidget*>(QStringLiteral("sgdTLM"));
    ASSERT_TRUE(Grid->isVisibleTo(&Page));
    ASSERT_EQ(Grid->rowCount(), 2);
    ASSERT_EQ(Grid->columnCount(), 5);
    EXPECT_EQ(Grid->item(0, 4)->text(), "RPM");
    EXPECT_EQ(Grid->item(1, 4)->text(), "IVP (%)");
    EXPECT_GT(Grid->item(0, 0)->text().toInt(), 1000);
    // The grid is as large as its cells: no empty strip that looks like one more row or column.
    Page.show();
    int Width = 0;
    for (int Column = 0; Column < Grid->columnCount(); ++Column)
        Width += Grid->columnWidth(Column);
    int Height = 0;
    for (int Row = 0; Row < Grid->rowCount(); ++Row)
        Height += Grid->rowHeight(Row);
    EXPECT_EQ(Grid->viewport()->size(), QSize(Width, Height));
}

TEST_F(MotorTestPageTest, CalibrationTeachesMaxThenMinToTheChosenMotors) {
    // Calibration runs without DShot telemetry and with motor protocol 0, set before Tick so the
    // page reads it when activating.
    Sim->Configure([](TFcSimConfig& C) {
        C.DshotTelemetry = false;
        C.MotorProtocol = 0;
    });
    Tick(true);
    ASSERT_TRUE(Page.Active());
    auto* Button = Page.findChild<QPushButton*>(QStringLiteral("btnCalibrateESC"));
    ASSERT_TRUE(Button->isEnabled());
    // The scripted calibration dialog is offered motors 1 to 4, narrows the choice to 1 and 3, and
    // sets min 1010 and max 1990.
    Page.Dialogs.CalibrateESCStart = [](TEnabledMotors& Motors, int32_t& Min, int32_t& Max) {
        EXPECT_EQ(Motors, (TEnabledMotors{1, 2, 3, 4}));
        Motors = {1, 3};
        Min = 1010;
        Max = 1990;
        return mrOk;
    };
    Sim->ClearCommands();
    Button->click();
    // OK at "Power OFF" and at "Power ON" came from the scripted boxes' defaults.
    EXPECT_EQ(Dialogs.Texts(), (QStringList{"Power OFF ESCs, Click OK to continue...",
                                            "Power ON ESCs, Click OK to continue..."}));
    // Three sends in order: the 1000s, then 1990 on motors 1 and 3 only, then 1010 on the same
    // two. Motors 2 and 4 stay at 1000 throughout.
    EXPECT_EQ(Sim->MotorSetHistory(), (std::vector<TMotors>{{1000, 1000, 1000, 1000, 0, 0, 0, 0},
                                                            {1990, 1000, 1990, 1000, 0, 0, 0, 0},
                                                            {1010, 1000, 1010, 1000, 0, 0, 0, 0}}));
    // The stored outputs go out with the first poll after the calibration.
    Page.AppEventsIdle();
    EXPECT_EQ(Sim->MotorsSet(), (TMotors{1000, 1000, 1000, 1000, 0, 0, 0, 0}));
    EXPECT_TRUE(Page.Active());
}

// Through the real dialog host: the run spins motor 1 at the first ramp until Escape, which stops
// the run and closes the dialog; the stored outputs go out once, and the page polls again.
TEST_F(MotorTestPageTest, TheRpmNoiseTestOpensFromThePageAndEscapeEndsItsRun) {
    Tick(true);
    ASSERT_TRUE(Page.Active());
    auto* Button = Page.findChild<QPushButton*>(QStringLiteral("btnErpmNoiseTest"));
    ASSERT_TRUE(Button->isEnabled());
    // A Yes is queued for the dialog's risk warning before the button opens it.
    Dialogs.Press(TMsgDlgBtn::mbYes);  // the risk warning
    TfraFcRpmNoise* Frame = nullptr;
    // Run waits until a visible top-level window holds the RPM noise frame. It then removes the
    // start wait, holds ramp 1 for 20000 ms so that only Escape can end the run early, clears
    // commands and starts the run.
    const TActWhen Run(
        [&] {
            for (QWidget* Window : QApplication::topLevelWidgets())
                if (!Frame && Window->isVisible())
                    Frame = Window->findChild<TfraFcRpmNoise*>();
            return Frame != nullptr;
        },
        [&] {
            Frame->findChild<QSpinBox*>(QStringLiteral("sedWaitStart"))->setValue(0);
            Frame->findChild<QSpinBox*>(QStringLiteral("sedHoldTime_1"))->setValue(20000);
            Sim->ClearCommands();
            Frame->findChild<QPushButton*>(QStringLiteral("btnRunTest"))->click();
        });
    // Escape while the motor spins at the first ramp.
    const TActWhen Escape(
        [&] { return Frame && Frame->TestRunning() && !Sim->MotorSetHistory().empty(); },
        [&] { QTest::keyClick(Frame->window(), Qt::Key_Escape); });
    // Both actions happen while this click is being handled, as the Done checks right after it
    // require.
    Button->click();
    ASSERT_TRUE(Run.Done());
    ASSERT_TRUE(Escape.Done());
    // Motor 1 got 1200 once at the first ramp, then the 1000s went out once. The page stays active
    // and enabled after the dialog closes.
    EXPECT_EQ(Sim->MotorSetHistory(), (std::vector<TMotors>{{1200, 1000, 1000, 1000, 0, 0, 0, 0},
                                                            {1000, 1000, 1000, 1000, 0, 0, 0, 0}}));
    EXPECT_TRUE(Page.Active());
    EXPECT_TRUE(Page.isEnabled());
}

TEST_F(MotorTestPageTest, Screenshot) {
    Tick(true);
    ASSERT_TRUE(Page.Active());
    Drag("MotorControl1", 1400);
    Drag("MotorControl3", 1250);
    // Five 40 ms polls let the motors and telemetry settle before the page is grabbed.
    for (int Poll = 0; Poll < 5; ++Poll) {
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        Page.AppEventsIdle();
    }
    Page.show();
    const QPixmap Picture = Page.grab();
    ASSERT_FALSE(Picture.isNull());
    // The picture is saved only when VORLEK_SHOTS_DIR is set; otherwise the test only checks that
    // the grab produced a picture.
    const QString Dir = qEnvironmentVariable("VORLEK_SHOTS_DIR");
    if (!Dir.isEmpty()) {
        ASSERT_TRUE(Picture.save(QDir(Dir).filePath(QStringLiteral("motors_page.png"))));
    }
}

}  // namespace
