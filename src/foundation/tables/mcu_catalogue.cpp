/*
 * Holds a catalogue of microcontroller rows keyed by a 16-bit id and answers lookups by id, by
 * chip signature and by name. The AVR, EFM8 and C8051 rows are built with Avr, the 32-bit ARM rows
 * with Arm. Every search is a linear scan that takes the first matching row, so a repeated id or
 * name resolves to the earlier row. General lookups fall back to row 0, "Unknown". The ARM lookups
 * search only from Vorlek32MCUInfoStartIdx on and throw EMCUNotRegistered for any id they cannot
 * find. Static checks tie the table to MaxMCUFlash and to that start index, so any reordering or
 * new row must keep both true.
 */
#include "foundation/tables/mcu_catalogue.h"

#include "foundation/util/string_format.h"

#include <algorithm>

namespace {

// AVR signatures all start with this byte.
constexpr int32_t AtmelSignatureByte = 0x1E0000;
// FindMCUIndex strips the 0x1E prefix only from signatures at or above this value. Lower values,
// such as the bare ids 0x1F06 or 0xF310, pass through unchanged.
constexpr int32_t FirstFullAvrSignature = 0x1E9001;
constexpr uint16_t FirstAvrID = 0x9001;
// Ids in this range are the AVR ones, which GetMCUSignatureByName returns with the 0x1E prefix.
// The EFM8 and C8051 ids from 0xE8B1 up, and the ARM ids below 0x9001, fall outside it and come
// back bare.
constexpr uint16_t LastAvrID = 0xDFFF;
// This is the id of row 0; FindVorlek32MCUidx answers it with 0 without searching.
constexpr uint16_t UnknownMCUID = 0x0000;
constexpr uint16_t FirstArmMCUID = 0x1F06;
// This is the Enc value IsMCUWriteMode2 tests for; in this table only the MM32SPIN05 row carries
// it.
constexpr uint8_t EncTEA = 2;
// IsARMMCUId takes an id as ARM when its low byte is 6 and its high byte lies between 1 and
// LastArmIDHighByte.
constexpr uint8_t ArmIDLowByte = 6;
constexpr uint8_t LastArmIDHighByte = 0x8F;

// An AVR or SiLabs row: no vendor, no unique id, plain write order, no cipher.
constexpr TMCUInfo Avr(uint16_t ID, const char* Name, int32_t Flash, int32_t EEPROM, int32_t SRAM,
                       int32_t Page) {
    // Page stays as given, while the vendor, unique-id address, flag and Enc are all zero or
    // false.
    return {ID, Name, Flash, EEPROM, SRAM, Page, _NO_MANUF, 0, false, 0};
}

// A 32-bit ARM row: no EEPROM.
constexpr TMCUInfo Arm(uint16_t ID, const char* Name, int32_t Flash, int32_t SRAM, int32_t Page,
                       TMCUManufacturer Manuf, uint16_t UUIDAddress, bool FlashLast, uint8_t Enc) {
    // EEPROM is 0 on every ARM row.
    return {ID, Name, Flash, 0, SRAM, Page, Manuf, UUIDAddress, FlashLast, Enc};
}

}  // namespace

// Several rows repeat an id or a name ("ATmega48P" twice, "ATmega3250P" under two ids); they stay
// as the part list has them, lookups find the first.
// clang-format off
constexpr std::array<TMCUInfo, MCUInfoCount> MCUInfos = {{
    /*   0 */ Avr(0x0000, "Unknown",              0,    0,     0,   0),
    /*   1 */ Avr(0x9007, "ATtiny13",          1024,   64,    64,  32),
    /*   2 */ Avr(0x9007, "ATtiny13A",         1024,   64,    64,  32),
    /*   3 */ Avr(0x9108, "ATtiny25",          2048,  128,   128,  32),
    /*   4 */ Avr(0x910A, "ATtiny2313",        2048,  128,   128,  32),
    /*   5 */ Avr(0x910B, "ATtiny24",          2048,  128,   128,  32),
    /*   6 */ Avr(0x910B, "ATtiny24A",         2048,  128,   128,  32),
    /*   7 */ Avr(0x910C, "ATtiny261",         2048,  128,   128,  32),
    /*   8 */ Avr(0x9205, "ATmega48",          4096,  256,   512,  64),
    /*   9 */ Avr(0x9206, "ATtiny45",          4096,  256,   256,  64),
    /*  10 */ Avr(0x9207, "ATtiny44",          4096,  256,   256,  64),
    /*  11 */ Avr(0x9207, "ATtiny44A",         4096,  256,   256,  64),
    /*  12 */ Avr(0x9208, "ATtiny461",         4096,  256,   256,  64),
    /*  13 */ Avr(0x9209, "ATtiny48",          4096,   64,   256,  64),
    /*  14 */ Avr(0x920A, "ATmega48P",         4096,  256,   512,  64),
    /*  15 */ Avr(0x920A, "ATmega48P",         4096,  256,   512,  64),
    /*  16 */ Avr(0x920A, "ATmega48PA",        4096,  256,   512,  64),
    /*  17 */ Avr(0x920C, "ATtiny43U",         4096,   64,   256,  32),
    /*  18 */ Avr(0x920D, "ATtiny4313",        4096,  256,   256,  64),
    /*  19 */ Avr(0x9301, "AT90S8515comp",     8192,  512,   512,  64),
    /*  20 */ Avr(0x9303, "AT90S8535comp",     8192,  512,   512,  64),
    /*  21 */ Avr(0x9306, "ATmega8515",        8192,  512,   512,  64),
    /*  22 */ Avr(0x9307, "ATmega8",           8192,  512,  1024,  64),
    /*  23 */ Avr(0x9307, "ATmega8A",          8192,  512,  1024,  64),
    /*  24 */ Avr(0x9308, "ATmega8535",        8192,  512,   512,  64),
    /*  25 */ Avr(0x930A, "ATmega88",          8192,  512,  1024,  64),
    /*  26 */ Avr(0x930B, "ATtiny85",          8192,  512,   512,  64),
    /*  27 */ Avr(0x930C, "ATtiny84",          8192,  512,   512,  64),
    /*  28 */ Avr(0x930D, "ATtiny861A",        8192,  512,   512,  64),
    /*  29 */ Avr(0x930F, "ATmega88P",         8192,  512,  1024,  64),
    /*  30 */ Avr(0x930F, "ATmega88PA",        8192,  512,  1024,  64),
    /*  31 */ Avr(0x9310, "ATmega8HVA",        8192,  256,   512, 128),
    /*  32 */ Avr(0x9311, "ATtiny88",          8192,   64,   512,  64),
    /*  33 */ Avr(0x9381, "AT90PWM2",          8192,  512,   512,  64),
    /*  34 */ Avr(0x9381, "AT90PWM3",          8192,  512,   512,  64),
    /*  35 */ Avr(0x9382, "AT90USB82",         8192,  512,   512, 128),
    /*  36 */ Avr(0x9383, "AT90PWM2B",         8192,  512,   512,  64),
    /*  37 */ Avr(0x9383, "AT90PWM3B",         8192,  512,   512,  64),
    /*  38 */ Avr(0x9387, "ATtiny87",          8192,  512,   512, 128),
    /*  39 */ Avr(0x9388, "AT90PWM81",         8192,  512,   256,  64),
    /*  40 */ Avr(0x9401, "ATmega161",        16384,  512,  1024, 128),
    /*  41 */ Avr(0x9401, "ATmega161comp",    16384,  512,  1024, 128),
    /*  42 */ Avr(0x9402, "ATmega163",        16384,  512,  1024, 128),
    /*  43 */ Avr(0x9403, "ATmega16",         16384,  512,  1024, 128),
    /*  44 */ Avr(0x9403, "ATmega16A",        16384,  512,  1024, 128),
    /*  45 */ Avr(0x9404, "ATmega162",        16384,  512,  1024, 128),
    /*  46 */ Avr(0x9405, "ATmega169",        16384,  512,  1024, 128),
    /*  47 */ Avr(0x9405, "ATmega169P",       16384,  512,  1024, 128),
    /*  48 */ Avr(0x9406, "ATmega168",        16384,  512,  1024, 128),
    /*  49 */ Avr(0x9407, "ATmega165",        16384,  512,  1024, 128),
    /*  50 */ Avr(0x9407, "ATmega165P",       16384,  512,  1024, 128),
    /*  51 */ Avr(0x940A, "ATmega164P",       16384,  512,  1024, 128),
    /*  52 */ Avr(0x940B, "ATmega168P",       16384,  512,  1024, 128),
    /*  53 */ Avr(0x940B, "ATmega168PA",      16384,  512,  1024, 128),
    /*  54 */ Avr(0x940C, "ATmega16HVA",      16384,  256,   512, 128),
    /*  55 */ Avr(0x9482, "AT90USB162",       16384,  512,   512, 128),
    /*  56 */ Avr(0x9483, "AT90PWM216",       16384,  512,  1024, 128),
    /*  57 */ Avr(0x9483, "AT90PWM316",       16384,  512,  1024, 128),
    /*  58 */ Avr(0x9484, "ATmega16M1",       16384,  512,  1024, 128),
    /*  59 */ Avr(0x9487, "ATtiny167",        16384,  512,   512, 128),
    /*  60 */ Avr(0x9488, "ATmega16U4",       16384,  512,  1280, 128),
    /*  61 */ Avr(0x9489, "ATmega16U2",       16384,  512,   512, 128),
    /*  62 */ Avr(0x9501, "ATmega323",        32768, 1024,  2048, 128),
    /*  63 */ Avr(0x9502, "ATmega32",         32768, 1024,  2048, 128),
    /*  64 */ Avr(0x9502, "ATmega32A",        32768, 1024,  2048, 128),
    /*  65 */ Avr(0x9503, "ATmega329",        32768, 1024,  2048, 128),
    /*  66 */ Avr(0x9503, "ATmega329P",       32768, 1024,  2048, 128),
    /*  67 */ Avr(0x9504, "ATmega3290",       32768, 1024,  2048, 128),
    /*  68 */ Avr(0x9505, "ATmega325",        32768, 1024,  2048, 128),
    /*  69 */ Avr(0x9506, "ATmega3250",       32768, 1024,  2048, 128),
    /*  70 */ Avr(0x9507, "ATmega406",        40960,  512,  2048, 128),
    /*  71 */ Avr(0x9508, "ATmega324P",       32768, 1024,  2048, 128),
    /*  72 */ Avr(0x950C, "ATmega3290P",      32768, 1024,  2048, 128),
    /*  73 */ Avr(0x950D, "ATmega325P",       32768, 1024,  2048, 128),
    /*  74 */ Avr(0x950E, "ATmega3250P",      32768, 1024,  2048, 128),
    /*  75 */ Avr(0x950F, "ATmega328P",       32768, 1024,  2048, 128),
    /*  76 */ Avr(0x9510, "ATmega32HVB",      32768, 1024,  2048, 128),
    /*  77 */ Avr(0x9511, "ATmega324PA",      32768, 1024,  2048, 128),
    /*  78 */ Avr(0x9514, "ATmega328",        32768, 1024,  2048, 128),
    /*  79 */ Avr(0x956E, "ATmega3250P",      32768, 1024,  2048, 128),
    /*  80 */ Avr(0x9581, "AT90CAN32",        32768, 1024,  2048, 256),
    /*  81 */ Avr(0x9584, "AT90PWM324",       32768, 1024,  2048, 128),
    /*  82 */ Avr(0x9584, "ATmega32M1",       32768, 1024,  2048, 128),
    /*  83 */ Avr(0x9586, "ATmega32C1",       32768, 1024,  2048, 128),
    /*  84 */ Avr(0x9587, "ATmega32U4",       32768, 1024,  2560, 128),
    /*  85 */ Avr(0x9588, "ATmega32U6",       32768, 1024,  2560, 128),
    /*  86 */ Avr(0x958A, "ATmega32U2",       32768, 1024,  1024, 128),
    /*  87 */ Avr(0x9602, "ATmega64",         65536, 2048,  4096, 256),
    /*  88 */ Avr(0x9602, "ATmega64A",        65536, 2048,  4096, 256),
    /*  89 */ Avr(0x9603, "ATmega649",        65536, 2048,  4096, 256),
    /*  90 */ Avr(0x9604, "ATmega6490",       65536, 2048,  4096, 256),
    /*  91 */ Avr(0x9605, "ATmega645",        65536, 2048,  4096, 256),
    /*  92 */ Avr(0x9606, "ATmega6450",       65536, 2048,  4096, 256),
    /*  93 */ Avr(0x9608, "ATmega640",        65536, 4096,  8192, 256),
    /*  94 */ Avr(0x9609, "ATmega644",        65536, 2048,  4096, 256),
    /*  95 */ Avr(0x960A, "ATmega644P",       65536, 2048,  4096, 256),
    /*  96 */ Avr(0x9681, "AT90CAN64",        65536, 2048,  4096, 256),
    /*  97 */ Avr(0x9682, "AT90USB646",       65536, 2048,  4096, 256),
    /*  98 */ Avr(0x9682, "AT90USB647",       65536, 2048,  4096, 256),
    /*  99 */ Avr(0x9684, "ATmega64M1",       65536, 2048,  4096, 256),
    /* 100 */ Avr(0x9686, "ATmega64C1",       65536, 2048,  4096, 256),
    /* 101 */ Avr(0x9702, "ATmega128",       131072, 4096,  4096, 256),
    /* 102 */ Avr(0x9702, "ATmega128A",      131072, 4096,  4096, 256),
    /* 103 */ Avr(0x9703, "ATmega1280",      131072, 4096,  8192, 256),
    /* 104 */ Avr(0x9704, "ATmega1281",      131072, 4096,  8192, 256),
    /* 105 */ Avr(0x9705, "ATmega1284P",     131072, 4096, 16384, 256),
    /* 106 */ Avr(0x9781, "AT90CAN128",      131072, 4096,  4096, 256),
    /* 107 */ Avr(0x9782, "AT90USB1286",     131072, 4096,  8192, 256),
    /* 108 */ Avr(0x9782, "AT90USB1287",     131072, 4096,  8192, 256),
    /* 109 */ Avr(0x9801, "ATmega2560",      262144, 4096,  8192, 256),
    /* 110 */ Avr(0x9802, "ATmega2561",      262144, 4096,  8192, 256),
    /* 111 */ Avr(0xE8B1, "EFM8BB10F8G_x",     8192,    0,   256, 512),
    /* 112 */ Avr(0xE8B2, "EFM8BB2xF16G_x",   16384,    0,   256, 512),
    /* 113 */ Avr(0xF310, "C8051F310",        16384,    0,   768, 512),
    /* 114 */ Avr(0xF330, "C8051F330",         8192,    0,   768, 512),
    /* 115 */ Avr(0xF390, "C8051F390",        16384,    0,   768, 512),
    /* 116 */ Avr(0xF410, "C8051F410",        32768,    0,   768, 512),
    /* 117 */ Avr(0xF850, "C8051F850-GM/IM",   8192,    0,   256, 512),
    /* 118 */ Avr(0xF853, "C8051F853-GM/IM",   8192,    0,   256, 512),
    /* 119 */ Avr(0xF860, "C8051F860-GM/IM",   8192,    0,   256, 512),
    /* 120 */ Avr(0xF863, "C8051F863-GM/IM",   8192,    0,   256, 512),
    /* 121 */ Arm(0x1F06, "STM32F031x6",   32768, 8192, 1024, _ST, 0xF7AC, true , 1),
    /* 122 */ Arm(0x2B06, "STM32L431x6",   65536, 8192, 2048, _ST, 0xFD90, false, 1),
    /* 123 */ Arm(0x3306, "STM32F051x6",   32768, 8192, 1024, _ST, 0xF7AC, true , 1),
    /* 124 */ Arm(0x3406, "GD32F150x6",    32768, 8192, 1024, _GD, 0xF7AC, true , 1),
    /* 125 */ Arm(0x3506, "GD32F350x6",    32768, 8192, 1024, _GD, 0xF7AC, true , 1),
    /* 126 */ Arm(0x4706, "STM32G071x6",   65536, 8192, 2048, _ST, 0xFD90, false, 1),
    /* 127 */ Arm(0x3606, "MM32SPIN05",    32768, 8192, 1024, _MM, 0xF7E8, false, 2),
    /* 128 */ Arm(0x0F06, "AT32F415",      65536, 8192, 1024, _AT, 0xFDE8, false, 1),
    /* 129 */ Arm(0x1506, "AT32F421",      32768, 8192, 1024, _AT, 0xF7E8, true , 1),
    /* 130 */ Arm(0x2F06, "CKS32F051x6",   32768, 8192, 1024, _CK, 0xF7AC, true , 1),
    /* 131 */ Arm(0x3706, "GD32E230x6",    32768, 8192, 1024, _GD, 0xF7AC, false, 1),
    /* 132 */ Arm(0x0D06, "AT32F413",      65536, 8192, 1024, _AT, 0xFDE8, false, 1),
}};
// clang-format on

static_assert(MCUInfos[0].ID == UnknownMCUID);
// The largest flash in the table, 262144 on the ATmega2560 and ATmega2561 rows, must equal
// MaxMCUFlash. A row with more flash fails the build until that constant is raised.
static_assert(std::max_element(
                  MCUInfos.begin(), MCUInfos.end(),
                  [](const TMCUInfo& A, const TMCUInfo& B) {
                      return A.Flash < B.Flash;
                  })->Flash == MaxMCUFlash,
              "MaxMCUFlash must be the largest flash of the catalogue");
// Only row 121 holds 0x1F06, and row 120 is an Avr row with no vendor, so the start index must be
// 121. A row inserted above the ARM block fails this check until the index moves with it.
static_assert(MCUInfos[Vorlek32MCUInfoStartIdx].ID == FirstArmMCUID &&
                  MCUInfos[Vorlek32MCUInfoStartIdx - 1].Vorlek32Manuf == _NO_MANUF,
              "Vorlek32MCUInfoStartIdx must name the first ARM row");

namespace {

// The first match wins, so 0x9007 always gives row 1 (ATtiny13) and never row 2. A result of -1
// means no row from StartIdx on holds ID.
int IndexOfMCUFrom(uint16_t ID, int StartIdx) {
    for (int i = StartIdx; i < MCUInfoCount; ++i) {
        if (MCUInfos[i].ID == ID) {
            return i;
        }
    }
    return -1;
}

// FindVorlek32MCUidx starts its search at the ARM block, so it returns 0 only for UnknownMCUID,
// and only id 0 yields nullptr here. Any other id outside the ARM rows throws before this returns.
// The getters below therefore give their defaults for id 0 and throw for an AVR, EFM8 or C8051 id.
const TMCUInfo* FindVorlek32MCU(uint16_t ID) {
    const int Idx = FindVorlek32MCUidx(ID);
    return Idx == 0 ? nullptr : &MCUInfos[Idx];
}

}  // namespace

// An id found nowhere is clamped from -1 to 0, the "Unknown" row, so by index alone it cannot be
// told apart from id 0.
int IndexOfMCU(uint16_t ID) {
    return std::max(IndexOfMCUFrom(ID, 0), 0);
}

// 0x1E950F drops its prefix to 0x950F and finds row 75, ATmega328P, as 0x950F given bare does.
// 0x1E9000 lies below the threshold, is masked to 0x9000, finds nothing and gives 0.
int FindMCUIndex(int32_t Signature) {
    if (Signature >= FirstFullAvrSignature) {
        Signature -= AtmelSignatureByte;
    }
    return IndexOfMCU(static_cast<uint16_t>(Signature & 0xFFFF));
}

// A leading "m" or "M" followed by a digit marks the short form: "m328p" becomes "ATmega" followed
// by "328p" run through AsciiUpperCase. Names such as "atmega32u4" or "Mega" pass unchanged and
// are matched later without regard to case.
QString NormalizeMCUName(const QString& Name) {
    if (Name.size() >= 2 && (Name[0] == u'm' || Name[0] == u'M') && Name[1] >= u'0' &&
        Name[1] <= u'9') {
        return QStringLiteral("ATmega") + AsciiUpperCase(Name.mid(1));
    }
    return Name;
}

int32_t GetMCUSignatureByName(const QString& Name) {
    // Both sides are compared after AsciiUpperCase, so case never matters; a name under two
    // characters gives 0.
    const QString N = AsciiUpperCase(NormalizeMCUName(Name));
    if (N.size() < 2) {
        return 0;
    }
    for (const TMCUInfo& Info : MCUInfos) {
        if (AsciiUpperCase(QString::fromLatin1(Info.DeviceName)) == N) {
            const bool IsAvr = Info.ID >= FirstAvrID && Info.ID <= LastAvrID;
            // "m328p" finds row 75 and returns 0x1E950F, while "C8051F310" returns 0xF310 and
            // "STM32F051x6" returns 0x3306, both bare. "ATmega3250P" gives row 74's id, not row
            // 79's. "Unknown" matches row 0 and returns 0, the same as a name the table lacks.
            return IsAvr ? AtmelSignatureByte + Info.ID : Info.ID;
        }
    }
    return 0;
}

QString GetMCUName(uint16_t ID) {
    const int Idx = IndexOfMCUFrom(ID, 0);
    // Unlike IndexOfMCU, an id found nowhere gives an empty name here rather than "Unknown"; id 0
    // itself gives "Unknown".
    return Idx < 0 ? QString() : QString::fromLatin1(MCUInfos[Idx].DeviceName);
}

int FindVorlek32MCUidx(uint16_t ID) {
    if (ID == UnknownMCUID) {
        return 0;
    }
    // The search starts at the ARM block, so an AVR, EFM8 or C8051 id counts as not registered
    // here and throws, even though the table holds it.
    const int Idx = IndexOfMCUFrom(ID, Vorlek32MCUInfoStartIdx);
    if (Idx < 0) {
        throw EMCUNotRegistered(FormatStr(" = Internal Error: MCU $%.4x is not registered!", {ID}));
    }
    return Idx;
}

TMCUManufacturer GetARMMCUVendor(uint16_t ID) {
    const TMCUInfo* Info = FindVorlek32MCU(ID);
    return Info ? Info->Vorlek32Manuf : _NO_MANUF;
}

uint16_t GetMCUUIDAddress(uint16_t ID) {
    const TMCUInfo* Info = FindVorlek32MCU(ID);
    return Info ? Info->UUIDAddress : 0;
}

// This is true only when the row's Flash equals Flash64K; id 0 gives false.
bool IsMCU64KFlash(uint16_t ID) {
    const TMCUInfo* Info = FindVorlek32MCU(ID);
    return Info && Info->Flash == Flash64K;
}

uint8_t GetMCUEnc(uint16_t ID) {
    const TMCUInfo* Info = FindVorlek32MCU(ID);
    return Info ? Info->Enc : 0;
}

// Id 0 gives Enc 0 and so false; an id with no ARM row throws through GetMCUEnc.
bool IsMCUWriteMode2(uint16_t ID) {
    return GetMCUEnc(ID) == EncTEA;
}

// This reads SPSettingSectionFlashLast, which is true in this table for the STM32F031x6,
// STM32F051x6, GD32F150x6, GD32F350x6, AT32F421 and CKS32F051x6 rows.
bool GetMCUFlagA(uint16_t ID) {
    const TMCUInfo* Info = FindVorlek32MCU(ID);
    return Info && Info->SPSettingSectionFlashLast;
}

bool IsARMMCUId(uint16_t ID) {
    const uint8_t High = ID >> 8;
    const uint8_t Low = ID & 0xFF;
    // This is a bit test with no table lookup. 0x3306 counts as ARM, 0x9306 does not because 0x93
    // is above 0x8F, and 0x1006 passes even though no row holds it.
    return High >= 1 && High <= LastArmIDHighByte && Low == ArmIDLowByte;
}
