/*
 * Checks the MCU catalogue and its lookups. The rows split into non-ARM rows and, from
 * Vorlek32MCUInfoStartIdx on, ARM rows with their own fields, and each getter is tested against
 * the row it reads. Lookups by id, signature and name are pinned with known rows and with misses.
 * The ARM getters throw EMCUNotRegistered for an id without an ARM row, and for id 0 they give
 * neutral values.
 */
#include "foundation/tables/mcu_catalogue.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

TEST(MCUCatalogue, ArmRowsAreExactlyTheRowsFromTheStartIndex) {
    ASSERT_EQ(MCUInfos.size(), 133u);
    EXPECT_EQ(MCUInfos[0].ID, 0);
    EXPECT_STREQ(MCUInfos[0].DeviceName, "Unknown");
    std::set<uint16_t> ArmIDs;
    for (int i = 0; i < MCUInfoCount; ++i) {
        const TMCUInfo& Info = MCUInfos[i];
        // IsARMMCUId must agree with the row's position, so no ARM id sits before the start index
        // and no row after it has a non-ARM id.
        const bool IsArmRow = i >= Vorlek32MCUInfoStartIdx;
        EXPECT_EQ(IsARMMCUId(Info.ID), IsArmRow) << Info.DeviceName;
        if (IsArmRow) {
            EXPECT_TRUE(ArmIDs.insert(Info.ID).second) << "ARM ids are unique: " << Info.DeviceName;
            EXPECT_NE(Info.Vorlek32Manuf, _NO_MANUF) << Info.DeviceName;
            EXPECT_NE(Info.UUIDAddress, 0) << Info.DeviceName;
            EXPECT_EQ(Info.EEPROM, 0) << Info.DeviceName;
            EXPECT_TRUE(Info.Enc == 1 || Info.Enc == 2) << Info.DeviceName;
            // Enc is 2 exactly on the _MM rows and 1 on every other ARM row.
            EXPECT_EQ(Info.Enc == 2, Info.Vorlek32Manuf == _MM) << Info.DeviceName;
            // Each ARM id finds its own row, which the unique-id check above makes unambiguous.
            EXPECT_EQ(FindVorlek32MCUidx(Info.ID), i);
        } else {
            EXPECT_EQ(Info.Vorlek32Manuf, _NO_MANUF) << Info.DeviceName;
            EXPECT_EQ(Info.UUIDAddress, 0) << Info.DeviceName;
            EXPECT_FALSE(Info.SPSettingSectionFlashLast) << Info.DeviceName;
            EXPECT_EQ(Info.Enc, 0) << Info.DeviceName;
        }
    }
}

TEST(MCUCatalogue, GettersReadTheArmRow) {
    for (int i = Vorlek32MCUInfoStartIdx; i < MCUInfoCount; ++i) {
        const TMCUInfo& Info = MCUInfos[i];
        EXPECT_EQ(IsMCU64KFlash(Info.ID), Info.Flash == 65536) << Info.DeviceName;
        EXPECT_EQ(GetARMMCUVendor(Info.ID), Info.Vorlek32Manuf) << Info.DeviceName;
        EXPECT_EQ(GetMCUUIDAddress(Info.ID), Info.UUIDAddress) << Info.DeviceName;
        EXPECT_EQ(GetMCUEnc(Info.ID), Info.Enc) << Info.DeviceName;
        EXPECT_EQ(GetMCUFlagA(Info.ID), Info.SPSettingSectionFlashLast) << Info.DeviceName;
    }
    // The list is pinned, so a row added with 64K flash must be added here too; only 0x3606 uses
    // write mode 2.
    const std::set<uint16_t> Flash64K = {0x2B06, 0x4706, 0x0F06, 0x0D06};
    for (int i = Vorlek32MCUInfoStartIdx; i < MCUInfoCount; ++i) {
        const uint16_t ID = MCUInfos[i].ID;
        EXPECT_EQ(IsMCU64KFlash(ID), Flash64K.count(ID) == 1) << std::hex << ID;
        EXPECT_EQ(IsMCUWriteMode2(ID), ID == 0x3606) << std::hex << ID;
    }
}

TEST(MCUCatalogue, LookupsById) {
    const struct {
        uint16_t ID;
        int Index;
        const char* Name;
    } Cases[] = {
        {0x9007, 1, "ATtiny13"},  // not ATtiny13A
        {0x920A, 14, "ATmega48P"}, {0x950F, 75, "ATmega328P"}, {0x3606, 127, "MM32SPIN05"},
        {0x0D06, 132, "AT32F413"}, {0x0000, 0, "Unknown"},     {0x1234, 0, ""},
    };
    for (const auto& C : Cases) {
        // A miss gives index 0, but GetMCUName gives "Unknown" only for id 0 itself and an empty
        // name for 0x1234.
        EXPECT_EQ(IndexOfMCU(C.ID), C.Index) << std::hex << C.ID;
        EXPECT_EQ(GetMCUName(C.ID), C.Name) << std::hex << C.ID;
    }
    // A full three-byte signature and its low 16 bits find the same row.
    const struct {
        int32_t Signature;
        int Index;
    } Signatures[] = {
        {0x1E950F, 75}, {0x950F, 75},  {0x1E9801, 109},
        {0x9801, 109},  {0x1E9001, 0},  // full signature of no known part
        {0x1E9000, 0},  // below 0x1E9001: taken as it is, its low 16 bits match nothing
    };
    for (const auto& S : Signatures) {
        EXPECT_EQ(FindMCUIndex(S.Signature), S.Index) << std::hex << S.Signature;
    }
    const struct {
        uint16_t ID;
        int Index;
    } ArmRows[] = {{0x1F06, 121}, {0x0D06, 132}, {0x3606, 127}, {0, 0}};
    for (const auto& A : ArmRows) {
        EXPECT_EQ(FindVorlek32MCUidx(A.ID), A.Index) << std::hex << A.ID;
    }
}

TEST(MCUCatalogue, NamesAndSignatures) {
    // m328p becomes ATmega328P and M8 becomes ATmega8, while "mx" and "m" stay as given; signature
    // lookup ignores case, so "ATMEGA328P" and "atmega32u4" are found, and a name with no row
    // gives 0.
    const struct {
        const char* Name;
        const char* Normalized;
        int32_t Signature;
    } Cases[] = {
        {"m328p", "ATmega328P", 0x1E950F},
        {"M8", "ATmega8", 0x1E9307},
        {"m8", "ATmega8", 0x1E9307},
        {"m2560", "ATmega2560", 0x1E9801},
        {"atmega32u4", "atmega32u4", 0x1E9587},
        {"ATMEGA328P", "ATMEGA328P", 0x1E950F},
        {"ATmega3250P", "ATmega3250P", 0x1E950E},  // the first of two rows with the name
        {"C8051F310", "C8051F310", 0xF310},        // SiLabs: no signature byte
        {"efm8bb10f8g_x", "efm8bb10f8g_x", 0xE8B1},
        {"STM32F031x6", "STM32F031x6", 0x1F06},
        {"mx", "mx", 0},
        {"m", "m", 0},
        {"", "", 0},
        {"ATmega328PX", "ATmega328PX", 0},
    };
    for (const auto& C : Cases) {
        EXPECT_EQ(NormalizeMCUName(C.Name), C.Normalized) << C.Name;
        EXPECT_EQ(GetMCUSignatureByName(C.Name), C.Signature) << C.Name;
    }
}

TEST(MCUCatalogue, IsARMMCUIdNeedsNoTable) {
    // Ids whose low byte is 0x06 and whose high byte is 0x01, 0x1F, 0x55 or 0x8F pass on their
    // form alone, though 0x5506 is in no row; high bytes 0x00, 0x90 or 0xFF, or low byte 0x07,
    // fail.
    for (const uint16_t ID : {0x1F06, 0x8F06, 0x0106, 0x5506}) {
        EXPECT_TRUE(IsARMMCUId(ID)) << std::hex << ID;
    }
    for (const uint16_t ID : {0x0006, 0x9006, 0x1F07, 0x0000, 0xFF06}) {
        EXPECT_FALSE(IsARMMCUId(ID)) << std::hex << ID;
    }
}

TEST(MCUCatalogue, UnregisteredIdsRaiseTheRangeErrorEverywhere) {
    // 0x950F has a row but not an ARM one, so the ARM getters refuse it like an id with no row;
    // the message prints the id as four upper-case hex digits after $.
    const struct {
        uint16_t ID;
        const char* Message;
    } Cases[] = {
        {0x950F,
         " = Internal Error: MCU $950F is not registered!"},  // in the table, before the ARM rows
        {0x9006, " = Internal Error: MCU $9006 is not registered!"},
        {0x5506, " = Internal Error: MCU $5506 is not registered!"},
        {0x00AB, " = Internal Error: MCU $00AB is not registered!"},
    };
    const std::function<void(uint16_t)> Lookups[] = {
        [](uint16_t ID) { FindVorlek32MCUidx(ID); }, [](uint16_t ID) { GetARMMCUVendor(ID); },
        [](uint16_t ID) { GetMCUUIDAddress(ID); },   [](uint16_t ID) { IsMCU64KFlash(ID); },
        [](uint16_t ID) { GetMCUEnc(ID); },          [](uint16_t ID) { IsMCUWriteMode2(ID); },
        [](uint16_t ID) { GetMCUFlagA(ID); },
    };
    for (const auto& C : Cases) {
        for (const auto& Lookup : Lookups) {
            // Reaching ADD_FAILURE means the lookup returned instead of throwing; Message() and
            // what() must both give the same text.
            try {
                Lookup(C.ID);
                ADD_FAILURE() << "no error for " << std::hex << C.ID;
            } catch (const EMCUNotRegistered& E) {
                EXPECT_EQ(E.Message(), C.Message);
                EXPECT_STREQ(E.what(), C.Message);
            }
        }
    }
}

TEST(MCUCatalogue, IdZeroGivesNeutralValues) {
    // Unlike unregistered ids, id 0 makes each ARM getter return its empty value instead of
    // throwing.
    EXPECT_EQ(GetARMMCUVendor(0), _NO_MANUF);
    EXPECT_EQ(GetMCUUIDAddress(0), 0);
    EXPECT_FALSE(IsMCU64KFlash(0));
    EXPECT_EQ(GetMCUEnc(0), 0);
    EXPECT_FALSE(IsMCUWriteMode2(0));
    EXPECT_FALSE(GetMCUFlagA(0));
}
