/*
 * Builds the throttle linearity test frame on TRpmTestFrame. The motor starts at the ramp throttle
 * and then steps up by a fixed width to the maximum, with a set number of RPM readings taken at
 * each step into FDataRaw. ComputeAverages collapses consecutive readings of one throttle into a
 * single rounded mean. FTestData is what DrawChart plots against a straight reference line and
 * what the export writes, and ClearData empties both lists together. The spin boxes are described
 * once in Spins and reached through TSpinIndex, so the enum, the vector and FSpins share one
 * order.
 */
#include "motortests/testdialogs/throttle_linearity_test.h"

#include "foundation/store/mem_ini_file.h"
#include "foundation/util/stop_watch.h"
#include "foundation/util/string_format.h"
#include "links/msp/flight_ctrl_intf.h"

#include <QChart>
#include <QGroupBox>
#include <QLegend>
#include <QLineSeries>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>

namespace {

// Each enumerator is the index of its entry in Spins and in FSpins, so a new spin goes in at the
// same place in both.
enum TSpinIndex {
    WaitStart,
    RampToTHR,
    WaitAtRamp,
    StepWidthTHR,
    StepSettleTime,
    AverageCnt,
    MaxTHR,
    DecreaseStepTHR
};

// The constructor splits this vector by index: WaitStart to WaitAtRamp form the start phase, and
// StepWidthTHR to the end form the test phase.
const std::vector<TSpinInfo> Spins{
    {"sedWaitStart", "WaitBeforeStart", "Wait before Start sec:", 0, 100, 2, 1,
     "Enter here the wait time in seconds befor test starts."},
    {"sedRampToTHR", "RampToTHR", "Ramp to THR:", 1000, 2000, 1000, 10,
     "Enter here the throttle value for motor startup ramp. "},
    {"sedWaitAtRamp", "WaitAtRamp", "Settle time ms:", 0, 10000, 1000, 100,
     "Enter here the wait time in ms at startup active ramp before recording of values "
     "starts.\\nTime span should be appropriate to let the motor start and settle rpm at the "
     "startup ramp."},
    {"sedStepWidthTHR", "StepWidthTHR", "Increase Step THR:", 1, 100, 1, 1,
     "Enter here the throttle value to increase with each step."},
    {"sedStepSettleTime", "StepSettleTime", "Step Settle time ms:", 1, 10000, 20, 1,
     "Enter here the time span to settle motor rpm after each increase step."},
    {"sedAverageCnt", "AverageCount", "Average Count:", 1, 500, 1, 1,
     "Enter here the count of values to compute average from (1 = no averaging)."},
    {"sedMaxTHR", "MaxTHR", "Max THR:", 1000, 2000, 2000, 10,
     "Enter here the maximum throttle value to increase to."},
    {"sedDecreaseStepTHR", "DecreaseStepTHR", "Decrease Step THR:", 1, 10, 5, 1},
};
// The order of the keys in a parameter set.
const std::array<TSpinIndex, 8> KeyOrder{WaitStart,      RampToTHR, WaitAtRamp, StepWidthTHR,
                                         StepSettleTime, MaxTHR,    AverageCnt, DecreaseStepTHR};

constexpr int FrameWidth = 876;
constexpr int FrameHeight = 596;
constexpr int ParamsWidth = 265;
constexpr int RampDownPauseMs = 1;

// Sum / Count rounded to the nearest integer, halves to the even one.
uint32_t RoundedMean(uint64_t Sum, uint64_t Count) {
    // Count must be nonzero. Examples: 8/3 has Twice 4 > 3 and gives 3; 7/2 is a half with odd
    // quotient 3 and gives 4; 5/2 is a half with even quotient 2 and stays 2.
    const uint64_t Quotient = Sum / Count;
    const uint64_t Twice = 2 * (Sum % Count);
    if (Twice > Count || (Twice == Count && Quotient % 2 == 1))
        return static_cast<uint32_t>(Quotient + 1);
    return static_cast<uint32_t>(Quotient);
}

}  // namespace

TThrottleData ComputeAverages(const TThrottleData& Raw) {
    TThrottleData Averages;
    // Fewer than two raw readings give no averages at all, so a single reading yields an empty
    // result.
    if (Raw.size() < 2)
        return Averages;
    uint64_t Sum = 0;
    uint64_t Count = 0;
    for (const TThrottleSample& Sample : Raw) {
        // Readings are grouped by consecutive runs of equal THR. When the throttle changes, the
        // open group's mean is written into its entry, and a throttle that appears again later
        // starts a new entry.
        if (Count > 0 && Sample.THR != Averages.back().THR) {
            Averages.back().RPM = RoundedMean(Sum, Count);
            Count = 0;
        }
        if (Count == 0) {
            // The first sample of a group supplies THR, and its RPM is later overwritten by the
            // mean. Example: (1000,100), (1000,103), (1001,110) give (1000,102), since 203/2 is a
            // half with odd quotient, and (1001,110).
            Averages.push_back(Sample);
            Sum = 0;
        }
        Sum += Sample.RPM;
        ++Count;
    }
    // Closes the last group, which no throttle change inside the loop closes.
    Averages.back().RPM = RoundedMean(Sum, Count);
    return Averages;
}

// One line per sample, throttle first: THR 1200 and RPM 8500 give "1200;8500;".
QByteArray ThrottleLinearityCsv(const TThrottleData& Data) {
    QByteArray Text = "throttle;rpm;\n";
    for (const TThrottleSample& Sample : Data)
        Text += FormatStr(QStringLiteral("%d;%d;"), {Sample.THR, Sample.RPM}).toLatin1() + '\n';
    return Text;
}

TfraFCThrottleLinearity::TfraFCThrottleLinearity(QWidget* AOwner)
    : TRpmTestFrame(AOwner, ParamsWidth) {
    setObjectName(QStringLiteral("Trottle_Linearity_Test"));
    resize(FrameWidth, FrameHeight);
    QVBoxLayout* Params = ParamsLayout();
    Params->addWidget(CreateSpinGroup("grbStartPhase", QStringLiteral("Start phase"),
                                      {Spins.begin() + WaitStart, Spins.begin() + WaitAtRamp + 1}));
    Params->addWidget(CreateSpinGroup("grbTestPhase", QStringLiteral("Test phase"),
                                      {Spins.begin() + StepWidthTHR, Spins.end()}));
    // FSpins is filled in Spins order, so FSpins[Index] is the box of enumerator Index. The
    // lookups find the boxes only once both groups sit in the frame.
    for (size_t Index = 0; Index < Spins.size(); ++Index)
        FSpins[Index] = findChild<QSpinBox*>(QString::fromLatin1(Spins[Index].Name));
    FSpins[DecreaseStepTHR]->setToolTip(
        FormatStr(QStringLiteral(
                      "Enter here the throttle steps (%d..%d) to decrease after test is finished."),
                  {FSpins[DecreaseStepTHR]->minimum(), FSpins[DecreaseStepTHR]->maximum()}));
    Params->addWidget(CreateOneMotorGroup());
    AddRunControls(Params, FSpins[WaitStart]);
    Params->addWidget(CreateSettingsGroup());
    Params->addStretch(1);
    AddScreenshotButton(Params);
}

// Spin must be a TSpinIndex value; it is not range-checked.
int TfraFCThrottleLinearity::Value(int Spin) const {
    return FSpins[Spin]->value();
}

bool TfraFCThrottleLinearity::Init(TFlightCtrlIntf* CFIntf) {
    if (!OpenTest(CFIntf, QStringLiteral("ThrottleLinearityTest.ini")))
        return false;
    // The flight controller's minimum throttle replaces the start throttle after OpenTest,
    // overriding whatever the box held when the dialog opened.
    FSpins[RampToTHR]->setValue(FCFIntf->Minthrottle());
    return true;
}

// ---- The run -----------------------------------------------------------------------------

void TfraFCThrottleLinearity::ClearData() {
    FDataRaw.clear();
    FTestData.clear();
}

// The first step is always measured, also above "Max THR:"; "Max THR:" itself is measured when
// a step meets it exactly.
void TfraFCThrottleLinearity::RunSteps() {
    // Example: ramp 1900, step 30, max 1950 measures 1900 and 1930. 1960 exceeds the maximum, so
    // the loop stops and RampDown starts from 1930, the last throttle sent. The first pass sends
    // the ramp throttle a second time before settling.
    int Throttle = Value(RampToTHR);
    if (!SetMotorAndSend(Throttle))
        return;
    if (Value(WaitAtRamp) > 0)
        WaitMs(Value(WaitAtRamp));
    do {
        if (!SetMotorAndSend(Throttle))
            return;
        WaitMs(Value(StepSettleTime));
        if (!ReadStep(Throttle))
            return;
        Throttle += Value(StepWidthTHR);
    } while (Throttle <= Value(MaxTHR));
    RampDown(Throttle - Value(StepWidthTHR));
}

// Events are processed after each reading, so that STOP acts within one reading; a failed
// reading ends the run and is not averaged in.
bool TfraFCThrottleLinearity::ReadStep(int Throttle) {
    // Each reading becomes its own raw sample, AverageCnt per step, and averaging happens later in
    // ComputeAverages. STOP is checked before every reading.
    for (int Reading = 0; Reading < Value(AverageCnt); ++Reading) {
        uint32_t Rpm = 0;
        if (StopRequested() || !StillDisarmed() || !ReadRpm(Rpm))
            return false;
        FDataRaw.push_back({static_cast<uint16_t>(Throttle), Rpm});
        ProcessMessages();
    }
    return true;
}

// Down to the stored output, which the end of the run sends; a stop skips the rest.
void TfraFCThrottleLinearity::RampDown(int Throttle) {
    // FTestMotor is 1-based here and is set by ClearTestData before the run. The do-while sends at
    // least once, and Stored itself is not sent.
    const int Stored = FStoredMotors[FTestMotor - 1];
    do {
        if (!SetMotorAndSend(Throttle))
            return;
        WaitMs(RampDownPauseMs);
        Throttle -= Value(DecreaseStepTHR);
    } while (Throttle > Stored);
}

// ---- Chart -------------------------------------------------------------------------------

void TfraFCThrottleLinearity::DrawChart() {
    ClearChart();
    chtChart->legend()->hide();
    if (FTestData.empty())
        return;
    const auto [MinRpm, MaxRpm] = std::minmax_element(
        FTestData.begin(), FTestData.end(),
        [](const TThrottleSample& A, const TThrottleSample& B) { return A.RPM < B.RPM; });
    // Readings that are all alike give no chart; the export still has them.
    if (MinRpm->RPM == MaxRpm->RPM)
        return;
    ShowChartTitle(QStringLiteral("Throttle Linearity Chart"));
    // Differing extremes need at least two samples, so FTestData.size() - 1 is never zero. The
    // reference line rises evenly by sample index from the lowest to the highest RPM: three
    // samples between 1000 and 5000 rpm give 1000, 3000 and 5000.
    const double Lowest = MinRpm->RPM;
    const double Rise =
        (static_cast<double>(MaxRpm->RPM) - Lowest) / static_cast<double>(FTestData.size() - 1);
    QList<QPointF> Reference;
    QList<QPointF> Measured;
    for (size_t Index = 0; Index < FTestData.size(); ++Index) {
        // Both series share the throttle X values, so the gap between them shows where the
        // measured RPM departs from the straight line.
        Reference.append(QPointF(FTestData[Index].THR, Lowest + static_cast<double>(Index) * Rise));
        Measured.append(QPointF(FTestData[Index].THR, FTestData[Index].RPM));
    }
    QLineSeries* Line = AddLineSeries(QStringLiteral("Throttle"), ChartBlue, Reference);
    QLineSeries* Rpm = AddLineSeries(QStringLiteral("RPM"), ChartRed, Measured);
    QValueAxis* X =
        AddAxis(Qt::AlignBottom,
                FormatStr(QStringLiteral("Motor #%d / %d - %d thr / step: %d @%d ms / avg: %d "),
                          {FTestMotor, FTestData.front().THR, FTestData.back().THR,
                           Value(StepWidthTHR), Value(StepSettleTime), Value(AverageCnt)}),
                true);
    X->setLabelsAngle(-90);
    QValueAxis* Y = AddAxis(Qt::AlignLeft, QStringLiteral("rpm"), false);
    for (QLineSeries* Series : {Line, Rpm}) {
        Series->attachAxis(X);
        Series->attachAxis(Y);
    }
    // X spans exactly the first to the last averaged throttle.
    SetTightRange(X, FTestData.front().THR, FTestData.back().THR);
    Y->setRange(Lowest, MaxRpm->RPM);
    Y->applyNiceNumbers();
    // Unlike the RPM noise chart, the legend is shown, since two series are drawn.
    chtChart->legend()->setAlignment(Qt::AlignTop);
    chtChart->legend()->show();
}

// ---- Parameter sets ----------------------------------------------------------------------

void TfraFCThrottleLinearity::WriteSettings(TMemIniFile& Ini, const QString& Section) const {
    // Keys are written in KeyOrder, where MaxTHR comes before AverageCnt, unlike the enum.
    for (const TSpinIndex Index : KeyOrder)
        Ini.WriteInteger(Section, QString::fromLatin1(Spins[Index].Key), Value(Index));
    Ini.WriteInteger(Section, QStringLiteral("Motor"), GetSelectedMotor());
}

void TfraFCThrottleLinearity::ReadSettings(const TMemIniFile& Ini, const QString& Section) {
    // The box's current value is the default for a missing key, and setValue keeps the read value
    // inside the box's range.
    for (const TSpinIndex Index : KeyOrder)
        FSpins[Index]->setValue(
            ReadNumber(Ini, Section, QString::fromLatin1(Spins[Index].Key), Value(Index)));
    // A stored motor that is no longer active is ticked but skipped by GetSelectedMotor, leaving
    // no motor to run.
    SelectMotor(Ini.ReadInteger(Section, QStringLiteral("Motor"), GetSelectedMotor()));
}

int ShowThrottleLinearityTest(TFlightCtrlIntf* CFIntf) {
    return ShowMotorTestDialog<TfraFCThrottleLinearity>(CFIntf, false);
}
