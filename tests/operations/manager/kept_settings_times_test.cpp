// A kept set is known by the time its file holds, and a file system may keep a coarser time than
// the program's clock (a FAT stick, where a pilot may keep a portable copy of the program, keeps
// even seconds) or refuse to set one: every forget still takes the file it recorded, so a later
// write finds a free slot, and a time that cannot be carried over leaves the file where it was and
// says why. A read that finds the ESC already holding a kept set, or a flash into firmware that
// holds it, forgets it and says so.

#include "operations/manager/kept_settings_fixture.h"

#include "foundation/store/users_own_file.h"

#include <cstring>
#include <string>

namespace {

// A file system under the kept settings, as the test's file system plays it.
struct TFileSystem {
    const char* Name;
    std::function<QDateTime(const QDateTime&)> Kept;  // empty: the test's own times
    bool TimeRefused = false;
};

void PrintTo(const TFileSystem& FileSystem, std::ostream* Out) {
    *Out << FileSystem.Name;
}

// Each time in Unit milliseconds, rounded down or up.
std::function<QDateTime(const QDateTime&)> TimesIn(qint64 Unit, bool Up) {
    return [Unit, Up](const QDateTime& Time) {
        const qint64 Ms = Time.toMSecsSinceEpoch();
        const qint64 Down = Ms - Ms % Unit;
        return QDateTime::fromMSecsSinceEpoch(Up && Down != Ms ? Down + Unit : Down);
    };
}

const TFileSystem FileSystems[] = {
    {"WholeSeconds", TimesIn(1000, false)},
    // FAT, as Linux keeps it: a set kept at an odd second holds the second before.
    {"EvenSecondsDown", TimesIn(2000, false)},
    {"EvenSecondsUp", TimesIn(2000, true)},
    {"TimeRefused", {}, true},
};

// The file system of the test's settings folder plays FileSystem while this lives.
class TFileSystemScope {
  public:
    explicit TFileSystemScope(const TFileSystem& FileSystem) {
        UsersOwnFileTesting::SetFileSystemTimes(FileSystem.Kept);
        UsersOwnFileTesting::SetTimeRefused(FileSystem.TimeRefused);
    }
    ~TFileSystemScope() {
        UsersOwnFileTesting::SetFileSystemTimes({});
        UsersOwnFileTesting::SetTimeRefused(false);
    }
    TFileSystemScope(const TFileSystemScope&) = delete;
    TFileSystemScope& operator=(const TFileSystemScope&) = delete;
};

class KeptTimesTest : public KeptLoggedTest {
  protected:
    // The pilot's write of the page, named Name, gets Bytes of the section into the flash (none:
    // PowerGoesFirst) when the power goes; the power comes back, and the ESC is read in the same
    // session with Answer to the write-back question and Yes to the question that forgets.
    void CutAndReadAnswering(const QString& Name, int Bytes, TMsgDlgBtn Answer) {
        ReadSetup();
        WriteNamedCutOff(Name, Bytes);
        ASSERT_EQ(KeptFiles().size(), 1) << Said().toStdString();
        PowerBack();
        Dialogs.Boxes.clear();
        Dialogs.OnShow = [this, Answer](const TMsgBoxRequest& Box) {
            if (Box.Msg.contains(KeptQuestionMark))
                Dialogs.Press(Answer);
            else if (Box.Msg.contains(ForgetQuestionMark))
                Dialogs.Press(TMsgDlgBtn::mbYes);
        };
        ReadSetup();
        Dialogs.OnShow = nullptr;
    }

    static inline const QString ForgetQuestionMark = QStringLiteral("forget the kept settings");
    static inline const QString HeldWholeMark = QStringLiteral("the ESC already holds them whole");
    static inline const QString NoSlotMark = QStringLiteral("no more can be kept");
};

class KeptOnFileSystemTest : public KeptTimesTest,
                             public testing::WithParamInterface<TFileSystem> {};

// Every way a set is forgotten in the session that kept it takes its file: a Write Setup read
// back whole, a flash's write-back, the write-back question's Yes, the forget question's Yes and
// a read that finds the ESC holding the set. No file stays behind to take a slot, so writes after
// them all are kept and go through.
TEST_P(KeptOnFileSystemTest, EveryForgetTakesItsFileAndLaterWritesFindASlot) {
    StartEsc(TEscLine::FourWay, Stored(EscSection("Front Left")));
    ReadSetup();
    const TFileSystemScope FileSystem(GetParam());

    for (const QString Name : {"Front Right", "Rear Left", "Rear Right"}) {
        EXPECT_EQ(WriteSetupOf(Name), QStringLiteral("Write OK.")) << Said().toStdString();
        EXPECT_TRUE(KeptFiles().isEmpty()) << "after the Write Setup of " << Name.toStdString()
                                           << ": " << KeptFiles().join(", ").toStdString();
    }

    EXPECT_TRUE(
        FlashPageRun(1, FirmwareImage(Stored(EscSection("New Firmware", "TEST_TARGET", 0))), true))
        << Said().toStdString();
    EXPECT_EQ(ReadAfresh(1)._Eep_Name().trimmed(), "Rear Right");
    EXPECT_TRUE(KeptFiles().isEmpty())
        << "after the flash: " << KeptFiles().join(", ").toStdString();

    EXPECT_FALSE(Said().contains(HeldWholeMark))
        << "each set went by its own record: " << Said().toStdString();

    ASSERT_NO_FATAL_FAILURE(CutAndReadAnswering(PilotName, PowerGoesFirst, TMsgDlgBtn::mbYes));
    ASSERT_NO_FATAL_FAILURE(ExpectPilotSettingsOnESC());
    EXPECT_TRUE(KeptFiles().isEmpty())
        << "after the write-back: " << KeptFiles().join(", ").toStdString();

    ASSERT_NO_FATAL_FAILURE(
        CutAndReadAnswering(QStringLiteral("Front Left"), PowerGoesFirst, TMsgDlgBtn::mbNo));
    EXPECT_EQ(Dialogs.Texts().filter(ForgetQuestionMark).size(), 1) << Said().toStdString();
    EXPECT_TRUE(KeptFiles().isEmpty())
        << "after Yes to forget: " << KeptFiles().join(", ").toStdString();

    // The whole section went in before the power went: the ESC holds the set kept.
    const int WholeSection = static_cast<int>(Stored(EscSection("Rear Left")).size());
    ASSERT_NO_FATAL_FAILURE(
        CutAndReadAnswering(QStringLiteral("Rear Left"), WholeSection, TMsgDlgBtn::mbNo));
    EXPECT_TRUE(WriteBackQuestions().isEmpty()) << Said().toStdString();
    EXPECT_TRUE(KeptFiles().isEmpty())
        << "after the read of an ESC that holds the set: " << KeptFiles().join(", ").toStdString();

    EXPECT_EQ(WriteSetupOf(QStringLiteral("Front Right")), QStringLiteral("Write OK."))
        << Said().toStdString();
    EXPECT_FALSE(Said().contains(NoSlotMark)) << Said().toStdString();
    EXPECT_TRUE(KeptFiles().isEmpty()) << KeptFiles().join(", ").toStdString();
}

INSTANTIATE_TEST_SUITE_P(CoarseOrRefused, KeptOnFileSystemTest, testing::ValuesIn(FileSystems),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// A file the program before this one kept is taken over with the time it was kept at: where the
// file system refuses that time, the file stays where it is and the log says why; once it takes
// the time, the next read after a new start offers the settings, named by that time.
TEST_F(KeptTimesTest, AnEarlierFileWhoseTimeCannotBeCarriedOverStaysWhereItIs) {
    ASSERT_NO_FATAL_FAILURE(LeaveAFileOfTheEarlierProgram(TEscLine::FourWay));
    const QDateTime FirstKept(QDate(2026, 1, 2), QTime(1, 11, 31));
    {
        QFile File(EarlierFile);
        ASSERT_TRUE(File.open(QIODevice::ReadWrite));
        ASSERT_TRUE(File.setFileTime(FirstKept, QFileDevice::FileModificationTime));
    }

    {
        const TFileSystemScope FileSystem(FileSystems[3]);
        PowerBack();
        Restart();
        Dialogs.Boxes.clear();
        LogClear();
        ReadSetup();
    }

    EXPECT_TRUE(QFile::exists(EarlierFile)) << Said().toStdString();
    EXPECT_TRUE(KeptFiles().isEmpty()) << KeptFiles().join(", ").toStdString();
    EXPECT_TRUE(Said().contains("(set its time: " + QString::fromLocal8Bit(std::strerror(EPERM))))
        << Said().toStdString();
    EXPECT_TRUE(Said().contains(u'"' + EarlierFile + "\" stays where it is"))
        << Said().toStdString();

    StartAgainAnsweringYes();
    ReadSetup();

    ASSERT_EQ(WriteBackQuestions().size(), 1) << Said().toStdString();
    EXPECT_TRUE(WriteBackQuestions()[0].contains("were kept on 2026-01-02 01:11:31"))
        << WriteBackQuestions()[0].toStdString();
    ASSERT_NO_FATAL_FAILURE(ExpectPilotSettingsOnESC());
    EXPECT_FALSE(QFile::exists(EarlierFile));
    EXPECT_TRUE(KeptFiles().isEmpty()) << KeptFiles().join(", ").toStdString();
}

// A kept set the pilot copied back while the ESC holds the same settings is forgotten by the next
// read (a Check, or Read Setup), and the log says which set and why.
class KeptHeldByTheEscTest : public KeptTimesTest, public testing::WithParamInterface<bool> {};

TEST_P(KeptHeldByTheEscTest, IsForgottenWithALineInTheLog) {
    const bool ByCheck = GetParam();
    StartEsc(TEscLine::FourWay, Stored(EscSection("Front Left")));
    ASSERT_NO_FATAL_FAILURE(WriteSetupCutOff(BeforeTheArea));
    ASSERT_EQ(KeptFiles().size(), 1);
    const QString File = KeptFolder() + u'/' + KeptFiles()[0];
    QFile Kept(File);
    ASSERT_TRUE(Kept.open(QIODevice::ReadOnly));
    const QByteArray Copy = Kept.readAll();
    Kept.close();
    const QDateTime CopiedAt(QDate(2026, 3, 4), QTime(5, 6, 7));
    StartAgainAnsweringYes();
    ReadSetup();
    ASSERT_NO_FATAL_FAILURE(ExpectPilotSettingsOnESC());
    ASSERT_TRUE(KeptFiles().isEmpty());
    PutFile(File, Copy);
    ASSERT_TRUE(Kept.open(QIODevice::ReadWrite));
    ASSERT_TRUE(Kept.setFileTime(CopiedAt, QFileDevice::FileModificationTime));
    Kept.close();
    Restart();
    Dialogs.Boxes.clear();
    LogClear();

    if (ByCheck)
        Check();
    else
        ReadSetup();

    EXPECT_TRUE(WriteBackQuestions().isEmpty()) << Said().toStdString();
    EXPECT_TRUE(KeptFiles().isEmpty()) << Said().toStdString();
    const QString Told = QStringLiteral(
        "ESC#1: the settings kept for this ESC on 2026-03-04 05:06:07 (%1) were forgotten: the "
        "ESC already holds them whole.");
    EXPECT_TRUE(Said().contains(Told.arg(EscSettings().GetShortInfoString2())))
        << Said().toStdString();
}

// A flash that carries a set kept earlier into firmware whose own settings are that set leaves
// nothing to write back: the set is forgotten, and the log says which and why.
TEST_F(KeptTimesTest, AFlashIntoFirmwareHoldingTheKeptSetForgetsItWithALineInTheLog) {
    StartEsc(TEscLine::FourWay, Stored(EscSection("Front Left")));
    ASSERT_NO_FATAL_FAILURE(WriteSetupCutOff(BeforeTheArea));
    ASSERT_EQ(KeptFiles().size(), 1);
    PowerBack();
    Restart();
    // No to writing them back, and to forgetting them.
    ReadSetup();
    ASSERT_EQ(WriteBackQuestions().size(), 1) << Said().toStdString();
    TeeSetupVorlek32 Holding = EscSection(PilotName.toLatin1(), "TEST_TARGET", 0);
    Holding.Eep_Pgm_Beep_Strength = PilotBeepStrength;
    LogClear();

    EXPECT_TRUE(FlashPageRun(1, FirmwareImage(Stored(Holding)), true)) << Said().toStdString();

    EXPECT_TRUE(KeptFiles().isEmpty()) << Said().toStdString();
    EXPECT_TRUE(Said().contains(HeldWholeMark)) << Said().toStdString();
    EXPECT_EQ(ReadAfresh(1)._Eep_Name().trimmed(), PilotName);
}

INSTANTIATE_TEST_SUITE_P(CheckOrRead, KeptHeldByTheEscTest, testing::Bool(),
                         [](const auto& Info) { return Info.param ? "Check" : "ReadSetup"; });

}  // namespace
