#pragma once

// The setup section: the 192-byte record in which every ESC of the family keeps its user
// settings, and the outcome of reading one.

#include "foundation/music/music_codec.h"

#include <QByteArray>

#include <array>
#include <cstddef>
#include <cstdint>

constexpr int SetupSectionSize = 192;
// A read needs at least the bytes up to the end of the name field.
constexpr int SetupSectionMinSize = 144;
// Every byte that the writer does not set.
constexpr uint8_t SetupUnsetByte = 0xFF;
// The voltage protection is stored as tenths of a volt plus this offset (0 stays off); the
// voltage-sense byte of the hardware carries the same offset.
constexpr uint8_t VoltProtOffset = 24;
// The two bits of one LED channel in the LED control byte (channel n in bits 2n and 2n+1).
constexpr uint8_t LedChannelOnBits = 0x03;

constexpr int ESC_LayoutSize = 32;
constexpr int ESC_MCUSize = 32;
constexpr int ESC_NameSize = 16;

using TESC_Layout = std::array<uint8_t, ESC_LayoutSize>;
using TESC_MCU = std::array<uint8_t, ESC_MCUSize>;
using TESC_Name = std::array<uint8_t, ESC_NameSize>;

// A 16-bit field of the section: stored little-endian (low byte first) on every host.
struct TLeWord {
    uint8_t Lo;
    uint8_t Hi;

    uint16_t Value() const { return static_cast<uint16_t>(Lo | (Hi << 8)); }
    void SetValue(uint16_t V) {
        Lo = static_cast<uint8_t>(V & 0xFF);
        Hi = static_cast<uint8_t>(V >> 8);
    }
};

// The section byte for byte; multi-byte numbers little-endian.
struct TeeSetupVorlek32 {
    uint8_t Eep_FW_Main_Revision;
    uint8_t Eep_FW_Sub_Revision;  // tens = sub-revision, units = sub-sub-revision
    uint8_t Eep_Layout_Revision;
    uint8_t Eep_Pgm_Direction;
    uint8_t Eep_Pgm_Rampup_Pwr;
    union {  // layout revisions from 46 keep the low PWM frequency in the same byte
        uint8_t Eep_Pgm_Pwm_Frequency;
        uint8_t Eep_Pgm_Pwm_Frequency_Lo;
    };
    uint8_t Eep_Pgm_Comm_Timing;
    uint8_t Eep_Pgm_Demag_Comp;
    TLeWord Eep_Pgm_Min_Throttle;
    TLeWord Eep_Pgm_Center_Throttle;
    TLeWord Eep_Pgm_Max_Throttle;
    uint8_t Eep_Pgm_Enable_Throttle_Cal;
    uint8_t Eep_Pgm_Temp_Prot;
    uint8_t Eep_Pgm_Volt_Prot;  // 0 = off, else tenths of a volt
    uint8_t Eep_Pgm_Curr_Prot;
    uint8_t Eep_Pgm_Enable_Power_Prot;
    uint8_t Eep_Pgm_Brake_On_Stop;
    uint8_t Eep_Pgm_Beep_Strength;
    uint8_t Eep_Pgm_Beacon_Strength;
    TLeWord Eep_Pgm_Beacon_Delay;
    uint8_t Eep_Pgm_LED_Control;  // channel n in bits 2n and 2n+1
    uint8_t Eep_Pgm_Max_Acceleration;
    uint8_t Eep_Pgm_Nondamped_Mode;
    uint8_t Eep_Pgm_Curr_Sense_Cal;
    uint8_t Eep_Note_Config;
    uint8_t Eep_Pgm_Sine_Mode;
    uint8_t Eep_Pgm_Auto_Tlm_Mode;
    uint8_t Eep_Pgm_Stall_Prot;
    uint8_t Eep_Pgm_SBUS_Channel;
    uint8_t Eep_Pgm_SPORT_Physical_ID;
    uint8_t Eep_Pgm_Pwm_Frequency_Hi;
    uint8_t Eep_Dummy;
    std::array<uint8_t, 11> Eep_Filler;
    uint8_t Eep_FlashCounter;  // kept by the full firmware write; 0xFF = never written
    uint8_t Eep_Hw_Voltage_Sense_Capable;
    uint8_t Eep_Hw_Current_Sense_Capable;
    uint8_t Eep_Hw_LED_Capable_0;
    uint8_t Eep_Hw_LED_Capable_1;
    uint8_t Eep_Hw_LED_Capable_2;
    uint8_t Eep_Hw_LED_Capable_3;
    uint8_t Eep_Hw_Pwm_Freq_Min;
    uint8_t Eep_Hw_Pwm_Freq_Max;
    std::array<uint8_t, 6> Eep_Filler2;
    uint8_t Eep_SPORT_Capable;
    uint8_t Eep_Nondamped_Capable;
    TESC_Layout Eep_ESC_Layout;
    TESC_MCU Eep_ESC_MCU;
    TESC_Name Eep_Name;
    TEep_Note_Array Eep_Note_Array;
};

static_assert(sizeof(TeeSetupVorlek32) == SetupSectionSize);
static_assert(offsetof(TeeSetupVorlek32, Eep_Layout_Revision) == 2);
static_assert(offsetof(TeeSetupVorlek32, Eep_Pgm_Pwm_Frequency) == 5);
static_assert(offsetof(TeeSetupVorlek32, Eep_Pgm_Pwm_Frequency_Lo) == 5);
static_assert(offsetof(TeeSetupVorlek32, Eep_Pgm_Min_Throttle) == 8);
static_assert(offsetof(TeeSetupVorlek32, Eep_Pgm_Center_Throttle) == 10);
static_assert(offsetof(TeeSetupVorlek32, Eep_Pgm_Max_Throttle) == 12);
static_assert(offsetof(TeeSetupVorlek32, Eep_Pgm_Volt_Prot) == 16);
static_assert(offsetof(TeeSetupVorlek32, Eep_Pgm_Beacon_Delay) == 22);
static_assert(offsetof(TeeSetupVorlek32, Eep_Pgm_LED_Control) == 24);
static_assert(offsetof(TeeSetupVorlek32, Eep_Note_Config) == 28);
static_assert(offsetof(TeeSetupVorlek32, Eep_Pgm_Pwm_Frequency_Hi) == 34);
static_assert(offsetof(TeeSetupVorlek32, Eep_Dummy) == 35);
static_assert(offsetof(TeeSetupVorlek32, Eep_Filler) == 36);
static_assert(offsetof(TeeSetupVorlek32, Eep_FlashCounter) == 47);
static_assert(offsetof(TeeSetupVorlek32, Eep_Hw_Voltage_Sense_Capable) == 48);
static_assert(offsetof(TeeSetupVorlek32, Eep_Hw_LED_Capable_0) == 50);
static_assert(offsetof(TeeSetupVorlek32, Eep_Hw_Pwm_Freq_Min) == 54);
static_assert(offsetof(TeeSetupVorlek32, Eep_Filler2) == 56);
static_assert(offsetof(TeeSetupVorlek32, Eep_SPORT_Capable) == 62);
static_assert(offsetof(TeeSetupVorlek32, Eep_Nondamped_Capable) == 63);
static_assert(offsetof(TeeSetupVorlek32, Eep_ESC_Layout) == 64);
static_assert(offsetof(TeeSetupVorlek32, Eep_ESC_MCU) == 96);
static_assert(offsetof(TeeSetupVorlek32, Eep_Name) == 128);
static_assert(offsetof(TeeSetupVorlek32, Eep_Note_Array) == 144);

// A section with every byte 0xFF, as the writer starts it.
TeeSetupVorlek32 UnsetSetupSection();
// The section from the first 192 bytes of Bytes; the caller makes sure there are that many.
TeeSetupVorlek32 SetupSectionFromBytes(const QByteArray& Bytes);
QByteArray SetupSectionToBytes(const TeeSetupVorlek32& Section);

// The outcome of reading a section. The order is part of the meaning: up to
// _SetupMCUid_Error the section was recognised, from _SetupReadFailed on it was not.
enum TSetupStatus : uint8_t {
    _SetupReadSuccess,          // section read and all parameters taken
    _SetupAlternateKey,         // only revisions and layout taken; parameters at defaults
    _SetupUnsupportedRevision,  // firmware or layout revision newer than this program knows
    _SetupMCUid_Error,          // family prefix present, but no MCU of the catalogue named
    _SetupReadFailed,           // read whole and found corrupt
    _SetupErased,               // all 0xFF
    _SetupSectionTooSmall,      // too few bytes given
    _SetupKeyMissing,           // stored enciphered, but the key file is missing or unusable
    _SetupKeyWrong,             // stored enciphered, and no key of the key file deciphers it
    _SetupNotRead,              // nothing read whole: the state after a reset or a broken read
};

// Sections with these outcomes were read (the parameters or at least the revisions taken).
inline bool IsSetupRead(TSetupStatus Status) {
    return Status <= _SetupAlternateKey;
}
// The object holds what a section said; summary texts are available.
inline bool IsSetupRecognised(TSetupStatus Status) {
    return Status <= _SetupMCUid_Error;
}
// Stored enciphered and not decipherable here: unknown to us, neither damaged nor read.
inline bool IsSetupKeyUnusable(TSetupStatus Status) {
    return Status == _SetupKeyMissing || Status == _SetupKeyWrong;
}
