/*
 * Wraps one TLComPort as a port chosen from an enumerated list, with logging and error text for
 * the user. The component's OnError goes to ComPortError, which records the code and, for system
 * errors, the message, then closes the port. The public methods catch EComPortError and answer
 * with bool results, leaving the reason in FLastErrorMsg. A selection flows from EnumComPorts into
 * FPortList, then through FPortIndex and PortIndexToDeviceName into FDeviceName and the
 * component's DeviceName, which Open uses. FBaudrate holds the rate asked for, and that rate is
 * applied whenever the port is connected.
 */
#include "links/serial/serial_port.h"

#include "foundation/feedback/info_display.h"
#include "foundation/feedback/msg_dialogs.h"
#include "foundation/feedback/msg_log.h"
#include "foundation/util/string_format.h"

#include <QFile>

#include <sys/stat.h>

#include <algorithm>

namespace {

const QString NoPortText = QStringLiteral("...");
const QString DevPrefix = QStringLiteral("/dev/");
const QString DevPrefixUpper = QStringLiteral("/DEV/");

// For example, 115200 gives a Standard speed with its termios code, while 250000 gives a Custom
// speed of 250000 in both directions.
TComSpeed SpeedForRate(int32_t Rate) {
    TComSpeed Speed;
    const int32_t Code = StandardBaudrateCode(Rate);
    if (Code >= 0) {
        Speed.Kind = TComSpeedKind::Standard;
        Speed.Code = static_cast<uint32_t>(Code);
    } else {
        Speed.Kind = TComSpeedKind::Custom;
        Speed.InSpeed = static_cast<uint32_t>(Rate);
        Speed.OutSpeed = static_cast<uint32_t>(Rate);
    }
    return Speed;
}

}  // namespace

TSerialPort::TSerialPort(QObject* AOwner) : TSerialPort(AOwner, std::make_unique<TLComPort>()) {}

TSerialPort::TSerialPort(QObject* AOwner, const QString& IntfName) : TSerialPort(AOwner) {
    SetParentInterfaceName(IntfName);
}

// Every constructor ends here, so the error routing and the defaults in Setup are set for each
// port.
TSerialPort::TSerialPort(QObject* AOwner, std::unique_ptr<TLComPort> ComPort)
    : QObject(AOwner), FComPort(std::move(ComPort)) {
    Setup();
}

void TSerialPort::Setup() {
    FPortIndex = -1;
    // Action is left at Fail, so the component still throws after the handler has run, and the
    // callers here catch that throw.
    FComPort->OnError = [this](TLComPort&, const EComPortError& Error, TComErrorAction&) {
        ComPortError(Error);
    };
    SetBaudrate(SerialDefaultBaudrate);
    SetWriteTotalTimeoutConstant(SerialDefaultWriteTimeout);
    SetReadTotalTimeoutConstant(SerialDefaultReadTimeout);
    SetWaitforArduinoBootloader(false);
}

TSerialPort::~TSerialPort() {
    CloseQuietly();
}

// Codes of 0 or less, such as a time-out, only update FLastErrorCode and leave the port open. A
// system error keeps its text and closes the port.
void TSerialPort::ComPortError(const EComPortError& Error) {
    FLastErrorCode = Error.ErrorCode;
    if (Error.ErrorCode <= 0)
        return;
    FLastErrorMsg = QStringLiteral("System Error. Code ") + QString::number(Error.ErrorCode) +
                    QLatin1Char('\n') + Error.Message;
    FHideErrorsTmp = true;
    // When the error comes from Close itself, FClosing makes this inner Close return at once.
    CloseQuietly();
}

void TSerialPort::CloseQuietly() {
    try {
        Close();
    } catch (const EComPortError&) {
        // The error handler has kept the text; the port counts as closed all the same.
    }
}

// Returns true at once for a port that is already connected. Errors while opening are caught and
// end in a closed port, and the result comes from Connected.
bool TSerialPort::Open(bool /*ShowWarnings*/) {
    FClosing = false;
    FLastErrorMsg.clear();
    if (Connected())
        return true;
    LogAddBlue(FParentInterfaceName + QStringLiteral(" Open "));
    LogAddFuchsia(Port());
    LogAddBlue(QStringLiteral(" @"));
    LogAddLnFuchsia(QString::number(Baudrate()));
    LogBeginGroup();
    FHideErrorsTmp = true;
    // Serial links use SerialMtuSize here.
    FNON_BLE_MTU_RX_Size = SerialMtuSize;
    try {
        OpenPortByIndex();
        if (IsConnectedAndPortAvailable()) {
            // DTR and RTS are raised when the bootloader wait or FAutoSetDTR_RTS asks for it.
            if (FWaitforArduinoBootloader || FAutoSetDTR_RTS) {
                SetDTR();
                SetRTS();
            }
            if (FWaitforArduinoBootloader && IsConnectedAndPortAvailable())
                WaitForArduinoBootloader();
        }
    } catch (const EComPortError&) {
        CloseQuietly();
    }
    FHideErrorsTmp = false;
    const bool Result = Connected();
    // The system's reason (a permission error, say) stays in the log and the message.
    const QString Reason = Result ? QString() : FLastErrorMsg;
    if (!Reason.isEmpty())
        LogAddLnRed(Reason);
    LogEndGroup();
    LogResult(IsConnectedAndPortAvailable());
    if (!Result) {
        FLastErrorMsg = FormatStr(QStringLiteral("Unable to open port \"%s\""), {Port()});
        if (!Reason.isEmpty())
            FLastErrorMsg += QLatin1Char('\n') + Reason;
    }
    return Result;
}

// Does nothing when already connected or when no valid index is selected. A device node that does
// not exist is not opened, and no error is raised.
void TSerialPort::OpenPortByIndex() {
    if (Connected() || !IndexInList(FPortIndex))
        return;
    LogAddLnBlue(FormatStr(QStringLiteral("Open %s"), {Port()}));
    LogBeginGroup();
    PortIndexToDeviceName();
    try {
        if (IsPortAvailable()) {
            FLastErrorCode = 0;
            // A Default speed makes Open keep the device's current rate. SetBaudrate then applies
            // FBaudrate, so the rate comes from one place.
            FComPort->Speed = TComSpeed();
            FComPort->Open();
            SetBaudrate(FBaudrate);
        }
    } catch (const EComPortError&) {
        CloseQuietly();
    }
    LogEndGroup();
    LogResult(Connected());
}

void TSerialPort::WaitForArduinoBootloader() {
    LogAddLnBlue(QStringLiteral("Wait for Arduino bootloader timeout: "));
    // The display closes also when the wait ends by an error.
    const TInfoScope Display(!GetUseLegacyInfoDlg() &&
                             ShowInfo(ArduinoBootloaderWaitMs,
                                      QStringLiteral("Wait for Arduino bootloader timeout..."),
                                      TInfoMode::_waiting));
    InfoWaitMs(ArduinoBootloaderWaitMs, false, true);
}

// Returns false when nothing is open or a Close is already running. The second case stops the
// error handler's own Close from entering again.
bool TSerialPort::Close() {
    if (!Connected() || FClosing)
        return false;
    FClosing = true;
    LogAddBlue(FParentInterfaceName + QStringLiteral(" Close "));
    LogAddLnFuchsia(Port());
    LogBeginGroup();
    // The flag is cleared also when closing the device fails and its error goes on.
    struct TClosingReset {
        bool& Flag;
        ~TClosingReset() { Flag = false; }
    } Reset{FClosing};
    if (IsPortAvailable()) {
        try {
            // Pending bytes in both directions are discarded before closing.
            FComPort->Clear();
        } catch (const EComPortError&) {
            // A device that cannot flush any more is closed all the same.
        }
    }
    try {
        FComPort->Close();
    } catch (const EComPortError&) {
        // The log group is closed before the error goes on, so groups stay balanced.
        LogEndGroup();
        throw;
    }
    const bool Result = !Connected();
    LogEndGroup();
    LogResult(Result);
    return Result;
}

// True when the node exists and is not a directory. This is how an unplugged adapter shows.
bool TSerialPort::IsPortAvailable() const {
    if (FDeviceName.isEmpty())
        return false;
    struct stat Info;
    if (stat(QFile::encodeName(FDeviceName).constData(), &Info) != 0)
        return false;
    return !S_ISDIR(Info.st_mode);
}

bool TSerialPort::IsConnectedAndPortAvailable() const {
    return Connected() && IsPortAvailable();
}

// A connected port whose node is gone is closed here, and the error message is shown only when
// asked for.
bool TSerialPort::CheckConnectedAndPortAvailable(bool ShowError) {
    if (!Connected())
        return false;
    if (IsPortAvailable())
        return true;
    if (ShowError)
        ShowErrorMsg(
            FormatStr(QStringLiteral("USB/Com port \"%s\" removed from System!"), {FDeviceName}));
    CloseQuietly();
    return false;
}

// After any failure, including a port that is not connected, Clear discards what is queued, and
// the write reports false.
bool TSerialPort::WriteBuf(const void* Buf, int dwBytesToWrite) {
    bool Result = false;
    if (CheckConnectedAndPortAvailable(false)) {
        try {
            FComPort->Write(Buf, dwBytesToWrite);
            Result = true;
        } catch (const EComPortError&) {
            // The handler has the text (and closed the port for a system error).
        }
    }
    if (!Result) {
        try {
            Clear();
        } catch (const EComPortError&) {
            // The write has failed already; a flush that fails too adds nothing.
        }
    }
    return Result;
}

bool TSerialPort::WriteBytes(const QByteArray& Buf) {
    return WriteBuf(Buf.constData(), static_cast<int>(Buf.size()));
}

bool TSerialPort::WriteByte(uint8_t Buf) {
    return WriteBuf(&Buf, 1);
}

// What has arrived is taken first, also from a device that is gone by now (a controller's last
// words before it reboots); the node is looked for only when no more comes.
bool TSerialPort::Read(void* Buf, int BytesToRead) {
    // A read that failed may belong to an adapter that vanished, which the node check detects.
    if (!Connected())
        return false;
    try {
        FComPort->Read(Buf, BytesToRead);
        return true;
    } catch (const EComPortError&) {
        // An adapter unplugged during the wait shows only as a missing node: close it now.
        CheckConnectedAndPortAvailable(false);
        return false;
    }
}

// Buf is sized for the request, or to 0 for a negative count. After a time-out it holds only what
// did arrive. For example, asking for 10 when 4 have come leaves those 4 in Buf and returns false.
bool TSerialPort::ReadBytes(QByteArray& Buf, int BytesToRead) {
    Buf.resize(std::max(BytesToRead, 0));
    if (Read(Buf.data(), BytesToRead))
        return true;
    // A port that the failed read closed has nothing left to hand back.
    if (!Connected()) {
        Buf.clear();
        return false;
    }
    try {
        // This counts FReceived and the driver together, so the bytes left by the timed-out read
        // are included.
        const int Waiting = FComPort->InputCount();
        if (Waiting > 0) {
            Buf.resize(std::min(Waiting, BytesToRead));
            if (!Read(Buf.data(), static_cast<int>(Buf.size())))
                Buf.clear();
        } else {
            Buf.clear();
        }
        // The rest of the line is discarded, so the next reply does not start in the middle of
        // this one.
        Clear();
    } catch (const EComPortError&) {
        // The handler has the text; the partial reply in Buf is all there is.
    }
    return false;
}

// These flushes are skipped unless connected with the node present. The component's errors reach
// the caller after the handler has run.
void TSerialPort::ClearInput() {
    if (IsConnectedAndPortAvailable())
        FComPort->ClearInput();
}

void TSerialPort::ClearOutput() {
    if (IsConnectedAndPortAvailable())
        FComPort->ClearOutput();
}

void TSerialPort::Clear() {
    if (IsConnectedAndPortAvailable())
        FComPort->Clear();
}

// Returns true only when an existing list of the same length changed. A Remembered device that has
// disappeared leaves the index at -1.
bool TSerialPort::EnumComPorts(bool /*ShowErrors*/) {
    const QString Remembered = IndexInList(FPortIndex) ? FPortList[FPortIndex] : QString();
    const QStringList OldList = FPortList;
    FPortList.clear();
    // With FTestPortOnEnum set, each node is opened and its input flushed before it is listed.
    for (const QString& Device : TLComPort::EnumDevices())
        if (!FTestPortOnEnum || FComPort->TestPort(Device))
            FPortList.append(Device);
    FPortFriendlyList = FPortList;
    // For example, with [/dev/ttyUSB0, /dev/ttyUSB1] and index 1 becoming [/dev/ttyACM0,
    // /dev/ttyUSB1], Changed is true and the index stays 1 through indexOf. If the new list is
    // [/dev/ttyUSB1], Changed is false, but the else branch still moves the index to 0.
    const bool Changed =
        !OldList.isEmpty() && OldList.size() == FPortList.size() && OldList != FPortList;
    // Whenever the list moved, the selection follows its device, so that an index never comes
    // to name another adapter.
    if (Changed)
        FPortIndex =
            Remembered.isEmpty() ? -1 : static_cast<int32_t>(FPortList.indexOf(Remembered));
    else if (!Remembered.isEmpty() && OldList != FPortList)
        FPortIndex = static_cast<int32_t>(FPortList.indexOf(Remembered));
    if (Changed && LogIsOn())
        LogPortList();
    return Changed;
}

void TSerialPort::LogPortList() const {
    LogAddLnGreen(ConvertEscapes(QStringLiteral("Getting Ports")));
    LogBeginGroup();
    for (const QString& Name : FPortFriendlyList)
        LogAddLnGreen(FormatStr(QStringLiteral("%s"), {Name}));
    LogEndGroup();
    LogAppendToLast(FormatStr(QStringLiteral("%d found"), {FPortList.size()}), LogColor::Fuchsia,
                    -1);
}

// FDeviceName and the component's DeviceName are kept equal here, and an invalid index leaves both
// unchanged.
void TSerialPort::PortIndexToDeviceName() {
    if (!IndexInList(FPortIndex))
        return;
    FDeviceName = FPortList[FPortIndex];
    FComPort->DeviceName = FDeviceName;
}

bool TSerialPort::GetComPortList(QStringList& List, bool Friendly) const {
    List = Friendly ? FPortFriendlyList : FPortList;
    return !List.isEmpty();
}

void TSerialPort::SetDTR() {
    if (CheckConnectedAndPortAvailable(false))
        FComPort->SetDTR();
}

void TSerialPort::ClearDTR() {
    if (CheckConnectedAndPortAvailable(false))
        FComPort->ClearDTR();
}

void TSerialPort::SetRTS() {
    if (CheckConnectedAndPortAvailable(false))
        FComPort->SetRTS();
}

void TSerialPort::ClearRTS() {
    if (CheckConnectedAndPortAvailable(false))
        FComPort->ClearRTS();
}

void TSerialPort::ShowLastErrMsg() const {
    if (!FLastErrorMsg.isEmpty())
        ShowErrorMsg(FLastErrorMsg);
}

// For example, "/dev/ttyUSB0" is shown as "ttyUSB0". With no valid selection the result is "...".
QString TSerialPort::Port() const {
    if (!IndexInList(FPortIndex))
        return NoPortText;
    const QString Path = FPortList[FPortIndex];
    return Path.contains(DevPrefix) ? Path.mid(DevPrefix.size()) : Path;
}

// Matches case-insensitively either the full path or "/DEV/" plus the value, so "ttyusb0" selects
// "/dev/ttyUSB0". A value that matches nothing leaves the selection as it was.
void TSerialPort::SetPort(const QString& Value) {
    for (int Index = 0; Index < FPortList.size(); ++Index) {
        const QString& Path = FPortList[Index];
        if (Path.compare(Value, Qt::CaseInsensitive) == 0 ||
            Path.compare(DevPrefixUpper + Value, Qt::CaseInsensitive) == 0) {
            SetPortIndex(Index);
            return;
        }
    }
}

// Ignored while connected, so the open device and the index cannot part. A negative value is
// stored, but the old device name stays.
void TSerialPort::SetPortIndex(int32_t Value) {
    if (Connected())
        return;
    FPortIndex = Value;
    if (Value >= 0)
        PortIndexToDeviceName();
}

// While connected, the device's own rate replaces FBaudrate. A standard code missing from the
// table yields -1, and a custom speed reports its input rate.
int32_t TSerialPort::Baudrate() {
    if (!Connected())
        return FBaudrate;
    try {
        const TComSpeed Speed = FComPort->DeviceSpeed();
        switch (Speed.Kind) {
            case TComSpeedKind::Standard:
                FBaudrate = StandardCodeBaudrate(Speed.Code);
                break;
            case TComSpeedKind::Default:
                FBaudrate = SerialDefaultBaudrate;
                break;
            case TComSpeedKind::Custom:
                FBaudrate = static_cast<int32_t>(Speed.InSpeed);
                break;
        }
    } catch (const EComPortError&) {
        // The device could not say; the rate last asked for is the best answer.
    }
    return FBaudrate;
}

// While closed, the rate is only stored, and OpenPortByIndex applies it after opening.
void TSerialPort::SetBaudrate(int32_t Value) {
    FBaudrate = Value;
    if (Connected())
        FComPort->SetSpeed(SpeedForRate(Value));
}
