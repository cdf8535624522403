// The manager's erase primitives against an ESC behind the simulated 4-way adapter: the order of
// a range, which page decides the result, and the refusal of every address that would reach the
// bootloader or wrap past the 16-bit address space.

#include "operations/manager/flash_fixture.h"

namespace {

class FlashMemoryTest : public FlashManagerTest {
  protected:
    FlashMemoryTest() { StartEsc(TEscLine::FourWay, Stored(EscSection("Front Left"))); }

    // The 1 KB units of the page erases the adapter carried out, in order.
    std::vector<int> ErasedUnits() const {
        std::vector<int> Units;
        for (const TFourWaySimCommand& C : Adapter->Engine().Commands())
            if (C.Cmd == PageEraseCmd)
                Units.push_back(C.FirstParam);
        return Units;
    }
};

TEST_F(FlashMemoryTest, ARangeIsErasedInTheGivenDirectionAndItsLastPageDecides) {
    ClearCommands();
    Adapter->Engine().AddFault(TFourWayFault::Status, 1, PageEraseCmd, 0x0F);
    EXPECT_TRUE(Manager->EraseMultiplePages(12, 10));
    EXPECT_EQ(ErasedUnits(), (std::vector<int>{12, 11, 10}));
    EXPECT_EQ(Flash().mid(10 * 1024, 2 * 1024), QByteArray(2 * 1024, '\xFF'));

    ClearCommands();
    Adapter->Engine().AddFault(TFourWayFault::Status, 3, PageEraseCmd, 0x0F);
    EXPECT_FALSE(Manager->EraseMultiplePages(10, 12));
    EXPECT_EQ(ErasedUnits(), (std::vector<int>{10, 11, 12}));
}

TEST_F(FlashMemoryTest, NothingOutsideTheApplicationAreaIsErased) {
    const QByteArray Before = Flash();
    ClearCommands();
    EXPECT_FALSE(Manager->EraseMultiplePages(0, 1));    // the bootloader
    EXPECT_FALSE(Manager->EraseMultiplePages(9, 7));    // reaches down into it
    EXPECT_FALSE(Manager->EraseMultiplePages(60, 64));  // 64 x 1024 wraps to 0
    EXPECT_FALSE(Manager->EraseMultiplePages(-1, 9));
    EXPECT_FALSE(Manager->EraseSinglePage(8192 - 1024));
    EXPECT_FALSE(Manager->EraseSinglePage(0x10000 + 8192));
    EXPECT_TRUE(ErasedUnits().empty());
    EXPECT_EQ(Flash(), Before);
    EXPECT_EQ(Violations(), 0);

    EXPECT_TRUE(Manager->EraseSetupPage());
    EXPECT_EQ(ErasedUnits(), std::vector<int>{EscSetupAt / 1024});
    EXPECT_EQ(Flash().mid(EscSetupAt, EscPageSize), QByteArray(EscPageSize, '\xFF'));
}

TEST_F(FlashMemoryTest, ASilentChipEraseLeavesNoLogEntryAndLogsOnAfterwards) {
    ClearCommands();
    LogSwitchOn();
    const auto Items = LogItems().size();
    EXPECT_TRUE(Manager->EraseChip(false, false, true));
    EXPECT_EQ(LogItems().size(), Items);
    EXPECT_TRUE(LogIsOn());
    EXPECT_EQ(ErasedUnits(), (std::vector<int>{8, EscSetupAt / 1024}));
    EXPECT_EQ(Flash().left(8192), Bootloader);
}

TEST_F(FlashMemoryTest, RawWritesStayInsideTheApplicationArea) {
    ClearCommands();
    const QByteArray Bytes = CodeBytes(64, 4);
    EXPECT_THROW(Manager->WriteDeviceFlash(Bytes, 8192 - 32), EAbort);
    EXPECT_THROW(Manager->WriteDeviceFlash(Bytes, 0x10000 + 0x3000), EAbort);
    EXPECT_THROW(Manager->WriteDeviceFlash(QByteArray(), 0x3000), EAbort);
    EXPECT_EQ(EraseOrWriteCommands(), 0);
    EXPECT_TRUE(Manager->WriteDeviceFlash(Bytes, 0x3000));
    EXPECT_EQ(Flash().mid(0x3000, 64), Bytes);
    EXPECT_EQ(Violations(), 0);
}

}  // namespace
