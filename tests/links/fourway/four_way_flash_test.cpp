/*
 * Exercises the client's flash commands against a simulated four-way interface and its ESCs,
 * checking both the commands the engine logged and the flash it holds afterwards. Reads are split
 * by the receive size and restarted smaller after a receive error. Writes go in 256-byte blocks,
 * are repeated and then verified on failure, and abort outside the allowed range. Full image
 * writes store a failure marker in the setup section first, so an ESC whose power is cut mid-write
 * is recovered by a second write. Most tests start from ConnectWithOldFlash, which clears the
 * command log so Sent and WriteAddresses see only the test's own commands; faults injected into
 * the engine reach the retry paths.
 */
#include "links/fourway/four_way_rig.h"
#include "links/stored_setup.h"

#include "foundation/cipher/cipher_key_folder.h"
#include "foundation/settings/setup_section_builder.h"
#include "foundation/settings/vorlek.h"
#include "foundation/tables/parameter_table.h"
#include "foundation/util/silent_abort.h"
#include "links/fourway/four_way_image.h"
#include "links/serial/serial_port.h"

namespace {

// The start of the last 1 KB page of a 32 KB part, 32768 - 1024 = 0x7C00, which the erase-all test
// also sees as page 31.
constexpr uint16_t Setup32K = 0x7C00;
constexpr uint16_t PlainMcu = 0x3706;  // GD32E230x6: 32 KB, no flag A
constexpr uint16_t FlagAMcu = 0x3306;  // STM32F051x6: 32 KB, flag A
constexpr uint16_t Mcu64K = 0x4706;    // STM32G071x6: 64 KB, pages of 2 KB

// Adds helpers to the rig fixture for reading back what the engine logged and what its flash
// holds.
class FourWayFlashTest : public FourWayRigTest {
  protected:
    // ESC 1 with the given MCU, its flash filled with an old image, connected.
    void ConnectWithOldFlash(uint16_t McuId = PlainMcu) {
        // The MCUInfos row for the id gives flash size, page size and unique-id address, so the
        // simulated ESC takes the geometry listed for that id.
        const TMCUInfo& Info = MCUInfos[FindVorlek32MCUidx(McuId)];
        TSimEsc Esc;
        Esc.McuId = McuId;
        Esc.FlashSize = Info.Flash;
        Esc.PageSize = Info.Page;
        Esc.UniqueIdAddress = Info.UUIDAddress;
        Engine().SetEsc(0, Esc);
        // Only the range from 8192 to the end of flash gets the Pattern seeded 0x40; the first 8
        // KB keeps whatever the engine holds there.
        Engine().SetFlash(0, 8192, Pattern(Info.Flash - 8192, 0x40));
        ConnectEsc(1);
        // The commands ConnectEsc sent are dropped from the log, so a test's Sent lists begin with
        // its own commands.
        Engine().ClearCommands();
    }

    // The addresses (and first parameter) of one command since the last ClearCommands.
    std::vector<std::pair<uint16_t, int>> Sent(uint8_t Cmd) const {
        // For a read the pair's second value is the count byte asked for, where 0 stands for 256;
        // for other commands it is the number of parameter bytes. A 300-byte write at 0x3000 thus
        // logs {0x3000, 256} and {0x3100, 44}, and a page erase logs count 1.
        std::vector<std::pair<uint16_t, int>> Result;
        for (const TFourWaySimCommand& Command : CommandsOf(Cmd))
            Result.emplace_back(Command.Address,
                                Cmd == CmdRead ? Command.FirstParam : Command.ParamCount);
        return Result;
    }

    std::vector<uint16_t> WriteAddresses() const {
        // Only the block addresses of writes, in the order sent, for checking which part of an
        // image went first.
        std::vector<uint16_t> Result;
        for (const TFourWaySimCommand& Command : CommandsOf(CmdWrite))
            Result.push_back(Command.Address);
        return Result;
    }

    // The ESC's stored setup section, deciphered.
    QByteArray StoredSetup(int Channel = 0) const {
        // The engine's flash is read directly, not through the client, so it shows what was left
        // even after a failed or aborted operation; deciphering uses the section's own address.
        TByteBlocks Blocks;
        Blocks.Mem = Adapter->Engine().Flash(Channel).mid(Setup32K, 256);
        DecipherByteBlocks(false, Blocks, Setup32K, false, false);
        return Blocks.Mem;
    }

    static QByteArray Pattern(int Size, int Seed) {
        // Byte i is (i * 7 + Seed) % 251; since 7 * 256 % 251 = 35, neighbouring 256-byte blocks
        // always differ. With Seed 0x40, bytes 0 and 1 are 64 and 71.
        QByteArray Bytes(Size, '\0');
        for (int Index = 0; Index < Size; ++Index)
            Bytes[Index] = static_cast<char>((Index * 7 + Seed) % 251);
        return Bytes;
    }

    // A member, so it exists for every test while the helpers encipher or decipher setup bytes.
    TCipherKeyFolder Keys;
};

// A settings object as read from an ESC that stores its section, with the given name and flash
// counter, enciphered. The key folder must be in place.
TVorlek TargetNamed(const QByteArray& Name, uint8_t Counter = 3) {
    TVorlek Target;
    // The section goes through the same enciphering as stored flash and is read back by
    // ReadSetupBytes, giving a target like one read from an ESC.
    Target.ReadSetupBytes(
        setup_builder::Enciphered(setup_builder::Bytes(NamedSection(Name, Counter)), false, false),
        false);
    return Target;
}

// An image of 32 KB: code from 8192 up to CodeEnd, 0xFF after it, and a setup page of its own.
QByteArray Image(int CodeEnd) {
    QByteArray Bytes(32768, '\xFF');
    // Code bytes are i * 13 % 253; at 8192 that is 106496 % 253 = 236. The enciphered default
    // section then replaces the bytes at 0x7C00; all else stays 0xFF.
    for (int Index = 8192; Index < CodeEnd; ++Index)
        Bytes[Index] = static_cast<char>(Index * 13 % 253);
    const QByteArray Stored =
        setup_builder::Enciphered(setup_builder::Bytes(setup_builder::MakeSection()), false, false);
    Bytes.replace(Setup32K, Stored.size(), Stored);
    return Bytes;
}

TEST_F(FourWayFlashTest, ReadBlocksFollowTheReceiveSize) {
    // Worked cases: one 256-byte read at receive size 1024; 300 bytes as 256 + 44; at receive size
    // 128 blocks of 120 cover 120 + 120 + 16 = 256 bytes.
    const struct {
        const char* Name;
        uint16_t Start;
        uint16_t Count;
        int Mtu;
        std::vector<std::pair<uint16_t, int>> Reads;
        int32_t BlockSize;
    } Cases[] = {
        {"setup section in one read", Setup32K, 256, 1024, {{Setup32K, 0}}, 0},
        {"300 bytes at 0x2000", 0x2000, 300, 1024, {{0x2000, 0}, {0x2100, 44}}, 256},
        {"setup after the receive size dropped",
         Setup32K,
         256,
         128,
         {{Setup32K, 120}, {Setup32K + 90, 120}, {Setup32K + 180, 16}},
         120},
    };
    ConnectWithOldFlash();
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        // Set on the port per case and put back to 1024 after the loop, so the QByteArray overload
        // below reads in full blocks.
        Client.ComPort()->SetNON_BLE_MTU_RX_Size(Case.Mtu);
        Engine().ClearCommands();
        TByteBlocks Buff;
        EXPECT_TRUE(Client.Send_cmd_DeviceReadFlash(Buff, Case.Start, Case.Count));
        EXPECT_EQ(Sent(CmdRead), Case.Reads);
        // Inside the setup area the bytes follow each other as stored, though the addresses sent
        // do not.
        EXPECT_EQ(Buff.Mem, Engine().Flash(0).mid(Case.Start, Case.Count));
        // Blocksize is 0 when the range went out in one read and the block length otherwise, as
        // the three cases show.
        EXPECT_EQ(Buff.Blocksize, Case.BlockSize);
    }
    Client.ComPort()->SetNON_BLE_MTU_RX_Size(1024);
    QByteArray Data;
    ASSERT_TRUE(Client.Send_cmd_DeviceReadFlash(Data, 0x2000, 300));
    EXPECT_EQ(Data, Engine().Flash(0).mid(0x2000, 300));
}

TEST_F(FourWayFlashTest, ReceiveErrorRestartsTheReadWithSmallerBlocks) {
    ConnectWithOldFlash();
    // One truncated reply to the second block, at 0x2100, makes the client drop its receive size
    // to 128 and read all 300 bytes again from 0x2000: 120 + 120 + 60 at 0x2000, 0x2078 and
    // 0x20F0.
    Engine().AddFault(TFourWayFault::Truncate, 1, CmdRead, 40, 0x2100);
    QByteArray Data;
    EXPECT_TRUE(Client.Send_cmd_DeviceReadFlash(Data, 0x2000, 300));
    EXPECT_EQ(Data, Engine().Flash(0).mid(0x2000, 300));
    EXPECT_EQ(Client.MTU_RX(), 128);
    const std::vector<std::pair<uint16_t, int>> Reads = {
        {0x2000, 0}, {0x2100, 44}, {0x2000, 120}, {0x2078, 120}, {0x20F0, 60}};
    EXPECT_EQ(Sent(CmdRead), Reads);
}

TEST_F(FourWayFlashTest, ReadReplyWithTooFewBytesIsRepeated) {
    ConnectWithOldFlash();
    // One short reply is repeated and the read succeeds; two in a row make it fail, so a short
    // reply is repeated only once.
    Engine().AddFault(TFourWayFault::Short, 1, CmdRead, 8);
    QByteArray Data;
    EXPECT_TRUE(Client.Send_cmd_DeviceReadFlash(Data, 0x2000, 64));
    EXPECT_EQ(Data, Engine().Flash(0).mid(0x2000, 64));
    Engine().AddFault(TFourWayFault::Short, 2, CmdRead, 8);
    EXPECT_FALSE(Client.Send_cmd_DeviceReadFlash(Data, 0x2000, 64));
    EXPECT_EQ(Client.LastUniSerErr(), "Error reading flash!");
}

TEST_F(FourWayFlashTest, ReadPastTheAddressSpaceIsRefused) {
    ConnectWithOldFlash();
    QByteArray Data;
    // 0xFF80 + 256 = 0x10080 passes the 16-bit address space, so nothing is sent.
    EXPECT_FALSE(Client.Send_cmd_DeviceReadFlash(Data, 0xFF80, 256));
    EXPECT_TRUE(Sent(CmdRead).empty());
}

TEST_F(FourWayFlashTest, WritesGoInBlocksOf256) {
    ConnectWithOldFlash();
    const QByteArray Data = Pattern(300, 3);
    // A block accepted at its first attempt is not verified, and no dialog appears.
    EXPECT_TRUE(Client.Send_cmd_DeviceWrite(Data, 0x3000));
    const std::vector<std::pair<uint16_t, int>> Writes = {{0x3000, 256}, {0x3100, 44}};
    EXPECT_EQ(Sent(CmdWrite), Writes);
    EXPECT_TRUE(Sent(CmdVerify).empty());
    EXPECT_EQ(Engine().Flash(0).mid(0x3000, 300), Data);
    EXPECT_TRUE(Dialogs.Boxes.empty());
}

TEST_F(FourWayFlashTest, BlockWrittenAtTheSecondAttemptIsVerified) {
    ConnectWithOldFlash();
    // Status 0x09 once for the block at 0x3100: its second attempt succeeds, and only that block
    // is then verified.
    Engine().AddFault(TFourWayFault::Status, 1, CmdWrite, 0x09, 0x3100);
    const QByteArray Data = Pattern(300, 5);
    EXPECT_TRUE(Client.Send_cmd_DeviceWrite(Data, 0x3000));
    const std::vector<std::pair<uint16_t, int>> Verifies = {{0x3100, 44}};
    EXPECT_EQ(Sent(CmdVerify), Verifies);
    EXPECT_EQ(Engine().Flash(0).mid(0x3000, 300), Data);
}

TEST_F(FourWayFlashTest, FailedWriteStopsAndTellsTheUser) {
    ConnectWithOldFlash();
    // Two failures at 0x3000 use up both attempts, so the block at 0x3100 is never sent and one
    // dialog is shown.
    Engine().AddFault(TFourWayFault::Status, 2, CmdWrite, 0x09, 0x3000);
    EXPECT_FALSE(Client.Send_cmd_DeviceWrite(Pattern(300, 5), 0x3000));
    EXPECT_EQ(Sent(CmdWrite).size(), 2u);
    EXPECT_EQ(Client.LastUniSerErr(), "Flash writing Block failed");
    EXPECT_EQ(Dialogs.Texts(), QStringList{"Failed to write Flash!"});
}

TEST_F(FourWayFlashTest, WritesAndErasesOutsideTheAllowedRangeAbort) {
    // On the 32 KB part writes may run from 8192 up to 0x8400, the setup end 0x8000 plus a 1 KB
    // page: one byte at 0x8400 passes, two do not. On the 64 KB part 0xFF00 + 512 = 0x10100 would
    // wrap.
    const struct {
        const char* Name;
        uint16_t McuId;
        uint16_t Address;
        int Size;
        bool Refused;
    } Cases[] = {
        {"starts at 8191", PlainMcu, 8191, 1, true},
        {"bootloader area", PlainMcu, 0, 256, true},
        {"starts at 8192", PlainMcu, 8192, 1, false},
        {"ends at the setup end plus a page", PlainMcu, 0x8400, 1, false},
        {"one byte further", PlainMcu, 0x8400, 2, true},
        {"64 KB: would wrap past 16 bits", Mcu64K, 0xFF00, 512, true},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        ConnectWithOldFlash(Case.McuId);
        Dialogs.Boxes.clear();
        bool Aborted = false;
        try {
            // Only whether EAbort is thrown is checked; that is the refusal.
            Client.Send_cmd_DeviceWrite(QByteArray(Case.Size, 'x'), Case.Address);
        } catch (const EAbort&) {
            Aborted = true;
        }
        EXPECT_EQ(Aborted, Case.Refused);
        if (Case.Refused) {
            EXPECT_EQ(Dialogs.Texts(),
                      QStringList{"Buffer size exeeds allowed flash address\n\nOperation aborted"});
            EXPECT_TRUE(Engine().Commands().empty());
        }
        // Each case reconnects from scratch with its own MCU.
        Client.DisconnectInterface();
    }
    ConnectWithOldFlash();
    // Page erases obey the same range: 0x1C00 and 8191 lie below 8192 and abort with nothing sent,
    // while 0x3000 erases one 1 KB page to 0xFF.
    EXPECT_THROW(Client.Send_cmd_DevicePageErase(0x1C00), EAbort);
    EXPECT_THROW(Client.Send_cmd_DevicePageErase(8191), EAbort);
    EXPECT_TRUE(Engine().Commands().empty());
    EXPECT_TRUE(Client.Send_cmd_DevicePageErase(0x3000));
    EXPECT_EQ(Engine().Flash(0).mid(0x3000, 1024), QByteArray(1024, '\xFF'));
    EXPECT_EQ(Engine().Violations(), 0);
}

TEST_F(FourWayFlashTest, VerifyReportsMismatchAfterItsOwnAttempts) {
    ConnectWithOldFlash();
    const QByteArray Flash = Engine().Flash(0).mid(0x3000, 300);
    EXPECT_TRUE(Client.Send_cmd_DeviceVerify(Flash, 0x3000, nullptr, true));
    Engine().ClearCommands();
    QByteArray Other = Flash;
    // Byte 280 lies in the second block, 0x3100 to 0x312B, so only that block mismatches. Aborted
    // starts true to show the call clears it.
    Other[280] = static_cast<char>(~Other[280]);
    bool Aborted = true;
    EXPECT_FALSE(Client.Send_cmd_DeviceVerify(Other, 0x3000, &Aborted, true));
    EXPECT_FALSE(Aborted);
    EXPECT_EQ(Client.LastUniSerErr(), "Error verifying flash!");
    // The matching block once, the differing one four times, never reconnected.
    const std::vector<std::pair<uint16_t, int>> Verifies = {
        {0x3000, 256}, {0x3100, 44}, {0x3100, 44}, {0x3100, 44}, {0x3100, 44}};
    EXPECT_EQ(Sent(CmdVerify), Verifies);
}

// The interface answers a verify with the general error also when the ESC dropped out for a
// moment: the ESC is reconnected once and the verify repeated; an ESC that keeps answering so
// still fails.
TEST_F(FourWayFlashTest, GeneralErrorOfAVerifyIsCheckedByOneReconnect) {
    ConnectWithOldFlash();
    QByteArray Id;
    // Reading the unique id before the log is cleared lets the test count the reconnect by the one
    // id read it adds.
    ASSERT_TRUE(Client.ReadDeviceUUID_Bytes(Id));
    const QByteArray Flash = Engine().Flash(0).mid(0x3000, 256);
    Engine().ClearCommands();
    Engine().AddFault(TFourWayFault::Status, 1, CmdVerify, ACK_D_GENERAL_ERROR, 0x3000);
    EXPECT_TRUE(Client.Send_cmd_DeviceVerify(Flash, 0x3000, nullptr, false));
    EXPECT_EQ(CommandsOf(CmdVerify).size(), 2u);
    EXPECT_EQ(CommandsOf(CmdRead).size(), 1u);  // the unique id, read again
    EXPECT_TRUE(Client.DeviceConnected());

    Engine().ClearCommands();
    // A thousand general errors stand for an ESC that keeps failing: after one reconnect and one
    // repeat the verify gives up.
    Engine().AddFault(TFourWayFault::Status, 1000, CmdVerify, ACK_D_GENERAL_ERROR, 0x3000);
    EXPECT_FALSE(Client.Send_cmd_DeviceVerify(Flash, 0x3000, nullptr, false));
    EXPECT_EQ(CommandsOf(CmdVerify).size(), 2u);
}

TEST_F(FourWayFlashTest, EraseAllErasesExactlyTwoPages) {
    ASSERT_TRUE(Client.ConnectInterface());
    // Without an ESC connected the erase-all fails.
    EXPECT_FALSE(Client.Send_cmd_DeviceEraseAll(false, true, true));  // no ESC connected
    Client.DisconnectInterface();
    ConnectWithOldFlash();
    EXPECT_TRUE(Client.Send_cmd_DeviceEraseAll(false, true, false));
    // Both erases carry address 0 and one parameter byte, which names the page in 1 KB units.
    const std::vector<std::pair<uint16_t, int>> Erases = {{0, 1}, {0, 1}};
    ASSERT_EQ(Sent(CmdPageErase), Erases);
    const auto Commands = CommandsOf(CmdPageErase);
    EXPECT_EQ(Commands[0].FirstParam, 8);   // 8192 in 1 KB units
    EXPECT_EQ(Commands[1].FirstParam, 31);  // 0x7C00
    const QByteArray Flash = Engine().Flash(0);
    EXPECT_EQ(Flash.mid(8192, 1024), QByteArray(1024, '\xFF'));
    EXPECT_EQ(Flash.mid(Setup32K, 1024), QByteArray(1024, '\xFF'));
    // The page after the first keeps the old image, so only the two pages were erased.
    EXPECT_NE(Flash.mid(9216, 1024), QByteArray(1024, '\xFF'));
}

// Programming only clears bits: a bootloader of revision 101 leaves the erase to the PC, so data
// written over an old page comes out wrong and only the verify tells; later ones erase the page
// themselves.
TEST_F(FourWayFlashTest, DataWrittenOverAnUnerasedPageIsCaughtByTheVerify) {
    const QByteArray Old = Pattern(1024, 3);
    const QByteArray New = Pattern(256, 100);
    for (const uint8_t Revision : {101, 102}) {
        SCOPED_TRACE(Revision);
        // The same channel is set up with each bootloader revision over the old Pattern page at
        // 0x3000.
        TSimEsc Esc;
        Esc.McuId = PlainMcu;
        Esc.BootloaderRev = Revision;
        Engine().SetEsc(0, Esc);
        Engine().SetFlash(0, 0x3000, Old);
        ConnectEsc(1);
        EXPECT_TRUE(Client.Send_cmd_DeviceWrite(New, 0x3000));
        EXPECT_EQ(Client.Send_cmd_DeviceVerify(New, 0x3000, nullptr, false), Revision > 101);
        // The flash equals New exactly when the revision is not 101.
        EXPECT_NE(Engine().Flash(0).mid(0x3000, 256) == New, Revision == 101);
        // After an explicit page erase both revisions write and verify correctly, and the rest of
        // the 1 KB page stays erased.
        EXPECT_TRUE(Client.Send_cmd_DevicePageErase(0x3000));
        EXPECT_TRUE(Client.Send_cmd_DeviceWrite(New, 0x3000));
        EXPECT_TRUE(Client.Send_cmd_DeviceVerify(New, 0x3000, nullptr, false));
        EXPECT_EQ(Engine().Flash(0).mid(0x3000, 1024), New + QByteArray(768, '\xFF'));
    }
}

TEST_F(FourWayFlashTest, SetupSectionWriteOfAnOldBootloaderErasesFirst) {
    TSimEsc Esc;
    Esc.McuId = PlainMcu;
    Esc.BootloaderRev = 101;
    Engine().SetEsc(0, Esc);
    ConnectEsc(1);
    Engine().ClearCommands();
    const QByteArray Section = Pattern(256, 9);
    // With revision 101 the client erases the setup page itself before writing it.
    EXPECT_TRUE(Client.Send_cmd_DeviceWriteVorlekSetupSection(Section, true));
    EXPECT_EQ(CommandsOf(CmdPageErase).size(), 1u);
    EXPECT_EQ(Engine().Flash(0).mid(Setup32K, 256), Section);
    // An ESC that keeps failing while it answers to reconnects gets a bounded number of rounds.
    QByteArray Id;
    ASSERT_TRUE(Client.ReadDeviceUUID_Bytes(Id));
    Engine().ClearCommands();
    // Status 0x06 on every write: the three page erases that follow count the rounds before the
    // client gives up.
    Engine().AddFault(TFourWayFault::Status, 1000, CmdWrite, 0x06);
    EXPECT_FALSE(Client.Send_cmd_DeviceWriteVorlekSetupSection(Section, true));
    EXPECT_EQ(CommandsOf(CmdPageErase).size(), 3u);
}

TEST_F(FourWayFlashTest, FullWriteMarksThenWritesTheImage) {
    ConnectWithOldFlash();
    // A valid enciphered section sits in the setup page before the write.
    const QByteArray OldSetup =
        setup_builder::Enciphered(setup_builder::Bytes(setup_builder::MakeSection()), false, false);
    Engine().SetFlash(0, Setup32K, OldSetup);
    const QByteArray Old = Engine().Flash(0);
    const QByteArray Flash = Image(0x5000);
    ASSERT_TRUE(Client.Send_cmd_DeviceWriteFull(Flash, TargetNamed("Front Left"), true));
    // The last argument is false here and true for the flag A part below.
    EXPECT_EQ(Engine().Flash(0), ExpectedFullWriteFlash(Old, Flash, 1024, false));
    // Marker first, then the first application page erased, the image, its setup page last.
    const std::vector<uint16_t> Order = WriteAddresses();
    ASSERT_GE(Order.size(), 4u);
    EXPECT_EQ(Order.front(), Setup32K);
    EXPECT_EQ(Order[1], 0x2000);
    // The 1 KB setup page goes last, so its final 256-byte block at Setup32K + 768 closes the
    // write.
    EXPECT_EQ(Order.back(), Setup32K + 768);
    EXPECT_EQ(Engine().Violations(), 0);
    EXPECT_TRUE(Dialogs.Boxes.empty()) << Dialogs.Texts().join("|").toStdString();
}

TEST_F(FourWayFlashTest, MainPartEndsAtTheLastWrittenByteRoundedToEight) {
    ConnectWithOldFlash();
    // Image(8192) holds no code; the byte set at 8200 makes 9 bytes from 8192, rounded up to 8
    // gives the single 16-byte write at 0x2000.
    QByteArray Flash = Image(8192);
    Flash[8192 + 8] = 0x12;
    ASSERT_TRUE(Client.Send_cmd_DeviceWriteFull(Flash, TargetNamed("Front Left"), false));
    std::vector<std::pair<uint16_t, int>> Image;
    // Writes at or past Setup32K are the marker and the setup page, left out here.
    for (const auto& Write : Sent(CmdWrite))
        if (Write.first < Setup32K)
            Image.push_back(Write);
    EXPECT_EQ(Image, (std::vector<std::pair<uint16_t, int>>{{0x2000, 16}}));
    EXPECT_EQ(static_cast<uint8_t>(Engine().Flash(0).at(8192 + 8)), 0x12);
}

TEST_F(FourWayFlashTest, FlagAMcuWritesThe256BytesAt0x2800Last) {
    ConnectWithOldFlash(FlagAMcu);
    const QByteArray Old = Engine().Flash(0);
    const QByteArray Flash = Image(0x3000);
    // Expected run starts: the marker, 0x2000 up to the block before 0x2800, 0x2900 onward, then
    // 0x2800 alone, then the setup page.
    ASSERT_TRUE(Client.Send_cmd_DeviceWriteFull(Flash, TargetNamed("Front Left"), false));
    std::vector<uint16_t> Starts;
    uint16_t Previous = 0;
    for (const uint16_t Address : WriteAddresses()) {
        // Block starts where a part begins: not following on from the block before.
        if (Starts.empty() || Address != Previous + 256)
            Starts.push_back(Address);
        Previous = Address;
    }
    const std::vector<uint16_t> Expected = {Setup32K, 0x2000, 0x2900, 0x2800, Setup32K};
    EXPECT_EQ(Starts, Expected);
    EXPECT_EQ(Engine().Flash(0), ExpectedFullWriteFlash(Old, Flash, 1024, true));
}

TEST_F(FourWayFlashTest, MarkerAndCounterOfARepeatedFailure) {
    // Each case stores a name and flash counter and makes the image's first block fail
    // permanently. A healthy ESC gets sgFlashFailed with counter 0; a marked one keeps its name
    // and 3 becomes 4; a restored one keeps its name and 0xFF becomes 0; at counter 9 no marker is
    // written.
    const struct {
        const char* Name;
        QByteArray StoredName;
        uint8_t StoredCounter;
        bool MarkerWrite;
        QByteArray NameAfterMarker;  // in the section written before the image
        int CounterAfterMarker;
    } Cases[] = {
        {"healthy ESC gets the marker", "Front Left", 3, true, sgFlashFailed, 0},
        {"marked ESC counts", sgFlashFailed, 3, true, sgFlashFailed, 4},
        {"restored ESC counts", sgSettingsRestored, 0xFF, true, sgSettingsRestored, 0},
        {"counter would pass 9", sgFlashFailed, 9, false, {}, -1},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        ConnectWithOldFlash();
        TeeSetupVorlek32 Section = setup_builder::MakeSection();
        setup_builder::PutText(Section.Eep_Name, Case.StoredName, ' ');
        Section.Eep_FlashCounter = Case.StoredCounter;
        Engine().SetFlash(0, Setup32K,
                          setup_builder::Enciphered(setup_builder::Bytes(Section), false, false));
        // The write stops after the marker: the image's first block fails for good.
        Engine().AddFault(TFourWayFault::Status, 1000, CmdWrite, 0x06, 0x2000);
        const TVorlek Target = TargetNamed(Case.StoredName, Case.StoredCounter);
        Dialogs.Boxes.clear();
        EXPECT_FALSE(Client.Send_cmd_DeviceWriteFull(Image(0x3000), Target, false));
        // Cleared so the permanent write failure cannot reach the next case.
        Engine().ClearFaults();
        // The marker counts as written when the first write went to Setup32K.
        const bool MarkerWritten = !Sent(CmdWrite).empty() && Sent(CmdWrite)[0].first == Setup32K;
        EXPECT_EQ(MarkerWritten, Case.MarkerWrite);
        // Name and counter are compared only when a marker was written; the last case's empty name
        // and -1 are unused.
        if (Case.MarkerWrite) {
            const QByteArray Stored = StoredSetup();
            EXPECT_EQ(Stored.mid(GetParameterOffset(Eep_Name_ID), 16), Case.NameAfterMarker);
            EXPECT_EQ(static_cast<uint8_t>(Stored.at(GetParameterOffset(Eep_FlashCounter_ID))),
                      Case.CounterAfterMarker);
        }
        EXPECT_EQ(Dialogs.Texts(), QStringList{"Failed to write Flash!"});
        Client.DisconnectInterface();
    }
}

TEST_F(FourWayFlashTest, PowerCutLeavesTheMarkerAndASecondWriteRecovers) {
    const QByteArray Flash = Image(0x6000);
    // The engine falls silent after that many write commands, cutting the full write at a
    // different point each time.
    for (const int WritesBeforeCut : {1, 2, 5, 20}) {
        SCOPED_TRACE(WritesBeforeCut);
        ConnectWithOldFlash();
        const QByteArray Old = Engine().Flash(0);
        Engine().SetFlash(0, Setup32K,
                          setup_builder::Enciphered(
                              setup_builder::Bytes(setup_builder::MakeSection()), false, false));
        Engine().SilentAfterWrites(WritesBeforeCut);
        Dialogs.Boxes.clear();
        // A cut right after the marker fails its verify, which aborts the operation.
        bool Written = true;
        try {
            Written = Client.Send_cmd_DeviceWriteFull(Flash, TargetNamed("Front Left"), false);
        } catch (const EAbort&) {
            Written = false;
        }
        EXPECT_FALSE(Written);
        // Whatever the cut, the stored name is the marker and the first 8 KB is unchanged.
        EXPECT_EQ(StoredSetup().mid(GetParameterOffset(Eep_Name_ID), 16), sgFlashFailed);
        EXPECT_EQ(Engine().Flash(0).left(8192), Old.left(8192));
        // Power back: the ESC is read as a marked one and flashed again.
        Engine().SetPresence(0, TSimEsc::Present);
        Client.DisconnectInterface();
        ConnectEsc(1);
        EXPECT_TRUE(Client.Send_cmd_DeviceWriteFull(Flash, TargetNamed(sgFlashFailed, 0), true));
        EXPECT_EQ(Engine().Flash(0).mid(8192, 0x6000 - 8192), Flash.mid(8192, 0x6000 - 8192));
        EXPECT_EQ(Engine().Flash(0).mid(Setup32K, 1024), Flash.mid(Setup32K, 1024));
        EXPECT_EQ(Engine().Violations(), 0);
        Client.DisconnectInterface();
    }
}

TEST_F(FourWayFlashTest, ShortImageIsRefused) {
    ConnectWithOldFlash();
    // 0x7E00 is 32256 bytes, short of the 32 KB flash, so nothing is sent.
    EXPECT_FALSE(Client.Send_cmd_DeviceWriteFull(QByteArray(0x7E00, '\x11'),
                                                 TargetNamed("Front Left"), false));
    EXPECT_TRUE(Engine().Commands().empty());
    EXPECT_EQ(Dialogs.Texts(),
              QStringList{"Firmware image too short: 32256 bytes, the flash needs 32768 bytes."});
}

TEST_F(FourWayFlashTest, FailedVerifyOfAnImagePartAbortsSilently) {
    ConnectWithOldFlash();
    // Status 0x04 on every verify of the block at 0x2100 aborts the full write with a dialog and
    // leaves the marker stored.
    Engine().AddFault(TFourWayFault::Status, 1000, CmdVerify, 0x04, 0x2100);
    EXPECT_THROW(Client.Send_cmd_DeviceWriteFull(Image(0x3000), TargetNamed("Front Left"), true),
                 EAbort);
    EXPECT_EQ(Dialogs.Texts(), QStringList{"Flash verify failed.\n\nOperation aborted"});
    EXPECT_EQ(StoredSetup().mid(GetParameterOffset(Eep_Name_ID), 16), sgFlashFailed);
}

// Three ESCs behind one adapter, on channels 1, 2 and 4; channel 3 has none.
TEST_F(FourWayFlashTest, ThreeEscsBehindOneAdapter) {
    // The channel index is the ESC number minus one: channels 0, 1 and 3 are ESCs 1, 2 and 4, and
    // channel 2 stays silent.
    Engine().SetChannelCount(4);
    TSimEsc Missing;
    Missing.Presence = TSimEsc::Silent;
    Engine().SetEsc(2, Missing);
    for (const int Channel : {0, 1, 3}) {
        TSimEsc Esc;
        Esc.McuId = PlainMcu;
        // The first unique-id byte and the name "ESC n" carry the ESC number, so each read shows
        // which ESC answered.
        Esc.UniqueId[0] = static_cast<char>(Channel + 1);
        TeeSetupVorlek32 Section = setup_builder::MakeSection();
        setup_builder::PutText(Section.Eep_Name, "ESC " + QByteArray::number(Channel + 1), ' ');
        Engine().SetEsc(Channel, Esc);
        Engine().SetFlash(Channel, Setup32K,
                          setup_builder::Enciphered(setup_builder::Bytes(Section), false, false));
    }
    // Indexed by ESC number minus one; entries 0, 1 and 3 are filled.
    std::vector<TVorlek> Settings(4);
    for (const int Esc : {1, 2, 4}) {
        SCOPED_TRACE(Esc);
        ConnectEsc(Esc);
        TByteBlocks Setup;
        // Read through the client, deciphered and checked by name, then parsed into that ESC's
        // settings for the full write below.
        ASSERT_TRUE(Client.Send_cmd_DeviceReadVorlekSetupSection(Setup));
        DecipherByteBlocks(false, Setup, Setup32K, false, false);
        EXPECT_EQ(Setup.Mem.mid(GetParameterOffset(Eep_Name_ID), 5),
                  "ESC " + QByteArray::number(Esc));
        EXPECT_EQ(Settings[Esc - 1].ReadSetupBytes(Setup.Mem, false), _SetupReadSuccess);
        QByteArray Id;
        ASSERT_TRUE(Client.ReadDeviceUUID_Bytes(Id));
        EXPECT_EQ(static_cast<uint8_t>(Id.at(0)), Esc);
    }
    ConnectEsc(2);
    const QByteArray Old4 = Engine().Flash(3);
    const QByteArray Flash = Image(0x4000);
    // ESC 2 is written with its own settings; ESC 4's flash, taken before, must stay unchanged.
    ASSERT_TRUE(Client.Send_cmd_DeviceWriteFull(Flash, Settings[1], true));
    EXPECT_TRUE(Client.Send_cmd_DeviceVerify(Flash.mid(8192, 0x4000 - 8192), 8192, nullptr, true));
    EXPECT_EQ(Engine().Flash(1).mid(Setup32K, 1024), Flash.mid(Setup32K, 1024));
    EXPECT_EQ(Engine().Flash(3), Old4);
    // Channel 3 has no ESC; channel 5 is past the adapter.
    Client.SetESCNum(3);
    // ESC 3 fails to connect while MaxValidESCNum reads 8; asking for ESC 5 also fails and
    // MaxValidESCNum becomes 4, the engine's channel count.
    EXPECT_FALSE(Client.ConnectDevice(false, 0));
    EXPECT_EQ(Client.MaxValidESCNum(), 8);
    Client.SetESCNum(5);
    EXPECT_FALSE(Client.ConnectDevice(false, 0));
    EXPECT_EQ(Client.MaxValidESCNum(), 4);
    EXPECT_EQ(Engine().Violations(), 0);
}

}  // namespace
