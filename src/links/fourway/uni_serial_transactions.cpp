#include "links/fourway/uni_serial_interface.h"

#include "foundation/feedback/info_display.h"
#include "foundation/feedback/msg_log.h"
#include "foundation/util/stop_watch.h"
#include "foundation/util/string_format.h"
#include "links/serial/serial_port.h"

#include <QScopeGuard>

#include <algorithm>

namespace {

constexpr int MaxSends = 4;
constexpr int MaxReconnectFailures = 3;
constexpr int EchoDrainBytes = 512;
constexpr int ReplyDrainBytes = 1024;
// Longer than any gap between the bytes of one reply: a line quiet this long has nothing more of
// an earlier exchange on its way.
constexpr int32_t LateBytesQuietMs = 50;
// What a command that timed out may still owe a check: a reply to each of its sends, and the
// probe's answer after each.
constexpr int MaxLateReplies = 2 * MaxSends;
constexpr int32_t MinReadTimeoutMs = 1;
constexpr int ProbeAnswerSize = 9;
constexpr uint8_t ListenByte = 0xFF;
constexpr int ListenByteCount = 4;
constexpr int FrameLogDumpLoglevel = 2;
constexpr int FrameLogShortDump = 16;
constexpr int FrameLogLongDump = 2048;
// The wait for a single-ESC interface's ESC to be plugged in and powered.
constexpr int64_t InitFlashPlugWaitMs = 25000;
constexpr int InitFlashPlugProgressMax = 100;

const char* const rsPleaseConnectEsc =
    "Please connect ESC in the next 15 seconds and power up (cycle power)";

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

// The probe's write tells nothing of the reply it is sent for: a reply that stays incomplete
// keeps its read error, so that neither it nor the probe's answer is read past as another
// request's reply.
bool TUniSerialInterface::WriteProbe(bool& ProbeSent) {
    if (ProbeSent || FIsArduino4wayInterface)
        return false;
    const TAckErrorCode ReplyAck = FLast_ACK;
    ProbeSent = WriteFrame(ProbeRequestFrame());
    FLast_ACK = ReplyAck;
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
    bool PortGone = false;
    while (Header.isEmpty()) {
        InfoAddProgress(1);
        if (ReadUpTo(Header, 1) == 1)
            break;
        // A closed or vanished port answers every read at once: nothing can come any more.
        PortGone = !FComPort->CheckConnectedAndPortAvailable(false);
        Cancelled = InfoCancelled();
        if (PortGone || Cancelled || GetTickCount() - Start >= InitFlashPlugWaitMs)
            break;
    }
    if (Cancelled && !PortGone)
        FComPort->WriteByte(ListenByte);
    CloseInfo(Opened);
    if (PortGone)
        InterfaceLost();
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
    // A header cut short still names its command for the log, but is not taken.
    if (Header.size() >= 3)
        I_CMD_ID = CmdCodeToIndex(ByteAt(Header, 1));
    const std::optional<TFourWayReplyHeader> Fields = DecodeReplyHeader(Header);
    if (!Fields)
        return false;
    I_PARAM_LEN = Fields->ParamLen;
    if (!Fields->StartOk)
        return false;
    I_ADRESS = Fields->Address;
    return true;
}

bool TUniSerialInterface::ReadReply(QByteArray& Header) {
    SetReadTimeout(FAliveCheckRuns ? AliveCheckTimeout : HeaderTimeout(O_CMD_ID, FInterfaceName));
    FLast_ACK = ACK_ERROR_COM_READ;
    I_CMD_ID = _UNKNOWN;
    I_ADRESS = 0;
    I_PARAM_LEN = 0;
    I_PARAM.clear();
    Header.clear();
    bool ProbeSent = false;
    bool ProbeAnswerRead = false;
    if (!ReadHeader(Header, ProbeSent))
        return false;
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
    const std::optional<TFourWayReplyBody> Body = DecodeReplyBody(Header, I_PARAM);
    if (!Body)
        return false;
    FLast_ACK = Body->Ack;
    I_PARAM = Body->Params;
    return FLast_ACK == ACK_OK;
}

bool TUniSerialInterface::AnswersRequest() const {
    return I_CMD_ID == O_CMD_ID &&
           ReplyAddressAnswers(O_CMD_ID, FInterfaceMode, O_ADRESS, O_PARAM, I_ADRESS);
}

// A whole reply with a good CRC that belongs to another request. A reply that fails its CRC or
// stays incomplete, and the interface's rejection of a request that reached it damaged, whatever
// their command and address bytes say, are this request's failed answer; after the rejection the
// request goes out again at once.
bool TUniSerialInterface::IsOtherReply() const {
    return FLast_ACK < FirstLocalAckError && !IsDamagedRequestAck(FLast_ACK) && !AnswersRequest();
}

bool TUniSerialInterface::ReceiveFrame() {
    const int32_t Saved = FComPort->ReadTotalTimeoutConstant();
    QByteArray Header;
    bool Result = ReadReply(Header);
    for (int Passed = 0; IsOtherReply() && Passed < MaxLateReplies; ++Passed) {
        if (LogIsOn()) {
            LogFrame(true, Header + I_PARAM);
            LogAddLnRed(QStringLiteral("Late reply read past: ") + CmdLogName(I_CMD_ID));
        }
        Result = ReadReply(Header);
    }
    // A check that fails ends the link, so nothing needs emptying after it.
    if (FLast_ACK >= FirstLocalAckError && !FAliveCheckRuns)
        EmptyLine(ReplyDrainBytes, QStringLiteral("Empty buffer:"));
    if (LogIsOn()) {
        FEndTime = GetTickCount();
        FTimeDifference = FEndTime - FStartTime;
        LogFrame(true, Header + I_PARAM);
    }
    FComPort->SetReadTotalTimeoutConstant(Saved);
    return Result;
}

// What an earlier exchange that did not end with its own reply still sends is dropped before the
// next request, and what of it comes later is read past: a late reply costs its own exchange only.
void TUniSerialInterface::DropLateBytes() {
    if (!FLateBytesPossible)
        return;
    const int32_t Saved = FComPort->ReadTotalTimeoutConstant();
    SetReadTimeout(LateBytesQuietMs);
    EmptyLine(ReplyDrainBytes, QStringLiteral("Late bytes discarded: "));
    FComPort->SetReadTotalTimeoutConstant(Saved);
    FLateBytesPossible = false;
}

// An interface still busy with a command that timed out answers a check only after it: only
// silence where the check's own answer is due tells a lost line.
bool TUniSerialInterface::SendAliveCheck(bool (TUniSerialInterface::*Send)()) {
    FAliveCheckRuns = true;
    const auto EndCheck = qScopeGuard([this] { FAliveCheckRuns = false; });
    return (this->*Send)();
}

bool TUniSerialInterface::Transact(TSerialInterfaceCmd_ID Cmd, const QByteArray& Params,
                                   uint16_t Address) {
    TKeepAlive::TExchangeScope Exchange(FKeepAlive);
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
    DropLateBytes();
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
    FLateBytesPossible = FLast_ACK >= FirstLocalAckError || IsOtherReply();
    return Accepted && AnswersRequest();
}

void TUniSerialInterface::LogTransactEnd(bool Accepted) {
    if (!LogIsOn())
        return;
    LogEndGroup();
    if (Accepted && I_CMD_ID != O_CMD_ID)
        LogAppendToLast(QStringLiteral("CMD_ID match failed "), LogColor::Red, 0);
    else if (Accepted && !AnswersRequest())
        LogAppendToLast(QStringLiteral("ADRESS match failed "), LogColor::Red, 0);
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
    TKeepAlive::TExchangeScope Exchange(FKeepAlive);
    FLastUniSerErr.clear();
    FConnectionRecovered = false;
    int Failures = 0;
    bool Result = false;
    bool VerifyRechecked = false;
    do {
        Result = Transact(Cmd, Params, Address);
        if (Result || !IsFlashCmd(Cmd))
            break;
        if (Cmd == _DeviceVerify && FLast_ACK == ACK_I_VERIFY_ERROR)
            break;
        // An interface answers a verify with the general error also when the ESC did not answer
        // at all: one reconnect by its id tells a dropout from an ESC that reports an error.
        if (Cmd == _DeviceVerify && FLast_ACK == ACK_D_GENERAL_ERROR) {
            if (VerifyRechecked)
                break;
            VerifyRechecked = true;
        }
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
