/*
 * Builds STK500 version 2 frames, checks received ones and gives log names to command and status
 * codes, without doing any I/O itself. A message is wrapped once by BuildStk500v2Frame: header,
 * body, then an XOR checksum over everything before it. An answer is checked in two stages.
 * CheckStk500v2Header needs only the first five bytes, so it can run before the body has arrived.
 * CheckStk500v2Frame then tests the checksum and the length of the whole answer. Command names
 * come from code ranges: each family's first code plus an index into a name table.
 */
#include "interfacemaker/stk500/stk500v2_frame.h"

#include <array>
#include <utility>

namespace {

using namespace Stk500v2;

// Answer id, status and checksum besides the body the size field counts.
constexpr int MinMessageSize = 2;

// Stk500v2StatusName searches these pairs one by one; a code not listed gets "UNKNOWN".
const std::array<std::pair<uint8_t, const char*>, 7> StatusNames{{
    {0x00, "STATUS_CMD_OK"},
    {0x80, "STATUS_CMD_TOUT"},
    {0x81, "STATUS_RDY_BSY_TOUT"},
    {0x82, "STATUS_SET_PARAM_MISSING"},
    {0xC0, "STATUS_CMD_FAILED"},
    {0xC1, "STATUS_CKSUM_ERROR"},
    {0xC9, "STATUS_CMD_UNKNOWN"},
}};

// The command names in code order, each family starting at its first code.
const std::array<const char*, 7> GeneralNames{
    "CMD_SIGN_ON", "CMD_SET_PARAMETER", "CMD_GET_PARAMETER",   "CMD_SET_DEVICE_PARAMETERS",
    "CMD_OSCCAL",  "CMD_LOAD_ADDRESS",  "CMD_FIRMWARE_UPGRADE"};
// Indexed by code minus FirstIsp, so 0x1D gives index 13, "CMD_SPI_MULTI".
const std::array<const char*, 14> IspNames{
    "CMD_ENTER_PROGMODE_ISP", "CMD_LEAVE_PROGMODE_ISP", "CMD_CHIP_ERASE_ISP",
    "CMD_PROGRAM_FLASH_ISP",  "CMD_READ_FLASH_ISP",     "CMD_PROGRAM_EEPROM_ISP",
    "CMD_READ_EEPROM_ISP",    "CMD_PROGRAM_FUSE_ISP",   "CMD_READ_FUSE_ISP",
    "CMD_PROGRAM_LOCK_ISP",   "CMD_READ_LOCK_ISP",      "CMD_READ_SIGNATURE_ISP",
    "CMD_READ_OSCCAL_ISP",    "CMD_SPI_MULTI"};
// Parallel and high-voltage serial programming share the ISP names' pattern up to OSCCAL.
const std::array<const char*, 13> ModeNames{
    "CMD_ENTER_PROGMODE_", "CMD_LEAVE_PROGMODE_", "CMD_CHIP_ERASE_",  "CMD_PROGRAM_FLASH_",
    "CMD_READ_FLASH_",     "CMD_PROGRAM_EEPROM_", "CMD_READ_EEPROM_", "CMD_PROGRAM_FUSE_",
    "CMD_READ_FUSE_",      "CMD_PROGRAM_LOCK_",   "CMD_READ_LOCK_",   "CMD_READ_SIGNATURE_",
    "CMD_READ_OSCCAL_"};
constexpr uint8_t FirstGeneral = 0x01;
constexpr uint8_t FirstIsp = 0x10;
// PP codes 0x20..0x2C take the 13 mode names with "PP" appended. LastPp (0x2D) is the first code
// past them and is named CMD_SET_CONTROL_STACK instead.
constexpr uint8_t FirstPp = 0x20;
constexpr uint8_t LastPp = 0x2D;
// HVSP covers 0x30..0x3C, which leaves 0x3D free for CMD_HEARTBEAT.
constexpr uint8_t FirstHvsp = 0x30;
const char* const SetControlStack = "CMD_SET_CONTROL_STACK";

// The cast makes bytes of 0x80 and above compare correctly with uint8_t constants. Index must lie
// inside Bytes.
uint8_t At(const QByteArray& Bytes, int Index) {
    return static_cast<uint8_t>(Bytes.at(Index));
}

// For example, offset 2 with "PP" gives "CMD_CHIP_ERASE_PP".
QString ModeName(uint8_t Offset, const char* Mode) {
    return QString::fromLatin1(ModeNames[Offset]) + QString::fromLatin1(Mode);
}

}  // namespace

// Empty input gives 0. XOR over a whole frame, including its own checksum byte, also gives 0, and
// CheckStk500v2Frame relies on that.
uint8_t Stk500v2Checksum(const QByteArray& Bytes) {
    uint8_t Sum = 0;
    for (const char Byte : Bytes)
        Sum ^= static_cast<uint8_t>(Byte);
    return Sum;
}

// The size is sent high byte first; a 300-byte body gives 0x01, 0x2C. The checksum is taken over
// all bytes appended so far, so it must be appended last.
QByteArray BuildStk500v2Frame(uint8_t Sequence, const QByteArray& Body) {
    QByteArray Frame;
    Frame.append(static_cast<char>(MESSAGE_START));
    Frame.append(static_cast<char>(Sequence));
    Frame.append(static_cast<char>(Body.size() >> 8));
    Frame.append(static_cast<char>(Body.size() & 0xFF));
    Frame.append(static_cast<char>(TOKEN));
    Frame.append(Body);
    Frame.append(static_cast<char>(Stk500v2Checksum(Frame)));
    return Frame;
}

// Reads bytes 2 and 3 big-endian; 0x01, 0x2C gives 300.
int Stk500v2MessageSize(const QByteArray& Header) {
    return At(Header, 2) << 8 | At(Header, 3);
}

// The first failing field decides the message. A size below 2 cannot hold the answer id and status
// byte.
QString CheckStk500v2Header(const QByteArray& Header, uint8_t Sequence) {
    if (At(Header, 0) != MESSAGE_START)
        return QStringLiteral("Wrong MESSAGE_START");
    if (At(Header, 1) != Sequence)
        return QStringLiteral("Wrong SEQENCE_NUMBER");
    if (Stk500v2MessageSize(Header) < MinMessageSize)
        return QStringLiteral("Wrong MESSAGE_SIZE (<2)");
    if (At(Header, 4) != TOKEN)
        return QStringLiteral("Wrong TOKEN");
    return QString();
}

QString CheckStk500v2Frame(const QByteArray& Frame) {
    if (Stk500v2Checksum(Frame) != 0)
        return QStringLiteral("Wrong CHECKSUM");
    // With a size field of 5, BodyLength is 3, and the frame needs at least 11 bytes: 5 header, 5
    // body, 1 checksum.
    const int BodyLength = Stk500v2MessageSize(Frame) - MinMessageSize;
    if (Frame.size() < BodyLength + MinAnswerSize)
        return QStringLiteral("MESSAGE_BODY Paket too small");
    return QString();
}

// For a heartbeat, only FAILED or UNKNOWN count as a good answer; STATUS_CMD_OK does not.
bool Stk500v2AnswerOk(uint8_t AnswerID, uint8_t Status) {
    if (AnswerID == CMD_HEARTBEAT)
        return Status == STATUS_CMD_FAILED || Status == STATUS_CMD_UNKNOWN;
    return Status == STATUS_CMD_OK;
}

// Checks run in code order. 0x08..0x0F, 0x2E..0x2F and every code from 0x3E up, including 0x00,
// give "Unknown".
QString Stk500v2CommandName(uint8_t Code) {
    if (Code >= FirstGeneral && Code < FirstGeneral + GeneralNames.size())
        return QString::fromLatin1(GeneralNames[Code - FirstGeneral]);
    if (Code >= FirstIsp && Code < FirstIsp + IspNames.size())
        return QString::fromLatin1(IspNames[Code - FirstIsp]);
    if (Code >= FirstPp && Code < FirstPp + ModeNames.size())
        return ModeName(Code - FirstPp, "PP");
    if (Code == LastPp)
        return QString::fromLatin1(SetControlStack);
    if (Code >= FirstHvsp && Code < FirstHvsp + ModeNames.size())
        return ModeName(Code - FirstHvsp, "HVSP");
    if (Code == CMD_HEARTBEAT)
        return QStringLiteral("CMD_HEARTBEAT");
    return QStringLiteral("Unknown");
}

QString Stk500v2StatusName(uint8_t Code) {
    for (const auto& [Value, Name] : StatusNames)
        if (Value == Code)
            return QString::fromLatin1(Name);
    return QStringLiteral("UNKNOWN");
}
