/*
 * Runs an STK500v2 session over a borrowed serial port. SendCommand wraps each command body in a
 * numbered, checksummed frame and writes it. It then reads the answer header and the rest within
 * one answer window and checks sequence, frame and status, leaving the answer's parameter bytes in
 * FParameter for the caller. Connect opens the port, resets the board, signs on, reads the two
 * software-version parameters and then the three signature bytes; the signature picks the MCU
 * table row behind the size properties and the ISP row used by the programming-mode commands.
 * While connected, a timer sends heartbeats between commands, and a failed heartbeat marks the
 * connection lost.
 */
#include "interfacemaker/stk500/stk500v2.h"

#include "foundation/feedback/msg_log.h"
#include "foundation/tables/mcu_catalogue.h"
#include "foundation/util/stop_watch.h"
#include "foundation/util/string_format.h"
#include "interfacemaker/stk500/stk500v2_frame.h"
#include "interfacemaker/stk500/stk500v2_isp.h"
#include "links/serial/serial_port.h"

#include <QTimer>

using namespace Stk500v2;

namespace {

// Port-level read timeouts applied by ResetPortTimeouts; the answer window below bounds a whole
// answer separately and is checked between single-byte reads.
constexpr int ReadTimeoutMs = 1000;
constexpr int ReadIntervalTimeout = 200;
// The window within which a whole answer must arrive.
constexpr int64_t AnswerWindowMs = 500;
// How long the rest of a failed answer is read and thrown away at most.
constexpr int64_t DrainLimitMs = 1000;
// Hex-dump limits: the short limit applies at log level 1 or below, the others otherwise.
constexpr int LogDumpMax = 2048;
constexpr int LogDumpShort = 16;
constexpr int LogBodyMax = 1024;
// Signature bytes are packed first byte highest into one int32, so three bytes fill the low 24
// bits.
constexpr int SignatureLength = 3;
// SPI multi for one signature byte: 4 bytes out, 4 back from the first; "read signature byte".
constexpr uint8_t SpiBytes = 4;
constexpr uint8_t SpiReadSignature = 0x30;
// The signature bytes echo the instruction one byte late on a real SPI shift; some bootloaders
// leave that echo out.
constexpr int SpiAnswerSize = 5;

// A byte for the log as "$" and two hex digits.
QString Hex2(uint8_t Value) {
    return FormatStr(QStringLiteral("$%.2x"), {Value});
}

// Only these three commands count as writes for OnDeviceDataFlow; every other command, heartbeat
// and sign-on included, is reported as a read.
bool IsWriteCommand(uint8_t Cmd) {
    return Cmd == CMD_PROGRAM_FLASH_ISP || Cmd == CMD_PROGRAM_EEPROM_ISP ||
           Cmd == CMD_CHIP_ERASE_ISP;
}

// Sequence number and checksum are taken from the built frame, so the log shows the bytes actually
// written; the body dump is cut to 16 bytes at low log levels.
void LogFrameSent(const QByteArray& Frame, const QByteArray& Body) {
    LogAddLnBlue(QStringLiteral("stk500v2 >: "));
    LogBeginGroup();
    LogAddLn(QStringLiteral("MESSAGE_START: ") + Hex2(MESSAGE_START));
    LogAddLn(QStringLiteral("SEQENCE_NUMBER: ") + Hex2(ByteAt(Frame, 1)));
    LogAddLn(QStringLiteral("TOKEN: ") + Hex2(TOKEN));
    LogAddLn(QStringLiteral("MESSAGE_SIZE: ") +
             FormatStr(QStringLiteral("$%.2x (%d)"), {Body.size(), Body.size()}));
    LogAddLn(QStringLiteral("CHECKSUM: ") + Hex2(ByteAt(Frame, Frame.size() - 1)));
    LogAddLnGreen(QStringLiteral("MESSAGE_BODY (hex):"));
    LogBeginGroup();
    LogHexDump(Body, true, Loglevel <= 1 ? LogDumpShort : LogDumpMax);
    LogEndGroup();
    LogEndGroup();
    LogResult(true);
}

// Fields are read by fixed position from the received header, before it has been checked, so a bad
// header is still logged as it arrived.
void LogHeader(const QByteArray& Header) {
    LogAddLn(QStringLiteral("MESSAGE_START: ") + Hex2(ByteAt(Header, 0)));
    LogAddLn(QStringLiteral("SEQENCE_NUMBER: ") + Hex2(ByteAt(Header, 1)));
    const int Size = Stk500v2MessageSize(Header);
    LogAddLn(QStringLiteral("MESSAGE_SIZE: ") +
             FormatStr(QStringLiteral("$%.2x (%d)"), {Size, Size}));
    LogAddLn(QStringLiteral("TOKEN: ") + Hex2(ByteAt(Header, 4)));
}

}  // namespace

// The keep-alive timer is a child of the client and is destroyed with it; it runs only while the
// status is connected.
TStk500v2::TStk500v2(QObject* AOwner)
    : TStk500Client(AOwner, nullptr), FKeepAliveTimer(new QTimer(this)) {
    FKeepAliveTimer->setInterval(Stk500v2HeartbeatIntervalMs);
    connect(FKeepAliveTimer, &QTimer::timeout, this, &TStk500v2::HeartbeatTick);
}

// RequireComPort reports a null port before it is stored.
TStk500v2::TStk500v2(QObject* AOwner, TSerialPort* ComPort) : TStk500v2(AOwner) {
    RequireComPort(ComPort);
    FComPort = ComPort;
}

// The callback is cleared before ClosePort, so no status change during destruction reaches the
// owner.
TStk500v2::~TStk500v2() {
    OnInterfaceConnectionLost = nullptr;
    ClosePort();
}

// ---- Properties --------------------------------------------------------------------------

int32_t TStk500v2::FlashSize() const {
    // Each size property looks the MCU row up again from the current signature, so the values
    // follow the last ReadSignature or ReadSignatureIsp.
    return MCUInfos[FindMCUIndex(FAVRSignature)].Flash;
}

int32_t TStk500v2::FlashPageSize() const {
    return MCUInfos[FindMCUIndex(FAVRSignature)].Page;
}

int32_t TStk500v2::EEPromSize() const {
    return MCUInfos[FindMCUIndex(FAVRSignature)].EEPROM;
}

int32_t TStk500v2::FlashSizeForApp() const {
    // Space left for the application: the whole flash minus the bootloader size held by the base
    // class.
    return FlashSize() - FBootloaderSize;
}

QString TStk500v2::AVRDeviceName() const {
    return QString::fromLatin1(MCUInfos[FindMCUIndex(FAVRSignature)].DeviceName);
}

// ---- Port and status ---------------------------------------------------------------------

void TStk500v2::ResetPortTimeouts() {
    FComPort->SetReadTotalTimeoutConstant(ReadTimeoutMs);
    FComPort->SetReadIntervalTimeout(ReadIntervalTimeout);
    // Also restores the 500 ms answer window, so opening the port undoes any longer window set
    // before.
    FReadWaitTimeout = AnswerWindowMs;
}

bool TStk500v2::OpenPort(bool ShowWarnings) {
    // Answers are checked against SEQENCE_NUMBER, so every opening starts the count again at 0.
    SEQENCE_NUMBER = 0;
    RequireComPort(FComPort);
    ResetPortTimeouts();
    if (FComPort->Open(ShowWarnings))
        return true;
    FLastStk500v2Err = FComPort->LastErrorMsg();
    if (ShowWarnings)
        FErrorBoxes.Show(QStringLiteral("Open failed"));
    return false;
}

// A client without a port counts as closed; the status only turns disconnected when the port
// itself reports it is no longer connected.
bool TStk500v2::ClosePort() {
    if (!FComPort)
        return true;
    FComPort->Close();
    const bool Closed = !FComPort->Connected();
    if (Closed)
        SetStatus(TBootloaderStatus::stDisconnected);
    return Closed;
}

void TStk500v2::Reset() {
    if (PortOpened())
        ResetArduinoBoard(*FComPort);
}

// Setting the same status does nothing. Any change clears the erase-fix flag. Leaving connected
// stops the heartbeat and entering it starts it. Every status up to stConnecting (by enum order)
// drops the programmer's sign-on name, and only stLostConnection notifies the owner.
void TStk500v2::SetStatus(TBootloaderStatus Value) {
    if (Value == FStatus)
        return;
    FIsFixedSKBootErase = false;
    if (FStatus == TBootloaderStatus::stConnected)
        StopHeartbeatTimer();
    else if (Value == TBootloaderStatus::stConnected)
        StartHeartbeatTimer();
    FStatus = Value;
    if (Value <= TBootloaderStatus::stConnecting)
        FProgSignature.clear();
    if (Value == TBootloaderStatus::stLostConnection && OnInterfaceConnectionLost)
        OnInterfaceConnectionLost(this);
}

void TStk500v2::StartHeartbeatTimer() {
    FKeepAliveTimer->start();
}

void TStk500v2::StopHeartbeatTimer() {
    FKeepAliveTimer->stop();
}

// The timer is stopped first so a slow heartbeat is never overlapped by the next tick; SendCommand
// does not restart it for a heartbeat, so the restart happens here, and only after a successful
// one.
void TStk500v2::HeartbeatTick() {
    StopHeartbeatTimer();
    if (FStatus != TBootloaderStatus::stConnected)
        return;
    if (HeartBeat())
        StartHeartbeatTimer();
    else
        SetStatus(TBootloaderStatus::stLostConnection);
}

bool TStk500v2::HeartBeat() {
    // At log level 3 or below the log is paused for the heartbeat, so the periodic exchange does
    // not flood it.
    const TLogPauseScope Pause(LogIsOn() && Loglevel <= 3);
    return SendCommand(BytesOf({CMD_HEARTBEAT}));
}

// ---- One exchange ------------------------------------------------------------------------

void TStk500v2::RaiseDataFlow(const QByteArray& Body, bool On) {
    // Before a read, pending events are processed so the GUI can show the flow indicator before
    // the blocking exchange starts.
    if (!OnDeviceDataFlow)
        return;
    const bool Write = IsWriteCommand(ByteAt(Body, 0));
    OnDeviceDataFlow(Write, On);
    if (On && !Write)
        ProcessMessages();
}

bool TStk500v2::SendCommand(const QByteArray& Body) {
    const uint8_t Cmd = ByteAt(Body, 0);
    // A heartbeat never starts while another command runs: the timer is off meanwhile.
    if (Cmd != CMD_HEARTBEAT)
        StopHeartbeatTimer();
    // The status starts as failed so that a write or read failure leaves no stale success from the
    // previous exchange.
    FCMD_Status = STATUS_CMD_FAILED;
    FLastCMDStr = Stk500v2CommandName(Cmd);
    FLastStk500v2Err.clear();
    LogAddNavy(QStringLiteral("stk500v2 "));
    LogAddLnBlue(FLastCMDStr);
    LogBeginGroup();
    RaiseDataFlow(Body, true);
    QString Stage;
    QString Reason;
    const bool Result = ExchangeFrame(Body, Stage, Reason);
    RaiseDataFlow(Body, false);
    LogEndGroup();
    if (Result) {
        LogAppendToLast(QStringLiteral("OK"), LogColor::Green, -1);
    } else {
        if (FLastStk500v2Err.isEmpty())
            FLastStk500v2Err = QStringLiteral("FAILED");
        LogAppendToLast(Stage + QLatin1Char(' ') + FLastStk500v2Err, LogColor::Red, -1);
        FLastStk500v2Err =
            FLastCMDStr + QStringLiteral(": ") + Stage + QStringLiteral(" => ") + Reason;
    }
    // The counter advances after every exchange, failed ones too, and as a uint8_t wraps from 255
    // to 0.
    ++SEQENCE_NUMBER;
    // After a failed read the port is closed and the status is no longer connected, so the
    // heartbeat stays off.
    if (Cmd != CMD_HEARTBEAT && FStatus == TBootloaderStatus::stConnected)
        StartHeartbeatTimer();
    return Result;
}

// A write that fails and an answer that is no success name their stage and reason too, so the
// user never reads an error text with both left empty.
bool TStk500v2::ExchangeFrame(const QByteArray& Body, QString& Stage, QString& Reason) {
    const QByteArray Frame = BuildStk500v2Frame(SEQENCE_NUMBER, Body);
    LogFrameSent(Frame, Body);
    if (!FComPort->WriteBytes(Frame)) {
        Stage = QStringLiteral("write");
        Reason = FComPort->LastErrorMsg().isEmpty() ? QStringLiteral("write to port failed")
                                                    : FComPort->LastErrorMsg();
        return false;
    }
    if (!ReceiveAnswer(Reason)) {
        Stage = QStringLiteral("read");
        return false;
    }
    // Stk500v2AnswerOk judges the answer ID and status byte that ReceiveAnswer stored.
    if (Stk500v2AnswerOk(FAnswerID, FCMD_Status))
        return true;
    Stage = QStringLiteral("status");
    Reason = Stk500v2StatusName(FCMD_Status);
    return false;
}

// Single bytes until the frame holds Count bytes or the answer window, counted from Start, has
// passed. A port that closed under the read gives up at once.
bool TStk500v2::ReadAnswerBytes(QByteArray& Frame, int Count, int64_t Start) {
    QByteArray Byte;
    // Start is shared by the header read and the body read, so the window bounds the whole answer,
    // not each part. Callers check the frame size instead of this result.
    while (Frame.size() < Count && GetTickCount() - Start <= FReadWaitTimeout) {
        if (FComPort->ReadBytes(Byte, 1) && Byte.size() == 1)
            Frame += Byte;
        else if (!FComPort->Connected())
            break;
    }
    return Frame.size() >= Count;
}

// The log level saved at the start of ReceiveAnswer is restored here, since grouping and dumps may
// have changed it.
bool TStk500v2::FailReceive(const QString& Text, int LogLevel, QString& Reason) {
    LogAddLnRed(Text + QStringLiteral(" ERROR"));
    FLastStk500v2Err = Text;
    Reason = Text;
    // What is left of the answer would be taken for the next one. A line that never falls quiet
    // (a board running its application and printing) is left after a while.
    const int64_t DrainStart = GetTickCount();
    QByteArray Byte;
    // The drain stops at the first read that brings no byte or after DrainLimitMs, whichever comes
    // first.
    while (GetTickCount() - DrainStart < DrainLimitMs && FComPort->ReadBytes(Byte, 1) &&
           Byte.size() == 1) {
    }
    // Closing the port sets the status to disconnected, which stops the heartbeat.
    ClosePort();
    LogSetLevel(LogLevel);
    LogAppendToLast(QStringLiteral("FAILED"), LogColor::Red, -1);
    return false;
}

bool TStk500v2::ReceiveAnswer(QString& Reason) {
    FLastStk500v2Err.clear();
    FParameter.clear();
    LogAddLnBlue(QStringLiteral("stk500v2 <: "));
    const int LogLevel = LogGetLevel();
    LogBeginGroup();
    LogAddNavy(QStringLiteral("Reading Header (hex): "));
    const int64_t Start = GetTickCount();
    QByteArray Frame;
    ReadAnswerBytes(Frame, HeaderSize, Start);
    LogHexDump(Frame, true, LogDumpMax);
    if (Loglevel >= 2)
        LogAddLn(QString::number(GetTickCount() - Start) + QStringLiteral(" ms"));
    if (Frame.isEmpty())
        return FailReceive(QStringLiteral("Timeout (no answer)"), LogLevel, Reason);
    if (Frame.size() < HeaderSize)
        return FailReceive(QStringLiteral("First Paket too small"), LogLevel, Reason);
    LogHeader(Frame);
    const QString HeaderError = CheckStk500v2Header(Frame, SEQENCE_NUMBER);
    if (!HeaderError.isEmpty())
        return FailReceive(HeaderError, LogLevel, Reason);
    const int Size = Stk500v2MessageSize(Frame);
    // The rest is the body of Size bytes plus one checksum byte, counted with the header already
    // in Frame.
    ReadAnswerBytes(Frame, Size + HeaderSize + 1, Start);
    // At least answer ID and status must follow the header; CheckStk500v2Frame then judges the
    // complete frame.
    if (Frame.size() <= HeaderSize + 1)
        return FailReceive(QStringLiteral("Second Paket too small"), LogLevel, Reason);
    FAnswerID = ByteAt(Frame, HeaderSize);
    FCMD_Status = ByteAt(Frame, HeaderSize + 1);
    LogAddLn(QStringLiteral("Answer ID:") + Stk500v2CommandName(FAnswerID) + QStringLiteral(" ") +
             Hex2(FAnswerID));
    LogAddLn(QStringLiteral("Status: ") + Stk500v2StatusName(FCMD_Status) + Hex2(FCMD_Status));
    const QString FrameError = CheckStk500v2Frame(Frame);
    if (FrameError == QStringLiteral("Wrong CHECKSUM"))
        LogAddLn(QStringLiteral("CHECKSUM: ") + Hex2(ByteAt(Frame, Frame.size() - 1)));
    if (!FrameError.isEmpty())
        return FailReceive(FrameError, LogLevel, Reason);
    // The body size counts the answer ID and the status byte; e.g. Size 5 leaves 3 parameter bytes
    // from offset HeaderSize + 2.
    const int BodyLength = Size - 2;
    if (BodyLength > 0) {
        FParameter = Frame.mid(HeaderSize + 2, BodyLength);
        LogAddLnGreen(QStringLiteral("MESSAGE_BODY (hex):") + QString::fromLatin1(FParameter));
        LogBeginGroup();
        LogHexDump(FParameter, true,
                   Loglevel <= 1 && FParameter.size() > LogDumpShort ? LogDumpShort : LogBodyMax);
        LogEndGroup();
    }
    LogSetLevel(LogLevel);
    LogResult(true);
    return true;
}

// ---- Session -----------------------------------------------------------------------------

bool TStk500v2::GetParameter(uint8_t Param) {
    return SendCommand(BytesOf({CMD_GET_PARAMETER, Param}));
}

// The address goes out most significant byte first: 0x00012345 is sent as 00 01 23 45.
bool TStk500v2::LoadAddress(uint32_t Address) {
    return SendCommand(BytesOf(
        {CMD_LOAD_ADDRESS, static_cast<uint8_t>(Address >> 24), static_cast<uint8_t>(Address >> 16),
         static_cast<uint8_t>(Address >> 8), static_cast<uint8_t>(Address)}));
}

// A failure at any step after the port opened closes it again; FConnected mirrors the final
// result.
bool TStk500v2::Connect() {
    bool Result = OpenPort(true);
    if (Result) {
        Reset();
        Result = SignOn(true) && GetParameter(PARAM_SW_MAJOR) && GetParameter(PARAM_SW_MINOR) &&
                 ReadSignature();
        if (!Result)
            ClosePort();
    }
    FConnected = Result;
    return Result;
}

bool TStk500v2::Disconnect() {
    const bool Result = ClosePort();
    FConnected = false;
    return Result;
}

bool TStk500v2::SignOn(bool ShowError) {
    LogAddLnBlue(QStringLiteral("stk500v2 SignOn:"));
    LogBeginGroup();
    const bool Result = SendCommand(BytesOf({CMD_SIGN_ON}));
    // The first parameter byte gives the name length; the name is kept only when that many bytes
    // follow, e.g. length 8 needs at least 9 parameter bytes, else it is left empty.
    if (Result && !FParameter.isEmpty()) {
        const int Length = ByteAt(FParameter, 0);
        FProgSignature = FParameter.size() > Length ? FParameter.mid(1, Length) : QByteArray();
    }
    LogEndGroup();
    if (Result)
        LogAppendToLast(FormatStr(QStringLiteral("OK %s"), {QString::fromLatin1(FProgSignature)}),
                        LogColor::Green, -1);
    else
        LogAppendToLast(FLastStk500v2Err, LogColor::Red, -1);
    // This is where the status becomes connected, which starts the heartbeat.
    SetStatus(Result ? TBootloaderStatus::stConnected : TBootloaderStatus::stDisconnected);
    if (!Result && ShowError)
        FErrorBoxes.Show(FormatStr(QStringLiteral("Failed to connect Device!\\n(\"%s\" error)"),
                                   {FLastStk500v2Err}));
    return Result;
}

bool TStk500v2::ReadSignatureByte(uint8_t Index, uint8_t& Value) {
    // The body asks for 4 bytes sent and 4 received, received from the first byte on, followed by
    // the 4-byte read-signature instruction with Index as its third byte.
    if (!SendCommand(
            BytesOf({CMD_SPI_MULTI, SpiBytes, SpiBytes, 0, SpiReadSignature, 0x00, Index, 0x00})))
        return false;
    // Four received bytes plus a fifth that must be 0; the second may be the instruction echo or
    // 0, the signature byte is the fourth.
    const bool Valid = FParameter.size() >= SpiAnswerSize && ByteAt(FParameter, 4) == 0 &&
                       ByteAt(FParameter, 0) == 0 &&
                       (ByteAt(FParameter, 1) == SpiReadSignature || ByteAt(FParameter, 1) == 0) &&
                       ByteAt(FParameter, 2) == 0;
    if (!Valid) {
        FLastStk500v2Err = FormatStr(QStringLiteral("%s: signature byte %d not in the answer"),
                                     {FLastCMDStr, Index});
        return false;
    }
    Value = ByteAt(FParameter, 3);
    return true;
}

bool TStk500v2::ReadSignature() {
    LogAddLnBlue(QStringLiteral("stk500v2 Read Signature:"));
    LogBeginGroup();
    FAVRSignature = 0;
    int32_t Signature = 0;
    bool Result = true;
    // Bytes are read in index order and shifted in, e.g. 0x11, 0x22, 0x33 give 0x112233; the loop
    // stops at the first failure.
    for (uint8_t Index = 0; Result && Index < SignatureLength; ++Index) {
        uint8_t Value = 0;
        Result = ReadSignatureByte(Index, Value);
        Signature = Signature << 8 | Value;
    }
    // On failure FAVRSignature stays 0 and the ISP row index keeps its old value.
    if (Result) {
        FAVRSignature = Signature;
        FISPParamIxd = FindISPParameterIndex(Signature);
    }
    LogEndGroup();
    if (Result)
        LogAppendToLast(FormatStr(QStringLiteral("OK %s"), {AVRDeviceName()}), LogColor::Green, -1);
    else
        LogAppendToLast(QStringLiteral("FAILED"), LogColor::Red, -1);
    if (!Result)
        FErrorBoxes.Show(FormatStr(QStringLiteral("Failed to read Signature!\\n(\"%s\" error)"),
                                   {FLastStk500v2Err}));
    return Result;
}

// The chip's own read-signature command, for a read of the whole memory before any signature is
// known: instruction 0x30, 0, index, 0, the answer byte at the read poll index.
bool TStk500v2::ReadSignatureIsp() {
    // Before any signature is known, the poll index comes from whatever ISP row FISPParamIxd
    // points to at that moment.
    const uint8_t PollIndex = ISP_Parameters[FISPParamIxd].ReadSign_pollIndex;
    int32_t Signature = 0;
    for (uint8_t Index = 0; Index < SignatureLength; ++Index) {
        // Unlike ReadSignature, no error box is shown and no answer check beyond a non-empty
        // parameter is made; the first parameter byte is taken as the signature byte.
        if (!SendCommand(BytesOf(
                {CMD_READ_SIGNATURE_ISP, PollIndex, SpiReadSignature, 0x00, Index, 0x00})) ||
            FParameter.isEmpty())
            return false;
        Signature = Signature << 8 | ByteAt(FParameter, 0);
    }
    FAVRSignature = Signature;
    FISPParamIxd = FindISPParameterIndex(Signature);
    return true;
}

// Shared by EnterProgMode and LeaveProgMode: one command, one log line with its result, and an
// error box built from FailedText on failure.
bool TStk500v2::ProgModeCommand(const QString& Heading, const QByteArray& Body,
                                const QString& FailedText) {
    LogAddLnBlue(Heading);
    const bool Result = SendCommand(Body);
    LogAppendToLast(Result ? QStringLiteral("OK ") : QStringLiteral("FAILED"),
                    Result ? LogColor::Green : LogColor::Red, -1);
    if (!Result)
        FErrorBoxes.Show(FormatStr(FailedText, {FLastStk500v2Err}));
    return Result;
}

bool TStk500v2::EnterProgMode() {
    // The timing and poll fields come from the ISP row chosen by the last signature read, so the
    // signature must be read first for the right row.
    const TISP_Parameter& Row = ISP_Parameters[FISPParamIxd];
    return ProgModeCommand(
        QStringLiteral("stk500v2 Enter Prog Mode:"),
        BytesOf({CMD_ENTER_PROGMODE_ISP, Row.EnterProgMode_timeout, Row.EnterProgMode_stabDelay,
                 Row.EnterProgMode_cmdexeDelay, Row.EnterProgMode_synchLoops,
                 Row.EnterProgMode_byteDelay, Row.EnterProgMode_pollValue,
                 Row.EnterProgMode_pollIndex, 0xAC, 0x53, 0x00, 0x00}),
        QStringLiteral("Enter Programming Mode failed!\\n(\"%s\" error)"));
}

bool TStk500v2::LeaveProgMode() {
    // The pre and post delays come from the same ISP row as EnterProgMode used.
    const TISP_Parameter& Row = ISP_Parameters[FISPParamIxd];
    return ProgModeCommand(
        QStringLiteral("stk500v2 Leave Prog Mode:"),
        BytesOf({CMD_LEAVE_PROGMODE_ISP, Row.LeaveProgMode_preDelay, Row.LeaveProgMode_postDelay}),
        QStringLiteral("Leave Programming Mode failed!\\n(\"%s\" error)"));
}
