#include "links/fourway/uni_serial_interface.h"

#include "foundation/feedback/info_display.h"
#include "foundation/feedback/msg_dialogs.h"
#include "foundation/feedback/msg_log.h"
#include "foundation/lang_res.h"
#include "foundation/store/main_ini_file.h"
#include "foundation/util/stop_watch.h"
#include "foundation/util/string_format.h"
#include "foundation/settings/vorlek.h"
#include "links/common/full_write_steps.h"
#include "links/serial/serial_port.h"

#include <QTimer>

#include <algorithm>

namespace {

constexpr char OwnPortIntfName[] = "4-way Interface";
// A port name no device has, so no port is selected until an owner selects one.
constexpr char UnselectedPortName[] = "COM1";
constexpr char Vorlek32IntfPref[] = "imVorlek32_VKB: ";

// Engine.
constexpr int MaxSends = 4;
constexpr int MaxReconnectFailures = 3;
constexpr int EchoDrainBytes = 512;
constexpr int ReplyDrainBytes = 1024;
constexpr int32_t MinReadTimeoutMs = 1;
constexpr int32_t ClearReadTimeoutMs = 500;
constexpr int32_t ClearWriteTimeoutMs = 3000;
constexpr int ProbeAnswerSize = 9;
constexpr uint8_t ListenByte = 0xFF;
constexpr int ListenByteCount = 4;
constexpr int FrameLogDumpLoglevel = 2;
constexpr int FrameLogShortDump = 16;
constexpr int FrameLogLongDump = 2048;
// The wait for a single-ESC interface's ESC to be plugged in and powered.
constexpr int64_t InitFlashPlugWaitMs = 25000;
constexpr int InitFlashPlugProgressMax = 100;

// Interface gates.
constexpr uint8_t LastOutdatedProtocolVersion = 106;
constexpr uint16_t InterfaceVersionLimitArdu = 20000;
constexpr uint16_t InterfaceVersionLimitAdapter = 20004;
constexpr int MultiEscNameMarkMaxPos = 2;  // "m" as first or second character

// ESC connection.
constexpr int InitFlashReplySize = 4;
constexpr uint8_t LastInvalidBootloaderRev = 49;
constexpr uint16_t LastArmCatalogueId = 0x8FFF;
constexpr uint16_t LastAtmelCatalogueId = 0xDFFF;
constexpr int32_t ConnectWaitFirstMs = 100;
constexpr int32_t ConnectWaitShortMs = 500;
constexpr int32_t ConnectWaitLongMs = 5000;
constexpr int FirstLongWaitAttempt = 5;
constexpr int ReconnectAttempts = 5;
constexpr int32_t ReconnectWaitMs = 6000;
constexpr int UUIDReadSize = 16;
constexpr int UUIDSize = 12;

// Keep-alive.
constexpr int32_t HeartbeatPortOnlyIntervalMs = 100;
constexpr int HeartbeatWaitStepMs = 100;
constexpr int64_t HeartbeatWaitMaxMs = 2000;
constexpr int HeartbeatLogLoglevel = 3;

// Flash.
constexpr uint16_t FlashAppStartAddress = 8192;
constexpr uint32_t AddressSpaceSize = 0x10000;
constexpr int MaxBlock = FourWayMaxParams;
constexpr int ReadBlockMtuReserve = 8;
constexpr int ReadBlockGranule = 8;
constexpr int32_t MTU_RX_Max = 264;
constexpr int32_t MTU_RX_PausedLogMax = 263;
constexpr int32_t MTU_RX_LowerMin = 33;
constexpr int32_t MTU_RX_Step128From = 129;
constexpr int32_t MTU_RX_Step64From = 65;
constexpr int ReadAttempts = 2;
constexpr int WriteAttempts = 2;
constexpr int VerboseVerifyAttempts = 4;
constexpr int PageEraseProgDivisor = 10;
constexpr int PageEraseUnitShift = 10;
constexpr uint8_t PageEraseUnitMask = 0x3F;
constexpr uint8_t SelfErasingBootloaderRevAbove = 101;
// Rounds of erase and write of the setup section while the ESC keeps being reconnected.
constexpr int SetupWriteRounds = 3;

const char* const rsPleaseConnectEsc =
    "Please connect ESC in the next 15 seconds and power up (cycle power)";

QString Hex4(uint32_t Value) {
    return FormatStr("$%.4x", {Value});
}

bool IsWriteCmd(TSerialInterfaceCmd_ID Cmd) {
    return Cmd == _DeviceEraseAll || Cmd == _DevicePageErase || Cmd == _DeviceWrite ||
           Cmd == _DeviceWriteEEprom;
}

bool IsFlashCmd(TSerialInterfaceCmd_ID Cmd) {
    return Cmd == _DeviceEraseAll || Cmd == _DevicePageErase || Cmd == _DeviceRead ||
           Cmd == _DeviceWrite || Cmd == _DeviceVerify;
}

bool IsResendAck(TAckErrorCode Ack) {
    return Ack == ACK_I_INVALID_PACKAGE || Ack == ACK_I_INVALID_CRC || Ack == ACK_I_UNKNOWN_ERROR;
}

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
    FHeartBeatTimer = new QTimer();
    FHeartBeatTimer->setInterval(FHeartBeatInterval);
    connect(FHeartBeatTimer, &QTimer::timeout, this, &TUniSerialInterface::DoHeartbeat);
    SetInterfaceMode(imVorlek32_VKB, false, true);
    Clear();
}

TUniSerialInterface::~TUniSerialInterface() {
    try {
        HeartbeatOff();
        FOnDeviceDataFlow = nullptr;
        FOnInterfaceConnectionLost = nullptr;
        DisconnectInterface();
    } catch (...) {
        // A link going away has no one left to tell.
    }
    delete FHeartBeatTimer;
    if (FSharedPort)
        FComPort = nullptr;
}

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
    FComPort->SetReadTotalTimeoutConstant(ClearReadTimeoutMs);
    FComPort->SetWriteTotalTimeoutConstant(ClearWriteTimeoutMs);
    FInterfaceModeDetected = imVorlek32_VKB;
}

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
    FComPort->SetBaudrate(FSharedPort ? Value : FourWayAdapterBaudrate);
}

int32_t TUniSerialInterface::FlashSizeForApp() const {
    return FDeviceConnected ? FMCUInfo.Flash - FlashAppStartAddress : 0;
}

int32_t TUniSerialInterface::PortCount() const {
    return FComPort->PortCount();
}

int32_t TUniSerialInterface::PortIndex() const {
    return FComPort->PortIndex();
}

void TUniSerialInterface::SetPortIndex(int32_t Value) {
    DisconnectInterface();
    FComPort->SetPortIndex(Value);
}

QString TUniSerialInterface::Port() const {
    return FComPort->Port();
}

void TUniSerialInterface::SetPort(const QString& Value) {
    if (Value == FComPort->Port())
        return;
    DisconnectInterface();
    FComPort->SetPort(Value);
}

int32_t TUniSerialInterface::MTU_RX() const {
    return std::min(FComPort->MTU_RX_Size(), MTU_RX_Max);
}

// An owner passes on the ESC count its device reports; no interface serves more than eight.
void TUniSerialInterface::SetMaxValidESCNum(uint8_t Value) {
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

bool TUniSerialInterface::EnumComPorts(bool ShowErrors) {
    return FComPort->EnumComPorts(ShowErrors);
}

void TUniSerialInterface::GetComPortFriendlyList(QStringList& List) const {
    FComPort->GetComPortList(List, true);
}

int32_t TUniSerialInterface::HeartbeatIntervalMs() const {
    return FHeartBeatTimer->interval();
}

uint16_t TUniSerialInterface::SetupAddress() const {
    return GetSetupSectionAddress(Is_64k());
}

// ---- Transaction engine -------------------------------------------------------------------

void TUniSerialInterface::DataFlow(bool Data_write, bool Data_on) {
    if (FOnDeviceDataFlow)
        FOnDeviceDataFlow(Data_write, Data_on);
}

void TUniSerialInterface::SetReadTimeout(int32_t Ms) {
    FComPort->SetReadTotalTimeoutConstant(std::max(Ms, MinReadTimeoutMs));
}

// Byte by byte, so that the read time-out bounds the wait for each byte; stops at the first
// byte that does not come. Returns the count read.
int TUniSerialInterface::ReadUpTo(QByteArray& Buff, int Count) {
    int Got = 0;
    char Byte = 0;
    while (Got < Count && FComPort->Read(&Byte, 1)) {
        Buff.append(Byte);
        ++Got;
    }
    return Got;
}

// Keeps the read time-out of the phase that failed, so that a reply coming past the header
// time-out is swallowed here rather than taken for the reply of the next command.
void TUniSerialInterface::EmptyLine(int MaxBytes, const QString& Label) {
    QByteArray Junk;
    ReadUpTo(Junk, MaxBytes);
    if (Junk.isEmpty() || !LogIsOn() || Label.isEmpty())
        return;
    LogAddRed(Label);
    LogAddLnRed(QString::number(Junk.size()));
    if (IsCmdLoggable(O_CMD_ID))
        LogHexDump(Junk, true, FrameLogLongDump);
}

bool TUniSerialInterface::WriteFrame(const QByteArray& Data) {
    FLast_ACK = ACK_ERROR_COM_WRITE;
    if (Data.isEmpty() || !FComPort->Connected() || !FComPort->WriteBytes(Data))
        return false;
    if (FOneWire) {
        const int32_t Saved = FComPort->ReadTotalTimeoutConstant();
        SetReadTimeout(EchoTimeout(static_cast<int>(Data.size())));
        QByteArray Echo;
        ReadUpTo(Echo, static_cast<int>(Data.size()));
        const bool EchoOk = Echo == Data;
        if (!EchoOk)
            ReadUpTo(Echo, EchoDrainBytes);
        FComPort->SetReadTotalTimeoutConstant(Saved);
        if (!EchoOk) {
            FLast_ACK = ACK_ERROR_COM_ECHO;
            LogAddGreen("->");
            LogHexDump(Data, true, FrameLogLongDump);
            LogAddBlue("<-");
            LogHexDump(Echo, true, FrameLogLongDump);
            return false;
        }
    }
    FLast_ACK = ACK_OK;
    return true;
}

bool TUniSerialInterface::SendFrame() {
    O_PARAM = RequestParams(O_PARAM);
    O_PARAM_LEN = RequestParamLen(O_CMD_ID, O_PARAM);
    const QByteArray Frame = BuildRequestFrame(O_CMD_ID, O_ADRESS, O_PARAM);
    if (LogIsOn())
        FStartTime = GetTickCount();
    const bool Result = WriteFrame(Frame);
    if (LogIsOn()) {
        FEndTime = GetTickCount();
        FTimeDifference = FEndTime - FStartTime;
        LogFrame(false, Frame);
    }
    return Result;
}

bool TUniSerialInterface::WriteProbe(bool& ProbeSent) {
    if (ProbeSent || FIsArduino4wayInterface)
        return false;
    ProbeSent = WriteFrame(ProbeRequestFrame());
    return ProbeSent;
}

bool TUniSerialInterface::ProbeAnswered() {
    QByteArray Answer;
    ReadUpTo(Answer, ProbeAnswerSize);
    return Answer == ProbeAnswerFrame();
}

// A single-ESC interface answers _DeviceInitFlash only once the user has plugged the ESC in.
bool TUniSerialInterface::WaitForEscHeaderByte(QByteArray& Header) {
    const bool Opened = ShowInfo(InitFlashPlugProgressMax, QString::fromLatin1(rsPleaseConnectEsc),
                                 TInfoMode::_waitingCancel);
    const int64_t Start = GetTickCount();
    bool Cancelled = false;
    while (Header.isEmpty()) {
        InfoAddProgress(1);
        if (ReadUpTo(Header, 1) == 1)
            break;
        Cancelled = InfoCancelled();
        if (Cancelled || GetTickCount() - Start >= InitFlashPlugWaitMs)
            break;
    }
    if (Cancelled)
        FComPort->WriteByte(ListenByte);
    CloseInfo(Opened);
    return !Header.isEmpty();
}

bool TUniSerialInterface::ReadHeader(QByteArray& Header, bool& ProbeSent) {
    if (O_CMD_ID == _DeviceInitFlash && !FSupportsMultiESC) {
        if (WaitForEscHeaderByte(Header))
            ReadUpTo(Header, FourWayHeaderSize - 1);
    } else {
        ReadUpTo(Header, FourWayHeaderSize);
        if (Header.size() < FourWayHeaderSize && WriteProbe(ProbeSent))
            ReadUpTo(Header, FourWayHeaderSize - static_cast<int>(Header.size()));
    }
    if (Header.isEmpty()) {
        FLast_ACK = ACK_ERROR_COM_TIMEOUT;
        return false;
    }
    if (Header.size() >= 3)
        I_CMD_ID = CmdCodeToIndex(ByteAt(Header, 1));
    // A header cut short has no trustworthy count: the reply is not taken.
    if (Header.size() < FourWayHeaderSize)
        return false;
    I_PARAM_LEN = ByteAt(Header, 4);
    if (ByteAt(Header, 0) != FourWayReplyStart)
        return false;
    I_ADRESS = static_cast<uint16_t>(ByteAt(Header, 2) << 8 | ByteAt(Header, 3));
    return true;
}

bool TUniSerialInterface::ReceiveFrame() {
    const int32_t Saved = FComPort->ReadTotalTimeoutConstant();
    SetReadTimeout(HeaderTimeout(O_CMD_ID, FInterfaceName));
    FLast_ACK = ACK_ERROR_COM_READ;
    I_CMD_ID = _UNKNOWN;
    I_ADRESS = 0;
    I_PARAM_LEN = 0;
    I_PARAM.clear();
    bool ProbeSent = false;
    bool ProbeAnswerRead = false;
    bool Result = false;
    QByteArray Header;
    if (ReadHeader(Header, ProbeSent)) {
        const int Rest = ReplyRestSize(ByteAt(Header, 1), I_PARAM_LEN);
        SetReadTimeout(RestTimeout(Rest, Baudrate()));
        ReadUpTo(I_PARAM, Rest);
        if (I_PARAM.size() < Rest) {
            const int Missing = Rest - static_cast<int>(I_PARAM.size());
            WriteProbe(ProbeSent);
            QByteArray More;
            ReadUpTo(More, Missing);
            if (More.size() == Missing) {
                const bool Accept = !ProbeSent || ProbeAnswered();
                ProbeAnswerRead = ProbeSent;
                if (Accept)
                    I_PARAM.append(More);
            }
            LogAddLnRed(QStringLiteral("Repeated Read: ") + QString::number(More.size()));
        }
        if (ProbeSent && !ProbeAnswerRead && !ProbeAnswered())
            I_PARAM.clear();
        if (I_PARAM.size() == Rest) {
            const QByteArray Reply = Header + I_PARAM;
            FLast_ACK = static_cast<TAckErrorCode>(ByteAt(I_PARAM, Rest - FourWayCrcSize - 1));
            I_PARAM.chop(FourWayCrcSize + 1);
            if (!ReplyCrcMatches(Reply))
                FLast_ACK = ACK_ERROR_COM_CRC;
            Result = FLast_ACK == ACK_OK;
        }
    }
    if (FLast_ACK >= FirstLocalAckError)
        EmptyLine(ReplyDrainBytes, QStringLiteral("Empty buffer:"));
    if (LogIsOn()) {
        FEndTime = GetTickCount();
        FTimeDifference = FEndTime - FStartTime;
        LogFrame(true, Header + I_PARAM);
    }
    FComPort->SetReadTotalTimeoutConstant(Saved);
    return Result;
}

bool TUniSerialInterface::Transact(TSerialInterfaceCmd_ID Cmd, const QByteArray& Params,
                                   uint16_t Address) {
    FLastUniSerErr.clear();
    O_CMD_ID = Cmd;
    O_PARAM = Params;
    O_ADRESS = Address;
    if (LogIsOn()) {
        LogAddNavy(CmdLogName(Cmd));
        if ((Cmd == _DeviceReset || Cmd == _DeviceInitFlash) && !Params.isEmpty())
            LogAddNavy(FormatStr("(#%d)", {ByteAt(Params, 0) + 1}));
        LogNewLine();
        LogBeginGroup();
    }
    const bool Write = IsWriteCmd(Cmd);
    DataFlow(Write, true);
    bool Accepted = false;
    for (int Send = 1; Send <= MaxSends; ++Send) {
        if (Send > 1)
            LogAddLnRed(FormatStr("Resending #%d", {Send - 1}));
        if (SendFrame())
            Accepted = ReceiveFrame();
        if (!IsResendAck(FLast_ACK))
            break;
    }
    DataFlow(Write, false);
    LogTransactEnd(Accepted);
    return Accepted && I_CMD_ID == O_CMD_ID;
}

void TUniSerialInterface::LogTransactEnd(bool Accepted) {
    if (!LogIsOn())
        return;
    LogEndGroup();
    if (Accepted && I_CMD_ID != O_CMD_ID)
        LogAppendToLast(QStringLiteral("CMD_ID match failed "), LogColor::Red, 0);
    LogAppendToLast(GetAckString(FInterfaceMode, FLast_ACK),
                    Accepted ? LogColor::Green : LogColor::Red, 0);
}

bool TUniSerialInterface::TransactWithReconnect(TSerialInterfaceCmd_ID Cmd,
                                                const QByteArray& Params, uint16_t Address) {
    if (FIsExecute_cmdExExecuting)
        return false;
    FIsExecute_cmdExExecuting = true;
    struct TClearOnExit {
        bool& Flag;
        ~TClearOnExit() { Flag = false; }
    } ClearOnExit{FIsExecute_cmdExExecuting};
    FLastUniSerErr.clear();
    FConnectionRecovered = false;
    int Failures = 0;
    bool Result = false;
    do {
        Result = Transact(Cmd, Params, Address);
        if (Result || !IsFlashCmd(Cmd))
            break;
        if (Cmd == _DeviceVerify &&
            (FLast_ACK == ACK_I_VERIFY_ERROR || FLast_ACK == ACK_D_GENERAL_ERROR))
            break;
        ++Failures;
        if (!ReConnectDevice(false))
            break;
        FConnectionRecovered = true;
    } while (Failures < MaxReconnectFailures);
    return Result;
}

bool TUniSerialInterface::SendCommand(TSerialInterfaceCmd_ID Cmd, const QByteArray& Params,
                                      uint16_t Address) {
    if (FIsExecute_cmdExExecuting)
        return Transact(Cmd, Params, Address);
    return TransactWithReconnect(Cmd, Params, Address);
}

bool TUniSerialInterface::Send_InterfaceListen() {
    DataFlow(false, true);
    const QByteArray Listen(ListenByteCount, static_cast<char>(ListenByte));
    const bool Result = WriteFrame(Listen);
    DataFlow(false, false);
    if (LogIsOn()) {
        LogAddBlue("send_InterfaceListen ");
        if (Result)
            LogAddGreen(GetAckString(FInterfaceMode, FLast_ACK));
        else
            LogAddRed(GetAckString(FInterfaceMode, FLast_ACK));
        LogNewLine();
        LogHexDump(Listen, true, FrameLogShortDump);
    }
    return Result;
}

bool TUniSerialInterface::Check1WireConnection() {
    if (!FComPort->Connected())
        return false;
    LogAddLn("Check 1-Wire Connection:");
    LogBeginGroup();
    FOneWire = true;
    const bool Result = Send_InterfaceListen();
    FComPort->Clear();
    if (!Result)
        FOneWire = false;
    LogEndGroup();
    LogAppendToLast(FOneWire ? QStringLiteral("1-Wire") : QStringLiteral("2-Wire"), LogColor::Green,
                    0);
    return Result;
}

void TUniSerialInterface::LogFrame(bool Received, const QByteArray& Frame) {
    const TSerialInterfaceCmd_ID Cmd = Received ? I_CMD_ID : O_CMD_ID;
    const bool Loggable = IsCmdLoggable(Cmd);
    LogAddMaroon(Received ? "<" : ">");
    LogHexDump(Frame, Loggable,
               Loglevel < FrameLogDumpLoglevel ? FrameLogShortDump : FrameLogLongDump);
    LogBeginGroup();
    LogAddRed(QString::number(Frame.size()));
    LogAddBlue(Received ? " Bytes = " : " Bytes");
    LogAddLn(Loggable ? QLatin1Char('"') + BytesToString(Frame, static_cast<int>(Frame.size())) +
                            QLatin1Char('"')
                      : QStringLiteral("\"...\""));
    if (Frame.size() >= FourWayHeaderSize) {
        const uint16_t Setup = SetupAddress();
        uint16_t Address = Received ? I_ADRESS : O_ADRESS;
        if (Address > Setup && Address < GetSetupSectionEndAddress(Is_64k()))
            Address = static_cast<uint16_t>(Setup + (Address - Setup) / 3 * 4);
        const uint8_t Len = ByteAt(Frame, 4);
        LogAddBlue("ESC = ");
        LogAddLnGreen(CmdLogName(CmdCodeToIndex(ByteAt(Frame, 0))));
        LogAddBlue("CMD = ");
        LogAddLnGreen(CmdLogName(Cmd));
        LogAddBlue("ADRESS = ");
        LogAddLnGreen(FormatStr("%d [$%.4x]", {Address, Address}));
        LogAddBlue("PARAM_LEN = ");
        LogAddLnGreen(Len == 0 ? FormatStr("%d [$%.2x] (0 = 256)", {Len, Len})
                               : FormatStr("%d [$%.2x]", {Len, Len}));
        LogAddBlue("PARAM = ");
        LogNewLine();
        LogHexDump(Received ? I_PARAM : O_PARAM, Loggable, FrameLogLongDump);
        if (Received) {
            LogAddBlue("ACK = ");
            LogAddFuchsia(GetAckString(FInterfaceMode, FLast_ACK));
            LogNewLine();
        }
        if (Frame.size() >= FourWayHeaderSize + FourWayCrcSize) {
            const uint16_t Crc = static_cast<uint16_t>(ByteAt(Frame, Frame.size() - 2) << 8 |
                                                       ByteAt(Frame, Frame.size() - 1));
            LogAddBlue("CRC = ");
            LogAddLnGreen(FormatStr("%d [$%.4x]", {Crc, Crc}));
        }
    }
    LogAddBlue("Time elapsed (ms): ");
    LogAddLnGreen(QString::number(FTimeDifference));
    LogEndGroup();
}

// ---- Single commands ----------------------------------------------------------------------

bool TUniSerialInterface::Send_cmd_ProtocolGetVersion() {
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
    const qsizetype Zero = I_PARAM.indexOf('\0');
    FInterfaceName = TrimText(QString::fromLatin1(Zero < 0 ? I_PARAM : I_PARAM.left(Zero)));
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
    FInterfaceVersion = 0;
    const bool Result = SendCommand(_InterfaceGetVersion, {}, 0);
    if (!Result || I_PARAM.isEmpty())
        return false;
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
    return SendCommand(_ProtocolGetVersion, {}, 0);
}

bool TUniSerialInterface::Send_cmd_DeviceTestAlive() {
    return Transact(_InterfaceTestAlive, {}, 0);
}

bool TUniSerialInterface::Send_cmd_DeviceReset() {
    const bool Result = SendCommand(_DeviceReset, QByteArray(1, static_cast<char>(FESCNum - 1)), 0);
    if (!Result && FLast_ACK == ACK_I_INVALID_CHANNEL)
        FMaxValidEscNum = FESCNum - 1;
    ClearDevice();
    return Result;
}

bool TUniSerialInterface::Send_cmd_DeviceInitFlash() {
    FDeviceBrand = TFirmwareBrand::_BrandNone;
    FMCUidRaw = 0;
    bool Result = SendCommand(_DeviceInitFlash, QByteArray(1, static_cast<char>(FESCNum - 1)), 0);
    if (I_PARAM_LEN != InitFlashReplySize)
        LogAddLnRed("unexpected parameter length");
    if (Result) {
        FInterfaceModeDetected = FInterfaceMode;
        if (FInterfaceMode == imVorlek32_VKB)
            Result = EvaluateInitFlash();
    }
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
    FMCUidRaw = static_cast<uint16_t>(ByteAt(I_PARAM, 0) | ByteAt(I_PARAM, 1) << 8);
    FBootloaderRev = ByteAt(I_PARAM, 2);
    bool Result = FBootloaderRev > LastInvalidBootloaderRev;
    FInterfaceModeDetected = static_cast<TUniInterfaceMode>(ByteAt(I_PARAM, 3));
    FMCUInfo = MCUInfos[IndexOfMCU(FMCUidRaw)];
    if (!Result)
        return false;
    if (FMCUInfo.ID == 0)
        return false;
    if (FMCUInfo.ID > LastArmCatalogueId) {
        FDeviceBrand = FMCUInfo.ID > LastAtmelCatalogueId ? TFirmwareBrand::_BrandSiLabs
                                                          : TFirmwareBrand::_BrandAtmel;
        return false;
    }
    if (!IsVorlek32BootloaderRev(FBootloaderRev)) {
        FDeviceBrand = TFirmwareBrand::_BrandNone;
        return false;
    }
    try {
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
    LogAddLnFuchsia(QLatin1Char('"') + QString(QChar(FBootloaderRev)) + QStringLiteral("\" #") +
                    QString::number(FBootloaderRev));
    LogEndGroup();
}

// ---- Port and interface -------------------------------------------------------------------

bool TUniSerialInterface::OpenPort(bool ShowErrors) {
    FHeartBeatCheckPortOnly = false;
    if (FSharedPort) {
        FHeartBeatCheckPortOnly = true;
        return FComPort->Connected();
    }
    FHeartBeatCheckPortOnly = BLEselected();
    FComPort->SetWaitforArduinoBootloader(FIsArduino4wayInterface);
    const bool Result = FComPort->Open(ShowErrors);
    if (!Result && ShowErrors)
        ShowErrorMsg(
            FormatStr("Connection to Interface at %s failed!\n\nError: %s\n\nPlease "
                      "check usb/serial port settings!",
                      {FComPort->Port(), FComPort->LastErrorMsg()}));
    return Result;
}

bool TUniSerialInterface::ClosePort() {
    HeartbeatOff();
    Clear();
    if (FSharedPort)
        return true;
    return FComPort->Close();
}

bool TUniSerialInterface::ConnectInterface() {
    if (FInterfaceConnected || !OpenPort(true))
        return FInterfaceConnected;
    LogAddBlue(FIntfPref + QStringLiteral("Serial Connect To Interface:"));
    LogNewLine();
    LogBeginGroup();
    if (FAutoCheck1Wire)
        Check1WireConnection();
    if (Send_cmd_ProtocolGetVersion() && Send_cmd_InterfaceGetName())
        FInterfaceConnected = Send_cmd_InterfaceGetVersion();
    if (!FInterfaceConnected)
        ShowErrorMsg(ConvertEscapes(
            QStringLiteral("Connection to 4-way Interface failed!\n\nPlease check usb/serial "
                           "Port- und power-connections to the Interface!")));
    else
        FInterfaceConnected = CheckVersionGates();
    LogEndGroup();
    LogResult(FInterfaceConnected);
    if (FInterfaceConnected && LogIsOn()) {
        LogAppendToLast(QStringLiteral(": "), LogColor::Green, 0);
        LogAppendToLast(FInterfaceName, LogColor::Fuchsia, 0);
        LogAppendToLast(QStringLiteral("v") + InterfaceVersionStr(), LogColor::Blue, 0);
    }
    if (!FInterfaceConnected)
        ClosePort();
    return FInterfaceConnected;
}

// True when the connection may stay.
bool TUniSerialInterface::CheckVersionGates() {
    if (FProtocolVersion <= LastOutdatedProtocolVersion) {
        LogAddLnRed(FormatStr("Found outdated protocol v%d", {FProtocolVersion}));
        ShowErrorMsg(FormatStr(
            "Connection to 4-way Interface \"%s\" succeeded.\n\nFound outdated protocol revision "
            "%d!\n\nPlease update the Interface to a supported revision!\n(Protocol %d or higher)",
            {FInterfaceName, FProtocolVersion, LastOutdatedProtocolVersion + 1}));
        Send_cmd_InterfaceExit();
        return false;
    }
    const bool ArduLimit =
        !FIsArduino4wayInterface || FInterfaceName == QLatin1String(ArduInterfaceName);
    const uint16_t Limit = ArduLimit ? InterfaceVersionLimitArdu : InterfaceVersionLimitAdapter;
    if (FInterfaceVersion > Limit)
        return true;
    LogAddLnRed(FormatStr("Found outdated interface v%d", {FInterfaceVersion}));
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
    if (FInterfaceMode == imVorlek32_VKB)
        FIntfPref = QString::fromLatin1(Vorlek32IntfPref);
    return Result;
}

bool TUniSerialInterface::DisconnectInterface() {
    if (FInterfaceConnected) {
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
        if (FComPort->Connected())
            Send_cmd_InterfaceExit();
    }
    ClosePort();
    return !FInterfaceConnected;
}

void TUniSerialInterface::SharePort(TSerialPort* AComPort) {
    if (!AComPort || AComPort == FComPort)
        return;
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
    if (Value == 0 || Value > MaxValidESCNum()) {
        LogAddLnRed(Line);
        return;
    }
    if (Value == FESCNum)
        return;
    LogAddLnBlue(Line);
    LogBeginGroup();
    DisconnectDevice(true);
    FESCNum = Value;
    LogEndGroup();
}

bool TUniSerialInterface::DisconnectDevice(bool ForceResetDevice) {
    LogAddLnBlue(FormatStr("DisconnectDevice ESC#%d:", {FESCNum}));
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
    Send_cmd_DeviceReset();
    const bool OldArdu = FIsArduino4wayInterface &&
                         FInterfaceName == QLatin1String(ArduInterfaceName) &&
                         FInterfaceVersion <= InterfaceVersionLimitAdapter;
    const bool Skip =
        FLast_ACK == ACK_I_INVALID_CHANNEL || (FLast_ACK == ACK_D_GENERAL_ERROR && OldArdu);
    if (!Skip)
        ConnectAttempts(DisplayWasActive, ReconnectWaitTime);
    if (!FDeviceConnected && ShowErrors)
        ShowConnectDeviceError();
    LogEndGroup();
    LogResult(FDeviceConnected);
    if (FDeviceConnected && LogIsOn()) {
        LogAppendToLast(QStringLiteral(": "), LogColor::Green, 0);
        LogAppendToLast(QString::fromLatin1(FMCUInfo.DeviceName), LogColor::Fuchsia, 0);
    }
    PgEraseProg = FlashPageSize() / PageEraseProgDivisor;
    return FDeviceConnected;
}

bool TUniSerialInterface::ConnectAttempts(bool DisplayWasActive, int32_t ReconnectWaitTime) {
    const bool PlainAdapter =
        FIsArduino4wayInterface && FInterfaceName != QLatin1String(ArduInterfaceName);
    for (int Attempt = 1; Attempt <= FConnectDeviceRetry; ++Attempt) {
        int32_t Wait = ConnectWaitShortMs;
        if (Attempt == 1)
            Wait = ReconnectWaitTime > 0 ? ReconnectWaitTime : ConnectWaitFirstMs;
        else if (Attempt >= FirstLongWaitAttempt && !PlainAdapter)
            Wait = ConnectWaitLongMs;
        InfoSetText(FormatStr("Connect to ESC#%d: waiting %d ms", {FESCNum, Wait}));
        if (InfoWaitMs(Wait, DisplayWasActive, true) && DisplayWasActive)
            break;
        InfoSetText(FormatStr("Connecting to ESC#%d...", {FESCNum}));
        FDeviceConnected = Send_cmd_DeviceInitFlash();
        if (FDeviceConnected || FLast_ACK != ACK_D_GENERAL_ERROR ||
            FDeviceBrand == TFirmwareBrand::_BrandSiLabs ||
            FDeviceBrand == TFirmwareBrand::_BrandAtmel || ReconnectWaitTime > 0)
            break;
    }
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
    if (FUUIDCurrent.size() != UUIDSize)
        return false;
    LogAddLnInfo("Trying to reconnect device:");
    LogBeginGroup();
    const bool SavedExecuting = FIsExecute_cmdExExecuting;
    FIsExecute_cmdExExecuting = true;
    const TAckErrorCode SavedAck = FLast_ACK;
    const QByteArray SavedUUID = FUUIDCurrent;
    const uint16_t SavedId = FMCUInfo.ID;
    const uint8_t SavedRev = FBootloaderRev;
    const bool DisplayActive = InfoIsActive();
    const int SavedPosition = DisplayActive ? InfoGetProgress() : 0;
    const QString SavedText = DisplayActive ? InfoGetText() : QString();
    bool Connected = false;
    bool Cancelled = false;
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
    if (Connected || Cancelled) {
        QByteArray Buffer;
        Result = FMCUInfo.ID == SavedId && FBootloaderRev == SavedRev &&
                 ReadDeviceUUID_Bytes(Buffer) && FUUIDCurrent == SavedUUID;
        // Another ESC answering on the channel must not be taken for the one being flashed.
        if (!Result && FDeviceConnected)
            ClearDevice();
    }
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

bool TUniSerialInterface::ReadDeviceUUID_Bytes(QByteArray& Buffer) {
    Buffer.clear();
    uint16_t Address = 0;
    try {
        Address = GetMCUUIDAddress(FMCUInfo.ID);
    } catch (const EMCUNotRegistered& E) {
        LogAddLnRed(E.Message());
        return false;
    }
    if (!Send_cmd_DeviceReadFlash(Buffer, Address, UUIDReadSize) || Buffer.size() != UUIDReadSize)
        return false;
    const QByteArray Id = Buffer.left(UUIDSize);
    if (Id.count(Id.at(0)) == UUIDSize) {
        Buffer.clear();
        FUUIDCurrent.clear();
        return false;
    }
    FUUIDCurrent = Id;
    return true;
}

// ---- Liveness and keep-alive --------------------------------------------------------------

void TUniSerialInterface::InterfaceLost() {
    struct TRaiseOnExit {
        TUniSerialInterface* Self;
        ~TRaiseOnExit() {
            if (Self->FOnInterfaceConnectionLost)
                Self->FOnInterfaceConnectionLost(Self);
        }
    } RaiseOnExit{this};
    DataFlow(false, false);
    DataFlow(true, false);
    ClosePort();
    Clear();
}

bool TUniSerialInterface::CheckInterfaceConnectionAlive() {
    bool Result = false;
    try {
        Result = Send_cmd_InterfaceTestAlive();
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
    const bool Result = Send_cmd_DeviceTestAlive();
    if (Result)
        return true;
    FDeviceConnected = false;
    if (FLast_ACK == ACK_D_GENERAL_ERROR) {
        LogAddLnBlue("Device disconnected or connection lost...");
        ClearDevice();
    } else {
        LogAddLnBlue("Interface hangs Disconnecting...");
        InterfaceLost();
    }
    return false;
}

int64_t TUniSerialInterface::WaitForHeartbeatHandler() {
    const int64_t Start = GetTickCount();
    while (FHeartBeatTimerBusy && GetTickCount() - Start < HeartbeatWaitMaxMs)
        SleepMs(HeartbeatWaitStepMs);
    return GetTickCount() - Start;
}

void TUniSerialInterface::HeartbeatOn() {
    int64_t Waited = 0;
    if (!FIsHeartbeatOn) {
        FHeartBeatTimer->stop();
        Waited = WaitForHeartbeatHandler();
        FHeartBeatTimer->setInterval(FHeartBeatCheckPortOnly ? HeartbeatPortOnlyIntervalMs
                                                             : FHeartBeatInterval);
        FHeartBeatTimer->start();
    }
    FIsHeartbeatOn = true;
    if (Loglevel >= HeartbeatLogLoglevel)
        LogAddLnGreen(FormatStr("HeartbeatOn %d ms ", {Waited}));
}

void TUniSerialInterface::HeartbeatOff() {
    int64_t Waited = 0;
    if (FIsHeartbeatOn) {
        FHeartBeatTimer->stop();
        Waited = WaitForHeartbeatHandler();
        FHeartBeatTimer->stop();
    }
    FIsHeartbeatOn = false;
    if (Loglevel >= HeartbeatLogLoglevel)
        LogAddLnInfo(FormatStr("HeartbeatOff %d ms ", {Waited}));
}

void TUniSerialInterface::DoHeartbeat() {
    if (FHeartBeatTimerBusy)
        return;
    FHeartBeatTimerBusy = true;
    TLogPauseScope Pause(false);
    try {
        if (FInterfaceConnected) {
            if (Loglevel <= HeartbeatLogLoglevel)
                Pause.Pause();
            bool Alive = false;
            FComPort->SetHideErrorsTmp(true);
            try {
                Alive = FComPort->CheckConnectedAndPortAvailable(true);
                if (Alive && !FHeartBeatCheckPortOnly)
                    Send_cmd_DeviceTestAlive();
            } catch (...) {
                Alive = false;
            }
            FComPort->SetHideErrorsTmp(false);
            if (FLast_ACK == ACK_D_GENERAL_ERROR)
                ClearDevice();
            if (!Alive) {
                Pause.Resume();
                // The handler ends here: closing must not wait for this very handler.
                FHeartBeatTimerBusy = false;
                ClosePort();
                Clear();
                if (FOnInterfaceConnectionLost)
                    FOnInterfaceConnectionLost(this);
            }
        }
    } catch (...) {
        // A keep-alive tick has no one to report to; the next user action meets the state.
    }
    FHeartBeatTimerBusy = false;
}

// ---- Flash operations ---------------------------------------------------------------------

bool TUniSerialInterface::Send_cmd_DeviceRead(QByteArray& Buff, uint16_t StartAddress,
                                              uint16_t NumBytes, int32_t& BlockSize) {
    Buff.clear();
    BlockSize = 0;
    if (!FDeviceConnected)
        return false;
    LogAddLn("Send_cmd_DeviceRead:");
    LogBeginGroup();
    const bool InSetup =
        StartAddress >= SetupAddress() && StartAddress < GetSetupSectionEndAddress(Is_64k());
    TLogPauseScope Pause(MTU_RX() <= MTU_RX_PausedLogMax);
    const int32_t StartMtu = MTU_RX();
    const bool Opened = ShowInfo(NumBytes, QStringLiteral("Reading Flash ..."),
                                 TInfoMode::_progress, NumBytes > MaxBlock);
    FLastUniSerErr.clear();
    int Repeats = 0;
    int Remaining = 0;
    bool BlockOk = false;
    bool Restart = true;
    while (Restart) {
        Restart = false;
        Buff.clear();
        uint32_t Address = StartAddress;
        Remaining = NumBytes;
        int Block = NumBytes;
        if (Block > MTU_RX() - ReadBlockMtuReserve)
            Block = MTU_RX() - ReadBlockMtuReserve;
        if (Block > ReadBlockGranule)
            Block = Block / ReadBlockGranule * ReadBlockGranule;
        if (Block < Remaining)
            BlockSize = Block;
        do {
            const int Count = std::min(Remaining, Block);
            const QByteArray Param(1, static_cast<char>(Count == MaxBlock ? 0 : Count));
            BlockOk = false;
            // An address past 16 bits would wrap to the start of the flash.
            const bool InRange = Address + Count <= AddressSpaceSize;
            for (int Attempt = 1; InRange && Attempt <= ReadAttempts && !BlockOk; ++Attempt) {
                BlockOk = SendCommand(_DeviceRead, Param, static_cast<uint16_t>(Address)) &&
                          I_PARAM.size() == Count;
                if (BlockOk)
                    break;
                if (FLast_ACK == ACK_ERROR_COM_READ && MTU_RX() >= MTU_RX_LowerMin) {
                    const int32_t Mtu = MTU_RX();
                    FComPort->SetNON_BLE_MTU_RX_Size(Mtu >= MTU_RX_Step128From  ? 128
                                                     : Mtu >= MTU_RX_Step64From ? 64
                                                                                : 32);
                    Pause.Pause();
                    Restart = true;
                    break;
                }
                ++Repeats;
                InfoSetText(FormatStr("Reading Flash (Blocks repeated #%d)...", {Repeats}));
            }
            if (Restart)
                break;
            if (BlockOk) {
                Buff.append(I_PARAM);
                Address += InSetup ? Count / 4 * 3 : Count;
                Remaining -= Count;
                InfoAddProgress(Count);
            }
        } while (Remaining > 0 && BlockOk);
    }
    const bool Result = Remaining == 0 && BlockOk;
    if (!Result)
        FLastUniSerErr = QStringLiteral("Error reading flash!");
    CloseInfo(Opened);
    Pause.Resume();
    if (LogIsOn()) {
        if (MTU_RX() != StartMtu)
            LogAddLnGreen(FormatStr("RX MTU changed to %d", {MTU_RX()}));
        LogEndGroup();
        LogAppendToLast(FormatStr("(%d Bytes)", {Buff.size()}), LogColor::Blue, 0);
        if (Repeats > 0 && Result)
            LogAppendToLast(FormatStr("(%d Block read repeats)", {Repeats}), LogColor::Blue, 0);
        LogResult(Result);
    }
    return Result;
}

bool TUniSerialInterface::Send_cmd_DeviceReadFlash(TByteBlocks& Buff, uint16_t StartAddress,
                                                   uint16_t NumBytes) {
    return Send_cmd_DeviceRead(Buff.Mem, StartAddress, NumBytes, Buff.Blocksize);
}

bool TUniSerialInterface::Send_cmd_DeviceReadFlash(QByteArray& Buff, uint16_t StartAddress,
                                                   uint16_t NumBytes) {
    int32_t BlockSize = 0;
    return Send_cmd_DeviceRead(Buff, StartAddress, NumBytes, BlockSize);
}

bool TUniSerialInterface::Send_cmd_DeviceReadVorlekSetupSection(TByteBlocks& SetupMem) {
    SetupMem.Mem.clear();
    SetupMem.Blocksize = 0;
    return Send_cmd_DeviceReadFlash(SetupMem, SetupAddress(), MaxBlock);
}

// The range the bootloader link allows: from the application start up to the end of the setup
// area plus one page, that end included; nothing that would wrap past 16 bits. Anything else
// abandons the operation.
void TUniSerialInterface::CheckFlashRange(uint32_t StartAddress, int32_t Length) {
    const uint32_t Last = GetSetupSectionEndAddress(Is_64k()) + FlashPageSize();
    const uint32_t End = StartAddress + static_cast<uint32_t>(std::max(Length, 1));
    if (StartAddress < FlashAppStartAddress || End - 1 > Last || End > AddressSpaceSize) {
        CloseInfo(true);
        ShowErrorAndAbort(QStringLiteral("Buffer size exeeds allowed flash address"));
    }
}

bool TUniSerialInterface::WriteBlock(const QByteArray& Block, uint16_t Address, int& Repeats) {
    for (int Attempt = 1; Attempt <= WriteAttempts; ++Attempt) {
        if (SendCommand(_DeviceWrite, Block, Address))
            return Attempt == 1 || SendCommand(_DeviceVerify, Block, Address);
        ++Repeats;
        InfoSetText(FormatStr("Writing Flash (Blocks repeated #%d)...", {Repeats}));
    }
    return false;
}

bool TUniSerialInterface::Send_cmd_DeviceWrite(const QByteArray& BuffStr, uint16_t StartAddress) {
    bool Result = false;
    if (FDeviceConnected) {
        CheckFlashRange(StartAddress, static_cast<int32_t>(BuffStr.size()));
        LogAddLn("Send_cmd_DeviceWrite:");
        LogBeginGroup();
        const int Length = static_cast<int>(BuffStr.size());
        const bool Opened = ShowInfo(Length, QStringLiteral("Writing Flash ..."),
                                     TInfoMode::_progress, Length > MaxBlock);
        FLastUniSerErr.clear();
        int Repeats = 0;
        Result = true;
        for (int Offset = 0; Result && Offset < Length; Offset += MaxBlock) {
            const QByteArray Block = BuffStr.mid(Offset, MaxBlock);
            Result = WriteBlock(Block, static_cast<uint16_t>(StartAddress + Offset), Repeats);
            if (Result)
                InfoAddProgress(static_cast<int>(Block.size()));
        }
        if (!Result)
            FLastUniSerErr = QStringLiteral("Flash writing Block failed");
        CloseInfo(Opened);
        if (LogIsOn()) {
            if (!FLastUniSerErr.isEmpty())
                LogAddLnRed(FLastUniSerErr);
            LogEndGroup();
            LogAppendToLast(FormatStr("(%d Bytes)", {Length}), LogColor::Blue, 0);
            if (Repeats > 0 && Result)
                LogAppendToLast(FormatStr("(%d Blocks write repeats)", {Repeats}), LogColor::Blue,
                                0);
            LogResult(Result);
        }
    }
    if (!Result)
        ShowErrorMsg(ConvertEscapes(QStringLiteral("Failed to write Flash!")));
    return Result;
}

bool TUniSerialInterface::Send_cmd_DeviceVerify(const QByteArray& BuffStr, uint16_t StartAddress,
                                                bool* PUserAborted, bool Verbose) {
    if (!FDeviceConnected)
        return false;
    const int Attempts = Verbose ? VerboseVerifyAttempts : 1;
    const int Length = static_cast<int>(BuffStr.size());
    LogAddLn("cmd_DeviceVerify:");
    LogBeginGroup();
    bool Opened = false;
    if (Verbose)
        Opened = ShowInfo(Length, QStringLiteral("Verifying Flash ..."),
                          PUserAborted ? TInfoMode::_progressCancel : TInfoMode::_progress,
                          Length > MaxBlock);
    FLastUniSerErr.clear();
    int Repeats = 0;
    bool Cancelled = false;
    bool Result = StartAddress + static_cast<uint32_t>(Length) <= AddressSpaceSize;
    for (int Offset = 0; Result && !Cancelled && Offset < Length; Offset += MaxBlock) {
        const QByteArray Block = BuffStr.mid(Offset, MaxBlock);
        const auto Address = static_cast<uint16_t>(StartAddress + Offset);
        bool BlockOk = false;
        for (int Attempt = 1; Attempt <= Attempts && !BlockOk && !Cancelled; ++Attempt) {
            BlockOk = SendCommand(_DeviceVerify, Block, Address);
            if (!BlockOk) {
                ++Repeats;
                if (Verbose)
                    InfoSetText(FormatStr("Verifying Flash (Blocks repeated #%d)...", {Repeats}));
            }
            if (PUserAborted && InfoIsActive())
                Cancelled = InfoCancelled();
        }
        Result = BlockOk && !Cancelled;
        if (Result)
            InfoAddProgress(static_cast<int>(Block.size()));
    }
    if (!Result)
        FLastUniSerErr = Cancelled ? QStringLiteral("Verifying flash aborted.")
                                   : QStringLiteral("Error verifying flash!");
    CloseInfo(Opened);
    if (LogIsOn()) {
        LogEndGroup();
        LogAppendToLast(FormatStr("(%d Bytes)", {Length}), LogColor::Blue, 0);
        if (Repeats > 0 && Result)
            LogAppendToLast(FormatStr("(%d Block verify repeats)", {Repeats}), LogColor::Blue, 0);
        LogResult(Result);
    }
    if (PUserAborted)
        *PUserAborted = Cancelled;
    return Result;
}

bool TUniSerialInterface::Send_cmd_DevicePageErase(uint16_t StartAddress) {
    const QByteArray Param(
        1, static_cast<char>((StartAddress >> PageEraseUnitShift) & PageEraseUnitMask));
    if (FDeviceConnected)
        CheckFlashRange(StartAddress, FlashPageSize());
    LogAddLn(FormatStr("cmd_DevicePageErase ($%.4x)", {StartAddress}));
    LogBeginGroup();
    const int Position = InfoGetProgress();
    InfoSetText(QStringLiteral("Erasing Flash ..."));
    DataFlow(true, true);
    const bool Result = FDeviceConnected && SendCommand(_DevicePageErase, Param, 0);
    InfoSetProgress(Position + PgEraseProg);
    LogEndGroup();
    LogResult(Result);
    DataFlow(true, false);
    return Result;
}

bool TUniSerialInterface::Send_cmd_DeviceEraseAll(bool /*Verify*/, bool ShowProgress, bool Silent) {
    TLogPauseScope Pause(Silent);
    LogAddLn("cmd_DeviceErase_ARM_VKB_All:");
    LogBeginGroup();
    const int32_t Page = FlashPageSize();
    const bool Opened = ShowInfo(
        std::max(0, PgEraseProg + (FlashSize() - Page - FlashAppStartAddress) + (Page / 4 * 3)),
        QStringLiteral("Erasing Flash ..."), TInfoMode::_progress, ShowProgress);
    const bool Result =
        Page > 0 &&
        Send_cmd_DevicePageErase(static_cast<uint16_t>(FlashAppStartAddress / Page * Page)) &&
        Send_cmd_DevicePageErase(SetupAddress());
    CloseInfo(Opened);
    LogEndGroup();
    LogResult(Result);
    Pause.Resume();
    if (!Result && !Silent)
        ShowErrorMsg(FormatStr("Failed to erase Flash!\n(\"%s\" error)", {QString()}));
    return Result;
}

bool TUniSerialInterface::Send_cmd_DeviceWriteVorlekSetupSection(const QByteArray& WriteMem,
                                                                 bool Verify) {
    if (FInterfaceMode != imVorlek32_VKB)
        return false;
    DataFlow(true, true);
    struct TEndFlowOnExit {
        TUniSerialInterface* Self;
        ~TEndFlowOnExit() { Self->DataFlow(true, false); }
    } EndFlow{this};
    bool Result = false;
    if (FBootloaderRev > SelfErasingBootloaderRevAbove) {
        Result = Send_cmd_DeviceWrite(WriteMem, SetupAddress());
    } else {
        for (int Round = 1; Round <= SetupWriteRounds && !Result; ++Round) {
            Result = Send_cmd_DevicePageErase(SetupAddress()) &&
                     Send_cmd_DeviceWrite(WriteMem, SetupAddress());
            if (!Result && !FConnectionRecovered)
                break;
        }
    }
    if (Result && Verify && !Send_cmd_DeviceVerify(WriteMem, SetupAddress(), nullptr, true)) {
        CloseInfo(true);
        ShowErrorAndAbort(QStringLiteral("Flash verify failed."));
    }
    return Result;
}

// Stamps the ESC's current setup section before anything is erased, so that a write that stops
// half-way leaves a recognisable ESC.
bool TUniSerialInterface::WriteMarker(const TVorlek& VorlekTarget, TFlashMarkerForm Form) {
    if (Form == TFlashMarkerForm::None)
        return true;
    TByteBlocks Section;
    if (!Send_cmd_DeviceReadVorlekSetupSection(Section))
        return false;
    QByteArray Marked;
    // No marked section: the counter would pass its limit, and the section stays as it is.
    if (!MarkSetupSection(Form, VorlekTarget, Section, Marked))
        return true;
    return Send_cmd_DeviceWriteVorlekSetupSection(Marked, true);
}

bool TUniSerialInterface::WriteImagePart(const QByteArray& Part, uint16_t Address, bool Verify,
                                         bool Opened) {
    if (Part.isEmpty())
        return true;
    if (!Send_cmd_DeviceWrite(Part, Address)) {
        CloseInfo(Opened);
        return false;
    }
    if (Verify && !Send_cmd_DeviceVerify(Part, Address, nullptr, true)) {
        CloseInfo(Opened);
        ShowErrorAndAbort(QStringLiteral("Flash verify failed."));
    }
    return true;
}

bool TUniSerialInterface::Send_cmd_DeviceWriteFull(const QByteArray& FlashStr,
                                                   const TVorlek& VorlekTarget, bool Verify) {
    const int32_t Page = FlashPageSize();
    const uint16_t Setup = SetupAddress();
    if (!FDeviceConnected || Page <= 0)
        return false;
    const int32_t Needed = FullWriteImageSize(Setup, Page);
    // A short image would leave the ESC with an erased page where its firmware should be.
    if (FlashStr.size() < Needed) {
        ShowErrorMsg(FormatStr(
            QStringLiteral("Firmware image too short: %d bytes, the flash needs %d bytes."),
            {FlashStr.size(), Needed}));
        return false;
    }
    bool FlagA = false;
    try {
        FlagA = GetMCUFlagA(FMCUInfo.ID);
    } catch (const EMCUNotRegistered& E) {
        ShowErrorMsg(E.Message());
        return false;
    }
    const TFullWriteBlocks Blocks = SplitFirmwareImage(FlashStr, Setup, Page, FlagA);
    const TFlashMarkerForm Form = GetFlashMarkerForm(VorlekTarget);
    const bool Opened =
        ShowInfo(PgEraseProg + (Form == TFlashMarkerForm::First ? PgEraseProg + MaxBlock : 0) +
                     (Verify ? 2 : 1) * Blocks.TotalLength(),
                 QStringLiteral("Writing Flash ..."), TInfoMode::_progress);
    if (!WriteMarker(VorlekTarget, Form) || !Send_cmd_DevicePageErase(FlashAppStartAddress)) {
        CloseInfo(Opened);
        return false;
    }
    if (!WriteImagePart(Blocks.Low, LowBlockAddress, Verify, Opened) ||
        !WriteImagePart(Blocks.Main, static_cast<uint16_t>(Blocks.MainAddress), Verify, Opened) ||
        !WriteImagePart(Blocks.Middle, MiddleBlockAddress, Verify, Opened))
        return false;
    const bool Result = Send_cmd_DeviceWriteVorlekSetupSection(Blocks.Setup, true);
    CloseInfo(Opened);
    if (!Result)
        ShowErrorMsg(QStringLiteral("Error writing to the Flash!"));
    return Result;
}
