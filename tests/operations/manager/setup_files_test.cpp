// Setup files through the interface manager: saving the working settings or the selected ESCs,
// loading them back with the transform question, and refusing a file that would not fit.

#include "operations/manager/fc_esc_fixture.h"

#include "common/test_files.h"
#include "foundation/settings/setup_section_builder.h"
#include "foundation/settings/vorlek.h"
#include "foundation/util/file_utils.h"
#include "foundation/util/silent_abort.h"

#include <QDate>
#include <QRegularExpression>

#include <functional>

namespace {

// Writes 3000 into Eep_Pgm_Ppm_Min_Throttle of Section directly in the file, behind the manager's
// back. The refusal text in a later test gives that key's range as 900 to 2100, so any read of the
// section must reject it.
void OutOfRange(const QString& FileName, const QString& Section) {
    TMemIniFile Ini(FileName);
    Ini.WriteInteger(Section, "Eep_Pgm_Ppm_Min_Throttle", 3000);
    Ini.UpdateFile();
}

// A setup section of layout revision Layout and the given Target, with Name filled into the name
// field padded by spaces, and beep strength Beep; all other fields keep the builder's values.
TeeSetupVorlek32 Section(uint8_t Layout, const QByteArray& Name, uint8_t Beep,
                         const QByteArray& Target = "TEST_TARGET") {
    TeeSetupVorlek32 S = setup_builder::MakeSection(Layout, Target);
    setup_builder::PutText(S.Eep_Name, Name, ' ');
    S.Eep_Pgm_Beep_Strength = Beep;
    return S;
}

class SetupFilesTest : public ManagerTest {
  protected:
    // Both dialogs record each request and answer with ChosenName, so an empty ChosenName acts as
    // Cancel. The open-dialog hook that was installed before is kept so the destructor can put it
    // back.
    SetupFilesTest() {
        Manager->SetSetupFileSaveDialog([this](const TSaveFileRequest& Request, QString& Chosen) {
            SaveRequests.push_back(Request);
            Chosen = ChosenName;
            return !ChosenName.isEmpty();
        });
        FSavedOpenDialog =
            SetOpenFileDialog([this](const TOpenFileDialogRequest& Request, QString& FileName) {
                OpenRequests.push_back(Request);
                FileName = ChosenName;
                return !ChosenName.isEmpty();
            });
    }
    ~SetupFilesTest() override { SetOpenFileDialog(FSavedOpenDialog); }

    // ESC Num found and selected with these settings, as a check would leave it.
    void PutEsc(uint8_t Num, const TeeSetupVorlek32& S) {
        // Goes through ReadSetupBytes as a read from the ESC would, then sets the flags a check
        // sets, so the manager treats slot Num as found and selected.
        ASSERT_EQ(Manager->Vorlek_stored(Num)->ReadSetupBytes(setup_builder::Bytes(S), false),
                  _SetupReadSuccess);
        Manager->ESCrec(Num).TargetFound = true;
        Manager->ESCrec(Num).Selected = true;
    }
    void LoadWork(const TeeSetupVorlek32& S) {
        PutEsc(1, S);
        // Makes ESC 1 current. The tests then read Work() as holding S, and after a refused load
        // they expect it to still hold S.
        Manager->SetCurrentESCNum(1, true);
    }
    // The single-ESC file of the settings S.
    QString SingleFileOf(const TeeSetupVorlek32& S, const QString& Name) {
        // Saved with index 0 so the file holds a single [ESC0] section, the one section the
        // single-ESC read looks for.
        TVorlek V;
        V.ReadSetupBytes(setup_builder::Bytes(S), false);
        const QString Path = FDir.path() + "/" + Name;
        EXPECT_TRUE(Manager->SaveSetupToIniFile_Multiple(Path, &V, 0));
        return Path;
    }
    TVorlek& Work() { return *Manager->VorlekWork(); }

    QString ChosenName;
    std::vector<TSaveFileRequest> SaveRequests;
    std::vector<TOpenFileDialogRequest> OpenRequests;

  private:
    TOpenFileDialogFunc FSavedOpenDialog;
};

// The file already holds an unrelated [ESC7] section; the save must leave only [ESC0], so it
// replaces the file rather than merging into it.
TEST_F(SetupFilesTest, SavesTheWorkingSettingsUnderTheProposedNameReplacingAnOldFile) {
    LoadWork(Section(48, "Front/Left", 30));
    ChosenName = FDir.path() + "/mine.ini";
    PutFile(ChosenName, "[ESC7]\nEep_Name=old\n");

    Manager->DoSaveSetupToIniFile();

    ASSERT_EQ(SaveRequests.size(), 1u);
    const QDate Today = QDate::currentDate();
    // The proposed name ends in the date as two-digit year, month and day, each zero-padded, built
    // the same way here.
    const QString Date =
        QString::asprintf("%02d%02d%02d", Today.year() - 2000, Today.month(), Today.day());
    EXPECT_EQ(SaveRequests[0].FileName,
              MyDocumentDir + "Vorlek32_" +
                  RemoveInvalidFileNameChars(Work().GetShortInfoString2()) + "_" + Date + ".ini");
    // The slash in the ESC name would act as a path separator, so it must not reach the proposed
    // file name, although the name itself is stored with its slash.
    EXPECT_FALSE(SaveRequests[0].FileName.contains("Front/Left"));
    EXPECT_EQ(SaveRequests[0].DefaultExt, "ini");
    EXPECT_EQ(SaveRequests[0].Filter, "Vorlek32 Setup file (*.ini)");
    EXPECT_EQ(Dialogs.Texts(), QStringList{"Saved Setup to \"" + ChosenName + "\""});
    EXPECT_EQ(TMemIniFile(ChosenName).ReadSections(), QStringList{"ESC0"});
    EXPECT_EQ(TMemIniFile(ChosenName).ReadString("ESC0", "Eep_Name", {}), "Front/Left");
}

// With nothing read yet, the multi-ESC save shows one box and aborts before any dialog opens.
TEST_F(SetupFilesTest, UnreadSettingsCannotBeSavedAndACancelledDialogWritesNothing) {
    EXPECT_THROW(Manager->DoSaveMultipleESCSetupToIniFile(), EAbort);
    ASSERT_EQ(Dialogs.Boxes.size(), 1u);
    EXPECT_TRUE(
        Dialogs.Texts()[0].startsWith("Settings are not initialized and cannnot be saved."));
    EXPECT_TRUE(SaveRequests.empty());

    Dialogs.Boxes.clear();
    // ChosenName is still empty here, so the save dialog is shown once and cancelled; no box
    // follows and no .ini file appears.
    LoadWork(Section(48, "A", 30));
    Manager->DoSaveSetupToIniFile();
    EXPECT_EQ(SaveRequests.size(), 1u);
    EXPECT_TRUE(Dialogs.Boxes.empty());
    EXPECT_TRUE(QDir(FDir.path()).entryList({"*.ini"}).isEmpty());
}

// Nothing of a file with a value outside its range reaches the settings.
TEST_F(SetupFilesTest, AFileWithAnOutOfRangeValueIsRefusedAndChangesNothing) {
    // The working settings have beep 11, and the file has beep 44 plus the damaged key. Neither
    // value may reach the work copy or stored slot 1.
    LoadWork(Section(48, "One", 11));
    ChosenName = SingleFileOf(Section(48, "Bad", 44), "bad.ini");
    OutOfRange(ChosenName, "ESC0");

    Manager->DoReadSetupFromIniFile();
    ASSERT_EQ(Dialogs.Boxes.size(), 1u);
    EXPECT_EQ(Dialogs.Boxes[0].Kind, TMsgDlgType::mtError);
    EXPECT_TRUE(Dialogs.Texts()[0].contains("Eep_Pgm_Ppm_Min_Throttle"));
    EXPECT_TRUE(Dialogs.Texts()[0].contains(ChosenName));
    EXPECT_EQ(Work()._Eep_Pgm_Beep_Strength(), 11);
    // 1100 is the builder's minimum throttle, which is untouched because the read was refused.
    EXPECT_EQ(Work()._Eep_Pgm_Min_Throttle(), 1100);
    EXPECT_EQ(Manager->Vorlek_stored(1)->_Eep_Pgm_Beep_Strength(), 11);
}

TEST_F(SetupFilesTest, AMissingSectionOrAFileOfAnotherEncodingIsAnError) {
    LoadWork(Section(48, "One", 11));
    ChosenName = FDir.path() + "/other.ini";
    // Only [ESC4] is present, so the first read fails for the missing [ESC0]. Each read adds one
    // box to Dialogs, and both texts are checked together below.
    PutFile(ChosenName, "[ESC4]\nEep_Name=x\n");
    Manager->DoReadSetupFromIniFile();
    // The literal is split so that the hex escape \xDF does not swallow the following 'e', itself
    // a hex digit. 0xDF followed by 'e' is no valid UTF-8 sequence, since 0xDF needs a
    // continuation byte.
    PutFile(ChosenName,
            "[ESC0]\nEep_Name=Stra\xDF"
            "e\n");
    Manager->DoReadSetupFromIniFile();
    EXPECT_EQ(Dialogs.Texts(),
              (QStringList{"Setup file \"" + ChosenName + "\" holds no section [ESC0].",
                           "Setup file \"" + ChosenName + "\" is not UTF-8 text."}));
    EXPECT_EQ(Work()._Eep_Name(), "One");
}

// A file whose values must be transformed to fit the ESC's revision is taken only when the user
// agrees.
TEST_F(SetupFilesTest, AFileOfAnotherRevisionAsksBeforeItIsTransformed) {
    // The file is made from revision 48 with direction 5; the working settings come from revision
    // 41.
    TeeSetupVorlek32 Newer = Section(48, "Newer", 77);
    Newer.Eep_Pgm_Direction = 5;
    ChosenName = SingleFileOf(Newer, "newer.ini");
    for (const bool Yes : {false, true}) {
        SCOPED_TRACE(Yes);
        Dialogs.Boxes.clear();
        // Reloading every pass gives the No pass and the Yes pass the same starting state in both
        // the work copy and stored slot 1.
        LoadWork(Section(41, "Older", 11));
        // The answer is queued for the next question box, the revision question.
        Dialogs.Press(Yes ? TMsgDlgBtn::mbYes : TMsgDlgBtn::mbNo);
        Manager->DoReadSetupFromIniFile();
        ASSERT_EQ(Dialogs.Boxes.size(), 1u);
        EXPECT_TRUE(Dialogs.Texts()[0].startsWith("Found different versions of Vorlek.\nSource: "));
        EXPECT_EQ(Work()._Eep_Pgm_Beep_Strength(), Yes ? 77 : 11);
        EXPECT_EQ(Work()._Eep_Name(), Yes ? "Newer" : "Older");
        // After Yes the direction is 3, not the file's 5, while the revision-41 default stays 2
        // after No. The layout revision stays 41 either way.
        EXPECT_EQ(Work()._Eep_Pgm_Direction(), Yes ? 3 : 2);
        // With no ESC connected the stored settings follow the working ones.
        EXPECT_EQ(Manager->Vorlek_stored(1)->_Eep_Pgm_Beep_Strength(), Yes ? 77 : 11);
        EXPECT_EQ(Work()._Eep_Layout_Revision(), 41);
    }
}

TEST_F(SetupFilesTest, AFileOfAnotherLayoutKeepsTheCurrentSenseCalibration) {
    // Another target but the same revision: the values load without any question, yet the current
    // sense calibration of 110 and the layout name stay those of the working settings.
    TeeSetupVorlek32 Other = Section(48, "Other", 77, "OTHER_TARGET");
    Other.Eep_Pgm_Curr_Sense_Cal = 150;
    ChosenName = SingleFileOf(Other, "other.ini");
    LoadWork(Section(48, "Mine", 11));
    Manager->DoReadSetupFromIniFile();
    EXPECT_TRUE(Dialogs.Boxes.empty()) << Dialogs.Texts().join('|').toStdString();
    EXPECT_EQ(Work()._Eep_Pgm_Beep_Strength(), 77);
    EXPECT_EQ(Work()._Eep_Pgm_Curr_Sense_Cal(), 110);
    EXPECT_EQ(Work()._Eep_ESC_Layout(), "TEST_TARGET");
}

// ESCs 1, 2 and 3 on a flight controller; the save dialog and the open dialog take one name.
class SetupFilesOnFcTest : public FcEscTest {
  protected:
    // Channels 0, 1 and 2 are ESC# 1, 2 and 3. The save dialog always accepts ChosenName, and the
    // open dialog also checks that the multi-ESC read asks for the "ixi" extension.
    void SetUp() override {
        for (int Channel : {0, 1, 2})
            PutEsc(Channel, Section(48, Names[Channel], Beeps[Channel]));
        Connect();
        Manager->SetSetupFileSaveDialog([this](const TSaveFileRequest&, QString& Chosen) {
            Chosen = ChosenName;
            return true;
        });
        FSavedOpenDialog =
            SetOpenFileDialog([this](const TOpenFileDialogRequest& Request, QString& FileName) {
                EXPECT_EQ(Request.DefaultExt, "ixi");
                FileName = ChosenName;
                return true;
            });
    }
    void TearDown() override { SetOpenFileDialog(FSavedOpenDialog); }
    uint8_t StoredBeep(uint8_t Num) const {
        return Manager->Vorlek_stored(Num)->_Eep_Pgm_Beep_Strength();
    }

    // ESC 3 has an empty name, which is why its lines in the messages read "ESC# 3 :" with no
    // quoted name.
    const QByteArray Names[3] = {"One", "Two", ""};
    const uint8_t Beeps[3] = {11, 22, 33};
    QString ChosenName = FDir.path() + "/escs.ixi";
    TOpenFileDialogFunc FSavedOpenDialog;
};

// A file of ESC 1 and 3 loads into them again and, with the user's Yes, is written to them;
// ESC 2 has no data in it and keeps its own.
TEST_F(SetupFilesOnFcTest, MultipleESCFileRoundTripHoldsESC1And3) {
    ASSERT_TRUE(Manager->CheckMultiESC(1, 4, false));
    // These two clicks leave ESC 1 and ESC 3 selected and ESC 2 unselected, as the count of 2
    // confirms.
    Manager->DoBtnESC_MouseDown(1, true, false);
    Manager->DoBtnESC_MouseDown(3, false, false);
    ASSERT_EQ(Manager->GetSelectedESCCount(), 2);
    Manager->DoSaveMultipleESCSetupToIniFile();
    EXPECT_EQ(Dialogs.Texts(),
              QStringList{"Saved Setup to \"" + ChosenName +
                          "\"\n\nESC# 1 \"One\":\n\tSaved successfully.\n\nESC# 3 :\n\tSaved "
                          "successfully.\n\n"});
    EXPECT_EQ(TMemIniFile(ChosenName).ReadSections(), (QStringList{"ESC1", "ESC3"}));
    // The saved file opens with the UTF-8 byte order mark, directly followed by its first section.
    EXPECT_TRUE(FileBytes(ChosenName).startsWith("\xEF\xBB\xBF[ESC1]"));

    // The ESCs change meanwhile; loading the file selected as 1, 2, 3 brings 1 and 3 back.
    for (int Channel : {0, 1, 2})
        PutSection(Channel, Section(48, "Changed", 99));
    // The new check selects all three ESCs, so the read reaches ESC 2, which has no section in the
    // file.
    ASSERT_TRUE(Manager->CheckMultiESC(1, 4, false));
    ASSERT_EQ(Manager->GetSelectedESCCount(), 3);
    Dialogs.Boxes.clear();
    // Yes answers the question whether to write the loaded parameters to the ESCs; the write
    // finishes while the events are pumped.
    Dialogs.Press(TMsgDlgBtn::mbYes);
    Manager->DoReadMultipleESCSetupFromIniFile();
    PumpUntilIdle();
    ASSERT_GE(Dialogs.Boxes.size(), 2u) << Dialogs.Texts().join('|').toStdString();
    EXPECT_TRUE(Dialogs.Texts()[0].startsWith(
        "Read Setups from \"" + ChosenName +
        "\"\n\nESC# 1 \"One\":\n\tRead successfully.\n\nESC# 2 :\n\tNo data available to "
        "read.\n\nESC# 3 :\n\tRead successfully.\n\n\n\nDo you want to write the paramters"))
        << Dialogs.Texts()[0].toStdString();
    EXPECT_TRUE(Dialogs.Texts()[1].startsWith("Multiple ESC Write successfull:"))
        << Dialogs.Texts()[1].toStdString();

    // Checking again reads the ESCs themselves, so the values below prove the write, not just the
    // stored copies. ESC 2 keeps its changed 99.
    ASSERT_TRUE(Manager->CheckMultiESC(1, 4, false));
    EXPECT_EQ(StoredBeep(1), 11);
    EXPECT_EQ(Manager->Vorlek_stored(1)->_Eep_Name(), "One");
    EXPECT_EQ(StoredBeep(2), 99);
    EXPECT_EQ(StoredBeep(3), 33);
    EXPECT_EQ(Manager->Vorlek_stored(3)->_Eep_Name(), "");
}

// A damaged section of one selected ESC refuses the whole file: the good section of another ESC
// is not taken either.
TEST_F(SetupFilesOnFcTest, ADamagedSectionRefusesTheWholeFile) {
    ASSERT_TRUE(Manager->CheckMultiESC(1, 4, false));
    // All three ESCs are selected after the check, so the file holds [ESC1] to [ESC3] before ESC
    // 3's section is damaged.
    Manager->DoSaveMultipleESCSetupToIniFile();
    OutOfRange(ChosenName, "ESC3");
    // Changed after the save, so a beep of 44 after the refusal shows ESC 1's good section was not
    // taken.
    Manager->Vorlek_stored(1)->Set_Eep_Pgm_Beep_Strength(44);
    Dialogs.Boxes.clear();
    Manager->DoReadMultipleESCSetupFromIniFile();
    ASSERT_EQ(Dialogs.Boxes.size(), 1u);
    EXPECT_EQ(Dialogs.Boxes[0].Kind, TMsgDlgType::mtError);
    EXPECT_EQ(Dialogs.Texts()[0], "Setup file \"" + ChosenName +
                                      "\", section [ESC3]: key \"Eep_Pgm_Ppm_Min_Throttle\" holds "
                                      "3000, outside its range 900 to 2100");
    EXPECT_EQ(StoredBeep(1), 44);
    EXPECT_EQ(Manager->Vorlek_stored(3)->_Eep_Pgm_Min_Throttle(), 1100);
}

// ESC 1..3 read, saved to a file whose last section, ESC 3's, is then damaged: loading the file
// shows one error box naming the key, the section and the file, and no ESC's settings change.
class DamagedSetupFileTest : public SetupFilesOnFcTest {
  protected:
    void SetUp() override {
        SetupFilesOnFcTest::SetUp();
        ASSERT_TRUE(Manager->CheckMultiESC(1, 4, false));
        Manager->DoSaveMultipleESCSetupToIniFile();
        Saved = FileBytes(ChosenName);
        // [ESC1] and the byte order mark come first, so a valid offset is always above 0. Keys
        // searched from here belong to ESC 3's section.
        LastSection = Saved.indexOf("[ESC3]");
        ASSERT_GT(LastSection, 0);
        for (uint8_t Num = 1; Num <= 3; ++Num)
            Manager->Vorlek_stored(Num)->CopyTo(&Before[Num - 1], {});
        Dialogs.Boxes.clear();
    }

    // Loads the file as the user does; it must be refused in one error box about ESC 3's section
    // with every ESC as it was. The reason the box gives.
    QString Refusal(const QByteArray& File) {
        PutFile(ChosenName, File);
        Dialogs.Boxes.clear();
        Manager->DoReadMultipleESCSetupFromIniFile();
        for (uint8_t Num = 1; Num <= 3; ++Num)
            EXPECT_TRUE(Manager->Vorlek_stored(Num)->Compare(&Before[Num - 1], true, true, true,
                                                             true, true, true, true))
                << "ESC " << int(Num);
        const QString Prefix = "Setup file \"" + ChosenName + "\", section [ESC3]: ";
        if (Dialogs.Boxes.size() != 1 || Dialogs.Boxes[0].Kind != TMsgDlgType::mtError ||
            !Dialogs.Texts()[0].startsWith(Prefix)) {
            ADD_FAILURE() << "not refused: " << Dialogs.Texts().join('|').toStdString();
            return {};
        }
        return Dialogs.Texts()[0].mid(Prefix.size());
    }

    // The file with the line of Key in the last section replaced by Line (removed when empty).
    QByteArray WithLine(const QByteArray& Key, const QByteArray& Line) const {
        // Finds "\nKey=" from the last section on and skips that newline, so Start is the key's
        // first byte and End is just past its line. For example, "…\nEep_Name=One\n…" keeps
        // everything up to "\n", then puts Line where "Eep_Name=One\n" stood.
        const qsizetype Start = Saved.indexOf("\n" + Key + "=", LastSection) + 1;
        const qsizetype End = Saved.indexOf('\n', Start) + 1;
        return Saved.left(Start) + (Line.isEmpty() ? Line : Line + "\n") + Saved.mid(End);
    }

    QByteArray Saved;
    qsizetype LastSection = 0;
    TVorlek Before[3];
};

TEST_F(DamagedSetupFileTest, ANameThatDoesNotFitAMissingKeyOrAValueThatIsNoNumber) {
    struct TCase {
        const char* Name;
        QByteArray File;
        QString Why;
    };
    // 10 << 20 is 10485760 bytes, which the expected text quotes. Both name cases exceed the
    // 16-byte name field.
    const TCase Cases[] = {
        {"name of 40 letters", WithLine("Eep_Name", "Eep_Name=" + QByteArray(40, 'n')),
         "key \"Eep_Name\" holds a name of 40 bytes, more than the 16 bytes of the ESC's name"},
        {"name of 10 MB", WithLine("Eep_Name", "Eep_Name=" + QByteArray(10 << 20, 'n')),
         "key \"Eep_Name\" holds a name of 10485760 bytes, more than the 16 bytes of the ESC's "
         "name"},
        {"beep strength deleted", WithLine("Eep_Pgm_Beep_Strength", {}),
         "key \"Eep_Pgm_Beep_Strength\" is missing"},
        {"NUL in a value",
         WithLine("Eep_Pgm_Beep_Strength", QByteArray("Eep_Pgm_Beep_Strength=3\0"
                                                      "0",
                                                      25)),
         "key \"Eep_Pgm_Beep_Strength\" holds \"3#00\", not a number from 0 to 255"},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        EXPECT_EQ(Refusal(Case.File), Case.Why);
    }
}

// Cut at any line end inside the last section, the file lacks that section's later keys; it is
// refused for one of them and never reaches the transform question.
TEST_F(DamagedSetupFileTest, AFileCutAtALineEndInsideItsLastSection) {
    // Trailing whitespace is trimmed and exactly one newline added, so the loop's last candidate,
    // the whole file, fails End + 1 < size and is never tried.
    const QByteArray Complete = Saved.trimmed() + "\n";
    for (qsizetype End = Complete.indexOf('\n', LastSection); End + 1 < Complete.size();
         End = Complete.indexOf('\n', End + 1)) {
        const QByteArray Cut = Complete.left(End + 1);
        // The trace names the cut's last line: the search starts before the final newline to find
        // the one ending the previous line.
        SCOPED_TRACE(Cut.mid(Cut.lastIndexOf('\n', Cut.size() - 2) + 1).toStdString());
        const QString Why = Refusal(Cut);
        // A cut that stops before the layout key is refused for the missing layout instead, and
        // has no missing key to check.
        if (Why.startsWith("no ESC layout"))
            continue;
        const QRegularExpression MissingKey("^key \"(\\w+)\" is missing$");
        const QRegularExpressionMatch Match = MissingKey.match(Why);
        ASSERT_TRUE(Match.hasMatch()) << Why.toStdString();
        // The reported key must be absent from the cut part of ESC 3's section yet present in the
        // complete one.
        const QByteArray Line = "\n" + Match.captured(1).toLatin1() + "=";
        EXPECT_FALSE(Cut.mid(LastSection).contains(Line));
        EXPECT_TRUE(Complete.mid(LastSection).contains(Line));
    }
}

}  // namespace
