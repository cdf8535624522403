#pragma once

// The Motors page: spins the motors of a multirotor on the bench through its flight controller,
// over plain MSP on the interface manager's flight-controller link. One slider per motor and a
// master slider, a small ESC telemetry grid, the cycle time, and the buttons of the ESC throttle
// calibration and the three motor tests.
//
// Safety: motor test mode starts only after the user's tick on the risk box and only with a
// flight controller that answers, is disarmed and has no motor running. The motor outputs read
// when it starts are the motors' values until the pilot moves a slider, and are sent back on
// every way out; a motor command left pending when it ended never goes out when it starts again.
// Every poll cycle asks for the arming state, and a poll that finds the controller armed, or
// fails, or finds the link connected anew (the outputs stored then are no longer the
// controller's), ends motor test mode. Once a way out has begun, the stored outputs are the last
// motor command the page sends: its waits let events run, and a slider moved or a timer fired
// inside them sends nothing and leaves nothing to be sent later.

#include "links/msp/flight_ctrl_types.h"
#include "motortests/calibration/calibrate_esc_start.h"
#include "motortests/motorpage/stored_motors.h"

#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

class QCheckBox;
class QLabel;
class QPushButton;
class QTableWidget;
class QTimer;
class TFlightCtrlIntf;
class TVorlekInterfaceManager;
class TfraMotorControl;

enum class TTlmID { tlmRPM, tlmIVP, tlmTEMP, tlmVOLT, tlmCUR, tlmCONS };

// The four dialogs the page opens, each given the flight-controller link; replaceable so that
// the page can be tested without them.
struct TMotorTestDialogs {
    std::function<TModalResult(TEnabledMotors&, int32_t&, int32_t&)> CalibrateESCStart;
    std::function<int(TFlightCtrlIntf*)> AlternateSpeedTest;
    std::function<int(TFlightCtrlIntf*)> RpmNoiseTest;
    std::function<int(TFlightCtrlIntf*)> ThrottleLinearityTest;
};

class TfraCFMotorTest : public QWidget {
    Q_OBJECT

  public:
    // How often the page polls the flight controller while motor test mode is on, in ms.
    static constexpr int PollIntervalMs = 50;

    explicit TfraCFMotorTest(QWidget* AOwner);
    ~TfraCFMotorTest() override;

    void Init(TVorlekInterfaceManager* AVorlekInterfaceManager);
    void ExitFrame() { DeActivate(); }
    // Leaves motor test mode; deferred by 100 ms steps while a poll cycle runs (Active tells).
    void DeActivate();
    bool Active() const { return FActive; }

    TMotorTestDialogs Dialogs;

    void cbxActivateChange();
    void btnCalibrateESCClick();
    void btnAltSpeedTestClick();
    void btnRpmNoiseTestClick();
    void btnThroLinearityTestClick();
    void AppEventsIdle();
    void MotorValueChange(QObject* Sender, uint8_t MotorNum);
    // Motors set to Value, the others to the stored outputs; false for a motor above 8 (then
    // nothing changes), while polling or when motor test mode is off.
    bool SetMotorsTo(const TEnabledMotors& Motors, int32_t Value);

  private:
    void CreateControls();
    QWidget* CreateButtonsPanel();
    QWidget* CreateStatusPanel();
    TFlightCtrlIntf* Link() const;
    void Activate();
    bool ConnectForMotorTest();
    bool GetInitialMotorValues();
    void SetupControls();
    void PlaceSliders();
    void SetupTelemetryGrid(int Columns);
    bool PollFC();
    bool PollCycle();
    void StartPolling();
    void StopPolling();
    void MotorValuesToControls();
    // The link's set values after a change of slider MotorNum; false when none may go out.
    bool SetMotorValues(uint8_t MotorNum);
    int EnableMotorControls();
    void DisableMotorControls();
    void ShowTelemetry();
    void UpdateStatusLine();
    void EnableButtonsForMode();
    void DisableButtons();
    bool SendStoredMotors();
    // The button pattern: pauses polling for Work, or retries by the timer while a cycle runs.
    void RunPaused(void (TfraCFMotorTest::*Handler)(), const std::function<void()>& Work);
    void Calibrate();
    void DoDeActivate();
    void SetActivateBox(bool Checked);
    // Why the last poll failed, as the status line says it: armed, lost, or silent.
    QString PollFailureText() const;
    void ShowOffStatus();

    bool FActive = false;
    // A way out of motor test mode has begun: from DeActivate until motor test mode is off, no
    // motor command but the stored outputs goes out.
    bool FLeaving = false;
    // The way out is under way on the stack: a way out asked for inside its waits has nothing
    // left to do.
    bool FDeActivating = false;
    // The status while motor test mode is off: why it ended when the controller ended it.
    QString FOffText;
    uint16_t FCycleTime = 0;
    TVorlekInterfaceManager* Fifm = nullptr;
    int32_t FInitialMotorAvgValue = 0;
    std::array<TfraMotorControl*, 9> FMotorControls{};
    bool FMotorValuesUpdating = false;
    bool FPollEnabled = false;
    bool FPollIsBusy = false;
    QTimer* FPollOffTimer;
    std::function<void()> FPollOffAction;
    QTimer* FIdleTimer;
    bool FRequestSetMotors = false;
    // The motors the pilot moved, by their slider or the master, since motor test mode started.
    std::array<bool, 8> FMovedByPilot{};
    TStoredMotors FStoredMotors;
    std::vector<TTlmID> FTLMRowIds;

    QWidget* pnlTop;
    QWidget* pnlMotors;
    QWidget* pnlButtons;
    QWidget* pnlStatus;
    QTableWidget* sgdTLM;
    QPushButton* btnCalibrateESC;
    QPushButton* btnErpmNoiseTest;
    QPushButton* btnAltSpeedTest;
    QPushButton* btnThroLinearityTest;
    QCheckBox* cbxActivate;
    QLabel* lblStatus;
    QLabel* lblCycleTime;
};
