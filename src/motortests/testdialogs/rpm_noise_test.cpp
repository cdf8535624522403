/*
 * Builds the RPM and noise test frame on top of TRpmTestFrame. Its parameter panel holds the start
 * phase, five ramp rows and the stop phase. A run walks the ticked ramps, holds each one while RPM
 * samples are appended to FTestData, and then ramps down. FTestData is the shared state: ClearData
 * empties it, RunSteps and HoldRamp fill it, and DrawChart and CsvText read it. Init must open the
 * test before any run, and WriteSettings and ReadSettings map every control to keys of one ini
 * section.
 */
#include "motortests/testdialogs/rpm_noise_test.h"

#include "foundation/store/mem_ini_file.h"
#include "foundation/util/stop_watch.h"
#include "foundation/util/string_format.h"
#include "links/msp/flight_ctrl_intf.h"

#include <QChart>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineSeries>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>

namespace {

constexpr int FrameWidth = 876;
constexpr int FrameHeight = 644;
constexpr int ParamsWidth = 249;
// Default ramp throttles are RampThrottleBase plus RampThrottleStep per ramp, so ramp 1 starts at
// 1200 and ramp 5 at 2000, the top of the 1000..2000 range the ramp boxes get.
constexpr int RampThrottleStep = 200;
constexpr int RampThrottleBase = 1000;

// The first string of each entry is the object name the constructor later looks up with findChild.
// The second matches the ini key that WriteSettings uses for that box.
const TSpinInfo WaitStartInfo{"sedWaitStart",
                              "WaitBeforeStart",
                              "Wait before Start sec:",
                              0,
                              100,
                              2,
                              1,
                              "Enter here the wait time in seconds befor test starts."};
const TSpinInfo WaitAtFirstRampInfo{
    "sedWaitAtFirstRamp",
    "WaitAtFirstRamp",
    "Wait at first ramp ms:",
    0,
    20000,
    500,
    100,
    "Enter here the wait time in ms at first active ramp before recording of values "
    "starts.\\nTime span should be appropriate to let the motor start and settle rpm at the "
    "first ramp."};
// This entry carries no tooltip; the constructor builds one from the box's own range once the box
// exists.
const TSpinInfo DecreaseStepInfo{
    "sedDecreaseStepTHR", "DecreaseStepTHR", "Decrease Step THR:", 1, 10, 5, 1};

// Appends the 1-based ramp number to Key, so RampKey("sedTHR_", 3) gives "sedTHR_3". The same
// helper names the ramp widgets and their ini keys.
QString RampKey(const char* Key, int Ramp) {
    return QString::fromLatin1(Key) + QString::number(Ramp);
}

}  // namespace

// Writes one line per sample in the header's column order, time first: a sample with TS 15, THR
// 1200 and RPM 8500 becomes "15;1200;8500;". Empty data gives the header line alone.
QByteArray RpmNoiseCsv(const TRpmNoiseData& Data) {
    QByteArray Text = "time;throttle;rpm;\n";
    for (const TRpmNoiseSample& Sample : Data)
        Text +=
            FormatStr(QStringLiteral("%d;%d;%d;"), {Sample.TS, Sample.THR, Sample.RPM}).toLatin1() +
            '\n';
    return Text;
}

TfraFcRpmNoise::TfraFcRpmNoise(QWidget* AOwner) : TRpmTestFrame(AOwner, ParamsWidth) {
    setObjectName(QStringLiteral("RPM_Noise_Test"));
    resize(FrameWidth, FrameHeight);
    // The order of the addWidget calls below sets the order of the groups on the panel from top to
    // bottom.
    QVBoxLayout* Params = ParamsLayout();
    Params->addWidget(CreateSpinGroup("grbStartPhase", QStringLiteral("Start phase"),
                                      {WaitStartInfo, WaitAtFirstRampInfo}));
    Params->addWidget(CreateTestPhaseGroup());
    Params->addWidget(
        CreateSpinGroup("grbStopPhase", QStringLiteral("Stop phase"), {DecreaseStepInfo}));
    // findChild searches the frame's descendants, so these lookups only find the boxes once the
    // groups above sit in the frame's layout.
    sedWaitStart = findChild<QSpinBox*>(QStringLiteral("sedWaitStart"));
    sedWaitAtFirstRamp = findChild<QSpinBox*>(QStringLiteral("sedWaitAtFirstRamp"));
    sedDecreaseStepTHR = findChild<QSpinBox*>(QStringLiteral("sedDecreaseStepTHR"));
    // The range shown in the tooltip is read from the box itself, so it follows whatever limits
    // DecreaseStepInfo gave it.
    sedDecreaseStepTHR->setToolTip(
        FormatStr(QStringLiteral(
                      "Enter here the throttle steps (%d..%d) to decrease after test is finished."),
                  {sedDecreaseStepTHR->minimum(), sedDecreaseStepTHR->maximum()}));
    Params->addWidget(CreateOneMotorGroup());
    AddRunControls(Params, sedWaitStart);
    Params->addWidget(CreateSettingsGroup());
    Params->addStretch(1);
    AddScreenshotButton(Params);

    // The checkbox goes in at index 0 of the button row, ahead of the stretch, so it sits at the
    // far left. Each toggle redraws the chart at once with the other Y minimum.
    cbxChartYMinZero = new QCheckBox(QStringLiteral("Y-Axis Minimum 0"), this);
    cbxChartYMinZero->setObjectName(QStringLiteral("cbxChartYMinZero"));
    cbxChartYMinZero->setToolTip(QStringLiteral("Set Chart Y-Axis Minimum to 0 based"));
    ButtonsLayout()->insertWidget(0, cbxChartYMinZero);
    connect(cbxChartYMinZero, &QCheckBox::toggled, this, &TfraFcRpmNoise::DrawChart);
}

// Row 0 holds the column headings, and rows 1..RampCount hold one ramp each, with throttle, hold
// time and activation in columns 0..2. The widgets are also stored at index Ramp - 1, so the run
// and the settings code reach them without lookups.
QGroupBox* TfraFcRpmNoise::CreateTestPhaseGroup() {
    auto* Group = new QGroupBox(QStringLiteral("Test phase"), this);
    Group->setObjectName(QStringLiteral("grbTestPhase"));
    auto* Grid = new QGridLayout(Group);
    Grid->addWidget(new QLabel(QStringLiteral("Ramp to THR"), Group), 0, 0);
    Grid->addWidget(new QLabel(QStringLiteral("Settle time ms:"), Group), 0, 1);
    for (int Ramp = 1; Ramp <= RampCount; ++Ramp) {
        auto* Throttle = new QSpinBox(Group);
        Throttle->setObjectName(RampKey("sedTHR_", Ramp));
        Throttle->setRange(1000, 2000);
        Throttle->setValue(RampThrottleBase + RampThrottleStep * Ramp);
        Throttle->setSingleStep(10);
        Throttle->setToolTip(
            FormatStr(QStringLiteral("Enter here the throttle value for THR ramp #%d."), {Ramp}));
        auto* Hold = new QSpinBox(Group);
        Hold->setObjectName(RampKey("sedHoldTime_", Ramp));
        Hold->setRange(0, 20000);
        Hold->setValue(2000);
        Hold->setSingleStep(100);
        Hold->setToolTip(
            FormatStr(QStringLiteral("Enter here the hold time in ms for THR ramp #%d."), {Ramp}));
        auto* Activate = new QCheckBox(Group);
        Activate->setObjectName(RampKey("cbxActivateRamp_", Ramp));
        Activate->setChecked(true);
        Activate->setToolTip(FormatStr(
            QStringLiteral("Click here to activate/deactivate THR ramp #%d for testing."), {Ramp}));
        // All activation boxes share one slot, which re-evaluates every row rather than only the
        // toggled one.
        connect(Activate, &QCheckBox::toggled, this, &TfraFcRpmNoise::cbxActivateRampClick);
        Grid->addWidget(Throttle, Ramp, 0);
        Grid->addWidget(Hold, Ramp, 1);
        Grid->addWidget(Activate, Ramp, 2);
        FRampTHRControls[Ramp - 1] = Throttle;
        FRampHoldTimeControls[Ramp - 1] = Hold;
        FRampActivateControls[Ramp - 1] = Activate;
    }
    FParameterGroups.push_back(Group);
    return Group;
}

// An unticked ramp greys out its throttle and hold boxes but keeps their values, which
// WriteSettings still saves. Because ReadSettings calls setChecked, loading a set that changes a
// tick also runs this through the toggled signal.
void TfraFcRpmNoise::cbxActivateRampClick() {
    for (int Ramp = 0; Ramp < RampCount; ++Ramp) {
        const bool On = FRampActivateControls[Ramp]->isChecked();
        FRampTHRControls[Ramp]->setEnabled(On);
        FRampHoldTimeControls[Ramp]->setEnabled(On);
    }
}

bool TfraFcRpmNoise::Init(TFlightCtrlIntf* CFIntf) {
    return OpenTest(CFIntf, QStringLiteral("RpmNoiseTest.ini"));
}

// ---- The run -----------------------------------------------------------------------------

void TfraFcRpmNoise::RunSteps() {
    // Starts from the test motor's current output, so if no ramp is ticked, RampDown begins from
    // that value rather than from a ramp throttle.
    int Throttle = FCFIntf->GetMotor(FTestMotor);
    int64_t TimeBase = GetTickCount();
    bool FirstRamp = true;
    for (int Ramp = 0; Ramp < RampCount; ++Ramp) {
        if (!FRampActivateControls[Ramp]->isChecked())
            continue;
        Throttle = FRampTHRControls[Ramp]->value();
        // A failed send returns at once, skipping the remaining ramps and RampDown.
        if (!SetMotorAndSend(Throttle))
            return;
        // Only the first active ramp gets the extra wait. Later ramps record as soon as their
        // throttle is sent, and their time stamps continue the first ramp's timeline: two ramps of
        // 2000 ms give stamps from about 0 to 2000 and then about 2000 to 4000.
        if (FirstRamp) {
            FirstRamp = false;
            if (sedWaitAtFirstRamp->value() > 0)
                WaitMs(sedWaitAtFirstRamp->value());
            // Recording time starts once the motor has settled at the first ramp.
            TimeBase = GetTickCount();
        }
        if (!HoldRamp(Throttle, FRampHoldTimeControls[Ramp]->value(), TimeBase))
            return;
    }
    RampDown(Throttle);
}

// Telemetry is asked for back to back, with events processed after each reading so that STOP
// acts within one reading.
bool TfraFcRpmNoise::HoldRamp(int Throttle, int64_t HoldMs, int64_t TimeBase) {
    // The end is fixed on entry, so the hold counts from just after the throttle was sent. A
    // HoldMs of 0 records nothing and only reports whether STOP was asked. Each pass takes one
    // reading, so the number of samples per ramp depends on how fast telemetry answers.
    const int64_t HoldEnd = GetTickCount() + HoldMs;
    while (GetTickCount() < HoldEnd && !StopRequested()) {
        uint32_t Rpm = 0;
        // A false StillDisarmed or a failed reading ends the hold with false without recording.
        // Samples already taken stay in FTestData.
        if (!StillDisarmed() || !ReadRpm(Rpm))
            return false;
        // The throttle fits uint16_t for the 1000..2000 range of the ramp boxes. TS counts ms from
        // TimeBase.
        FTestData.push_back({static_cast<uint16_t>(Throttle), Rpm, GetTickCount() - TimeBase});
        ProcessMessages();
    }
    return !StopRequested();
}

// Down to the stored output, which the end of the run sends. A stop skips the rest: the
// motor goes straight back to its stored output.
void TfraFcRpmNoise::RampDown(int Throttle) {
    // FTestMotor is 1-based here, so it must already be set by ClearTestData. The do-while sends
    // at least once, even when Throttle is already at or below Stored. Example: from 2000 with a
    // stored 1000 and step 5, it sends 2000, 1995, ... 1005 and stops at 1000 without sending it,
    // about 200 sends with 1 ms pauses.
    const int Stored = FStoredMotors[FTestMotor - 1];
    do {
        if (!SetMotorAndSend(Throttle))
            return;
        WaitMs(1);
        Throttle -= sedDecreaseStepTHR->value();
    } while (Throttle > Stored);
}

// ---- Chart -------------------------------------------------------------------------------

void TfraFcRpmNoise::DrawChart() {
    // ClearChart runs first, so an empty or flat run leaves a blank chart instead of the previous
    // plot. The legend stays hidden because only one series is drawn.
    ClearChart();
    chtChart->legend()->setAlignment(Qt::AlignTop);
    chtChart->legend()->hide();
    if (FTestData.empty())
        return;
    // The RPM extremes set the Y range. MinThr is the lowest throttle recorded and appears with
    // the last sample's throttle in the X-axis title.
    const auto [MinRpm, MaxRpm] = std::minmax_element(
        FTestData.begin(), FTestData.end(),
        [](const TRpmNoiseSample& A, const TRpmNoiseSample& B) { return A.RPM < B.RPM; });
    const auto MinThr = std::min_element(
        FTestData.begin(), FTestData.end(),
        [](const TRpmNoiseSample& A, const TRpmNoiseSample& B) { return A.THR < B.THR; });
    // Readings that are all alike (no telemetry from the ESC) give no chart; the export still
    // has them.
    if (MinRpm->RPM == MaxRpm->RPM)
        return;
    ShowChartTitle(QStringLiteral("RPM Chart"));
    QList<QPointF> Points;
    Points.reserve(static_cast<qsizetype>(FTestData.size()));
    for (const TRpmNoiseSample& Sample : FTestData)
        Points.append(QPointF(static_cast<double>(Sample.TS), Sample.RPM));
    QLineSeries* Series = AddLineSeries(QStringLiteral("RPM"), ChartRed, Points);
    QValueAxis* X = AddAxis(Qt::AlignBottom,
                            FormatStr(QStringLiteral("Motor #%d / %d - %d thr"),
                                      {FTestMotor, MinThr->THR, FTestData.back().THR}),
                            true);
    QValueAxis* Y = AddAxis(Qt::AlignLeft, QStringLiteral("rpm"), false);
    Series->attachAxis(X);
    Series->attachAxis(Y);
    // The X axis spans exactly 0 to the last sample's stamp, the latest one because samples are
    // appended as time goes on.
    SetTightRange(X, 0, static_cast<double>(FTestData.back().TS));
    // With the checkbox ticked, Y starts at 0; otherwise it starts at the lowest RPM.
    // applyNiceNumbers then widens the range to round values.
    Y->setRange(cbxChartYMinZero->isChecked() ? 0 : MinRpm->RPM, MaxRpm->RPM);
    Y->applyNiceNumbers();
}

// ---- Parameter sets ----------------------------------------------------------------------

void TfraFcRpmNoise::WriteSettings(TMemIniFile& Ini, const QString& Section) const {
    // Ramp keys come from RampKey, giving for example "RampActivate_1" and "RampToTHR_1" for the
    // first ramp.
    Ini.WriteInteger(Section, QStringLiteral("WaitBeforeStart"), sedWaitStart->value());
    Ini.WriteInteger(Section, QStringLiteral("WaitAtFirstRamp"), sedWaitAtFirstRamp->value());
    Ini.WriteInteger(Section, QStringLiteral("DecreaseStepTHR"), sedDecreaseStepTHR->value());
    Ini.WriteBool(Section, QStringLiteral("ChartYMinZero"), cbxChartYMinZero->isChecked());
    Ini.WriteInteger(Section, QStringLiteral("Motor"), GetSelectedMotor());
    for (int Ramp = 1; Ramp <= RampCount; ++Ramp) {
        Ini.WriteBool(Section, RampKey("RampActivate_", Ramp),
                      FRampActivateControls[Ramp - 1]->isChecked());
        Ini.WriteInteger(Section, RampKey("RampToTHR_", Ramp), FRampTHRControls[Ramp - 1]->value());
        Ini.WriteInteger(Section, RampKey("RampHoldTime", Ramp),
                         FRampHoldTimeControls[Ramp - 1]->value());
    }
}

void TfraFcRpmNoise::ReadSettings(const TMemIniFile& Ini, const QString& Section) {
    // Passes the box's current value as the default, so a missing key leaves the box as it is.
    // setValue keeps the read value inside the box's range.
    const auto Read = [&](QSpinBox* Spin, const QString& Key) {
        Spin->setValue(ReadNumber(Ini, Section, Key, Spin->value()));
    };
    Read(sedWaitStart, QStringLiteral("WaitBeforeStart"));
    Read(sedWaitAtFirstRamp, QStringLiteral("WaitAtFirstRamp"));
    Read(sedDecreaseStepTHR, QStringLiteral("DecreaseStepTHR"));
    cbxChartYMinZero->setChecked(
        Ini.ReadBool(Section, QStringLiteral("ChartYMinZero"), cbxChartYMinZero->isChecked()));
    // A stored motor that is no longer active still gets its box ticked, but GetSelectedMotor
    // skips it, so no motor runs until another is chosen.
    SelectMotor(Ini.ReadInteger(Section, QStringLiteral("Motor"), GetSelectedMotor()));
    for (int Ramp = 1; Ramp <= RampCount; ++Ramp) {
        QCheckBox* Activate = FRampActivateControls[Ramp - 1];
        // The tick is set before the ramp's spins are read, and a change of tick updates their
        // enabled state through the toggled signal.
        Activate->setChecked(
            Ini.ReadBool(Section, RampKey("RampActivate_", Ramp), Activate->isChecked()));
        Read(FRampTHRControls[Ramp - 1], RampKey("RampToTHR_", Ramp));
        Read(FRampHoldTimeControls[Ramp - 1], RampKey("RampHoldTime", Ramp));
    }
}

int ShowRpmNoiseTest(TFlightCtrlIntf* CFIntf) {
    return ShowMotorTestDialog<TfraFcRpmNoise>(CFIntf, true);
}
