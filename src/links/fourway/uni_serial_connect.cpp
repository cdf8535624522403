/*
 * Brings a 4-way serial interface up and down, and connects to one ESC behind it. ConnectInterface
 * opens the port and asks in turn for the protocol version, the interface name and the interface
 * version. It keeps the link only if the version gates pass. ConnectDevice resets the chosen
 * channel and retries the init-flash command, whose four reply bytes EvaluateInitFlash turns into
 * the MCU entry, the bootloader revision and the brand. ReConnectDevice repeats ConnectDevice and
 * keeps the result only when the MCU id, the bootloader revision and the 12-byte UUID read back
 * all match the saved ones.
 */
#include "links/fourway/uni_serial_interface.h"

#include "links/common/mcu_family.h"

#include "foundation/feedback/info_display.h"
#include "foundation/feedback/msg_dialogs.h"
#include "foundation/feedback/msg_log.h"
#include "foundation/lang_res.h"
#include "foundation/store/main_ini_file.h"
#include "foundation/util/string_format.h"
#include "links/serial/serial_port.h"

namespace {

// Log prefix that SetInterfaceMode puts into FIntfPref once the interface is in imVorlek32_VKB
// mode.
constexpr char Vorlek32IntfPref[] = "imVorlek32_VKB: ";

// ESC connection.
constexpr int InitFlashReplySize = 4;
// EvaluateInitFlash refuses any bootloader revision up to and including this one.
constexpr uint8_t LastInvalidBootloaderRev = 49;
// Waits before each init-flash try in ConnectAttempts. The first try waits ConnectWaitFirstMs
// unless the caller gives its own wait, and tries 2 to 4 wait ConnectWaitShortMs. From try
// FirstLongWaitAttempt on, the wait is ConnectWaitLongMs, except on a plain Arduino adapter, which
// stays at the short wait.
constexpr int32_t ConnectWaitFirstMs = 100;
constexpr int32_t ConnectWaitShortMs = 500;
constexpr int32_t ConnectWaitLongMs = 5000;
constexpr int FirstLongWaitAttempt = 5;
// A lost ESC is looked for once a second for five seconds: one back from a dropout answers
// within it, and a dead one is reported within 15 s of falling silent, the run's end included.
constexpr int ReconnectAttempts = 5;
constexpr int32_t ReconnectWaitMs = 1000;
// The UUID read takes 16 bytes from the flash, but only the first UUIDSize of them are kept as the
// id.
constexpr int UUIDReadSize = 16;
constexpr int UUIDSize = 12;
// The progress of a page erase, in parts of a page.
constexpr int PageEraseProgDivisor = 10;

// Interface gates.
constexpr uint8_t LastOutdatedProtocolVersion = 106;
// CheckVersionGates needs an interface version strictly above one of these. The Ardu limit applies
// to interfaces without FIsArduino4wayInterface and to the one named ArduInterfaceName; the
// adapter limit applies to any other Arduino 4-way interface.
constexpr uint16_t InterfaceVersionLimitArdu = 20000;
constexpr uint16_t InterfaceVersionLimitAdapter = 20004;
constexpr int MultiEscNameMarkMaxPos = 2;  // "m" as first or second character

// Formats a value as "$" plus at least four lowercase hex digits, e.g. 0x1f gives "$001f" and
// 0x12345 gives "$12345".
QString Hex4(uint32_t Value) {
    return FormatStr("$%.4x", {Value});
}

}  // namespace

// ---- Single commands ----------------------------------------------------------------------

bool TUniSerialInterface::Send_cmd_ProtocolGetVersion() {
    // The first reply byte is the protocol version. A reply with no parameter counts as failure
    // even when the command itself succeeded, and it leaves FProtocolVersion as it was.
    const bool Result = SendCommand(_ProtocolGetVersion, {}, 0);
    if (Result && !I_PARAM.isEmpty()) {
        FProtocolVersion = ByteAt(I_PARAM, 0);
        LogAppendToLast(QStringLiteral("v") + QString::number(FProtocolVersion), LogColor::Fuchsia,
                        0);
    }
    return Result && !I_PARAM.isEmpty();
}

bool TUniSerialInterface::Send_cmd_InterfaceGetName() {
    const bool Result = SendCommand(_InterfaceGetName, {}, 0);
    if (!Result)
        return false;
    // The name ends at the first NUL byte if the reply holds one; otherwise the whole parameter is
    // taken. It is then trimmed.
    const qsizetype Zero = I_PARAM.indexOf('\0');
    FInterfaceName = TrimText(QString::fromLatin1(Zero < 0 ? I_PARAM : I_PARAM.left(Zero)));
    // A lowercase 'm' at position 0 or 1 of the name marks an interface that serves several ESCs;
    // an 'm' further on does not count. The ArduInterfaceName interface also gets multi-ESC
    // support, plus a heartbeat that only checks the port.
    const qsizetype Mark = FInterfaceName.indexOf(QLatin1Char('m'));
    if (Mark >= 0 && Mark < MultiEscNameMarkMaxPos) {
        FSupportsMultiESC = true;
    } else if (FInterfaceName == QLatin1String(ArduInterfaceName)) {
        FHeartBeatCheckPortOnly = true;
        FSupportsMultiESC = true;
    } else {
        FSupportsMultiESC = false;
    }
    LogAppendToLast(FInterfaceName, LogColor::Fuchsia, 0);
    return true;
}

bool TUniSerialInterface::Send_cmd_InterfaceGetVersion() {
    // Cleared first, so any failed query leaves the version at 0, which fails every gate in
    // CheckVersionGates.
    FInterfaceVersion = 0;
    const bool Result = SendCommand(_InterfaceGetVersion, {}, 0);
    if (!Result || I_PARAM.isEmpty())
        return false;
    // The version is major times 100 plus minor, with minor 0 when only one byte comes back; bytes
    // 200 and 5 give 20005. The largest value two bytes can give, 25755, fits in 16 bits.
    const uint8_t Minor = I_PARAM.size() > 1 ? ByteAt(I_PARAM, 1) : 0;
    FInterfaceVersion = static_cast<uint16_t>(ByteAt(I_PARAM, 0) * 100 + Minor);
    LogAppendToLast(QStringLiteral("v") + InterfaceVersionStr(), LogColor::Fuchsia, 0);
    return true;
}

bool TUniSerialInterface::Send_cmd_InterfaceSetMode(TUniInterfaceMode NewInterfaceMode) {
    const bool Result =
        SendCommand(_InterfaceSetMode, QByteArray(1, static_cast<char>(NewInterfaceMode)), 0);
    if (NewInterfaceMode == imVorlek32_VKB)
        LogAppendToLast(QStringLiteral("Vorlek32"), LogColor::Fuchsia, 0);
    return Result;
}

bool TUniSerialInterface::Send_cmd_InterfaceExit() {
    return SendCommand(_InterfaceExit, {}, 0);
}

bool TUniSerialInterface::Send_cmd_InterfaceTestAlive() {
    // Uses the protocol-version command as a ping and keeps none of its reply, so FProtocolVersion
    // is not touched.
    return SendCommand(_ProtocolGetVersion, {}, 0);
}

bool TUniSerialInterface::Send_cmd_DeviceTestAlive() {
    return Transact(_InterfaceTestAlive, {}, 0);
}

bool TUniSerialInterface::Send_cmd_DeviceReset() {
    // The wire channel is zero-based, so ESC#1 is sent as 0. When the interface rejects the
    // channel, FMaxValidEscNum drops to the channel below: a refused ESC#5 leaves 4 as the highest
    // valid one. The device state is cleared whether or not the reset got through.
    const bool Result = SendCommand(_DeviceReset, QByteArray(1, static_cast<char>(FESCNum - 1)), 0);
    if (!Result && FLast_ACK == ACK_I_INVALID_CHANNEL)
        FMaxValidEscNum = FESCNum - 1;
    ClearDevice();
    return Result;
}

bool TUniSerialInterface::Send_cmd_DeviceInitFlash() {
    // Brand and raw MCU id are reset first, so a failed attempt does not log or report the values
    // of an earlier ESC.
    FDeviceBrand = TFirmwareBrand::_BrandNone;
    FMCUidRaw = 0;
    bool Result = SendCommand(_DeviceInitFlash, QByteArray(1, static_cast<char>(FESCNum - 1)), 0);
    // A reply of the wrong length is only logged; EvaluateInitFlash refuses one shorter than four
    // bytes on its own.
    if (I_PARAM_LEN != InitFlashReplySize)
        LogAddLnRed("unexpected parameter length");
    if (Result) {
        // FInterfaceModeDetected starts as the current mode. In Vorlek mode, EvaluateInitFlash
        // then replaces it with the mode byte the ESC reports, even if a later check fails.
        FInterfaceModeDetected = FInterfaceMode;
        if (FInterfaceMode == imVorlek32_VKB)
            Result = EvaluateInitFlash();
    }
    // Details are logged on success, and on failure only when an MCU id was read, so a silent
    // channel adds no FOUND block.
    if (FInterfaceMode == imVorlek32_VKB && (Result || FMCUidRaw != 0))
        LogInitFlashResult(Result);
    if (!Result && FLast_ACK == ACK_I_INVALID_CHANNEL)
        FMaxValidEscNum = FESCNum - 1;
    return Result;
}

bool TUniSerialInterface::EvaluateInitFlash() {
    // A reply too short to hold the four bytes is refused before any of them is read.
    if (I_PARAM.size() < InitFlashReplySize)
        return false;
    // Bytes 0 and 1 form the MCU id low byte first, so 0x34 then 0x12 give 0x1234. Byte 2 is the
    // bootloader revision and byte 3 the interface mode the ESC reports.
    FMCUidRaw = static_cast<uint16_t>(ByteAt(I_PARAM, 0) | ByteAt(I_PARAM, 1) << 8);
    FBootloaderRev = ByteAt(I_PARAM, 2);
    bool Result = FBootloaderRev > LastInvalidBootloaderRev;
    FInterfaceModeDetected = static_cast<TUniInterfaceMode>(ByteAt(I_PARAM, 3));
    // FMCUInfo is looked up before any check can fail, so LogInitFlashResult can show the device
    // name even for a refused revision or an eight-bit MCU.
    FMCUInfo = MCUInfos[IndexOfMCU(FMCUidRaw)];
    if (!Result)
        return false;
    if (FMCUInfo.ID == 0)
        return false;
    // An eight-bit MCU is recognised and its brand kept, but the connect fails;
    // ShowConnectDeviceError uses that brand to say why.
    if (IsEightBitMCU(FMCUInfo.ID)) {
        FDeviceBrand = EightBitBrand(FMCUInfo.ID);
        return false;
    }
    // The brand is reset here, so for a revision outside the Vorlek32 set ShowConnectDeviceError
    // falls through to its IsOtherBootloaderRev check.
    if (!IsVorlek32BootloaderRev(FBootloaderRev)) {
        FDeviceBrand = TFirmwareBrand::_BrandNone;
        return false;
    }
    try {
        // An MCU that has a table entry but is not registered for Vorlek32 throws. FMCUInfo then
        // falls back to entry 0 and the connect fails.
        FindVorlek32MCUidx(FMCUInfo.ID);
    } catch (const EMCUNotRegistered& E) {
        LogAddLnRed(E.Message());
        FMCUInfo = MCUInfos[0];
        return false;
    }
    FDeviceBrand = TFirmwareBrand::_BrandVorlek32;
    return true;
}

void TUniSerialInterface::LogInitFlashResult(bool Success) {
    if (!LogIsOn())
        return;
    const QString Name = QString::fromLatin1(FMCUInfo.DeviceName);
    LogAppendToLast(QStringLiteral(":") + Name, Success ? LogColor::Fuchsia : LogColor::Red, 0);
    LogAddBlue("FOUND: ");
    LogAddLnFuchsia(Name);
    LogBeginGroup();
    if (Success) {
        LogAddNavy("Device family:    ");
        LogAddLnFuchsia("ARM 32 Bit");
        LogAddNavy("Device signature: ");
        LogAddLnBlue(Hex4(FMCUInfo.ID));
        LogAddNavy("FlashSize:        ");
        LogAddLnBlue(Hex4(static_cast<uint32_t>(FMCUInfo.Flash)));
    } else {
        LogAddNavy("Device signature: ");
        LogAddLnBlue(Hex4(FMCUidRaw));
    }
    LogAddNavy("Bootloader:       ");
    // The revision is shown both as the character with that code and as a number, e.g. 65 prints
    // as "A" #65.
    LogAddLnFuchsia(QLatin1Char('"') + QString(QChar(FBootloaderRev)) + QStringLiteral("\" #") +
                    QString::number(FBootloaderRev));
    LogEndGroup();
}

// ---- Port and interface -------------------------------------------------------------------

bool TUniSerialInterface::OpenPort(bool ShowErrors) {
    FHeartBeatCheckPortOnly = false;
    // A shared port is never opened here: only its connection state is reported, and the heartbeat
    // only checks the port. A BLE link also gets the port-only heartbeat.
    if (FSharedPort) {
        FHeartBeatCheckPortOnly = true;
        return FComPort->Connected();
    }
    FHeartBeatCheckPortOnly = BLEselected();
    FComPort->SetWaitforArduinoBootloader(FIsArduino4wayInterface);
    const bool Result = FComPort->Open(ShowErrors);
    if (!Result && ShowErrors)
        ShowConnectInterfaceError(
            FormatStr("Connection to Interface at %s failed!\n\nError: %s\n\nPlease "
                      "check usb/serial port settings!",
                      {FComPort->Port(), FComPort->LastErrorMsg()}));
    return Result;
}

// The status line says how the connection ended before the box does: the steps of the attempt
// (the wait for the adapter's bootloader) are over.
void TUniSerialInterface::ShowConnectInterfaceError(const QString& Text) {
    // Only the first line of the message goes to the status line, e.g. "Connection to Interface at
    // ... failed!".
    InfoSetText(Text.section(u'\n', 0, 0));
    ShowErrorMsg(Text);
}

QString TUniSerialInterface::NoInterfaceAnswerText() const {
    const QString Port = FComPort->Port();
    // A timeout means nothing came back at all; any other acknowledge code is named in the text
    // through GetAckString.
    if (FLast_ACK == ACK_ERROR_COM_TIMEOUT)
        return FormatStr(
            "The 4-way interface did not answer on port \"%s\".\n\nPlease check "
            "the usb/serial port and the power connections of the interface!",
            {Port});
    return FormatStr(
        "The 4-way interface on port \"%s\" gave no valid answer (%s).\n\nPlease "
        "check the usb/serial port and the power connections of the interface!",
        {Port, GetAckString(FInterfaceMode, FLast_ACK)});
}

bool TUniSerialInterface::ClosePort() {
    HeartbeatOff();
    Clear();
    // A shared port stays open for its owner; the heartbeat and the state are still cleared above.
    if (FSharedPort)
        return true;
    return FComPort->Close();
}

bool TUniSerialInterface::ConnectInterface() {
    // An interface that is already connected returns true at once. A port that fails to open
    // returns false, since the flag is still clear.
    if (FInterfaceConnected || !OpenPort(true))
        return FInterfaceConnected;
    LogAddBlue(FIntfPref + QStringLiteral("Serial Connect To Interface:"));
    LogNewLine();
    LogBeginGroup();
    if (FAutoCheck1Wire)
        Check1WireConnection();
    // The three queries run in order and stop at the first failure. Only the interface-version
    // answer sets the flag.
    if (Send_cmd_ProtocolGetVersion() && Send_cmd_InterfaceGetName())
        FInterfaceConnected = Send_cmd_InterfaceGetVersion();
    // A device that went away is named as lost, with its port, by the one who owns the link.
    const bool PortLost = !FInterfaceConnected && !FComPort->IsPortAvailable();
    // PortLost was taken before the gates, so a refused version closes the port normally and is
    // never reported as lost.
    if (FInterfaceConnected)
        FInterfaceConnected = CheckVersionGates();
    else if (!PortLost)
        ShowConnectInterfaceError(NoInterfaceAnswerText());
    LogEndGroup();
    LogResult(FInterfaceConnected);
    if (FInterfaceConnected && LogIsOn()) {
        LogAppendToLast(QStringLiteral(": "), LogColor::Green, 0);
        LogAppendToLast(FInterfaceName, LogColor::Fuchsia, 0);
        LogAppendToLast(QStringLiteral("v") + InterfaceVersionStr(), LogColor::Blue, 0);
    }
    // A lost port is handed to InterfaceLost instead of being closed here.
    if (PortLost)
        InterfaceLost();
    else if (!FInterfaceConnected)
        ClosePort();
    return FInterfaceConnected;
}

// True when the connection may stay.
bool TUniSerialInterface::CheckVersionGates() {
    // Protocol 106 or lower ends the connection with no choice offered; the interface is told to
    // exit before ConnectInterface closes the port.
    if (FProtocolVersion <= LastOutdatedProtocolVersion) {
        LogAddLnRed(FormatStr("Found outdated protocol v%d", {FProtocolVersion}));
        ShowErrorMsg(FormatStr(
            "Connection to 4-way Interface \"%s\" succeeded.\n\nFound outdated protocol revision "
            "%d!\n\nPlease update the Interface to a supported revision!\n(Protocol %d or higher)",
            {FInterfaceName, FProtocolVersion, LastOutdatedProtocolVersion + 1}));
        Send_cmd_InterfaceExit();
        return false;
    }
    // Example: a plain Arduino adapter at 20004 is not above its limit, so it gets the dialog,
    // while the ArduInterfaceName interface at 20004 passes.
    const bool ArduLimit =
        !FIsArduino4wayInterface || FInterfaceName == QLatin1String(ArduInterfaceName);
    const uint16_t Limit = ArduLimit ? InterfaceVersionLimitArdu : InterfaceVersionLimitAdapter;
    if (FInterfaceVersion > Limit)
        return true;
    LogAddLnRed(FormatStr("Found outdated interface v%d", {FInterfaceVersion}));
    // When the dialog returns false, the outdated interface stays connected; only a true return
    // sends the exit command and drops the link.
    const bool Abort = MsgDlgAbortIgnore(FormatStr(
        "Connection to 4-way Interface \"%s\" succeeded.\n\nFound outdated interface revision "
        "%d!\n\nPlease update the Interface to a supported revision!\n(Protocol %d or higher)",
        {FInterfaceName, FInterfaceVersion, Limit + 1}));
    if (!Abort)
        return true;
    Send_cmd_InterfaceExit();
    return false;
}

bool TUniSerialInterface::SetInterfaceMode(TUniInterfaceMode NewInterfaceMode, bool offline,
                                           bool ShowErrors) {
    // Offline, the mode is only logged and stored. When the interface is neither connected nor
    // offline, nothing is sent and the mode is still stored. If the interface refuses the command,
    // FInterfaceMode keeps its old value.
    bool Result = true;
    if (offline) {
        if (NewInterfaceMode == imVorlek32_VKB)
            LogAppendToLast(QStringLiteral("ArmVKB"), LogColor::Fuchsia, 0);
    } else if (FInterfaceConnected) {
        Result = Send_cmd_InterfaceSetMode(NewInterfaceMode);
        if (!Result && ShowErrors)
            ShowErrorMsg(QStringLiteral("Failed to set interface to appropriate mode!"));
    }
    if (Result)
        FInterfaceMode = NewInterfaceMode;
    // Only Vorlek mode sets the log prefix; any other mode keeps the prefix already in FIntfPref.
    if (FInterfaceMode == imVorlek32_VKB)
        FIntfPref = QString::fromLatin1(Vorlek32IntfPref);
    return Result;
}

bool TUniSerialInterface::DisconnectInterface() {
    if (FInterfaceConnected) {
        // A multi-ESC interface first drops the current device without a reset, then resets
        // channels 1 up to FMaxValidEscNum, stopping at the first that fails; FESCNum is left at
        // the last channel tried. A single-ESC interface resets only a connected device.
        if (FSupportsMultiESC) {
            DisconnectDevice(false);
            for (int Esc = 1; Esc <= FMaxValidEscNum; ++Esc) {
                FESCNum = static_cast<uint8_t>(Esc);
                if (!DeviceReset())
                    break;
            }
        } else {
            DisconnectDevice(true);
        }
        // The exit command is skipped when the port is no longer connected.
        if (FComPort->Connected())
            Send_cmd_InterfaceExit();
    }
    ClosePort();
    return !FInterfaceConnected;
}

void TUniSerialInterface::SharePort(TSerialPort* AComPort) {
    if (!AComPort || AComPort == FComPort)
        return;
    // The old port is deleted only when this object owned it; a port that was already shared is
    // left to its owner. FSharedPort is set before DisconnectInterface, so ClosePort skips closing
    // the old port, which is then deleted.
    TSerialPort* Own = FSharedPort ? nullptr : FComPort;
    FSharedPort = true;
    DisconnectInterface();
    delete Own;
    FHeartBeatCheckPortOnly = true;
    FComPort = AComPort;
}

// ---- ESC ----------------------------------------------------------------------------------

void TUniSerialInterface::SetESCNum(uint8_t Value) {
    const QString Line = FIntfPref + QStringLiteral("New target ESC#") + QString::number(Value) +
                         QStringLiteral(":");
    // Zero and numbers above MaxValidESCNum are only logged in red and change nothing. Choosing
    // the current ESC does nothing at all.
    if (Value == 0 || Value > MaxValidESCNum()) {
        LogAddLnRed(Line);
        return;
    }
    if (Value == FESCNum)
        return;
    LogAddLnBlue(Line);
    LogBeginGroup();
    // The current ESC is reset and cleared before the switch, so nothing stays connected under the
    // old number.
    DisconnectDevice(true);
    FESCNum = Value;
    LogEndGroup();
}

bool TUniSerialInterface::DisconnectDevice(bool ForceResetDevice) {
    LogAddLnBlue(FormatStr("DisconnectDevice ESC#%d:", {FESCNum}));
    // Clears the device on every way out of the method, the reset path included, and also during
    // stack unwinding.
    struct TClearDeviceOnExit {
        TUniSerialInterface* Self;
        ~TClearDeviceOnExit() { Self->ClearDevice(); }
    } ClearOnExit{this};
    if (FDeviceConnected && ForceResetDevice) {
        LogBeginGroup();
        Send_cmd_DeviceReset();
        LogEndGroup();
    }
    return true;
}

bool TUniSerialInterface::DeviceReset() {
    LogAddLnBlue(FormatStr("DeviceReset ESC#%d:", {FESCNum}));
    LogBeginGroup();
    const bool Result = Send_cmd_DeviceReset();
    LogEndGroup();
    LogResult(Result);
    return Result;
}

bool TUniSerialInterface::ConnectDevice(bool ShowErrors, int32_t ReconnectWaitTime) {
    if (!FInterfaceConnected) {
        ClearDevice();
        return false;
    }
    const bool DisplayWasActive = InfoIsActive();
    // A connected ESC that still answers is kept as it is. An unconnected one first needs the
    // interface to answer. FInterfaceConnected is read again after these checks, before anything
    // is sent.
    if (FDeviceConnected) {
        if (CheckDeviceConnectionAlive())
            return true;
    } else if (!CheckInterfaceConnectionAlive()) {
        return false;
    }
    if (!FInterfaceConnected)
        return false;
    LogAddLnBlue(FormatStr("%s Connect to ESC#%d:", {FIntfPref, FESCNum}));
    LogBeginGroup();
    // The channel is reset before connecting, and its answer decides whether to try at all. An
    // invalid channel skips the attempts and goes straight to the error report. So does a general
    // error from an ArduInterfaceName interface at version 20004 or lower.
    Send_cmd_DeviceReset();
    const bool OldArdu = FIsArduino4wayInterface &&
                         FInterfaceName == QLatin1String(ArduInterfaceName) &&
                         FInterfaceVersion <= InterfaceVersionLimitAdapter;
    const bool Skip =
        FLast_ACK == ACK_I_INVALID_CHANNEL || (FLast_ACK == ACK_D_GENERAL_ERROR && OldArdu);
    if (!Skip)
        ConnectAttempts(DisplayWasActive, ReconnectWaitTime);
    // A lost port has been named as lost; the ESC's wiring is not to blame.
    if (!FDeviceConnected && ShowErrors && FInterfaceConnected)
        ShowConnectDeviceError();
    LogEndGroup();
    LogResult(FDeviceConnected);
    if (FDeviceConnected && LogIsOn()) {
        LogAppendToLast(QStringLiteral(": "), LogColor::Green, 0);
        LogAppendToLast(QString::fromLatin1(FMCUInfo.DeviceName), LogColor::Fuchsia, 0);
    }
    // The part of a page credited to each page erase in the progress display; a 1024-byte page
    // gives 102. It is set even when the connect failed.
    PgEraseProg = FlashPageSize() / PageEraseProgDivisor;
    return FDeviceConnected;
}

bool TUniSerialInterface::ConnectAttempts(bool DisplayWasActive, int32_t ReconnectWaitTime) {
    // A plain adapter is an Arduino 4-way interface not named ArduInterfaceName; it never gets the
    // long wait.
    const bool PlainAdapter =
        FIsArduino4wayInterface && FInterfaceName != QLatin1String(ArduInterfaceName);
    // The pauses between tries watch the port: nothing is tried again on a port that is gone.
    const auto PortGone = [this] { return !FComPort->IsPortAvailable(); };
    // Example with FConnectDeviceRetry at 6 and no reconnect wait: waits of 100, 500, 500, 500,
    // 5000 and 5000 ms. On a plain adapter the last two waits are 500 ms.
    for (int Attempt = 1; Attempt <= FConnectDeviceRetry && !PortGone(); ++Attempt) {
        int32_t Wait = ConnectWaitShortMs;
        if (Attempt == 1)
            Wait = ReconnectWaitTime > 0 ? ReconnectWaitTime : ConnectWaitFirstMs;
        else if (Attempt >= FirstLongWaitAttempt && !PlainAdapter)
            Wait = ConnectWaitLongMs;
        InfoSetText(FormatStr("Connect to ESC#%d: waiting %d ms", {FESCNum, Wait}));
        // When InfoWaitMs returns true, the attempts end only if the display was open before the
        // connect or the port is gone; otherwise the try goes ahead.
        if (InfoWaitMs(Wait, DisplayWasActive, true, PortGone) && (DisplayWasActive || PortGone()))
            break;
        InfoSetText(FormatStr("Connecting to ESC#%d...", {FESCNum}));
        FDeviceConnected = Send_cmd_DeviceInitFlash();
        // Only a general error from an ESC whose brand is neither SiLabs nor Atmel is tried again.
        // A reconnect, meaning a given wait above 0, gets a single try.
        if (FDeviceConnected || FLast_ACK != ACK_D_GENERAL_ERROR ||
            FDeviceBrand == TFirmwareBrand::_BrandSiLabs ||
            FDeviceBrand == TFirmwareBrand::_BrandAtmel || ReconnectWaitTime > 0)
            break;
    }
    // The one who owns the link names the lost port at once, and the check stops there.
    if (!FDeviceConnected && PortGone())
        InterfaceLost();
    return FDeviceConnected;
}

void TUniSerialInterface::ShowConnectDeviceError() {
    if (FDeviceBrand == TFirmwareBrand::_BrandSiLabs ||
        FDeviceBrand == TFirmwareBrand::_BrandAtmel) {
        ShowErrorMsg(FormatStr(
            "Vorlek/Vorlek_S 8Bit ESC found.\n\n%s can only be used with Vorlek_32 type ESCs!",
            {GetProductName()}));
    } else if (FDeviceBrand == TFirmwareBrand::_BrandNone && IsOtherBootloaderRev(FBootloaderRev)) {
        ShowErrorMsg(FormatStr("%s found.\n\n%s can only be used with Vorlek_32 type ESCs!",
                               {QString::fromLatin1(_rsUnknown_ESC), GetProductName()}));
    } else if (FLast_ACK == ACK_I_INVALID_CHANNEL) {
        ShowWarningMsg(
            FormatStr("Serial Interface \"%s\" connected succesfully.\n\nConnection to "
                      "ESC#%d failed!\nChannel number %d exceeds the capabilities of "
                      "the current interface!",
                      {FInterfaceName, FESCNum, FESCNum}));
    } else {
        ShowWarningMsg(
            FormatStr("Serial Interface \"%s\" connected succesfully.\n\nConnection to "
                      "ESC#%d failed!\nPlease check data- und power-connections to the "
                      "ESC!",
                      {FInterfaceName, FESCNum}));
    }
}

bool TUniSerialInterface::ReConnectDevice(bool /*ShowErrors*/) {
    // The reconnect needs the 12-byte UUID read earlier to tell that the ESC answering is the same
    // one.
    if (FUUIDCurrent.size() != UUIDSize) {
        // Without an id there is no reconnect; a lost line still ends the link now, not at the
        // next keep-alive tick or as the fault of every ESC asked after it.
        if (FInterfaceConnected && !FComPort->CheckConnectedAndPortAvailable(false))
            InterfaceLost();
        else if (FInterfaceConnected && FLast_ACK == ACK_ERROR_COM_TIMEOUT)
            CheckInterfaceStillAnswers();
        return false;
    }
    LogAddLnInfo("Trying to reconnect device:");
    LogBeginGroup();
    // The executing flag is forced on during the attempts. Afterwards it is restored together with
    // the last acknowledge code, so the caller sees the error that started the reconnect.
    const bool SavedExecuting = FIsExecute_cmdExExecuting;
    FIsExecute_cmdExExecuting = true;
    const TAckErrorCode SavedAck = FLast_ACK;
    const QByteArray SavedUUID = FUUIDCurrent;
    const uint16_t SavedId = FMCUInfo.ID;
    const uint8_t SavedRev = FBootloaderRev;
    // Display text and progress are saved so the attempts can show their count and the caller's
    // display is put back as it was.
    const bool DisplayActive = InfoIsActive();
    const int SavedPosition = DisplayActive ? InfoGetProgress() : 0;
    const QString SavedText = DisplayActive ? InfoGetText() : QString();
    bool Connected = false;
    bool Cancelled = false;
    // Up to five ConnectDevice calls, each starting with a 1000 ms wait, which ConnectAttempts
    // turns into a single init-flash try per call.
    for (int Attempt = 1; Attempt <= ReconnectAttempts && !Connected; ++Attempt) {
        if (DisplayActive) {
            InfoSetText(FormatStr("%s...Re-connecting device...#%d", {SavedText, Attempt}));
            Cancelled = InfoCancelled();
            if (Cancelled)
                break;
        }
        Connected = ConnectDevice(false, ReconnectWaitMs);
    }
    bool Result = false;
    // After a cancel the identity check still runs, so a device connected by then is kept only if
    // it matches. The UUID is read again and must equal the saved 12 bytes.
    if (Connected || Cancelled) {
        QByteArray Buffer;
        Result = FMCUInfo.ID == SavedId && FBootloaderRev == SavedRev &&
                 ReadDeviceUUID_Bytes(Buffer) && FUUIDCurrent == SavedUUID;
    }
    // Another ESC answering on the channel must not be taken for the one being flashed, and one
    // that did not come back is not looked for again by every later command of the transfer.
    if (!Result)
        ClearDevice();
    if (DisplayActive) {
        InfoSetProgress(SavedPosition);
        InfoSetText(SavedText);
    }
    LogEndGroup();
    LogResult(Result);
    FIsExecute_cmdExExecuting = SavedExecuting;
    FLast_ACK = SavedAck;
    return Result;
}

// Nothing came back: the ESC may be mute behind an interface that still answers (one ESC's
// fault, which the interface reports for it), or the interface itself has stopped answering
// while its port stays (the whole line is lost). Only the interface's own answer tells them
// apart.
void TUniSerialInterface::CheckInterfaceStillAnswers() {
    // The acknowledge code of the failed command is restored after the ping, so the caller still
    // reports the original error.
    const TAckErrorCode SavedAck = FLast_ACK;
    LogAddLnInfo("Checking the interface still answers:");
    CheckInterfaceConnectionAlive();
    FLast_ACK = SavedAck;
}

bool TUniSerialInterface::ReadDeviceUUID_Bytes(QByteArray& Buffer) {
    Buffer.clear();
    uint16_t Address = 0;
    try {
        // The UUID address depends on the MCU; an MCU missing from the table fails the read and
        // logs why.
        Address = GetMCUUIDAddress(FMCUInfo.ID);
    } catch (const EMCUNotRegistered& E) {
        LogAddLnRed(E.Message());
        return false;
    }
    // A short read fails even if the command itself succeeded.
    if (!Send_cmd_DeviceReadFlash(Buffer, Address, UUIDReadSize) || Buffer.size() != UUIDReadSize)
        return false;
    const QByteArray Id = Buffer.left(UUIDSize);
    // Twelve equal bytes count as no id. The stored UUID is cleared, so a later ReConnectDevice
    // will not try.
    if (Id.count(Id.at(0)) == UUIDSize) {
        Buffer.clear();
        FUUIDCurrent.clear();
        return false;
    }
    FUUIDCurrent = Id;
    return true;
}
