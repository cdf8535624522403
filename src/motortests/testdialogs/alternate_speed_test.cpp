/*
 * Builds the alternating speed dialog from a table of spin boxes and opens it through the shared
 * motor-test gates. Its three throttle spins start at the average stored output of the motors that
 * were not at zero. A run may first send the ramp value and wait. It then switches the checked
 * motors between the step 1 and step 2 values for LoopCount passes. Parameter sets are written to
 * an ini file chosen by whether the controller is in 3D mode.
 */
#include "motortests/testdialogs/alternate_speed_test.h"

#include "foundation/store/mem_ini_file.h"
#include "links/msp/flight_ctrl_intf.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

#include <array>

namespace {

// The order matches the rows of Spins, so each value indexes both Spins and FSpins.
enum TSpinIndex {
    WaitStart,
    RampToTHR,
    WaitAtRamp,
    Step1ToTHR,
    Step1SettleTime,
    Step2ToTHR,
    Step2SettleTime,
    LoopCount
};

// Each row gives the object name, ini key, label, lowest, highest, initial value and arrow step.
// AddSpin names each row's label "lbl" plus the name without its first three characters, e.g.
// "lblRampToTHR".
const std::vector<TSpinInfo> Spins{
    {"sedWaitStart", "WaitBeforeStart", "Wait before Start sec:", 0, 100, 2, 1},
    {"sedRampToTHR", "RampToTHR", "Ramp to THR:", 800, 2200, 1000, 10},
    {"sedWaitAtRamp", "WaitAtRamp", "Settle time ms:", 0, 10000, 500, 1},
    {"sedStep1ToTHR", "Step1ToTHR", "Step1 to THR:", 800, 2200, 1000, 10},
    {"sedStep1SettleTime", "Step1SettleTime", "Step1 Settle time ms:", 1, 100000, 250, 1},
    {"sedStep2ToTHR", "Step2ToTHR", "Step2 to THR:", 800, 2200, 1000, 10},
    {"sedStep2SettleTime", "Step2SettleTime", "Step2 Settle time ms:", 1, 100000, 250, 1},
    {"sedLoopCount", "LoopCount", "Loop count:", 1, 10000, 5, 1},
};

constexpr int FrameWidth = 256;
constexpr int FrameHeight = 596;

QString MotorKey(int Motor) {
    return QStringLiteral("Motor") + QString::number(Motor);
}

}  // namespace

TfraAlternateSpeedTest::TfraAlternateSpeedTest(QWidget* AOwner) : TMotorTestFrame(AOwner) {
    setObjectName(QStringLiteral("Alternate_Speed_Test"));
    resize(FrameWidth, FrameHeight);
    auto* Layout = new QVBoxLayout(this);
    // Rows WaitStart to WaitAtRamp (the +1 makes the end exclusive) form the start phase, three
    // spins; Step1ToTHR to the end form the loop phase, five spins.
    Layout->addWidget(CreateSpinGroup("grbStartPhase", QStringLiteral("Start phase"),
                                      {Spins.begin() + WaitStart, Spins.begin() + WaitAtRamp + 1}));
    Layout->addWidget(CreateSpinGroup("grbLoopPhase", QStringLiteral("Loop phase"),
                                      {Spins.begin() + Step1ToTHR, Spins.end()}));
    // The spins are looked up again by object name, one per table row, so FSpins follows the enum
    // order.
    for (size_t Index = 0; Index < Spins.size(); ++Index)
        FSpins[Index] = findChild<QSpinBox*>(QString::fromLatin1(Spins[Index].Name));
    Layout->addWidget(CreateMotorGroup(
        QStringLiteral("Click here to activate or deactivate Motor #%d for testing.")));
    // The start-delay spin drives the countdown label and the wait before the steps.
    AddRunControls(Layout, FSpins[WaitStart]);
    Layout->addWidget(CreateSettingsGroup());
    AddScreenshotButton(Layout);
    // Hint display is off for the whole dialog.
    SwitchHintsOff();
}

int TfraAlternateSpeedTest::Value(int Spin) const {
    return FSpins[Spin]->value();
}

// Adds up the link's current value for every motor whose stored output is nonzero. For example,
// four motors stored at 1000 and four at 0 give 4000 / 4 = 1000; the integer division truncates.
// When every stored output is zero it returns false, and Init refuses the dialog.
bool TfraAlternateSpeedTest::CalcInitialMotorAvgValue() {
    int32_t Sum = 0;
    int32_t Count = 0;
    for (uint8_t Motor = 1; Motor <= 8; ++Motor) {
        if (FStoredMotors[Motor - 1] == 0)
            continue;
        Sum += FCFIntf->GetMotor(Motor);
        ++Count;
    }
    if (Count == 0)
        return false;
    FInitialMotorAvgValue = Sum / Count;
    return true;
}

// An inactive motor's box is disabled and unticked; SetCheckedMotors skips inactive motors in any
// case.
void TfraAlternateSpeedTest::UpdateMotorCheckBoxes() {
    for (uint8_t Motor = 1; Motor <= 8; ++Motor) {
        const bool Active = FCFIntf->IsMotorActive(Motor);
        FMotorControls[Motor - 1]->setEnabled(Active);
        if (!Active)
            FMotorControls[Motor - 1]->setChecked(false);
    }
}

bool TfraAlternateSpeedTest::Init(TFlightCtrlIntf* CFIntf) {
    // Here 3D mode is allowed. The average is taken after OpenOn because it reads the outputs
    // OpenOn stores.
    if (!OpenOn(CFIntf, false) || !CalcInitialMotorAvgValue())
        return false;
    // Without DShot, the three throttle labels (found by the names AddSpin gave them) have "THR"
    // replaced by "PPM", e.g. "Ramp to THR:" becomes "Ramp to PPM:".
    if (!FCFIntf->IsDShot())
        for (const char* Name : {"lblRampToTHR", "lblStep1ToTHR", "lblStep2ToTHR"}) {
            auto* Label = findChild<QLabel*>(QString::fromLatin1(Name));
            Label->setText(Label->text().replace(Label->text().indexOf(QStringLiteral("THR")), 3,
                                                 QStringLiteral("PPM")));
        }
    // QSpinBox clamps setValue to its range, so an average below 800 shows as 800. Settings loaded
    // later can override these values.
    for (const int Spin : {RampToTHR, Step1ToTHR, Step2ToTHR})
        FSpins[Spin]->setValue(FInitialMotorAvgValue);
    // 3D and normal setups keep separate parameter-set files, since their resting outputs differ.
    FIniFileName = FCFIntf->IsFeature3D() ? QStringLiteral("AltSpeedTest3D.ini")
                                          : QStringLiteral("AltSpeedTest.ini");
    LoadSettingsList();
    UpdateSettingsButtons();
    UpdateMotorCheckBoxes();
    return true;
}

// A stop is looked at before every send (SendMotorValues refuses after one), so after it only
// the stored outputs go out.
void TfraAlternateSpeedTest::RunSteps() {
    // A settle time of 0 skips the ramp step entirely, whatever RampToTHR holds.
    if (Value(WaitAtRamp) > 0) {
        SetCheckedMotors(static_cast<uint16_t>(Value(RampToTHR)));
        if (!SendMotorValues())
            return;
        WaitMs(Value(WaitAtRamp));
    }
    // Each pass sends step 1, waits, then sends step 2 and waits, so LoopCount 5 gives ten sends.
    // A stop ends the loop between passes, and SendMotorValues refuses within a pass.
    for (int Pass = 0; Pass < Value(LoopCount) && !StopRequested(); ++Pass) {
        for (const auto& [Throttle, Settle] :
             {std::pair{Step1ToTHR, Step1SettleTime}, std::pair{Step2ToTHR, Step2SettleTime}}) {
            SetCheckedMotors(static_cast<uint16_t>(Value(Throttle)));
            if (!SendMotorValues())
                return;
            WaitMs(Value(Settle));
        }
    }
}

// The keys are the table's ini keys plus Motor1 to Motor8 for the tick state of each box.
void TfraAlternateSpeedTest::WriteSettings(TMemIniFile& Ini, const QString& Section) const {
    for (size_t Index = 0; Index < Spins.size(); ++Index)
        Ini.WriteInteger(Section, QString::fromLatin1(Spins[Index].Key), FSpins[Index]->value());
    for (int Motor = 1; Motor <= 8; ++Motor)
        Ini.WriteBool(Section, MotorKey(Motor), FMotorControls[Motor - 1]->isChecked());
}

// The control's current value is the default, so a key missing from the section leaves that
// control as it is.
void TfraAlternateSpeedTest::ReadSettings(const TMemIniFile& Ini, const QString& Section) {
    for (size_t Index = 0; Index < Spins.size(); ++Index)
        FSpins[Index]->setValue(Ini.ReadInteger(Section, QString::fromLatin1(Spins[Index].Key),
                                                FSpins[Index]->value()));
    for (int Motor = 1; Motor <= 8; ++Motor)
        FMotorControls[Motor - 1]->setChecked(
            Ini.ReadBool(Section, MotorKey(Motor), FMotorControls[Motor - 1]->isChecked()));
}

// Shown without a maximize button; 0 when Init refused.
int ShowAlternateSpeedTest(TFlightCtrlIntf* CFIntf) {
    return ShowMotorTestDialog<TfraAlternateSpeedTest>(CFIntf, false);
}
