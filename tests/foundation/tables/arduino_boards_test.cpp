/*
 * Checks the Arduino board table against the MCU catalogue: each board's part name must resolve to
 * a signature and to a catalogue row with flash. The tests also pin the count of boards per
 * protocol, the one shared file id, a few known rows, and the size and place of every bootloader.
 */
#include "foundation/tables/arduino_boards.h"

#include "foundation/tables/mcu_catalogue.h"

#include <gtest/gtest.h>

#include <map>

TEST(ArduinoBoards, EveryBoardNamesAPartTheCatalogueKnows) {
    for (const TArduinoBoardInfo& Board : _ArduinoBoardInfos) {
        const int32_t Signature = GetMCUSignatureByName(Board.Part);
        ASSERT_NE(Signature, 0) << Board.Name;
        const int Idx = FindMCUIndex(Signature);
        // Row 0 is the catalogue's unknown row, so an index above 0 means the part was found.
        ASSERT_GT(Idx, 0) << Board.Name;
        EXPECT_GT(MCUInfos[Idx].Flash, 0) << Board.Name;
        EXPECT_TRUE(Board.Freq == 8 || Board.Freq == 16) << Board.Name;
    }
}

TEST(ArduinoBoards, ProtocolsMatchTheParts) {
    std::map<TArduinoProg, int> Counts;
    for (const TArduinoBoardInfo& Board : _ArduinoBoardInfos) {
        ++Counts[Board.Prog];
        // Every board using the AVR109 protocol must carry the atmega32u4 part.
        if (Board.Prog == _Avr109Prog) {
            EXPECT_STREQ(Board.Part, "atmega32u4") << Board.Name;
        }
    }
    EXPECT_EQ(Counts[_Stk500v1Prog], 21);
    EXPECT_EQ(Counts[_Stk500v2Prog], 1);
    EXPECT_EQ(Counts[_Avr109Prog], 6);
}

TEST(ArduinoBoards, FileIdsAreUniqueExceptTheTwoNanoBootloaders) {
    std::map<std::string, int> Uses;
    for (const TArduinoBoardInfo& Board : _ArduinoBoardInfos) {
        ++Uses[Board.FileID];
    }
    for (const auto& [FileID, Count] : Uses) {
        // Nano_328 is the one file id used by two boards; every other id must appear exactly once.
        EXPECT_EQ(Count, FileID == "Nano_328" ? 2 : 1) << FileID;
    }
    EXPECT_STREQ(_ArduinoBoardInfos[DefaultArduinoBoardIdx].Name,
                 "Nano w/ ATmega328 (old Bootloader)");
    EXPECT_EQ(_ArduinoBoardInfos[4].Baud, 115200);
    EXPECT_STREQ(_ArduinoBoardInfos[25].FileID, "NG-m8");
}

// A bootloader sits in one of the boot sections an AVR's fuses can reserve at the top of its
// flash (256 to 4096 words); the Mega 2560's starts at 0x3E000.
TEST(ArduinoBoards, EveryBootloaderIsABootSectionAtTheTopOfTheFlash) {
    for (const TArduinoBoardInfo& Board : _ArduinoBoardInfos) {
        const int32_t Flash = MCUInfos[FindMCUIndex(GetMCUSignatureByName(Board.Part))].Flash;
        // x & (x - 1) is zero only for a power of two, e.g. 2048 & 2047 is 0; the byte bounds 512
        // and 8192 are the word bounds above, doubled.
        EXPECT_TRUE(Board.BootloaderSize >= 512 && Board.BootloaderSize <= 8192 &&
                    (Board.BootloaderSize & (Board.BootloaderSize - 1)) == 0)
            << Board.Name;
        EXPECT_LE(Board.BootloaderSize, Flash / 4) << Board.Name;
    }
    const TArduinoBoardInfo& Mega2560 = _ArduinoBoardInfos[6];
    EXPECT_EQ(MCUInfos[FindMCUIndex(GetMCUSignatureByName(Mega2560.Part))].Flash -
                  Mega2560.BootloaderSize,
              0x3E000);
}
