// The flash action against simulated ESCs: an image the user chose and confirmed is written,
// verified, read back and the previous settings offered; every refusal stops before the first
// erase or program frame; a run over three ESCs stops at the one that failed.

#include "operations/manager/confirm_answers.h"
#include "operations/manager/multi_esc_flash_fixture.h"

#include "operations/hex/hex_file.h"
#include "operations/manager/kept_settings_file.h"

#include <QDir>

namespace {

class InteractiveFlashTest : public MultiEscFlashTest {
  protected:
    // The ESC as the flash action finds it: its settings read.
    void StartReadEsc(TEscLine ALine, const TeeSetupVorlek32& Section) {
        // This brings the ESC to the state the flash action expects. Its settings are read, the
        // stored copy is copied into the work copy with status and bootloader revision, and the
        // flash state is checked with a flash prepared. Commands and boxes are then cleared, so a
        // test sees only what the flash itself sends and shows.
        StartEsc(ALine, Stored(Section));
        ASSERT_TRUE(Manager->ReadDeviceSetupSection(false));
        Manager->VorlekStored()->CopyTo(Manager->VorlekWork(), {CopyStatus, CopyBootlRev});
        Manager->CheckInTargetFlashState(false, true);
        ClearCommands();
        Dialogs.Boxes.clear();
    }

    // An EAbort out of the flash becomes false and sets Aborted, so refusals that throw and
    // refusals that return false are checked the same way.
    bool FlashImage() {
        try {
            return Manager->FlashVorlek_BinStringVorlek32(Image, QString());
        } catch (const EAbort&) {
            Aborted = true;
            return false;
        }
    }

    // This is the name field of the deciphered setup section on the ESC, with its padding trimmed.
    QString NameOnEsc() const { return QString::fromLatin1(NameOf(PlainSetup())).trimmed(); }

    // Answers queued with Answer go to the flash confirmation; Shown, Questions and Warnings
    // record what it was asked.
    TConfirmAnswers Confirm;
};

TEST_F(InteractiveFlashTest, TheChosenImageIsWrittenAndThePreviousSettingsOffered) {
    struct TCase {
        bool KeepSettings;
        QString NameAfter;
    };
    // Yes to the write-back question leaves the ESC named "Front Left" after the flash; No leaves
    // the name the image carried.
    for (const TCase& Case : {TCase{true, "Front Left"}, TCase{false, "New Firmware"}}) {
        SCOPED_TRACE(Case.KeepSettings);
        Image = FirmwareImage(Stored(RevisionSection("New Firmware", 32, 100)));
        StartReadEsc(TEscLine::FourWay, RevisionSection("Front Left", 32, 90));
        Confirm.Answer(true);
        // Both answers are queued before FlashESC runs: first the confirmation, then the
        // write-back question.
        Dialogs.Press(Case.KeepSettings ? TMsgDlgBtn::mbYes : TMsgDlgBtn::mbNo);

        EXPECT_EQ(Manager->FlashESC(), 1);
        // Only the range from 8192 up to 0x7B00 is compared with the image.
        EXPECT_EQ(Flash().mid(8192, 0x7B00 - 8192), Image.mid(8192, 0x7B00 - 8192));
        EXPECT_EQ(NameOnEsc(), Case.NameAfter);
        EXPECT_EQ(Violations(), 0);
        ASSERT_EQ(Confirm.Shown(), 1);
        // A sub revision of 90 shows as 32.9, just as 100 shows as 32.10 further down.
        EXPECT_EQ(Confirm.Questions.last(),
                  "Do You want to flash target ESC#1 :\n\"Front Left\" TEST_TARGET (Multi) "
                  "Vorlek Rev: 32.9\nto:");
        EXPECT_TRUE(Confirm.Warnings.last().isEmpty()) << "a newer image needs no note";
        const QStringList Texts = Dialogs.Texts();
        ASSERT_GE(Texts.size(), 2);
        EXPECT_EQ(Texts.filter("Do You want to write current settings").join('|'),
                  "Do You want to write current settings to ESC#1 ?");
        EXPECT_TRUE(Texts.last().startsWith("ESC#1: Flashed \"TEST_TARGET\" successfully in "))
            << Texts.last().toStdString();
        EXPECT_TRUE(Texts.last().contains("KEEP CAUTION WHILE TESTING THE ESC"));
        EXPECT_TRUE(Manager->ESCrec(1).LastOpResult.startsWith("ESC#1: Flashed"));
        // Each round disconnects, resets the rig and clears the recorded confirmations, so the
        // second case starts from a fresh ESC.
        Manager->DoDisconnectInterface(true);
        Rig.reset();
        Confirm.Warnings.clear();
        Confirm.Questions.clear();
    }
}

// The pilot's settings from before the flash are the only copy of them once the image is on the
// ESC: No or Escape to writing them back leaves them kept for the next connection, and only the
// pilot's own choice to forget them drops them.
TEST_F(InteractiveFlashTest, NoOrEscapeToTheWriteBackKeepsThePilotsSettingsUntilForgottenByChoice) {
    struct TCase {
        const char* Name;
        bool Escape;
        TMsgDlgBtn Forget;  // the answer to forgetting them
        // StillKept is whether exactly one file should remain in the kept-settings folder.
        bool StillKept;
    };
    const TCase Cases[] = {
        {"No, then the default", false, TMsgDlgBtn::mbNo, true},
        {"Escape, then the default", true, TMsgDlgBtn::mbNo, true},
        {"No, then forget them", false, TMsgDlgBtn::mbYes, false},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        // The folder is emptied each round, so the file count below reflects this case only.
        QDir(KeptSettingsFolder()).removeRecursively();
        Image = FirmwareImage(Stored(RevisionSection("New Firmware", 32, 100)));
        StartReadEsc(TEscLine::FourWay, RevisionSection("Front Left", 32, 90));
        Confirm.Answer(true);
        // Closing the box stands for Escape, and it must act the same as No.
        if (Case.Escape)
            Dialogs.Close();
        else
            Dialogs.Press(TMsgDlgBtn::mbNo);
        // This second answer goes to the question of forgetting the kept settings.
        Dialogs.Press(Case.Forget);

        EXPECT_EQ(Manager->FlashESC(), 1);
        EXPECT_EQ(NameOnEsc(), "New Firmware");
        const QStringList Forget = Dialogs.Texts().filter("forget the kept settings");
        ASSERT_EQ(Forget.size(), 1) << Dialogs.Texts().join('|').toStdString();
        EXPECT_TRUE(Forget.constFirst().contains("lost for good"));
        // The forget question must default to No, so pressing Enter keeps the settings.
        EXPECT_EQ(Dialogs.Boxes.at(Dialogs.Texts().indexOf(Forget.constFirst())).Default,
                  TMsgDlgBtn::mbNo);
        EXPECT_EQ(QDir(KeptSettingsFolder()).entryList(QDir::Files).size(), Case.StillKept ? 1 : 0);

        // A new connection: the next read offers them back while they are kept.
        Manager->DoDisconnectInterface(true);
        Dialogs.Boxes.clear();
        // While the settings are kept, this Yes on the next read writes them back and the ESC is
        // named "Front Left" again. Once they are forgotten, the ESC keeps "New Firmware".
        Dialogs.Press(TMsgDlgBtn::mbYes);
        ASSERT_TRUE(Manager->ReadSetupCurrentESC(false, true, false));
        EXPECT_EQ(NameOnEsc(), Case.StillKept ? "Front Left" : "New Firmware")
            << Dialogs.Texts().join('|').toStdString();
        Manager->DoDisconnectInterface(true);
        Rig.reset();
        Dialogs.Boxes.clear();
        Confirm.Warnings.clear();
        Confirm.Questions.clear();
    }
}

TEST_F(InteractiveFlashTest, TheRevisionNoteWarnsOfAnUnneededReflash) {
    struct TCase {
        uint8_t ImageSub;
        QString Warning;
    };
    // Against the ESC's 32.9, an image sub of 90 gives the same-revision note, 80 gives the
    // higher-revision note, and 100 gives no note at all.
    const TCase Cases[] = {
        {90,
         "ESC#1 and the hex file to flash already have the same firmware revision: 32.9\nPlease "
         "consider a VERIFY of the flash memory before doing an\nunnecessary reflashing."},
        {80, "ESC#1 Firmware Revision is higher: 32.9\nthan the Revision of the Hex File: 32.8"},
        {100, ""},
    };
    // The ESC is read once; only the image changes from case to case.
    StartReadEsc(TEscLine::Bootloader, RevisionSection("Front Left", 32, 90));
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.ImageSub);
        Image = FirmwareImage(Stored(RevisionSection("New Firmware", 32, Case.ImageSub)));
        // No at the confirmation, so none of the three rounds flashes anything and only the
        // warning is checked.
        Confirm.Answer(false);
        EXPECT_FALSE(FlashImage());
        EXPECT_EQ(Confirm.Warnings.last().toStdString(), Case.Warning.toStdString());
    }
    EXPECT_EQ(EraseOrWriteCommands(), 0);
}

// Each refusal names its reason in the one error box and sends nothing that changes the ESC; the
// image's own refusals hold also for an ESC whose settings could not be read.
TEST_F(InteractiveFlashTest, RefusalsSendNoEraseOrProgramFrame) {
    struct TCase {
        const char* Name;
        TeeSetupVorlek32 Esc;
        TeeSetupVorlek32 File;
        bool EscErased;
        QString Reason;
    };
    // The last two cases start from an erased setup page. The banned revision is still refused
    // from the image alone, and a sound image is refused with the warning about the wrong MCU or
    // layout.
    const TCase Cases[] = {
        {"other MCU", RevisionSection("Front Left", 32, 90),
         RevisionSection("New", 32, 100, "TEST_TARGET", "GD32F350x6"), false,
         "Found different MCU classes!\nCurrent Target: ESC#1: STM32F051x6\nHex File is for: "
         "GD32F350x6"},
        {"other layout", RevisionSection("Front Left", 32, 90),
         RevisionSection("New", 32, 100, "OTHER_TARGET"), false,
         "Found different ESC Layouts!\nCurrent Target ESC#1: TEST_TARGET\nHex File is for: "
         "OTHER_TARGET\n\nChoosing the wrong MCU or ESC Layout"},
        {"prototype ESC", RevisionSection("Front Left", 31, 90), RevisionSection("New", 32, 100),
         false, "The current ESC is a prototype sample"},
        {"prototype file", RevisionSection("Front Left", 32, 90), RevisionSection("New", 31, 90),
         false, "The ESC hex file is only for prototype"},
        {"banned revision", RevisionSection("Front Left", 32, 90), RevisionSection("New", 32, 50),
         false, "The ESC hex file is of rev. 32.5, which was disabled for flashing"},
        {"banned revision, ESC erased", RevisionSection("Front Left", 32, 90),
         RevisionSection("New", 32, 50), true,
         "The ESC hex file is of rev. 32.5, which was disabled for flashing"},
        {"ESC erased", RevisionSection("Front Left", 32, 90), RevisionSection("New", 32, 100), true,
         "Choosing the wrong MCU or ESC Layout may cause severe damages"},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        Image = FirmwareImage(Stored(Case.File));
        StartEsc(TEscLine::Bootloader,
                 Case.EscErased ? QByteArray(EscPageSize, '\xFF') : Stored(Case.Esc));
        Manager->ReadDeviceSetupSection(false);
        Manager->CheckInTargetFlashState(false, true);
        const QByteArray Before = Flash();
        ClearCommands();
        Dialogs.Boxes.clear();

        EXPECT_FALSE(FlashImage());
        EXPECT_EQ(EraseOrWriteCommands(), 0);
        EXPECT_EQ(Flash(), Before);
        // The confirmation is never shown, because every refusal comes before the question.
        EXPECT_EQ(Confirm.Shown(), 0);
        ASSERT_EQ(Dialogs.Texts().size(), 1);
        const QString Box = Dialogs.Texts().constFirst();
        EXPECT_TRUE(Box.startsWith("ESC#1: Flash \"")) << Box.toStdString();
        // The reason follows the reported time directly, and the time is 0.00 s in every case.
        EXPECT_TRUE(Box.contains(" failed in 0.00 s\n" + Case.Reason)) << Box.toStdString();
        EXPECT_TRUE(Box.endsWith(QStringLiteral("serious injuries.\n")));
        EXPECT_TRUE(Manager->ESCrec(1).LastOpResult.contains(Case.Reason));
        Manager->DoDisconnectInterface(true);
        Rig.reset();
    }
}

// A HEX file with a data byte written "ZZ" and a checksum made for 0xFF: the file is refused
// with the line named before anything reaches the ESC.
TEST_F(InteractiveFlashTest, AHexFileWithACharacterThatIsNoDigitIsRefusedWithItsLine) {
    StartReadEsc(TEscLine::Bootloader, RevisionSection("Front Left", 32, 90));
    THexFileRecords Records;
    BinToHexRecords(Records, FirmwareImage(Stored(RevisionSection("New", 32, 100))),
                    HexFlashBaseAddress, false);
    QList<QByteArray> Lines = HexRecordsToText(Records).split('\n');
    // Line 5: its first data byte becomes "ZZ", its checksum the one of a first byte 0xFF.
    THexFileRecord& Damaged = Records[4];
    Damaged.data[0] = 0xFF;
    CalcHexRecordChecksum(Damaged);
    Lines[4] = HexRecordsToText({Damaged}).trimmed();
    // In a data record the first data byte starts at character 9: ':' at 0, the count at 1 and 2,
    // the address at 3 to 6, the type at 7 and 8. Writing "ZZ" there keeps the checksum made for
    // 0xFF.
    Lines[4].replace(9, 2, "ZZ");
    const QString File = FDir.filePath("damaged.hex");
    PutFile(File, Lines.join('\n'));
    const QByteArray Before = Flash();

    EXPECT_THROW(Manager->FlashVorlek_HexFile(File), EAbort);
    // $5A is the ASCII code of 'Z', the first character that is not a hexadecimal digit.
    EXPECT_EQ(Dialogs.Texts(), QStringList{"Hex File Read Error.\n\nLine 5 holds the byte $5A, "
                                           "which is not a hexadecimal digit.\n\nOperation "
                                           "aborted"});
    EXPECT_EQ(EraseOrWriteCommands(), 0);
    EXPECT_EQ(Flash(), Before);
    EXPECT_EQ(Confirm.Shown(), 0);
}

// A HEX file of nothing but empty data records is refused, named, before anything at all is sent
// to the ESC: the flash action would otherwise go on with an empty image.
TEST_F(InteractiveFlashTest, AHexFileWithoutDataIsRefusedBeforeAnythingIsSent) {
    StartReadEsc(TEscLine::Bootloader, RevisionSection("Front Left", 32, 90));
    const QString File = FDir.filePath("no_data.hex");
    // The file holds one extended linear address record, 2000 data records of length zero and the
    // end-of-file record: valid HEX records with no data at all.
    PutFile(File,
            ":020000040800F2\n" + QByteArray(":0000000000\n").repeated(2000) + ":00000001FF\n");
    const QByteArray Before = Flash();

    EXPECT_THROW(Manager->FlashVorlek_HexFile(File), EAbort);
    EXPECT_EQ(Dialogs.Texts(), QStringList{"Hex File Read Error.\n\n\"" + File +
                                           "\" holds no data.\n\nOperation aborted"});
    // The simulator's whole command list is checked, not only its erase and program frames.
    EXPECT_TRUE(Sim->Commands().empty());
    EXPECT_EQ(Flash(), Before);
    EXPECT_EQ(Confirm.Shown(), 0);
}

// The ESC's flash is known before anything is sent: an image larger than it goes nowhere, on
// every line.
TEST_F(InteractiveFlashTest, AnImageLargerThanTheESCsFlashIsRefusedBeforeAnythingIsSent) {
    for (const TEscLine L : {TEscLine::Bootloader, TEscLine::FourWay, TEscLine::FlightCtrl}) {
        SCOPED_TRACE(int(L));
        Image = FirmwareImage(Stored(RevisionSection("New Firmware", 32, 100)));
        // One extra page of code: 32768 + EscPageSize gives the 33792 required bytes the box
        // names.
        Image.append(CodeBytes(EscPageSize, 9));
        StartReadEsc(L, RevisionSection("Front Left", 32, 90));

        EXPECT_FALSE(FlashImage());
        const bool NothingSent =
            L == TEscLine::Bootloader ? Sim->Commands().empty() : Engine().Commands().empty();
        EXPECT_TRUE(NothingSent);
        EXPECT_EQ(Dialogs.Texts(),
                  QStringList{"The size of the Hex you picked exceeds the available target "
                              "space\nAvailable space: 32768 Bytes.\nRequired space: 33792 "
                              "Bytes."});
        Manager->DoDisconnectInterface(true);
        Rig.reset();
    }
}

TEST_F(InteractiveFlashTest, NoAtTheConfirmationSendsNothing) {
    Image = FirmwareImage(Stored(RevisionSection("New Firmware", 32, 100)));
    StartReadEsc(TEscLine::FourWay, RevisionSection("Front Left", 32, 90));
    const QByteArray Before = Flash();
    Confirm.Answer(false);

    // No at the confirmation makes FlashESC return 0, and its single box ends with "Operation
    // aborted by user".
    EXPECT_EQ(Manager->FlashESC(), 0);
    EXPECT_EQ(Confirm.Shown(), 1);
    EXPECT_EQ(EraseOrWriteCommands(), 0);
    EXPECT_EQ(Flash(), Before);
    ASSERT_EQ(Dialogs.Texts().size(), 1);
    EXPECT_TRUE(
        Dialogs.Texts().constFirst().contains("failed in 0.00 s\nOperation aborted "
                                              "by user"));
}

TEST_F(InteractiveFlashTest, ACancelledChooserIsNotDoneAndAnEmptyImageAbandons) {
    StartReadEsc(TEscLine::Bootloader, RevisionSection("Front Left", 32, 90));
    ChooserAnswer = -1;
    // A cancelled chooser gives -1 and shows no box at all.
    EXPECT_EQ(Manager->FlashESC(), -1);
    EXPECT_TRUE(Dialogs.Texts().isEmpty());

    ChooserAnswer = 0;
    Image.clear();
    // With the chooser answered and an empty image, FlashESC throws EAbort with "CodeMem empty."
    // before any frame is sent.
    EXPECT_THROW(Manager->FlashESC(), EAbort);
    EXPECT_EQ(Dialogs.Texts(), QStringList{"CodeMem empty.\n\nOperation aborted"});
    EXPECT_EQ(EraseOrWriteCommands(), 0);
}

// An error box that raises out of the write-back question: the image is on the ESC, so the
// report says the flash succeeded.
class TRaisingDialogs : public IMsgDialogBackEnd {
  public:
    // The back end installs itself for its lifetime and restores the previous one on destruction.
    // It throws at the write-back question and records every other text, answering Ok.
    TRaisingDialogs() : FPrevious(SetMsgDialogBackEnd(this)) {}
    ~TRaisingDialogs() override { SetMsgDialogBackEnd(FPrevious); }
    TModalResult ShowMessageBox(const TMsgBoxRequest& Request) override {
        if (Request.Msg.startsWith("Do You want to write current settings"))
            throw EAbort();
        Texts << Request.Msg;
        return mrOk;
    }
    // Every input box is declined.
    bool ShowInputBox(const QString&, const QString&, QString&) override { return false; }
    QStringList Texts;

  private:
    IMsgDialogBackEnd* FPrevious;
};

TEST_F(InteractiveFlashTest, AFailureAfterTheWriteReportsSucceededIn) {
    Image = FirmwareImage(Stored(RevisionSection("New Firmware", 32, 100)));
    StartReadEsc(TEscLine::Bootloader, RevisionSection("Front Left", 32, 90));
    TRaisingDialogs Raising;
    Confirm.Answer(true);

    // The EAbort comes after the image was written, so FlashVorlek_BinStringVorlek32 still returns
    // true and FlashImage never reaches its catch.
    EXPECT_TRUE(FlashImage()) << "the image is on the ESC";
    EXPECT_EQ(Flash().mid(8192, 0x7B00 - 8192), Image.mid(8192, 0x7B00 - 8192));
    ASSERT_EQ(Raising.Texts.size(), 1);
    const QString Box = Raising.Texts.constFirst();
    EXPECT_TRUE(Box.startsWith("ESC#1: Flash \"TEST_TARGET\" succeeded in ")) << Box.toStdString();
    EXPECT_FALSE(Box.contains(" succeeded in 0.00 s")) << "the time it took";
    EXPECT_TRUE(Box.contains("s\nESC#1: Flashed \"TEST_TARGET\" successfully in "));
}

using InteractiveFlashRunTest = InteractiveFlashTest;

TEST_F(InteractiveFlashRunTest, AFailureOnTheSecondESCLeavesTheThirdUntouched) {
    Image = FirmwareImage(Stored(RevisionSection("New Firmware", 32, 100)));
    StartEscs({RevisionSection("Motor 1", 32, 90), RevisionSection("Motor 2", 32, 90),
               RevisionSection("Motor 3", 32, 90)});
    const QByteArray Third = Adapter->Engine().Flash(2);
    // One confirmation is queued per ESC and No is pressed for the write-back question. The log is
    // switched on and cleared, so LastRunLog holds this run only.
    FailWritesAfterFirstFlash();
    for (int I = 0; I < 3; ++I)
        Confirm.Answer(true);
    Dialogs.Press(TMsgDlgBtn::mbNo);
    LogSwitchOn();
    LogClear();

    EXPECT_FALSE(Manager->Flash());
    // The first call carries no revision. The second is offered 32.10, the sub 100 of the image
    // flashed to ESC#1.
    EXPECT_EQ(ChooserCalls.join(' ').toStdString(), "1: 2:32.10")
        << "the slave is offered the master's revision";
    EXPECT_EQ(Adapter->Engine().Flash(0).mid(8192, 0x7B00 - 8192), Image.mid(8192, 0x7B00 - 8192));
    // The third ESC's flash must be byte for byte as it was before the run.
    EXPECT_EQ(Adapter->Engine().Flash(2), Third);
    const QStringList Texts = Dialogs.Texts();
    EXPECT_TRUE(Texts.filter("ESC#2: Flash \"TEST_TARGET\" failed in").size() == 1)
        << Texts.join("|").toStdString();

    const QString Run = LastRunLog();
    // The run's header reads FAILED, ESC#1 is logged OK and ESC#2 FAILED, and the run stops before
    // ESC#3 gets any entry.
    EXPECT_TRUE(Run.startsWith("Flash:blue+ Vorlek:fuchsia+FAILED:red{"))
        << Run.left(300).toStdString();
    EXPECT_TRUE(Run.contains("Flash ESC#1:blue+#1:green+OK:green{")) << Run.left(300).toStdString();
    EXPECT_TRUE(Run.contains("Flash ESC#2:blue+#2:red+FAILED:red{")) << Run.left(300).toStdString();
    EXPECT_FALSE(Run.contains("ESC#3")) << Run.left(300).toStdString();
}

// Recovering a slave that an interrupted flash marked, from the Setup page's Read Setup: no
// settings were held from before that flash, so the ESC keeps its own settings but gets no name -
// never the master's, never the one the image carries - and the report says so.
TEST_F(InteractiveFlashRunTest, RecoveringAMarkedSlaveNeverGivesItAnotherESCsName) {
    // The image carries the master's own name "Front Right", so an empty name on the slave after
    // recovery shows that neither name was used.
    Image = FirmwareImage(Stored(RevisionSection("Front Right", 32, 100)));
    TeeSetupVorlek32 Marked = RevisionSection("**FLASH*FAILED**", 32, 90);
    // A beep strength of 40 marks the slave's own settings, which must survive the recovery.
    Marked.Eep_Pgm_Beep_Strength = 40;
    StartEscs({RevisionSection("Front Right", 32, 90), Marked});
    const QByteArray Master = Adapter->Engine().Flash(0);
    // ESC 2, the marked slave, is made the only selected and the current ESC.
    Manager->SingleSelectESC(2);
    Manager->SetCurrentESCNum(2, true);
    // The answers are queued in the order they are asked: the remedy question, the flash
    // confirmation, then the write-back question.
    Dialogs.Press(TMsgDlgBtn::mbYes);  // flash again to remedy the failure?
    Confirm.Answer(true);
    Dialogs.Press(TMsgDlgBtn::mbYes);  // write current settings?

    EXPECT_TRUE(Manager->ReadSetupCurrentESC(true, true, false));
    TVorlek After;
    // The slave's section is read straight from the simulated flash at index 1.
    ASSERT_EQ(After.ReadSetupBytes(Adapter->Engine().Flash(1).mid(EscSetupAt, 256), false),
              _SetupReadSuccess);
    EXPECT_EQ(After._Eep_Name(), "");
    EXPECT_EQ(After._Eep_Pgm_Beep_Strength(), 40) << "its own settings";
    EXPECT_EQ(After._Eep_FW_Sub_Revision(), 100);
    EXPECT_EQ(Adapter->Engine().Flash(0), Master) << "the master is not touched";
    const QString Joined = Dialogs.Texts().join("\n|\n");
    EXPECT_FALSE(Joined.contains("Current settings written to ESC successfully"))
        << Joined.toStdString();
    EXPECT_TRUE(Joined.contains("Current settings written to ESC, but not its name"))
        << Joined.toStdString();
}

}  // namespace
