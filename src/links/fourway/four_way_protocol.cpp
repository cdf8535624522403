/*
 * Builds 4-way requests and takes replies apart without touching a port. A request passes through
 * RequestParams and RequestParamLen into BuildRequestFrame, which maps the command to its wire
 * code and seals the frame with Crc16Xmodem. A reply is read in two parts: DecodeReplyHeader takes
 * the five header bytes, ReplyRestSize tells how many bytes follow, and DecodeReplyBody splits
 * those bytes and checks the CRC over both parts. The time-out helpers give the wait for each of
 * those reads.
 */
#include "links/fourway/four_way_protocol.h"

#include "foundation/util/string_format.h"

#include <array>

namespace {

// CRC-16/XMODEM: this polynomial, processed high bit first, starting from 0 in Crc16Xmodem.
constexpr uint16_t Crc16XmodemPolynomial = 0x1021;
constexpr uint16_t Crc16HighBit = 0x8000;

// One entry for each enum value from 0 to 30. Only commands up to _DeviceVerify have a code on the
// wire.
constexpr int CmdCount = 31;
constexpr uint8_t LastWireCmdIndex = _DeviceVerify;

// Indexed by the enum value, so the order must follow TSerialInterfaceCmd_ID exactly.
constexpr std::array<const char*, CmdCount> CmdIdentifiers = {"_UNKNOWN",
                                                              "_Remote_Escape",
                                                              "_Local_Escape",
                                                              "_InterfaceTestAlive",
                                                              "_ProtocolGetVersion",
                                                              "_InterfaceGetName",
                                                              "_InterfaceGetVersion",
                                                              "_InterfaceExit",
                                                              "_DeviceReset",
                                                              "_DeviceGetID",
                                                              "_DeviceInitFlash",
                                                              "_DeviceEraseAll",
                                                              "_DevicePageErase",
                                                              "_DeviceRead",
                                                              "_DeviceWrite",
                                                              "_DeviceC2CK_LOW",
                                                              "_DeviceReadEEprom",
                                                              "_DeviceWriteEEprom",
                                                              "_InterfaceSetMode",
                                                              "_DeviceVerify",
                                                              "_Reserved_0",
                                                              "_Reserved_1",
                                                              "_Reserved_2",
                                                              "_Reserved_3",
                                                              "_Reserved_4",
                                                              "_Reserved_5",
                                                              "_Reserved_6",
                                                              "_Reserved_7",
                                                              "_Reserved_8",
                                                              "_Reserved_9",
                                                              "_Reserved_10"};

constexpr char rsOK[] = "OK";
constexpr char rsUnknownError[] = "Unknown Error";
constexpr char rsInvalidCommand[] = "Invalid Command";
constexpr char rsCRCError[] = "CRC Error";
constexpr char rsVerifyError[] = "Verify Error";
constexpr char rsCommandFailed[] = "Command Failed";
constexpr char rsInvalidESCChannel[] = "Invalid ESC Channel";
constexpr char rsInvalidParameter[] = "Invalid Parameter";
constexpr char rsInvalidPackage[] = "Invalid Package";
constexpr char rsGeneralError[] = "General Error";
constexpr char rsCOMReadError[] = "COM Read Error";
constexpr char rsCOMWriteError[] = "COM Write Error";
constexpr char rsCOMEchoError[] = "COM Echo Error";
constexpr char rsCOMTimeoutError[] = "COM Timeout Error";
constexpr char rsLocalCRCError[] = "Local CRC Error";
constexpr char rsUnknownACK[] = "Unknown ACK";
constexpr char InterfacePrefix[] = "I:";

QString Word(const char* Text) {
    return ConvertEscapes(QString::fromLatin1(Text));
}

// The commands whose 256-byte payload goes out with a count byte of 0.
bool CarriesFullBlock(TSerialInterfaceCmd_ID Cmd) {
    return Cmd == _DeviceWrite || Cmd == _DeviceWriteEEprom || Cmd == _DeviceVerify;
}

}  // namespace

// The byte is folded into the high half. Each of 8 shifts XORs in the polynomial when a 1 leaves
// bit 15.
void Crc16XmodemByte(uint16_t& Crc, uint8_t Value) {
    Crc ^= static_cast<uint16_t>(Value << 8);
    for (int Bit = 0; Bit < 8; ++Bit) {
        const bool Carry = (Crc & Crc16HighBit) != 0;
        Crc = static_cast<uint16_t>(Crc << 1);
        if (Carry)
            Crc ^= Crc16XmodemPolynomial;
    }
}

uint16_t Crc16Xmodem(const QByteArray& Data) {
    uint16_t Crc = 0;
    for (const char Byte : Data)
        Crc16XmodemByte(Crc, static_cast<uint8_t>(Byte));
    return Crc;
}

// Example: _DeviceRead (13) + 0x2D gives 0x3A, which is CmdCodeDeviceRead, and _DeviceVerify (19)
// gives 0x40, CmdCodeLast. _UNKNOWN and the reserved commands give 0.
uint8_t CmdIndexToCode(TSerialInterfaceCmd_ID Index) {
    if (Index == _UNKNOWN || Index > LastWireCmdIndex)
        return 0;
    return static_cast<uint8_t>(Index + CmdCodeOffset);
}

// Codes outside 0x2E to 0x40 map to _UNKNOWN, among them the probe's command code.
TSerialInterfaceCmd_ID CmdCodeToIndex(uint8_t Code) {
    if (Code < CmdCodeFirst || Code > CmdCodeLast)
        return _UNKNOWN;
    return static_cast<TSerialInterfaceCmd_ID>(Code - CmdCodeOffset);
}

// The reserved commands still get their table name; values past the table give "UNKNOWN".
QString CmdLogName(TSerialInterfaceCmd_ID Cmd) {
    if (Cmd == _UNKNOWN || Cmd >= CmdCount)
        return QStringLiteral("UNKNOWN");
    return QStringLiteral("cmd") + QString::fromLatin1(CmdIdentifiers[Cmd]);
}

// Takes commands 3 to 12 plus _DeviceC2CK_LOW and _InterfaceSetMode. Reads, writes, EEPROM access
// and verify are left out.
bool IsCmdLoggable(TSerialInterfaceCmd_ID Cmd) {
    return Cmd == _UNKNOWN || (Cmd >= _InterfaceTestAlive && Cmd <= _DevicePageErase) ||
           Cmd == _DeviceC2CK_LOW || Cmd == _InterfaceSetMode;
}

bool IsEraseCmd(TSerialInterfaceCmd_ID Cmd) {
    return Cmd == _DeviceEraseAll || Cmd == _DevicePageErase;
}

bool IsDamagedRequestAck(TAckErrorCode Ack) {
    return Ack == ACK_I_INVALID_CRC || Ack == ACK_I_INVALID_PACKAGE;
}

// A value outside the enum falls through to the empty prefix.
QString InterfaceModePrefix(TUniInterfaceMode Mode) {
    switch (Mode) {
        case imC2:
            return QStringLiteral("C2:");
        case imSIL_VKB:
            return QStringLiteral("silVKB:");
        case imATM_VKB:
            return QStringLiteral("atmVKB:");
        case imSK:
            return QStringLiteral("SK:");
        case imVorlek32_VKB:
            return QStringLiteral("armVKB:");
    }
    return QString();
}

// Interface statuses get "I:", ESC statuses get the mode prefix, and the client's own statuses (16
// to 20) get none. Reserved codes show as "?n", and any other value as "Unknown ACK".
QString GetAckString(TUniInterfaceMode Mode, TAckErrorCode Ack) {
    const QString Intf = QString::fromLatin1(InterfacePrefix);
    const QString Device = InterfaceModePrefix(Mode);
    switch (Ack) {
        case ACK_OK:
            return Word(rsOK);
        case ACK_I_UNKNOWN_ERROR:
            return Intf + Word(rsUnknownError);
        case ACK_I_INVALID_CMD:
            return Intf + Word(rsInvalidCommand);
        case ACK_I_INVALID_CRC:
            return Intf + Word(rsCRCError);
        case ACK_I_VERIFY_ERROR:
            return Intf + Word(rsVerifyError);
        case ACK_D_INVALID_COMMAND:
            return Device + Word(rsInvalidCommand);
        case ACK_D_COMMAND_FAILED:
            return Device + Word(rsCommandFailed);
        case ACK_D_UNKNOWN_ERROR:
            return Device + Word(rsUnknownError);
        case ACK_I_INVALID_CHANNEL:
            return Intf + Word(rsInvalidESCChannel);
        case ACK_I_INVALID_PARAM:
            return Intf + Word(rsInvalidParameter);
        case ACK_I_INVALID_PACKAGE:
            return Intf + Word(rsInvalidPackage);
        case ACK_RESERVED_4:
            return QStringLiteral("?4");
        case ACK_RESERVED_5:
            return QStringLiteral("?5");
        case ACK_RESERVED_6:
            return QStringLiteral("?6");
        case ACK_RESERVED_7:
            return QStringLiteral("?7");
        case ACK_D_GENERAL_ERROR:
            return Device + Word(rsGeneralError);
        case ACK_ERROR_COM_READ:
            return Word(rsCOMReadError);
        case ACK_ERROR_COM_WRITE:
            return Word(rsCOMWriteError);
        case ACK_ERROR_COM_ECHO:
            return Word(rsCOMEchoError);
        case ACK_ERROR_COM_TIMEOUT:
            return Word(rsCOMTimeoutError);
        case ACK_ERROR_COM_CRC:
            return Word(rsLocalCRCError);
    }
    return Word(rsUnknownACK);
}

// Every request therefore carries at least one parameter byte, and a count of 1.
QByteArray RequestParams(const QByteArray& Params) {
    return Params.isEmpty() ? QByteArray(1, '\0') : Params;
}

// Example: 16 bytes give 16, and a 256-byte write gives 0.
uint8_t RequestParamLen(TSerialInterfaceCmd_ID Cmd, const QByteArray& Params) {
    if (CarriesFullBlock(Cmd) && Params.size() == FourWayMaxParams)
        return 0;
    return static_cast<uint8_t>(Params.size() & 0xFF);
}

// The CRC covers the start byte through the last parameter, so it is computed before its own two
// bytes are appended. A request without parameters is 5 + 1 + 2 = 8 bytes long.
QByteArray BuildRequestFrame(TSerialInterfaceCmd_ID Cmd, uint16_t Address,
                             const QByteArray& Params) {
    const QByteArray Sent = RequestParams(Params);
    QByteArray Frame;
    Frame.reserve(FourWayHeaderSize + Sent.size() + FourWayCrcSize);
    Frame.append(static_cast<char>(FourWayRequestStart));
    Frame.append(static_cast<char>(CmdIndexToCode(Cmd)));
    Frame.append(static_cast<char>(Address >> 8));  // address high byte first
    Frame.append(static_cast<char>(Address & 0xFF));
    Frame.append(static_cast<char>(RequestParamLen(Cmd, Sent)));
    Frame.append(Sent);
    const uint16_t Crc = Crc16Xmodem(Frame);
    Frame.append(static_cast<char>(Crc >> 8));  // CRC high byte first
    Frame.append(static_cast<char>(Crc & 0xFF));
    return Frame;
}

// Parameters, one status byte and two CRC bytes. Example: a read with count 0 gives 256 + 1 + 2 =
// 259, and count 4 gives 7.
int ReplyRestSize(uint8_t CmdCode, uint8_t ParamLen) {
    const bool FullRead =
        ParamLen == 0 && (CmdCode == CmdCodeDeviceRead || CmdCode == CmdCodeDeviceReadEEprom);
    const int Params = FullRead ? FourWayMaxParams : ParamLen;
    return Params + 1 + FourWayCrcSize;
}

// Fewer than two bytes cannot hold a CRC, so they never match.
bool ReplyCrcMatches(const QByteArray& Reply) {
    if (Reply.size() < FourWayCrcSize)
        return false;
    const int Body = static_cast<int>(Reply.size()) - FourWayCrcSize;
    const uint16_t Received = static_cast<uint16_t>((static_cast<uint8_t>(Reply[Body]) << 8) |
                                                    static_cast<uint8_t>(Reply[Body + 1]));
    return Crc16Xmodem(Reply.left(Body)) == Received;
}

// An unknown command code decodes to _UNKNOWN. The caller decides what StartOk being false means.
std::optional<TFourWayReplyHeader> DecodeReplyHeader(const QByteArray& Header) {
    if (Header.size() < FourWayHeaderSize)
        return std::nullopt;
    TFourWayReplyHeader Fields;
    Fields.StartOk = static_cast<uint8_t>(Header[0]) == FourWayReplyStart;
    Fields.Cmd = CmdCodeToIndex(static_cast<uint8_t>(Header[1]));
    Fields.Address = static_cast<uint16_t>(static_cast<uint8_t>(Header[2]) << 8 |
                                           static_cast<uint8_t>(Header[3]));
    Fields.ParamLen = static_cast<uint8_t>(Header[4]);
    return Fields;
}

// Works from the raw code and count bytes of Header, not from a decoded header. The status sits
// just before the CRC, and the parameters are all that precede it.
std::optional<TFourWayReplyBody> DecodeReplyBody(const QByteArray& Header, const QByteArray& Rest) {
    if (Header.size() < FourWayHeaderSize)
        return std::nullopt;
    const int Size =
        ReplyRestSize(static_cast<uint8_t>(Header[1]), static_cast<uint8_t>(Header[4]));
    if (Rest.size() != Size)
        return std::nullopt;
    TFourWayReplyBody Body;
    Body.Params = Rest.left(Size - FourWayCrcSize - 1);
    Body.Ack = static_cast<TAckErrorCode>(static_cast<uint8_t>(Rest[Size - FourWayCrcSize - 1]));
    // A CRC mismatch replaces the received status but keeps Params.
    if (!ReplyCrcMatches(Header + Rest))
        Body.Ack = ACK_ERROR_COM_CRC;
    return Body;
}

// Example: page 5 gives 0x1400 in ARM mode and 0x0A00 in SiLabs mode.
std::optional<uint16_t> PageEraseReplyAddress(TUniInterfaceMode Mode, uint8_t Page) {
    if (Mode == imVorlek32_VKB)
        return static_cast<uint16_t>(static_cast<uint8_t>(Page << 2) << 8);
    if (Mode == imSIL_VKB)
        return static_cast<uint16_t>(static_cast<uint8_t>(Page << 1) << 8);
    return std::nullopt;
}

// The page number is the first request parameter, or 0 when there is none. In modes without a page
// address, the empty optional never equals the reply's address, so only the request's own address
// is accepted.
bool ReplyAddressAnswers(TSerialInterfaceCmd_ID Cmd, TUniInterfaceMode Mode,
                         uint16_t RequestAddress, const QByteArray& RequestParams,
                         uint16_t ReplyAddress) {
    switch (Cmd) {
        case _DeviceRead:
        case _DeviceReadEEprom:
        case _DeviceWrite:
        case _DeviceWriteEEprom:
        case _DeviceVerify:
            return ReplyAddress == RequestAddress;
        case _DevicePageErase: {
            const uint8_t Page =
                RequestParams.isEmpty() ? 0 : static_cast<uint8_t>(RequestParams[0]);
            return ReplyAddress == RequestAddress ||
                   ReplyAddress == PageEraseReplyAddress(Mode, Page);
        }
        default:
            return true;
    }
}

// Erase commands take the long wait whatever the interface's name.
int32_t HeaderTimeout(TSerialInterfaceCmd_ID Cmd, const QString& InterfaceName) {
    if (IsEraseCmd(Cmd))
        return HeaderTimeoutErase;
    if (InterfaceName == QLatin1String(ArduInterfaceName))
        return HeaderTimeoutArdu;
    return HeaderTimeoutDefault;
}

// Example: 259 bytes at 115200 baud give 2590000 / 115200 = 22, plus 50 = 72 ms. The product is
// formed in 64 bits, and a baud rate of 0 or less gives the base alone.
int32_t RestTimeout(int Bytes, int32_t Baudrate) {
    if (Baudrate <= 0)
        return RestTimeoutBase;
    return static_cast<int32_t>(static_cast<int64_t>(Bytes) * RestTimeoutPerByteBaud / Baudrate) +
           RestTimeoutBase;
}

// Example: 8 bytes give 2 × 8 + 250 = 266 ms.
int32_t EchoTimeout(int Bytes) {
    return EchoTimeoutPerByte * Bytes + EchoTimeoutBase;
}

// Command 0xFF, address 0, one parameter 0x00, CRC 0x9995.
QByteArray ProbeRequestFrame() {
    return QByteArray::fromHex("2fff000001009995");
}

// Status ACK_I_INVALID_CMD, CRC 0x1FB3.
QByteArray ProbeAnswerFrame() {
    return QByteArray::fromHex("2eff00000100021fb3");
}
