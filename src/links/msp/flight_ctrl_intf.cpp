#include "links/msp/flight_ctrl_intf.h"

#include "links/serial/serial_port.h"

#include "foundation/feedback/info_display.h"
#include "foundation/feedback/msg_dialogs.h"
#include "foundation/feedback/msg_log.h"
#include "foundation/feedback/wait_cursor.h"
#include "foundation/util/stop_watch.h"
#include "foundation/util/string_format.h"

#include <array>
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
// Most bytes a broken reply's flush and the connection's flush read.
constexpr int BrokenFrameFlushBytes = 2048;
constexpr int ConnectFlushBytes = 8192;
// Most bytes of a frame shown in a hex dump, and of a flush.
constexpr int FrameDumpBytes = 2048;
constexpr int FlushDumpBytes = 128;
// Attempts of the API-version query in the identity chain.
constexpr int ApiVersionAttempts = 3;
// Reboot waits of the connection's last fall-back, of leaving the command line and of a
// disconnection that reboots, in ms.
constexpr int64_t ConnectRebootWaitMs = 3000;
constexpr int64_t CliExitRebootWaitMs = 10000;
constexpr int64_t DisconnectRebootWaitMs = 20000;
// Pause after forcing the controller out of a passthrough left from before, in ms.
constexpr int PassthroughExitSettleMs = 1000;
// Wait after leaving passthrough, so the controller has its MSP port back, in ms.
constexpr int64_t PassthroughLeaveWaitMs = 2000;
// Reboot wait: the node is given NodeGoneChecks pauses to vanish; then it is looked for once a
// second (NodeBackSteps pauses).
constexpr int NodeGoneChecks = 50;
constexpr int NodeGonePauseMs = 20;
constexpr int NodeBackSteps = 100;
constexpr int NodeBackPauseMs = 10;
constexpr int RebootProgressDivisor = 5;
constexpr int DisconnectProgressMax = 100;
// Command line: the gap that ends an answer, the longest answer kept, and the longest time one
// answer may take, so a controller that never stops talking cannot hold the link.
constexpr int CliCharTimeoutMs = 100;
constexpr int CliMaxAnswerChars = 2048;
constexpr int64_t CliMaxAnswerMs = 5000;
constexpr uint8_t CarriageReturn = 13;
const QChar CliPrompt = QLatin1Char('#');
// Single byte that asks the controller for its bootloader.
constexpr uint8_t BootloaderRequest = 'R';

const std::array<const char*, FCVariantCount> VariantIdentifiers = {
    "", "MWII", "BAFL", "CLFL", "BTFL", "INAV", "RCFL", "DRON", "ARDU", "KISS", "EMUF"};
const std::array<const char*, FCVariantCount> VariantNames = {
    "Unknown",    "MultiWii", "Baseflight", "Cleanflight", "Betaflight", "iNavFlight",
    "Raceflight", "dRonin",   "Ardupilot",  "KISS",        "EmuFlight"};
const std::array<const char*, 20> MCUTypeNames = {
    "SIMULATOR",  "F103",       "F303",       "F40X", "F411",     "F446",
    "F722",       "F745",       "F746",       "F765", "H750",     "H743_REV_UNKNOWN",
    "H743_REV_Y", "H743_REV_X", "H743_REV_V", "H7A3", "H723_725", "G474",
    "H730",       "AT32"};
const std::array<const char*, 3> OSDTypeNames = {"FC", "OSD", "FCwOSD"};
// The API minor version from which the MCU type ids are shifted by two.
constexpr uint8_t MCUTypeShiftApiMinor = 44;
constexpr uint8_t MCUTypeShift = 2;
constexpr uint8_t NoMCUTypeId = 255;

// Board information layout.
constexpr int BoardIdentifierLength = 4;
constexpr int BoardRevisionOffset = 4;
constexpr int BoardOSDOffset = 6;
constexpr int BoardCapabilitiesOffset = 7;
constexpr int BoardTextsOffset = 8;
constexpr int BoardSignatureLength = 32;
// Build information layout.
constexpr int BuildDateLength = 11;
constexpr int BuildTimeLength = 8;

// Feature flags as they sit in the feature mask.
struct TFeatureFlag {
    FC_Features Bit;
    bool TFlightCtrlIntf::*Flag;
    const char* Label;
};
const std::array<TFeatureFlag, 24> FeatureFlags = {{
    {FC_Features::_RX_PPM, &TFlightCtrlIntf::FC_FEATURE_RX_PPM, "FC_FEATURE_RX_PPM: "},
    {FC_Features::_INFLIGHT_ACC_CAL, &TFlightCtrlIntf::FC_FEATURE_INFLIGHT_ACC_CAL,
     "FC_FEATURE_INFLIGHT_ACC_CAL: "},
    {FC_Features::_RX_SERIAL, &TFlightCtrlIntf::FC_FEATURE_RX_SERIAL, "FC_FEATURE_RX_SERIAL: "},
    {FC_Features::_MOTOR_STOP, &TFlightCtrlIntf::FC_FEATURE_MOTOR_STOP, "FC_FEATURE_MOTOR_STOP: "},
    {FC_Features::_SERVO_TILT, &TFlightCtrlIntf::FC_FEATURE_SERVO_TILT, "FC_FEATURE_SERVO_TILT: "},
    {FC_Features::_SOFTSERIAL, &TFlightCtrlIntf::FC_FEATURE_SOFTSERIAL, "FC_FEATURE_SOFTSERIAL: "},
    {FC_Features::_GPS, &TFlightCtrlIntf::FC_FEATURE_GPS, "FC_FEATURE_GPS: "},
    {FC_Features::_RANGEFINDER, &TFlightCtrlIntf::FC_FEATURE_RANGEFINDER,
     "FC_FEATURE_RANGEFINDER: "},
    {FC_Features::_TELEMETRY, &TFlightCtrlIntf::FC_FEATURE_TELEMETRY, "FC_FEATURE_TELEMETRY: "},
    {FC_Features::_3D, &TFlightCtrlIntf::FC_FEATURE_3D, "FC_FEATURE_3D: "},
    {FC_Features::_RX_PARALLEL_PWM, &TFlightCtrlIntf::FC_FEATURE_RX_PARALLEL_PWM,
     "FC_FEATURE_RX_PARALLEL_PWM: "},
    {FC_Features::_RX_MSP, &TFlightCtrlIntf::FC_FEATURE_RX_MSP, "FC_FEATURE_RX_MSP: "},
    {FC_Features::_RSSI_ADC, &TFlightCtrlIntf::FC_FEATURE_RSSI_ADC, "FC_FEATURE_RSSI_ADC: "},
    {FC_Features::_LED_STRIP, &TFlightCtrlIntf::FC_FEATURE_LED_STRIP, "FC_FEATURE_LED_STRIP: "},
    {FC_Features::_DASHBOARD, &TFlightCtrlIntf::FC_FEATURE_DASHBOARD, "FC_FEATURE_DASHBOARD: "},
    {FC_Features::_OSD, &TFlightCtrlIntf::FC_FEATURE_OSD, "FC_FEATURE_OSD: "},
    {FC_Features::_CHANNEL_FORWARDING, &TFlightCtrlIntf::FC_FEATURE_CHANNEL_FORWARDING,
     "FC_FEATURE_CHANNEL_FORWARDING: "},
    {FC_Features::_TRANSPONDER, &TFlightCtrlIntf::FC_FEATURE_TRANSPONDER,
     "FC_FEATURE_TRANSPONDER: "},
    {FC_Features::_AIRMODE, &TFlightCtrlIntf::FC_FEATURE_AIRMODE, "FC_FEATURE_AIRMODE: "},
    {FC_Features::_RX_SPI, &TFlightCtrlIntf::FC_FEATURE_RX_SPI, "FC_FEATURE_RX_SPI: "},
    {FC_Features::_SOFTSPI, &TFlightCtrlIntf::FC_FEATURE_SOFTSPI, "FC_FEATURE_SOFTSPI: "},
    {FC_Features::_ESC_SENSOR, &TFlightCtrlIntf::FC_FEATURE_ESC_SENSOR, "FC_FEATURE_ESC_SENSOR: "},
    {FC_Features::_ANTI_GRAVITY, &TFlightCtrlIntf::FC_FEATURE_ANTI_GRAVITY,
     "FC_FEATURE_ANTI_GRAVITY: "},
    {FC_Features::_DYNAMIC_FILTER, &TFlightCtrlIntf::FC_FEATURE_DYNAMIC_FILTER,
     "FC_FEATURE_DYNAMIC_FILTER: "},
}};

// Target capabilities of the board information, from bit 0.
const std::array<std::pair<bool TFlightCtrlIntf::*, const char*>, 7> CapabilityFlags = {{
    {&TFlightCtrlIntf::FC_TARGET_HAS_VCP, "FC_TARGET_HAS_VCP: "},
    {&TFlightCtrlIntf::FC_TARGET_HAS_SOFTSERIAL, "FC_TARGET_HAS_SOFTSERIAL: "},
    {&TFlightCtrlIntf::FC_TARGET_IS_UNIFIED, "FC_TARGET_IS_UNIFIED: "},
    {&TFlightCtrlIntf::FC_TARGET_HAS_FLASH_BOOTLOADER, "FC_TARGET_HAS_FLASH_BOOTLOADER: "},
    {&TFlightCtrlIntf::FC_TARGET_SUPPORTS_CUSTOM_DEFAULTS, "FC_TARGET_SUPPORTS_CUSTOM_DEFAULTS: "},
    {&TFlightCtrlIntf::FC_TARGET_HAS_CUSTOM_DEFAULTS, "FC_TARGET_HAS_CUSTOM_DEFAULTS: "},
    {&TFlightCtrlIntf::FC_TARGET_SUPPORTS_RX_BIND, "FC_TARGET_SUPPORTS_RX_BIND: "},
}};

QString ByteChar(uint8_t Value) {
    return BytesToString(QByteArray(1, static_cast<char>(PrintableByte(Value))), 0);
}

// One byte read ("<") or written (">"): the time it took and the byte, or the time given up after.
void LogByteTransfer(const QString& Direction, bool Ok, int64_t Elapsed, uint8_t Byte) {
    LogAddBlue(Direction);
    if (Ok)
        LogAddLnGreen(FormatStr(QStringLiteral("%.3d ms \"%s\",%.3d,0x%.2x"),
                                {Elapsed, ByteChar(Byte), Byte, Byte}));
    else
        LogAddLnRed(FormatStr(QStringLiteral("%d ms"), {Elapsed}));
}

QString PrintableText(const QByteArray& Bytes) {
    QByteArray Printable = Bytes;
    for (char& Byte : Printable)
        Byte = static_cast<char>(PrintableByte(static_cast<uint8_t>(Byte)));
    return BytesToString(Printable, 0);
}

QString Bit(bool Value) {
    return Value ? QStringLiteral("1") : QStringLiteral("0");
}

uint8_t VersionNumber(const QString& Token) {
    try {
        return static_cast<uint8_t>(DigitStrToIntDef(Token, 0));
    } catch (const EConvertError&) {
        return 0;
    }
}

// The text before Separator; Rest loses everything up to and including it. Without the
// separator the whole rest is the token.
QString TakeToken(QString& Rest, QChar Separator) {
    const qsizetype At = Rest.indexOf(Separator);
    if (At < 0) {
        QString Token = Rest;
        Rest.clear();
        return Token;
    }
    QString Token = Rest.left(At);
    Rest.remove(0, At + 1);
    return Token;
}

}  // namespace

QString FCVariantIdentifier(TFCVariant Variant) {
    const auto Index = static_cast<std::size_t>(Variant);
    return Index < VariantIdentifiers.size() ? QString::fromLatin1(VariantIdentifiers[Index])
                                             : QString();
}

QString FCVariantName(TFCVariant Variant) {
    const auto Index = static_cast<std::size_t>(Variant);
    return QString::fromLatin1(VariantNames[Index < VariantNames.size() ? Index : 0]);
}

QString GetMCUTypeName(uint8_t Index) {
    return Index < MCUTypeNames.size() ? QString::fromLatin1(MCUTypeNames[Index])
                                       : QStringLiteral("Unknown MCU");
}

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
    FUniSerialIntf->SharePort(FComPort);
}

TFlightCtrlIntf::~TFlightCtrlIntf() {
    DisconnectInterface(false);
    // The client still uses the shared port while it goes.
    delete FUniSerialIntf;
    delete FComPort;
}

void TFlightCtrlIntf::Clear() {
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
    FC_SET_MOTOR.fill(0);
    FC_ESC_TLM_Data.fill(TFC_ESC_Tlm());
    FC_MotorCount = KeptMotorCount;
}

bool TFlightCtrlIntf::OpenPort(bool ShowWarnings) {
    if (FComPort->Open(ShowWarnings))
        return true;
    ShowErrorMsg(FormatStr(
        QStringLiteral("Connection to Flightcontroller at %s failed!\n\nError: %s\n\nPlease "
                       "check usb/serial port settings and make sure that the FC\nconfiguration "
                       "software is not connected to the port at the same time."),
        {FComPort->Port(), FComPort->LastErrorMsg()}));
    return false;
}

bool TFlightCtrlIntf::ClosePort() {
    try {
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
    DisconnectInterface(false);
    FComPort->SetPort(Value);
}

int32_t TFlightCtrlIntf::PortIndex() const {
    return FComPort->PortIndex();
}

void TFlightCtrlIntf::SetPortIndex(int32_t Value) {
    if (Value == FComPort->PortIndex())
        return;
    DisconnectInterface(false);
    FComPort->SetPortIndex(Value);
}

int32_t TFlightCtrlIntf::PortCount() const {
    return FComPort->PortCount();
}

void TFlightCtrlIntf::SetBaudrate(int32_t Value) {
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
    FUniSerialIntf->SetOnDeviceDataFlow(Value);
}

void TFlightCtrlIntf::SetOnInterfaceConnectionLost(const TInterfaceConnectionLostEvent& Value) {
    FOnInterfaceConnectionLost = Value;
    FUniSerialIntf->SetOnInterfaceConnectionLost(Value);
}

TIntfMode TFlightCtrlIntf::IntfMode() const {
    if (!FInterfaceConnectedMSP)
        return TIntfMode::if_None;
    return FMSP_4way_Active ? TIntfMode::if_4way : TIntfMode::if_MSP;
}

uint8_t TFlightCtrlIntf::MaxValidESCNum() const {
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
    if (!FComPort->Connected())
        return std::nullopt;
    const int64_t Start = GetTickCount();
    // One wait of the port for the byte, as long as the caller allows.
    const int32_t PortTimeout = FComPort->ReadTotalTimeoutConstant();
    FComPort->SetReadTotalTimeoutConstant(TimeOut);
    uint8_t Byte = 0;
    const bool Ok = FComPort->Read(&Byte, 1);
    FComPort->SetReadTotalTimeoutConstant(PortTimeout);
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
    try {
        return FComPort->WriteBytes(Bytes);
    } catch (const std::exception&) {
        ClosePort();
        return false;
    }
}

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
    const QByteArray Frame = MspEncodeRequest(opcode, data);
    LogAddLnBlue(QStringLiteral("send_msp: "));
    LogBeginGroup();
    const bool Result = !Frame.isEmpty() && WriteBytes(Frame);
    if (Result) {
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
    while (!Parser.Finished()) {
        if (Parser.InOpenPayload() && GetTickCount() - Start > MspMaxOpenPayloadMs)
            Parser.Overrun();
        else
            ReadByteExpect(Parser);
    }
    opcode = Parser.Command();
    if (Parser.Valid()) {
        FCLI_Mode_Active = false;
        data = Parser.Data();
        LogReplyFrame(Parser, Parser.Success());
        return Parser.Success();
    }
    LogBrokenFrame(Parser);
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
        if (!recv_msp_raw(Command, data))
            return false;
        if (Command == opcode)
            return true;
        LogAddLnRed(FormatStr(QStringLiteral("recv_msp skipped: %s = \"%s\",%d,0x%.2x "),
                              {QStringLiteral("CMD"), ByteChar(Command), Command, Command}));
        if (GetTickCount() - Start > RecvSkipWindowMs) {
            data.clear();
            return false;
        }
    }
}

void TFlightCtrlIntf::ClearRecvBuffer(int nBytesToRead) {
    BeginWaitCursor();
    InfoSetText(QStringLiteral("Clear buffer..."));
    QByteArray Kept;
    while (const std::optional<uint8_t> Byte = ReadByte(ClearByteTimeoutMs)) {
        if (nBytesToRead <= 0)
            break;
        Kept.append(static_cast<char>(*Byte));
        --nBytesToRead;
    }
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
    const bool Result = send_msp(Command, Request) && recv_msp(Command, Reply);
    if (Result && Decode)
        Decode(Reply);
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

void TFlightCtrlIntf::LogValue(const QString& Label, int64_t Value) {
    LogValue(Label, QString::number(Value));
}

// ---------------------------------------------------------------------------------------------
// Connecting and disconnecting

bool TFlightCtrlIntf::ConnectInterfaceMSP() {
    if (FInterfaceConnectedMSP)
        return true;
    LogAddBlue(QStringLiteral("Connect FlightCtrl MSP @"));
    LogAddFuchsia(Port());
    LogAddLnBlue(QStringLiteral(":"));
    LogBeginGroup();
    bool OpenFailed = false;
    const bool Result = ConnectSteps(OpenFailed);
    LogEndGroup();
    LogResult(Result);
    if (Result) {
        LogConnected();
        return true;
    }
    if (!OpenFailed)
        ShowErrorMsg(ConvertEscapes(
            QStringLiteral("Connection to Flightcontroller failed!\nPlease check usb/serial Port- "
                           "und power-connections to the Interface!")));
    ClosePort();
    // A link whose port is closed is no connected link, whatever the steps got to.
    FInterfaceConnectedMSP = false;
    return false;
}

bool TFlightCtrlIntf::ConnectSteps(bool& OpenFailed) {
    OpenFailed = !OpenPort(true);
    if (OpenFailed)
        return false;
    LogAddLn(QStringLiteral("Ping MSP_API_VERSION and ClearInput"));
    LogBeginGroup();
    send_msp(MspCmd::MSP_API_VERSION, {});
    ClearRecvBuffer(ConnectFlushBytes);
    LogEndGroup();

    if (cmd_MSP_Version()) {
        FInterfaceConnectedMSP = true;
        cmd_MSP_ADVANCED_CONFIG();
    } else {
        // A passthrough left over from an earlier connection keeps MSP from answering.
        cmd_MSP_4Way_Deactivate(true);
        SleepMs(PassthroughExitSettleMs);
        if (cmd_MSP_Version()) {
            FInterfaceConnectedMSP = true;
        } else {
            // Last resort: a controller sitting in its command line.
            cmd_MSP_REBOOT(ConnectRebootWaitMs);
            OpenFailed = !OpenPort(false);
            if (OpenFailed)
                return false;
            if (CheckIsCliActive())
                FInterfaceConnectedMSP = cmd_CLI_Exit() && cmd_MSP_Version();
        }
    }
    if (!FInterfaceConnectedMSP || !cmd_MSP_FEATURE_CONFIG())
        return false;
    return FC_VARIANT == TFCVariant::ARDUPILOT || cmd_MSP_BOXIDS();
}

void TFlightCtrlIntf::LogConnected() {
    LogAppendToLast(QStringLiteral(":"), LogColor::Green, -1);
    LogAppendToLast(VariantName(), LogColor::Fuchsia, -1);
    if (!FC_BOARD_NAME.isEmpty())
        LogAppendToLast(FC_BOARD_NAME, LogColor::Green, -1);
    LogAppendToLast(QStringLiteral("Rev. ") + InterfaceVersionStr(), LogColor::Fuchsia, -1);
}

bool TFlightCtrlIntf::DisconnectInterface(bool FastClose) {
    if (!FInterfaceConnectedMSP)
        return true;
    LogAddLn(QStringLiteral("Disconnect FlightCtrl:"));
    LogBeginGroup();
    const bool Opened =
        ShowInfo(DisconnectProgressMax, QStringLiteral("Disconnecting Flight Controller ..."));
    if (FComPort->IsConnectedAndPortAvailable()) {
        if (FCLI_Mode_Active) {
            cmd_CLI_Exit();
        } else if (FMSP_4way_Active) {
            cmd_MSP_4Way_Deactivate(false);
            if (!FastClose) {
                if (FRebootF7FCOnDisconnect && FC_BOARD_IDENTIFIER.contains(QLatin1Char('7'))) {
                    cmd_MSP_REBOOT(DisconnectRebootWaitMs);
                } else {
                    BeginWaitCursor();
                    InfoWaitMs(PassthroughLeaveWaitMs, false, false);
                    EndWaitCursor();
                }
            }
        }
    }
    ClosePort();
    FCLI_Mode_Active = false;
    FInterfaceConnectedMSP = false;
    Clear();
    InfoSetText(QStringLiteral("Flight Controller disconnected."));
    CloseInfo(Opened);
    LogEndGroup();
    LogResult(true);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Identity

bool TFlightCtrlIntf::cmd_MSP_Version() {
    bool Result = false;
    for (int Attempt = 0; Attempt < ApiVersionAttempts && !Result; ++Attempt)
        Result = cmd_MSP_API_Version();
    return Result && cmd_MSP_FC_VARIANT() && cmd_MSP_FC_VERSION() && cmd_MSP_BOARD_INFO() &&
           cmd_MSP_BUILD_INFO();
}

bool TFlightCtrlIntf::cmd_MSP_API_Version() {
    return Query(QStringLiteral("MSP_API_VERSION"), MspCmd::MSP_API_VERSION,
                 [this](const QByteArray& Reply) {
                     FC_MSP_PROTOCOL_VERSION = GetMSPdata_u8(Reply, 0, 0);
                     FC_API_VERSION_MAJOR = GetMSPdata_u8(Reply, 1, 0);
                     FC_API_VERSION_MINOR = GetMSPdata_u8(Reply, 2, 0);
                     FApiVersion = FC_API_VERSION_MAJOR * 100 + FC_API_VERSION_MINOR;
                     FApiVersionStr = FormatStr(QStringLiteral("%d.%d"),
                                                {FC_API_VERSION_MAJOR, FC_API_VERSION_MINOR});
                     LogValue(QStringLiteral("FC_MSP_PROTOCOL_VERSION: "), FC_MSP_PROTOCOL_VERSION);
                     LogValue(QStringLiteral("FC_API_VERSION_MAJOR: "), FC_API_VERSION_MAJOR);
                     LogValue(QStringLiteral("FC_API_VERSION_MINOR: "), FC_API_VERSION_MINOR);
                 });
}

bool TFlightCtrlIntf::cmd_MSP_FC_VARIANT() {
    FC_VARIANT = TFCVariant::FCFW_UNKNOWN;
    return Query(QStringLiteral("MSP_FC_VARIANT"), MspCmd::MSP_FC_VARIANT,
                 [this](const QByteArray& Reply) {
                     const QString Identifier = BytesToString(Reply, 0);
                     for (int Value = 1; Value < FCVariantCount; ++Value)
                         if (Identifier == FCVariantIdentifier(static_cast<TFCVariant>(Value)))
                             FC_VARIANT = static_cast<TFCVariant>(Value);
                     FIntfPref = Identifier + QStringLiteral(" MSP");
                     LogValue(QStringLiteral("FC_VARIANT: "), Identifier);
                     LogValue(QStringLiteral("Variant Name: "), VariantName());
                 });
}

bool TFlightCtrlIntf::cmd_MSP_FC_VERSION() {
    return Query(
        QStringLiteral("MSP_FC_VERSION"), MspCmd::MSP_FC_VERSION, [this](const QByteArray& Reply) {
            FC_VERSION_MAJOR = GetMSPdata_u8(Reply, 0, 0);
            FC_VERSION_MINOR = GetMSPdata_u8(Reply, 1, 0);
            FC_VERSION_PATCH_LEVEL = GetMSPdata_u8(Reply, 2, 0);
            FFCVersion = FC_VERSION_MAJOR * 100 + FC_VERSION_MINOR * 10 + FC_VERSION_PATCH_LEVEL;
            LogValue(QStringLiteral("FC_VERSION_MAJOR: "), FC_VERSION_MAJOR);
            LogValue(QStringLiteral("FC_VERSION_MINOR: "), FC_VERSION_MINOR);
            LogValue(QStringLiteral("FC_VERSION_PATCH_LEVEL: "), FC_VERSION_PATCH_LEVEL);
        });
}

bool TFlightCtrlIntf::cmd_MSP_BOARD_INFO() {
    return Query(QStringLiteral("MSP_BOARD_INFO"), MspCmd::MSP_BOARD_INFO,
                 [this](const QByteArray& Reply) { DecodeBoardInfo(Reply); });
}

void TFlightCtrlIntf::ResetBoardInfo() {
    FC_BOARD_OSD = 0;
    for (const auto& [Flag, Label] : CapabilityFlags)
        this->*Flag = false;
    FC_BOARD_TARGETNAME.clear();
    FC_BOARD_NAME.clear();
    FC_BOARD_MANUFACTURER.clear();
    FC_BOARD_SIGNATURE.clear();
    FC_MCU_TYPE_ID = NoMCUTypeId;
}

namespace {

// A length byte and its text at Index, which moves past them. A length that runs past the end
// of the payload takes what is there and leaves Index at the end, so nothing after it is read.
QString TakeLengthText(const QByteArray& Reply, int& Index) {
    const int Length = GetMSPdata_u8(Reply, Index, 0);
    const int Start = Index + 1;
    const int Available = std::max<int>(static_cast<int>(Reply.size()) - Start, 0);
    Index = Length > Available ? static_cast<int>(Reply.size()) : Start + Length;
    return BytesToString(Reply.mid(Start, std::min(Length, Available)), 0);
}

}  // namespace

void TFlightCtrlIntf::DecodeBoardInfo(const QByteArray& Reply) {
    ResetBoardInfo();
    const int Length = static_cast<int>(Reply.size());
    FC_BOARD_IDENTIFIER = TrimText(BytesToString(Reply.left(BoardIdentifierLength), 0));
    FC_BOARD_HARDWARE_REVISION = GetMSPdata_u16(Reply, BoardRevisionOffset, 0);
    FC_BOARD_OSD = GetMSPdata_u8(Reply, BoardOSDOffset, 0);
    const uint8_t Capabilities = GetMSPdata_u8(Reply, BoardCapabilitiesOffset, 0);
    for (std::size_t BitNo = 0; BitNo < CapabilityFlags.size(); ++BitNo)
        this->*CapabilityFlags[BitNo].first = (Capabilities >> BitNo) & 1;
    int Index = BoardTextsOffset;
    if (Index < Length)
        FC_BOARD_TARGETNAME = TakeLengthText(Reply, Index);
    if (Index < Length)
        FC_BOARD_NAME = TakeLengthText(Reply, Index);
    if (Index < Length)
        FC_BOARD_MANUFACTURER = TakeLengthText(Reply, Index);
    if (Index + BoardSignatureLength < Length) {
        FC_BOARD_SIGNATURE = BytesToString(Reply.mid(Index, BoardSignatureLength), 0);
        FC_MCU_TYPE_ID = GetMSPdata_u8(Reply, Index + BoardSignatureLength, 0);
    }
    LogBoardInfo(Length);
}

void TFlightCtrlIntf::LogBoardInfo(int Length) {
    LogValue(QStringLiteral("FC_BOARD_IDENTIFIER: "), FC_BOARD_IDENTIFIER);
    LogValue(QStringLiteral("FC_BOARD_HARDWARE_REVISION: "), FC_BOARD_HARDWARE_REVISION);
    if (Length > BoardOSDOffset)
        LogValue(QStringLiteral("FC_BOARD_OSD: "),
                 FC_BOARD_OSD < OSDTypeNames.size()
                     ? QString::fromLatin1(OSDTypeNames[FC_BOARD_OSD])
                     : FormatStr(QStringLiteral("Unknown OSD type %d"), {FC_BOARD_OSD}));
    if (Length > BoardCapabilitiesOffset)
        for (const auto& [Flag, Label] : CapabilityFlags)
            LogValue(QString::fromLatin1(Label), Bit(this->*Flag));
    if (Length > BoardTextsOffset) {
        LogValue(QStringLiteral("FC_BOARD_TARGETNAME: "), FC_BOARD_TARGETNAME);
        LogValue(QStringLiteral("FC_BOARD_NAME: "), FC_BOARD_NAME);
        LogValue(QStringLiteral("FC_BOARD_MANUFACTURER: "), FC_BOARD_MANUFACTURER);
    }
    if (FC_MCU_TYPE_ID == NoMCUTypeId)
        return;
    LogValue(QStringLiteral("FC_BOARD_SIGNATURE: "), PrintableText(FC_BOARD_SIGNATURE.toLatin1()));
    uint8_t TypeIndex = FC_MCU_TYPE_ID;
    if (TypeIndex != 0 && FC_API_VERSION_MINOR >= MCUTypeShiftApiMinor)
        TypeIndex = static_cast<uint8_t>(TypeIndex + MCUTypeShift);
    LogValue(QStringLiteral("FC_MCU_TYPE_ID: "),
             FormatStr(QStringLiteral("%d = %s"), {FC_MCU_TYPE_ID, GetMCUTypeName(TypeIndex)}));
}

bool TFlightCtrlIntf::cmd_MSP_BUILD_INFO() {
    return Query(QStringLiteral("MSP_BUILD_INFO"), MspCmd::MSP_BUILD_INFO,
                 [this](const QByteArray& Reply) {
                     const QString Text = TrimText(BytesToString(Reply, 0));
                     FC_BUILD_DATE = Text.left(BuildDateLength);
                     FC_BUILD_TIME = Text.mid(BuildDateLength, BuildTimeLength);
                     const QString Rest = Text.mid(BuildDateLength + BuildTimeLength);
                     FC_GIT_REVISION = Rest.left(Rest.indexOf(QChar(0)));
                     LogValue(QStringLiteral("FC_BUILD_DATE: "), FC_BUILD_DATE);
                     LogValue(QStringLiteral("FC_BUILD_TIME: "), FC_BUILD_TIME);
                     LogValue(QStringLiteral("FC_GIT_REVISION: "), FC_GIT_REVISION);
                 });
}

void TFlightCtrlIntf::ResetFeatures() {
    for (const TFeatureFlag& Feature : FeatureFlags)
        this->*Feature.Flag = false;
}

bool TFlightCtrlIntf::cmd_MSP_FEATURE_CONFIG() {
    ResetFeatures();
    return Query(QStringLiteral("MSP_FEATURE_CONFIG"), MspCmd::MSP_FEATURE_CONFIG,
                 [this](const QByteArray& Reply) {
                     const uint32_t Mask = GetMSPdata_u32(Reply, 0, 0);
                     for (const TFeatureFlag& Feature : FeatureFlags) {
                         this->*Feature.Flag = (Mask >> static_cast<int>(Feature.Bit)) & 1;
                         LogValue(QString::fromLatin1(Feature.Label), Bit(this->*Feature.Flag));
                     }
                 });
}

bool TFlightCtrlIntf::cmd_MSP_BOXIDS() {
    FBOX_IDS.clear();
    return Query(QStringLiteral("MSP_BOXIDS"), MspCmd::MSP_BOXIDS,
                 [this](const QByteArray& Reply) { FBOX_IDS = Reply; });
}

bool TFlightCtrlIntf::cmd_MSP_BOXNAMES() {
    FBOX_NAMES.clear();
    return Query(QStringLiteral("MSP_BOXNAMES"), MspCmd::MSP_BOXNAMES,
                 [this](const QByteArray& Reply) {
                     QString Text = ZeroTerminatedText(Reply);
                     Text = TrimText(Text.replace(QLatin1Char(';'), QLatin1Char('\r')));
                     if (!Text.isEmpty())
                         FBOX_NAMES = Text.split(QLatin1Char('\r'));
                 });
}

bool TFlightCtrlIntf::cmd_MSP_HeartBeat() {
    return Query(QStringLiteral("MSP_API_VERSION (HeartBeat)"), MspCmd::MSP_API_VERSION);
}

// ---------------------------------------------------------------------------------------------
// Reboot

bool TFlightCtrlIntf::cmd_MSP_REBOOT(int64_t msWaitfor) {
    LogAddLn(QStringLiteral("MSP_REBOOT"));
    const std::array<uint8_t, 1> Request = {static_cast<uint8_t>(TRebootType::MSP_REBOOT_FIRMWARE)};
    if (!send_msp(MspCmd::MSP_REBOOT, Request))
        return false;
    // Closing the port discards what the line has not yet taken: the controller's answer shows
    // that the request has left. Firmware that does not answer only costs the reply time-out.
    QByteArray Answer;
    recv_msp(MspCmd::MSP_REBOOT, Answer);
    return msWaitfor > 0 ? cmd_MSP_WaitForReboot(msWaitfor) : true;
}

bool TFlightCtrlIntf::cmd_MSP_WaitForReboot(int64_t TimeOut) {
    const int64_t Start = GetTickCount();
    LogAddLn(QStringLiteral("MSP_WaitForReboot"));
    LogBeginGroup();
    const int ProgressMax = static_cast<int>(TimeOut / RebootProgressDivisor);
    const bool Opened = ShowInfo(ProgressMax, QStringLiteral("Rebooting Flight Controller ..."));
    if (!Opened)
        InfoSetProgressMax(ProgressMax);
    if (FComPort->Connected()) {
        ClosePort();
        for (int Check = 0; Check < NodeGoneChecks; ++Check) {
            InfoAddProgress(NodeGonePauseMs);
            SleepMs(NodeGonePauseMs);
            if (!IsPortAvailable())
                break;
        }
    }
    bool Result = false;
    for (;;) {
        if (IsPortAvailable()) {
            Result = FComPort->Open(false) && cmd_MSP_API_Version();
            ClosePort();
            break;
        }
        if (GetTickCount() - Start > TimeOut)
            break;
        for (int Step = 0; Step < NodeBackSteps; ++Step) {
            InfoAddProgress(NodeBackPauseMs);
            SleepMs(NodeBackPauseMs);
        }
    }
    CloseInfo(Opened);
    LogEndGroup();
    LogValue(QStringLiteral("Wait time ms: "), GetTickCount() - Start);
    LogResult(Result);
    return Result;
}

bool TFlightCtrlIntf::cmd_Start_Booloader() {
    QByteArray Reply;
    const bool Result = WriteByte(BootloaderRequest) && recv_msp(MspCmd::MSP_SET_MOTOR, Reply);
    ClosePort();
    return Result;
}

// ---------------------------------------------------------------------------------------------
// Command line

QString TFlightCtrlIntf::ReadCliAnswer(int MaxChars, bool StopAtSecondPrompt, bool DropPastMax) {
    const int64_t Start = GetTickCount();
    QByteArray Answer;
    int Prompts = 0;
    while ((DropPastMax || Answer.size() < MaxChars) && GetTickCount() - Start <= CliMaxAnswerMs) {
        const std::optional<uint8_t> Byte = ReadByte(CliCharTimeoutMs);
        if (!Byte)
            break;
        if (Answer.size() < MaxChars)
            Answer.append(static_cast<char>(*Byte));
        if (StopAtSecondPrompt && *Byte == CliPrompt.unicode() && ++Prompts == 2)
            break;
    }
    return BytesToString(Answer, 0);
}

QString TFlightCtrlIntf::CLI_Clear() {
    LogAddLn(QStringLiteral("CLI Clear"));
    WriteByte(CarriageReturn);
    const QString Answer = ReadCliAnswer(CliMaxAnswerChars, false, true);
    LogAddBlue(QStringLiteral("CLI result: "));
    if (Answer.isEmpty()) {
        LogAddLnRed(QStringLiteral("empty"));
    } else {
        LogAddLn(PrintableText(Answer.toLatin1()));
        LogHexDump(Answer.toLatin1(), true, FrameDumpBytes);
    }
    return Answer;
}

bool TFlightCtrlIntf::CheckIsCliActive() {
    FCLI_Mode_Active = CLI_Clear().contains(CliPrompt);
    return FCLI_Mode_Active;
}

bool TFlightCtrlIntf::cmd_CLI_Enter() {
    LogAddLn(QStringLiteral("CLI Enter"));
    QString Answer = CLI_Clear();
    bool Active = Answer.contains(CliPrompt);
    if (!Active) {
        WriteByte(CliPrompt.unicode());
        WriteByte(CarriageReturn);
        Answer = ReadCliAnswer(CliMaxAnswerChars, false);
        Active = Answer.contains(CliPrompt);
    }
    FCLI_Mode_Active = Active;
    LogAddBlue(QStringLiteral("CLI result: \""));
    const QString Shown = PrintableText(Answer.toLatin1());
    if (Active)
        LogAddGreen(Shown);
    else
        LogAddRed(Shown);
    LogAddLn(QStringLiteral("\""));
    return Active;
}

bool TFlightCtrlIntf::cmd_CLI_Exit() {
    if (!FCLI_Mode_Active)
        return true;
    LogAddLn(QStringLiteral("CLI exit"));
    WriteBytes(QByteArrayLiteral("exit\r"));
    const QString Answer = ReadCliAnswer(CliMaxAnswerChars, false).toLower();
    LogAddLn(PrintableText(Answer.toLatin1()));
    if (!Answer.contains(QStringLiteral("rebooting")))
        return false;
    FCLI_Mode_Active = false;
    cmd_MSP_WaitForReboot(CliExitRebootWaitMs);
    return true;
}

bool TFlightCtrlIntf::cmd_CLI_Version() {
    if (!FCLI_Mode_Active)
        return false;
    LogAddLn(QStringLiteral("CLI version:"));
    LogBeginGroup();
    WriteBytes(QByteArrayLiteral("version\r\n"));
    const std::optional<QString> Summary = ParseCliVersion(ReadCliAnswer(CliMaxAnswerChars, true));
    LogEndGroup();
    if (Summary)
        LogAppendToLast(*Summary, LogColor::Green, -1);
    else
        LogAppendToLast(QStringLiteral("FAILED"), LogColor::Red, -1);
    return Summary.has_value();
}

// The version line sits between the first and the second prompt character, as
// "<variant>/<target> <major>.<minor>.<patch> <date> / <time> (<revision>)". Gives the variant
// and the version for the log, nothing when the line did not end.
std::optional<QString> TFlightCtrlIntf::ParseCliVersion(const QString& Answer) {
    const qsizetype First = Answer.indexOf(CliPrompt);
    const qsizetype Second = First < 0 ? -1 : Answer.indexOf(CliPrompt, First + 1);
    if (Second < 0)
        return std::nullopt;
    QString Rest = TrimText(Answer.mid(First + 1, Second - First - 1));
    const QString Variant = TakeToken(Rest, QLatin1Char('/'));
    const QString Target = TrimText(TakeToken(Rest, QLatin1Char(' '))).toUpper();
    FC_VERSION_MAJOR = VersionNumber(TakeToken(Rest, QLatin1Char('.')));
    FC_VERSION_MINOR = VersionNumber(TakeToken(Rest, QLatin1Char('.')));
    FC_VERSION_PATCH_LEVEL = VersionNumber(TakeToken(Rest, QLatin1Char(' ')));
    FC_BUILD_DATE = TakeToken(Rest, QLatin1Char('/'));
    FC_BUILD_TIME = TakeToken(Rest, QLatin1Char('('));
    FC_GIT_REVISION = TakeToken(Rest, QLatin1Char(')'));
    LogValue(QStringLiteral("Variant: "), Variant);
    LogValue(QStringLiteral("Target: "), Target);
    LogValue(QStringLiteral("Version: "), FCVersionStr());
    LogValue(QStringLiteral("Build Date/Time: "), FC_BUILD_DATE + QLatin1Char('/') + FC_BUILD_TIME);
    LogValue(QStringLiteral("Git Revision: "), FC_GIT_REVISION);
    return Variant + QLatin1Char(' ') + FCVersionStr();
}

void TFlightCtrlIntf::SetCLI_Mode(bool Value) {
    if (Value && !FCLI_Mode_Active) {
        ConnectInterfaceMSP();
        if (!FCLI_Mode_Active)
            cmd_CLI_Enter();
    } else if (!Value && FCLI_Mode_Active) {
        cmd_CLI_Exit();
    }
}
