#pragma once

// The wire format of the ESC bootloader: frames with their CRC-16/ARC, the command and
// acknowledgement codes with their log names, the judgement of a reply, the reply time-outs and
// the boot-information record. No I/O: the session (TBootloader) sends and reads.

#include "foundation/constants.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>

// Commands (first byte of a frame, PC to ESC).
namespace BootCmd {
inline constexpr uint8_t CMD_RUN = 0x00;
inline constexpr uint8_t CMD_PROG_FLASH = 0x01;
inline constexpr uint8_t CMD_ERASE_FLASH = 0x02;
inline constexpr uint8_t CMD_READ_FLASH = 0x03;
inline constexpr uint8_t CMD_VERIFY_FLASH = 0x04;
inline constexpr uint8_t CMD_PROG_EEPROM = 0x05;
inline constexpr uint8_t CMD_READ_SRAM = 0x06;
inline constexpr uint8_t CMD_READ_FLASH_ATM = 0x07;
inline constexpr uint8_t CMD_BOOTINIT = 0x0A;
inline constexpr uint8_t CMD_BOOTSIGN = 0x0B;
inline constexpr uint8_t CMD_SET_BAUD_RATE = 0xFC;
inline constexpr uint8_t CMD_KEEP_ALIVE = 0xFD;
inline constexpr uint8_t CMD_SET_BUFFER = 0xFE;
inline constexpr uint8_t CMD_SET_ADDRESS = 0xFF;
}  // namespace BootCmd

// Parameters of the run command.
inline constexpr uint8_t RunParamRestartBootloader = 0x00;
inline constexpr uint8_t RunParamStartApp = 0x01;

// Acknowledgement codes: received from the bootloader, or made up locally (marked "local").
namespace BootAck {
inline constexpr uint8_t SUCCESS = 0x30;  // 0x30..0x3F, the low four bits are flags
inline constexpr uint8_t SUCCESS_LAST = 0x3F;
inline constexpr uint8_t ERROR_VERIFY = 0xC0;
inline constexpr uint8_t ERROR_COMMAND = 0xC1;
inline constexpr uint8_t ERROR_CRC = 0xC2;
inline constexpr uint8_t ERROR_BOUNDS = 0xC3;
inline constexpr uint8_t ERROR_CRYPT = 0xC4;
inline constexpr uint8_t ERROR_PROG = 0xC5;
inline constexpr uint8_t ERROR_VERSION = 0xC6;
inline constexpr uint8_t ERROR_COM_WRITE = 0xC7;  // local
inline constexpr uint8_t ERROR_COM_READ = 0xC8;
inline constexpr uint8_t ERROR_COM_ECHO = 0xC9;  // local
inline constexpr uint8_t ERROR_COM_CRC = 0xCA;   // local
inline constexpr uint8_t ERROR_UNKNOWN = 0xCB;
inline constexpr uint8_t NO_ANSWER = 0xFF;  // local
}  // namespace BootAck

// Flags in the low bits of a success code.
inline constexpr uint8_t BootFlagCrypt = 0x01;
inline constexpr uint8_t BootFlagCryptFLASH = 0x02;
inline constexpr uint8_t BootFlagCryptE2 = 0x04;
inline constexpr uint8_t BootFlagVersioning = 0x08;

constexpr bool IsBootSuccessCode(uint8_t Code) {
    return Code >= BootAck::SUCCESS && Code <= BootAck::SUCCESS_LAST;
}

// Sign-on variants.
enum class TBootloaderMode : uint8_t { BootClassic, BootVorlek, BootATMInterface, BootWiiESC };
inline constexpr int BootloaderModeCount = 4;

struct TBootloaderModeInfo {
    const char* Sign;
    int32_t SizeOfBootInfo;
};
extern const std::array<TBootloaderModeInfo, BootloaderModeCount> BootloaderModeInfos;

// What a sign-on learned about the ESC.
struct TDeviceInfo {
    int32_t MCUidx = 0;
    int32_t BootloaderPages = 0;
    int32_t BuffersizeForData = 0;
    uint8_t BootloaderVersion = 0;
    bool VersioningSupported = false;
    bool CryptSupported = false;
    bool FLASH_Encrypted = false;
    bool EEPROM_Encrypted = false;
    QByteArray BootloaderInformation;
    uint16_t BootloaderInformationCRC = 0;
    std::array<uint8_t, 4> Software_Version{};
};

// Largest data block a bootloader takes into its buffer, in bytes.
inline constexpr int32_t BootBufferSize = 1024;
// Signature text of a boot-information record: starts with these, the next character is the
// revision and must be above "1".
inline constexpr char BootSignaturePrefix[] = "K9Q";
inline constexpr uint8_t BootMinRevisionCharExclusive = '1';
// A success code found below this index leaves no room for a signature and an MCU id.
inline constexpr int BootInfoMinSuccessIndex = 5;
// Leading byte some bootloaders put before the signature.
inline constexpr uint8_t BootInfoLeadingZero = 0x30;

// CRC-16/ARC: reflected polynomial 0xA001, initial value 0, no final XOR.
void ByteCrc(uint8_t data, uint16_t& crc);
uint16_t StringCrc(const QByteArray& s);
// The frame followed by its CRC, low byte first.
QByteArray WithCrc(const QByteArray& Frame);

// Frames without their CRC (the sender appends it), except the sign frame, which carries its
// own CRC over the sign bytes alone.
QByteArray TwoByteCommandFrame(uint8_t Cmd, uint8_t Param);
// Address bits 23..16, 15..8, 7..0 (most significant first).
QByteArray SetAddressFrame(uint32_t Address);
// Data length high byte, then low byte.
QByteArray SetBufferHeaderFrame(uint8_t Option, uint16_t Length);
QByteArray SignFrame(const QByteArray& Sign);

// The count byte of a read command: 256 is sent as 0.
uint8_t ReadCountParam(int BytesToRead);

// Log names.
QString CmdToText(uint8_t Cmd, TFirmwareBrand Brand);
QString BootAckToText(uint8_t Code, bool Short);

// Whether an acknowledgement counts as success. Once a success code is known (brOK not 0) only
// that code does, and ERROR_COMMAND for the keep-alive; before, any success code does and is
// learned into brOK.
bool JudgeAck(uint8_t Ack, uint8_t LastCMD, uint8_t& brOK);

// Reply judgement after the bytes were read.
enum class TReplyFault : uint8_t { None, NoAnswer, BadAck, WrongSize, WrongCrc };
struct TReplyVerdict {
    bool Ok = false;
    TReplyFault Fault = TReplyFault::None;
    uint8_t LastACK = BootAck::NO_ANSWER;
    uint16_t LastInCRC = 0;
    // The CRC that came with the reply (valid when it had one).
    uint16_t ReceivedCRC = 0;
};
// Judges the reply in Input (data, CRC low and high, ACK; or the boot information for the sign
// frame) and cuts Input down to the data (empties it for a reply of 2 or 3 bytes).
TReplyVerdict JudgeReply(QByteArray& Input, bool SignFrame, uint8_t LastCMD, uint8_t& brOK);

// Reply time-out in ms for a reply of BytesToGet bytes to the command LastCMD.
int32_t CalcAckTimeOut(uint8_t LastCMD, int32_t LastBuffSendSize, int32_t BytesToGet, bool FVT);
// Base time-outs of the replies, in ms.
inline constexpr int32_t AckTimeOutShortMs = 50;
inline constexpr int32_t AckTimeOutEraseMs = 3500;
inline constexpr int32_t AckTimeOutDefaultMs = 250;
// Added to the byte count of a reply, in ms.
inline constexpr int32_t AckTimeOutByteOverheadMs = 50;

bool CMDNeedsNoACK(uint8_t aCMD);
bool CMDNeedsSimpleACK(uint8_t aCMD);
// Whether frames of this command are logged with their bytes.
bool CmdAllowsLog(uint8_t aCMD);

// Decodes a boot-information record. On success Info, brOK and MCUIdRaw hold what it said; on
// failure they hold what was decoded before the fault.
struct TBootInfoRecord {
    TDeviceInfo Info;
    uint8_t brOK = 0;
    uint16_t MCUIdRaw = 0;
};
bool DecodeBootInfo(const QByteArray& Bytes, TBootInfoRecord& Record);

// "%d.%d.%d.%d" of the software version, fourth byte first.
QString SoftwareVersionText(const TDeviceInfo& Info);
