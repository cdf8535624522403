/*
 * Owns the serial port the flight controller sits on and a second serial client that shares it,
 * and carries MSP requests and replies over that port. send_msp frames a request, writes it and
 * records its command in FReplyOrder; recv_msp reads frames byte by byte through TMspReplyParser
 * and asks FReplyOrder whether each whole reply belongs to this request, to an earlier one or to
 * none, skipping foreign ones for up to five seconds. Query joins the two with a decoder, and the
 * connect and identity code is built on it. FReplyOrder is shared state: a port change resets it
 * and a flush tells it which replies were read past.
 */
#include "links/msp/flight_ctrl_intf.h"

#include "links/serial/serial_port.h"

#include "foundation/feedback/info_display.h"
#include "foundation/feedback/msg_dialogs.h"
#include "foundation/feedback/msg_log.h"
#include "foundation/feedback/wait_cursor.h"
#include "foundation/util/stop_watch.h"
#include "foundation/util/string_format.h"

#include <exception>

namespace {

// ESCs assumed while the controller has not reported its count.
constexpr uint8_t DefaultMaxValidESCNum = 4;
// Replies to other commands are skipped for this long after a receive started, in ms.
constexpr int64_t RecvSkipWindowMs = 5000;
// Each byte of a reply may take this long, in ms.
constexpr int ReplyByteTimeoutMs = 500;
// Gap that ends the flushing of the receive side, in ms.
constexpr int ClearByteTimeoutMs = 50;
// Most bytes a broken reply's flush reads.
constexpr int BrokenFrameFlushBytes = 2048;
// Most bytes of a frame shown in a hex dump, and of a flush.
constexpr int FrameDumpBytes = 2048;
// ClearRecvBuffer shows at most this many flushed bytes, as text and as hex, though it keeps up to
// its own count.
constexpr int FlushDumpBytes = 128;

// Turns one byte into its printable form for a log line, through PrintableByte.
QString ByteChar(uint8_t Value) {
    return BytesToString(QByteArray(1, static_cast<char>(PrintableByte(Value))), 0);
}

// One byte read ("<") or written (">"): the time it took and the byte, or the time given up after.
void LogByteTransfer(const QString& Direction, bool Ok, int64_t Elapsed, uint8_t Byte) {
    LogAddBlue(Direction);
    // %.3d pads the time to three digits, e.g. 7 ms prints as 007 ms; a failed transfer logs only
    // the time waited.
    if (Ok)
        LogAddLnGreen(FormatStr(QStringLiteral("%.3d ms \"%s\",%.3d,0x%.2x"),
                                {Elapsed, ByteChar(Byte), Byte, Byte}));
    else
        LogAddLnRed(FormatStr(QStringLiteral("%d ms"), {Elapsed}));
}

void LogSkippedReply(uint8_t Command, TMspReplyFate Fate) {
    QString Line = FormatStr(QStringLiteral("recv_msp skipped: %s = \"%s\",%d,0x%.2x "),
                             {QStringLiteral("CMD"), ByteChar(Command), Command, Command});
    // Replies owed to an earlier request get this note; replies to no pending request are logged
    // bare.
    if (Fate == TMspReplyFate::Earlier)
        Line += QStringLiteral("(owed to an earlier request)");
    LogAddLnRed(Line);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Creation, reset, port

TFlightCtrlIntf::TFlightCtrlIntf(QObject* AOwner)
    : QObject(AOwner),
      FComPort(new TSerialPort(this, QStringLiteral("FlightCtrl"))),
      FUniSerialIntf(new TUniSerialInterface(this)) {
    Clear();
    FIntfPref = QStringLiteral("FC MSP");
    FBaudrate = FCDefaultBaudrate;
    FComPort->SetBaudrate(FBaudrate);
    SetWriteTimeOut(FCWriteTimeoutMs);
    SetReadTimeOut(FCReadTimeoutMs);
    FUniSerialIntf->SetIsArduino4wayInterface(false);
    FUniSerialIntf->SetAutoCheck1Wire(false);
    // From here both objects drive the same FComPort object, which is why the destructor deletes
    // the client before the port.
    FUniSerialIntf->SharePort(FComPort);
}

TFlightCtrlIntf::~TFlightCtrlIntf() {
    // Disconnect before deleting: a controller left in CLI or passthrough is taken out of it while
    // the port still exists, and FastClose false gives passthrough its full leave wait or reboot.
    DisconnectInterface(false);
    // The client still uses the shared port while it goes.
    delete FUniSerialIntf;
    delete FComPort;
}

void TFlightCtrlIntf::Clear() {
    // Clear wipes every controller field except the motor count, which is saved here and put back
    // at the end.
    const uint8_t KeptMotorCount = FC_MotorCount;
    const TFCVariant Unknown = TFCVariant::FCFW_UNKNOWN;
    FInterfaceConnectedMSP = false;
    FCLI_Mode_Active = false;
    FMSP_4way_Active = false;
    FCumulativRPM = 0;
    FApiVersion = 0;
    FApiVersionStr = QStringLiteral("0");
    FBOX_IDS.clear();
    FBOX_NAMES.clear();
    FC_API_VERSION_MAJOR = 0;
    FC_API_VERSION_MINOR = 0;
    FC_MSP_PROTOCOL_VERSION = 0;
    FC_VARIANT = Unknown;
    FC_VERSION_MAJOR = 0;
    FC_VERSION_MINOR = 0;
    FC_VERSION_PATCH_LEVEL = 0;
    FC_BOARD_IDENTIFIER.clear();
    FC_BOARD_HARDWARE_REVISION = 0;
    ResetBoardInfo();
    FC_MCU_TYPE_ID = 0;
    FC_BUILD_DATE.clear();
    FC_BUILD_TIME.clear();
    FC_GIT_REVISION.clear();
    ResetFeatures();
    ResetStatus();
    ResetMisc();
    Reset3D();
    ResetDeadband();
    ResetAdvancedConfig();
    FC_MotorPoleCount = 0;
    FC_useDshotTelemetry = false;
    FC_useESCSensor = false;
    ClearMotorState();
    ForgetMotorValuesSet();
    FC_ESC_TLM_Data.fill(TFC_ESC_Tlm());
    FC_MotorCount = KeptMotorCount;
}

bool TFlightCtrlIntf::OpenPort(bool ShowWarnings) {
    // A new connection: the controller may have restarted, nothing set before holds.
    ++FConnectionSerial;
    ForgetMotorValuesSet();
    if (FComPort->Open(ShowWarnings))
        return true;
    // The error dialog appears whatever ShowWarnings says; the flag only goes to the port's own
    // Open.
    ShowErrorMsg(FormatStr(
        QStringLiteral("Connection to Flightcontroller at %s failed!\n\nError: %s\n\nPlease "
                       "check usb/serial port settings and make sure that the FC\nconfiguration "
                       "software is not connected to the port at the same time."),
        {FComPort->Port(), FComPort->LastErrorMsg()}));
    return false;
}

// What the controller took in it still answers after the port was closed and opened again.
bool TFlightCtrlIntf::ClosePort() {
    try {
        // Close reports its own success; the catch path reports success only when the port no
        // longer counts as connected.
        return FComPort->Close();
    } catch (const std::exception&) {
        // The serial port keeps the reason; closed is closed.
        return !FComPort->Connected();
    }
}

void TFlightCtrlIntf::SetReadTimeOut(int32_t ReadTotalConst) {
    FComPort->SetReadTotalTimeoutConstant(ReadTotalConst);
}

void TFlightCtrlIntf::SetWriteTimeOut(int32_t WriteTotalConst) {
    // Negative write time-outs are clamped: -5 becomes 0.
    FComPort->SetWriteTotalTimeoutConstant(std::max(WriteTotalConst, 0));
}

bool TFlightCtrlIntf::EnumComPorts(bool ShowErrors) {
    return FComPort->EnumComPorts(ShowErrors);
}

bool TFlightCtrlIntf::GetComPortFriendlyList(QStringList& List) const {
    return FComPort->GetComPortList(List, true);
}

bool TFlightCtrlIntf::IsPortAvailable() const {
    return FComPort->IsPortAvailable();
}

QString TFlightCtrlIntf::Port() const {
    return FComPort->Port();
}

void TFlightCtrlIntf::SetPort(const QString& Value) {
    if (Value == FComPort->Port())
        return;
    // The same port does nothing; another port closes the current link first, and the reply order
    // is reset because replies owed by the old device will not arrive on the new one.
    DisconnectInterface(false);
    FComPort->SetPort(Value);
    FReplyOrder.Reset();
}

int32_t TFlightCtrlIntf::PortIndex() const {
    return FComPort->PortIndex();
}

void TFlightCtrlIntf::SetPortIndex(int32_t Value) {
    if (Value == FComPort->PortIndex())
        return;
    // Same rule as SetPort, keyed by index.
    DisconnectInterface(false);
    FComPort->SetPortIndex(Value);
    FReplyOrder.Reset();
}

int32_t TFlightCtrlIntf::PortCount() const {
    return FComPort->PortCount();
}

void TFlightCtrlIntf::SetBaudrate(int32_t Value) {
    // Applied to the port object at once; an open connection is not reopened here.
    FComPort->SetBaudrate(Value);
    FBaudrate = Value;
}

bool TFlightCtrlIntf::HideComErrors() const {
    return FComPort->HideErrorsTmp();
}

void TFlightCtrlIntf::SetHideComErrors(bool Value) {
    FComPort->SetHideErrorsTmp(Value);
}

bool TFlightCtrlIntf::TestPortOnEnum() const {
    return FComPort->TestPortOnEnum();
}

void TFlightCtrlIntf::SetTestPortOnEnum(bool Value) {
    FComPort->SetTestPortOnEnum(Value);
}

bool TFlightCtrlIntf::AutoSetDTR_RTS() const {
    return FComPort->AutoSetDTR_RTS();
}

void TFlightCtrlIntf::SetAutoSetDTR_RTS(bool Value) {
    FComPort->SetAutoSetDTR_RTS(Value);
}

bool TFlightCtrlIntf::BluetoothLEenabled() const {
    return FComPort->BluetoothLEenabled();
}

void TFlightCtrlIntf::SetBluetoothLEenabled(bool Value) {
    FComPort->SetBluetoothLEenabled(Value);
}

bool TFlightCtrlIntf::BLEselected() const {
    return FComPort->BLEselected();
}

void TFlightCtrlIntf::SetOnDeviceDataFlow(const TDeviceDataFlow& Value) {
    FOnDeviceDataFlow = Value;
    // The client gets the same handler, so data flow on both paths reaches one callback.
    FUniSerialIntf->SetOnDeviceDataFlow(Value);
}

void TFlightCtrlIntf::SetOnInterfaceConnectionLost(const TInterfaceConnectionLostEvent& Value) {
    FOnInterfaceConnectionLost = Value;
    // Both paths report a lost connection through the same handler.
    FUniSerialIntf->SetOnInterfaceConnectionLost(Value);
}

TIntfMode TFlightCtrlIntf::IntfMode() const {
    if (!FInterfaceConnectedMSP)
        return TIntfMode::if_None;
    // Connected with passthrough active reads as 4-way, otherwise as MSP; not connected is none
    // whatever the passthrough flag says.
    return FMSP_4way_Active ? TIntfMode::if_4way : TIntfMode::if_MSP;
}

uint8_t TFlightCtrlIntf::MaxValidESCNum() const {
    // Outside passthrough the ESC count is not known and DefaultMaxValidESCNum (4) is assumed.
    return FMSP_4way_Active ? FCurrentEscCount : DefaultMaxValidESCNum;
}

QString TFlightCtrlIntf::FCVersionStr() const {
    return FormatStr(QStringLiteral("%d.%d.%d"),
                     {FC_VERSION_MAJOR, FC_VERSION_MINOR, FC_VERSION_PATCH_LEVEL});
}

// The same three numbers as the firmware version.
QString TFlightCtrlIntf::InterfaceVersionStr() const {
    return FCVersionStr();
}

// ---------------------------------------------------------------------------------------------
// Bytes on the port

std::optional<uint8_t> TFlightCtrlIntf::ReadByte(int TimeOut) {
    // Without a connection no byte comes back, at once and without waiting.
    if (!FComPort->Connected())
        return std::nullopt;
    const int64_t Start = GetTickCount();
    // One wait of the port for the byte, as long as the caller allows.
    const int32_t PortTimeout = FComPort->ReadTotalTimeoutConstant();
    FComPort->SetReadTotalTimeoutConstant(TimeOut);
    uint8_t Byte = 0;
    const bool Ok = FComPort->Read(&Byte, 1);
    FComPort->SetReadTotalTimeoutConstant(PortTimeout);
    // Per-byte logging only from Loglevel 4, as it writes a line for every byte read.
    if (LogIsOn() && Loglevel >= 4)
        LogByteTransfer(QStringLiteral("<"), Ok, GetTickCount() - Start, Byte);
    if (!Ok)
        return std::nullopt;
    return Byte;
}

bool TFlightCtrlIntf::WriteByte(uint8_t Value) {
    if (!FComPort->Connected())
        return false;
    const int64_t Start = GetTickCount();
    const bool Ok = WriteBytes(QByteArray(1, static_cast<char>(Value)));
    LogByteTransfer(QStringLiteral(">"), Ok, GetTickCount() - Start, Value);
    return Ok;
}

bool TFlightCtrlIntf::WriteBytes(const QByteArray& Bytes) {
    if (!FComPort->Connected())
        return false;
    // An exception while writing closes the port, so later reads and writes find no connection and
    // fail at once.
    try {
        return FComPort->WriteBytes(Bytes);
    } catch (const std::exception&) {
        ClosePort();
        return false;
    }
}

// The field name is taken before Take, which moves the parser on to its next field, so the log
// names the field this byte belonged to. Accepted bytes are logged only from Loglevel 2, faults
// and time-outs whenever logging is on.
TMspByteOutcome TFlightCtrlIntf::ReadByteExpect(TMspReplyParser& Parser) {
    const QString Name = Parser.FieldName();
    const std::optional<uint8_t> Byte = ReadByte(ReplyByteTimeoutMs);
    const TMspByteOutcome Outcome = Parser.Take(Byte);
    if (!LogIsOn() || (Outcome == TMspByteOutcome::Accepted && Loglevel < 2))
        return Outcome;
    LogAddBlue(Name + QLatin1Char(':'));
    switch (Outcome) {
        case TMspByteOutcome::Accepted:
            LogAddLnGreen(
                FormatStr(QStringLiteral("\"%s\",%d,0x%.2x"), {ByteChar(*Byte), *Byte, *Byte}));
            break;
        case TMspByteOutcome::Fault:
            LogAddLnRed(FormatStr(QStringLiteral("fault: %s = \"%s\",%d,0x%.2x "),
                                  {Name, ByteChar(*Byte), *Byte, *Byte}));
            break;
        case TMspByteOutcome::TimeOut:
            LogAddLnRed(QStringLiteral("timeout"));
            break;
    }
    return Outcome;
}

// ---------------------------------------------------------------------------------------------
// MSP transport

bool TFlightCtrlIntf::send_msp(uint8_t opcode, std::span<const uint8_t> data) {
    // Any resync request is written and recorded before this frame is encoded and sent.
    ResyncIfDue(opcode);
    const QByteArray Frame = MspEncodeRequest(opcode, data);
    LogAddLnBlue(QStringLiteral("send_msp: "));
    LogBeginGroup();
    // An empty frame from the encoder counts as failure, and nothing is written.
    const bool Result = !Frame.isEmpty() && WriteBytes(Frame);
    if (Result) {
        // Recorded only after a successful write, so FReplyOrder expects replies only to requests
        // that actually left.
        FReplyOrder.Sent(opcode);
        LogAdd(QStringLiteral(">:"));
        LogAddLn(PrintableText(Frame));
        LogHexDump(Frame, true, FrameDumpBytes);
    }
    LogEndGroup();
    LogResult(Result);
    return Result;
}

bool TFlightCtrlIntf::recv_msp_raw(uint8_t& opcode, QByteArray& data) {
    opcode = 0;
    data.clear();
    LogAddLnBlue(QStringLiteral("recv_msp: "));
    LogBeginGroup();
    const int64_t Start = GetTickCount();
    TMspReplyParser Parser;
    // Each pass reads one byte with a 500 ms wait; a payload still open after MspMaxOpenPayloadMs
    // is cut off with Overrun, so the loop ends even while bytes keep trickling in.
    while (!Parser.Finished()) {
        if (Parser.InOpenPayload() && GetTickCount() - Start > MspMaxOpenPayloadMs)
            Parser.Overrun();
        else
            ReadByteExpect(Parser);
    }
    opcode = Parser.Command();
    // Silent means not one byte came, which cmd_Start_Booloader takes as a reset; whole means the
    // parser saw a valid frame, error replies included.
    FLastReplySilent = Parser.Frame().isEmpty();
    FLastReplyWhole = Parser.Valid();
    if (Parser.Valid()) {
        // A framed MSP reply shows the controller is no longer in its command line.
        FCLI_Mode_Active = false;
        data = Parser.Data();
        LogReplyFrame(Parser, Parser.Success());
        // A valid frame can still carry an error: the result is then false while FLastReplyWhole
        // stays true. LogReplyFrame closes the log group.
        return Parser.Success();
    }
    LogBrokenFrame(Parser);
    // A broken frame leaves unknown bytes behind; flushing up to 2048 of them lets the next read
    // start on a fresh frame.
    ClearRecvBuffer(BrokenFrameFlushBytes);
    LogEndGroup();
    LogResult(false);
    return false;
}

void TFlightCtrlIntf::LogReplyFrame(const TMspReplyParser& Parser, bool Result) {
    LogAddBlue(QStringLiteral("<:"));
    LogAddLnGreen(PrintableText(Parser.Frame()));
    LogHexDump(Parser.Frame(), true, FrameDumpBytes);
    LogEndGroup();
    LogResult(true);
    if (!Result)
        LogAppendToLast(QLatin1Char(' ') + Parser.ErrorText(), LogColor::Fuchsia, -1);
}

void TFlightCtrlIntf::LogBrokenFrame(const TMspReplyParser& Parser) {
    LogAddBlue(QStringLiteral("Buffer:"));
    LogAddLn(PrintableText(Parser.Frame()));
    LogHexDump(Parser.Frame(), true, FrameDumpBytes);
}

bool TFlightCtrlIntf::recv_msp(uint8_t opcode, QByteArray& data) {
    const int64_t Start = GetTickCount();
    for (;;) {
        uint8_t Command = 0;
        const bool Ok = recv_msp_raw(Command, data);
        // A time-out or a broken frame: the request's own reply may still come, and stays owed.
        if (!FLastReplyWhole)
            return false;
        // Own ends the wait with the reply's success; Earlier and Other are skipped and the next
        // frame is read. E.g. waiting for B after an unanswered A, A's late reply is Earlier and
        // skipped, then B's reply is returned.
        const TMspReplyFate Fate = FReplyOrder.Take(Command, opcode);
        if (Fate == TMspReplyFate::Own)
            return Ok;
        LogSkippedReply(Command, Fate);
        // The window counts from the start of this call, not from each frame, so a stream of
        // foreign replies ends the wait after 5000 ms.
        const bool WindowOver = GetTickCount() - Start > RecvSkipWindowMs;
        // An error reply ends the wait as the request's own would; one owed to an earlier
        // request is no answer to this one.
        if ((!Ok && Fate == TMspReplyFate::Other) || WindowOver) {
            if (WindowOver)
                data.clear();
            return false;
        }
    }
}

// The controller answers in order: a request of another command ahead of this one tells when
// every earlier request of this one's command is done with.
void TFlightCtrlIntf::ResyncIfDue(uint8_t opcode) {
    // ResyncAhead decides whether a request of another command is due first; none means there is
    // nothing to do.
    const std::optional<uint8_t> Resync = FReplyOrder.ResyncAhead(opcode);
    if (!Resync)
        return;
    LogAddLnRed(FormatStr(QStringLiteral("MSP resync: command %d first"), {*Resync}));
    // The resync request has no payload and is recorded only if it was written.
    if (WriteBytes(MspEncodeRequest(*Resync, {})))
        FReplyOrder.Sent(*Resync);
}

void TFlightCtrlIntf::ClearRecvBuffer(int nBytesToRead) {
    BeginWaitCursor();
    InfoSetText(QStringLiteral("Clear buffer..."));
    QByteArray Kept;
    // Reads until no byte arrives within 50 ms, i.e. the line has gone quiet, keeping at most
    // nBytesToRead bytes.
    while (const std::optional<uint8_t> Byte = ReadByte(ClearByteTimeoutMs)) {
        if (nBytesToRead <= 0)
            break;
        Kept.append(static_cast<char>(*Byte));
        --nBytesToRead;
    }
    // Replies found whole at the start of the flushed bytes are marked read past, so the reply
    // order stops waiting for them.
    for (const uint8_t Command : MspLeadingReplies(Kept))
        FReplyOrder.ReadPast(Command);
    if (Kept.isEmpty()) {
        LogAddLnBlue(QStringLiteral("Clear Input Buffer: <empty>"));
    } else {
        LogAddBlue(FormatStr(QStringLiteral("Clear Input Buffer (%d bytes):"), {Kept.size()}));
        LogAddLnGreen(PrintableText(Kept.left(FlushDumpBytes)));
        LogBeginGroup();
        LogHexDump(Kept, true, FlushDumpBytes);
        LogEndGroup();
    }
    EndWaitCursor();
    InfoSetText(QString());
}

bool TFlightCtrlIntf::Query(const QString& Title, uint8_t Command, const TReplyDecoder& Decode,
                            std::span<const uint8_t> Request) {
    LogAddLnBlue(Title);
    LogBeginGroup();
    QByteArray Reply;
    // recv_msp runs only if the send succeeded, and the decoder only if both did and one was
    // given, so a failed query leaves the stored fields untouched.
    const bool Result = send_msp(Command, Request) && recv_msp(Command, Reply);
    if (Result && Decode)
        Decode(Reply);
    // Closes the log group opened above and logs the result.
    EndQuery(Result);
    return Result;
}

void TFlightCtrlIntf::EndQuery(bool Result) {
    LogEndGroup();
    LogResult(Result);
}

void TFlightCtrlIntf::LogValue(const QString& Label, const QString& Value) {
    LogAddBlue(Label);
    LogAddLnFuchsia(Value);
}

// Integers are logged in decimal through the string overload.
void TFlightCtrlIntf::LogValue(const QString& Label, int64_t Value) {
    LogValue(Label, QString::number(Value));
}

// ---------------------------------------------------------------------------------------------
