// The full write through the manager against a simulated ESC on both kinds of line: the power
// cut at any point leaves a marked, recoverable ESC and never touches the bootloader; the size
// check and the verify probe refuse before anything is written; the patch changes only the bytes
// it is there for.

#include "operations/manager/flash_fixture.h"

namespace {

class FullWriteTest : public FlashManagerTest, public testing::WithParamInterface<TEscLine> {};

TEST_P(FullWriteTest, APowerCutLeavesAMarkedESCThatARefleshRecovers) {
    // The last argument of this EscSection call is 0, and 358 passes 9 in the same place; the test
    // compares only the bytes from 8192 on with the image, so the image's first 8192 bytes never
    // decide a result.
    const QByteArray Image = FirmwareImage(Stored(EscSection("New Firmware", "TEST_TARGET", 0)));
    StartEsc(GetParam(), Stored(EscSection("Front Left")));
    ASSERT_TRUE(Manager->ReadDeviceSetupSection(false));
    ClearCommands();
    // An uninterrupted write is recorded first, and the list from Programs() is what the cut
    // points below are counted against.
    ASSERT_TRUE(WriteFull(Image));
    const std::vector<std::pair<int, int>> Uncut = Programs();
    int CodeWrites = 0;
    // Only programs below EscSetupAt count as code writes, so the marker and the final setup-page
    // write are left out of the count.
    for (const auto& [Address, Length] : Uncut)
        CodeWrites += Address < EscSetupAt ? 1 : 0;
    // The cut points below depend on this count: with four code writes they are 1, 2, 2 and 5, and
    // with eight they are 1, 2, 4 and 9, the last one falling after every code write but before
    // the setup page.
    ASSERT_GE(CodeWrites, 4);
    const QByteArray Healthy = Stored(EscSection("Front Left"));

    // Programs before the cut: the marker alone, the first code block, half-way, all the code
    // but not the setup page.
    for (const int Cut : {1, 2, CodeWrites / 2, CodeWrites + 1}) {
        SCOPED_TRACE(Cut);
        // Each round restores the healthy section and reads it again, so every cut starts from the
        // same ESC and not from the marked one the previous round left.
        SetFlash(EscSetupAt, Healthy);
        ASSERT_TRUE(Manager->ReadDeviceSetupSection(false));
        CutPowerAfter(Cut);
        EXPECT_FALSE(WriteFull(Image));
        // Even a cut after the very first program leaves the deciphered section named
        // "**FLASH*FAILED**" with a counter of 0, so the marker is the first thing the write
        // programs.
        QByteArray Plain = PlainSetup();
        EXPECT_EQ(NameOf(Plain), "**FLASH*FAILED**");
        EXPECT_EQ(CounterOf(Plain), 0);

        PowerOnAndReconnect();
        ASSERT_TRUE(Manager->ReadDeviceSetupSection(false));
        // With no question asked, CheckInTargetFlashState answers true for any state but the
        // healthy one, so true here together with the state below shows the marker was recognised.
        EXPECT_TRUE(Manager->CheckInTargetFlashState(false, false));
        EXPECT_EQ(int(Manager->TargetFlashState()), int(_FlashStatePriorFlashFailed));

        // The next attempt counts the repeated failure before it erases anything ...
        CutPowerAfter(1);
        EXPECT_FALSE(WriteFull(Image));
        // This time the cut comes after a single program, yet the counter already reads 1.
        EXPECT_EQ(CounterOf(PlainSetup()), 1);
        PowerOnAndReconnect();
        ASSERT_TRUE(Manager->ReadDeviceSetupSection(false));

        // ... and a whole one recovers the ESC.
        ASSERT_TRUE(WriteFull(Image));
        // Bytes from 8192 on must equal the image, and the first 8192 must still be the simulated
        // bootloader, whatever the cut point was.
        EXPECT_EQ(Flash().mid(8192), Image.mid(8192));
        EXPECT_EQ(Flash().left(8192), Bootloader);
        EXPECT_EQ(Violations(), 0);
    }
}

// The ESC starts out marked, with its counter already at 9. With that count the first program is
// at 8192, so no marker is written to the setup page first.
TEST_P(FullWriteTest, PastNineFailuresTheMarkerIsNoLongerWritten) {
    StartEsc(GetParam(), Stored(EscSection("**FLASH*FAILED**", "TEST_TARGET", 9)));
    ASSERT_TRUE(Manager->ReadDeviceSetupSection(false));
    const QByteArray Image = FirmwareImage(Stored(EscSection("New Firmware", "TEST_TARGET", 0)));
    ClearCommands();
    ASSERT_TRUE(WriteFull(Image));
    ASSERT_FALSE(Programs().empty());
    // front().first is the address of the first program frame the write sent.
    EXPECT_EQ(Programs().front().first, 8192) << "nothing written before the code";
    EXPECT_EQ(Flash().mid(8192), Image.mid(8192));
}

// The box names 32768 bytes of space, and one appended byte makes 32769. The refusal must come
// before any erase or program frame and leave the flash exactly as it was.
TEST_P(FullWriteTest, AnImageOneByteTooLongIsRefusedBeforeAnyFrame) {
    StartEsc(GetParam(), Stored(EscSection("Front Left")));
    ASSERT_TRUE(Manager->ReadDeviceSetupSection(false));
    const QByteArray Before = Flash();
    QByteArray Image = FirmwareImage(Stored(EscSection("New Firmware")));
    Image.append('\0');
    ClearCommands();
    Dialogs.Boxes.clear();
    EXPECT_FALSE(WriteFull(Image));
    // Besides the false result, the run must also have ended in an abort.
    EXPECT_TRUE(Aborted);
    EXPECT_EQ(EraseOrWriteCommands(), 0);
    EXPECT_EQ(Flash(), Before);
    EXPECT_EQ(Dialogs.Texts(),
              QStringList{"The size of the Hex you picked exceeds the available target space\n"
                          "Available space: 32768 Bytes.\nRequired space: 32769 Bytes.\n\n"
                          "Operation aborted"});
}

// A verify command that cannot fail would let a broken write pass: the probe below the
// application must be rejected as a mismatch.
TEST_P(FullWriteTest, TheVerifyProbeMustBeRejected) {
    StartEsc(GetParam(), Stored(EscSection("Front Left")));
    ClearCommands();
    EXPECT_TRUE(Manager->CheckInterfaceVerifyWorking());
    // The probe verifies 64 bytes in the last EscPageSize below 8192, inside the bootloader. There
    // the ESC answers a mismatch, so the check passes and shows no box.
    EXPECT_EQ(VerifiedBytes(8192 - EscPageSize, 8192), 64);
    EXPECT_TRUE(Dialogs.Boxes.empty());

    // Flash that happens to hold the probe answers "equal": flashing is refused.
    SetFlash(8192 - EscPageSize, QByteArray(64, '\x0A'));
    // With 64 bytes of 0x0A written where the probe lands, the verify answers equal, so the check
    // fails and shows its one box.
    EXPECT_FALSE(Manager->CheckInterfaceVerifyWorking());
    ASSERT_EQ(Dialogs.Texts().size(), 1);
    EXPECT_TRUE(Dialogs.Texts()[0].startsWith(
        "Verify function is not yet implemeted correctly into this version of interface."));
    ClearCommands();
    // A flash tried after the failed probe must still send no erase or program frame.
    EXPECT_FALSE(Manager->FlashVorlek_BinStringVorlek32_New(
        FirmwareImage(Stored(EscSection("New Firmware"))), false));
    EXPECT_EQ(EraseOrWriteCommands(), 0);
    EXPECT_EQ(Violations(), 0);
}

INSTANTIATE_TEST_SUITE_P(Lines, FullWriteTest,
                         testing::Values(TEscLine::Bootloader, TEscLine::FourWay,
                                         TEscLine::FlightCtrl),
                         [](const testing::TestParamInfo<TEscLine>& Info) {
                             // Each instance is named after its line kind from EscLineName instead
                             // of a numeric index.
                             return EscLineName(Info.param);
                         });

class PatchTest : public FlashManagerTest {
  protected:
    // The bytes where two deciphered setup pages differ.
    static std::vector<int> Differences(const QByteArray& A, const QByteArray& B) {
        std::vector<int> Offsets;
        // Only the common length is compared, so an extra trailing byte in either page is never
        // reported.
        for (int I = 0; I < std::min(A.size(), B.size()); ++I)
            if (A.at(I) != B.at(I))
                Offsets.push_back(I);
        return Offsets;
    }
};

// The ESC's layout text "iFLight_Force32" and the image's "iFlight_Force32" differ only in letter
// case. The patch must copy the ESC's 32 layout bytes into the image's setup page and change
// nothing else.
TEST_F(PatchTest, ALegacyLayoutNameIsKeptAndNothingElseChanges) {
    StartEsc(TEscLine::Bootloader, Stored(EscSection("Front Left", "iFLight_Force32")));
    ASSERT_TRUE(Manager->ReadDeviceSetupSection(false));
    ASSERT_TRUE(EscSettings().IsNeedLayoutNameFix());
    const QByteArray Image =
        FirmwareImage(Stored(EscSection("New Firmware", "iFlight_Force32", 0)));
    QByteArray Patched = Image;
    EXPECT_TRUE(Manager->PatchVorlek32HexFile(Patched));
    EXPECT_EQ(Patched.size(), Image.size());
    // Everything before EscSetupAt must be unchanged; only the setup page at the end may differ.
    EXPECT_EQ(Patched.left(EscSetupAt), Image.left(EscSetupAt));
    const QByteArray Before = PlainPage(Image.mid(EscSetupAt));
    const QByteArray After = PlainPage(Patched.mid(EscSetupAt));
    const int Layout = GetParameterOffset(Eep_ESC_Layout_ID);
    // Every differing offset must fall inside the 32 bytes that start at the layout field.
    for (const int Offset : Differences(Before, After)) {
        EXPECT_GE(Offset, Layout);
        EXPECT_LT(Offset, Layout + 32);
    }
    EXPECT_EQ(After.mid(Layout, 32), EscSettings()._Eep_ESC_Layout_Org_Bytes());
    // The list must also be non-empty, or the loop above would pass for a patch that changed
    // nothing.
    EXPECT_FALSE(Differences(Before, After).empty());

    // The ESC keeps its own spelling after the flash.
    ASSERT_TRUE(WriteFull(Image));
    // After the full write of the unpatched image, reading the ESC back gives its original layout
    // spelling together with the image's name.
    ASSERT_TRUE(Manager->ReadDeviceSetupSection(false));
    EXPECT_EQ(EscSettings().ESC_Layout_Org_Str(), "iFLight_Force32");
    EXPECT_EQ(EscSettings()._Eep_Name().trimmed(), "New Firmware");
}

TEST_F(PatchTest, TheCurrentSenseByteIsFixedOnlyWhereItDiffers) {
    TeeSetupVorlek32 Esc = EscSection("Front Left", "KS_Vorlek_32_30A");
    Esc.Eep_Hw_Current_Sense_Capable = 0;
    StartEsc(TEscLine::Bootloader, Stored(Esc));
    ASSERT_TRUE(Manager->ReadDeviceSetupSection(false));
    ASSERT_TRUE(EscSettings().IsNeedAdaptHw_Current_Sense_Capable());
    // Value is what the read settings hold. The image is built with Value + 7 in that field, so
    // the patch has to rewrite exactly that one byte back to Value.
    const uint16_t Value = EscSettings().GetParameterValue(Eep_Hw_Current_Sense_Capable_ID);
    const int Offset = GetParameterOffset(Eep_Hw_Current_Sense_Capable_ID);

    TeeSetupVorlek32 File = EscSection("New Firmware", "KS_Vorlek_32_30A", 0);
    File.Eep_Hw_Current_Sense_Capable = static_cast<uint8_t>(Value + 7);
    const QByteArray Image = FirmwareImage(Stored(File));
    QByteArray Patched = Image;
    EXPECT_TRUE(Manager->PatchVorlek32HexFile(Patched));
    EXPECT_EQ(Differences(PlainPage(Image.mid(EscSetupAt)), PlainPage(Patched.mid(EscSetupAt))),
              std::vector<int>{Offset});
    EXPECT_EQ(static_cast<uint8_t>(PlainPage(Patched.mid(EscSetupAt)).at(Offset)), Value);

    // Already right: the image stays byte for byte.
    File.Eep_Hw_Current_Sense_Capable = static_cast<uint8_t>(Value);
    const QByteArray Right = FirmwareImage(Stored(File));
    QByteArray Untouched = Right;
    // An image that already holds Value makes the patch return false and leaves every byte in
    // place.
    EXPECT_FALSE(Manager->PatchVorlek32HexFile(Untouched));
    EXPECT_EQ(Untouched, Right);
}

TEST_F(PatchTest, AnImageThatDoesNotEndWithTheSetupPageIsAbandoned) {
    StartEsc(TEscLine::Bootloader, Stored(EscSection("Front Left", "iFLight_Force32")));
    ASSERT_TRUE(Manager->ReadDeviceSetupSection(false));
    QByteArray Image = FirmwareImage(Stored(EscSection("New Firmware", "iFlight_Force32", 0)));
    // Eight appended bytes make 32768 + 8 = 32776, the length the error box names. The patch
    // throws EAbort instead of patching.
    Image.append(QByteArray(8, '\xFF'));
    EXPECT_THROW(Manager->PatchVorlek32HexFile(Image), EAbort);
    EXPECT_EQ(Dialogs.Texts().last(),
              "Internal Error: unexpected length of hex file: 32776\n\nOperation aborted");
}

}  // namespace
