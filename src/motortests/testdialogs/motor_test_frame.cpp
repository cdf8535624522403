#include "motortests/testdialogs/motor_test_frame.h"

#include "foundation/feedback/msg_dialogs.h"
#include "foundation/util/stop_watch.h"
#include "foundation/util/string_format.h"
#include "links/msp/flight_ctrl_intf.h"

#include <QCheckBox>

namespace {

const char* const RiskWarning =
    "! S E R I O U S   W A R N I N G !\\n\\nThe following test, will cause the motors to spin up "
    "fastand may lead to severe damage and/or injury!!!\\n\\nIt is also still beta state and may "
    "contain bugs.\\nUse it on your own risk.\\n\\nDo you wnat to proceed?\\n\\nOnly click "
    "\"Yes\", if removed all propellers and agree to\\n\\n\"USAGE ON YOUR OWN RISK!\".\\n";

}  // namespace

bool TMotorTestFrame::OpenOn(TFlightCtrlIntf* CFIntf) {
    FCFIntf = CFIntf;
    if (!FCFIntf || !FCFIntf->InterfaceConnectedMSP())
        return false;
    bool Stopped = false;
    if (!FCFIntf->cmd_MSP_CheckMotorStopped(Stopped, true) || !Stopped)
        return false;
    if (!MsgDlgWarningYesNo(ConvertEscapes(QString::fromLatin1(RiskWarning)), TMsgDlgBtn::mbNo))
        return false;
    FStoredMotors = FCFIntf->GetMotors();
    return true;
}

bool TMotorTestFrame::SendMotorValues() {
    const bool Sent = !FClosed && FCFIntf->InterfaceConnectedMSP() && FCFIntf->cmd_MSP_STATUS() &&
                      !FCFIntf->IsArmed() && FCFIntf->cmd_MSP_SET_MOTOR();
    if (Sent)
        return true;
    FTestRunning = false;
    // An armed controller gets its stored outputs back before the link goes.
    if (!FClosed && FCFIntf->InterfaceConnectedMSP() && FCFIntf->IsArmed()) {
        FCFIntf->SetMotors(FStoredMotors);
        FCFIntf->cmd_MSP_SET_MOTOR();
    }
    FCFIntf->DisconnectInterface(false);
    return false;
}

void TMotorTestFrame::RestoreMotors() {
    if (FClosed || !FCFIntf || !FCFIntf->InterfaceConnectedMSP())
        return;
    FCFIntf->SetMotors(FStoredMotors);
    FCFIntf->cmd_MSP_SET_MOTOR();
}

void TMotorTestFrame::DoOnClose(bool& CanClose) {
    FTestRunning = false;
    RestoreMotors();
    FClosed = true;
    CanClose = true;
}

void TMotorTestFrame::WaitMs(int64_t Ms) {
    const int64_t Start = GetTickCount();
    while (FTestRunning) {
        ProcessMessages();
        if (GetTickCount() - Start > Ms)
            break;
    }
}

bool TMotorTestFrame::AnyMotorChecked() const {
    for (size_t Index = 0; Index < FMotorControls.size(); ++Index)
        if (FMotorControls[Index]->isChecked() &&
            FCFIntf->IsMotorActive(static_cast<uint8_t>(Index + 1)))
            return true;
    return false;
}

void TMotorTestFrame::SetCheckedMotors(uint16_t Value) {
    for (size_t Index = 0; Index < FMotorControls.size(); ++Index) {
        const auto Motor = static_cast<uint8_t>(Index + 1);
        if (FMotorControls[Index]->isChecked() && FCFIntf->IsMotorActive(Motor))
            FCFIntf->SetMotor(Motor, Value);
    }
}
