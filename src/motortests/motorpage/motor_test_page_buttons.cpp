// The Motors page's buttons: the pattern that pauses polling while a motor test dialog or the
// ESC throttle calibration runs, and the calibration itself.

#include "motortests/motorpage/motor_test_page.h"

#include "foundation/feedback/info_display.h"
#include "foundation/feedback/msg_dialogs.h"
#include "foundation/util/silent_abort.h"
#include "links/msp/flight_ctrl_intf.h"

#include <QScopeGuard>
#include <QTimer>

#include <exception>

namespace {

// The calibration's waits at the maximum, at the minimum and after it, in ms.
constexpr int CalibrateMaxMs = 8000;
constexpr int CalibrateMinMs = 10000;
constexpr int CalibrateDoneMs = 500;

}  // namespace

// ---- Buttons -----------------------------------------------------------------------------

void TfraCFMotorTest::RunPaused(void (TfraCFMotorTest::*Handler)(),
                                const std::function<void()>& Work) {
    if (!FActive || FLeaving)
        return;
    setEnabled(false);
    StopPolling();
    if (FPollIsBusy) {
        FPollOffAction = [this, Handler] { (this->*Handler)(); };
        FPollOffTimer->start();
        return;
    }
    FPollOffTimer->stop();
    FPollOffAction = nullptr;
    FIdleTimer->stop();
    const auto Resume = qScopeGuard([this] {
        if (FActive) {
            FIdleTimer->start();
            StartPolling();
        }
        setEnabled(true);
    });
    try {
        if (Work)
            Work();
    } catch (const EAbort&) {
        // Told already.
    } catch (const std::exception& Error) {
        ShowErrorMsg(QString::fromLocal8Bit(Error.what()));
    }
}

void TfraCFMotorTest::btnAltSpeedTestClick() {
    RunPaused(&TfraCFMotorTest::btnAltSpeedTestClick, [this] {
        if (Dialogs.AlternateSpeedTest)
            Dialogs.AlternateSpeedTest(Link());
    });
}

void TfraCFMotorTest::btnRpmNoiseTestClick() {
    RunPaused(&TfraCFMotorTest::btnRpmNoiseTestClick, [this] {
        if (Dialogs.RpmNoiseTest)
            Dialogs.RpmNoiseTest(Link());
    });
}

void TfraCFMotorTest::btnThroLinearityTestClick() {
    RunPaused(&TfraCFMotorTest::btnThroLinearityTestClick, [this] {
        if (Dialogs.ThrottleLinearityTest)
            Dialogs.ThrottleLinearityTest(Link());
    });
}

void TfraCFMotorTest::btnCalibrateESCClick() {
    if (!FActive || !Fifm || Link()->IsFeature3D())
        return;
    RunPaused(&TfraCFMotorTest::btnCalibrateESCClick, [this] { Calibrate(); });
}

bool TfraCFMotorTest::SetMotorsTo(const TEnabledMotors& Motors, int32_t Value) {
    if (FPollEnabled || FPollIsBusy || !FActive || FLeaving)
        return false;
    for (const uint8_t Motor : Motors)
        if (Motor < 1 || Motor > 8)
            return false;
    TFlightCtrlIntf* L = Link();
    if (!FStoredMotors.SetOn(*L))
        return false;
    for (const uint8_t Motor : Motors)
        L->SetMotor(Motor, static_cast<uint16_t>(Value));
    if (!L->cmd_MSP_SET_MOTOR() || !L->cmd_MSP_MOTOR())
        return false;
    MotorValuesToControls();
    return true;
}

void TfraCFMotorTest::Calibrate() {
    TFlightCtrlIntf* L = Link();
    // Outputs from before a new connection are not the controller's: no calibration on them.
    if (!FStoredMotors.SetOn(*L))
        return;
    if (L->cmd_MSP_SET_MOTOR() && L->cmd_MSP_MOTOR())
        MotorValuesToControls();
    TEnabledMotors Motors;
    for (uint8_t Motor = 1; Motor <= 8; ++Motor)
        if (L->IsMotorActive(Motor))
            Motors.push_back(Motor);
    int32_t Min = L->Mincommand();
    int32_t Max = L->Maxthrottle();
    if (Dialogs.CalibrateESCStart(Motors, Min, Max) != mrOk || Motors.empty())
        return;
    if (!MsgDlgConfirmOkCancel(QStringLiteral("Power OFF ESCs, Click OK to continue..."),
                               TMsgDlgBtn::mbOK))
        return;
    // From here on, whatever happens, the stored outputs go out with the first poll after. The
    // sliders moved before show what the calibration drove their motors to: a slider moved
    // before that poll sends its own motor's value and the stored outputs, never theirs.
    const auto Restore = qScopeGuard([this, L] {
        FRequestSetMotors = FStoredMotors.SetOn(*L);
        FMovedByPilot.fill(false);
    });
    SetMotorsTo(Motors, Max);
    if (!MsgDlgConfirmOkCancel(QStringLiteral("Power ON ESCs, Click OK to continue..."),
                               TMsgDlgBtn::mbOK))
        return;
    TInfoScope Display(ShowInfo(CalibrateMaxMs + CalibrateMinMs,
                                QStringLiteral("Calibrating Max Trottle..."),
                                TInfoMode::_progressCancel));
    if (InfoWaitMs(CalibrateMaxMs, true, true))
        return;
    SetMotorsTo(Motors, Min);
    InfoSetText(QStringLiteral("Calibrating Min Trottle..."));
    if (InfoWaitMs(CalibrateMinMs, true, true))
        return;
    InfoSetText(QStringLiteral("Calibration done."));
    InfoWaitMs(CalibrateDoneMs, true, true);
}
