#include "foundation/tables/arduino_boards.h"

#include "foundation/tables/mcu_catalogue.h"

#include <gtest/gtest.h>

#include <map>

TEST(ArduinoBoards, EveryBoardNamesAPartTheCatalogueKnows) {
    for (const TArduinoBoardInfo& Board : _ArduinoBoardInfos) {
        const int32_t Signature = GetMCUSignatureByName(Board.Part);
        ASSERT_NE(Signature, 0) << Board.Name;
        const int Idx = FindMCUIndex(Signature);
        ASSERT_GT(Idx, 0) << Board.Name;
        EXPECT_GT(MCUInfos[Idx].Flash, 0) << Board.Name;
        EXPECT_TRUE(Board.Freq == 8 || Board.Freq == 16) << Board.Name;
    }
}

TEST(ArduinoBoards, ProtocolsMatchTheParts) {
    std::map<TArduinoProg, int> Counts;
    for (const TArduinoBoardInfo& Board : _ArduinoBoardInfos) {
        ++Counts[Board.Prog];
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
        EXPECT_EQ(Count, FileID == "Nano_328" ? 2 : 1) << FileID;
    }
    EXPECT_STREQ(_ArduinoBoardInfos[DefaultArduinoBoardIdx].Name,
                 "Nano w/ ATmega328 (old Bootloader)");
    EXPECT_EQ(_ArduinoBoardInfos[4].Baud, 115200);
    EXPECT_STREQ(_ArduinoBoardInfos[25].FileID, "NG-m8");
}
