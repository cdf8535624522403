// 4-way passthrough through the flight controller: the motor check before it, the switch, and
// the ESC operations handed to the embedded 4-way client on the shared port.

#include "links/msp/flight_ctrl_intf.h"

#include "links/common/flash_range.h"

#include "foundation/feedback/msg_dialogs.h"
#include "foundation/feedback/msg_log.h"
#include "foundation/store/main_ini_file.h"
#include "foundation/util/stop_watch.h"
#include "foundation/util/string_format.h"

#include <algorithm>
#include <array>

namespace {

// Highest API of the 3D firmware that cannot tell a running motor from the neutral value.
constexpr int32_t ApiNo3DMotorCheck = 113;
// Pause between the 4-way exit and the controller's MSP answer, in ms.
constexpr int ForcedExitSettleMs = 20;
// ESC numbers the link accepts, whatever the controller reported.
constexpr uint8_t MaxEscNum = 8;
// The firmware whose serial 4-way interface the controller must support.
const char FourWayFirmwareName[] = "Vorlek32";

// Indexed by the 4-way client's interface mode number. InterfaceName4way appends an entry only
// when that number is below the table's four entries, so a mode past the end adds no suffix.
const std::array<const char*, 4> FourWayModeSuffixes = {" C2", " SIL-VKB", " ATM-VKB", " SK"};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Connecting

bool TFlightCtrlIntf::Connect4wayInterface() {
    // Already in passthrough: returns at once, with no log, no motor check and no new MSP sign-on.
    if (InterfaceConnected())
        return true;
    LogAddBlue(QStringLiteral("Connect FlightCtrl 4Way @"));
    LogAddFuchsia(Port());
    LogAddLnBlue(QStringLiteral(":"));
    // Every path after this point reaches the LogEndGroup below, so the group opened here is
    // always closed.
    LogBeginGroup();
    bool Result = false;
    // If the MSP sign-on fails, Result stays false and the link is disconnected further down.
    if (ConnectInterfaceMSP()) {
        // The status query moves Tick1 while logging is on: the duration keeps its own start.
        const int64_t CheckStart = GetTickCount();
        Tick1 = CheckStart;
        bool IsMotorStopped = false;
        cmd_MSP_CheckMotorStopped(IsMotorStopped, true);
        // Tick2 is the motor check's duration, measured from CheckStart rather than from Tick1.
        Tick2 = GetTickCount() - CheckStart;
        // A running, armed or unread controller has already had its refusal box from the check, so
        // the 4-way failure box is shown only after a passed check.
        if (IsMotorStopped) {
            // With no active motor output, Enter4way is not tried at all, and the failure box
            // explains the protocol setting instead.
            Result = FC_MOTOR_ACTIVE_COUNT != 0 && Enter4way();
            if (!Result)
                ShowFourWayInitFailure();
        }
    }
    LogEndGroup();
    LogResult(Result);
    // Any failure drops the whole link (no fast close), so the next attempt starts again from the
    // port.
    if (!Result)
        DisconnectInterface(false);
    return Result;
}

// Active outputs with no ESC behind them are a matter of the ESCs' power or wiring, not of the
// controller's motor protocol.
void TFlightCtrlIntf::ShowFourWayInitFailure() const {
    // The cases are tried in order: no active outputs, then no ESC count left by Enter4way, then a
    // general hint that the firmware must support 4-way.
    if (FC_MOTOR_ACTIVE_COUNT == 0)
        ShowErrorMsg(
            FormatStr(QStringLiteral("Initialization of serial 4way interface failed, no active "
                                     "motor outputs found!\n\nPlease select an apropriate motor "
                                     "output protocol in %s!"),
                      {VariantName()}));
    else if (FCurrentEscCount == 0)
        ShowErrorMsg(FormatStr(
            QStringLiteral("Initialization of serial 4way interface failed!\n\n%s reports %d "
                           "active motor outputs, but no ESC answered behind the flight "
                           "controller.\nPlease check the power and wiring of the ESCs!"),
            {VariantName(), FC_MOTOR_ACTIVE_COUNT}));
    else
        ShowErrorMsg(FormatStr(
            QStringLiteral("Initialization of serial 4way interface failed!\n\nPlease check "
                           "%s revision for support of %s serial 4way interface!"),
            {VariantName(), FourWayFirmwareName}));
}

bool TFlightCtrlIntf::cmd_MSP_CheckMotorStopped(bool& IsMotorStopped, bool WarnMotorIsRunning) {
    // Cleared first, so every path that gives false also leaves the motors counted as not stopped.
    IsMotorStopped = false;
    LogAddLn(QStringLiteral("cmd_MSP_CheckMotorStopped"));
    LogBeginGroup();
    // The status reply is where FC_BOXARM comes from.
    const bool StatusRead = cmd_MSP_STATUS();
    if (StatusRead) {
        LogAdd(QStringLiteral("Armed state: "));
        if (FC_BOXARM)
            LogAddLnRed(QStringLiteral("ARMED"));
        else
            LogAddLnGreen(QStringLiteral("disarmed"));
    }
    // Its result is not checked, so a failed 3D query does not stop the motor check.
    cmd_MSP_3D();
    // MSP_MOTOR_CONFIG is sent only when MSP_MISC fails. If neither answers, the motor query is
    // skipped and the motors stay unread.
    const bool ThrottleRead = cmd_MSP_MISC() || cmd_MSP_MOTOR_CONFIG();
    const bool MotorsRead = ThrottleRead && cmd_MSP_MOTOR();
    // Unread motors count as not running here. The check still fails, because Result below needs
    // MotorsRead.
    const bool Running = MotorsRead && FC_MOTOR_RUNNING_COUNT > 0;
    if (MotorsRead) {
        LogAdd(QStringLiteral("Motor state: "));
        if (Running)
            LogAddRed(QString::number(FC_MOTOR_RUNNING_COUNT) +
                      QStringLiteral(" motors RUNNING, "));
        else
            LogAddGreen(QStringLiteral("all stopped, "));
        const QString Active =
            QString::number(FC_MOTOR_ACTIVE_COUNT) + QStringLiteral(" motors ACTIVE");
        if (FC_MOTOR_ACTIVE_COUNT > 0)
            LogAddLnGreen(Active);
        else
            LogAddLnRed(Active);
    }
    // Example: status and motors read, 0 running, armed gives Result true but IsMotorStopped
    // false. The same with disarmed gives both true.
    const bool Result = StatusRead && MotorsRead;
    IsMotorStopped = Result && !Running && !FC_BOXARM;
    LogEndGroup();
    // These append summaries to the last log line, after the group closes, so the outcome shows
    // next to the check's title.
    if (!MotorsRead)
        LogAppendToLast(QStringLiteral(" Motor unchecked"), LogColor::Red, -1);
    else
        LogAppendToLast(Running ? QStringLiteral(" RUNNING") : QStringLiteral(" stopped"),
                        Running ? LogColor::Red : LogColor::Green, -1);
    if (!StatusRead)
        LogAppendToLast(QStringLiteral(" Arming unchecked"), LogColor::Red, -1);
    else
        LogAppendToLast(FC_BOXARM ? QStringLiteral(" ARMED") : QStringLiteral(" disarmed"),
                        FC_BOXARM ? LogColor::Red : LogColor::Green, -1);
    // Both callers in this file pass true, so a failed check always shows its box to them.
    if (!IsMotorStopped && WarnMotorIsRunning)
        ShowMotorCheckRefusal(Running);
    return Result;
}

// An arming state that could not be read leaves FC_BOXARM cleared, and a motor state that could
// not be read counts as not running: those fall through to the last box.
void TFlightCtrlIntf::ShowMotorCheckRefusal(bool Running) {
    // Armed takes precedence over every motor state.
    if (FC_BOXARM) {
        ShowErrorMsg(ConvertEscapes(QStringLiteral(
            "Initialization of flight controller denied!\nPlease check all motors are "
            "disarmed!")));
    } else if (Running && FC_FEATURE_3D && FApiVersion <= ApiNo3DMotorCheck) {
        ShowErrorMsg(FormatStr(
            QStringLiteral("Initialization of flight controller denied!\n\nFound %s %s with API "
                           "ver %s in 3D mode which\ndoes not support check of running motors "
                           "with %s\nPlease update %s to a newer revision!"),
            {VariantName(), InterfaceVersionStr(), FApiVersionStr, GetProductName(),
             VariantName()}));
    } else if (Running) {
        ShowErrorMsg(ConvertEscapes(QStringLiteral(
            "Initialization of flight controller denied!\nPlease check all motors are stopped!")));
    } else {
        // Reached only when the controller is not armed and no motor was seen running, which means
        // the status or the motors could not be read.
        ShowErrorMsg(ConvertEscapes(
            QStringLiteral("Initialization of flight controller denied!\nPlease check all motors "
                           "are stopped and disarmed!")));
    }
}

// Once in passthrough, this returns true without checking the motors again.
bool TFlightCtrlIntf::cmd_MSP_4Way_Init() {
    if (FMSP_4way_Active)
        return true;
    bool IsMotorStopped = false;
    cmd_MSP_CheckMotorStopped(IsMotorStopped, true);
    // Unlike Connect4wayInterface, this neither requires an active output nor disconnects on
    // failure.
    return IsMotorStopped && Enter4way();
}

bool TFlightCtrlIntf::Enter4way() {
    if (FMSP_4way_Active)
        return true;
    const int64_t Start = GetTickCount();
    LogAddLn(QStringLiteral("MSP 4wayInit"));
    LogBeginGroup();
    bool Result = false;
    QByteArray Reply;
    // The request has no payload, and the reply must carry the same opcode.
    if (send_msp(MspCmd::MSP_SET_PASSTHROUGH, {}) && recv_msp(MspCmd::MSP_SET_PASSTHROUGH, Reply)) {
        // Reset before the reply is read. A reply that is not a single byte leaves the count at 0,
        // so Result stays false.
        FCurrentEscCount = 0;
        if (Reply.size() == 1) {
            // The client serves eight ESCs at most, whatever the controller claims.
            FCurrentEscCount = std::min(static_cast<uint8_t>(Reply[0]), MaxEscNum);
            FUniSerialIntf->SetMaxValidESCNum(FCurrentEscCount);
        }
        // The mode is set before the client connects and again after. Only the second call counts
        // towards Result.
        FUniSerialIntf->SetInterfaceMode(imVorlek32_VKB, false, true);
        Result = FCurrentEscCount != 0 && FUniSerialIntf->ConnectInterface() &&
                 FUniSerialIntf->SetInterfaceMode(imVorlek32_VKB, false, true);
        // A failed start leaves the client disconnected instead of half open on the shared port.
        if (!Result)
            FUniSerialIntf->DisconnectInterface();
    }
    LogEndGroup();
    LogAddBlue(QStringLiteral("elapsed time ms:"));
    LogAddFuchsia(QString::number(GetTickCount() - Start));
    LogResult(Result);
    // The flag follows the outcome, so a failure lets the next call send the passthrough command
    // again.
    FMSP_4way_Active = Result;
    return Result;
}

// If the call is not forced and the client is not connected, nothing is sent and Result stays
// true.
bool TFlightCtrlIntf::cmd_MSP_4Way_Deactivate(bool ForceExit) {
    const int64_t Start = GetTickCount();
    LogAddLn(QStringLiteral("MSP 4Way deactivate"));
    LogBeginGroup();
    bool Result = true;
    if (ForceExit || FUniSerialIntf->InterfaceConnected()) {
        // The raw exit command is sent only when forced and when disconnecting a connected client
        // did not succeed.
        const bool Done =
            (FUniSerialIntf->InterfaceConnected() && FUniSerialIntf->DisconnectInterface()) ||
            (ForceExit && FUniSerialIntf->Send_cmd_InterfaceExit());
        Result = Done;
        if (Done && ForceExit) {
            // Firmware that answers the exit does so with a reply to the passthrough command.
            FReplyOrder.Sent(MspCmd::MSP_SET_PASSTHROUGH);
            SleepMs(ForcedExitSettleMs);
            QByteArray Reply;
            // With a forced exit, the result is whether that MSP answer arrived.
            Result = recv_msp(MspCmd::MSP_SET_PASSTHROUGH, Reply);
        }
    }
    // Cleared whatever the result, so a later Enter4way sends the passthrough command again.
    FMSP_4way_Active = false;
    LogEndGroup();
    LogAddBlue(QStringLiteral("elapsed time ms:"));
    LogAddFuchsia(QString::number(GetTickCount() - Start));
    LogResult(Result);
    return Result;
}

// ---------------------------------------------------------------------------------------------
// ESC operations

bool TFlightCtrlIntf::ConnectDevice(bool ShowErrors) {
    // Needs both the link in 4-way mode and a connected client.
    if (!InterfaceConnected() || !FUniSerialIntf->InterfaceConnected())
        return false;
    // The client's own result is ignored; its state is read afterwards instead.
    FUniSerialIntf->ConnectDevice(ShowErrors, 0);
    // Losing the interface while connecting an ESC drops the whole link, not only the ESC.
    if (!FUniSerialIntf->InterfaceConnected()) {
        DisconnectInterface(false);
        return false;
    }
    // The interface is still up but no ESC answered: false, and the link is kept.
    if (!FUniSerialIntf->DeviceConnected())
        return false;
    // The mode the client detected on the ESC becomes its current mode.
    FUniSerialIntf->SetInterfaceMode(FUniSerialIntf->InterfaceModeDetected(), true, false);
    return true;
}

bool TFlightCtrlIntf::DisconnectDevice(bool ForceResetDevice) {
    return FUniSerialIntf->DisconnectDevice(ForceResetDevice);
}

bool TFlightCtrlIntf::DeviceReset() {
    return FUniSerialIntf->DeviceReset();
}

// False whenever the link is not in 4-way mode, even if the client still holds a device.
bool TFlightCtrlIntf::DeviceConnectionAlive() {
    return InterfaceConnected() && FUniSerialIntf->CheckDeviceConnectionAlive();
}

// Like the operations around it, this goes straight to the client with no check of the link's
// mode.
bool TFlightCtrlIntf::ReadDeviceUUID_Bytes(QByteArray& UUID) {
    return FUniSerialIntf->ReadDeviceUUID_Bytes(UUID);
}

QByteArray TFlightCtrlIntf::UUIDCurrent() const {
    return FUniSerialIntf->UUIDCurrent();
}

bool TFlightCtrlIntf::Send_cmd_DevicePageErase(int32_t PageStartAddress) {
    // The 4-way frame holds 16 bits: an address past them must not erase the page it wraps to.
    if (FUniSerialIntf->DeviceConnected())
        CheckFlashRange(PageStartAddress, FlashPageSize(), Is_64k(), FlashPageSize());
    // The range check runs only while a device is connected. The cast keeps the low 16 bits, so
    // 0x10400 would become 0x0400.
    return FUniSerialIntf->Send_cmd_DevicePageErase(static_cast<uint16_t>(PageStartAddress));
}

bool TFlightCtrlIntf::Send_cmd_DeviceEraseAll(bool Verify, bool ShowProgress, bool Silent) {
    return FUniSerialIntf->Send_cmd_DeviceEraseAll(Verify, ShowProgress, Silent);
}

bool TFlightCtrlIntf::Send_cmd_DeviceReadFlash(QByteArray& Buff, uint16_t StartAddress,
                                               uint16_t NumBytes) {
    return FUniSerialIntf->Send_cmd_DeviceReadFlash(Buff, StartAddress, NumBytes);
}

bool TFlightCtrlIntf::Send_cmd_DeviceReadFlash(TByteBlocks& Buff, uint16_t StartAddress,
                                               uint16_t NumBytes) {
    return FUniSerialIntf->Send_cmd_DeviceReadFlash(Buff, StartAddress, NumBytes);
}

bool TFlightCtrlIntf::Send_cmd_DeviceReadVorlekSetupSection(TByteBlocks& SetupMem) {
    return FUniSerialIntf->Send_cmd_DeviceReadVorlekSetupSection(SetupMem);
}

bool TFlightCtrlIntf::Send_cmd_DeviceWriteVorlekSetupSection(const QByteArray& Buff, bool Verify) {
    return FUniSerialIntf->Send_cmd_DeviceWriteVorlekSetupSection(Buff, Verify);
}

bool TFlightCtrlIntf::Send_cmd_DeviceWrite(const QByteArray& BuffStr, uint16_t StartAddress) {
    return FUniSerialIntf->Send_cmd_DeviceWrite(BuffStr, StartAddress);
}

bool TFlightCtrlIntf::Send_cmd_DeviceWriteFull(const QByteArray& FlashStr,
                                               const TVorlek& VorlekTarget, bool Verify) {
    return FUniSerialIntf->Send_cmd_DeviceWriteFull(FlashStr, VorlekTarget, Verify);
}

bool TFlightCtrlIntf::Send_cmd_DeviceVerify(const QByteArray& BuffStr, uint16_t StartAddress,
                                            bool* PUserAborted, bool Verbose) {
    return FUniSerialIntf->Send_cmd_DeviceVerify(BuffStr, StartAddress, PUserAborted, Verbose);
}

void TFlightCtrlIntf::HeartbeatOff() {
    FUniSerialIntf->HeartbeatOff();
}

void TFlightCtrlIntf::HeartbeatOn() {
    FUniSerialIntf->HeartbeatOn();
}

bool TFlightCtrlIntf::IsHeartbeatOn() const {
    return FUniSerialIntf->IsHeartbeatOn();
}

bool TFlightCtrlIntf::SetESCNum(uint8_t NewESCNum) {
    // The range is a fixed 1..8, not FCurrentEscCount. Example: 0 or 9 is logged, shown in a box
    // and gives false, and the client is left unchanged.
    if (NewESCNum < 1 || NewESCNum > MaxEscNum) {
        const QString Text = QStringLiteral("ESC number out of range for current board: ") +
                             QString::number(NewESCNum) + QStringLiteral(" (max ") +
                             QString::number(MaxEscNum) + QStringLiteral(")");
        LogAddLnRed(Text);
        ShowErrorMsg(Text);
        return false;
    }
    FUniSerialIntf->SetESCNum(NewESCNum);
    // Success is read back from the client, so the result is true only if the client took the
    // number.
    return FUniSerialIntf->ESCNum() == NewESCNum;
}

uint8_t TFlightCtrlIntf::GetESCNum() const {
    return FUniSerialIntf->ESCNum();
}

// ---------------------------------------------------------------------------------------------
// The ESC and the 4-way side

uint16_t TFlightCtrlIntf::DeviceIDConnected() const {
    // Read from the client whatever the link's mode, so after a disconnect these show whatever the
    // client still holds.
    return FUniSerialIntf->DeviceIDConnected();
}

uint16_t TFlightCtrlIntf::MCUIdRaw() const {
    return FUniSerialIntf->MCUIdRaw();
}

int32_t TFlightCtrlIntf::FlashSize() const {
    return FUniSerialIntf->FlashSize();
}

int32_t TFlightCtrlIntf::FlashSizeForApp() const {
    return FUniSerialIntf->FlashSizeForApp();
}

int32_t TFlightCtrlIntf::FlashPageSize() const {
    return FUniSerialIntf->FlashPageSize();
}

bool TFlightCtrlIntf::DeviceConnected() const {
    return FUniSerialIntf->DeviceConnected();
}

TFirmwareBrand TFlightCtrlIntf::DeviceBrand() const {
    return FUniSerialIntf->DeviceBrand();
}

uint8_t TFlightCtrlIntf::BootloaderRev() const {
    return FUniSerialIntf->BootloaderRev();
}

TAckErrorCode TFlightCtrlIntf::Last_ACK() const {
    return FUniSerialIntf->Last_ACK();
}

uint16_t TFlightCtrlIntf::InterfaceVersion4way() const {
    return FUniSerialIntf->InterfaceVersion();
}

QString TFlightCtrlIntf::InterfaceVersion4wayStr() const {
    return FUniSerialIntf->InterfaceVersionStr();
}

TUniInterfaceMode TFlightCtrlIntf::Interface4wayModeDetected() const {
    return FUniSerialIntf->InterfaceModeDetected();
}

TUniInterfaceMode TFlightCtrlIntf::Interface4wayMode() const {
    return FUniSerialIntf->InterfaceMode();
}

// Unlike the neighbouring getters, this is false whenever the link is not in 4-way mode.
bool TFlightCtrlIntf::Is_64k() const {
    return InterfaceConnected() && FUniSerialIntf->Is_64k();
}

int32_t TFlightCtrlIntf::ConnectDeviceRetry() const {
    return FUniSerialIntf->ConnectDeviceRetry();
}

// The retry count lives in the client, and this link keeps no copy of it.
void TFlightCtrlIntf::SetConnectDeviceRetry(int32_t Value) {
    FUniSerialIntf->SetConnectDeviceRetry(Value);
}

QString TFlightCtrlIntf::InterfaceName4way() const {
    // "FC-4way" when the link is not in passthrough, and "4way-Interface" when the client is not
    // connected.
    if (!InterfaceConnected())
        return QStringLiteral("FC-4way");
    if (!FUniSerialIntf->InterfaceConnected())
        return QStringLiteral("4way-Interface");
    // Example: mode 1 gives the client's name, then " SIL-VKB", then " v" and its version string.
    QString Name = FUniSerialIntf->InterfaceName();
    const auto Mode = static_cast<std::size_t>(FUniSerialIntf->InterfaceMode());
    if (Mode < FourWayModeSuffixes.size())
        Name += QString::fromLatin1(FourWayModeSuffixes[Mode]);
    return Name + QStringLiteral(" v") + FUniSerialIntf->InterfaceVersionStr();
}
