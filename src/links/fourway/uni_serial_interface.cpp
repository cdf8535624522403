/*
 * Holds the 4-way interface client's life cycle, the settings it passes on to its serial port, and
 * its liveness checks. The constructor selects a port name that matches no device, sets the
 * adapter's speed and mode, then clears all link state. Clear resets the interface and the ESC,
 * and ClearDevice resets only the ESC. Most properties forward to FComPort, which may belong to
 * this object or be shared. Alive checks and the keep-alive tick end a lost link the same way:
 * close the port, clear state, and raise FOnInterfaceConnectionLost.
 */
#include "links/fourway/uni_serial_interface.h"

#include "foundation/feedback/msg_log.h"
#include "foundation/util/stop_watch.h"
#include "foundation/util/string_format.h"
#include "links/serial/serial_port.h"

#include <algorithm>

namespace {

constexpr char OwnPortIntfName[] = "4-way Interface";
// A port name no device has, so no port is selected until an owner selects one.
constexpr char UnselectedPortName[] = "COM1";
// Time-outs of a cleared port.
constexpr int32_t ClearReadTimeoutMs = 500;
constexpr int32_t ClearWriteTimeoutMs = 3000;
// The largest receive block the port may announce.
constexpr int32_t MTU_RX_Max = 264;

// Keep-alive.
constexpr int32_t HeartbeatPortOnlyIntervalMs = 100;
constexpr int HeartbeatLogLoglevel = 3;

}  // namespace

QString FormatInterfaceVersion(uint16_t V) {
    const uint8_t A = static_cast<uint8_t>(V / 100);
    const int B = V % 100;
    return FormatStr("%d.%d.%d.%d", {A / 10, A % 10, B / 10, B % 10});
}

// ---- Creation -----------------------------------------------------------------------------

TUniSerialInterface::TUniSerialInterface(QObject* AOwner) : QObject(AOwner), FMCUInfo(MCUInfos[0]) {
    FComPort = new TSerialPort(this, QString::fromLatin1(OwnPortIntfName));
    FComPort->SetPort(QString::fromLatin1(UnselectedPortName));
    FComPort->SetBaudrate(FourWayAdapterBaudrate);
    SetInterfaceMode(imVorlek32_VKB, false, true);
    // Clear runs after the port exists because it sets the port's time-outs.
    Clear();
}

TUniSerialInterface::~TUniSerialInterface() {
    try {
        // The timer is stopped and the handlers are nulled first, so neither a tick nor the
        // disconnect calls back into the owner during destruction.
        HeartbeatOff();
        FOnDeviceDataFlow = nullptr;
        FOnInterfaceConnectionLost = nullptr;
        DisconnectInterface();
    } catch (...) {
        // A link going away has no one left to tell.
    }
    if (FSharedPort)
        FComPort = nullptr;
}

// Settings chosen by the owner stay as they are, among them FInterfaceMode, FSharedPort,
// FIsArduino4wayInterface, FAutoCheck1Wire and FConnectDeviceRetry.
void TUniSerialInterface::Clear() {
    ClearDevice();
    FMaxValidEscNum = FourWayMaxEscNum;
    FESCNum = 1;
    FInterfaceConnected = false;
    FInterfaceVersion = 0;
    FInterfaceName.clear();
    FLast_ACK = ACK_OK;
    FLineState = 0;
    FOneWire = false;
    FProtocolVersion = 0;
    FSupportsMultiESC = false;
    I_ADRESS = 0;
    I_PARAM_LEN = 0;
    O_ADRESS = 0;
    O_PARAM_LEN = 0;
    I_PARAM.clear();
    O_PARAM.clear();
    O_CMD_ID = _UNKNOWN;
    // With this false, the next transaction does not wait to drain the line first.
    FLateBytesPossible = false;
    FComPort->SetReadTotalTimeoutConstant(ClearReadTimeoutMs);
    FComPort->SetWriteTotalTimeoutConstant(ClearWriteTimeoutMs);
    FInterfaceModeDetected = imVorlek32_VKB;
}

// Forgets the ESC but keeps the interface link, so the next ConnectDevice can reuse it.
void TUniSerialInterface::ClearDevice() {
    FDeviceConnected = false;
    FMCUInfo = MCUInfos[0];
    FMCUidRaw = 0;
    FBootloaderRev = 0;
    FUUIDCurrent.clear();
}

// ---- Properties ---------------------------------------------------------------------------

int32_t TUniSerialInterface::Baudrate() const {
    return FComPort->Baudrate();
}

void TUniSerialInterface::SetBaudrate(int32_t Value) {
    // A port of its own always runs at the adapter speed: SetBaudrate(115200) still sets 38400.
    // Only a shared port takes the value given.
    FComPort->SetBaudrate(FSharedPort ? Value : FourWayAdapterBaudrate);
}

int32_t TUniSerialInterface::PortCount() const {
    return FComPort->PortCount();
}

int32_t TUniSerialInterface::PortIndex() const {
    return FComPort->PortIndex();
}

void TUniSerialInterface::SetPortIndex(int32_t Value) {
    // The port changes only after disconnecting, so the interface is never marked connected on a
    // port it no longer uses.
    DisconnectInterface();
    FComPort->SetPortIndex(Value);
}

QString TUniSerialInterface::Port() const {
    return FComPort->Port();
}

void TUniSerialInterface::SetPort(const QString& Value) {
    // Selecting the same name again keeps an open link.
    if (Value == FComPort->Port())
        return;
    DisconnectInterface();
    FComPort->SetPort(Value);
}

int32_t TUniSerialInterface::MTU_RX() const {
    // A port announcing 512 bytes gives 264, and one announcing 64 gives 64.
    return std::min(FComPort->MTU_RX_Size(), MTU_RX_Max);
}

// An owner passes on the ESC count its device reports; no interface serves more than eight.
void TUniSerialInterface::SetMaxValidESCNum(uint8_t Value) {
    // For example, a device reporting 12 ESCs gives 8.
    FMaxValidEscNum = std::min<int32_t>(Value, FourWayMaxEscNum);
}

bool TUniSerialInterface::TestPortOnEnum() const {
    return FComPort->TestPortOnEnum();
}

void TUniSerialInterface::SetTestPortOnEnum(bool Value) {
    FComPort->SetTestPortOnEnum(Value);
}

bool TUniSerialInterface::BluetoothLEenabled() const {
    return FComPort->BluetoothLEenabled();
}

void TUniSerialInterface::SetBluetoothLEenabled(bool Value) {
    FComPort->SetBluetoothLEenabled(Value);
}

bool TUniSerialInterface::BLEselected() const {
    return FComPort->BLEselected();
}

bool TUniSerialInterface::IsPortAvailable() const {
    return FComPort->IsPortAvailable();
}

bool TUniSerialInterface::LineHeld() const {
    return FInterfaceConnected && IsPortAvailable();
}

bool TUniSerialInterface::EnumComPorts(bool ShowErrors) {
    return FComPort->EnumComPorts(ShowErrors);
}

void TUniSerialInterface::GetComPortFriendlyList(QStringList& List) const {
    FComPort->GetComPortList(List, true);
}

int32_t TUniSerialInterface::HeartbeatIntervalMs() const {
    return FKeepAlive.Interval();
}

uint16_t TUniSerialInterface::SetupAddress() const {
    // Is_64k is false without a connected device, so the address then assumes the smaller flash.
    return GetSetupSectionAddress(Is_64k());
}
// ---- Liveness and keep-alive --------------------------------------------------------------

void TUniSerialInterface::InterfaceLost() {
    // The destructor raises the event on every exit, even when ClosePort or Clear throws. It fires
    // after Clear, so the handler sees the cleared state.
    struct TRaiseOnExit {
        TUniSerialInterface* Self;
        ~TRaiseOnExit() {
            if (Self->FOnInterfaceConnectionLost)
                Self->FOnInterfaceConnectionLost(Self);
        }
    } RaiseOnExit{this};
    // Both data-flow indicators, read and write, are switched off.
    DataFlow(false, false);
    DataFlow(true, false);
    ClosePort();
    Clear();
}

bool TUniSerialInterface::CheckInterfaceConnectionAlive() {
    bool Result = false;
    try {
        // An exception counts as a silent interface and ends the link.
        Result = SendAliveCheck(&TUniSerialInterface::Send_cmd_InterfaceTestAlive);
    } catch (...) {
        Result = false;
    }
    if (!Result)
        InterfaceLost();
    return Result;
}

bool TUniSerialInterface::CheckDeviceConnectionAlive() {
    if (!FDeviceConnected)
        return false;
    const bool Result = SendAliveCheck(&TUniSerialInterface::Send_cmd_DeviceTestAlive);
    if (Result)
        return true;
    FDeviceConnected = false;
    // This error means the interface answered but the ESC did not, so only the ESC is dropped. Any
    // other failure counts as a hung interface.
    if (FLast_ACK == ACK_D_GENERAL_ERROR) {
        LogAddLnBlue("Device disconnected or connection lost...");
        ClearDevice();
    } else {
        LogAddLnBlue("Interface hangs Disconnecting...");
        InterfaceLost();
    }
    return false;
}

void TUniSerialInterface::HeartbeatOn() {
    const int64_t Waited =
        FKeepAlive.On(FHeartBeatCheckPortOnly ? HeartbeatPortOnlyIntervalMs : FHeartBeatInterval);
    if (Loglevel >= HeartbeatLogLoglevel)
        LogAddLnGreen(FormatStr("HeartbeatOn %d ms ", {Waited}));
}

void TUniSerialInterface::HeartbeatOff() {
    const int64_t Waited = FKeepAlive.Off();
    if (Loglevel >= HeartbeatLogLoglevel)
        LogAddLnInfo(FormatStr("HeartbeatOff %d ms ", {Waited}));
}

void TUniSerialInterface::DoHeartbeat() {
    if (!FInterfaceConnected)
        return;
    // At low log levels the routine tick's exchanges stay out of the log.
    TLogPauseScope Pause(Loglevel <= HeartbeatLogLoglevel);
    bool Alive = false;
    // Errors are hidden only for the check and are shown again below, also after an exception.
    FComPort->SetHideErrorsTmp(true);
    try {
        // A port that went away is named as lost by the owner of the link, with the device.
        Alive = FComPort->CheckConnectedAndPortAvailable(false);
        if (Alive && !FHeartBeatCheckPortOnly)
            Send_cmd_DeviceTestAlive();
    } catch (...) {
        Alive = false;
    }
    FComPort->SetHideErrorsTmp(false);
    // The ACK may come from the device test just sent. The ESC is dropped while the interface
    // stays connected.
    if (FLast_ACK == ACK_D_GENERAL_ERROR)
        ClearDevice();
    if (!Alive) {
        // Logging resumes so that the lost link appears in the log.
        Pause.Resume();
        FKeepAlive.ReleaseTick();
        ClosePort();
        Clear();
        if (FOnInterfaceConnectionLost)
            FOnInterfaceConnectionLost(this);
    }
}
