#pragma once

// What the motor test dialogs share: the flight-controller link they take over, the motor
// outputs read when the dialog opened (sent back on every way out, and only on the connection
// they were read on: none from before the link connected anew), the stop request that STOP,
// any key and closing the dialog raise, the frame of a run (countdown, hints off, log group,
// stored outputs at its end), the waits of a run (events processed, never sleeping), named
// parameter sets in an ini file of the Settings folder, and the gates before any motor moves.
//
// Every send of a run first asks the controller for its arming state, and a run that waits or
// reads asks at least every ArmCheckIntervalMs: a controller armed mid-run, or one that does not
// answer, ends the run, gets the stored outputs and is disconnected. After a stop nothing but the
// stored outputs is sent, and after the dialog closed nothing at all.

#include "foundation/feedback/frame_dialog.h"
#include "links/msp/flight_ctrl_types.h"
#include "motortests/motorpage/stored_motors.h"

#include <QString>

#include <array>
#include <cstdint>
#include <vector>

class QBoxLayout;
class QCheckBox;
class QComboBox;
class QFormLayout;
class QGroupBox;
class QLabel;
class QPushButton;
class QSpinBox;
class TFlightCtrlIntf;
class TMemIniFile;

// One spin box of a test's parameters: its name, its key in the parameter-set file, its label,
// range, value at creation and arrow step.
struct TSpinInfo {
    const char* Name;
    const char* Key;
    const char* Label;
    int Lowest;
    int Highest;
    int Value;
    int Step;
    const char* Hint = nullptr;
};

class TMotorTestFrame : public TModalResultFrame {
    Q_OBJECT

  public:
    // A run that sends nothing for this long asks the controller whether it was armed, in ms.
    static constexpr int64_t ArmCheckIntervalMs = 100;

    using TModalResultFrame::TModalResultFrame;

    // The dialog host's close query: stops a run and sends the stored outputs once.
    void DoOnClose(bool& CanClose);
    // The dialog host's key preview: any key stops a run.
    void StopTest();
    bool TestRunning() const { return FTestRunning; }
    QString IniFileName() const { return FIniFileName; }

    // RUN starts a run, STOP (the same button) asks it to stop.
    void btnRunTestClick();
    void RunTest();
    void StoreSettings();
    void RestoreSettings();
    void DeleteSettings();

  protected:
    // The gates: an MSP connection, motors stopped and disarmed, no 3D mode when Refuse3D, Yes
    // to the risk warning (No is the default). Then the outputs are stored.
    bool OpenOn(TFlightCtrlIntf* CFIntf, bool Refuse3D);

    // Controls every test dialog has. The motor boxes go into FMotorControls.
    QGroupBox* CreateMotorGroup(const QString& HintFormat);
    QGroupBox* CreateSpinGroup(const char* Name, const QString& Title,
                               const std::vector<TSpinInfo>& Spins);
    QSpinBox* AddSpin(QFormLayout* Form, const TSpinInfo& Info);
    // The RUN button and the countdown label below it; WaitStart is the start delay in s.
    void AddRunControls(QBoxLayout* Layout, QSpinBox* WaitStart);
    QGroupBox* CreateSettingsGroup();
    QPushButton* AddScreenshotButton(QBoxLayout* Layout);
    // No hints for the frame and the controls it has so far.
    void SwitchHintsOff();

    // The parameter set's keys; Read takes every value with the control's as default.
    virtual void WriteSettings(TMemIniFile& Ini, const QString& Section) const = 0;
    virtual void ReadSettings(const TMemIniFile& Ini, const QString& Section) = 0;
    void LoadSettingsList();
    void UpdateSettingsButtons();
    // A number of the file (integer or decimal) rounded, or Default when it is none.
    static int ReadNumber(const TMemIniFile& Ini, const QString& Section, const QString& Key,
                          int Default);

    // The run's own part, between the countdown and the stored outputs; the link's set values
    // hold the stored outputs when it starts.
    virtual void RunSteps() = 0;
    // Before the arming check of a run; the data of the last run goes.
    virtual void ClearTestData() {}
    // After the stored outputs went out and the controls are back.
    virtual void RunFinished() {}
    virtual bool HasMotorToRun() const { return AnyMotorChecked(); }
    virtual QString RunLogLine() const { return QStringLiteral("Run Test:"); }
    void SetStartDelayText();

    // Sends the link's set values after asking for the arming state; on failure or an armed
    // controller the run ends, the stored outputs go out and the link is disconnected. Nothing
    // else goes out after a stop.
    bool SendMotorValues();
    // Asks for the arming state when the last question is ArmCheckIntervalMs old; false (and
    // the run ended as by a failed send) when the controller is armed or does not answer.
    bool StillDisarmed();
    // Sends the stored outputs, unless the close query already has.
    void RestoreMotors();
    // Processes events until Ms have passed or the run ends (a stop, an armed controller).
    void WaitMs(int64_t Ms);
    bool StopRequested() const { return FTestStopRequest; }
    // Ticked boxes of active motors only: an inactive motor is never driven.
    bool AnyMotorChecked() const;
    void SetCheckedMotors(uint16_t Value);

    TFlightCtrlIntf* FCFIntf = nullptr;
    TStoredMotors FStoredMotors;
    std::array<QCheckBox*, 8> FMotorControls{};
    QString FIniFileName;
    QString FIniSection;
    // Disabled while a run goes.
    std::vector<QGroupBox*> FParameterGroups;
    QPushButton* btnRunTest = nullptr;
    QLabel* lblStartDelayLeft = nullptr;
    QComboBox* cbxSettings = nullptr;

  private:
    void WaitCountdown(int64_t Milliseconds);
    void RunFramed();
    bool QueryDisarmed();
    void EndRunOnLink();
    void SetRunControls(bool Running);
    template <typename TWork>
    void ChangeSettingsFile(TWork Work);

    QSpinBox* FWaitStart = nullptr;
    QPushButton* btnStoreSettings = nullptr;
    QPushButton* btnRestoreSettings = nullptr;
    QPushButton* btnDeleteSettings = nullptr;
    // A run is on the stack, from RunTest's start to its end.
    bool FTestRunning = false;
    bool FTestStopRequest = false;
    // The close query has sent the stored outputs; nothing more goes out.
    bool FClosed = false;
    int64_t FLastArmCheck = 0;
};

// Shows a frame that opened on its link modally, with the close query and the key preview that
// stop its runs; the modal result.
int ShowMotorTestFrame(TMotorTestFrame* Frame, bool Maximizable);

// Creates a test dialog's frame, opens it on the link and shows it; 0 when it did not open.
template <typename TFrame>
int ShowMotorTestDialog(TFlightCtrlIntf* CFIntf, bool Maximizable) {
    auto* Frame = new TFrame(FrameOwner);
    if (!Frame->Init(CFIntf)) {
        delete Frame;
        return 0;
    }
    return ShowMotorTestFrame(Frame, Maximizable);
}
