#include "links/bootloader/bootloader.h"

#include "foundation/feedback/info_display.h"
#include "foundation/feedback/msg_dialogs.h"
#include "foundation/feedback/msg_log.h"
#include "foundation/tables/mcu_catalogue.h"
#include "foundation/util/stop_watch.h"
#include "foundation/util/string_format.h"

#include <QTimer>

#include <algorithm>
#include <exception>

namespace {

constexpr int LogDumpMax = 2048;
const QString InfNameCOM = QStringLiteral("COM");
const QString InfNameHID = QStringLiteral("HID");
// Catalogue ids by family: up to 0x8FFF ARM, then Atmel, above 0xDFFF SiLabs.
constexpr uint16_t LastARMCatalogueID = 0x8FFF;
constexpr uint16_t LastAtmelCatalogueID = 0xDFFF;
constexpr int RepeatedReadSize = 10;
// The fourth character of the signature is the bootloader revision.
constexpr int RevisionCharIndex = 3;

QString Hex2(uint8_t Value) {
    return FormatStr(QStringLiteral("%.2x"), {Value});
}

void LogCrcLine(uint16_t Crc) {
    LogAddNavy(QStringLiteral("$[") + Hex2(Crc & 0xFF) + QLatin1Char(' ') + Hex2(Crc >> 8) +
               QStringLiteral("] CRC"));
}

void LogCheckedCrcLine(uint16_t Received, uint16_t Computed) {
    LogCrcLine(Received);
    if (Received == Computed) {
        LogAddLnGreen(QStringLiteral(" OK"));
        return;
    }
    LogAddRed(QStringLiteral(" ERROR -> expected "));
    LogCrcLine(Computed);
    LogNewLine();
}

// The address as the log shows it: inside the setup area the device counts 3 bytes for every
// 4 on the wire.
int32_t LoggedAddress(int32_t Address, bool Is64K) {
    const int32_t Start = GetSetupSectionAddress(Is64K);
    if (Address >= Start && Address < GetSetupSectionEndAddress(Is64K))
        return Start + (Address - Start) / 3 * 4;
    return Address;
}

// Restores the progress display an inner operation borrowed.
struct TSavedDisplay {
    bool Active = false;
    bool Opened = false;
    int Position = 0;
    QString Text;
    TInfoMode Mode = TInfoMode::_waiting;
};

}  // namespace

TBootloader::TBootloader(QObject* AOwner, const QString& InterfName)
    : QObject(AOwner),
      FHeartBeatTimer(new QTimer(this)),
      FComPort(new TSerialPort(this, InterfName)),
      FLinker(new TFVT_USBLinker(this)),
      FInfName(InfNameCOM),
      FInterfaceName(InterfName) {
    FComPort->SetPort(QStringLiteral("COM1"));
    FComPort->SetBaudrate(BootloaderDefaultBaudrate);
    SetWriteTimeOut(BootloaderWriteTimeOutMs);
    SetReadTimeOut(BootloaderReadTimeOutMs);
    FHeartBeatTimer->setInterval(HeartBeatDefaultIntervalMs);
    connect(FHeartBeatTimer, &QTimer::timeout, this, &TBootloader::HeartBeatTimerTimer);
}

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

uint16_t TBootloader::DeviceIDConnected() const {
    return Connected() ? CatalogueMCUID() : 0;
}

int32_t TBootloader::FlashSize() const {
    return MCUInfos[FDeviceInfo.MCUidx].Flash;
}

int32_t TBootloader::FlashPageSize() const {
    return MCUInfos[FDeviceInfo.MCUidx].Page;
}

int32_t TBootloader::FlashSizeForApp() const {
    return FlashSize() > AppStartAddress ? FlashSize() - AppStartAddress : 0;
}

bool TBootloader::Is64K() const {
    return FlashSize() == Flash64K;
}

QString TBootloader::Port() const {
    return FFVTLinkerMode ? QString::fromLatin1(FVTPortName) : FComPort->Port();
}

void TBootloader::SetPort(const QString& Value) {
    if (FIsFVTPresent && Value == QLatin1String(FVTPortName)) {
        SetFVTLinkerMode(true);
        return;
    }
    if (FIsFVTPresent)
        SetFVTLinkerMode(false);
    FComPort->SetPort(Value);
}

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
        if (FLinker->DeviceCount() == 0)
            FLinker->EnumHidDevices();
        FLinker->Connect();
        Result = FLinker->Connected();
    }
    LogResult(Result);
    return Result;
}

bool TBootloader::ClosePort() {
    FIsHeartbeatOn = false;
    FHeartBeatTimer->stop();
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
        FLinker->EnumHidDevices();
        const bool Found = FLinker->DeviceCount() > 0;
        Changed = Changed || Found != FIsFVTPresent;
        FIsFVTPresent = Found;
    }
    return Changed;
}

bool TBootloader::GetComPortList(QStringList& List) const {
    FComPort->GetComPortList(List, true);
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
        Result = !Found.isEmpty() && Found == FLinker->DevicePath();
    } else {
        Result = FComPort->IsPortAvailable();
    }
    LogResume(Paused);
    return Result;
}

bool TBootloader::IsConnectedAndPortAvailable() {
    return Connected() && IsPortAvailable();
}

void TBootloader::SetReadTimeOut(int32_t ReadTotalConst) {
    const int32_t Value = std::max(ReadTotalConst, 1);
    if (FComPort->ReadTotalTimeoutConstant() != Value)
        FComPort->SetReadTotalTimeoutConstant(Value);
    FLinker->SetReadTotalTimeOut(Value);
}

int32_t TBootloader::GetReadTimeOut() const {
    return FFVTLinkerMode ? FLinker->ReadTotalTimeOut() : FComPort->ReadTotalTimeoutConstant();
}

void TBootloader::SetWriteTimeOut(int32_t Value) {
    FComPort->SetWriteTotalTimeoutConstant(std::max(Value, 0));
}

int32_t TBootloader::GetWriteTimeOut() const {
    return FComPort->WriteTotalTimeoutConstant();
}

// ---- Frames and replies --------------------------------------------------------------------

bool TBootloader::TransportOpen() const {
    return FFVTLinkerMode ? FLinker->Connected() : FComPort->Connected();
}

bool TBootloader::WriteFrame(const QByteArray& Frame) {
    if (FFVTLinkerMode)
        return FLinker->Write(Frame, static_cast<int>(Frame.size()), AllowLog()) == Frame.size();
    return FComPort->WriteBytes(Frame);
}

bool TBootloader::CheckEcho(const QByteArray& Frame) {
    const int32_t Saved = FComPort->ReadTotalTimeoutConstant();
    FComPort->SetReadTotalTimeoutConstant(2 * static_cast<int32_t>(Frame.size()) +
                                          EchoTimeOutOverheadMs);
    FComPort->ReadBytes(FLastEcho, static_cast<int>(Frame.size()));
    FComPort->SetReadTotalTimeoutConstant(Saved);
    return FLastEcho == Frame;
}

bool TBootloader::SendStr(const QByteArray& Str, bool WithCRC) {
    if (Str.isEmpty() || !TransportOpen())
        return false;
    FStartTime = GetTickCount();
    QByteArray Frame = Str;
    if (WithCRC) {
        LastOutCRC = StringCrc(Str);
        Frame = WithCrc(Str);
    }
    FLastEcho.clear();
    bool Ok = WriteFrame(Frame);
    if (!Ok) {
        FLastACK = BootAck::ERROR_COM_WRITE;
    } else if (!FFVTLinkerMode && FOneWire && !CheckEcho(Frame)) {
        FLastACK = BootAck::ERROR_COM_ECHO;
        FComPort->Clear();
        Ok = false;
    } else {
        FLastACK = BootAck::SUCCESS;
    }
    FEndTime = GetTickCount();
    LogSentFrame(Frame, WithCRC, Ok);
    return Ok;
}

void TBootloader::LogSentFrame(const QByteArray& Frame, bool WithCRC, bool Ok) {
    if (!LogIsOn())
        return;
    LogAddBlue(QStringLiteral(">") + FInfName + QStringLiteral(": "));
    LogBeginGroup();
    if (Ok) {
        LogAdd(QStringLiteral(">"));
        LogHexDump(Frame, AllowLog(), LogDumpMax);
        if (WithCRC) {
            LogCrcLine(LastOutCRC);
            LogNewLine();
        }
    } else {
        LogAdd(QStringLiteral(">: "));
        LogAddRed(QString::number(Frame.size()));
        LogAdd(QStringLiteral(" Bytes = "));
        LogHexDump(Frame, AllowLog(), LogDumpMax);
        if (FLastACK == BootAck::ERROR_COM_ECHO) {
            LogAddPurple(QStringLiteral("E: "));
            LogAdd(QString::number(FLastEcho.size()) + QStringLiteral(" Bytes = "));
            LogHexDump(FLastEcho, AllowLog(), LogDumpMax);
            if (WithCRC && FLastEcho.size() >= 2) {
                const auto At = [&](int I) { return static_cast<uint8_t>(FLastEcho.at(I)); };
                LogCrcLine(static_cast<uint16_t>(At(FLastEcho.size() - 2) | At(FLastEcho.size() - 1)
                                                                                << 8));
                LogNewLine();
            }
            LogAdd(QStringLiteral("Time elapsed (ms): "));
            LogAddLn(QString::number(FEndTime - FStartTime));
        }
    }
    LogEndGroup();
    if (Ok)
        LogAppendToLast(BootAckToText(FLastACK, true), LogColor::Green, 0);
    else
        LogAppendToLast(BootAckToText(FLastACK, true), LogColor::Red, 0);
}

QByteArray TBootloader::RecvString(int len) {
    QByteArray Result;
    if (FFVTLinkerMode)
        FLinker->Read(Result, len, AllowLog());
    else
        FComPort->ReadBytes(Result, len);
    return Result;
}

bool TBootloader::CheckStrACK(QByteArray& Input, int len, bool AddLogIndent) {
    (void)AddLogIndent;
    FLastACK = BootAck::NO_ANSWER;
    const int32_t Saved = GetReadTimeOut();
    const bool SignFrame = FLastCMD == BootCmd::CMD_BOOTSIGN;
    FStartTime = GetTickCount();
    if (SignFrame && !FFVTLinkerMode) {
        SetReadTimeOut(BootInfoFirstByteTimeOutMs);
        Input = RecvString(1);
        if (Input.size() == 1) {
            SetReadTimeOut(len + AckTimeOutByteOverheadMs);
            Input.append(RecvString(len - 1));
        }
    } else {
        SetReadTimeOut(CalcCMDAckTimeOut(len));
        Input = RecvString(len);
    }
    while (!Input.isEmpty() && Input.size() < len) {
        const QByteArray More = RecvString(RepeatedReadSize);
        LogAddLn(QStringLiteral("Repeated Read: ") + QString::number(More.size()));
        if (More.isEmpty())
            break;
        Input.append(More);
    }
    FEndTime = GetTickCount();
    const QByteArray Raw = Input;
    const TReplyVerdict Verdict = JudgeReply(Input, SignFrame, FLastCMD, FbrOK);
    FLastACK = Verdict.LastACK;
    if (!Raw.isEmpty() && Raw.size() >= 4 && !SignFrame)
        LastInCRC = Verdict.LastInCRC;
    LogReply(Raw, Verdict, SignFrame);
    if (GetReadTimeOut() != Saved)
        SetReadTimeOut(Saved);
    return Verdict.Ok;
}

void TBootloader::LogReply(const QByteArray& Raw, const TReplyVerdict& Verdict, bool SignFrame) {
    if (!LogIsOn())
        return;
    const QString Elapsed = QString::number(FEndTime - FStartTime);
    if (Raw.isEmpty()) {
        if (SignFrame && Loglevel <= 2)
            return;
        LogAdd(QStringLiteral("Time elapsed (ms): ") + Elapsed);
        LogAdd(QStringLiteral(" ACK: "));
        LogAddLnFuchsia(BootAckToText(Verdict.LastACK, false));
        return;
    }
    LogAddMaroon(SignFrame ? QStringLiteral("<BOOLOADER ANSWER: ")
                           : QStringLiteral("<") + FInfName + QStringLiteral(": "));
    LogBeginGroup();
    LogHexDump(Raw, AllowLog(), LogDumpMax);
    if (Verdict.Fault == TReplyFault::WrongCrc || (Raw.size() >= 4 && !SignFrame))
        LogCheckedCrcLine(Verdict.ReceivedCRC, Verdict.LastInCRC);
    if (Verdict.Fault == TReplyFault::WrongCrc)
        LogAddLnRed(QStringLiteral("Wrong CRC of received String"));
    if (Verdict.Fault == TReplyFault::WrongSize)
        LogAddLnRed(QStringLiteral("Wrong Size of received String"));
    LogAdd(QStringLiteral("ACK: "));
    LogAddLnFuchsia(BootAckToText(Verdict.LastACK, false));
    LogAddLn(QStringLiteral("Time elapsed (ms): ") + Elapsed);
    LogEndGroup();
    LogAppendToLast(QString::number(Raw.size()), LogColor::Red, 0);
    LogAppendToLast(QStringLiteral(" Bytes "), LogColor::Blue, 0);
    LogAppendToLast(BootAckToText(Verdict.LastACK, true), LogColor::Fuchsia, 0);
}

bool TBootloader::CheckAck() {
    QByteArray Input;
    return CheckStrACK(Input, 1, true);
}

int32_t TBootloader::CalcCMDAckTimeOut(int32_t BytesToGet) const {
    return CalcAckTimeOut(FLastCMD, FLastBuffSendSize, BytesToGet, FFVTLinkerMode);
}

// ---- Commands ------------------------------------------------------------------------------

bool TBootloader::SendCMD_Param(uint8_t aCMD, uint8_t aParam) {
    TExchangeScope Exchange(*this);
    FLastCMD = aCMD;
    FLastCMDParam = aParam;
    LogAddNavy(CmdToText(aCMD, FDeviceBrand));
    LogAddPurple(QStringLiteral("[$") + Hex2(aParam) + QStringLiteral("]"));
    LogBeginGroup();
    bool Result = false;
    try {
        Result = SendStrCRC(TwoByteCommandFrame(aCMD, aParam));
        if (Result && !CMDNeedsNoACK(aCMD) && CMDNeedsSimpleACK(aCMD))
            Result = CheckAck();
    } catch (const std::exception&) {
        Result = false;
    }
    LogEndGroup();
    LogResult(Result);
    return Result;
}

bool TBootloader::SendCMDRun(bool RestartBootloader) {
    return SendCMD_Param(BootCmd::CMD_RUN,
                         RestartBootloader ? RunParamRestartBootloader : RunParamStartApp);
}

bool TBootloader::SendCMDProgramFlash(uint8_t RepeatCount) {
    return SendCMD_Param(BootCmd::CMD_PROG_FLASH, RepeatCount);
}

bool TBootloader::SendCMDEraseFlash(uint8_t /*PageCount*/) {
    return SendCMD_Param(BootCmd::CMD_ERASE_FLASH, 1);
}

bool TBootloader::SendCMDFlashRead(uint8_t BytesToRead) {
    return SendCMD_Param(BootCmd::CMD_READ_FLASH, BytesToRead);
}

bool TBootloader::SendCMDVerifyFlashArm(uint8_t RepeatCount) {
    return SendCMD_Param(BootCmd::CMD_VERIFY_FLASH, RepeatCount);
}

bool TBootloader::SendCMDKeepAlive() {
    return SendCMD_Param(BootCmd::CMD_KEEP_ALIVE, 0);
}

bool TBootloader::SendCMDSetAddress(int32_t iAddress) {
    TExchangeScope Exchange(*this);
    FLastCMD = BootCmd::CMD_SET_ADDRESS;
    LogAdd(CmdToText(FLastCMD, FDeviceBrand));
    LogAdd(FormatStr(QStringLiteral(" ($%.4x) : "), {LoggedAddress(iAddress, Is64K())}));
    LogBeginGroup();
    const bool Result = SendStrCRC(SetAddressFrame(static_cast<uint32_t>(iAddress))) && CheckAck();
    LogEndGroup();
    LogResult(Result);
    return Result;
}

bool TBootloader::SendCMDSetBuffer(uint8_t Option, const QByteArray& BuffStr) {
    TExchangeScope Exchange(*this);
    FLastCMD = BootCmd::CMD_SET_BUFFER;
    FLastBuffSendSize = 0;
    const int32_t Length = static_cast<int32_t>(BuffStr.size());
    if (Length > FDeviceInfo.BuffersizeForData) {
        CloseInfo(true);
        ShowErrorAndAbort(FormatStr(QStringLiteral("Length of data exeeds buffer size: %d > %d"),
                                    {Length, FDeviceInfo.BuffersizeForData}));
    }
    LogAdd(CmdToText(FLastCMD, FDeviceBrand));
    LogAdd(QStringLiteral("[$") + Hex2(Option) + QStringLiteral("]"));
    LogAdd(QStringLiteral("(") + QString::number(Length) + QStringLiteral(") : "));
    LogBeginGroup();
    bool Result = SendStrCRC(SetBufferHeaderFrame(Option, static_cast<uint16_t>(Length)));
    if (Result && FDeviceBrand != TFirmwareBrand::_BrandVorlek32) {
        QByteArray Reply;
        CheckStrACK(Reply, 1, true);
        Result = FLastACK == BootAck::NO_ANSWER;
    }
    if (Result) {
        Result = SendStrCRC(BuffStr);
        if (Result) {
            FLastBuffSendSize = Length;
            Result = CheckAck();
        }
    }
    LogEndGroup();
    LogResult(Result);
    return Result;
}

void TBootloader::ClearDeviceInfo() {
    FMCUIdRaw = 0;
    FBootloaderRev = 0;
    FDeviceInfo = TDeviceInfo();
}

bool TBootloader::SendCMDBootInitAndSign(const QByteArray& ABootSign) {
    TExchangeScope Exchange(*this);
    ClearDeviceInfo();
    // Every attempt learns the success code anew: a stray byte of a failed attempt must not
    // decide how the next one is judged.
    FbrOK = 0;
    FLastCMD = BootCmd::CMD_RUN;
    LastOutCRC = 0;
    LogAddLn(QStringLiteral("CMD_RUN"));
    if (!SendStrCRC(TwoByteCommandFrame(BootCmd::CMD_RUN, RunParamRestartBootloader)))
        return false;
    const int64_t Sent = GetTickCount();
    if (!FFVTLinkerMode) {
        const int32_t Saved = GetReadTimeOut();
        SetReadTimeOut(CalcCMDAckTimeOut(1));
        RecvString(1);
        SetReadTimeOut(Saved);
    }
    const int64_t Left = BootInitPauseMs - (GetTickCount() - Sent);
    if (Left > 0)
        SleepMs(static_cast<int>(Left));
    FLastCMD = BootCmd::CMD_BOOTSIGN;
    LogAddLn(QStringLiteral("CMD_BOOTSIGN"));
    if (!SendStr(SignFrame(ABootSign), false))
        return false;
    return CheckStrACK(FBootstartAnswer, FSizeOfBootInfo, false);
}

bool TBootloader::SendCMDBootstart(const QByteArray& ABootSign) {
    if (FComPort->Connected())
        FComPort->Clear();
    const bool Paused = Loglevel <= 2 && !FFVTLinkerMode && LogPause();
    LogAdd(QStringLiteral("BOOTSTART"));
    LogBeginGroup();
    const bool Result = SendCMDBootInitAndSign(ABootSign);
    LogEndGroup();
    LogResult(Result);
    LogResume(Paused);
    return Result;
}

bool TBootloader::ParseBootInfo(const QByteArray& Info) {
    ClearDeviceInfo();
    bool Result = false;
    try {
        TBootInfoRecord Record;
        Result = DecodeBootInfo(Info, Record);
        FDeviceInfo = Record.Info;
        if (Record.brOK != 0)
            FbrOK = Record.brOK;
        FMCUIdRaw = Record.MCUIdRaw;
    } catch (const std::exception&) {
        Result = false;
    }
    FDeviceBrand = TFirmwareBrand::_BrandNone;
    return Result;
}

// ---- Connect -------------------------------------------------------------------------------

bool TBootloader::Connect(int32_t ReconnectWaitTime) {
    FConnectAborted = false;
    if (Connected())
        return true;
    if (FStatus == TBootloaderStatus::stConnecting)
        return false;
    TExchangeScope Exchange(*this);
    int32_t Pause = ConnectPauseMs;
    int32_t FailedLimit = -1;  // unlimited: only the user's cancel ends the attempts
    if (FFVTLinkerMode) {
        FailedLimit = ConnectFVTFailedLimit;
    } else if (ReconnectWaitTime > 0) {
        Pause = ReconnectWaitTime;
        FailedLimit = ConnectRetryFailedLimit;
    }
    FDeviceBrand = TFirmwareBrand::_BrandNone;
    FbrOK = 0;
    ClearDeviceInfo();
    bool DisplayOpened = false;
    if (FailedLimit < 0 && !GetUseLegacyInfoDlg())
        DisplayOpened = ShowInfo(ConnectDisplayMax, QString(), TInfoMode::_waitingCancel);
    if (!OpenPort()) {
        CloseInfo(DisplayOpened);
        Disconnect();
        return false;
    }
    SetStatus(TBootloaderStatus::stConnecting);
    LogAddLn(QStringLiteral("Waiting for Device:"));
    bool Aborted = false;
    const bool Good = SignOnLoop(Pause, FailedLimit, Aborted, DisplayOpened);
    CloseInfo(DisplayOpened);
    if (Aborted) {
        LogAddLnRed(QStringLiteral("ABORTED"));
        Disconnect();
        return false;
    }
    if (!Good)
        return false;
    return JudgeConnectedDevice();
}

bool TBootloader::SignOnLoop(int32_t Pause, int32_t FailedLimit, bool& Aborted,
                             bool& DisplayOpened) {
    int32_t Failed = 0;
    for (;;) {
        const bool Good = SendCMDBootstart(FBootsign) && ParseBootInfo(FBootstartAnswer);
        if (Good) {
            LogAddLnGreen(QStringLiteral("OK: ") + GetMCUName(CatalogueMCUID()));
            return true;
        }
        LogAddLnRed(QStringLiteral("BOOTINFO WRONG"));
        ++Failed;
        if (FailedLimit < 0 && Failed == 2) {
            const QString Text = QStringLiteral("Please connect ESC and power up.");
            if (InfoIsActive())
                InfoSetText(Text);
            else
                DisplayOpened =
                    ShowInfo(ConnectDisplayMax, Text, TInfoMode::_waitingCancel) || DisplayOpened;
        }
        if (FailedLimit >= 0 && Failed > FailedLimit) {
            Disconnect();
            LogAddLnRed(QStringLiteral("FAILED"));
            return false;
        }
        if (InfoWaitMs(Pause, InfoIsActive(), Loglevel > 3)) {
            FConnectAborted = true;
            Aborted = true;
            return false;
        }
    }
}

bool TBootloader::JudgeConnectedDevice() {
    FBootloaderRev = static_cast<uint8_t>(FDeviceInfo.BootloaderInformation.at(RevisionCharIndex));
    const uint16_t ID = CatalogueMCUID();
    bool Supported = false;
    if (ID == 0) {
        FDeviceBrand = TFirmwareBrand::_BrandNone;
    } else if (ID > LastAtmelCatalogueID) {
        FDeviceBrand = TFirmwareBrand::_BrandSiLabs;
    } else if (ID > LastARMCatalogueID) {
        FDeviceBrand = TFirmwareBrand::_BrandAtmel;
    } else if (IsVorlek32BootloaderRev(FBootloaderRev)) {
        FDeviceBrand = TFirmwareBrand::_BrandVorlek32;
        Supported = true;
    } else {
        FDeviceBrand = TFirmwareBrand::_BrandNone;
    }
    LogDeviceBlock();
    if (!Supported) {
        Disconnect();
        return false;
    }
    SetStatus(TBootloaderStatus::stConnected);
    if (FOnConnect)
        FOnConnect(this, FDeviceInfo);
    return true;
}

void TBootloader::LogDeviceBlock() {
    if (!LogIsOn())
        return;
    const auto Line = [](const QString& Name, const QString& Value) {
        LogAdd(Name);
        LogAddLnBlue(Value);
    };
    const TMCUInfo& MCU = MCUInfos[FDeviceInfo.MCUidx];
    LogBeginGroup();
    Line(QStringLiteral("Connection:      "),
         !FFVTLinkerMode && FOneWire ? QStringLiteral("1-Wire") : QStringLiteral("2-Wire"));
    Line(QStringLiteral("Device name:     "), QString::fromLatin1(MCU.DeviceName));
    Line(QStringLiteral("MCU ID:          "),
         FormatStr(QStringLiteral("$%.4x"), {MCU.ID != 0 ? MCU.ID : FMCUIdRaw}));
    if (MCU.ID != 0) {
        Line(QStringLiteral("SRAM size:       "), QString::number(MCU.SRAM));
        if (MCU.EEPROM > 0)
            Line(QStringLiteral("EEPROM size:     "), QString::number(MCU.EEPROM));
        Line(QStringLiteral("FLASH size:      "), QString::number(MCU.Flash));
        Line(QStringLiteral("FLASH page size: "), QString::number(MCU.Page));
        Line(QStringLiteral("FLASH size app:  "), QString::number(FlashSizeForApp()));
    }
    Line(QStringLiteral("Buffersize:      "), QString::number(FDeviceInfo.BuffersizeForData));
    Line(QStringLiteral("Bootloader pages:"), QString::number(FDeviceInfo.BootloaderPages));
    Line(QStringLiteral("Bootloader rev.: "), QString::number(FDeviceInfo.BootloaderVersion));
    const auto YesNo = [](bool Value) {
        return Value ? QStringLiteral("Yes") : QStringLiteral("No");
    };
    if (FDeviceInfo.CryptSupported) {
        Line(QStringLiteral("Cryptography:    "), YesNo(true));
        Line(QStringLiteral("FLASH encrypted: "), YesNo(FDeviceInfo.FLASH_Encrypted));
        Line(QStringLiteral("EEPROM encrypted:"), YesNo(FDeviceInfo.EEPROM_Encrypted));
    }
    if (FDeviceInfo.VersioningSupported) {
        Line(QStringLiteral("Versioning:      "), YesNo(true));
        Line(QStringLiteral("Software ver.:   "), SoftwareVersionText(FDeviceInfo));
    }
    Line(QStringLiteral("Bootloader info: "),
         QString::fromLatin1(FDeviceInfo.BootloaderInformation));
    LogEndGroup();
}

// ---- Flash transfers -----------------------------------------------------------------------

bool TBootloader::ReadBlock(uint32_t Address, int Count, QByteArray& Block, bool& Broken) {
    const int Attempts = FFVTLinkerMode ? 1 : TransferAttempts;
    for (int Attempt = 1; Attempt <= Attempts; ++Attempt) {
        if (Attempt > 1)
            InfoSetText(
                FormatStr(QStringLiteral("Reading Flash (Blocks repeated #%d)..."), {Attempt - 1}));
        if (SendCMDSetAddress(static_cast<int32_t>(Address)) &&
            SendCMDFlashRead(ReadCountParam(Count)) &&
            CheckStrACK(Block, Count + ReadReplyOverhead, true) && Block.size() == Count)
            return true;
        if (FFVTLinkerMode && FLastACK == BootAck::ERROR_COM_WRITE)
            Broken = true;
    }
    return false;
}

bool TBootloader::ReadFlash(QByteArray& Buff, uint16_t StartAddress, uint16_t NumBytes,
                            int32_t& BlockSize) {
    Buff.clear();
    BlockSize = 0;
    if (!Connected())
        return false;
    TExchangeScope Exchange(*this);
    const bool InSetupArea = StartAddress >= GetSetupSectionAddress(Is64K()) &&
                             StartAddress < GetSetupSectionEndAddress(Is64K());
    int32_t Block = NumBytes;
    if (!FFVTLinkerMode) {
        Block = std::min(Block, FComPort->MTU_RX_Size() - ReadReplyOverhead);
        // Fewer than 8 bytes go in one block; rounding down would leave none.
        if (Block >= BlockAlign)
            Block = Block / BlockAlign * BlockAlign;
    }
    Block = std::min(Block, ReadBlockMax);
    if (Block < NumBytes)
        BlockSize = Block;
    const bool Opened = ShowInfo(NumBytes, QStringLiteral("Reading Flash..."), TInfoMode::_progress,
                                 NumBytes > ShowProgressAbove);
    uint32_t Address = StartAddress;
    int32_t Offset = 0;
    int32_t Reconnects = 0;
    bool Broken = false;
    while (Offset < NumBytes && Block > 0) {
        const int32_t Count = std::min(Block, NumBytes - Offset);
        InfoSetText(QStringLiteral("Reading Flash..."));
        QByteArray Data;
        if (ReadBlock(Address, Count, Data, Broken)) {
            Buff.append(Data);
            Address += static_cast<uint32_t>(InSetupArea ? Count / 4 * 3 : Count);
            Offset += Count;
            InfoAddProgress(Count);
            Reconnects = 0;
            continue;
        }
        if (Reconnects < ReconnectsPerBlock && !Broken) {
            ++Reconnects;
            if (ReConnectDevice())
                continue;
        }
        break;
    }
    CloseInfo(Opened);
    return Buff.size() == NumBytes;
}

bool TBootloader::WriteBlock(uint32_t Address, const QByteArray& Block) {
    for (int Attempt = 1; Attempt <= TransferAttempts; ++Attempt) {
        if (Attempt > 1)
            InfoSetText(
                FormatStr(QStringLiteral("Writing Flash (Blocks repeated #%d)..."), {Attempt - 1}));
        if (SendCMDSetAddress(static_cast<int32_t>(Address)) && SendCMDSetBuffer(0, Block) &&
            SendCMDProgramFlash(1))
            return true;
        if (FFVTLinkerMode && FLastACK == BootAck::ERROR_COM_WRITE)
            break;
    }
    return false;
}

bool TBootloader::WriteFlashARM(int32_t StartAddress, const QByteArray& BuffStr) {
    if (!Connected())
        return false;
    TExchangeScope Exchange(*this);
    const int32_t Length = static_cast<int32_t>(BuffStr.size());
    const int32_t Block = std::max(FDeviceInfo.BuffersizeForData, 1);
    const bool Opened = ShowInfo(Length, QStringLiteral("Writing Flash ..."), TInfoMode::_progress,
                                 Length > ShowProgressAbove);
    int32_t Offset = 0;
    int32_t Reconnects = 0;
    while (Offset < Length) {
        const QByteArray Chunk = BuffStr.mid(Offset, Block);
        InfoSetText(QStringLiteral("Writing Flash ..."));
        if (WriteBlock(static_cast<uint32_t>(StartAddress + Offset), Chunk)) {
            Offset += static_cast<int32_t>(Chunk.size());
            InfoAddProgress(static_cast<int>(Chunk.size()));
            Reconnects = 0;
            continue;
        }
        if (!FFVTLinkerMode && Reconnects < ReconnectsPerBlock) {
            ++Reconnects;
            if (ReConnectDevice())
                continue;
        }
        break;
    }
    CloseInfo(Opened);
    const bool Result = Offset == Length;
    if (!Result)
        ShowErrorMsg(QStringLiteral("Error writing flash!"));
    return Result;
}

bool TBootloader::VerifyBlock(uint32_t Address, const QByteArray& Block, int Retries, bool Verbose,
                              bool& Cancelled, bool& NoAnswerOnVerify) {
    int Score = 0;
    int Failed = 0;
    int Attempt = 0;
    do {
        ++Attempt;
        if (Attempt > 1) {
            if (Verbose)
                InfoSetText(FormatStr(QStringLiteral("Verifying Flash (Blocks repeated #%d)..."),
                                      {Failed}));
            SleepMs(VerifyRetryPauseMs);
        }
        bool Ok = SendCMDSetAddress(static_cast<int32_t>(Address)) && SendCMDSetBuffer(0, Block);
        NoAnswerOnVerify = false;
        if (Ok) {
            Ok = SendCMDVerifyFlashArm(1);
            NoAnswerOnVerify = !Ok && FLastACK == BootAck::NO_ANSWER;
        }
        if (Ok) {
            ++Score;
        } else {
            Score -= 2;
            ++Failed;
            if (FFVTLinkerMode && FLastACK == BootAck::ERROR_COM_WRITE)
                break;
        }
        if (InfoIsActive())
            Cancelled = InfoCancelled();
    } while (Score <= 0 && Failed <= Retries && !Cancelled);
    return Score > 0;
}

bool TBootloader::VerifyFlashARM(int32_t StartAddress, const QByteArray& BuffStr,
                                 bool* PUserAborted, bool Verbose) {
    if (!Connected())
        return false;
    TExchangeScope Exchange(*this);
    const int Retries = Verbose ? VerifyRetries : 0;
    const int32_t Length = static_cast<int32_t>(BuffStr.size());
    const int32_t Block = std::max(FDeviceInfo.BuffersizeForData, 1);
    bool Opened = false;
    if (Verbose)
        Opened = ShowInfo(Length, QStringLiteral("Verifying Flash ..."),
                          PUserAborted ? TInfoMode::_progressCancel : TInfoMode::_progress,
                          Length > ShowProgressAbove);
    bool Cancelled = false;
    int32_t Offset = 0;
    int32_t Reconnects = 0;
    while (Offset < Length && !Cancelled) {
        const QByteArray Chunk = BuffStr.mid(Offset, Block);
        bool NoAnswerOnVerify = false;
        if (VerifyBlock(static_cast<uint32_t>(StartAddress + Offset), Chunk, Retries, Verbose,
                        Cancelled, NoAnswerOnVerify)) {
            Offset += static_cast<int32_t>(Chunk.size());
            InfoAddProgress(static_cast<int>(Chunk.size()));
            Reconnects = 0;
            continue;
        }
        if (!NoAnswerOnVerify && Verbose && Reconnects < Retries && !Cancelled && !FFVTLinkerMode) {
            ++Reconnects;
            if (ReConnectDevice())
                continue;
        }
        break;
    }
    const bool Result = Offset == Length;
    if (!Result && !Cancelled && Verbose)
        ShowErrorMsg(QStringLiteral("Error verifying flash!"));
    CloseInfo(Opened);
    if (PUserAborted)
        *PUserAborted = Cancelled;
    return Result;
}

// ---- Reconnect and unique id ---------------------------------------------------------------

bool TBootloader::ReConnectDevice() {
    // The unique-id read below may fail and ask for a reconnect itself.
    if (FReconnecting || FUUIDCurrent.size() != UUIDLength)
        return false;
    struct TReconnectingFlag {
        bool& Flag;
        explicit TReconnectingFlag(bool& Value) : Flag(Value) { Flag = true; }
        ~TReconnectingFlag() { Flag = false; }
    } Reconnecting(FReconnecting);
    TExchangeScope Exchange(*this);
    TSavedDisplay Saved;
    Saved.Active = InfoIsActive();
    if (Saved.Active) {
        Saved.Position = InfoGetProgress();
        Saved.Text = InfoGetText();
        Saved.Mode = InfoGetMode();
        InfoSetMode(TInfoMode::_waiting);
    } else {
        Saved.Opened = ShowInfo(100, QString(), TInfoMode::_waiting);
    }
    const bool Result = ReConnectSteps(Saved.Text);
    if (Saved.Active) {
        InfoSetProgress(Saved.Position);
        InfoSetText(Saved.Text);
        InfoSetMode(Saved.Mode);
    } else {
        CloseInfo(Saved.Opened);
    }
    LogAdd(QStringLiteral("Trying to reconnect device:"));
    LogResult(Result);
    return Result;
}

bool TBootloader::ReConnectSteps(const QString& SavedText) {
    const QByteArray RememberedUUID = FUUIDCurrent;
    const uint16_t RememberedID = CatalogueMCUID();
    const uint8_t RememberedRev = FBootloaderRev;
    if (IsPortAvailable() && SendCMDKeepAlive())
        return true;
    for (int Count = 1; Count <= ReopenPortTries && !IsPortAvailable(); ++Count) {
        InfoSetText(FormatStr(QStringLiteral("%s...Re-open Port...#%d"), {SavedText, Count}));
        SleepMs(ReopenPortStepMs);
        InfoAddProgress(1);
        if (InfoCancelled())
            break;
    }
    FComPort->Close();
    if (Connected())
        SetStatus(TBootloaderStatus::stLostConnection);
    if (!IsPortAvailable())
        return false;
    bool Reconnected = false;
    for (int Count = 1; Count <= ReconnectTries && !Reconnected; ++Count) {
        InfoSetText(
            FormatStr(QStringLiteral("%s...Re-connecting device...#%d"), {SavedText, Count}));
        Reconnected = Connect(ReconnectWaitMs);
        if (FConnectAborted)
            break;
    }
    return Reconnected && IsSameDevice(RememberedUUID, RememberedID, RememberedRev);
}

bool TBootloader::IsSameDevice(const QByteArray& RememberedUUID, uint16_t RememberedID,
                               uint8_t RememberedRev) {
    QByteArray UUID;
    const bool Same = CatalogueMCUID() == RememberedID && FBootloaderRev == RememberedRev &&
                      ReadDeviceUUID_Bytes(UUID) && UUID.left(UUIDLength) == RememberedUUID;
    if (!Same) {
        // Another ESC answered: the transfer must not go on with it, and a later reconnect
        // still looks for the ESC it started with.
        Disconnect();
        FUUIDCurrent = RememberedUUID;
    }
    return Same;
}

bool TBootloader::ReadDeviceUUID_Bytes(QByteArray& UUID) {
    int32_t BlockSize = 0;
    const uint16_t Address = MCUInfos[FDeviceInfo.MCUidx].UUIDAddress;
    if (ReadFlash(UUID, Address, UUIDReadLength, BlockSize) && UUID.size() == UUIDReadLength &&
        !BytesAllEqual(UUID.left(UUIDLength), static_cast<uint8_t>(UUID.at(0)))) {
        FUUIDCurrent = UUID.left(UUIDLength);
        return true;
    }
    UUID.clear();
    FUUIDCurrent.clear();
    return false;
}

// ---- 1-wire detection ----------------------------------------------------------------------

bool TBootloader::Detect1WireCon() {
    if (FFVTLinkerMode)
        return false;
    if (FStatus >= TBootloaderStatus::stConnecting) {
        LogAdd(QStringLiteral("Detect 1-Wire Connection:"));
        LogAddLn(QStringLiteral("Port in use"));
        return false;
    }
    if (!FComPort->Connected()) {
        CloseInfo(true);
        ShowErrorMsg(FormatStr(
            QStringLiteral("Test of the 1-Wire connection failed.\n\nThe port is not open.%s"),
            {QString()}));
        return false;
    }
    TExchangeScope Exchange(*this);
    LogAdd(QStringLiteral("Check 1-Wire Connection:"));
    const bool OldOneWire = FOneWire;
    bool Result = false;
    QString ErrorText;
    try {
        FComPort->Clear();
        FOneWire = true;
        if (SendCMDRun(true)) {
            Result = true;
        } else if (FLastACK == BootAck::ERROR_COM_ECHO) {
            FOneWire = false;
            Result = true;
        } else {
            FOneWire = OldOneWire;
        }
    } catch (const std::exception&) {
        FOneWire = OldOneWire;
        ErrorText = QLatin1Char('\n') + FComPort->LastErrorMsg();
    }
    LogResult(Result);
    if (Result) {
        LogAddLn(FOneWire ? QStringLiteral("1-wire") : QStringLiteral("2-wire"));
    } else {
        CloseInfo(true);
        ShowErrorMsg(
            FormatStr(QStringLiteral("Test of the 1-Wire connection failed.\n%s"), {ErrorText}));
    }
    return Result;
}

// ---- Keep-alive ----------------------------------------------------------------------------

int64_t TBootloader::WaitForHeartBeatHandler() {
    const int64_t Start = GetTickCount();
    while (FHeartBeatTimerBusy && GetTickCount() - Start <= HeartBeatBusyWaitMs)
        SleepMs(HeartBeatBusyStepMs);
    return GetTickCount() - Start;
}

void TBootloader::HeartbeatOn() {
    int64_t Waited = 0;
    if (!FIsHeartbeatOn) {
        FHeartBeatTimer->stop();
        Waited = WaitForHeartBeatHandler();
        FHeartBeatTimer->setInterval(FHeartBeatInterval);
        FHeartBeatTimer->start();
    }
    FIsHeartbeatOn = true;
    if (Loglevel >= 3)
        LogAddLn(FormatStr(QStringLiteral("HeartbeatOn %d ms "), {Waited}));
}

void TBootloader::HeartbeatOff() {
    int64_t Waited = 0;
    if (FIsHeartbeatOn) {
        FHeartBeatTimer->stop();
        Waited = WaitForHeartBeatHandler();
    }
    FIsHeartbeatOn = false;
    if (Loglevel >= 3)
        LogAddLn(FormatStr(QStringLiteral("HeartbeatOff %d ms "), {Waited}));
}

void TBootloader::HeartBeatTimerTimer() {
    if (FHeartBeatTimerBusy)
        return;
    // A tick that arrives while frames are being exchanged (a transfer pumping events) must not
    // put a frame of its own between them; it waits for the next interval.
    if (FExchangeDepth > 0)
        return;
    FHeartBeatTimerBusy = true;
    const bool Paused = Loglevel <= 3 && LogPause();
    FHeartBeatTimer->stop();
    try {
        if (Connected()) {
            if (IsConnectedAndPortAvailable() && SendCMDKeepAlive()) {
                if (FIsHeartbeatOn)
                    FHeartBeatTimer->start();
            } else {
                ClosePort();
                SetStatus(TBootloaderStatus::stLostConnection);
            }
        }
    } catch (...) {
        // A keep-alive tick must never end the program; the next user action meets the fault.
    }
    LogResume(Paused);
    FHeartBeatTimerBusy = false;
}
