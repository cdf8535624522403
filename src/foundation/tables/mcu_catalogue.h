#pragma once

// Every microcontroller the program talks to: AVR and SiLabs parts of interface boards and
// older ESCs, and the 32-bit ARM parts the ESC firmware runs on, with the facts that decide how
// their firmware and settings are written.

#include "foundation/util/message_error.h"

#include <QString>

#include <array>
#include <cstdint>
#include <stdexcept>

enum TMCUManufacturer : uint8_t { _NO_MANUF = 0, _ST = 1, _GD = 2, _MM = 3, _AT = 4, _CK = 5 };

struct TMCUInfo {
    // AVR: the last two bytes of the signature; SiLabs: the device code; ARM: low byte 6, high
    // byte 1..0x8F.
    uint16_t ID;
    const char* DeviceName;
    int32_t Flash;
    int32_t EEPROM;
    int32_t SRAM;
    int32_t Page;
    TMCUManufacturer Vorlek32Manuf;
    // Where the bootloader's read command finds the chip's unique id; 0 off the ARM rows.
    uint16_t UUIDAddress;
    // A full firmware write puts the 256 bytes at 0x2800 after the rest of the image.
    bool SPSettingSectionFlashLast;
    // Cipher variant of the stored setup section: 2 is TEA, anything else XTEA.
    uint8_t Enc;
};

// The flash size of a catalogue row whose MCU has 64 KB.
inline constexpr int32_t Flash64K = 65536;
// The largest flash of any row; a constant, so that readers of firmware files need no table.
inline constexpr int32_t MaxMCUFlash = 262144;

inline constexpr int MCUInfoCount = 133;
// Row 0 is "Unknown" with id 0, so index 0 also stands for a failed lookup. Ids are not
// unique; lookups by id find the first row.
extern const std::array<TMCUInfo, MCUInfoCount> MCUInfos;
// The first ARM row (0x1F06).
inline constexpr int Vorlek32MCUInfoStartIdx = 121;

// A device reported an MCU id that no ARM row knows. Whoever takes an id from a device catches
// it and shows Message(), so an unknown ESC never ends the program.
class EMCUNotRegistered : public EMessageError<std::range_error> {
  public:
    using EMessageError::EMessageError;
};

int IndexOfMCU(uint16_t ID);
// Full AVR signature (0x1E950F) or its id (0x950F).
int FindMCUIndex(int32_t Signature);
// "m328p" -> "ATmega328P"; anything not "m"/"M" + digit stays as it is.
QString NormalizeMCUName(const QString& Name);
// AVR rows give their full three-byte signature; 0 when no row matches.
int32_t GetMCUSignatureByName(const QString& Name);
// Empty when no row has the id.
QString GetMCUName(uint16_t ID);

// 0 for id 0; otherwise the first row with the id from Vorlek32MCUInfoStartIdx on. Throws
// EMCUNotRegistered when there is none (an AVR id included).
int FindVorlek32MCUidx(uint16_t ID);
// Built on FindVorlek32MCUidx: neutral values for id 0, EMCUNotRegistered passed on.
TMCUManufacturer GetARMMCUVendor(uint16_t ID);
uint16_t GetMCUUIDAddress(uint16_t ID);
bool IsMCU64KFlash(uint16_t ID);
uint8_t GetMCUEnc(uint16_t ID);
bool IsMCUWriteMode2(uint16_t ID);
bool GetMCUFlagA(uint16_t ID);

// The shape of an ARM id; needs no table.
bool IsARMMCUId(uint16_t ID);
