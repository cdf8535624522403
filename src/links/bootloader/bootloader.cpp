/*
 * Wraps two transports, a serial port and a USB HID linker, behind one port interface;
 * FFVTLinkerMode selects which one is used. Once found, the HID device appears as one extra port
 * after the serial ones, in names, indices and counts. Switching between the transports always
 * disconnects first. Status changes reach FOnStatusChanged only when the value really changes. A
 * keep-alive timer calls HeartBeatTimerTimer, which closes the port and marks the connection lost
 * when the keep-alive fails.
 */
#include "links/bootloader/bootloader.h"

#include "foundation/feedback/msg_dialogs.h"
#include "foundation/feedback/msg_log.h"
#include "foundation/tables/mcu_catalogue.h"
#include "foundation/util/stop_watch.h"
#include "foundation/util/string_format.h"

#include <algorithm>

namespace {

const QString InfNameCOM = QStringLiteral("COM");
const QString InfNameHID = QStringLiteral("HID");

}  // namespace

TBootloader::TBootloader(QObject* AOwner, const QString& InterfName)
    : QObject(AOwner),
      FComPort(new TSerialPort(this, InterfName)),
      FLinker(new TFVT_USBLinker(this)),
      FInfName(InfNameCOM),
      FInterfaceName(InterfName),
      FKeepAlive(
          this, [this] { HeartBeatTimerTimer(); }, HeartBeatDefaultIntervalMs) {
    FComPort->SetPort(QStringLiteral("COM1"));
    FComPort->SetBaudrate(BootloaderDefaultBaudrate);
    SetWriteTimeOut(BootloaderWriteTimeOutMs);
    SetReadTimeOut(BootloaderReadTimeOutMs);
}

// The callback is cleared first, so the disconnect during destruction is not reported.
TBootloader::~TBootloader() {
    FOnStatusChanged = nullptr;
    Disconnect();
}

// ---- Properties --------------------------------------------------------------------------

void TBootloader::SetStatus(TBootloaderStatus Value) {
    if (Value == FStatus)
        return;
    FStatus = Value;
    if (FOnStatusChanged)
        FOnStatusChanged(this, Value);
}

// An out-of-range mode is still stored, but keeps the previous sign and boot info size.
void TBootloader::SetBootloaderMode(uint8_t Value) {
    FBootloaderMode = static_cast<TBootloaderMode>(Value);
    if (Value >= BootloaderModeCount)
        return;
    FBootsign = QByteArray(BootloaderModeInfos[Value].Sign);
    FSizeOfBootInfo = BootloaderModeInfos[Value].SizeOfBootInfo;
}

uint16_t TBootloader::CatalogueMCUID() const {
    return MCUInfos[FDeviceInfo.MCUidx].ID;
}

// 0 while not connected, whatever catalogue row is selected.
uint16_t TBootloader::DeviceIDConnected() const {
    return Connected() ? CatalogueMCUID() : 0;
}

int32_t TBootloader::FlashSize() const {
    return MCUInfos[FDeviceInfo.MCUidx].Flash;
}

int32_t TBootloader::FlashPageSize() const {
    return MCUInfos[FDeviceInfo.MCUidx].Page;
}

// 0 when the flash is not larger than AppStartAddress.
int32_t TBootloader::FlashSizeForApp() const {
    return FlashSize() > AppStartAddress ? FlashSize() - AppStartAddress : 0;
}

bool TBootloader::Is64K() const {
    return FlashSize() == Flash64K;
}

QString TBootloader::Port() const {
    return FFVTLinkerMode ? QString::fromLatin1(FVTPortName) : FComPort->Port();
}

// The HID name selects HID mode; any other name first leaves HID mode, which disconnects, then
// sets the serial port.
void TBootloader::SetPort(const QString& Value) {
    if (FIsFVTPresent && Value == QLatin1String(FVTPortName)) {
        SetFVTLinkerMode(true);
        return;
    }
    if (FIsFVTPresent)
        SetFVTLinkerMode(false);
    FComPort->SetPort(Value);
}

// HID takes the index just past the serial ports: with 3 serial ports it is 3.
int32_t TBootloader::PortIndex() const {
    return FFVTLinkerMode ? FComPort->PortCount() : FComPort->PortIndex();
}

void TBootloader::SetPortIndex(int32_t Value) {
    if (FIsFVTPresent && Value == FComPort->PortCount()) {
        SetFVTLinkerMode(true);
        return;
    }
    SetFVTLinkerMode(false);
    FComPort->SetPortIndex(Value);
}

int32_t TBootloader::PortCount() const {
    return FComPort->PortCount() + (FIsFVTPresent ? 1 : 0);
}

int32_t TBootloader::Baudrate() const {
    // HID mode reports the serial default, and SetBaudrate ignores changes in that mode.
    return FFVTLinkerMode ? SerialDefaultBaudrate : FComPort->Baudrate();
}

void TBootloader::SetBaudrate(int32_t Value) {
    if (!FFVTLinkerMode)
        FComPort->SetBaudrate(Value);
}

void TBootloader::SetAllowFVTLinkerMode(bool Value) {
    FAllowFVTLinkerMode = Value;
    if (!Value)
        SetFVTLinkerMode(false);
}

void TBootloader::SetFVTLinkerMode(bool Value) {
    if (Value == FFVTLinkerMode)
        return;
    // Closing before switching keeps the old transport from staying open.
    Disconnect();
    FFVTLinkerMode = Value;
    FInfName = Value ? InfNameHID : InfNameCOM;
}

// ---- Transport ---------------------------------------------------------------------------

bool TBootloader::OpenPort() {
    // The serial port writes its own lines for opening.
    if (!FFVTLinkerMode)
        return FComPort->Open(true);
    LogAdd(QStringLiteral("Open "));
    LogAdd(QStringLiteral("USB "));
    bool Result = FLinker->Connected();
    if (Result) {
        LogAdd(QStringLiteral("already open "));
    } else {
        // HID devices are enumerated only when none are known yet.
        if (FLinker->DeviceCount() == 0)
            FLinker->EnumHidDevices();
        FLinker->Connect();
        Result = FLinker->Connected();
    }
    LogResult(Result);
    return Result;
}

bool TBootloader::ClosePort() {
    // The timer stops first so no keep-alive fires during the close. Status changes here only if
    // the serial close succeeds; Disconnect sets it regardless.
    FKeepAlive.Stop();
    if (FLinker->Connected()) {
        FLinker->Disconnect();
        LogAdd(QStringLiteral("USB: "));
        LogAddLn(QStringLiteral("CLOSED"));
    }
    const bool Result = FComPort->Close();
    if (Result)
        SetStatus(TBootloaderStatus::stDisconnected);
    return Result;
}

bool TBootloader::Disconnect() {
    const bool Result = ClosePort();
    SetStatus(TBootloaderStatus::stDisconnected);
    return Result;
}

bool TBootloader::EnumComPorts(bool ShowErrors) {
    bool Changed = FComPort->EnumComPorts(ShowErrors);
    if (FAllowFVTLinkerMode) {
        if (!FLinker->EnumHidDevices() && ShowErrors)
            ShowErrorMsg(FLinker->LastErrMsg());
        const bool Found = FLinker->DeviceCount() > 0;
        // True when the serial list changed or HID presence flipped either way.
        Changed = Changed || Found != FIsFVTPresent;
        FIsFVTPresent = Found;
    }
    return Changed;
}

bool TBootloader::GetComPortList(QStringList& List) const {
    FComPort->GetComPortList(List, true);
    // Appended last, matching PortIndex.
    if (FIsFVTPresent)
        List.append(QLatin1String(FVTPortName) + QLatin1String(FVTPortListSuffix));
    return !List.isEmpty();
}

bool TBootloader::IsPortAvailable() {
    const bool Paused = LogPause();
    bool Result;
    if (FFVTLinkerMode) {
        FLinker->EnumHidDevices();
        const QString Found = FLinker->FindDevice();
        // Available only when the device found has the same path as the linked one.
        Result = !Found.isEmpty() && Found == FLinker->DevicePath();
    } else {
        Result = FComPort->IsPortAvailable();
    }
    LogResume(Paused);
    return Result;
}

bool TBootloader::LineHeld() {
    // Stays false after a lost connection, without probing the port.
    return FStatus != TBootloaderStatus::stLostConnection && IsPortAvailable();
}

bool TBootloader::IsConnectedAndPortAvailable() {
    return Connected() && IsPortAvailable();
}

void TBootloader::SetReadTimeOut(int32_t ReadTotalConst) {
    // Clamped to at least 1 ms (0 gives 1) and applied to both transports.
    const int32_t Value = std::max(ReadTotalConst, 1);
    if (FComPort->ReadTotalTimeoutConstant() != Value)
        FComPort->SetReadTotalTimeoutConstant(Value);
    FLinker->SetReadTotalTimeOut(Value);
}

int32_t TBootloader::GetReadTimeOut() const {
    return FFVTLinkerMode ? FLinker->ReadTotalTimeOut() : FComPort->ReadTotalTimeoutConstant();
}

void TBootloader::SetWriteTimeOut(int32_t Value) {
    // Serial port only, clamped to at least 0.
    FComPort->SetWriteTotalTimeoutConstant(std::max(Value, 0));
}

int32_t TBootloader::GetWriteTimeOut() const {
    return FComPort->WriteTotalTimeoutConstant();
}

// ---- Keep-alive ----------------------------------------------------------------------------

void TBootloader::HeartbeatOn() {
    const int64_t Waited = FKeepAlive.On(FHeartBeatInterval);
    if (Loglevel >= 3)
        LogAddLn(FormatStr(QStringLiteral("HeartbeatOn %d ms "), {Waited}));
}

void TBootloader::HeartbeatOff() {
    const int64_t Waited = FKeepAlive.Off();
    if (Loglevel >= 3)
        LogAddLn(FormatStr(QStringLiteral("HeartbeatOff %d ms "), {Waited}));
}

void TBootloader::HeartBeatTimerTimer() {
    TLogPauseScope Pause(Loglevel <= 3);
    // The timer is paused during the keep-alive. When not connected it stays paused. It resumes
    // only after a successful keep-alive.
    FKeepAlive.PauseTimer();
    if (!Connected())
        return;
    if (IsConnectedAndPortAvailable() && SendCMDKeepAlive()) {
        FKeepAlive.ResumeTimer();
    } else {
        ClosePort();
        SetStatus(TBootloaderStatus::stLostConnection);
    }
}
