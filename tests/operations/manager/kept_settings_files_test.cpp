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

class KeptFilesTest : public KeptLoggedTest, public testing::WithParamInterface<TEscLine> {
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

// Of a file kept before a flash and one kept by a settings write in one slot, the newer holds
// what the ESC is to get, whichever its kind. The older, a set the pilot put back by hand, is
// named by the read, outlives the newer's write-back and is offered at the next read after a new
// start.
TEST_P(KeptFilesTest, TheNewerOfTwoKeptFilesWinsAndTheOlderWaitsItsTurn) {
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
    EXPECT_EQ(Dialogs.Texts().filter(Older).size(), 1) << Said().toStdString();
    ASSERT_NO_FATAL_FAILURE(ExpectPilotSettingsOnESC());
    EXPECT_EQ(KeptFiles(), QStringList{QFileInfo(Older).fileName()}) << Said().toStdString();

    StartAgainAnsweringYes();
    ReadSetup();

    ASSERT_EQ(WriteBackQuestions().size(), 1) << Said().toStdString();
    EXPECT_TRUE(WriteBackQuestions()[0].contains("Older Flash")) << Said().toStdString();
    EXPECT_TRUE(KeptFiles().isEmpty()) << Said().toStdString();
}

// The pilot puts another set at the kept file's name while the read asks whether to write it
// back: the write-back forgets the set that was read, and the file now there stays.
TEST_P(KeptFilesTest, AWriteBackLeavesTheFileThePilotPutInItsPlace) {
    StartEsc(GetParam(), Stored(EscSection("Front Left")));
    ASSERT_NO_FATAL_FAILURE(WriteSetupCutOff(BeforeTheArea));
    ASSERT_EQ(KeptFiles().size(), 1);
    const QString File = KeptFolder() + u'/' + KeptFiles()[0];
    const QByteArray PutBack = KeptSectionOf(EscSection("Put Back"));
    StartAgainAnsweringYes();
    Dialogs.OnShow = [this, &File, &PutBack](const TMsgBoxRequest& Box) {
        if (!Box.Msg.contains(KeptQuestionMark))
            return;
        PutFile(File, PutBack);
        Dialogs.Press(TMsgDlgBtn::mbYes);
    };

    ReadSetup();

    ASSERT_EQ(WriteBackQuestions().size(), 1) << Said().toStdString();
    ASSERT_NO_FATAL_FAILURE(ExpectPilotSettingsOnESC());
    QFile There(File);
    ASSERT_TRUE(There.open(QIODevice::ReadOnly)) << Said().toStdString();
    // A read since may have noted the key it is proven to need after the section.
    EXPECT_EQ(There.readAll().left(PutBack.size()), PutBack);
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

class KeptFileOfOthersTest : public KeptLoggedTest,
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
// earlier file before it is taken over. A group write bit is refused like one for every user,
// also in the user's own group (0664 under umask 002), and the log names the chmod that makes the
// file the user's own.
struct TPlantedFile {
    const char* Name;
    bool Earlier;       // in the earlier program's folder, else in this program's
    mode_t Mode;        // of the file
    int Owner;          // another owner's id, or -1
    int Group;          // another group's id, or -1
    bool Link;          // a symbolic link to a file of the user's
    mode_t FolderMode;  // of the folder it is in
    bool Offered;
    const char* Mend = nullptr;  // the chmod the log names, where a write bit is refused
};

class PlantedKeptFileTest : public KeptLoggedTest,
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
    if (Case.Mend != nullptr)
        EXPECT_TRUE(
            LogTreeText(LogItems())
                .contains(
                    QStringLiteral("chmod %1 \"%2\"").arg(QString::fromLatin1(Case.Mend), Named)))
            << Said().toStdString();
    if (Case.Earlier)
        EXPECT_TRUE(QFileInfo(Named).exists() || QFileInfo(Named).isSymLink())
            << "a refused earlier file is left where it is";
}

INSTANTIATE_TEST_SUITE_P(
    EarlierAndOwnFolder, PlantedKeptFileTest,
    testing::Values(
        TPlantedFile{"EarlierItsGroupMayWrite", true, 0664, -1, -1, false, 0755, false, "g-w"},
        TPlantedFile{"EarlierInAnotherGroup", true, 0660, -1, 4242, false, 0755, false, "g-w"},
        TPlantedFile{"EarlierOthersMayWrite", true, 0602, -1, -1, false, 0755, false, "o-w"},
        TPlantedFile{"EarlierOfAnotherUser", true, 0600, 4242, -1, false, 0755, false},
        TPlantedFile{"EarlierLink", true, 0600, -1, -1, true, 0755, false},
        TPlantedFile{"OwnLink", false, 0600, -1, -1, true, 0700, false},
        TPlantedFile{"OwnFolderOthersMayWrite", false, 0600, -1, -1, false, 0777, false, "go-w"},
        TPlantedFile{"OwnFolderGroupMayWrite", false, 0600, -1, -1, false, 0770, false, "g-w"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// What writes, takes over and removes kept files keeps the reader's rules: the folder is judged
// first and left as it is when refused, files are created in it without following a link, and
// nothing is moved or removed by path alone.
class KeptWriterTest : public KeptLoggedTest, public testing::WithParamInterface<TEscLine> {
  protected:
    // The ESC reads whole as "Front Left"; its unique id.
    QByteArray ReadTheESC() {
        StartEsc(GetParam(), Stored(EscSection("Front Left")));
        ReadSetup();
        EXPECT_EQ(EscSettings().ReadSettingResult(), _SetupReadSuccess);
        return Manager->ESCrec(1).UniqueId;
    }
    static QString EarlierFolder() { return sSettingsDir + QStringLiteral("SettingsBeforeFlash"); }
    // The pilot's settings as the earlier program kept them for Id.
    static QString PlantEarlierFile(const QByteArray& Id) {
        TeeSetupVorlek32 Pilot = EscSection(PilotName.toLatin1());
        Pilot.Eep_Pgm_Beep_Strength = PilotBeepStrength;
        const QString File = EarlierFolder() + u'/' + QString::fromLatin1(Id.toHex()) + ".bin";
        EXPECT_TRUE(QDir().mkpath(EarlierFolder()));
        PutFile(File, KeptFilesTest::KeptSectionOf(Pilot));
        EXPECT_EQ(chmod(QFile::encodeName(File).constData(), 0600), 0);
        return File;
    }
    static QString KeptName(const QByteArray& Id, const char* Kind) {
        return KeptFolder() + u'/' + QString::fromLatin1(Id.toHex()) + "-" + Kind + ".bin";
    }
    static void Link(const QString& Target, const QString& At) {
        EXPECT_EQ(symlink(QFile::encodeName(Target).constData(), QFile::encodeName(At).constData()),
                  0);
    }
    // The folder Path, made where missing, with the mode Mode.
    static void MakeFolder(const QString& Path, mode_t Mode) {
        ASSERT_TRUE(QDir().mkpath(Path));
        ASSERT_EQ(chmod(QFile::encodeName(Path).constData(), Mode), 0);
    }
    static mode_t ModeOf(const QString& Path) {
        struct stat Info {};
        EXPECT_EQ(lstat(QFile::encodeName(Path).constData(), &Info), 0);
        return Info.st_mode & 07777;
    }
    void StartAgainAndRead() {
        StartAgainAnsweringYes();
        ClearCommands();
        LogClear();
        ReadSetup();
    }
};

// A kept folder others may write is refused, never made private: its file is not offered, an
// earlier file is not moved into it, and the log names the folder.
TEST_P(KeptWriterTest, AFolderOthersMayWriteIsLeftAsItIs) {
    const QByteArray Id = ReadTheESC();
    const QString Earlier = PlantEarlierFile(Id);
    ASSERT_TRUE(QDir().mkpath(KeptFolder()));
    TeeSetupVorlek32 Planted = EscSection("Planted");
    PutFile(KeptName(Id, "setup-write"), KeptFilesTest::KeptSectionOf(Planted));
    ASSERT_EQ(chmod(QFile::encodeName(KeptFolder()).constData(), 0777), 0);

    StartAgainAndRead();

    ExpectNothingOfferedOrWritten();
    EXPECT_EQ(ModeOf(KeptFolder()), 0777u);
    EXPECT_TRUE(QFile::exists(Earlier)) << "the earlier file stays where it is";
    EXPECT_TRUE(LogTreeText(LogItems()).contains(QStringLiteral("\"%1\"").arg(KeptFolder())))
        << Said().toStdString();
}

// A link planted at the kept file's name: a Write Setup keeps its settings in a file of its own
// in the folder; the link's target stays as it was.
TEST_P(KeptWriterTest, AWriteDoesNotWriteThroughALinkAtTheKeptFilesName) {
    const QByteArray Id = ReadTheESC();
    const QString Target = sSettingsDir + QStringLiteral("elsewhere.txt");
    PutFile(Target, "the user's own text\n");
    ASSERT_EQ(chmod(QFile::encodeName(Target).constData(), 0644), 0);
    ASSERT_NO_FATAL_FAILURE(MakeFolder(KeptFolder(), 0700));
    Link(Target, KeptName(Id, "setup-write"));
    WriteNamedCutOff(PilotName, 72);

    QFile Still(Target);
    ASSERT_TRUE(Still.open(QIODevice::ReadOnly));
    EXPECT_EQ(Still.readAll(), "the user's own text\n");
    EXPECT_EQ(ModeOf(Target), 0644u);
    EXPECT_FALSE(QFileInfo(KeptName(Id, "setup-write")).isSymLink()) << "a file of its own";
    PowerBack();
    StartAgainAndRead();
    ASSERT_EQ(WriteBackQuestions().size(), 1) << Said().toStdString();
    ASSERT_NO_FATAL_FAILURE(ExpectPilotSettingsOnESC());
}

// A dangling link where an earlier file is to be taken over: nothing is written where it points,
// the file is taken over into the folder and offered.
TEST_P(KeptWriterTest, ATakeOverDoesNotWriteThroughADanglingLink) {
    const QByteArray Id = ReadTheESC();
    const QString Earlier = PlantEarlierFile(Id);
    const QString Target = sSettingsDir + QStringLiteral("nowhere.bin");
    ASSERT_NO_FATAL_FAILURE(MakeFolder(KeptFolder(), 0700));
    Link(Target, KeptName(Id, "before-flash"));

    StartAgainAndRead();

    EXPECT_FALSE(QFileInfo::exists(Target)) << Said().toStdString();
    EXPECT_FALSE(QFile::exists(Earlier));
    ASSERT_EQ(WriteBackQuestions().size(), 1) << Said().toStdString();
    ASSERT_NO_FATAL_FAILURE(ExpectPilotSettingsOnESC());
}

// The kept folder is a link to another folder: nothing is moved through it, the earlier file
// stays where it is, and the log says it is a link.
TEST_P(KeptWriterTest, NothingIsMovedThroughAKeptFolderThatIsALink) {
    const QByteArray Id = ReadTheESC();
    const QString Earlier = PlantEarlierFile(Id);
    const QString Elsewhere = sSettingsDir + QStringLiteral("ElsewhereFolder");
    ASSERT_NO_FATAL_FAILURE(MakeFolder(Elsewhere, 0700));
    QDir(KeptFolder()).removeRecursively();
    Link(Elsewhere, KeptFolder());

    StartAgainAndRead();

    ExpectNothingOfferedOrWritten();
    EXPECT_TRUE(QFile::exists(Earlier));
    EXPECT_TRUE(QDir(Elsewhere).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    const QString Log = LogTreeText(LogItems());
    EXPECT_TRUE(Log.contains(QStringLiteral("\"%1\" is a symbolic link").arg(KeptFolder())))
        << Said().toStdString();
    EXPECT_FALSE(Log.contains("Not a directory")) << Said().toStdString();
}

// A kept folder others may write cannot hold the settings a write puts at stake: neither a Write
// Setup nor the Flash page's run starts, each says why and names the folder, and the ESC keeps
// what it holds.
TEST_P(KeptWriterTest, AWriteThatCannotKeepItsSettingsDoesNotStart) {
    ReadTheESC();
    ASSERT_NO_FATAL_FAILURE(MakeFolder(KeptFolder(), 0777));

    const QString Told = WriteSetupRefused();
    EXPECT_TRUE(Told.contains("only in memory")) << Said().toStdString();
    EXPECT_TRUE(Told.contains(QStringLiteral("chmod go-w \"%1\"").arg(KeptFolder())))
        << Said().toStdString();
    EXPECT_FALSE(Told.contains("ignored.)")) << Said().toStdString();
    const QString Results = FlashPageRunRefused();
    EXPECT_TRUE(Results.contains("only in memory")) << Results.toStdString();
    EXPECT_EQ(ModeOf(KeptFolder()), 0777u);
}

INSTANTIATE_TEST_SUITE_P(EveryLine, KeptWriterTest,
                         testing::Values(TEscLine::Bootloader, TEscLine::FourWay,
                                         TEscLine::FlightCtrl),
                         [](const auto& Info) { return EscLineName(Info.param); });

}  // namespace
