// A Write Setup cut off by a power loss after the erase of the settings page, or part-way through
// programming the new section, on every line and with the right key file: the next read of that
// ESC, after a new start or in the same session, offers to write the pilot's settings back, and
// Yes leaves the ESC reading whole with them. What is kept is the user's alone on disk, is never
// taken from a file of the wrong size, and never goes to an ESC that shares its unique id or has
// another MCU.

#include "operations/manager/kept_settings_fixture.h"

#include <string>
#include <tuple>

namespace {

class KeptAfterCutWriteTest : public KeptSettingsTest,
                              public testing::WithParamInterface<std::tuple<TEscLine, TCut>> {
  protected:
    // The pilot's write is cut as the test's cut says; the ESC's power comes back and the
    // program starts again.
    void CutWriteThenStartAgain() {
        const auto& [EscLine, Cut] = GetParam();
        StartEsc(EscLine, Stored(EscSection("Front Left")));
        ASSERT_NO_FATAL_FAILURE(WriteSetupCutOff(Cut));
        PowerBack();
        Restart();
        Dialogs.Boxes.clear();
    }
};

TEST_P(KeptAfterCutWriteTest, TheNextReadAfterANewStartOffersThePilotsSettingsBack) {
    const auto& [EscLine, Cut] = GetParam();
    StartEsc(EscLine, Stored(EscSection("Front Left")));
    ASSERT_NO_FATAL_FAILURE(WriteSetupCutOff(Cut));
    EXPECT_EQ(KeptFiles().size(), 1) << "the settings being written are kept until read back";
    StartAgainAnsweringYes();

    ReadSetup();

    const QStringList Asked = WriteBackQuestions();
    ASSERT_EQ(Asked.size(), 1) << Dialogs.Texts().join("|").toStdString();
    EXPECT_TRUE(Asked[0].contains("were kept on " + QDate::currentDate().toString("yyyy-MM-dd")))
        << Asked[0].toStdString();
    EXPECT_FALSE(Dialogs.Texts().join("|").contains("do not decipher"))
        << "a cut write is no wrong key file";
    ASSERT_NO_FATAL_FAILURE(ExpectPilotSettingsOnESC());
    EXPECT_TRUE(KeptFiles().isEmpty()) << "read back whole: nothing stays kept";
}

std::string LineAndCutName(const testing::TestParamInfo<std::tuple<TEscLine, TCut>>& Info) {
    return EscLineName(std::get<0>(Info.param)) + "_" + std::get<1>(Info.param).Name;
}

// One cut of each reading is enough without a restart: an erased area and cipher text cut short.
class KeptAfterCutWriteSameSessionTest : public KeptAfterCutWriteTest {};

TEST_P(KeptAfterCutWriteSameSessionTest, TheNextReadInTheSameSessionOffersThemToo) {
    const auto& [EscLine, Cut] = GetParam();
    StartEsc(EscLine, Stored(EscSection("Front Left")));
    ASSERT_NO_FATAL_FAILURE(WriteSetupCutOff(Cut));
    PowerBack();
    Dialogs.Boxes.clear();
    AnswerWriteBackWith(TMsgDlgBtn::mbYes);

    ReadSetup();

    EXPECT_EQ(WriteBackQuestions().size(), 1) << Dialogs.Texts().join("|").toStdString();
    ASSERT_NO_FATAL_FAILURE(ExpectPilotSettingsOnESC());
}

INSTANTIATE_TEST_SUITE_P(EveryLineEveryCut, KeptAfterCutWriteTest,
                         testing::Combine(testing::Values(TEscLine::Bootloader, TEscLine::FourWay,
                                                          TEscLine::FlightCtrl),
                                          testing::ValuesIn(Cuts)),
                         LineAndCutName);

// The write-back after a flash, on every line: the settings the ESC had before stay kept until
// the write-back has been read back whole, so a power loss before it is no loss after a new
// start; and a read of the ESC with the image's settings never replaces them.
class KeptAfterFlashTest : public KeptSettingsTest, public testing::WithParamInterface<TEscLine> {
  protected:
    // An ESC of an older layout revision named "Front Left" is flashed with Keep settings; the
    // ESC loses its power once the image is in, before the write-back begins (so before the
    // write-back could keep anything itself).
    void FlashWithWriteBackCut() {
        TeeSetupVorlek32 Older = setup_builder::MakeSection(46);
        setup_builder::PutText(Older.Eep_Name, "Front Left", ' ');
        Older.Eep_Pgm_Beep_Strength = PilotBeepStrength;
        StartEsc(GetParam(), Stored(Older));
        ReadSetup();
        ASSERT_NO_FATAL_FAILURE(FlashLosingPowerBeforeTheWriteBack(Image));
    }

    const QByteArray Image = FirmwareImage(Stored(EscSection("New Firmware", "TEST_TARGET", 0)));
};

TEST_P(KeptAfterFlashTest, TheNextReadOffersTheSettingsFromBeforeTheFlash) {
    ASSERT_NO_FATAL_FAILURE(FlashWithWriteBackCut());
    AnswerWriteBackWith(TMsgDlgBtn::mbYes);

    ReadSetup();

    EXPECT_EQ(WriteBackQuestions().size(), 1) << Dialogs.Texts().join("|").toStdString();
    ASSERT_TRUE(Manager->DoConnectDevice(false, 0));
    ASSERT_TRUE(Manager->ReadDeviceSetupSection(false));
    EXPECT_EQ(EscSettings()._Eep_Name().trimmed(), "Front Left");
    EXPECT_EQ(EscSettings()._Eep_Pgm_Beep_Strength(), PilotBeepStrength);
    EXPECT_EQ(EscSettings()._Eep_Layout_Revision(), 48) << "merged into the new firmware's";
    EXPECT_TRUE(KeptFiles().isEmpty());
}

TEST_P(KeptAfterFlashTest, AFlashAgainTakesTheKeptSettingsNotTheImagesRead) {
    ASSERT_NO_FATAL_FAILURE(FlashWithWriteBackCut());
    ASSERT_TRUE(Manager->DoConnectInterface());
    ASSERT_TRUE(Manager->DoConnectDevice(false, 0));
    ASSERT_TRUE(Manager->ReadDeviceSetupSection(false));
    ASSERT_EQ(EscSettings()._Eep_Name().trimmed(), "New Firmware");

    ASSERT_TRUE(Manager->FlashVorlek_BinStringVorlek32_New_Prepare());
    EXPECT_TRUE(Manager->FlashVorlek_BinStringVorlek32_New(Image, true));
    Manager->FlashVorlek_BinStringVorlek32_New_Finish(true);

    ASSERT_TRUE(Manager->DoConnectDevice(false, 0));
    ASSERT_TRUE(Manager->ReadDeviceSetupSection(false));
    EXPECT_EQ(EscSettings()._Eep_Name().trimmed(), "Front Left");
    EXPECT_EQ(EscSettings()._Eep_Pgm_Beep_Strength(), PilotBeepStrength);
    EXPECT_TRUE(KeptFiles().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(EveryLineTwoCuts, KeptAfterCutWriteSameSessionTest,
                         testing::Combine(testing::Values(TEscLine::Bootloader, TEscLine::FourWay,
                                                          TEscLine::FlightCtrl),
                                          testing::Values(Cuts[0], Cuts[2])),
                         LineAndCutName);

INSTANTIATE_TEST_SUITE_P(EveryLine, KeptAfterFlashTest,
                         testing::Values(TEscLine::Bootloader, TEscLine::FourWay,
                                         TEscLine::FlightCtrl),
                         [](const auto& Info) { return EscLineName(Info.param); });

// No to the write-back, Enter, Escape or closing the box keep the settings and leave the ESC as it
// is, whether its area reads cut or whole with other settings: they are asked again after a new
// connection, not at every read of the same one. Forgetting them is a question of its own that
// says what is lost, and only its Yes forgets them.
class KeptDeclinedTest : public KeptAfterCutWriteTest {
  protected:
    QStringList ForgetQuestions() const { return Dialogs.Texts().filter(ForgetQuestionMark); }
    // The pilot disconnects, cycles the ESC's power and connects again.
    void NewConnection() {
        Manager->DoDisconnectInterface(false);
        PowerBack();
    }
    static inline const QString ForgetQuestionMark = QStringLiteral("forget the kept settings");
};

TEST_P(KeptDeclinedTest, NoKeepsThemUntilTheNextConnectionAndOnlyAnExplicitChoiceForgetsThem) {
    ASSERT_NO_FATAL_FAILURE(CutWriteThenStartAgain());
    ClearCommands();

    // Enter to every box.
    ReadSetup();
    ASSERT_EQ(WriteBackQuestions().size(), 1) << Dialogs.Texts().join("|").toStdString();
    EXPECT_EQ(EraseOrWriteCommands(), 0) << "the ESC is left as it is";
    EXPECT_EQ(KeptFiles().size(), 1) << "the default answer forgets nothing";
    ReadSetup();
    EXPECT_EQ(WriteBackQuestions().size(), 1) << "asked once in one connection";

    // Escape to both questions after a new connection.
    NewConnection();
    Dialogs.OnShow = [this](const TMsgBoxRequest& Box) {
        if (Box.Msg.contains(KeptQuestionMark) || Box.Msg.contains(ForgetQuestionMark))
            Dialogs.Close();
    };

    ReadSetup();
    EXPECT_EQ(WriteBackQuestions().size(), 2) << Dialogs.Texts().join("|").toStdString();
    EXPECT_EQ(KeptFiles().size(), 1) << "Escape forgets nothing";
    EXPECT_EQ(EraseOrWriteCommands(), 0);

    // No, then Yes to forgetting them.
    NewConnection();
    Dialogs.Boxes.clear();
    Dialogs.OnShow = [this](const TMsgBoxRequest& Box) {
        if (Box.Msg.contains(KeptQuestionMark))
            Dialogs.Press(TMsgDlgBtn::mbNo);
        else if (Box.Msg.contains(ForgetQuestionMark))
            Dialogs.Press(TMsgDlgBtn::mbYes);
    };
    ReadSetup();
    const QStringList Forget = ForgetQuestions();
    ASSERT_EQ(Forget.size(), 1) << Dialogs.Texts().join("|").toStdString();
    EXPECT_TRUE(Forget[0].contains("lost")) << Forget[0].toStdString();
    for (const TMsgBoxRequest& Box : Dialogs.Boxes)
        if (Box.Msg.contains(ForgetQuestionMark))
            EXPECT_EQ(Box.Default, TMsgDlgBtn::mbNo);
    EXPECT_TRUE(KeptFiles().isEmpty());
    EXPECT_EQ(EraseOrWriteCommands(), 0);
    NewConnection();
    Dialogs.Boxes.clear();
    ReadSetup();
    EXPECT_TRUE(WriteBackQuestions().isEmpty()) << "forgotten for good";
}

// Settings kept anew are offered at the next read, also in the connection in which the settings
// kept before them were declined (a write cut before the area changed leaves the ESC whole, so
// the pilot can write again). The declined set is kept beside them, not replaced: once a read
// finds the ESC holding it, read back whole, it is forgotten.
class KeptAnewTest : public KeptAfterCutWriteTest {};

TEST_P(KeptAnewTest, SettingsKeptAfterANoAreOfferedAtTheNextRead) {
    ASSERT_NO_FATAL_FAILURE(CutWriteThenStartAgain());
    const TCut& Cut = std::get<1>(GetParam());
    ReadSetup();
    ASSERT_EQ(WriteBackQuestions().size(), 1) << Dialogs.Texts().join("|").toStdString();

    ASSERT_NO_FATAL_FAILURE(WriteSetupCutOff(Cut));
    PowerBack();
    Dialogs.Boxes.clear();
    AnswerWriteBackWith(TMsgDlgBtn::mbYes);
    ReadSetup();

    ASSERT_EQ(WriteBackQuestions().size(), 1) << Dialogs.Texts().join("|").toStdString();
    ASSERT_NO_FATAL_FAILURE(ExpectPilotSettingsOnESC());
    EXPECT_EQ(KeptFiles().size(), 1) << "the declined set stays until a read finds it on the ESC";

    PowerBack();
    Restart();
    Dialogs.Boxes.clear();
    ReadSetup();
    EXPECT_TRUE(WriteBackQuestions().isEmpty()) << Dialogs.Texts().join("|").toStdString();
    EXPECT_TRUE(KeptFiles().isEmpty());
}

// A write-back cut off in its turn keeps the settings as they were kept: the next offer, and the
// Flash page's text, name the time the pilot's settings were first kept.
TEST_P(KeptAnewTest, AWriteBackCutOffKeepsTheTimeTheSettingsWereFirstKept) {
    ASSERT_NO_FATAL_FAILURE(CutWriteThenStartAgain());
    const QDateTime FirstKept(QDate(2026, 1, 2), QTime(1, 11, 31));
    {
        QFile File(KeptFolder() + u'/' + KeptFiles().value(0));
        ASSERT_TRUE(File.open(QIODevice::ReadWrite));
        ASSERT_TRUE(File.setFileTime(FirstKept, QFileDevice::FileModificationTime));
    }
    Restart();
    Dialogs.Boxes.clear();
    AnswerWriteBackWith(TMsgDlgBtn::mbYes);
    CutSetupWrite(72);
    {
        const TPowerWaitCancel Cancel(*this);
        ReadSetup();
    }
    ASSERT_EQ(WriteBackQuestions().size(), 1) << Dialogs.Texts().join("|").toStdString();
    PowerBack();
    Restart();
    Dialogs.Boxes.clear();
    Dialogs.OnShow = nullptr;

    ReadSetup();

    const QStringList Asked = WriteBackQuestions();
    ASSERT_EQ(Asked.size(), 1) << Dialogs.Texts().join("|").toStdString();
    EXPECT_TRUE(Asked[0].contains("were kept on 2026-01-02 01:11:31")) << Asked[0].toStdString();
    TKeptSettings Kept;
    ASSERT_TRUE(LoadKeptSettings(Manager->ESCrec(1).UniqueId, EscSettings().BootloaderRev(), Kept));
    EXPECT_EQ(Kept.KeptAt, FirstKept);
    EXPECT_EQ(Kept.Settings->_Eep_Name().trimmed(), PilotName);
}

INSTANTIATE_TEST_SUITE_P(EveryLine, KeptAnewTest,
                         testing::Combine(testing::Values(TEscLine::Bootloader, TEscLine::FourWay,
                                                          TEscLine::FlightCtrl),
                                          testing::Values(BeforeTheArea)),
                         LineAndCutName);

INSTANTIATE_TEST_SUITE_P(EveryLineCutOrWhole, KeptDeclinedTest,
                         testing::Combine(testing::Values(TEscLine::Bootloader, TEscLine::FourWay,
                                                          TEscLine::FlightCtrl),
                                          testing::Values(Cuts[0], BeforeTheArea)),
                         LineAndCutName);

// What is kept is the user's alone, and a kept file of any size but a section's is not read.
TEST_F(KeptSettingsTest, KeptFilesAreTheUsersAloneAndOneOfAnotherSizeIsNotRead) {
    StartEsc(TEscLine::Bootloader, Stored(EscSection("Front Left")));
    ASSERT_NO_FATAL_FAILURE(WriteSetupCutOff(Cuts[0]));
    const QStringList Files = KeptFiles();
    ASSERT_EQ(Files.size(), 1);
    const QString File = KeptFolder() + u'/' + Files[0];
    const auto Others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                        QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    EXPECT_EQ(QFileInfo(KeptFolder()).permissions() & Others, QFileDevice::Permissions());
    EXPECT_EQ(QFileInfo(File).permissions() & Others, QFileDevice::Permissions());

    // One byte more than a section: no section of ours, whatever its first 192 bytes say.
    QFile Kept(File);
    ASSERT_TRUE(Kept.open(QIODevice::Append));
    Kept.write("\0", 1);
    Kept.close();
    StartAgainAnsweringYes();
    ClearCommands();

    ReadSetup();

    ExpectNothingOfferedOrWritten();
}

// Settings that the program before this one kept from before a flash, in its own folder, are
// still given back, and from then on kept as every other kept file.
TEST_F(KeptSettingsTest, SettingsKeptByTheEarlierProgramAreGivenBack) {
    ASSERT_NO_FATAL_FAILURE(LeaveAFileOfTheEarlierProgram(TEscLine::Bootloader));
    StartAgainAnsweringYes();

    ReadSetup();

    ASSERT_EQ(WriteBackQuestions().size(), 1) << Dialogs.Texts().join("|").toStdString();
    ASSERT_NO_FATAL_FAILURE(ExpectPilotSettingsOnESC());
    EXPECT_TRUE(QDir(EarlierFolder()).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(KeptFiles().isEmpty()) << "read back whole: nothing stays kept";
}

// Two ESCs with one unique id on one connection (clone MCUs): neither gets its settings kept by
// that id, and settings kept for that id from before are offered to neither.
TEST_F(KeptSettingsTest, NothingIsKeptOrOfferedByAnIdTwoESCsShare) {
    StartEsc(TEscLine::FourWay, Stored(EscSection("Front Left")), 2);
    Manager->DoBtnCheckMultiESC(false, false);
    PumpUntilIdle();
    ASSERT_EQ(Manager->GetESCTargetsCount(), 2);
    ASSERT_NO_FATAL_FAILURE(WriteSetupCutOff(Cuts[0]));
    EXPECT_TRUE(KeptFiles().isEmpty());

    // Settings kept for the id while one of the two was alone on the line.
    QDir().mkpath(KeptFolder());
    TVorlek Alone;
    ASSERT_EQ(Alone.ReadSetupBytes(setup_builder::Bytes(EscSection("Alone")), false),
              _SetupReadSuccess);
    QByteArray Section;
    Alone.WriteSetupToString(Section);
    const QByteArray Id = Manager->ESCrec(2).UniqueId;
    ASSERT_FALSE(Id.isEmpty());
    PutFile(KeptFolder() + u'/' + QString::fromLatin1(Id.toHex()) + "-setup-write.bin", Section);
    StartAgainAnsweringYes();

    ReadSetup();

    EXPECT_TRUE(WriteBackQuestions().isEmpty()) << Dialogs.Texts().join("|").toStdString();
}

// Kept settings of another MCU are no settings for this ESC, however its section reads.
TEST_F(KeptSettingsTest, KeptSettingsOfAnotherMCUAreNotOffered) {
    StartEsc(TEscLine::Bootloader, Stored(EscSection("Front Left")));
    ASSERT_NO_FATAL_FAILURE(WriteSetupCutOff(Cuts[0]));
    const QString File = KeptFolder() + u'/' + KeptFiles().value(0);
    TVorlek Other;
    ASSERT_EQ(
        Other.ReadSetupBytes(
            setup_builder::Bytes(setup_builder::MakeSection(48, "TEST_TARGET", "AT32F421")), false),
        _SetupReadSuccess);
    QByteArray Section;
    Other.WriteSetupToString(Section);
    PutFile(File, Section);
    StartAgainAnsweringYes();
    ClearCommands();

    ReadSetup();

    ExpectNothingOfferedOrWritten();
}

}  // namespace
