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

const QString NotTheKeyFileMark = QStringLiteral("kept under another key file");

// The log is on: what the reads say of a kept file is there.
class KeptFilesLoggedTest : public KeptSettingsTest {
  protected:
    KeptFilesLoggedTest() {
        LogSwitchOn();
        LogClear();
    }
    ~KeptFilesLoggedTest() override { LogSwitchOff(); }
};

class KeptFilesTest : public KeptFilesLoggedTest, public testing::WithParamInterface<TEscLine> {
  protected:
    QString KeyFile() const { return EscCipherKeyFilePath(sSettingsDir); }
    QString Said() const {
        return Dialogs.Texts().join("\n|\n") + "\n|\n" + LogTreeText(LogItems());
    }
    // The kept file of the given kind for the ESC's unique id: the one of the file kept for it,
    // else the one its read found.
    QString KeptFileOf(const char* Kind) const {
        const QString Id = KeptFiles().isEmpty()
                               ? QString::fromLatin1(Manager->ESCrec(1).UniqueId.toHex())
                               : KeptFiles()[0].section(u'-', 0, 0);
        return KeptFolder() + u'/' + Id + QStringLiteral("-%1.bin").arg(Kind);
    }
    // Settings named Name in the form a kept file holds them.
    static QByteArray KeptSection(const TeeSetupVorlek32& Section) {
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
    StartEsc(GetParam(), Stored(EscSection("Front Left")));
    ASSERT_NO_FATAL_FAILURE(WriteSetupCutOff(Cuts[2]));
    QFile Keys(KeyFile());
    ASSERT_TRUE(Keys.open(QIODevice::ReadOnly));
    const QByteArray Right = Keys.readAll();
    Keys.close();
    PutFile(KeyFile(), OtherKeyFileText());
    StartAgainAnsweringYes();
    ClearCommands();
    LogClear();

    ReadSetup();

    ExpectNothingOfferedOrWritten();
    EXPECT_FALSE(Said().contains("cut off in a settings write")) << Said().toStdString();
    EXPECT_TRUE(Said().contains(NotTheKeyFileMark)) << Said().toStdString();
    EXPECT_EQ(KeptFiles().size(), 1);

    PutFile(KeyFile(), Right);
    StartAgainAnsweringYes();
    ReadSetup();
    ASSERT_EQ(WriteBackQuestions().size(), 1) << Said().toStdString();
    ASSERT_NO_FATAL_FAILURE(ExpectPilotSettingsOnESC());
    EXPECT_TRUE(KeptFiles().isEmpty());
}

// A file the earlier version kept holds the section alone, without the digest of its key file:
// it is taken as kept under the key file loaded now, so an upgrade gives the settings back.
TEST_P(KeptFilesTest, AFileOfTheEarlierFormatIsGivenBack) {
    StartEsc(GetParam(), Stored(EscSection("Front Left")));
    ASSERT_NO_FATAL_FAILURE(WriteSetupCutOff(Cuts[0]));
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
    PutFile(Older, KeptSection(EscSection("Older Flash")));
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
            KeptSection(setup_builder::MakeSection(48, "TEST_TARGET", "AT32F421")));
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

}  // namespace
