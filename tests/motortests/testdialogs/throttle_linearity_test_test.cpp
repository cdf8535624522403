/*
 * Checks the throttle linearity dialog on the same simulated bench as the RPM noise tests. SetUp
 * sets a short sweep on motor 3, and each test starts a run, then checks the outputs sent, the raw
 * readings in DataRaw, the per-step averages in TestData, the chart, the export and the stored
 * parameter sets. ComputeAverages, which turns raw readings into those averages, is also tested on
 * its own with hand-made readings. Stops and closes are injected mid-run with TActWhen, and failed
 * readings with simulator faults.
 */
#include "motortests/testdialogs/throttle_linearity_test.h"

#include "motortests/testdialogs/motor_bench.h"

#include "common/act_when.h"

#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLegend>
#include <QPushButton>
#include <QSpinBox>

#include <vector>

namespace {

// Motor 3 under test from 1010 to 1030 in steps of 10, two readings per step, no start delay
// and no settle time at the ramp, the ramp-down in steps of 10.
class ThrottleLinearityTestTest : public MotorDialogTest<TfraFCThrottleLinearity> {
  protected:
    // Sweeps 1010, 1020 and 1030 with two readings per step and 5 ms to settle, which keeps each
    // run short; the ramp-down uses the same step of 10.
    void SetUp() override {
        MotorDialogTest::SetUp();
        Spin("sedWaitStart")->setValue(0);
        Spin("sedWaitAtRamp")->setValue(0);
        Spin("sedRampToTHR")->setValue(1010);
        Spin("sedStepWidthTHR")->setValue(10);
        Spin("sedStepSettleTime")->setValue(5);
        Spin("sedAverageCnt")->setValue(2);
        Spin("sedMaxTHR")->setValue(1030);
        Spin("sedDecreaseStepTHR")->setValue(10);
        Motor(3)->click();
        Sim->ClearCommands();
    }
    // Motor 3 is the third slot; for example, Motor3(1020) gives {1000, 1000, 1020, 1000, 0, 0, 0,
    // 0}.
    static TMotors Motor3(uint16_t Value) { return {1000, 1000, Value, 1000, 0, 0, 0, 0}; }
    QPushButton* ExportButton() {
        return Frame.findChild<QPushButton*>(QStringLiteral("btnExportData"));
    }
};

// ComputeAverages folds each run of equal consecutive throttles into one sample and rounds half to
// even. Worked: 100 and 101 average 100.5, which gives 100; 101 and 102 average 101.5, which gives
// 102. For thirds, 31/3 gives 10 and 32/3 gives 11. A list of only one reading yields nothing, yet
// a lone reading inside a longer list is kept. The two 4000000000-range readings sum past
// 4294967295 and still average to 4000000000.
TEST(ThrottleLinearityAverages, RunsOfEqualThrottleAreAveragedRoundedHalfToEven) {
    struct TCase {
        const char* What;
        TThrottleData Raw;
        TThrottleData Averages;
    };
    const std::vector<TCase> Cases{
        {"no reading", {}, {}},
        {"a single reading gives no average", {{1000, 500}}, {}},
        {"one reading per step", {{1000, 100}, {1010, 300}}, {{1000, 100}, {1010, 300}}},
        {"half rounds down to even", {{1000, 100}, {1000, 101}}, {{1000, 100}}},
        {"half rounds up to even", {{1000, 101}, {1000, 102}}, {{1000, 102}}},
        {"thirds round to nearest",
         {{1000, 10}, {1000, 10}, {1000, 11}, {1010, 10}, {1010, 11}, {1010, 11}},
         {{1000, 10}, {1010, 11}}},
        {"a throttle coming back starts anew",
         {{1000, 10}, {1000, 20}, {1010, 40}, {1000, 70}},
         {{1000, 15}, {1010, 40}, {1000, 70}}},
        {"large readings do not overflow",
         {{2000, 4000000000u}, {2000, 4000000001u}},
         {{2000, 4000000000u}}},
    };
    for (const TCase& Case : Cases)
        EXPECT_EQ(ComputeAverages(Case.Raw), Case.Averages) << Case.What;
}

TEST_F(ThrottleLinearityTestTest, OpensWithTheControllersMinimumThrottle) {
    TfraFCThrottleLinearity Fresh{nullptr};
    Dialogs.Press(TMsgDlgBtn::mbYes);
    ASSERT_TRUE(Fresh.Init(&Link));
    // 1070 is taken from the simulated controller's minimum throttle when the dialog opens.
    EXPECT_EQ(Fresh.findChild<QSpinBox*>(QStringLiteral("sedRampToTHR"))->value(), 1070);
    EXPECT_EQ(Fresh.IniFileName(), "ThrottleLinearityTest.ini");
    EXPECT_TRUE(Fresh.findChild<QCheckBox*>(QStringLiteral("cbxMotor1"))->isChecked());
}

TEST_F(ThrottleLinearityTestTest, StepsUpToMaxThrottleThenRampsDown) {
    Frame.btnRunTestClick();
    // The first 1010 is the ramp to the start, the second is the first step; the ramp-down starts
    // again at the top step of 1030 and goes to 1010 before the stored outputs.
    EXPECT_EQ(Sim->MotorSetHistory(),
              (std::vector<TMotors>{Motor3(1010), Motor3(1010), Motor3(1020), Motor3(1030),
                                    Motor3(1030), Motor3(1020), Motor3(1010), BenchStored}));
    // Two readings per step, with RPM at (throttle - 1000) * 20, so 1010 gives 200.
    EXPECT_EQ(Frame.DataRaw(),
              (TThrottleData{
                  {1010, 200}, {1010, 200}, {1020, 400}, {1020, 400}, {1030, 600}, {1030, 600}}));
    EXPECT_EQ(Frame.TestData(), (TThrottleData{{1010, 200}, {1020, 400}, {1030, 600}}));
    // Every send asked for the arming state first.
    EXPECT_GE(Sim->CommandCount(MspStatus), Sim->CommandCount(MspSetMotor) - 1);

    QChart* Chart = Frame.findChild<QChartView*>(QStringLiteral("chtChart"))->chart();
    EXPECT_EQ(Chart->title(), "Throttle Linearity Chart");
    ASSERT_EQ(Chart->series().size(), 2);
    EXPECT_EQ(Chart->series()[0]->name(), "Throttle");
    EXPECT_EQ(Chart->series()[1]->name(), "RPM");
    // The axis title carries motor, throttle range, step width, settle time and average count,
    // with a trailing space.
    EXPECT_EQ(Chart->axes(Qt::Horizontal).front()->titleText(),
              "Motor #3 / 1010 - 1030 thr / step: 10 @5 ms / avg: 2 ");
    EXPECT_TRUE(Chart->legend()->isVisible());
    EXPECT_TRUE(ExportButton()->isEnabled());
}

TEST_F(ThrottleLinearityTestTest, AStartAboveMaxThrottleMeasuresOneStep) {
    // A start of 1050 lies above the maximum of 1030, so one step is measured at 1050. That
    // throttle is sent three times (ramp, step and ramp-down start), and the ramp-down then steps
    // by 10 to 1010.
    Spin("sedRampToTHR")->setValue(1050);
    Spin("sedAverageCnt")->setValue(1);
    Frame.btnRunTestClick();
    EXPECT_EQ(Sim->MotorSetHistory(),
              (std::vector<TMotors>{Motor3(1050), Motor3(1050), Motor3(1050), Motor3(1040),
                                    Motor3(1030), Motor3(1020), Motor3(1010), BenchStored}));
    EXPECT_EQ(Frame.DataRaw(), (TThrottleData{{1050, 1000}}));
    // One reading is no average: nothing to chart or export.
    EXPECT_TRUE(Frame.TestData().empty());
    EXPECT_FALSE(ExportButton()->isEnabled());
}

TEST_F(ThrottleLinearityTestTest, AFailedReadingIsNotAveragedIn) {
    Spin("sedAverageCnt")->setValue(3);
    // The second reading at 1020 gets no answer.
    Sim->AddFault(TFcSimFault::Drop, 1, MspMotorTelemetry, 0, 4);
    Frame.btnRunTestClick();
    // The run ends at the failure: no ramp-down follows, and the lone 1020 reading still gives its
    // own average.
    EXPECT_EQ(Frame.DataRaw(), (TThrottleData{{1010, 200}, {1010, 200}, {1010, 200}, {1020, 400}}));
    EXPECT_EQ(Frame.TestData(), (TThrottleData{{1010, 200}, {1020, 400}}));
    EXPECT_EQ(Sim->MotorSetHistory(),
              (std::vector<TMotors>{Motor3(1010), Motor3(1010), Motor3(1020), BenchStored}));
    EXPECT_TRUE(Link.InterfaceConnectedMSP());
}

TEST_F(ThrottleLinearityTestTest, AStopDuringASettleTimeTakesNoFurtherReading) {
    // A 10 s settle time makes the first settle wait long enough for the stop to land inside it.
    Spin("sedStepSettleTime")->setValue(10000);
    // STOP once the run is in its first settle time, after the step's two outputs.
    const TActWhen Stop(
        [this] { return Frame.TestRunning() && Sim->MotorSetHistory().size() == 2; },
        [this] { Frame.btnRunTestClick(); });
    Frame.btnRunTestClick();
    ASSERT_TRUE(Stop.Done());
    EXPECT_EQ(Sim->MotorSetHistory(),
              (std::vector<TMotors>{Motor3(1010), Motor3(1010), BenchStored}));
    EXPECT_TRUE(Frame.DataRaw().empty());
    // The stop came before any reading, so no telemetry was asked for.
    EXPECT_EQ(Sim->CommandCount(MspMotorTelemetry), 0);
}

TEST_F(ThrottleLinearityTestTest, ClosingDuringARunSendsNothingAfterTheStoredOutputs) {
    // A sweep from 1010 to 2000 in steps of 1 would take far longer than the close takes to
    // arrive.
    Spin("sedMaxTHR")->setValue(2000);
    Spin("sedStepWidthTHR")->setValue(1);
    const TActWhen Close([this] { return Spinning(); },
                         [this] {
                             bool CanClose = false;
                             Frame.DoOnClose(CanClose);
                         });
    Frame.btnRunTestClick();
    ASSERT_TRUE(Close.Done());
    const std::vector<TMotors> Sent = Sim->MotorSetHistory();
    ASSERT_GE(Sent.size(), 2u);
    EXPECT_EQ(Sent.back(), BenchStored);
    EXPECT_EQ(Sim->Commands().back(), MspSetMotor);
    // The output before the stored ones stays below 1300, so the run did not carry the sweep on
    // after the close.
    EXPECT_LT(Sent[Sent.size() - 2][2], 1300);
}

TEST_F(ThrottleLinearityTestTest, TheCsvFileHoldsTheAveragedSamples) {
    Frame.btnRunTestClick();
    const QString Target = Settings.filePath(QStringLiteral("linearity.csv"));
    QString Proposed;
    Frame.SetSaveDialog([&](const TSaveFileRequest& Request, QString& Chosen) {
        Proposed = Request.FileName;
        Chosen = Target;
        return true;
    });
    Frame.ExportData();
    EXPECT_TRUE(Proposed.contains(QStringLiteral("/Vorlek ThrottleLinearityTest_")));
    QFile Written(Target);
    ASSERT_TRUE(Written.open(QIODevice::ReadOnly));
    // Only the averaged samples are written, one line per step, under the header "throttle;rpm;".
    EXPECT_EQ(Written.readAll(), "throttle;rpm;\n1010;200;\n1020;400;\n1030;600;\n");
}

TEST_F(ThrottleLinearityTestTest, AnExportThatCannotBeWrittenIsReported) {
    Frame.btnRunTestClick();
    Frame.SetSaveDialog([&](const TSaveFileRequest&, QString& Chosen) {
        // The chosen path lies in a folder that does not exist, so writing fails and a box must
        // say so.
        Chosen = Settings.filePath(QStringLiteral("missing/folder/linearity.csv"));
        return true;
    });
    Frame.ExportData();
    ASSERT_FALSE(Dialogs.Texts().isEmpty());
    EXPECT_TRUE(Dialogs.Texts().last().startsWith(QStringLiteral("Could not write")));
}

TEST_F(ThrottleLinearityTestTest, AParameterSetIsStoredAndRestored) {
    auto* Names = Frame.findChild<QComboBox*>(QStringLiteral("cbxSettings"));
    Names->setEditText(QStringLiteral("Fine"));
    Frame.StoreSettings();
    QFile File(sSettingsDir + "ThrottleLinearityTest.ini");
    ASSERT_TRUE(File.open(QIODevice::ReadOnly));
    EXPECT_EQ(File.readAll().toStdString(),
              "[Fine]\nWaitBeforeStart=0\nRampToTHR=1010\nWaitAtRamp=0\nStepWidthTHR=10\n"
              "StepSettleTime=5\nMaxTHR=1030\nAverageCount=2\nDecreaseStepTHR=10\nMotor=3\n\n");
    // Once a set is stored, the restore button is enabled.
    EXPECT_TRUE(Frame.findChild<QPushButton*>(QStringLiteral("btnRestoreSettings"))->isEnabled());

    Spin("sedMaxTHR")->setValue(1900);
    Spin("sedAverageCnt")->setValue(9);
    Motor(1)->click();
    Frame.RestoreSettings();
    EXPECT_EQ(Spin("sedMaxTHR")->value(), 1030);
    EXPECT_EQ(Spin("sedAverageCnt")->value(), 2);
    EXPECT_TRUE(Motor(3)->isChecked());
    EXPECT_FALSE(Motor(1)->isChecked());

    // Deleting asks first; No is the default and keeps the set, Yes erases it.
    Frame.DeleteSettings();
    EXPECT_EQ(Dialogs.Texts().last(), "Delete \"Fine\"?");
    EXPECT_EQ(Dialogs.Boxes.back().Default, TMsgDlgBtn::mbNo);
    EXPECT_NE(Names->findText(QStringLiteral("Fine")), -1);
    Dialogs.Press(TMsgDlgBtn::mbYes);
    Frame.DeleteSettings();
    EXPECT_EQ(Names->findText(QStringLiteral("Fine")), -1);
}

}  // namespace
