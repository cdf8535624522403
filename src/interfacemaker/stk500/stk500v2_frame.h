#pragma once

// The STK500 version 2 frame (Atmel AVR068) without any I/O: building a message, checking an
// answer field by field, and the names the log gives to command and status codes.
//
// Frame, both directions: 0x1B, sequence number, body size (high byte first), 0x0E, the body,
// and the XOR of all bytes before it. An answer's body starts with the command code it answers
// and a status byte.

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace Stk500v2 {
inline constexpr uint8_t MESSAGE_START = 0x1B;
inline constexpr uint8_t TOKEN = 0x0E;
inline constexpr int HeaderSize = 5;
// Header, answer id, status and checksum.
inline constexpr int MinAnswerSize = HeaderSize + 3;

inline constexpr uint8_t CMD_SIGN_ON = 0x01;
inline constexpr uint8_t CMD_GET_PARAMETER = 0x03;
inline constexpr uint8_t CMD_LOAD_ADDRESS = 0x06;
inline constexpr uint8_t CMD_ENTER_PROGMODE_ISP = 0x10;
inline constexpr uint8_t CMD_LEAVE_PROGMODE_ISP = 0x11;
inline constexpr uint8_t CMD_CHIP_ERASE_ISP = 0x12;
inline constexpr uint8_t CMD_PROGRAM_FLASH_ISP = 0x13;
inline constexpr uint8_t CMD_READ_FLASH_ISP = 0x14;
inline constexpr uint8_t CMD_PROGRAM_EEPROM_ISP = 0x15;
inline constexpr uint8_t CMD_READ_EEPROM_ISP = 0x16;
inline constexpr uint8_t CMD_READ_SIGNATURE_ISP = 0x1B;
inline constexpr uint8_t CMD_SPI_MULTI = 0x1D;
inline constexpr uint8_t CMD_HEARTBEAT = 0x3D;

inline constexpr uint8_t PARAM_SW_MAJOR = 0x91;
inline constexpr uint8_t PARAM_SW_MINOR = 0x92;

inline constexpr uint8_t STATUS_CMD_OK = 0x00;
inline constexpr uint8_t STATUS_CMD_FAILED = 0xC0;
inline constexpr uint8_t STATUS_CMD_UNKNOWN = 0xC9;
}  // namespace Stk500v2

// XOR of all bytes.
uint8_t Stk500v2Checksum(const QByteArray& Bytes);
QByteArray BuildStk500v2Frame(uint8_t Sequence, const QByteArray& Body);

// Body size field of a header (5 bytes at least).
int Stk500v2MessageSize(const QByteArray& Header);
// Empty when the header may start the answer to message Sequence; else the fault:
// "Wrong MESSAGE_START", "Wrong SEQENCE_NUMBER", "Wrong MESSAGE_SIZE (<2)" or "Wrong TOKEN".
QString CheckStk500v2Header(const QByteArray& Header, uint8_t Sequence);
// Empty when a whole answer (header checked) has its checksum and body; else "Wrong CHECKSUM"
// or "MESSAGE_BODY Paket too small".
QString CheckStk500v2Frame(const QByteArray& Frame);
// An answer that is no error: a heartbeat is answered by a bootloader that does not know it.
bool Stk500v2AnswerOk(uint8_t AnswerID, uint8_t Status);

// Log names of the AVR068 codes ("Unknown" and "UNKNOWN" for any other).
QString Stk500v2CommandName(uint8_t Code);
QString Stk500v2StatusName(uint8_t Code);
