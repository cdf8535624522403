#pragma once

// The frames of a 4-way interface (an adapter board or a flight controller in passthrough) that
// forwards commands to the bootloader of one ESC at a time: command and status codes, their
// texts, the interface modes, building requests and taking replies apart. No I/O here.
//
// Request, PC to interface: 0x2F, command code, address (high byte first), parameter count N
// (0 stands for 256), N parameters, CRC-16/XMODEM over all of it (high byte first).
// Reply, interface to PC: 0x2E, command code, address (high byte first), N, P parameters,
// status, CRC over all before it (high byte first). P = N, except P = 256 for N = 0 on the two
// read commands.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

enum TSerialInterfaceCmd_ID : uint8_t {
    _UNKNOWN = 0,
    _Remote_Escape = 1,
    _Local_Escape = 2,
    _InterfaceTestAlive = 3,
    _ProtocolGetVersion = 4,
    _InterfaceGetName = 5,
    _InterfaceGetVersion = 6,
    _InterfaceExit = 7,
    _DeviceReset = 8,
    _DeviceGetID = 9,
    _DeviceInitFlash = 10,
    _DeviceEraseAll = 11,
    _DevicePageErase = 12,
    _DeviceRead = 13,
    _DeviceWrite = 14,
    _DeviceC2CK_LOW = 15,
    _DeviceReadEEprom = 16,
    _DeviceWriteEEprom = 17,
    _InterfaceSetMode = 18,
    _DeviceVerify = 19,
    _Reserved_0 = 20,
    _Reserved_1 = 21,
    _Reserved_2 = 22,
    _Reserved_3 = 23,
    _Reserved_4 = 24,
    _Reserved_5 = 25,
    _Reserved_6 = 26,
    _Reserved_7 = 27,
    _Reserved_8 = 28,
    _Reserved_9 = 29,
    _Reserved_10 = 30,
};

// Values 0 to 15 come from the interface, 16 to 20 are the client's own.
enum TAckErrorCode : uint8_t {
    ACK_OK = 0,
    ACK_I_UNKNOWN_ERROR = 1,
    ACK_I_INVALID_CMD = 2,
    ACK_I_INVALID_CRC = 3,
    ACK_I_VERIFY_ERROR = 4,
    ACK_D_INVALID_COMMAND = 5,
    ACK_D_COMMAND_FAILED = 6,
    ACK_D_UNKNOWN_ERROR = 7,
    ACK_I_INVALID_CHANNEL = 8,
    ACK_I_INVALID_PARAM = 9,
    ACK_I_INVALID_PACKAGE = 10,
    ACK_RESERVED_4 = 11,
    ACK_RESERVED_5 = 12,
    ACK_RESERVED_6 = 13,
    ACK_RESERVED_7 = 14,
    ACK_D_GENERAL_ERROR = 15,
    ACK_ERROR_COM_READ = 16,
    ACK_ERROR_COM_WRITE = 17,
    ACK_ERROR_COM_ECHO = 18,
    ACK_ERROR_COM_TIMEOUT = 19,
    ACK_ERROR_COM_CRC = 20,
};

// The first status the client sets itself rather than receives.
inline constexpr uint8_t FirstLocalAckError = ACK_ERROR_COM_READ;

// The kind of ESC bootloader the interface talks to.
enum TUniInterfaceMode : uint8_t {
    imC2 = 0,
    imSIL_VKB = 1,
    imATM_VKB = 2,
    imSK = 3,
    imVorlek32_VKB = 4,
};

inline constexpr uint8_t FourWayRequestStart = 0x2F;
inline constexpr uint8_t FourWayReplyStart = 0x2E;
inline constexpr int FourWayHeaderSize = 5;
inline constexpr int FourWayCrcSize = 2;
// Most parameter bytes one frame carries; written as a count of 0.
inline constexpr int FourWayMaxParams = 256;
inline constexpr uint8_t CmdCodeOffset = 0x2D;
inline constexpr uint8_t CmdCodeFirst = 0x2E;
inline constexpr uint8_t CmdCodeLast = 0x40;
inline constexpr uint8_t CmdCodeDeviceRead = 0x3A;
inline constexpr uint8_t CmdCodeDeviceReadEEprom = 0x3D;

// Read time-outs of a transaction, in ms: the reply header waits per command; the rest of a
// reply waits RestTimeoutBase + bytes x RestTimeoutPerByteBaud / baud; the echo of a one-wire
// line waits EchoTimeoutBase + EchoTimeoutPerByte x bytes.
inline constexpr int32_t HeaderTimeoutErase = 3500;
inline constexpr int32_t HeaderTimeoutArdu = 2000;
inline constexpr int32_t HeaderTimeoutDefault = 500;
inline constexpr int32_t RestTimeoutPerByteBaud = 10000;
inline constexpr int32_t RestTimeoutBase = 50;
inline constexpr int32_t EchoTimeoutPerByte = 2;
inline constexpr int32_t EchoTimeoutBase = 250;
// The reply header of an alive check: an interface still busy with a command that timed out
// answers the check only after that one, which takes no longer than the slowest command.
inline constexpr int32_t AliveCheckTimeout = HeaderTimeoutErase;

// The name by which an Arduino-built adapter announces itself.
inline constexpr char ArduInterfaceName[] = "ARDU";

void Crc16XmodemByte(uint16_t& Crc, uint8_t Value);
uint16_t Crc16Xmodem(const QByteArray& Data);

uint8_t CmdIndexToCode(TSerialInterfaceCmd_ID Index);
TSerialInterfaceCmd_ID CmdCodeToIndex(uint8_t Code);
// "cmd" + the identifier ("cmd_DeviceRead"); "UNKNOWN" for _UNKNOWN.
QString CmdLogName(TSerialInterfaceCmd_ID Cmd);
// Commands whose parameters are small enough to be dumped into the log.
bool IsCmdLoggable(TSerialInterfaceCmd_ID Cmd);
bool IsEraseCmd(TSerialInterfaceCmd_ID Cmd);

QString GetAckString(TUniInterfaceMode Mode, TAckErrorCode Ack);
// The mode prefix of the ESC's status texts ("armVKB:"); empty for unknown modes.
QString InterfaceModePrefix(TUniInterfaceMode Mode);

// The parameters as they go out: an empty list becomes the single byte 0x00.
QByteArray RequestParams(const QByteArray& Params);
// The count byte of a request: 0 for 256 bytes of a write or verify, else the length.
uint8_t RequestParamLen(TSerialInterfaceCmd_ID Cmd, const QByteArray& Params);
// The whole request with its CRC; Params after the empty-list rule.
QByteArray BuildRequestFrame(TSerialInterfaceCmd_ID Cmd, uint16_t Address,
                             const QByteArray& Params);

// Bytes after the reply header: parameters, status and CRC.
int ReplyRestSize(uint8_t CmdCode, uint8_t ParamLen);
// The CRC a complete reply carries in its last two bytes matches the bytes before them.
bool ReplyCrcMatches(const QByteArray& Reply);

// The five header bytes of a reply: start byte, command, address (high byte first), parameter
// count. StartOk is false when the first byte is no reply start; the other fields are then only
// good for the log.
struct TFourWayReplyHeader {
    bool StartOk = false;
    TSerialInterfaceCmd_ID Cmd = TSerialInterfaceCmd_ID::_UNKNOWN;
    uint16_t Address = 0;
    uint8_t ParamLen = 0;
};
// None for a header cut short: its count cannot be trusted.
std::optional<TFourWayReplyHeader> DecodeReplyHeader(const QByteArray& Header);

// What follows the header: the parameters, the ESC's status byte and the CRC over the whole
// reply. Ack is the status, or ACK_ERROR_COM_CRC when the CRC does not match.
struct TFourWayReplyBody {
    QByteArray Params;
    TAckErrorCode Ack = ACK_ERROR_COM_READ;
};
// None when Rest is not as long as the header's count asks (ReplyRestSize).
std::optional<TFourWayReplyBody> DecodeReplyBody(const QByteArray& Header, const QByteArray& Rest);

// The address of a reply to a page erase of Page from a flight controller's firmware: the page's
// start, which it sets for the bootloader (high byte Page << 2 in the ARM mode, Page << 1 in the
// SiLabs mode, low byte 0). None in the modes where it erases no pages.
std::optional<uint16_t> PageEraseReplyAddress(TUniInterfaceMode Mode, uint8_t Page);
// The reply's address is one its request is answered with: the request's own for the commands
// that name a flash address (reads, writes, verify); for a page erase that or the page's start;
// any for the other commands, whose address means nothing.
bool ReplyAddressAnswers(TSerialInterfaceCmd_ID Cmd, TUniInterfaceMode Mode,
                         uint16_t RequestAddress, const QByteArray& RequestParams,
                         uint16_t ReplyAddress);

// The statuses with which the interface rejects a request that reached it damaged: its CRC error
// and its packet error. It answers them with the command and address bytes as they arrived, so
// such an answer is the request's own whatever it names.
bool IsDamagedRequestAck(TAckErrorCode Ack);

// Header read time-out of a command, in ms.
int32_t HeaderTimeout(TSerialInterfaceCmd_ID Cmd, const QString& InterfaceName);
// Read time-out for the rest of a reply of Bytes bytes at Baudrate bit/s, in ms.
int32_t RestTimeout(int Bytes, int32_t Baudrate);
// Read time-out for the echo of Bytes bytes written on a one-wire line, in ms.
int32_t EchoTimeout(int Bytes);

// The resynchronisation probe a flight controller answers with a fixed frame.
QByteArray ProbeRequestFrame();
QByteArray ProbeAnswerFrame();
