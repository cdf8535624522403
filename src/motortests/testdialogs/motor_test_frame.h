#pragma once

// What the motor test dialogs share: the flight-controller link they take over, the motor
// outputs read when the dialog opened (sent back on every way out), the stop request that STOP,
// any key and closing the dialog raise, the waits of a run (events processed, never sleeping),
// and the gates before any motor moves.
//
// Every send of a run first asks the controller for its arming state: a controller armed
// mid-run ends the run, gets the stored outputs and is disconnected. After a stop nothing but
// the stored outputs is sent.

#include "foundation/feedback/frame_dialog.h"
#include "links/msp/flight_ctrl_types.h"

#include <array>
#include <cstdint>

class QCheckBox;
class TFlightCtrlIntf;

class TMotorTestFrame : public TModalResultFrame {
    Q_OBJECT

  public:
    using TModalResultFrame::TModalResultFrame;

    // The dialog host's close query: stops a run and sends the stored outputs once.
    void DoOnClose(bool& CanClose);
    // The dialog host's key preview: any key stops a run.
    void StopTest() { FTestRunning = false; }
    bool TestRunning() const { return FTestRunning; }

  protected:
    // The gates: an MSP connection, motors stopped and disarmed, Yes to the risk warning (No is
    // the default). Then the outputs are stored.
    bool OpenOn(TFlightCtrlIntf* CFIntf);
    // Sends the link's set values after asking for the arming state; on failure or an armed
    // controller the run ends and the link is disconnected.
    bool SendMotorValues();
    // Sends the stored outputs, unless the close query already has.
    void RestoreMotors();
    // Processes events until Ms have passed or the run was stopped.
    void WaitMs(int64_t Ms);
    // Ticked boxes of active motors only: an inactive motor is never driven.
    bool AnyMotorChecked() const;
    void SetCheckedMotors(uint16_t Value);

    TFlightCtrlIntf* FCFIntf = nullptr;
    TFC_MOTOR FStoredMotors{};
    std::array<QCheckBox*, 8> FMotorControls{};
    bool FTestRunning = false;
    // The close query has sent the stored outputs; nothing more goes out.
    bool FClosed = false;
};
