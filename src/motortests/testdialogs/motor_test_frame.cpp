/*
 * Implements the frame shared by the motor test dialogs: the gates and output snapshot on opening,
 * the common controls, named parameter sets in an ini file, and the run itself. A click on RUN
 * goes to RunTest, which checks the motor choice and the arming state. RunFramed then wraps the
 * derived RunSteps in a scope guard that restores the stored outputs and the controls. Sends go
 * through SendMotorValues and waits through WaitMs and StillDisarmed. Each of these checks
 * FTestStopRequest and FClosed and asks for the arming state, and any failure leads to
 * EndRunOnLink. Because the waits process events, STOP, the key preview and the close query can
 * raise those flags while a run is going.
 */
#include "motortests/testdialogs/motor_test_frame.h"

#include "foundation/feedback/msg_dialogs.h"
#include "foundation/feedback/msg_log.h"
#include "foundation/feedback/screenshot.h"
#include "foundation/store/app_paths.h"
#include "foundation/store/mem_ini_file.h"
#include "foundation/util/silent_abort.h"
#include "foundation/util/stop_watch.h"
#include "foundation/util/string_format.h"
#include "links/msp/flight_ctrl_intf.h"
#include "motortests/motorpage/motor_widgets.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QSpinBox>

#include <cmath>
#include <exception>

namespace {

// The text holds escaped "\n" sequences, which ConvertEscapes turns into line breaks before it is
// shown.
const char* const RiskWarning =
    "! S E R I O U S   W A R N I N G !\\n\\nThe following test, will cause the motors to spin up "
    "fastand may lead to severe damage and/or injury!!!\\n\\nIt is also still beta state and may "
    "contain bugs.\\nUse it on your own risk.\\n\\nDo you wnat to proceed?\\n\\nOnly click "
    "\"Yes\", if removed all propellers and agree to\\n\\n\"USAGE ON YOUR OWN RISK!\".\\n";

const QString RunText = QStringLiteral("RUN");
constexpr int RunButtonHeight = 40;

// Swallows the tool tips of whatever it watches.
class TToolTipBlocker : public QObject {
  public:
    using QObject::QObject;

  protected:
    // Returns true, which filters the event, only for ToolTip events; every other event passes on.
    bool eventFilter(QObject*, QEvent* Event) override { return Event->type() == QEvent::ToolTip; }
};

// Hints stay off application-wide while a run goes, so that no tip covers the STOP button.
class THintsOff {
  public:
    // Installed on the application, it blocks the tips of every object for as long as this object
    // lives. Its destructor removes it even when a run ends by an exception.
    THintsOff() { QApplication::instance()->installEventFilter(&FBlocker); }
    ~THintsOff() { QApplication::instance()->removeEventFilter(&FBlocker); }

  private:
    TToolTipBlocker FBlocker;
};

}  // namespace

// ---- Opening and closing -----------------------------------------------------------------

void TMotorTestFrame::SwitchHintsOff() {
    // The blocker is parented to the frame, so it lives as long as the frame does; widgets created
    // after this call are not covered.
    auto* Blocker = new TToolTipBlocker(this);
    installEventFilter(Blocker);
    for (QWidget* Control : findChildren<QWidget*>())
        Control->installEventFilter(Blocker);
}

// The cheap checks come first and the warning dialog last, so the user is asked only when the link
// qualifies. The outputs are taken only after Yes. Both a failed motor-stopped query and motors
// that are not stopped refuse the dialog.
bool TMotorTestFrame::OpenOn(TFlightCtrlIntf* CFIntf, bool Refuse3D) {
    FCFIntf = CFIntf;
    if (!FCFIntf || !FCFIntf->InterfaceConnectedMSP())
        return false;
    bool Stopped = false;
    if (!FCFIntf->cmd_MSP_CheckMotorStopped(Stopped, true) || !Stopped)
        return false;
    if (Refuse3D && FCFIntf->IsFeature3D())
        return false;
    if (!MsgDlgWarningYesNo(ConvertEscapes(QString::fromLatin1(RiskWarning)), TMsgDlgBtn::mbNo))
        return false;
    FStoredMotors.Take(*FCFIntf);
    return true;
}

// FClosed is set only after RestoreMotors, which returns at once when FClosed is true; setting it
// first would skip the one final restore.
void TMotorTestFrame::DoOnClose(bool& CanClose) {
    StopTest();
    RestoreMotors();
    FClosed = true;
    CanClose = true;
}

// The request is raised only during a run, so a key pressed outside one leaves no pending stop for
// btnRunTestClick to refuse on.
void TMotorTestFrame::StopTest() {
    if (FTestRunning)
        FTestStopRequest = true;
}

// ---- Controls ----------------------------------------------------------------------------

QGroupBox* TMotorTestFrame::CreateMotorGroup(const QString& HintFormat) {
    auto* Group = new QGroupBox(QStringLiteral("Apply to Motors"), this);
    Group->setObjectName(QStringLiteral("grbMotors"));
    auto* Layout = new QHBoxLayout(Group);
    for (int Motor = 1; Motor <= 8; ++Motor) {
        QCheckBox* Box = CreateMotorCheckBox(Motor, Group);
        // The %d of HintFormat is filled with the motor number.
        Box->setToolTip(FormatStr(HintFormat, {Motor}));
        FMotorControls[Motor - 1] = Box;
        Layout->addWidget(Box);
    }
    // Every group listed in FParameterGroups is disabled by SetRunControls while a run goes.
    FParameterGroups.push_back(Group);
    return Group;
}

QSpinBox* TMotorTestFrame::AddSpin(QFormLayout* Form, const TSpinInfo& Info) {
    auto* Spin = new QSpinBox(Form->parentWidget());
    Spin->setObjectName(QString::fromLatin1(Info.Name));
    Spin->setRange(Info.Lowest, Info.Highest);
    Spin->setValue(Info.Value);
    Spin->setSingleStep(Info.Step);
    if (Info.Hint)
        Spin->setToolTip(ConvertEscapes(QString::fromLatin1(Info.Hint)));
    auto* Label = new QLabel(QString::fromLatin1(Info.Label), Form->parentWidget());
    // "sedRampToTHR" gives "lblRampToTHR"; derived dialogs find their labels by this name.
    Label->setObjectName(QStringLiteral("lbl") + QString::fromLatin1(Info.Name).mid(3));
    Form->addRow(Label, Spin);
    return Spin;
}

QGroupBox* TMotorTestFrame::CreateSpinGroup(const char* Name, const QString& Title,
                                            const std::vector<TSpinInfo>& Spins) {
    auto* Group = new QGroupBox(Title, this);
    Group->setObjectName(QString::fromLatin1(Name));
    auto* Form = new QFormLayout(Group);
    for (const TSpinInfo& Info : Spins)
        AddSpin(Form, Info);
    FParameterGroups.push_back(Group);
    return Group;
}

void TMotorTestFrame::AddRunControls(QBoxLayout* Layout, QSpinBox* WaitStart) {
    // FWaitStart is read by SetStartDelayText and RunFramed, so it must be set before either runs.
    FWaitStart = WaitStart;
    btnRunTest = new QPushButton(RunText, this);
    btnRunTest->setObjectName(QStringLiteral("btnRunTest"));
    btnRunTest->setMinimumHeight(RunButtonHeight);
    btnRunTest->setToolTip(ConvertEscapes(
        QStringLiteral("Use this switch to start and stop a test\\n\\nAlso any key press will "
                       "abort a runnig test")));
    Layout->addWidget(btnRunTest);
    lblStartDelayLeft = new QLabel(this);
    lblStartDelayLeft->setObjectName(QStringLiteral("lblStartDelayLeft"));
    lblStartDelayLeft->setAlignment(Qt::AlignCenter);
    Layout->addWidget(lblStartDelayLeft);
    SetStartDelayText();
    connect(btnRunTest, &QPushButton::clicked, this, &TMotorTestFrame::btnRunTestClick);
    connect(FWaitStart, &QSpinBox::valueChanged, this, &TMotorTestFrame::SetStartDelayText);
}

QGroupBox* TMotorTestFrame::CreateSettingsGroup() {
    auto* Group = new QGroupBox(QStringLiteral("Settings"), this);
    Group->setObjectName(QStringLiteral("grbSettings"));
    auto* Layout = new QGridLayout(Group);
    cbxSettings = new QComboBox(Group);
    cbxSettings->setObjectName(QStringLiteral("cbxSettings"));
    cbxSettings->setEditable(true);
    // NoInsert keeps typed names out of the list, which holds only the sections of the file.
    cbxSettings->setInsertPolicy(QComboBox::NoInsert);
    Layout->addWidget(cbxSettings, 0, 0, 1, 3);
    const auto Button = [Group](const char* Name, const QString& Text) {
        auto* B = new QPushButton(Text, Group);
        B->setObjectName(QString::fromLatin1(Name));
        B->setAutoDefault(false);
        return B;
    };
    btnStoreSettings = Button("btnStoreSettings", QStringLiteral("Store"));
    btnRestoreSettings = Button("btnRestoreSettings", QStringLiteral("Restore"));
    btnDeleteSettings = Button("btnDeleteSettings", QStringLiteral("Delete"));
    Layout->addWidget(btnStoreSettings, 1, 0);
    Layout->addWidget(btnRestoreSettings, 1, 1);
    Layout->addWidget(btnDeleteSettings, 1, 2);
    connect(btnStoreSettings, &QPushButton::clicked, this, &TMotorTestFrame::StoreSettings);
    connect(btnRestoreSettings, &QPushButton::clicked, this, &TMotorTestFrame::RestoreSettings);
    connect(btnDeleteSettings, &QPushButton::clicked, this, &TMotorTestFrame::DeleteSettings);
    connect(cbxSettings, &QComboBox::editTextChanged, this,
            &TMotorTestFrame::UpdateSettingsButtons);
    FParameterGroups.push_back(Group);
    return Group;
}

QPushButton* TMotorTestFrame::AddScreenshotButton(QBoxLayout* Layout) {
    QPushButton* Screenshot = CreateScreenshotButton(this);
    Layout->addWidget(Screenshot, 0, Qt::AlignLeft);
    connect(Screenshot, &QPushButton::clicked, this, [this] {
        // No screenshot is taken while a run goes.
        if (!FTestRunning)
            SaveFrameScreenshot(this);
    });
    return Screenshot;
}

void TMotorTestFrame::SetStartDelayText() {
    lblStartDelayLeft->setText(
        FormatStr(QStringLiteral("Start in %d seconds"), {FWaitStart->value()}));
}

// ---- Parameter sets ----------------------------------------------------------------------

// A settings file that cannot be read or written is told to the user; the dialog stays usable.
template <typename TWork>
void TMotorTestFrame::ChangeSettingsFile(TWork Work) {
    try {
        // Only EIniFileError is caught here; any other exception passes to the caller.
        Work();
    } catch (const EIniFileError& Error) {
        ShowErrorMsg(Error.Message());
    }
}

void TMotorTestFrame::LoadSettingsList() {
    ChangeSettingsFile([this] {
        // clear() would also drop the typed text, so it is saved and set back after the section
        // names are loaded.
        const TMemIniFile Ini(sSettingsDir + FIniFileName);
        const QString Text = cbxSettings->currentText();
        cbxSettings->clear();
        cbxSettings->addItems(Ini.ReadSections());
        cbxSettings->setEditText(Text);
    });
}

void TMotorTestFrame::UpdateSettingsButtons() {
    FIniSection = cbxSettings->currentText();
    // MatchFixedString compares without regard to case. Restore and Delete need a listed, nonempty
    // name; Store needs only a nonempty one.
    const bool Listed = cbxSettings->findText(FIniSection, Qt::MatchFixedString) >= 0;
    btnRestoreSettings->setEnabled(Listed && !FIniSection.isEmpty());
    btnDeleteSettings->setEnabled(Listed && !FIniSection.isEmpty());
    btnStoreSettings->setEnabled(!FIniSection.isEmpty());
}

void TMotorTestFrame::StoreSettings() {
    ChangeSettingsFile([this] {
        TMemIniFile Ini(sSettingsDir + FIniFileName);
        // An existing section is overwritten only after a confirmation whose default answer is No;
        // UpdateFile then writes the file.
        if (Ini.SectionExists(FIniSection) &&
            !MsgDlgConfirmYesNo(
                FormatStr(QStringLiteral("\"%s\" already exists. Overwrite?"), {FIniSection}),
                TMsgDlgBtn::mbNo))
            return;
        WriteSettings(Ini, FIniSection);
        Ini.UpdateFile();
    });
    // The list and buttons are refreshed even when the user declined or the file failed.
    LoadSettingsList();
    UpdateSettingsButtons();
}

void TMotorTestFrame::RestoreSettings() {
    // The combo's text is read directly instead of relying on the last editTextChanged.
    FIniSection = cbxSettings->currentText();
    ChangeSettingsFile([this] {
        const TMemIniFile Ini(sSettingsDir + FIniFileName);
        if (!Ini.SectionExists(FIniSection)) {
            ShowErrorMsg(FormatStr(QStringLiteral("Section: \"%s\" not found."), {FIniSection}));
            return;
        }
        ReadSettings(Ini, FIniSection);
    });
}

void TMotorTestFrame::DeleteSettings() {
    ChangeSettingsFile([this] {
        TMemIniFile Ini(sSettingsDir + FIniFileName);
        if (!Ini.SectionExists(FIniSection) ||
            !MsgDlgConfirmYesNo(FormatStr(QStringLiteral("Delete \"%s\"?"), {FIniSection}),
                                TMsgDlgBtn::mbNo))
            return;
        // The section is removed in memory and then written out by UpdateFile.
        Ini.EraseSection(FIniSection);
        Ini.UpdateFile();
    });
    LoadSettingsList();
    UpdateSettingsButtons();
}

// Accepts integers or decimals with surrounding blanks; " 1499.6 " gives 1500. Non-numbers,
// infinities, NaN and magnitudes above INT32_MAX give Default. lround rounds halves away from
// zero, so 2.5 gives 3 and -2.5 gives -3.
int TMotorTestFrame::ReadNumber(const TMemIniFile& Ini, const QString& Section, const QString& Key,
                                int Default) {
    bool Ok = false;
    const double Value = Ini.ReadString(Section, Key, QString()).trimmed().toDouble(&Ok);
    if (!Ok || !std::isfinite(Value) || std::abs(Value) > INT32_MAX)
        return Default;
    return static_cast<int>(std::lround(Value));
}

// ---- The run -----------------------------------------------------------------------------

void TMotorTestFrame::btnRunTestClick() {
    // During a run a click only raises the stop; the run sees it in its next event-processing
    // wait.
    if (FTestRunning) {
        FTestStopRequest = true;
        return;
    }
    // A click that comes while a stop request is still pending is ignored instead of starting a
    // run.
    if (FTestStopRequest)
        return;
    try {
        // EAbort means the user was already told, so it is swallowed; other standard exceptions
        // are shown by their text.
        RunTest();
    } catch (const EAbort&) {
        // Told already.
    } catch (const std::exception& Error) {
        ShowErrorMsg(QString::fromLocal8Bit(Error.what()));
    }
}

void TMotorTestFrame::RunTest() {
    // Events processed during a run's waits can reach here again; this guard keeps runs from
    // nesting and refuses runs after closing.
    if (FTestRunning || FClosed)
        return;
    // A run without a motor would only send the unchanged values.
    if (!HasMotorToRun()) {
        ShowWarningMsg(QStringLiteral("Please tick at least one active motor."));
        return;
    }
    FTestRunning = true;
    FTestStopRequest = false;
    ClearTestData();
    // Only a disarmed controller runs. When it is armed, nothing is sent: the flag is reset and
    // RunFinished is called, after ClearTestData has already run.
    if (!FCFIntf->IsArmed()) {
        RunFramed();
        return;
    }
    btnRunTest->setText(RunText);
    FTestRunning = false;
    RunFinished();
}

void TMotorTestFrame::SetRunControls(bool Running) {
    for (QGroupBox* Group : FParameterGroups)
        Group->setEnabled(!Running);
    btnRunTest->setText(Running ? QStringLiteral("STOP") : RunText);
    if (!Running)
        SetStartDelayText();
}

// The frame of every run: whatever ends it (its last step, STOP, a key, closing the dialog, a
// failed exchange, an exception), the stored outputs go out and the controls come back.
void TMotorTestFrame::RunFramed() {
    // Hints is declared before End, so it is destroyed after the guard and tips come back only
    // after the controls are restored.
    const THintsOff Hints;
    SetRunControls(true);
    const bool Logging = LogIsOn();
    if (Logging) {
        LogAddLnBlue(RunLogLine());
        LogBeginGroup();
    }
    // Pause is declared before the guard so it still exists when the guard calls Resume.
    TLogPauseScope Pause(false);
    // Runs on every return and on exceptions. It resumes, restores the outputs, restores the
    // controls, closes the log group, clears both flags and then calls RunFinished.
    const auto End = qScopeGuard([&] {
        Pause.Resume();
        RestoreMotors();
        SetRunControls(false);
        if (Logging)
            LogEndGroup();
        FTestStopRequest = false;
        FTestRunning = false;
        RunFinished();
    });
    // If this exchange fails the run ends here; the guard still tries to restore the stored
    // outputs.
    if (!FCFIntf->cmd_MSP_MOTOR())
        return;
    if (Loglevel == 1)
        Pause.Pause();
    if (FWaitStart->value() > 0)
        WaitCountdown(int64_t{FWaitStart->value()} * 1000);
    if (FTestStopRequest)
        return;
    // Motors not under test keep their stored outputs, never a value nobody chose; outputs
    // stored before the link connected anew are not the controller's, and end the run as a
    // failed send does.
    if (!FStoredMotors.SetOn(*FCFIntf)) {
        EndRunOnLink();
        return;
    }
    RunSteps();
}

// A busy loop that processes events and shows the tenths left, e.g. "Start in 1.9 seconds". On any
// exit during a run, the guard shows "running...".
void TMotorTestFrame::WaitCountdown(int64_t Milliseconds) {
    const int64_t End = GetTickCount() + Milliseconds;
    const auto Running = qScopeGuard([this] {
        if (FTestRunning)
            lblStartDelayLeft->setText(QStringLiteral("running..."));
    });
    while (GetTickCount() < End) {
        ProcessMessages();
        if (FTestStopRequest)
            break;
        lblStartDelayLeft->setText(
            FormatStr(QStringLiteral("Start in %.1f seconds"), {(End - GetTickCount()) / 1000.0}));
    }
}

// The motors may spin meanwhile: the arming state is asked for during the wait too.
void TMotorTestFrame::WaitMs(int64_t Ms) {
    // The do-while processes events at least once even for Ms 0. It ends on a stop, an armed or
    // silent controller, or when Ms have passed.
    const int64_t Start = GetTickCount();
    do
        ProcessMessages();
    while (!FTestStopRequest && StillDisarmed() && GetTickCount() - Start < Ms);
}

// ---- Sending -----------------------------------------------------------------------------

bool TMotorTestFrame::QueryDisarmed() {
    // The time is stamped before the query, so StillDisarmed counts its interval from the start of
    // each query.
    FLastArmCheck = GetTickCount();
    return FCFIntf->cmd_MSP_STATUS() && !FCFIntf->IsArmed();
}

void TMotorTestFrame::EndRunOnLink() {
    // The flag is raised first so waits and sends in progress end. RestoreMotors does not look at
    // it, so the stored outputs still go out.
    FTestStopRequest = true;
    // The motors get their stored outputs before the link goes, also when the controller only
    // failed to answer once: a motor left at a test value would keep spinning.
    RestoreMotors();
    FCFIntf->DisconnectInterface(false);
}

bool TMotorTestFrame::SendMotorValues() {
    if (FClosed || FTestStopRequest)
        return false;
    // A send happens only when the link is connected, the status query succeeded and the
    // controller is disarmed; anything else ends the run.
    if (FCFIntf->InterfaceConnectedMSP() && QueryDisarmed()) {
        // A stop or a close that came inside the status wait has the stored outputs go last.
        if (FClosed || FTestStopRequest)
            return false;
        if (FCFIntf->cmd_MSP_SET_MOTOR())
            return true;
    }
    EndRunOnLink();
    return false;
}

bool TMotorTestFrame::StillDisarmed() {
    if (FClosed || FTestStopRequest)
        return false;
    // Within ArmCheckIntervalMs of the last query no exchange happens; with the last check at 1000
    // ms, 1050 returns true and 1100 asks again.
    if (GetTickCount() - FLastArmCheck < ArmCheckIntervalMs)
        return true;
    if (FCFIntf->InterfaceConnectedMSP() && QueryDisarmed())
        return true;
    EndRunOnLink();
    return false;
}

void TMotorTestFrame::RestoreMotors() {
    // After the close query nothing goes out. SetOn refuses (and logs) outputs read on another
    // connection, and otherwise copies them into the link's set values.
    if (FClosed || !FCFIntf || !FCFIntf->InterfaceConnectedMSP() || !FStoredMotors.SetOn(*FCFIntf))
        return;
    FCFIntf->cmd_MSP_SET_MOTOR();
}

bool TMotorTestFrame::AnyMotorChecked() const {
    // Index 0 to 7 stands for motors 1 to 8; a box counts only if its motor is active.
    for (size_t Index = 0; Index < FMotorControls.size(); ++Index)
        if (FMotorControls[Index]->isChecked() &&
            FCFIntf->IsMotorActive(static_cast<uint8_t>(Index + 1)))
            return true;
    return false;
}

void TMotorTestFrame::SetCheckedMotors(uint16_t Value) {
    for (size_t Index = 0; Index < FMotorControls.size(); ++Index) {
        const auto Motor = static_cast<uint8_t>(Index + 1);
        // Unticked or inactive motors keep their set values, which hold the stored outputs since
        // RunFramed's SetOn.
        if (FMotorControls[Index]->isChecked() && FCFIntf->IsMotorActive(Motor))
            FCFIntf->SetMotor(Motor, Value);
    }
}

int ShowMotorTestFrame(TMotorTestFrame* Frame, bool Maximizable) {
    return ShowModalDlg(
        nullptr, Frame, false, {}, [Frame](bool& CanClose) { Frame->DoOnClose(CanClose); },
        [Frame](int, QChar, Qt::KeyboardModifiers, bool& IsDialog) {
            // The key that stops a run is taken: Space on the STOP button would otherwise
            // start the next run when it is released.
            if (Frame->TestRunning() && !IsDialog)
                IsDialog = true;
            // Every key asks for a stop; outside a run StopTest does nothing.
            Frame->StopTest();
        },
        Maximizable);
}
