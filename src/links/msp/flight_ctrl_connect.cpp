#include "links/msp/flight_ctrl_intf.h"

#include "links/serial/serial_port.h"

#include "foundation/feedback/info_display.h"
#include "foundation/feedback/msg_dialogs.h"
#include "foundation/feedback/msg_log.h"
#include "foundation/feedback/wait_cursor.h"
#include "foundation/util/stop_watch.h"
#include "foundation/util/string_format.h"

#include <array>

namespace {

// Most bytes the connection's flush reads.
constexpr int ConnectFlushBytes = 8192;
// Reboot waits of the connection's last fall-back and of a disconnection that reboots, in ms.
constexpr int64_t ConnectRebootWaitMs = 3000;
constexpr int64_t DisconnectRebootWaitMs = 20000;
// Pause after forcing the controller out of a passthrough left from before, in ms.
constexpr int PassthroughExitSettleMs = 1000;
// Wait after leaving passthrough, so the controller has its MSP port back, in ms.
constexpr int64_t PassthroughLeaveWaitMs = 2000;
// Reboot wait: the node is given NodeGoneChecks pauses to vanish; then it is looked for once a
// second (NodeBackSteps pauses).
constexpr int NodeGoneChecks = 50;
constexpr int NodeGonePauseMs = 20;
constexpr int NodeBackSteps = 100;
constexpr int NodeBackPauseMs = 10;
constexpr int RebootProgressDivisor = 5;
constexpr int DisconnectProgressMax = 100;
// Single byte that asks the controller for its bootloader.
constexpr uint8_t BootloaderRequest = 'R';

}  // namespace

// Connecting and disconnecting

bool TFlightCtrlIntf::ConnectInterfaceMSP() {
    if (FInterfaceConnectedMSP)
        return true;
    LogAddBlue(QStringLiteral("Connect FlightCtrl MSP @"));
    LogAddFuchsia(Port());
    LogAddLnBlue(QStringLiteral(":"));
    LogBeginGroup();
    bool OpenFailed = false;
    bool Lost = false;
    const bool Result = ConnectSteps(OpenFailed, Lost);
    LogEndGroup();
    LogResult(Result);
    if (Result) {
        LogConnected();
        return true;
    }
    if (Lost) {
        ClosePort();
        FInterfaceConnectedMSP = false;
        LogAddLnRed(QStringLiteral("The flight controller went away while it was signed on to."));
        if (FOnInterfaceConnectionLost)
            FOnInterfaceConnectionLost(this);
        return false;
    }
    if (!OpenFailed)
        ShowErrorMsg(ConvertEscapes(
            QStringLiteral("Connection to Flightcontroller failed!\nPlease check usb/serial Port- "
                           "und power-connections to the Interface!")));
    ClosePort();
    // A link whose port is closed is no connected link, whatever the steps got to.
    FInterfaceConnectedMSP = false;
    return false;
}

bool TFlightCtrlIntf::ConnectSteps(bool& OpenFailed, bool& Lost) {
    OpenFailed = !OpenPort(true);
    if (OpenFailed)
        return false;
    // Asked after a step that met no answer: a port gone is no silent controller to try again.
    const auto Gone = [this, &Lost] {
        Lost = !IsPortAvailable();
        return Lost;
    };
    LogAddLn(QStringLiteral("Ping MSP_API_VERSION and ClearInput"));
    LogBeginGroup();
    send_msp(MspCmd::MSP_API_VERSION, {});
    ClearRecvBuffer(ConnectFlushBytes);
    LogEndGroup();

    if (cmd_MSP_Version()) {
        FInterfaceConnectedMSP = true;
        cmd_MSP_ADVANCED_CONFIG();
    } else if (!Gone()) {
        // A passthrough left over from an earlier connection keeps MSP from answering.
        cmd_MSP_4Way_Deactivate(true);
        SleepMs(PassthroughExitSettleMs);
        if (cmd_MSP_Version()) {
            FInterfaceConnectedMSP = true;
        } else if (!Gone()) {
            // Last resort: a controller sitting in its command line.
            cmd_MSP_REBOOT(ConnectRebootWaitMs);
            OpenFailed = !OpenPort(false);
            if (OpenFailed)
                return false;
            if (CheckIsCliActive())
                FInterfaceConnectedMSP = cmd_CLI_Exit() && cmd_MSP_Version();
        }
    }
    if (!FInterfaceConnectedMSP || !cmd_MSP_FEATURE_CONFIG()) {
        Gone();
        return false;
    }
    if (FC_VARIANT == TFCVariant::ARDUPILOT || cmd_MSP_BOXIDS())
        return true;
    Gone();
    return false;
}

void TFlightCtrlIntf::LogConnected() {
    LogAppendToLast(QStringLiteral(":"), LogColor::Green, -1);
    LogAppendToLast(VariantName(), LogColor::Fuchsia, -1);
    if (!FC_BOARD_NAME.isEmpty())
        LogAppendToLast(FC_BOARD_NAME, LogColor::Green, -1);
    LogAppendToLast(QStringLiteral("Rev. ") + InterfaceVersionStr(), LogColor::Fuchsia, -1);
}

bool TFlightCtrlIntf::DisconnectInterface(bool FastClose) {
    if (!FInterfaceConnectedMSP)
        return true;
    LogAddLn(QStringLiteral("Disconnect FlightCtrl:"));
    LogBeginGroup();
    const bool Opened =
        ShowInfo(DisconnectProgressMax, QStringLiteral("Disconnecting Flight Controller ..."));
    if (FComPort->IsConnectedAndPortAvailable()) {
        if (FCLI_Mode_Active) {
            cmd_CLI_Exit();
        } else if (FMSP_4way_Active) {
            cmd_MSP_4Way_Deactivate(false);
            if (!FastClose) {
                if (FRebootF7FCOnDisconnect && FC_BOARD_IDENTIFIER.contains(QLatin1Char('7'))) {
                    cmd_MSP_REBOOT(DisconnectRebootWaitMs);
                } else {
                    BeginWaitCursor();
                    InfoWaitMs(PassthroughLeaveWaitMs, false, false);
                    EndWaitCursor();
                }
            }
        }
    }
    ClosePort();
    FCLI_Mode_Active = false;
    FInterfaceConnectedMSP = false;
    Clear();
    InfoSetText(QStringLiteral("Flight Controller disconnected."));
    CloseInfo(Opened);
    LogEndGroup();
    LogResult(true);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Reboot

bool TFlightCtrlIntf::cmd_MSP_REBOOT(int64_t msWaitfor) {
    LogAddLn(QStringLiteral("MSP_REBOOT"));
    const std::array<uint8_t, 1> Request = {static_cast<uint8_t>(TRebootType::MSP_REBOOT_FIRMWARE)};
    if (!send_msp(MspCmd::MSP_REBOOT, Request))
        return false;
    // Closing the port discards what the line has not yet taken: the controller's answer shows
    // that the request has left. Firmware that does not answer only costs the reply time-out.
    QByteArray Answer;
    recv_msp(MspCmd::MSP_REBOOT, Answer);
    return msWaitfor > 0 ? cmd_MSP_WaitForReboot(msWaitfor) : true;
}

bool TFlightCtrlIntf::cmd_MSP_WaitForReboot(int64_t TimeOut) {
    const int64_t Start = GetTickCount();
    LogAddLn(QStringLiteral("MSP_WaitForReboot"));
    LogBeginGroup();
    const int ProgressMax = static_cast<int>(TimeOut / RebootProgressDivisor);
    const bool Opened = ShowInfo(ProgressMax, QStringLiteral("Rebooting Flight Controller ..."));
    if (!Opened)
        InfoSetProgressMax(ProgressMax);
    // A controller whose node went away has restarted: it owes nothing of before.
    const auto NodeGone = [this] {
        const bool Gone = !IsPortAvailable();
        if (Gone)
            FReplyOrder.Reset();
        return Gone;
    };
    if (FComPort->Connected()) {
        ClosePort();
        for (int Check = 0; Check < NodeGoneChecks; ++Check) {
            InfoAddProgress(NodeGonePauseMs);
            SleepMs(NodeGonePauseMs);
            if (NodeGone())
                break;
        }
    }
    bool Result = false;
    for (;;) {
        if (!NodeGone()) {
            Result = FComPort->Open(false) && cmd_MSP_API_Version();
            ClosePort();
            break;
        }
        if (GetTickCount() - Start > TimeOut)
            break;
        for (int Step = 0; Step < NodeBackSteps; ++Step) {
            InfoAddProgress(NodeBackPauseMs);
            SleepMs(NodeBackPauseMs);
        }
    }
    CloseInfo(Opened);
    LogEndGroup();
    LogValue(QStringLiteral("Wait time ms: "), GetTickCount() - Start);
    LogResult(Result);
    return Result;
}

// Older firmware confirms the jump with a reply to the motor command; newer firmware resets at
// once without a word, so a line that stays silent or goes away also means the jump was made.
// Either way the controller that answered MSP is gone, and with it all it owed.
bool TFlightCtrlIntf::cmd_Start_Booloader() {
    bool Result = WriteByte(BootloaderRequest);
    if (Result) {
        FReplyOrder.Sent(MspCmd::MSP_SET_MOTOR);
        QByteArray Reply;
        Result = recv_msp(MspCmd::MSP_SET_MOTOR, Reply);
        if (!Result && FLastReplySilent) {
            LogAddLnGreen(QStringLiteral("No reply: the flight controller has reset"));
            Result = true;
        }
    }
    ClosePort();
    if (Result)
        FReplyOrder.Reset();
    return Result;
}
