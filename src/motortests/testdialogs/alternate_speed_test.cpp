#include "motortests/testdialogs/alternate_speed_test.h"

#include "foundation/feedback/msg_dialogs.h"
#include "foundation/feedback/msg_log.h"
#include "foundation/feedback/screenshot.h"
#include "foundation/store/app_paths.h"
#include "foundation/store/mem_ini_file.h"
#include "foundation/util/stop_watch.h"
#include "foundation/util/string_format.h"
#include "links/msp/flight_ctrl_intf.h"
#include "motortests/motorpage/motor_widgets.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <array>

namespace {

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

struct TSpinInfo {
    const char* Name;
    const char* Key;
    const char* Label;
    int Lowest;
    int Highest;
    int Value;
    int Step;
};

const std::array<TSpinInfo, 8> Spins{{
    {"sedWaitStart", "WaitBeforeStart", "Wait before Start sec:", 0, 100, 2, 1},
    {"sedRampToTHR", "RampToTHR", "Ramp to THR:", 800, 2200, 1000, 10},
    {"sedWaitAtRamp", "WaitAtRamp", "Settle time ms:", 0, 10000, 500, 1},
    {"sedStep1ToTHR", "Step1ToTHR", "Step1 to THR:", 800, 2200, 1000, 10},
    {"sedStep1SettleTime", "Step1SettleTime", "Step1 Settle time ms:", 1, 100000, 250, 1},
    {"sedStep2ToTHR", "Step2ToTHR", "Step2 to THR:", 800, 2200, 1000, 10},
    {"sedStep2SettleTime", "Step2SettleTime", "Step2 Settle time ms:", 1, 100000, 250, 1},
    {"sedLoopCount", "LoopCount", "Loop count:", 1, 10000, 5, 1},
}};

constexpr int FrameWidth = 256;
constexpr int FrameHeight = 596;
const QString RunText = QStringLiteral("RUN");

QString MotorKey(int Motor) {
    return QStringLiteral("Motor") + QString::number(Motor);
}

// Hints stay off application-wide while a run goes, so that no tip covers the STOP button.
class THintsOff : public QObject {
  public:
    THintsOff() { QApplication::instance()->installEventFilter(this); }
    ~THintsOff() override { QApplication::instance()->removeEventFilter(this); }

  protected:
    bool eventFilter(QObject*, QEvent* Event) override { return Event->type() == QEvent::ToolTip; }
};

}  // namespace

TfraAlternateSpeedTest::TfraAlternateSpeedTest(QWidget* AOwner) : TMotorTestFrame(AOwner) {
    setObjectName(QStringLiteral("Alternate_Speed_Test"));
    resize(FrameWidth, FrameHeight);
    auto* Layout = new QVBoxLayout(this);
    grbStartPhase =
        CreateSpinGroup("grbStartPhase", QStringLiteral("Start phase"), WaitStart, WaitAtRamp);
    grbLoopPhase =
        CreateSpinGroup("grbLoopPhase", QStringLiteral("Loop phase"), Step1ToTHR, LoopCount);
    Layout->addWidget(grbStartPhase);
    Layout->addWidget(grbLoopPhase);

    grbMotors = new QGroupBox(QStringLiteral("Apply to Motors"), this);
    grbMotors->setObjectName(QStringLiteral("grbMotors"));
    auto* MotorsLayout = new QHBoxLayout(grbMotors);
    for (int Motor = 1; Motor <= 8; ++Motor) {
        QCheckBox* Box = CreateMotorCheckBox(Motor, grbMotors);
        Box->setToolTip(
            FormatStr(QStringLiteral("Click here to activate or deactivate Motor #%d for testing."),
                      {Motor}));
        FMotorControls[Motor - 1] = Box;
        MotorsLayout->addWidget(Box);
    }
    Layout->addWidget(grbMotors);

    btnRunTest = new QPushButton(RunText, this);
    btnRunTest->setObjectName(QStringLiteral("btnRunTest"));
    btnRunTest->setMinimumHeight(40);
    btnRunTest->setToolTip(ConvertEscapes(
        QStringLiteral("Use this switch to start and stop a test\\n\\nAlso any key press will "
                       "abort a runnig test")));
    Layout->addWidget(btnRunTest);
    lblStartDelayLeft = new QLabel(this);
    lblStartDelayLeft->setObjectName(QStringLiteral("lblStartDelayLeft"));
    lblStartDelayLeft->setAlignment(Qt::AlignCenter);
    Layout->addWidget(lblStartDelayLeft);

    grbSettings = new QGroupBox(QStringLiteral("Settings"), this);
    grbSettings->setObjectName(QStringLiteral("grbSettings"));
    auto* SettingsLayout = new QGridLayout(grbSettings);
    cbxSettings = new QComboBox(grbSettings);
    cbxSettings->setObjectName(QStringLiteral("cbxSettings"));
    cbxSettings->setEditable(true);
    cbxSettings->setInsertPolicy(QComboBox::NoInsert);
    SettingsLayout->addWidget(cbxSettings, 0, 0, 1, 3);
    const auto Button = [this](const char* Name, const QString& Text) {
        auto* B = new QPushButton(Text, grbSettings);
        B->setObjectName(QString::fromLatin1(Name));
        return B;
    };
    btnStoreSettings = Button("btnStoreSettings", QStringLiteral("Store"));
    btnRestoreSettings = Button("btnRestoreSettings", QStringLiteral("Restore"));
    btnDeleteSettings = Button("btnDeleteSettings", QStringLiteral("Delete"));
    SettingsLayout->addWidget(btnStoreSettings, 1, 0);
    SettingsLayout->addWidget(btnRestoreSettings, 1, 1);
    SettingsLayout->addWidget(btnDeleteSettings, 1, 2);
    Layout->addWidget(grbSettings);
    QPushButton* Screenshot = CreateScreenshotButton(this);
    Layout->addWidget(Screenshot, 0, Qt::AlignLeft);

    SetStartDelayText();
    connect(btnRunTest, &QPushButton::clicked, this, &TfraAlternateSpeedTest::btnRunTestClick);
    connect(btnStoreSettings, &QPushButton::clicked, this, &TfraAlternateSpeedTest::StoreSettings);
    connect(btnRestoreSettings, &QPushButton::clicked, this,
            &TfraAlternateSpeedTest::RestoreSettings);
    connect(btnDeleteSettings, &QPushButton::clicked, this,
            &TfraAlternateSpeedTest::DeleteSettings);
    connect(cbxSettings, &QComboBox::editTextChanged, this,
            &TfraAlternateSpeedTest::UpdateSettingsButtons);
    connect(FSpins[WaitStart], &QSpinBox::valueChanged, this,
            &TfraAlternateSpeedTest::SetStartDelayText);
    connect(Screenshot, &QPushButton::clicked, this, [this] {
        if (!FTestRunning)
            SaveFrameScreenshot(this);
    });
}

QGroupBox* TfraAlternateSpeedTest::CreateSpinGroup(const char* Name, const QString& Title,
                                                   int First, int Last) {
    auto* Group = new QGroupBox(Title, this);
    Group->setObjectName(QString::fromLatin1(Name));
    auto* Form = new QFormLayout(Group);
    for (int Index = First; Index <= Last; ++Index) {
        const TSpinInfo& Info = Spins[Index];
        auto* Spin = new QSpinBox(Group);
        Spin->setObjectName(QString::fromLatin1(Info.Name));
        Spin->setRange(Info.Lowest, Info.Highest);
        Spin->setValue(Info.Value);
        Spin->setSingleStep(Info.Step);
        auto* Label = new QLabel(QString::fromLatin1(Info.Label), Group);
        Label->setObjectName(QStringLiteral("lbl") + QString::fromLatin1(Info.Name).mid(3));
        Form->addRow(Label, Spin);
        FSpins[Index] = Spin;
    }
    return Group;
}

int TfraAlternateSpeedTest::Value(int Spin) const {
    return FSpins[Spin]->value();
}

void TfraAlternateSpeedTest::SetStartDelayText() {
    lblStartDelayLeft->setText(
        FormatStr(QStringLiteral("Start in %d seconds"), {Value(WaitStart)}));
}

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

void TfraAlternateSpeedTest::UpdateMotorCheckBoxes() {
    for (uint8_t Motor = 1; Motor <= 8; ++Motor) {
        const bool Active = FCFIntf->IsMotorActive(Motor);
        FMotorControls[Motor - 1]->setEnabled(Active);
        if (!Active)
            FMotorControls[Motor - 1]->setChecked(false);
    }
}

bool TfraAlternateSpeedTest::Init(TFlightCtrlIntf* CFIntf) {
    if (!OpenOn(CFIntf) || !CalcInitialMotorAvgValue())
        return false;
    if (!FCFIntf->IsDShot())
        for (const char* Name : {"lblRampToTHR", "lblStep1ToTHR", "lblStep2ToTHR"}) {
            auto* Label = findChild<QLabel*>(QString::fromLatin1(Name));
            Label->setText(Label->text().replace(Label->text().indexOf(QStringLiteral("THR")), 3,
                                                 QStringLiteral("PPM")));
        }
    for (const int Spin : {RampToTHR, Step1ToTHR, Step2ToTHR})
        FSpins[Spin]->setValue(FInitialMotorAvgValue);
    FIniFileName = FCFIntf->IsFeature3D() ? QStringLiteral("AltSpeedTest3D.ini")
                                          : QStringLiteral("AltSpeedTest.ini");
    LoadSettingsList();
    UpdateSettingsButtons();
    UpdateMotorCheckBoxes();
    return true;
}

// ---- The run -----------------------------------------------------------------------------

void TfraAlternateSpeedTest::btnRunTestClick() {
    if (FTestRunning) {
        FTestRunning = false;
        return;
    }
    RunTest();
}

void TfraAlternateSpeedTest::SetGroupsEnabled(bool Enabled) {
    for (QGroupBox* Group : {grbSettings, grbStartPhase, grbLoopPhase, grbMotors})
        Group->setEnabled(Enabled);
}

void TfraAlternateSpeedTest::StartDelayCountdown(int64_t DelayMs) {
    const int64_t End = GetTickCount() + DelayMs;
    while (FTestRunning && GetTickCount() < End) {
        ProcessMessages();
        lblStartDelayLeft->setText(
            FormatStr(QStringLiteral("Start in %.1f seconds"), {(End - GetTickCount()) / 1000.0}));
    }
    if (FTestRunning)
        lblStartDelayLeft->setText(QStringLiteral("running..."));
}

// The steps of a run; false as soon as a send fails. A stop is looked at before every send, so
// after it only the stored outputs go out.
bool TfraAlternateSpeedTest::RunSteps() {
    if (Value(WaitStart) > 0)
        StartDelayCountdown(int64_t{Value(WaitStart)} * 1000);
    if (!FTestRunning)
        return true;
    if (Value(WaitAtRamp) > 0) {
        SetCheckedMotors(static_cast<uint16_t>(Value(RampToTHR)));
        if (!SendMotorValues())
            return false;
        WaitMs(Value(WaitAtRamp));
    }
    for (int Pass = 0; Pass < Value(LoopCount) && FTestRunning; ++Pass) {
        for (const auto& [Throttle, Settle] :
             {std::pair{Step1ToTHR, Step1SettleTime}, std::pair{Step2ToTHR, Step2SettleTime}}) {
            if (!FTestRunning)
                return true;
            SetCheckedMotors(static_cast<uint16_t>(Value(Throttle)));
            if (!SendMotorValues())
                return false;
            WaitMs(Value(Settle));
        }
    }
    return true;
}

void TfraAlternateSpeedTest::RunTest() {
    if (FCFIntf->IsArmed()) {
        btnRunTest->setText(RunText);
        return;
    }
    // A run without a motor would only send the unchanged values.
    if (!AnyMotorChecked()) {
        ShowWarningMsg(QStringLiteral("Please tick at least one active motor."));
        return;
    }
    const THintsOff Hints;
    FTestRunning = true;
    btnRunTest->setText(QStringLiteral("STOP"));
    SetGroupsEnabled(false);
    const bool Logging = LogIsOn();
    if (Logging) {
        LogAddLnBlue(QStringLiteral("Run Test:"));
        LogBeginGroup();
    }
    TLogPauseScope Pause(false);
    try {
        if (FCFIntf->cmd_MSP_MOTOR()) {
            if (Loglevel == 1)
                Pause.Pause();
            // Motors not ticked keep their stored outputs, never a value nobody chose.
            FCFIntf->SetMotors(FStoredMotors);
            RunSteps();
        }
    } catch (...) {
        FTestRunning = false;
        Pause.Resume();
        RestoreMotors();
        throw;
    }
    Pause.Resume();
    RestoreMotors();
    FTestRunning = false;
    btnRunTest->setText(RunText);
    SetStartDelayText();
    SetGroupsEnabled(true);
    if (Logging)
        LogEndGroup();
}

// ---- Parameter sets ----------------------------------------------------------------------

void TfraAlternateSpeedTest::LoadSettingsList() {
    const TMemIniFile Ini(sSettingsDir + FIniFileName);
    const QString Text = cbxSettings->currentText();
    cbxSettings->clear();
    cbxSettings->addItems(Ini.ReadSections());
    cbxSettings->setEditText(Text);
}

void TfraAlternateSpeedTest::UpdateSettingsButtons() {
    FIniSection = cbxSettings->currentText();
    const bool Listed = cbxSettings->findText(FIniSection, Qt::MatchFixedString) >= 0;
    btnRestoreSettings->setEnabled(Listed && !FIniSection.isEmpty());
    btnDeleteSettings->setEnabled(Listed && !FIniSection.isEmpty());
    btnStoreSettings->setEnabled(!FIniSection.isEmpty());
}

void TfraAlternateSpeedTest::StoreSettings() {
    {
        TMemIniFile Ini(sSettingsDir + FIniFileName);
        if (Ini.SectionExists(FIniSection) &&
            !MsgDlgConfirmYesNo(
                FormatStr(QStringLiteral("\"%s\" already exists. Overwrite?"), {FIniSection})))
            return;
        for (int Index = 0; Index < static_cast<int>(Spins.size()); ++Index)
            Ini.WriteInteger(FIniSection, QString::fromLatin1(Spins[Index].Key), Value(Index));
        for (int Motor = 1; Motor <= 8; ++Motor)
            Ini.WriteBool(FIniSection, MotorKey(Motor), FMotorControls[Motor - 1]->isChecked());
        Ini.UpdateFile();
    }
    LoadSettingsList();
    UpdateSettingsButtons();
}

void TfraAlternateSpeedTest::RestoreSettings() {
    FIniSection = cbxSettings->currentText();
    const TMemIniFile Ini(sSettingsDir + FIniFileName);
    if (!Ini.SectionExists(FIniSection)) {
        ShowErrorMsg(FormatStr(QStringLiteral("Section: \"%s\" not found."), {FIniSection}));
        return;
    }
    for (int Index = 0; Index < static_cast<int>(Spins.size()); ++Index)
        FSpins[Index]->setValue(
            Ini.ReadInteger(FIniSection, QString::fromLatin1(Spins[Index].Key), Value(Index)));
    for (int Motor = 1; Motor <= 8; ++Motor)
        FMotorControls[Motor - 1]->setChecked(
            Ini.ReadBool(FIniSection, MotorKey(Motor), FMotorControls[Motor - 1]->isChecked()));
}

void TfraAlternateSpeedTest::DeleteSettings() {
    {
        TMemIniFile Ini(sSettingsDir + FIniFileName);
        if (!Ini.SectionExists(FIniSection) ||
            !MsgDlgConfirmYesNo(FormatStr(QStringLiteral("Delete \"%s\"?"), {FIniSection})))
            return;
        Ini.EraseSection(FIniSection);
        Ini.UpdateFile();
    }
    LoadSettingsList();
    UpdateSettingsButtons();
}

int ShowAlternateSpeedTest(TFlightCtrlIntf* CFIntf) {
    auto* Frame = new TfraAlternateSpeedTest(FrameOwner);
    if (!Frame->Init(CFIntf)) {
        delete Frame;
        return 0;
    }
    return ShowModalDlg(
        nullptr, Frame, false, {}, [Frame](bool& CanClose) { Frame->DoOnClose(CanClose); },
        [Frame](int, QChar, Qt::KeyboardModifiers, bool&) { Frame->StopTest(); });
}
