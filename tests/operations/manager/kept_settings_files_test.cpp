// What a kept file may say about the ESC it names: which key file its settings were kept under,
// which bootloader revision reads them, which of two files for one ESC is the newer, whether it
// fits the ESC at all, and whether it is the user's alone. Settings go back only where all of it
// holds; a file that does not fit never stops the ESC's current settings from being kept.

#include "operations/manager/kept_settings_fixture.h"

#include "foundation/log_tree_text.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <tuple>

namespace {

const QString NotTheKeyFileMark = QStringLiteral("were kept when the key file held another");

// The log is on: what the reads say of a kept file is there.
class KeptFilesLoggedTest : public KeptSettingsTest {
  protected:
    KeptFilesLoggedTest() {
        LogSwitchOn();
        LogClear();
    }
    ~KeptFilesLoggedTest() override { LogSwitchOff(); }
    QString Said() const {
        return Dialogs.Texts().join("\n|\n") + "\n|\n" + LogTreeText(LogItems());
    }
};

class KeptFilesTest : public KeptFilesLoggedTest, public testing::WithParamInterface<TEscLine> {
  protected:
    QString KeyFile() const { return EscCipherKeyFilePath(sSettingsDir); }
    // The kept file of the given kind for the ESC's unique id: the one of the file kept for it,
    // else the one its read found.
    QString KeptFileOf(const char* Kind) const {
        const QString Id = KeptFiles().isEmpty()
                               ? QString::fromLatin1(Manager->ESCrec(1).UniqueId.toHex())
                               : KeptFiles()[0].section(u'-', 0, 0);
        return KeptFolder() + u'/' + Id + QStringLiteral("-%1.bin").arg(Kind);
    }

  public:
    // Settings named Name in the form a kept file holds them.
    static QByteArray KeptSectionOf(const TeeSetupVorlek32& Section) {
        TVorlek Settings;
        EXPECT_EQ(Settings.ReadSetupBytes(setup_builder::Bytes(Section), false), _SetupReadSuccess);
        QByteArray Bytes;
        Settings.WriteSetupToString(Bytes);
        return Bytes;
    }
};

// Settings kept under one key file go back only under that key file: with a key file of other
// keys loaded, a section no key deciphers is no cut write, nothing is offered or written, and the
// read names the key file the settings need; with that key file back they are offered again.
TEST_P(KeptFilesTest, KeptSettingsGoBackOnlyUnderTheKeyFileTheyWereKeptUnder) {
    ReadSetupUnderOtherKeysAfterACut(GetParam(), {});

    ExpectNothingOfferedOrWritten();
    EXPECT_FALSE(Said().contains("cut off in a settings write")) << Said().toStdString();
    EXPECT_TRUE(Said().contains(NotTheKeyFileMark)) << Said().toStdString();
    EXPECT_EQ(KeptFiles().size(), 1);

    PutFile(KeyFile(), TestKeyFileText());
    StartAgainAnsweringYes();
    ReadSetup();
    ASSERT_EQ(WriteBackQuestions().size(), 1) << Said().toStdString();
    ASSERT_NO_FATAL_FAILURE(ExpectPilotSettingsOnESC());
    EXPECT_TRUE(KeptFiles().isEmpty());
}

// A file the earlier version kept holds the section alone, without the digest of its key file:
// where the ESC's own settings read with the key file loaded now, it is taken as kept under that
// key file, so an upgrade gives the settings back. (An erased area proves no key: see
// KeptUnnotedOverAnErasedAreaTest.)
TEST_P(KeptFilesTest, AFileOfTheEarlierFormatIsGivenBack) {
    StartEsc(GetParam(), Stored(EscSection("Front Left")));
    ASSERT_NO_FATAL_FAILURE(WriteSetupCutOff(BeforeTheArea));
    ASSERT_EQ(KeptFiles().size(), 1);
    const QString File = KeptFolder() + u'/' + KeptFiles()[0];
    QFile Kept(File);
    ASSERT_TRUE(Kept.open(QIODevice::ReadOnly));
    const QByteArray Section = Kept.read(SetupSectionSize);
    Kept.close();
    PutFile(File, Section);
    StartAgainAnsweringYes();

    ReadSetup();

    ASSERT_EQ(WriteBackQuestions().size(), 1) << Said().toStdString();
    ASSERT_NO_FATAL_FAILURE(ExpectPilotSettingsOnESC());
}

// Of a file kept before a flash and one kept by a settings write for one ESC, the newer holds
// what the ESC is to get, whichever its kind.
TEST_P(KeptFilesTest, TheNewerOfTwoKeptFilesWins) {
    StartEsc(GetParam(), Stored(EscSection("Front Left")));
    ASSERT_NO_FATAL_FAILURE(WriteSetupCutOff(Cuts[0]));
    const QString Older = KeptFileOf("before-flash");
    PutFile(Older, KeptSectionOf(EscSection("Older Flash")));
    QFile OlderFile(Older);
    ASSERT_TRUE(OlderFile.open(QIODevice::ReadWrite));
    ASSERT_TRUE(OlderFile.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                                      QFileDevice::FileModificationTime));
    OlderFile.close();
    StartAgainAnsweringYes();

    ReadSetup();

    ASSERT_EQ(WriteBackQuestions().size(), 1) << Said().toStdString();
    ASSERT_NO_FATAL_FAILURE(ExpectPilotSettingsOnESC());
    EXPECT_TRUE(KeptFiles().isEmpty());
}

// A kept file of another MCU is no settings of this ESC: it is told once in a connection, not at
// every read, and a flash with Keep settings keeps the settings the ESC has now in its place.
TEST_P(KeptFilesTest, AFileOfAnotherMCUDoesNotStopTheCurrentSettingsBeingKept) {
    TeeSetupVorlek32 Older = setup_builder::MakeSection(46);
    setup_builder::PutText(Older.Eep_Name, "Front Left", ' ');
    Older.Eep_Pgm_Beep_Strength = PilotBeepStrength;
    StartEsc(GetParam(), Stored(Older));
    ReadSetup();
    ASSERT_EQ(EscSettings().ReadSettingResult(), _SetupReadSuccess);
    QDir().mkpath(KeptFolder());
    PutFile(KeptFileOf("setup-write"),
            KeptSectionOf(setup_builder::MakeSection(48, "TEST_TARGET", "AT32F421")));
    LogClear();
    ReadSetup();
    ReadSetup();
    EXPECT_EQ(Said().count("name another MCU"), 1) << Said().toStdString();

    ASSERT_NO_FATAL_FAILURE(FlashLosingPowerBeforeTheWriteBack(
        FirmwareImage(Stored(EscSection("New Firmware", "TEST_TARGET", 0)))));
    AnswerWriteBackWith(TMsgDlgBtn::mbYes);

    ReadSetup();

    ASSERT_EQ(WriteBackQuestions().size(), 1) << Said().toStdString();
    ASSERT_TRUE(Manager->DoConnectDevice(false, 0));
    ASSERT_TRUE(Manager->ReadDeviceSetupSection(false));
    EXPECT_EQ(EscSettings()._Eep_Name().trimmed(), "Front Left");
    EXPECT_EQ(EscSettings()._Eep_Pgm_Beep_Strength(), PilotBeepStrength);
}

// A bootloader below revision 107 bounds the PWM frequencies by the fixed range, not by the
// section's own: kept settings are read with the ESC's revision, so a frequency the pilot set in
// that range goes back as it was set. (The 4-way ESCs' bootloader is of revision 102.)
TEST_P(KeptFilesTest, KeptSettingsAreReadWithTheESCsBootloaderRevision) {
    if (GetParam() == TEscLine::Bootloader)
        GTEST_SKIP() << "the simulated bootloader line reports no revision below 107";
    TeeSetupVorlek32 Section = EscSection("Front Left");
    Section.Eep_Hw_Pwm_Freq_Min = 24;
    Section.Eep_Pgm_Pwm_Frequency = 16;
    Section.Eep_Pgm_Pwm_Frequency_Hi = 16;
    StartEsc(GetParam(), Stored(Section));
    ASSERT_NO_FATAL_FAILURE(WriteSetupCutOff(Cuts[0]));
    StartAgainAnsweringYes();

    ReadSetup();

    ASSERT_EQ(WriteBackQuestions().size(), 1) << Said().toStdString();
    ASSERT_NO_FATAL_FAILURE(ExpectPilotSettingsOnESC());
    EXPECT_EQ(EscSettings().BootloaderRev(), 102);
    EXPECT_EQ(EscSettings().GetParameterValue(Eep_Pgm_Pwm_Frequency_Lo_ID), 16);
    EXPECT_EQ(EscSettings().GetParameterValue(Eep_Pgm_Pwm_Frequency_Hi_ID), 16);
}

INSTANTIATE_TEST_SUITE_P(EveryLine, KeptFilesTest,
                         testing::Values(TEscLine::Bootloader, TEscLine::FourWay,
                                         TEscLine::FlightCtrl),
                         [](const auto& Info) { return EscLineName(Info.param); });

// A kept file that others may write, or that another user owns, is not the user's alone: it is
// not offered, and the log names it.
struct TNotOwnFile {
    const char* Name;
    mode_t Mode;
    bool OtherOwner;
};

class KeptFileOfOthersTest : public KeptFilesLoggedTest,
                             public testing::WithParamInterface<TNotOwnFile> {};

TEST_P(KeptFileOfOthersTest, IsNotOfferedAndIsNamedInTheLog) {
    const TNotOwnFile& Case = GetParam();
    if (Case.OtherOwner && geteuid() != 0)
        GTEST_SKIP() << "only root can give a file to another user";
    StartEsc(TEscLine::Bootloader, Stored(EscSection("Front Left")));
    ASSERT_NO_FATAL_FAILURE(WriteSetupCutOff(Cuts[0]));
    ASSERT_EQ(KeptFiles().size(), 1);
    const QString File = KeptFolder() + u'/' + KeptFiles()[0];
    const QByteArray Path = QFile::encodeName(File);
    ASSERT_EQ(chmod(Path.constData(), Case.Mode), 0);
    if (Case.OtherOwner)
        ASSERT_EQ(chown(Path.constData(), 4242, 4242), 0);
    StartAgainAnsweringYes();
    ClearCommands();
    LogClear();

    ReadSetup();

    ExpectNothingOfferedOrWritten();
    EXPECT_TRUE(LogTreeText(LogItems()).contains(File)) << LogTreeText(LogItems()).toStdString();
}

INSTANTIATE_TEST_SUITE_P(ModesAndOwners, KeptFileOfOthersTest,
                         testing::Values(TNotOwnFile{"GroupMayWrite", 0620, false},
                                         TNotOwnFile{"OthersMayWrite", 0602, false},
                                         TNotOwnFile{"EveryoneMayWrite", 0666, false},
                                         TNotOwnFile{"AnotherUsersFile", 0600, true}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// A kept file of this program's folder or of the earlier program's is taken only where the user
// alone could have written it and its folder: judged as opened, without following a link, and an
// earlier file before it is taken over. The earlier program made its files under the user's
// umask: a group write bit in the user's private group (0664 under umask 002) leaves it the
// user's own.
struct TPlantedFile {
    const char* Name;
    bool Earlier;       // in the earlier program's folder, else in this program's
    mode_t Mode;        // of the file
    int Owner;          // another owner's id, or -1
    int Group;          // another group's id, or -1
    bool Link;          // a symbolic link to a file of the user's
    mode_t FolderMode;  // of the folder it is in
    bool Offered;
};

class PlantedKeptFileTest : public KeptFilesLoggedTest,
                            public testing::WithParamInterface<TPlantedFile> {
  protected:
    // Plants the pilot's settings, in the earliest form, where Case says; the file's path.
    QString Plant(const TPlantedFile& Case, const QByteArray& Id) {
        const QString Folder =
            Case.Earlier ? sSettingsDir + QStringLiteral("SettingsBeforeFlash") : KeptFolder();
        const QString Name =
            QString::fromLatin1(Id.toHex()) +
            (Case.Earlier ? QStringLiteral(".bin") : QStringLiteral("-setup-write.bin"));
        const QString File = Folder + u'/' + Name;
        EXPECT_TRUE(QDir().mkpath(Folder));
        TeeSetupVorlek32 Pilot = EscSection(PilotName.toLatin1());
        Pilot.Eep_Pgm_Beep_Strength = PilotBeepStrength;
        const QString Planted = Case.Link ? sSettingsDir + QStringLiteral("elsewhere.bin") : File;
        PutFile(Planted, KeptFilesTest::KeptSectionOf(Pilot));
        const QByteArray Path = QFile::encodeName(Planted);
        EXPECT_EQ(chmod(Path.constData(), Case.Mode), 0);
        if (Case.Owner >= 0 || Case.Group >= 0)
            EXPECT_EQ(chown(Path.constData(), static_cast<uid_t>(Case.Owner),
                            static_cast<gid_t>(Case.Group)),
                      0);
        if (Case.Link)
            EXPECT_EQ(symlink(Path.constData(), QFile::encodeName(File).constData()), 0);
        EXPECT_EQ(chmod(QFile::encodeName(Folder).constData(), Case.FolderMode), 0);
        // A folder others may write is refused as a whole: the log names the folder.
        return (Case.FolderMode & (S_IWGRP | S_IWOTH)) != 0 ? Folder : File;
    }
};

TEST_P(PlantedKeptFileTest, IsOfferedOnlyWhereTheUserAloneCouldHaveWrittenIt) {
    const TPlantedFile& Case = GetParam();
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can give a file to another user or to the user's own group";
    StartEsc(TEscLine::Bootloader, Stored(EscSection("Front Left")));
    ReadSetup();
    ASSERT_EQ(EscSettings().ReadSettingResult(), _SetupReadSuccess);
    const QString Named = Plant(Case, Manager->ESCrec(1).UniqueId);
    StartAgainAnsweringYes();
    ClearCommands();
    LogClear();

    ReadSetup();

    if (Case.Offered) {
        ASSERT_EQ(WriteBackQuestions().size(), 1) << Said().toStdString();
        ASSERT_NO_FATAL_FAILURE(ExpectPilotSettingsOnESC());
        return;
    }
    ExpectNothingOfferedOrWritten();
    EXPECT_TRUE(LogTreeText(LogItems()).contains(QStringLiteral("\"%1\"").arg(Named)))
        << Said().toStdString();
    if (Case.Earlier)
        EXPECT_TRUE(QFileInfo(Named).exists() || QFileInfo(Named).isSymLink())
            << "a refused earlier file is left where it is";
}

INSTANTIATE_TEST_SUITE_P(
    EarlierAndOwnFolder, PlantedKeptFileTest,
    testing::Values(
        TPlantedFile{"EarlierInThePrivateGroup", true, 0664, -1, -1, false, 0755, true},
        TPlantedFile{"EarlierInAnotherGroup", true, 0660, -1, 4242, false, 0755, false},
        TPlantedFile{"EarlierOthersMayWrite", true, 0602, -1, -1, false, 0755, false},
        TPlantedFile{"EarlierOfAnotherUser", true, 0600, 4242, -1, false, 0755, false},
        TPlantedFile{"EarlierLink", true, 0600, -1, -1, true, 0755, false},
        TPlantedFile{"OwnLink", false, 0600, -1, -1, true, 0700, false},
        TPlantedFile{"OwnFolderOthersMayWrite", false, 0600, -1, -1, false, 0777, false},
        TPlantedFile{"OwnFolderGroupMayWrite", false, 0600, -1, -1, false, 0770, false}),
    [](const auto& Info) { return std::string(Info.param.Name); });

}  // namespace
