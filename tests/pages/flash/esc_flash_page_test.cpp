// The ESC Flash page against three simulated ESCs behind the 4-way adapter: the rows, the choice
// copied down the ticked rows of one layout, and the flash and verify runs with their colours,
// log lines and final report.

#include "pages/flash/esc_flash_fixture.h"

#include "foundation/store/app_paths.h"
#include "operations/server/server_settings.h"
#include "operations/server/update_status.h"

#include <QAction>
#include <QScopeGuard>

namespace {

// Each colour is six lowercase hex digits, the form Rgb produces, so they compare directly with
// Colour().
const QString Red = "ff0000";
const QString Black = "000000";
const QString Green = "008000";

// Masks off the alpha byte, prints the rest in base 16 and pads it to six digits with leading
// zeros. For example, 0xFF008000 becomes "8000" and then "008000", which equals Green.
QString Rgb(QRgb Color) {
    return QString::number(Color & 0xFFFFFF, 16).rightJustified(6, '0');
}

// Helpers that read one row's state by its 1-based ESC number, the numbering that Page->Row and
// CurrentESCColor take.
class EscFlashPage : public EscFlashPageTest {
  protected:
    QString Colour(int ESCNum) { return Rgb(Page->CurrentESCColor(ESCNum)); }
    bool Ticked(int ESCNum) { return Page->Row(ESCNum).CheckFlash->isChecked(); }
    bool KeepTicked(int ESCNum) { return Page->Row(ESCNum).CheckKeepSettings->isChecked(); }
    QString LastRun() { return LastRunLog(); }
};

// Two TEST_TARGET files and one OTHER_TARGET file are put in place. Each row lists only the files
// of its own layout, newest first, so 32.10 sits at index 0 and is the preselected item.
TEST_F(EscFlashPage, RowsShowEachESCAndPreselectTheNewestRelease) {
    PutFirmware("T_32_9.hex", RevisionSection("", 32, 90));
    PutFirmware("T_32_10.hex", RevisionSection("", 32, 100));
    PutFirmware("O_32_9.hex", RevisionSection("", 32, 90, "OTHER_TARGET"));
    StartEscs({RevisionSection("Motor 1", 32, 90), RevisionSection("**FLASH*FAILED**", 32, 90),
               RevisionSection("*****INVALID****", 32, 90)});
    ShowPage();

    // Only as many row panels as there are ESCs are shown; all the rows up to ESCFlashRowCount
    // exist, and the rest are hidden.
    EXPECT_EQ(Page->MaxESCNumToCheck(), 3);
    for (int Esc = 1; Esc <= ESCFlashRowCount; ++Esc)
        EXPECT_EQ(Page->Row(Esc).Panel->isHidden(), Esc > 3) << Esc;
    EXPECT_EQ(Label(1), "TEST_TARGET Rev 32.9");
    EXPECT_EQ(Colour(1), Black);
    // A name section of "**FLASH*FAILED**" or "*****INVALID****" is appended to the label and
    // turns the row red.
    EXPECT_EQ(Label(2), "TEST_TARGET Rev 32.9 **FLASH*FAILED**");
    EXPECT_EQ(Colour(2), Red);
    EXPECT_EQ(Label(3), "TEST_TARGET Rev 32.9 *****INVALID****");
    EXPECT_EQ(Colour(3), Red);
    for (int Esc = 1; Esc <= 3; ++Esc) {
        SCOPED_TRACE(Esc);
        EXPECT_EQ(Items(Esc), (QStringList{"32.10 (ext. file)", "32.9 (ext. file)"}));
        EXPECT_EQ(Page->Row(Esc).FlashTo->currentIndex(), 0);
        EXPECT_TRUE(Ticked(Esc));
    }
    EXPECT_TRUE(KeepTicked(1));
    EXPECT_TRUE(KeepTicked(2));
    // Row 3's ESC carries the "*****INVALID****" name, and its Keep settings box is both unticked
    // and disabled.
    EXPECT_FALSE(KeepTicked(3)) << "a restored ESC has no settings to keep";
    EXPECT_FALSE(Page->Row(3).CheckKeepSettings->isEnabled());
    EXPECT_TRUE(Page->actFlashSelectedESC->isEnabled());
}

TEST_F(EscFlashPage, AChoiceInTheFirstTickedRowGoesToTheLaterRowsOfItsLayout) {
    PutFirmware("T_32_9.hex", RevisionSection("", 32, 90));
    PutFirmware("T_32_10.hex", RevisionSection("", 32, 100));
    StartEscs({RevisionSection("Motor 1", 32, 90), RevisionSection("Motor 2", 32, 90),
               RevisionSection("Motor 3", 32, 90)});
    ShowPage();

    // Row 1 is the first ticked row, so picking index 1 there copies it down to rows 2 and 3.
    Choose(1, 1);
    for (int Esc = 1; Esc <= 3; ++Esc)
        EXPECT_EQ(Page->Row(Esc).FlashTo->currentIndex(), 1) << Esc;
    // Row 2 is not the first ticked row, so its choice stays in row 2 and row 3 keeps 1.
    Choose(2, 0);
    EXPECT_EQ(Page->Row(1).FlashTo->currentIndex(), 1);
    EXPECT_EQ(Page->Row(2).FlashTo->currentIndex(), 0);
    EXPECT_EQ(Page->Row(3).FlashTo->currentIndex(), 1);
    // An unticked row keeps its own choice.
    Page->Row(3).CheckFlash->setChecked(false);
    EXPECT_FALSE(Page->Row(3).FlashTo->isEnabled());
    // Row 2 already held 0, so the real check is that the unticked row 3 stays at 1.
    Choose(1, 0);
    EXPECT_EQ(Page->Row(2).FlashTo->currentIndex(), 0);
    EXPECT_EQ(Page->Row(3).FlashTo->currentIndex(), 1);
}

TEST_F(EscFlashPage, AFailureOnTheSecondESCLeavesTheThirdUntouched) {
    const QByteArray New = PutFirmware("T_32_10.hex", RevisionSection("", 32, 100));
    StartEscs({RevisionSection("Motor 1", 32, 90), RevisionSection("Motor 2", 32, 90),
               RevisionSection("Motor 3", 32, 90)});
    ShowPage();
    // Engine().Flash is indexed from 0, so Flash(2) is ESC#3's image, saved before the run so it
    // can be compared afterwards.
    const QByteArray Third = Adapter->Engine().Flash(2);
    // ESC#1 writes nothing after its flash.
    Page->Row(1).CheckKeepSettings->setChecked(false);
    // With row 1 writing no settings back, the failing writes first hit ESC#2's flash, which gives
    // the green, red, untouched pattern checked below.
    FailWritesAfterFirstFlash();
    LogSwitchOn();
    LogClear();

    Page->FlashSelectedESC();
    PumpUntilIdle();

    // Code compares only the bytes from 8192 up to 0x7B00, that is 31488 - 8192 = 23296 bytes of
    // application. The first 8192 bytes are left out of the comparison.
    EXPECT_EQ(Code(Adapter->Engine().Flash(0)), Code(New));
    EXPECT_EQ(Adapter->Engine().Flash(2), Third);
    EXPECT_EQ(Colour(1), Green);
    EXPECT_EQ(Colour(2), Red);
    EXPECT_EQ(Colour(3), Black);
    const QString Run = LastRun();
    // The run's log entry starts with its own outcome, FAILED:red, and then opens a brace that
    // holds one entry per ESC. The entry for ESC#3, which came after the failure, reads "Not
    // started".
    EXPECT_TRUE(Run.startsWith("Flash:blue+ Vorlek:fuchsia+FAILED:red{"))
        << Run.left(300).toStdString();
    EXPECT_TRUE(Run.contains("Flash ESC#1:blue+#1:green+OK:green")) << Run.left(300).toStdString();
    EXPECT_TRUE(Run.contains("Flash ESC#2:blue+#2:red+FAILED:red")) << Run.left(300).toStdString();
    EXPECT_TRUE(Run.contains("Flash ESC#3:blue+Not started:blue")) << Run.left(300).toStdString();
    // The finish step's one box: every ESC's outcome, as an error.
    ASSERT_FALSE(Dialogs.Boxes.empty());
    // The last box is the final report, with one paragraph per ESC separated by a blank line.
    const QString Report = Dialogs.Texts().last();
    EXPECT_TRUE(Report.startsWith("ESC#1: Flashed \"TEST_TARGET\" successfully in "))
        << Report.toStdString();
    EXPECT_TRUE(Report.contains("\n\nESC#2: Flash \"TEST_TARGET\" failed in "))
        << Report.toStdString();
    EXPECT_TRUE(Report.contains("\n\nESC#3: not started")) << Report.toStdString();
    EXPECT_EQ(Dialogs.Boxes.back().Kind, TMsgDlgType::mtError);
    // After the run, neither the page nor the manager may still count as busy.
    EXPECT_FALSE(Page->IsFlashInProgress());
    EXPECT_FALSE(Manager->IsActionActive());
}

TEST_F(EscFlashPage, AFlashRunThenAVerifyRunOverAllESCs) {
    // Keep settings stays ticked on every row, so each ESC's "Motor N" name must survive its
    // flash.
    const QByteArray New = PutFirmware("T_32_10.hex", RevisionSection("", 32, 100));
    StartEscs({RevisionSection("Motor 1", 32, 90), RevisionSection("Motor 2", 32, 90),
               RevisionSection("Motor 3", 32, 90)});
    ShowPage();
    LogSwitchOn();

    Page->FlashSelectedESC();
    PumpUntilIdle();
    for (int Esc = 1; Esc <= 3; ++Esc) {
        SCOPED_TRACE(Esc);
        EXPECT_EQ(Code(Adapter->Engine().Flash(Esc - 1)), Code(New));
        EXPECT_EQ(Colour(Esc), Green);
        // Vorlek_stored takes the 1-based ESC number, while Engine().Flash above takes Esc - 1.
        EXPECT_EQ(Manager->Vorlek_stored(Esc)->_Eep_Name(), QString("Motor %1").arg(Esc))
            << "kept settings";
    }
    EXPECT_TRUE(LastRun().startsWith("Flash:blue+ Vorlek:fuchsia+OK:green{"));
    EXPECT_EQ(Dialogs.Boxes.back().Kind, TMsgDlgType::mtInformation);

    // The finish step read the ESCs again: the rows show the new firmware.
    Page->UpdateWorkspace();
    EXPECT_EQ(Label(3), "TEST_TARGET Rev 32.10");
    // The boxes are cleared so that the box checked below is the verify run's own report and not
    // the flash run's.
    Dialogs.Boxes.clear();
    Page->VerifySelectedESC();
    PumpUntilIdle();
    const QString Run = LastRun();
    EXPECT_TRUE(Run.startsWith("Verify:blue+ Vorlek:fuchsia+OK:green{"))
        << Run.left(300).toStdString();
    for (int Esc = 1; Esc <= 3; ++Esc)
        EXPECT_EQ(Colour(Esc), Green) << Esc;
    ASSERT_FALSE(Dialogs.Boxes.empty());
    EXPECT_EQ(Dialogs.Boxes.back().Kind, TMsgDlgType::mtInformation);
    EXPECT_TRUE(Dialogs.Texts().last().contains("ESC#3: verified \"TEST_TARGET\""))
        << Dialogs.Texts().last().toStdString();
}

TEST_F(EscFlashPage, TheSameRevisionWarningNamesTheESCsAndAbortWritesNothing) {
    PutFirmware("T_32_9.hex", RevisionSection("", 32, 90));
    // ESC 2 is at 32.8, while ESC 1 and 3 already match the 32.9 file, so the warning names only
    // ESCs 1 and 3.
    StartEscs({RevisionSection("Motor 1", 32, 90), RevisionSection("Motor 2", 32, 80),
               RevisionSection("Motor 3", 32, 90)});
    ShowPage();
    ClearCommands();
    // The scripted answer to the warning is Abort, and ClearCommands beforehand makes
    // EraseOrWriteCommands count only what this run sent.
    Dialogs.Press(TMsgDlgBtn::mbAbort);

    Page->FlashSelectedESC();
    PumpUntilIdle();
    EXPECT_EQ(Dialogs.Texts(),
              QStringList{"ESC  1, 3 and the hex file to flash already have the same firmware "
                          "revision!\nPlease consider a VERIFY of the ESC before doing an\n"
                          "unnecessary reflashing.\n"});
    EXPECT_EQ(EraseOrWriteCommands(), 0);
    EXPECT_FALSE(Manager->IsActionActive());
    // After the abort the flash action must be usable again.
    EXPECT_TRUE(Page->actFlashSelectedESC->isEnabled()) << "the keep-alive restarted";
}

// The catalogue can change between showing the lists and the run (the run's server check re-sorts
// it or drops entries): each ESC gets the firmware its row shows, or none.
class EscFlashPageChangedCatalogue : public EscFlashPage {
  protected:
    // Chosen holds the 32.8 file's bytes, made with seed 7, so the flashed code can be matched
    // against that file. The lists put 32.9 at index 0 and 32.8 at index 1. Row 2 is unticked, so
    // only ESC#1 takes part in the run.
    void SetUp() override {
        Chosen = PutFirmware("T_32_8.hex", RevisionSection("", 32, 80), 7);
        PutFirmware("T_32_9.hex", RevisionSection("", 32, 90));
        StartEscs({RevisionSection("Motor 1", 32, 70), RevisionSection("Motor 2", 32, 70)});
        ShowPage();
        Page->Row(2).CheckFlash->setChecked(false);
        Choose(1, 1);
        ASSERT_EQ(Page->Row(1).FlashTo->currentText(), "32.8 (ext. file)");
        ClearCommands();
    }
    TFirmwareHexFiles& Files() { return *Manager->FWHexFiles(); }
    QByteArray Chosen;
};

TEST_F(EscFlashPageChangedCatalogue, AReSortedCatalogueStillFlashesTheChosenFirmware) {
    // A newer entry sorts in front of the listed ones.
    PutFirmware("T_32_10.hex", RevisionSection("", 32, 100));
    // The add must report a new entry. After SortHexList, 32.10 sits at index 0, so index 1 now
    // refers to 32.9, yet ESC#1 must still receive the 32.8 bytes.
    ASSERT_EQ(Files().AddExternalHexFileToList(HexDir + "T_32_10.hex"), TAddHexFileResult::_AddNew);
    Files().SortHexList();
    Page->FlashSelectedESC();
    PumpUntilIdle();
    EXPECT_EQ(Code(Adapter->Engine().Flash(0)), Code(Chosen));
}

TEST_F(EscFlashPageChangedCatalogue, AChosenFirmwareThatIsGoneFailsTheESCAndWritesNothing) {
    // The file is deleted and the list rebuilt from the folder, so the row's choice of 32.8 no
    // longer exists in the catalogue.
    QFile::remove(HexDir + "T_32_8.hex");
    Files().ClearHexList();
    Files().ScanExternalHexFilesToList();
    Page->FlashSelectedESC();
    PumpUntilIdle();
    EXPECT_EQ(EraseOrWriteCommands(), 0);
    EXPECT_EQ(Colour(1), Red);
    ASSERT_FALSE(Dialogs.Texts().isEmpty());
    EXPECT_EQ(Dialogs.Texts().first(),
              "ESC#1: the chosen firmware 32.8 (ext. file) is no longer available. Please choose "
              "again.");
}

// Notes how many commands the 4-way adapter had received when each box came up, and passes the
// box on to the scripted answers.
class TCommandCountAtBoxes : public IMsgDialogBackEnd {
  public:
    // Installs itself as the message back end and keeps the one it replaces, the scripted answers,
    // to pass each box on to. The destructor puts that back end back in place.
    explicit TCommandCountAtBoxes(const TFourWayAdapterEngine& Engine)
        : FEngine(Engine), FPrevious(SetMsgDialogBackEnd(this)) {}
    ~TCommandCountAtBoxes() override { SetMsgDialogBackEnd(FPrevious); }
    TModalResult ShowMessageBox(const TMsgBoxRequest& Request) override {
        // Notes the engine's command count at each box. ClearCommands in SetUp makes a first count
        // of 0 mean that nothing reached the ESC before the box appeared.
        Counts.push_back(FEngine.Commands().size());
        return FPrevious->ShowMessageBox(Request);
    }
    bool ShowInputBox(const QString& Caption, const QString& Prompt, QString& Value) override {
        return FPrevious->ShowInputBox(Caption, Prompt, Value);
    }
    std::vector<size_t> Counts;

  private:
    const TFourWayAdapterEngine& FEngine;
    IMsgDialogBackEnd* FPrevious;
};

// The chosen file, overwritten since the scan with nothing but empty data records, is refused
// with its name before anything is sent to the ESC, and the run names the ESC as failed.
TEST_F(EscFlashPageChangedCatalogue, AChosenFileWithoutDataIsNamedAndNothingIsSent) {
    // An Intel HEX file made of one extended-address record (type 04), 2000 zero-length data
    // records and the end record. It parses, but it carries no bytes.
    PutFile(HexDir + "T_32_8.hex",
            ":020000040800F2\n" + QByteArray(":0000000000\n").repeated(2000) + ":00000001FF\n");
    const QByteArray Before = Adapter->Engine().Flash(0);
    TCommandCountAtBoxes AtBoxes(Adapter->Engine());
    Page->FlashSelectedESC();
    PumpUntilIdle();
    ASSERT_FALSE(AtBoxes.Counts.empty());
    EXPECT_EQ(AtBoxes.Counts[0], 0u) << "sent to the ESC before the file was refused";
    EXPECT_EQ(EraseOrWriteCommands(), 0);
    EXPECT_EQ(Adapter->Engine().Flash(0), Before);
    EXPECT_EQ(Colour(1), Red);
    // The same reason appears twice: first in the read-error box, followed by "Operation aborted",
    // and then quoted under ESC#1 in the report.
    const QString NoData = "Hex File Read Error.\n\n\"" + HexDir + "T_32_8.hex\" holds no data.";
    // Exactly two boxes are expected: the refusal and the report.
    ASSERT_EQ(Dialogs.Texts().size(), 2) << Dialogs.Texts().join(" | ").toStdString();
    EXPECT_EQ(Dialogs.Texts()[0], NoData + "\n\nOperation aborted");
    EXPECT_TRUE(
        Dialogs.Texts()[1].contains("ESC#1: Flash failed: the firmware 32.8 (ext. file) "
                                    "could not be loaded.\n" +
                                    NoData))
        << Dialogs.Texts()[1].toStdString();
}

// The mend of a failed settings read: the ESC counts as failed, so the run does not end "OK".
TEST_F(EscFlashPage, AFailedSettingsReadEndsTheESCInRed) {
    PutFirmware("T_32_10.hex", RevisionSection("", 32, 100));
    StartEscs({RevisionSection("Motor 1", 32, 90), RevisionSection("Motor 2", 32, 90)});
    ShowPage();
    // ESC#1 goes silent after the page has read it, so the run's settings read fails before any
    // erase or write.
    Adapter->Engine().SetPresence(0, TSimEsc::Silent);
    ClearCommands();
    LogSwitchOn();
    LogClear();

    Page->FlashSelectedESC();
    PumpUntilIdle();
    EXPECT_EQ(Colour(1), Red);
    EXPECT_EQ(EraseOrWriteCommands(), 0);
    const QString Run = LastRun();
    EXPECT_TRUE(Run.startsWith("Flash:blue+ Vorlek:fuchsia+FAILED:red{"))
        << Run.left(300).toStdString();
    EXPECT_TRUE(Run.contains("Flash ESC#1:blue+#1:red+FAILED:red")) << Run.left(300).toStdString();
    // After ESC#1 fails, ESC#2 is not started.
    EXPECT_TRUE(Run.contains("Flash ESC#2:blue+Not started:blue")) << Run.left(300).toStdString();
}

TEST_F(EscFlashPage, NoTickedESCEndsAtOnceAndRowsWithoutFirmwareAreSkipped) {
    // The only file is for OTHER_TARGET, so no row has a firmware of its layout. The rows come up
    // unticked, and the flash action is disabled.
    PutFirmware("O_32_9.hex", RevisionSection("", 32, 90, "OTHER_TARGET"));
    StartEscs({RevisionSection("Motor 1", 32, 90), RevisionSection("Motor 2", 32, 90)});
    ShowPage();
    EXPECT_FALSE(Ticked(1)) << "no firmware of its layout";
    EXPECT_FALSE(Page->actFlashSelectedESC->isEnabled());
    LogSwitchOn();
    LogClear();
    ClearCommands();

    Page->FlashSelectedESC();
    PumpUntilIdle();
    // With no row ticked, the run ends before writing any log entry and leaves the manager idle.
    EXPECT_TRUE(LogItems().empty());
    EXPECT_FALSE(Manager->IsActionActive());

    // Ticked by hand without a firmware: skipped, nothing written, no report.
    Page->Row(1).CheckFlash->setChecked(true);
    Page->FlashSelectedESC();
    PumpUntilIdle();
    EXPECT_TRUE(LastRun().contains("Flash ESC#1:blue+Skipped:blue"))
        << LastRun().left(300).toStdString();
    EXPECT_EQ(EraseOrWriteCommands(), 0);
    EXPECT_TRUE(Dialogs.Boxes.empty());
}

// A server configured but not reached holds no local firmware back: the page's refresh asks it
// once and shows why it failed, the batch flash then writes the local file without asking again.
TEST_F(EscFlashPage, TheBatchFlashOfALocalFileGoesOnWhenTheServerIsNotReached) {
    const QByteArray New = PutFirmware("T_32_10.hex", RevisionSection("", 32, 100));
    StartEscs({RevisionSection("Motor 1", 32, 90), RevisionSection("Motor 2", 32, 90)});
    // No server-update handler is set, and the time of the last good server status is reset. The
    // run then depends only on the settings below.
    Manager->SetOnCheckServerUpdate(nullptr);
    LastServerStatusOkTime = {};
    TServerSettings Closed;
    // Port 1 on the local host is used as a server address that is not reached.
    Closed.StatusAddress = "https://127.0.0.1:1/status";
    Closed.FilesAddress = "https://127.0.0.1:1/files/";
    SetServerSettings(Closed);
    // The scope guard restores the default server settings when the test ends, even after a failed
    // assertion.
    const auto Restore = qScopeGuard([] { SetServerSettings({}); });
    ShowPage();

    Page->FlashSelectedESC();
    PumpUntilIdle();
    for (int Esc = 1; Esc <= 2; ++Esc) {
        SCOPED_TRACE(Esc);
        EXPECT_EQ(Code(Adapter->Engine().Flash(Esc - 1)), Code(New));
        EXPECT_EQ(Colour(Esc), Green);
    }
    const QStringList Texts = Dialogs.Texts();
    // Only one "Following Message received:" box appears, the one from the page's refresh. The
    // batch flash shows no second one.
    EXPECT_EQ(Texts.filter("Following Message received:").size(), 1)
        << Texts.join(" | ").toStdString();
    // The last box is the final report, and the last ESC in it must have flashed successfully.
    EXPECT_TRUE(Texts.last().contains("ESC#2: Flashed \"TEST_TARGET\" successfully"))
        << Texts.last().toStdString();
}

}  // namespace
