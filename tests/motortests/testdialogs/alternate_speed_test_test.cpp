/*
 * Tests the alternate speed test dialog on the motor bench, through MotorDialogTest, which opens
 * the frame with its risk warning answered Yes. SetUp removes the start wait and the ramp, sets
 * step 1 to 1200 and step 2 to 1300 with 20 ms settle times and one loop, then clears commands, so
 * MotorSetHistory holds only what a run sends. TActWhen pairs a condition with an action, letting
 * a test close, arm, stop or press keys while a run is under way. The tests also cover a run with
 * no ticked motor, a settings store and restore, and hint display.
 */
#include "motortests/testdialogs/alternate_speed_test.h"

#include "motortests/testdialogs/motor_bench.h"

#include "common/act_when.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QHelpEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>

#include <array>
#include <memory>
#include <vector>

namespace {

// These are the bench's stored outputs, motors 1 to 4 at 1000 and outputs 5 to 8 at 0, which every
// run end and close sends back.
const TMotors Stored = BenchStored;

class AlternateSpeedTestTest : public MotorDialogTest<TfraAlternateSpeedTest> {
  protected:
    void SetUp() override {
        MotorDialogTest::SetUp();
        // No start delay and no ramp: the loop alone.
        Spin("sedWaitStart")->setValue(0);
        Spin("sedWaitAtRamp")->setValue(0);
        // Step 1 at 1200 and step 2 at 1300 give each test distinct values to recognise in the
        // send history.
        Spin("sedStep1ToTHR")->setValue(1200);
        Spin("sedStep2ToTHR")->setValue(1300);
        Spin("sedStep1SettleTime")->setValue(20);
        Spin("sedStep2SettleTime")->setValue(20);
        Spin("sedLoopCount")->setValue(1);
        Sim->ClearCommands();
    }
};

// Ticked motors 1 and 3 take each step while unticked 2 and 4 keep 1000, and after one loop the
// stored outputs follow.
TEST_F(AlternateSpeedTestTest, OneLoopSendsStepOneStepTwoThenTheStoredOutputs) {
    Motor(1)->setChecked(true);
    Motor(3)->setChecked(true);
    Frame.RunTest();
    EXPECT_EQ(Sim->MotorSetHistory(), (std::vector<TMotors>{{1200, 1000, 1200, 1000, 0, 0, 0, 0},
                                                            {1300, 1000, 1300, 1000, 0, 0, 0, 0},
                                                            Stored}));
    EXPECT_FALSE(Frame.TestRunning());
    // Parameter sets of this dialog live in AltSpeedTest.ini.
    EXPECT_EQ(Frame.IniFileName(), "AltSpeedTest.ini");
}

TEST_F(AlternateSpeedTestTest, NoMotorTickedDoesNotStart) {
    for (int Number = 1; Number <= 8; ++Number)
        Motor(Number)->setChecked(false);
    // An inactive motor's box ticked by a restored set counts as none.
    Motor(6)->setChecked(true);
    Frame.RunTest();
    EXPECT_TRUE(Sim->MotorSetHistory().empty());
    EXPECT_EQ(Dialogs.Texts().last(), "Please tick at least one active motor.");
}

// A 5000 ms step 1 makes sure the close arrives while motor 2 is still at 1200. The close must be
// allowed, and after it only the stored outputs follow, with no step 2.
TEST_F(AlternateSpeedTestTest, ClosingDuringARunSendsOnlyTheStoredOutputsAfter) {
    Motor(2)->setChecked(true);
    Spin("sedStep1SettleTime")->setValue(5000);
    const TActWhen Close([this] { return Spinning(); },
                         [this] {
                             bool CanClose = false;
                             Frame.DoOnClose(CanClose);
                             EXPECT_TRUE(CanClose);
                         });
    Frame.RunTest();
    ASSERT_TRUE(Close.Done());
    EXPECT_EQ(Sim->MotorSetHistory(),
              (std::vector<TMotors>{{1000, 1200, 1000, 1000, 0, 0, 0, 0}, Stored}));
}

TEST_F(AlternateSpeedTestTest, ArmingMidRunSendsTheStoredOutputsAndDisconnects) {
    Motor(1)->setChecked(true);
    // Three loops keep the run going long enough for arming to meet it. Whatever was sent before,
    // the last send is the stored outputs and the MSP link is dropped.
    Spin("sedLoopCount")->setValue(3);
    const TActWhen Arm([this] { return Spinning(); },
                       [this] { Sim->Configure([](TFcSimConfig& C) { C.Armed = true; }); });
    Frame.RunTest();
    ASSERT_TRUE(Arm.Done());
    const std::vector<TMotors> Sent = Sim->MotorSetHistory();
    ASSERT_FALSE(Sent.empty());
    EXPECT_EQ(Sent.back(), Stored);
    EXPECT_FALSE(Link.InterfaceConnectedMSP());
}

// Arming is looked for during the settle times too, not only at the next send.
TEST_F(AlternateSpeedTestTest, ArmingDuringALongSettleTimeEndsTheRunAtOnce) {
    Motor(1)->setChecked(true);
    Spin("sedStep1SettleTime")->setValue(20000);
    const TActWhen Arm([this] { return Spinning(); },
                       [this] { Sim->Configure([](TFcSimConfig& C) { C.Armed = true; }); });
    Frame.RunTest();
    ASSERT_TRUE(Arm.Done());
    // Less than 2000 ms between arming and the end of the run shows it did not wait out the 20000
    // ms settle time.
    EXPECT_LT(Arm.MsSinceDone(), 2000);
    EXPECT_EQ(Sim->MotorSetHistory(),
              (std::vector<TMotors>{{1200, 1000, 1000, 1000, 0, 0, 0, 0}, Stored}));
    EXPECT_FALSE(Link.InterfaceConnectedMSP());
}

// Through the real dialog host: Space on the focused STOP button stops the run; its release
// (a click) must not start the next one.
TEST_F(AlternateSpeedTestTest, TheSpaceKeyThatStopsARunStartsNoOther) {
    // A Yes is queued for the risk warning of the dialog that ShowAlternateSpeedTest opens below.
    Dialogs.Press(TMsgDlgBtn::mbYes);
    TfraAlternateSpeedTest* Shown = nullptr;
    QPushButton* Run = nullptr;
    bool Released = false;
    const TActWhen Start(
        [&] {
            for (QWidget* Window : QApplication::topLevelWidgets())
                if (!Shown && Window->isVisible())
                    Shown = Window->findChild<TfraAlternateSpeedTest*>();
            return Shown != nullptr;
        },
        [&] {
            // Start sets up the shown frame for one step 1 of 20000 ms on motor 1, focuses the RUN
            // button and clicks it. The long step means only the key can end the run.
            const auto Set = [Shown](const char* Name, int Value) {
                Shown->findChild<QSpinBox*>(QString::fromLatin1(Name))->setValue(Value);
            };
            Set("sedWaitStart", 0);
            Set("sedWaitAtRamp", 0);
            Set("sedStep1ToTHR", 1200);
            Set("sedStep1SettleTime", 20000);
            Set("sedLoopCount", 1);
            Shown->findChild<QCheckBox*>(QStringLiteral("cbxMotor1"))->setChecked(true);
            Run = Shown->findChild<QPushButton*>(QStringLiteral("btnRunTest"));
            Run->setFocus();
            Sim->ClearCommands();
            Run->click();
        });
    // Each key goes once the run is where the pilot would press it: the press while the motor
    // spins and the dialog has the keyboard (its window active, STOP focused), the release once
    // the press has ended the run, the close after the release.
    const TActWhen Press(
        [&] {
            return Run && Run->hasFocus() && Shown->TestRunning() &&
                   !Sim->MotorSetHistory().empty();
        },
        [&] { QTest::keyPress(Run, Qt::Key_Space); });
    // The release waits until the press has ended the run. If it counted as a click, it would
    // start a second run and add another 1200 send.
    const TActWhen Release([&] { return Press.Done() && !Shown->TestRunning(); },
                           [&] {
                               Released = true;
                               QTest::keyRelease(Run, Qt::Key_Space);
                           });
    const TActWhen Close([&] { return Released; }, [&] { Shown->window()->close(); });
    // Both the run and the key presses happen while the dialog is open, inside this call.
    ShowAlternateSpeedTest(&Link);
    ASSERT_TRUE(Start.Done());
    ASSERT_TRUE(Close.Done());
    // The run's end and the close each send the stored outputs.
    EXPECT_EQ(Sim->MotorSetHistory(),
              (std::vector<TMotors>{{1200, 1000, 1000, 1000, 0, 0, 0, 0}, Stored, Stored}));
}

TEST_F(AlternateSpeedTestTest, AKeyDuringTheCountdownSendsNothingButTheStoredOutputs) {
    Motor(1)->setChecked(true);
    // A start wait of 5 with normal pauses keeps the run in its countdown long enough for StopTest
    // to land there. Only the stored outputs are sent.
    Spin("sedWaitStart")->setValue(5);
    StopWatchTesting::SetFastPauses(false);
    const TActWhen Stop([this] { return Frame.TestRunning(); }, [this] { Frame.StopTest(); });
    Frame.RunTest();
    ASSERT_TRUE(Stop.Done());
    EXPECT_EQ(Sim->MotorSetHistory(), std::vector<TMotors>{Stored});
}

// The dialog has hint display switched off, for itself and every control in it.
TEST_F(AlternateSpeedTestTest, ShowsNoHints) {
    Frame.show();
    for (QWidget* Control : {static_cast<QWidget*>(Motor(1)),
                             Frame.findChild<QWidget*>(QStringLiteral("btnRunTest"))}) {
        // Both controls have tooltip text, so a hidden tooltip after a ToolTip event comes from
        // hints being off, not from empty text.
        ASSERT_FALSE(Control->toolTip().isEmpty());
        QHelpEvent Hint(QEvent::ToolTip, QPoint(2, 2), Control->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(Control, &Hint);
        EXPECT_FALSE(QToolTip::isVisible()) << Control->objectName().toStdString();
        // The tooltip is hidden after each control so the next check starts from nothing shown.
        QToolTip::hideText();
    }
}

// Storing under "Bench A" writes AltSpeedTest.ini into the bench's temporary settings folder.
// Restoring brings back the loop count of 42 and motor 3's tick. Restoring a name that was never
// stored only shows a message.
TEST_F(AlternateSpeedTestTest, AParameterSetIsStoredAndRestored) {
    auto* Names = Frame.findChild<QComboBox*>(QStringLiteral("cbxSettings"));
    Names->setEditText(QStringLiteral("Bench A"));
    Motor(3)->setChecked(true);
    Spin("sedLoopCount")->setValue(42);
    Frame.StoreSettings();
    EXPECT_TRUE(QFile::exists(sSettingsDir + "AltSpeedTest.ini"));
    Spin("sedLoopCount")->setValue(7);
    Motor(3)->setChecked(false);
    Frame.RestoreSettings();
    EXPECT_EQ(Spin("sedLoopCount")->value(), 42);
    EXPECT_TRUE(Motor(3)->isChecked());
    Names->setEditText(QStringLiteral("Missing"));
    Frame.RestoreSettings();
    EXPECT_EQ(Dialogs.Texts().last(), "Section: \"Missing\" not found.");
}

}  // namespace
