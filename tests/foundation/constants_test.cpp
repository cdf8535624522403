/*
 * Checks the fixed values and helpers the foundation constants header exposes: setup area
 * addresses chosen by a flash-size flag, which bootloader revisions count as which kind, how
 * characters are shown, the reserved name strings and their byte forms, the display tables indexed
 * by interface and connection enums, and the modulo-32 bit test.
 */
#include "foundation/constants.h"

#include "foundation/util/bit_utils.h"

#include <gtest/gtest.h>

TEST(Constants, SetupAreaAddressesPerFlashSize) {
    // The setup area runs from start to end address: 0x7C00 up to 0x8000 when the flag is false,
    // 0xF800 up to 0xFF00 when it is true.
    EXPECT_EQ(GetSetupSectionAddress(false), 0x7C00);
    EXPECT_EQ(GetSetupSectionAddress(true), 0xF800);
    EXPECT_EQ(GetSetupSectionEndAddress(false), 0x8000);
    EXPECT_EQ(GetSetupSectionEndAddress(true), 0xFF00);
    EXPECT_EQ(GetDeviceRamReadAddress(false), 60160);
    EXPECT_EQ(GetDeviceRamReadAddress(true), 64000);
}

TEST(Constants, BootloaderRevisionRanges) {
    // The cases sit on the range edges: 0 is neither kind, 1 and 100 are other, 101 and 122 are
    // Vorlek32, and 123 and 255 are other again, so shifting any bound by one fails here.
    const struct {
        uint8_t Rev;
        bool Vorlek32;
        bool Other;
    } Cases[] = {{0, false, false},  {1, false, true},   {100, false, true}, {101, true, false},
                 {122, true, false}, {123, false, true}, {255, false, true}};
    for (const auto& C : Cases) {
        // The revision is streamed as int because a uint8_t would print as a character in the
        // failure message.
        EXPECT_EQ(IsVorlek32BootloaderRev(C.Rev), C.Vorlek32) << int(C.Rev);
        EXPECT_EQ(IsOtherBootloaderRev(C.Rev), C.Other) << int(C.Rev);
    }
}

TEST(Constants, CharToDisplayStringShowsControlCodesAsNumbers) {
    EXPECT_EQ(CharToDisplayString(65), "A");
    // Codes up to the space show as '#' plus the decimal number, so 32 gives "#32" while 33
    // already shows as "!"; 0xE9 shows as the single character with that code point.
    EXPECT_EQ(CharToDisplayString(32), "#32");
    EXPECT_EQ(CharToDisplayString(0), "#0");
    EXPECT_EQ(CharToDisplayString(33), "!");
    EXPECT_EQ(CharToDisplayString(0xE9), QString(QChar(0xE9)));
}

TEST(Constants, ReservedNamesAndTheirBytes) {
    // Every reserved name must have exactly ReservedNameLength characters; the failure message
    // names the offending string.
    for (const char* Name : {sgFlashFailed, sgSettingsRestored, sgSettingsUnknown})
        EXPECT_EQ(QString(Name).size(), ReservedNameLength) << Name;
    EXPECT_EQ(BytesFlashFailed, QByteArray("**FLASH*FAILED**"));
    EXPECT_EQ(BytesSettingsRestored, QByteArray("*****INVALID****"));
}

TEST(Constants, DisplayTablesFollowTheEnumerations) {
    using enum TESCInterfaceType;
    EXPECT_EQ(ESCInterfaceShorts[_A_Sil_C2_Toolstick_Intf], "[A]");
    EXPECT_EQ(ESCInterfaceShorts[_X_Atm_Isp_Intf], "[X]");
    EXPECT_EQ(ESCInterfaceTitles[_K_Vorlek32_VKB_4wif_Intf], "Vorlek32 Bootloader (4way-if)");
    EXPECT_EQ(ESCInterfaceShortTitles[_L_Vorlek32_VKB_Com_Intf], "USB/Com");
    EXPECT_EQ(ESCInterfaceShortTitles[_M_Vorlek32_VKB_CF_Intf], "BF/CF");
    EXPECT_EQ(ESCInterfaceShortTitles[_6_Atm_VKB_CF_Intf], "");
    EXPECT_EQ(ESCInterfaceTitles[_InterfaceInvalid], "[]");
    EXPECT_EQ(static_cast<int>(_InterfaceInvalid), 15);
    EXPECT_EQ(ConnectionModeStrs[TConnectionMode::con_None], "");
    EXPECT_EQ(ConnectionModeStrs[TConnectionMode::con_ISP], "Atmel ISP interface");
}

TEST(BitUtils, BitNumberCountsModulo32) {
    // IsBitSet takes the bit number modulo 32: 33 tests bit 1, which 0x2 holds, and 255 tests bit
    // 31, the top bit of 0x80000000.
    EXPECT_TRUE(IsBitSet(0x1, 0));
    EXPECT_FALSE(IsBitSet(0x1, 1));
    EXPECT_TRUE(IsBitSet(0x2, 33));
    EXPECT_TRUE(IsBitSet(0x80000000u, 31));
    EXPECT_TRUE(IsBitSet(0x80000000u, 255));
}
