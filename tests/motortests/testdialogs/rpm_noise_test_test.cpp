/*
 * Drives the RPM noise dialog against a simulated flight controller through the MotorDialogTest
 * fixture, which supplies the frame, link, simulator, scripted message boxes and the Spin, Box and
 * Motor lookups. SetUp trims the default run to two short ramps on motor 2 and then clears the
 * simulator's command log, so each test sees only what its own run sent. A test calls
 * btnRunTestClick, which returns once the run is over, and then checks the motor outputs sent, the
 * recorded samples, the chart, the export file and the stored parameter sets. Stops, closes and
 * arming during a hold are injected through TActWhen objects, which pair a condition with an
 * action and report through Done whether the action ran.
 */
#include "motortests/testdialogs/rpm_noise_test.h"

#include "motortests/testdialogs/motor_bench.h"

#include "common/act_when.h"

#include "foundation/util/file_utils.h"

#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QValueAxis>

#include <algorithm>
#include <vector>

namespace {

// Motor 2 under test: two ramps (1200 and 1400, 60 ms each), no start delay, no wait at the
// first ramp, the ramp-down in steps of 100.
class RpmNoiseTestTest : public MotorDialogTest<TfraFcRpmNoise> {
  protected:
    // Runs after the base SetUp because the fixture's frame must exist first. A decrease step of
    // 10 makes the ramp-down from 1400 take 40 outputs (1400, 1390 … 1010), and ramps 3 to 5 are
    // unticked so that only ramps 1 and 2 run.
    void SetUp() override {
        MotorDialogTest::SetUp();
        Spin("sedWaitStart")->setValue(0);
        Spin("sedWaitAtFirstRamp")->setValue(0);
        Spin("sedDecreaseStepTHR")->setValue(10);
        Spin("sedHoldTime_1")->setValue(60);
        Spin("sedHoldTime_2")->setValue(60);
        for (const char* Ramp : {"cbxActivateRamp_3", "cbxActivateRamp_4", "cbxActivateRamp_5"})
            Box(QString::fromLatin1(Ramp))->setChecked(false);
        // A fresh dialog ticks motor 1, as the next test shows, and ticking motor 2 unticks it, so
        // the run drives motor 2 alone.
        Motor(2)->click();
        // Cleared last, so the commands sent while the dialog was set up stay out of the histories
        // and counts that the tests compare.
        Sim->ClearCommands();
    }
    // Expected output set with motor 2 at Value, the other three active motors at 1000 and the
    // four unused slots at 0. For example, Motor2(1200) gives {1000, 1200, 1000, 1000, 0, 0, 0,
    // 0}.
    static TMotors Motor2(uint16_t Value) { return {1000, Value, 1000, 1000, 0, 0, 0, 0}; }
};

TEST_F(RpmNoiseTestTest, OpensWithTheFirstActiveMotorAloneTicked) {
    TfraFcRpmNoise Fresh{nullptr};
    // Queued before Init, so the risk question that Init asks gets Yes; with No, Init returns
    // false, as the next test checks.
    Dialogs.Press(TMsgDlgBtn::mbYes);
    ASSERT_TRUE(Fresh.Init(&Link));
    EXPECT_EQ(Fresh.IniFileName(), "RpmNoiseTest.ini");
    // Only box 1 starts ticked, and boxes 5 to 8 stay disabled.
    for (int Motor = 1; Motor <= 8; ++Motor) {
        auto* Check = Fresh.findChild<QCheckBox*>(QStringLiteral("cbxMotor%1").arg(Motor));
        EXPECT_EQ(Check->isChecked(), Motor == 1) << Motor;
        EXPECT_EQ(Check->isEnabled(), Motor <= 4) << Motor;
    }
    // Ticking another motor unticks the first; the ticked one cannot be unticked.
    auto* Three = Fresh.findChild<QCheckBox*>(QStringLiteral("cbxMotor3"));
    Three->click();
    // The second click would untick an ordinary checkbox, but the dialog keeps its one ticked
    // motor ticked.
    Three->click();
    EXPECT_TRUE(Three->isChecked());
    EXPECT_FALSE(Fresh.findChild<QCheckBox*>(QStringLiteral("cbxMotor1"))->isChecked());
    // Export stays disabled until a run has recorded samples.
    EXPECT_FALSE(Fresh.findChild<QPushButton*>(QStringLiteral("btnExportData"))->isEnabled());
}

TEST_F(RpmNoiseTestTest, DoesNotOpenIn3DModeOrWithoutYes) {
    // Motors at the DShot 3D neutral: stopped.
    Sim->Configure([](TFcSimConfig& C) {
        // The asserts below show that with bit 12 set, the link reports 3D once the feature and 3D
        // settings are read again.
        C.Features |= 1u << 12;
        C.Motors = {1500, 1500, 1500, 1500, 0, 0, 0, 0};
    });
    // The changed simulator is seen only after these queries are sent again.
    ASSERT_TRUE(Link.cmd_MSP_FEATURE_CONFIG());
    ASSERT_TRUE(Link.cmd_MSP_3D());
    ASSERT_TRUE(Link.IsFeature3D());
    // Counting boxes before Init proves that the 3D refusal shows no box at all, not even the risk
    // warning.
    const qsizetype BoxesBefore = Dialogs.Texts().size();
    TfraFcRpmNoise In3D{nullptr};
    EXPECT_FALSE(In3D.Init(&Link));
    // Refused before the risk warning.
    EXPECT_EQ(Dialogs.Texts().size(), BoxesBefore);
    // Back to a normal setup, to check the second refusal: declining the warning.
    Sim->Configure([](TFcSimConfig& C) {
        C.Features = 0;
        C.Motors = {1000, 1000, 1000, 1000, 0, 0, 0, 0};
    });
    ASSERT_TRUE(Link.cmd_MSP_FEATURE_CONFIG());
    TfraFcRpmNoise Declined{nullptr};
    Dialogs.Press(TMsgDlgBtn::mbNo);
    EXPECT_FALSE(Declined.Init(&Link));
    // Neither refusal sent a motor output.
    EXPECT_EQ(Sim->CommandCount(MspSetMotor), 0);
}

TEST_F(RpmNoiseTestTest, ARunHoldsEachRampRecordsRpmAndRampsDown) {
    // The tick count around the run bounds the sample timestamps checked below.
    const int64_t Start = GetTickCount();
    Frame.btnRunTestClick();
    const int64_t RunMs = GetTickCount() - Start;
    EXPECT_FALSE(Frame.TestRunning());
    // The ramp-down starts with the last ramp's value again.
    std::vector<TMotors> Expected{Motor2(1200), Motor2(1400)};
    // Counts down from the last ramp's 1400 by the step of 10 while above 1000, giving 40 outputs
    // from 1400 to 1010, before the bench's stored outputs close the run.
    for (int Throttle = 1400; Throttle > 1000; Throttle -= 10)
        Expected.push_back(Motor2(static_cast<uint16_t>(Throttle)));
    Expected.push_back(BenchStored);
    EXPECT_EQ(Sim->MotorSetHistory(), Expected);

    // How many readings a 60 ms hold takes depends on the machine's speed; each ramp has one.
    const TRpmNoiseData& Data = Frame.TestData();
    // At least one sample per ramp, so the first sample carries 1200 and the last carries 1400.
    ASSERT_GE(Data.size(), 2u);
    EXPECT_EQ(Data.front().THR, 1200);
    EXPECT_EQ(Data.back().THR, 1400);
    // Motor 2's own telemetry entry: 20 per step above the minimum command.
    for (const TRpmNoiseSample& Sample : Data)
        EXPECT_EQ(Sample.RPM, (Sample.THR - 1000u) * 20u) << Sample.THR;
    EXPECT_TRUE(std::is_sorted(Data.begin(), Data.end(),
                               [](const auto& A, const auto& B) { return A.TS < B.TS; }));
    // Times since the run's start, not the program clock.
    EXPECT_GE(Data.front().TS, 0);
    // TS counts from the run's start, so the last sample cannot lie later than the run's measured
    // length.
    EXPECT_LE(Data.back().TS, RunMs);

    QChart* Chart = Frame.findChild<QChartView*>(QStringLiteral("chtChart"))->chart();
    EXPECT_EQ(Chart->title(), "RPM Chart");
    ASSERT_EQ(Chart->series().size(), 1);
    const auto X = Chart->axes(Qt::Horizontal);
    ASSERT_EQ(X.size(), 1);
    // The axis title names the motor under test and the lowest and highest ramp throttles.
    EXPECT_EQ(X.front()->titleText(), "Motor #2 / 1200 - 1400 thr");
    EXPECT_TRUE(Frame.findChild<QPushButton*>(QStringLiteral("btnExportData"))->isEnabled());
    EXPECT_EQ(Frame.findChild<QPushButton*>(QStringLiteral("btnRunTest"))->text(), "RUN");

    // The RPM axis starts at the data, or at 0 when asked to.
    const auto RpmAxisMin = [Chart] {
        return static_cast<QValueAxis*>(Chart->axes(Qt::Vertical).front())->min();
    };
    // With readings from 4000 to 8000 the axis starts above 0, and ticking cbxChartYMinZero moves
    // it to 0 without another run.
    EXPECT_GT(RpmAxisMin(), 0);
    Box(QStringLiteral("cbxChartYMinZero"))->setChecked(true);
    EXPECT_EQ(RpmAxisMin(), 0);
}

TEST_F(RpmNoiseTestTest, ReadingsThatAreAllAlikeGiveNoChartButCanBeExported) {
    // With zero RPM per step, every reading is 0, so the chart gets no series and no title, yet
    // the samples exist and export is offered.
    Sim->Configure([](TFcSimConfig& C) { C.RpmPerStep = 0; });
    Frame.btnRunTestClick();
    ASSERT_FALSE(Frame.TestData().empty());
    QChart* Chart = Frame.findChild<QChartView*>(QStringLiteral("chtChart"))->chart();
    EXPECT_TRUE(Chart->series().isEmpty());
    EXPECT_TRUE(Chart->title().isEmpty());
    EXPECT_TRUE(Frame.findChild<QPushButton*>(QStringLiteral("btnExportData"))->isEnabled());
}

TEST_F(RpmNoiseTestTest, ClosingDuringARunSendsNothingAfterTheStoredOutputs) {
    // A 20 s hold keeps the run inside ramp 1's hold when the close arrives.
    Spin("sedHoldTime_1")->setValue(20000);
    // Starts at -1 so that a close that never happened cannot match the final command count.
    int CommandsAtClose = -1;
    const TActWhen Close([this] { return Spinning(); },
                         [&] {
                             bool CanClose = false;
                             // DoOnClose must allow the close mid-run; the command count taken
                             // here lets the test prove nothing was sent afterwards.
                             Frame.DoOnClose(CanClose);
                             EXPECT_TRUE(CanClose);
                             CommandsAtClose = static_cast<int>(Sim->Commands().size());
                         });
    Frame.btnRunTestClick();
    ASSERT_TRUE(Close.Done());
    // The run ends within 2 s of the close instead of waiting out the 20 s hold.
    EXPECT_LT(Close.MsSinceDone(), 2000);
    // The only outputs are ramp 1's 1200 and the stored outputs; the ramp-down is skipped.
    EXPECT_EQ(Sim->MotorSetHistory(), (std::vector<TMotors>{Motor2(1200), BenchStored}));
    // The stored outputs were the last thing the controller heard.
    const std::vector<uint8_t> Commands = Sim->Commands();
    EXPECT_EQ(static_cast<int>(Commands.size()), CommandsAtClose);
    // The stored outputs were the last command of all.
    EXPECT_EQ(Commands.back(), MspSetMotor);
    EXPECT_FALSE(Frame.TestData().empty());
}

TEST_F(RpmNoiseTestTest, AKeyDuringAHoldSkipsTheRampDown) {
    Spin("sedHoldTime_1")->setValue(20000);
    // StopTest during the hold goes straight to the stored outputs and, unlike arming or a lost
    // query, keeps the link.
    const TActWhen Stop([this] { return Spinning(); }, [&] { Frame.StopTest(); });
    Frame.btnRunTestClick();
    ASSERT_TRUE(Stop.Done());
    EXPECT_EQ(Sim->MotorSetHistory(), (std::vector<TMotors>{Motor2(1200), BenchStored}));
    EXPECT_TRUE(Link.InterfaceConnectedMSP());
}

TEST_F(RpmNoiseTestTest, ArmingDuringAHoldSendsTheStoredOutputsAndDisconnects) {
    Spin("sedHoldTime_1")->setValue(20000);
    const TActWhen Arm([this] { return Spinning(); },
                       [this] { Sim->Configure([](TFcSimConfig& C) { C.Armed = true; }); });
    Frame.btnRunTestClick();
    ASSERT_TRUE(Arm.Done());
    EXPECT_LT(Arm.MsSinceDone(), 2000);
    EXPECT_EQ(Sim->MotorSetHistory(), (std::vector<TMotors>{Motor2(1200), BenchStored}));
    EXPECT_FALSE(Link.InterfaceConnectedMSP());
}

// The link goes after a lost arming query, but not before the motor got its stored output.
TEST_F(RpmNoiseTestTest, ALostArmingQueryDuringAHoldSendsTheStoredOutputsBeforeTheLinkGoes) {
    Spin("sedHoldTime_1")->setValue(20000);
    // The injected drop of a status reply is the lost arming query; the stored output must still
    // reach the motor before the link goes.
    Sim->AddFault(TFcSimFault::Drop, 1, MspStatus, 0, 1);
    Frame.btnRunTestClick();
    EXPECT_EQ(Sim->MotorSetHistory(), (std::vector<TMotors>{Motor2(1200), BenchStored}));
    EXPECT_FALSE(Link.InterfaceConnectedMSP());
}

TEST_F(RpmNoiseTestTest, AFailedReadingEndsTheRunWithTheReadingsBefore) {
    Spin("sedHoldTime_1")->setValue(20000);
    // With a telemetry reply dropped, the run keeps the three readings taken before the failed one
    // and ends with the stored outputs, skipping the ramp-down. The link stays up.
    Sim->AddFault(TFcSimFault::Drop, 1, MspMotorTelemetry, 0, 3);
    Frame.btnRunTestClick();
    EXPECT_EQ(Frame.TestData().size(), 3u);
    EXPECT_EQ(Sim->MotorSetHistory(), (std::vector<TMotors>{Motor2(1200), BenchStored}));
    EXPECT_TRUE(Link.InterfaceConnectedMSP());
}

TEST_F(RpmNoiseTestTest, NoTickedRampSendsTheMotorsOwnValueThenTheStoredOutputs) {
    // Unticking both active ramps leaves nothing to hold; sedTHR_1 is disabled along with its
    // ramp.
    Box(QStringLiteral("cbxActivateRamp_1"))->setChecked(false);
    Box(QStringLiteral("cbxActivateRamp_2"))->setChecked(false);
    EXPECT_FALSE(Spin("sedTHR_1")->isEnabled());
    Frame.btnRunTestClick();
    // Both outputs are the stored ones: the motor's own value, then the closing stored outputs. No
    // sample is taken and export stays disabled.
    EXPECT_EQ(Sim->MotorSetHistory(), (std::vector<TMotors>{BenchStored, BenchStored}));
    EXPECT_TRUE(Frame.TestData().empty());
    EXPECT_FALSE(Frame.findChild<QPushButton*>(QStringLiteral("btnExportData"))->isEnabled());
}

TEST_F(RpmNoiseTestTest, TheCsvFileHoldsTimeThrottleAndRpm) {
    // Each field ends in a semicolon, and fields are written as time, throttle, rpm. For example,
    // {1200, 4000, 0} becomes "0;1200;4000;", and 65535 and 1234567 are written in full. With no
    // data, only the header is written.
    EXPECT_EQ(RpmNoiseCsv({{1200, 4000, 0}, {1200, 4010, 3}, {1400, 65535, 1234567}}),
              "time;throttle;rpm;\n0;1200;4000;\n3;1200;4010;\n1234567;1400;65535;\n");
    EXPECT_EQ(RpmNoiseCsv({}), "time;throttle;rpm;\n");

    Frame.btnRunTestClick();
    const QString Target = Settings.filePath(QStringLiteral("run.csv"));
    TSaveFileRequest Asked;
    // The save dialog is replaced, so the request can be captured and a path inside the test's
    // settings folder returned.
    Frame.SetSaveDialog([&](const TSaveFileRequest& Request, QString& Chosen) {
        Asked = Request;
        Chosen = Target;
        return true;
    });
    Frame.ExportData();
    const QDate Today = QDate::currentDate();
    // The proposed name sits in the program folder and ends with the fixed prefix, today's date in
    // yyMMdd form and ".csv".
    EXPECT_EQ(Asked.FileName, GetExePath() + QStringLiteral("Vorlek RpmNoiseTest_%1.csv")
                                                 .arg(Today.toString(QStringLiteral("yyMMdd"))));
    EXPECT_EQ(Asked.Filter, "CSV file (*.csv)");
    EXPECT_EQ(Asked.DefaultExt, "csv");
    QFile Written(Target);
    ASSERT_TRUE(Written.open(QIODevice::ReadOnly));
    // The written file is byte for byte the CSV text of the run's samples.
    EXPECT_EQ(Written.readAll(), RpmNoiseCsv(Frame.TestData()));
}

TEST_F(RpmNoiseTestTest, AParameterSetIsStoredAndRestored) {
    auto* Names = Frame.findChild<QComboBox*>(QStringLiteral("cbxSettings"));
    Names->setEditText(QStringLiteral("Bench A"));
    Spin("sedWaitStart")->setValue(3);
    Spin("sedTHR_4")->setValue(1750);
    Box(QStringLiteral("cbxChartYMinZero"))->setChecked(true);
    // The set is stored under the combo box's text as its section; keys come in a fixed order, and
    // inactive ramps keep their throttles, so the 1750 of ramp 4 is stored.
    Frame.StoreSettings();
    QFile File(sSettingsDir + "RpmNoiseTest.ini");
    ASSERT_TRUE(File.open(QIODevice::ReadOnly));
    EXPECT_EQ(File.readAll().toStdString(),
              "[Bench A]\nWaitBeforeStart=3\nWaitAtFirstRamp=0\nDecreaseStepTHR=10\n"
              "ChartYMinZero=1\nMotor=2\n"
              "RampActivate_1=1\nRampToTHR_1=1200\nRampHoldTime1=60\n"
              "RampActivate_2=1\nRampToTHR_2=1400\nRampHoldTime2=60\n"
              "RampActivate_3=0\nRampToTHR_3=1600\nRampHoldTime3=2000\n"
              "RampActivate_4=0\nRampToTHR_4=1750\nRampHoldTime4=2000\n"
              "RampActivate_5=0\nRampToTHR_5=2000\nRampHoldTime5=2000\n\n");

    Spin("sedWaitStart")->setValue(7);
    Spin("sedTHR_4")->setValue(1100);
    // Changing values and the motor after storing shows that the restore brings every one of them
    // back.
    Motor(4)->click();
    Box(QStringLiteral("cbxChartYMinZero"))->setChecked(false);
    Frame.RestoreSettings();
    EXPECT_EQ(Spin("sedWaitStart")->value(), 3);
    // Restoring also refreshes the start delay label from the restored value.
    EXPECT_EQ(Frame.findChild<QLabel*>(QStringLiteral("lblStartDelayLeft"))->text(),
              "Start in 3 seconds");
    EXPECT_EQ(Spin("sedTHR_4")->value(), 1750);
    EXPECT_TRUE(Motor(2)->isChecked());
    EXPECT_FALSE(Motor(4)->isChecked());
    EXPECT_TRUE(Box(QStringLiteral("cbxChartYMinZero"))->isChecked());
    // Ramp 4 is inactive in the restored set, so its throttle field is disabled.
    EXPECT_FALSE(Spin("sedTHR_4")->isEnabled());
}

TEST_F(RpmNoiseTestTest, ARestoredSetWithoutAMotorTicksNoneAndRunRefusesToStart) {
    {
        QFile File(sSettingsDir + "RpmNoiseTest.ini");
        ASSERT_TRUE(File.open(QIODevice::WriteOnly));
        // Another program's decimal numbers are read too.
        File.write("[None]\nMotor=0\nRampToTHR_1=1333.0\n");
    }
    auto* Names = Frame.findChild<QComboBox*>(QStringLiteral("cbxSettings"));
    Names->setEditText(QStringLiteral("None"));
    Frame.RestoreSettings();
    for (int Motor = 1; Motor <= 8; ++Motor)
        EXPECT_FALSE(
            Frame.findChild<QCheckBox*>(QStringLiteral("cbxMotor%1").arg(Motor))->isChecked());
    // The decimal 1333.0 is read as the whole number 1333.
    EXPECT_EQ(Spin("sedTHR_1")->value(), 1333);
    Frame.btnRunTestClick();
    // With no motor ticked, the run sends nothing and asks for a motor.
    EXPECT_TRUE(Sim->Commands().empty());
    EXPECT_EQ(Dialogs.Texts().last(), "Please tick at least one active motor.");
}

}  // namespace
