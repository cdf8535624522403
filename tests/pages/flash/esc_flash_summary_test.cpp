// The summary of a flash run on the ESC Flash page says why an ESC was not flashed and what state
// it is in: a verify mismatch, a HEX file damaged after the catalogue scan, an image larger than
// the ESC's flash (refused before anything goes to the ESC) and a settings write-back that failed
// after a good flash, and a flash that did not start since the settings it puts at stake could
// not be kept.

#include "pages/flash/esc_flash_fixture.h"

#include "foundation/store/app_paths.h"

#include <QFile>

#include <sys/stat.h>

namespace {

class EscFlashSummary : public EscFlashPageTest {
  protected:
    QString Summary() const { return Dialogs.Boxes.empty() ? QString() : Dialogs.Texts().last(); }
};

TEST_F(EscFlashSummary, AVerifyMismatchGivesItsReasonAndTheStateItLeftTheESCIn) {
    PutFirmware("T_32_10.hex", RevisionSection("", 32, 100));
    StartEscs({RevisionSection("Motor 1", 32, 90), RevisionSection("Motor 2", 32, 90)});
    ShowPage();
    // Every verify of the application's first block finds a difference.
    Adapter->Engine().AddFault(TFourWayFault::Status, 1000, VerifyCmd4Way,
                               FourWaySimAck::VerifyError, 8192);

    Page->FlashSelectedESC();
    PumpUntilIdle();
    const QString Text = Summary();
    EXPECT_TRUE(Text.startsWith("ESC#1: Flash \"TEST_TARGET\" failed in ")) << Text.toStdString();
    EXPECT_TRUE(
        Text.contains(" s\nFlash verify failed.\nESC#1: interrupted - flash again to "
                      "recover\n\nESC#2: not started"))
        << Text.toStdString();
    EXPECT_EQ(NameOf(PlainSetup()), QByteArray("**FLASH*FAILED**"));
    EXPECT_EQ(Flash().left(8192), Bootloader);
}

TEST_F(EscFlashSummary, AHexFileDamagedAfterTheScanHasItsESCLineAndNothingIsWritten) {
    PutFirmware("T_32_10.hex", RevisionSection("", 32, 100));
    StartEscs({RevisionSection("Motor 1", 32, 90), RevisionSection("Motor 2", 32, 90)});
    ShowPage();
    QFile File(HexDir + "T_32_10.hex");
    ASSERT_TRUE(File.open(QIODevice::ReadWrite));
    QByteArray Text = File.readAll();
    const int Line = Text.indexOf(":10", 200);
    Text[Line + 12] = Text[Line + 12] == '0' ? '1' : '0';  // a data digit: the checksum fails
    File.seek(0);
    File.write(Text);
    File.close();
    ClearCommands();

    Page->FlashSelectedESC();
    PumpUntilIdle();
    ASSERT_GE(Dialogs.Boxes.size(), 2u);
    const QString Shown = Dialogs.Texts().first();
    const QString Reason = Shown.left(Shown.lastIndexOf("\n\n"));
    const QString Report = Summary();
    EXPECT_TRUE(
        Report.startsWith("ESC#1: Flash failed: the firmware 32.10 (ext. file) could not "
                          "be loaded.\n" +
                          Reason))
        << Report.toStdString();
    EXPECT_TRUE(Report.contains("ESC#2: not started")) << Report.toStdString();
    EXPECT_EQ(EraseOrWriteCommands(), 0);
}

TEST_F(EscFlashSummary, AnImageLargerThanTheESCsFlashIsRefusedBeforeAnythingGoesToTheESC) {
    QByteArray Large = FirmwareImage(Stored(RevisionSection("", 32, 100)));
    Large.append(CodeBytes(1024, 9));
    THexFileRecords Records;
    BinToHexRecords(Records, Large, HexFlashBaseAddress, false);
    PutFile(HexDir + "T_32_10.hex", HexRecordsToText(Records));
    StartEscs({RevisionSection("Motor 1", 32, 90)});
    ShowPage();
    ASSERT_TRUE(Page->Row(1).CheckFlash->isChecked());
    ClearCommands();
    int CommandsAtRefusal = -1;
    Manager->SetOnUpdateLastResultMsg([&](const QString& Text) {
        if (CommandsAtRefusal < 0 && Text.contains("exceeds the available target space"))
            CommandsAtRefusal = static_cast<int>(Adapter->Engine().Commands().size());
    });

    Page->FlashSelectedESC();
    PumpUntilIdle();
    // The handler sees this test's locals; the fixture's disconnect comes after they are gone.
    Manager->SetOnUpdateLastResultMsg({});
    EXPECT_EQ(CommandsAtRefusal, 0) << "nothing went to the ESC before the refusal";
    EXPECT_TRUE(
        Summary().contains("ESC#1: Flash \"TEST_TARGET\" failed in 0.00 s\nThe size of the "
                           "Hex you picked exceeds the available target space\nAvailable "
                           "space: 32768 Bytes.\nRequired space: 33792 Bytes."))
        << Summary().toStdString();
    EXPECT_EQ(EraseOrWriteCommands(), 0);
}

// The image is on the ESC, its settings are not: the summary says so plainly, and the Setup page
// holds the settings the ESC had, so that Write Setup puts them back.
TEST_F(EscFlashSummary, AFailedWriteBackSaysTheFirmwareIsFlashedAndKeepsTheSettings) {
    const QByteArray New = PutFirmware("T_32_10.hex", RevisionSection("", 32, 100));
    StartEscs({RevisionSection("Motor 1", 32, 90)});
    ShowPage();
    FailWritesAfterFirstFlash();

    Page->FlashSelectedESC();
    PumpUntilIdle();
    EXPECT_EQ(Code(Adapter->Engine().Flash(0)), Code(New));
    const QString Text = Summary();
    EXPECT_TRUE(
        Text.startsWith("ESC#1: the firmware \"TEST_TARGET\" is flashed, but the settings "
                        "the ESC had were not restored"))
        << Text.toStdString();
    EXPECT_TRUE(Text.contains("write them from there with Write Setup")) << Text.toStdString();
    EXPECT_FALSE(Text.contains("successfully")) << Text.toStdString();
    EXPECT_NE(Manager->Vorlek_stored(1)->_Eep_Name(), "Motor 1");
    EXPECT_EQ(Manager->GetCurrentESCNum(), 1);
    EXPECT_EQ(Manager->VorlekWork()->_Eep_Name(), "Motor 1");

    Adapter->Engine().ClearFaults();
    Manager->SetOnUpdateLastResultMsg({});
    Dialogs.Boxes.clear();
    Manager->WriteSetupAll(true);
    PumpUntilIdle();
    ASSERT_TRUE(Manager->ReadDeviceSetupSection(false));
    EXPECT_EQ(Manager->Vorlek_stored(1)->_Eep_Name(), "Motor 1")
        << Dialogs.Texts().join("|").toStdString();
    EXPECT_EQ(Manager->Vorlek_stored(1)->FirmwareRevStr(), "32.10");
}

// A kept folder others may write cannot hold the settings a flash with Keep settings puts at
// stake: the flash does not start, the summary says so and why once, the ESC's row keeps its
// colour, no caution about testing the ESC is added, and nothing goes to the ESC.
TEST_F(EscFlashSummary, AFlashWhoseSettingsCannotBeKeptIsNotStartedAndSaysWhy) {
    PutFirmware("T_32_10.hex", RevisionSection("", 32, 100));
    StartEscs({RevisionSection("Motor 1", 32, 90)});
    ShowPage();
    ASSERT_TRUE(Page->Row(1).CheckKeepSettings->isChecked());
    const QString Kept = sSettingsDir + QStringLiteral("KeptSettings");
    ASSERT_TRUE(QDir().mkpath(Kept));
    ASSERT_EQ(::chmod(QFile::encodeName(Kept).constData(), 0777), 0);
    const QRgb Before = Page->CurrentESCColor(1);
    ClearCommands();

    Page->FlashSelectedESC();
    PumpUntilIdle();

    const QString Text = Summary();
    EXPECT_TRUE(Text.startsWith("ESC#1: Flash not started; the ESC is as it was.\n"))
        << Text.toStdString();
    EXPECT_EQ(Text.count("not started", Qt::CaseInsensitive), 1) << Text.toStdString();
    EXPECT_TRUE(Text.contains(QStringLiteral("chmod go-w \"%1\"").arg(Kept))) << Text.toStdString();
    EXPECT_FALSE(Text.contains("failed in")) << Text.toStdString();
    EXPECT_FALSE(Text.contains("ESC#1: ESC#1:")) << Text.toStdString();
    EXPECT_FALSE(Text.contains("propellers")) << Text.toStdString();
    EXPECT_EQ(Page->CurrentESCColor(1), Before);
    EXPECT_NE(Page->CurrentESCColor(1), TfraESCFlash::clRed);
    EXPECT_EQ(EraseOrWriteCommands(), 0);
}

}  // namespace
