// Kept settings are forgotten only by what was recorded of them: a write that never sends a
// command to the ESC keeps nothing of its own, a write-back keeps nothing a second time, a set
// whose key a later write proves is offered, not forgotten, and what the pilot does to the kept
// files on disk is what the next read after a Connect finds.

#include "operations/manager/kept_settings_fixture.h"

#include <QRegularExpression>

namespace {

class KeptRecordTest : public KeptLoggedTest {
  protected:
    static QString KeyFile() { return EscCipherKeyFilePath(sSettingsDir); }
    // The names of the settings kept on disk for ESC 1, read as a new start reads them.
    QStringList KeptNames() const {
        QStringList Names;
        for (const TKeptSettings& Set :
             LoadKeptSets(Manager->ESCrec(1).UniqueId, Manager->Vorlek_stored(1)->BootloaderRev()))
            Names << Set.Settings->_Eep_Name().trimmed();
        return Names;
    }
    // The window's Disconnect and Connect; an ESC on its own bootloader line is powered up again
    // to be signed on to.
    void Reconnect() {
        Manager->DoDisconnectInterface(false);
        PowerBack();
        ASSERT_TRUE(Manager->DoConnectInterface());
    }
    // With no key file, the ESC's settings area not enciphered, named Name.
    void StartPlainWithNoKeyFile(TEscLine ALine, const QByteArray& Name) {
        QFile::remove(KeyFile());
        StartEsc(ALine, setup_builder::Bytes(EscSection(Name)));
        ReadSetup();
        ASSERT_EQ(EscSettings().ReadSettingResult(), _SetupReadSuccess)
            << EscSettings().GetlastErrorMsg().toStdString();
    }
};

class KeptNoKeyFileTest : public KeptRecordTest, public testing::WithParamInterface<TEscLine> {};

// With no key file a Write Setup cannot encipher its section: it sends nothing and keeps nothing,
// however often it is tried, and once the key file is back the ESC takes the settings as usual.
TEST_P(KeptNoKeyFileTest, AWriteSetupThatSendsNothingKeepsNothing) {
    ASSERT_NO_FATAL_FAILURE(StartPlainWithNoKeyFile(GetParam(), "Front Left"));

    for (int Try = 1; Try <= 3; ++Try) {
        ClearCommands();
        WriteSetupOf(PilotName);
        EXPECT_EQ(EraseOrWriteCommands(), 0) << "try " << Try;
        EXPECT_TRUE(KeptFiles().isEmpty()) << "try " << Try << ": " << Said().toStdString();
        EXPECT_FALSE(Said().contains("no more can be kept")) << "try " << Try;
    }

    PutFile(KeyFile(), TestKeyFileText());
    ReadSetup();
    EXPECT_EQ(WriteSetupOf(PilotName), QStringLiteral("Write OK.")) << Said().toStdString();
    EXPECT_EQ(ReadAfresh(1)._Eep_Name().trimmed(), PilotName);
    EXPECT_TRUE(KeptFiles().isEmpty());
}

// The Flash page's run with Keep settings and no key file flashes the image and keeps the
// settings the ESC had, once: its write-back, which cannot encipher them, keeps nothing a second
// time. With the key file back, a Write Setup of other settings goes through, and the set that
// waited is not forgotten by the key that write proves: the next read after a Connect offers it.
TEST_P(KeptNoKeyFileTest, AFlashsWriteBackKeepsNothingASecondTimeAndTheWaitingSetIsOfferedLater) {
    ASSERT_NO_FATAL_FAILURE(StartPlainWithNoKeyFile(GetParam(), "Rear Right"));

    FlashPageRun(1, FirmwareImage(setup_builder::Bytes(EscSection("New Firmware"))), true);

    ASSERT_EQ(KeptFiles().size(), 1) << KeptFiles().join(", ").toStdString() << "\n"
                                     << Said().toStdString();
    EXPECT_EQ(KeptNames(), QStringList{"Rear Right"});
    ASSERT_EQ(ReadAfresh(1)._Eep_Name().trimmed(), "New Firmware");

    PutFile(KeyFile(), TestKeyFileText());
    Reconnect();
    ReadSetup();
    EXPECT_EQ(WriteSetupOf(QStringLiteral("Front Right")), QStringLiteral("Write OK."))
        << Said().toStdString();
    EXPECT_EQ(KeptNames(), QStringList{"Rear Right"}) << Said().toStdString();

    Reconnect();
    Dialogs.Boxes.clear();
    AnswerWriteBackWith(TMsgDlgBtn::mbYes);
    ReadSetup();

    ASSERT_EQ(WriteBackQuestions().size(), 1) << Said().toStdString();
    EXPECT_TRUE(WriteBackQuestions()[0].contains("Rear Right")) << Said().toStdString();
    EXPECT_EQ(ReadAfresh(1)._Eep_Name().trimmed(), "Rear Right");
    EXPECT_TRUE(KeptFiles().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(EveryLine, KeptNoKeyFileTest,
                         testing::Values(TEscLine::Bootloader, TEscLine::FourWay,
                                         TEscLine::FlightCtrl),
                         [](const auto& Info) { return EscLineName(Info.param); });

// The power goes before a Write Setup changed the area: the pilot's settings are kept, and the
// ESC reads whole as before. After a new start the pilot answers No to writing them back, and No
// to forgetting them.
class KeptDeclinedRecordTest : public KeptRecordTest {
  protected:
    void KeptAndDeclined() {
        StartEsc(TEscLine::Bootloader, Stored(EscSection("Front Left")));
        ASSERT_NO_FATAL_FAILURE(WriteSetupCutOff(BeforeTheArea));
        ASSERT_EQ(KeptFiles().size(), 1);
        StartAgainAnsweringYes();
        AnswerWriteBackWith(TMsgDlgBtn::mbNo);
        ReadSetup();
        ASSERT_EQ(WriteBackQuestions().size(), 1) << Said().toStdString();
        ASSERT_EQ(EscSettings()._Eep_Name().trimmed(), "Front Left");
        Dialogs.Boxes.clear();
    }
};

// A Write Setup keeps its own settings beside the declined ones and forgets only its own once
// they are read back: the declined set is offered again after the next Connect.
TEST_F(KeptDeclinedRecordTest, AWriteSetupForgetsOnlyItsOwnSet) {
    ASSERT_NO_FATAL_FAILURE(KeptAndDeclined());

    EXPECT_EQ(WriteSetupOf(QStringLiteral("Front Right")), QStringLiteral("Write OK."))
        << Said().toStdString();

    EXPECT_EQ(KeptNames(), QStringList{PilotName}) << Said().toStdString();
    Reconnect();
    Dialogs.Boxes.clear();
    AnswerWriteBackWith(TMsgDlgBtn::mbYes);
    ReadSetup();
    ASSERT_EQ(WriteBackQuestions().size(), 1) << Said().toStdString();
    ASSERT_NO_FATAL_FAILURE(ExpectPilotSettingsOnESC());
    EXPECT_TRUE(KeptFiles().isEmpty());
}

// The pilot removes the kept file while the program runs: the next read after a Connect asks
// nothing of it, and nothing writes it back from memory. A file put in its place is what that
// read offers.
TEST_F(KeptDeclinedRecordTest, WhatThePilotDoesToTheKeptFilesIsSeenAtTheNextReadAfterAConnect) {
    ASSERT_NO_FATAL_FAILURE(KeptAndDeclined());
    const QString File = KeptFolder() + u'/' + KeptFiles().value(0);
    ASSERT_TRUE(QFile::rename(File, sSettingsDir + QStringLiteral("aside.bin")));

    Reconnect();
    AnswerWriteBackWith(TMsgDlgBtn::mbNo);
    ReadSetup();

    EXPECT_TRUE(WriteBackQuestions().isEmpty()) << Said().toStdString();
    EXPECT_TRUE(KeptFiles().isEmpty()) << Said().toStdString();
    EXPECT_EQ(WriteSetupOf(QStringLiteral("Front Right")), QStringLiteral("Write OK."))
        << Said().toStdString();
    EXPECT_TRUE(KeptFiles().isEmpty()) << Said().toStdString();

    // Another set in its place.
    TKeptSettings Set;
    Set.Settings = std::make_unique<TVorlek>();
    ASSERT_EQ(Set.Settings->ReadSetupBytes(setup_builder::Bytes(EscSection("Planted")), false),
              _SetupReadSuccess);
    Set.Kind = TKeptKind::SetupWrite;
    Set.KeptAt = QDateTime::currentDateTime();
    Set.Key = {TKeptKeyForm::SetupKey, EscSetupKeyIdentity(sSettingsDir, false)};
    ASSERT_TRUE(StoreKeptSettings(Manager->ESCrec(1).UniqueId, Set).isEmpty());
    Reconnect();
    Dialogs.Boxes.clear();
    AnswerWriteBackWith(TMsgDlgBtn::mbNo);
    ReadSetup();
    ASSERT_EQ(WriteBackQuestions().size(), 1) << Said().toStdString();
    EXPECT_TRUE(WriteBackQuestions()[0].contains("Planted")) << Said().toStdString();
}

// A key file of keys that are neither the test keys nor the other ones.
QByteArray ThirdKeys() {
    QByteArray Text = "# a third set of keys\n\n";
    uint8_t Seed = 201;
    for (const auto& Entry : TestKeys())
        Text += QByteArray(Entry.first.c_str()) + "=" + KeyHex(TestKey(Seed++)) + "\n";
    return Text;
}

// Two sets are kept, each under another key (the test keys, and the other keys), and the ESC's
// firmware now has the keys of KeysAtTheRead, which the key file holds; the ESC is read.
class KeptTwoWaitingTest : public KeptRecordTest, public testing::WithParamInterface<TEscLine> {
  protected:
    void TwoSetsWait(const QByteArray& KeysAtTheRead = ThirdKeys()) {
        StartEsc(GetParam(), Stored(EscSection("Front Left")));
        ASSERT_NO_FATAL_FAILURE(WriteSetupCutOff(BeforeTheArea));
        PutFile(KeyFile(), OtherKeyFileText());
        SetFlash(EscSetupAt, Stored(EscSection("Front Left")));
        PowerBack();
        Restart();
        ReadSetup();
        ASSERT_EQ(EscSettings().ReadSettingResult(), _SetupReadSuccess);
        WriteNamedCutOff(QStringLiteral("Front Right"), 72);
        ASSERT_EQ(KeptFiles().size(), 2);
        PutFile(KeyFile(), KeysAtTheRead);
        SetFlash(EscSetupAt, Stored(EscSection("Front Left")));
        PowerBack();
        Restart();
        Dialogs.Boxes.clear();
        LogClear();
        ReadSetup();
        ASSERT_EQ(EscSettings().ReadSettingResult(), _SetupReadSuccess);
    }
    QStringList Files() const {
        QStringList Paths;
        for (const QString& Name : KeptFiles())
            Paths << KeptFolder() + u'/' + Name;
        return Paths;
    }
};

const QRegularExpression TwiceNamed(QStringLiteral("(ESC#\\d+): \\1:"));

// How often Text says What.
qsizetype Times(const QString& Text, const char* What) {
    return Text.count(QLatin1String(What), Qt::CaseInsensitive);
}

// The ESC's firmware now has a third key: the read tells of both sets, each with what it needs,
// and the refused Write Setup and Flash page run say once which ESC, that they did not start and
// why, and how the pilot forgets a set.
TEST_P(KeptTwoWaitingTest, TheReadTellsOfBothAndTheRefusalsSayWhatHappenedOnce) {
    ASSERT_NO_FATAL_FAILURE(TwoSetsWait());
    const QStringList Warnings = Dialogs.Texts().filter("kept for this ESC");
    ASSERT_EQ(Warnings.size(), 1) << Said().toStdString();
    for (const QString& File : Files())
        EXPECT_TRUE(Warnings[0].contains(File)) << Warnings[0].toStdString();
    EXPECT_TRUE(Warnings[0].contains(PilotName)) << Warnings[0].toStdString();
    EXPECT_TRUE(Warnings[0].contains("Front Right")) << Warnings[0].toStdString();

    const QString Told = WriteSetupRefused();
    EXPECT_FALSE(Told.contains(TwiceNamed)) << Told.toStdString();
    EXPECT_FALSE(Told.contains("Put back the key file they were kept with")) << Told.toStdString();
    EXPECT_EQ(Times(Told, "not started"), 1) << Told.toStdString();
    EXPECT_EQ(Times(Told, "as it was"), 1) << Told.toStdString();
    for (const QString& File : Files())
        EXPECT_TRUE(Told.contains(File)) << Told.toStdString();

    const QString Results = FlashPageRunRefused();
    const QString Summary = Dialogs.Texts().value(Dialogs.Texts().size() - 1);
    EXPECT_FALSE(Results.contains(TwiceNamed)) << Results.toStdString();
    EXPECT_FALSE(Summary.contains("failed in")) << Summary.toStdString();
    EXPECT_TRUE(Summary.contains("Flash not started")) << Summary.toStdString();
    EXPECT_EQ(Times(Summary, "not started"), 1) << Summary.toStdString();
    EXPECT_EQ(Times(Summary, "as it was"), 1) << Summary.toStdString();
    EXPECT_FALSE(Summary.contains("propellers")) << Summary.toStdString();
    EXPECT_EQ(KeptFiles().size(), 2);

    // The main window's Flash says the same of a flash it did not start.
    const QString Window = WindowFlashRefused();
    EXPECT_FALSE(Window.contains(TwiceNamed)) << Window.toStdString();
    EXPECT_FALSE(Window.contains("failed in")) << Window.toStdString();
    EXPECT_TRUE(Window.contains("Flash not started")) << Window.toStdString();
    EXPECT_EQ(Times(Window, "not started"), 1) << Window.toStdString();
    EXPECT_EQ(Times(Window, "as it was"), 1) << Window.toStdString();
    EXPECT_EQ(Dialogs.Texts().size(), 1) << Window.toStdString();
    EXPECT_FALSE(Window.contains("propellers")) << Window.toStdString();
    EXPECT_EQ(KeptFiles().size(), 2);
}

// The key file of the first set is back: the read offers that set and asks whether to forget it,
// and in the same read tells of the other, when it was kept and which key it waits for.
TEST_P(KeptTwoWaitingTest, TheReadThatOffersOneSetTellsOfTheOther) {
    ASSERT_NO_FATAL_FAILURE(TwoSetsWait(TestKeyFileText()));

    ASSERT_EQ(WriteBackQuestions().size(), 1) << Said().toStdString();
    EXPECT_TRUE(WriteBackQuestions()[0].contains(PilotName)) << Said().toStdString();
    EXPECT_EQ(Dialogs.Texts().filter("forget the kept settings").size(), 1) << Said().toStdString();
    const QStringList Other = Dialogs.Texts().filter("Front Right");
    ASSERT_EQ(Other.size(), 1) << Said().toStdString();
    const QString KeptOn =
        QFileInfo(Files().filter("-2-").value(0)).lastModified().toString(KeptAtFormat);
    EXPECT_TRUE(Other[0].contains(KeptOn)) << KeptOn.toStdString() << "\n"
                                           << Other[0].toStdString();
    EXPECT_TRUE(Other[0].contains("KeyXteaSetup")) << Other[0].toStdString();
    EXPECT_EQ(KeptFiles().size(), 2);
}

INSTANTIATE_TEST_SUITE_P(EveryLine, KeptTwoWaitingTest,
                         testing::Values(TEscLine::Bootloader, TEscLine::FourWay,
                                         TEscLine::FlightCtrl),
                         [](const auto& Info) { return EscLineName(Info.param); });

// Two ESCs behind the 4-way adapter or the flight controller; ESC#2 keeps two sets, each under
// another key (the test keys, and the other keys).
class KeptTwoForESC2Test : public KeptRecordTest, public testing::WithParamInterface<TEscLine> {
  protected:
    // Every ESC's area holds its settings enciphered with the keys of KeyFileText, which the key
    // file holds; ESC#2 is called Front Left. The program starts again.
    void KeysAre(const QByteArray& KeyFileText) {
        PutFile(KeyFile(), KeyFileText);
        Engine().SetFlash(0, EscSetupAt, Stored(EscSection(MotorName(1))));
        Engine().SetFlash(1, EscSetupAt, Stored(EscSection("Front Left")));
        PowerBack();
        Restart();
        Dialogs.Boxes.clear();
    }
    void TwoSetsKept() {
        ASSERT_NO_FATAL_FAILURE(StartEscs(GetParam(), 2));
        MakeMaster(2);
        ASSERT_NO_FATAL_FAILURE(WriteSetupCutOff(BeforeTheArea));
        KeysAre(OtherKeyFileText());
        ASSERT_NO_FATAL_FAILURE(Check());
        MakeMaster(2);
        ReadSetup();
        WriteNamedCutOff(QStringLiteral("Front Right"), 72);
        ASSERT_EQ(KeptFiles().size(), 2);
    }
};

// The key file of the first set is back: the Check offers that set for ESC#2 and asks whether to
// forget it, and tells of the other set in the same Check.
TEST_P(KeptTwoForESC2Test, TheCheckThatOffersOneSetTellsOfTheOther) {
    ASSERT_NO_FATAL_FAILURE(TwoSetsKept());
    KeysAre(TestKeyFileText());

    ASSERT_NO_FATAL_FAILURE(Check());

    ASSERT_EQ(WriteBackQuestions().size(), 1) << Said().toStdString();
    EXPECT_TRUE(WriteBackQuestions()[0].startsWith("ESC#2: ")) << Said().toStdString();
    EXPECT_TRUE(WriteBackQuestions()[0].contains(PilotName)) << Said().toStdString();
    EXPECT_EQ(Dialogs.Texts().filter("forget the kept settings").size(), 1) << Said().toStdString();
    const QStringList Other = Dialogs.Texts().filter("Front Right");
    ASSERT_EQ(Other.size(), 1) << Said().toStdString();
    EXPECT_TRUE(Other[0].contains("ESC#2")) << Other[0].toStdString();
    EXPECT_TRUE(Other[0].contains("KeyXteaSetup")) << Other[0].toStdString();
    EXPECT_EQ(KeptFiles().size(), 2);
}

INSTANTIATE_TEST_SUITE_P(MultiEscLines, KeptTwoForESC2Test,
                         testing::Values(TEscLine::FourWay, TEscLine::FlightCtrl),
                         [](const auto& Info) { return EscLineName(Info.param); });

// A settings area no key deciphers while settings are kept for the ESC: the read says which set
// is kept and from when, and that the area does not read; it does not guess how the area was cut.
TEST_F(KeptRecordTest, AnUndecipheredAreaWithSettingsKeptSaysWhatIsKnown) {
    StartEsc(TEscLine::Bootloader, Stored(EscSection("Front Left")));
    ASSERT_NO_FATAL_FAILURE(WriteSetupCutOff(Cuts[7]));
    ASSERT_EQ(KeptFiles().size(), 1);
    const QString KeptOn = QFileInfo(KeptFolder() + u'/' + KeptFiles()[0])
                               .lastModified()
                               .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    PowerBack();
    Restart();
    Dialogs.Boxes.clear();
    LogClear();

    ReadSetup();

    ASSERT_EQ(EscSettings().ReadSettingResult(), _SetupReadFailed)
        << EscSettings().GetlastErrorMsg().toStdString();
    const QString Told = EscSettings().GetlastErrorMsg();
    EXPECT_FALSE(Told.contains("cut off in a settings write")) << Told.toStdString();
    EXPECT_TRUE(Told.contains("does not read")) << Told.toStdString();
    EXPECT_TRUE(Told.contains(KeptOn)) << Told.toStdString();
    EXPECT_TRUE(Told.contains(PilotName)) << Told.toStdString();
}

}  // namespace
