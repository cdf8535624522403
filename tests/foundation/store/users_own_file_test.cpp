// A file or folder that its group or every user may write is not the user's own, whoever the
// machine lists in the group: it is refused, and the refusal names the chmod that makes it the
// user's own. A saved file's time is the one its file system keeps, and a time it refuses fails
// the save. Tried on files and folders of the test's own temporary folder.

#include "foundation/store/users_own_file.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace {

struct TWriteBitCase {
    const char* Name;
    mode_t Mode;
    bool Folder;       // the bits are the folder's, else the file's
    const char* Told;  // the chmod named, or nullptr where the file is read
};

class UsersOwnWriteBitTest : public testing::TestWithParam<TWriteBitCase> {};

TEST_P(UsersOwnWriteBitTest, AGroupOrOthersWriteBitIsRefusedWithTheChmodThatMendsIt) {
    const TWriteBitCase& Case = GetParam();
    QTemporaryDir Dir;
    ASSERT_TRUE(Dir.isValid());
    const QString Folder = Dir.path() + QStringLiteral("/Kept");
    const QString File = Folder + QStringLiteral("/settings.bin");
    ASSERT_EQ(::mkdir(QFile::encodeName(Folder).constData(), 0700), 0);
    {
        QFile Out(File);
        ASSERT_TRUE(Out.open(QIODevice::WriteOnly));
        ASSERT_EQ(Out.write("settings"), 8);
    }
    ASSERT_EQ(::chmod(QFile::encodeName(File).constData(), Case.Folder ? 0600 : Case.Mode), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(Folder).constData(), Case.Folder ? Case.Mode : 0700), 0);

    const TUsersOwnFolder Own(Folder);
    const TUsersOwnRead Read = Own.Read(QStringLiteral("settings.bin"), 64);

    if (Case.Told == nullptr) {
        EXPECT_TRUE(Read.Read()) << Read.Refusal.toStdString();
        EXPECT_EQ(Read.Bytes, "settings");
        return;
    }
    EXPECT_EQ(Read.Outcome, TUsersOwnRead::TOutcome::Refused);
    EXPECT_EQ(Own.IsOpen(), !Case.Folder);
    const QString Judged = Case.Folder ? Folder : File;
    const QString Mend =
        QStringLiteral("chmod %1 \"%2\"").arg(QString::fromLatin1(Case.Told), Judged);
    EXPECT_TRUE(Read.Refusal.contains(Mend)) << Read.Refusal.toStdString();
    EXPECT_TRUE(Read.Refusal.startsWith(u'"' + Judged + u'"')) << Read.Refusal.toStdString();
    EXPECT_FALSE(Read.Refusal.contains("ignored.)")) << Read.Refusal.toStdString();
    if (Case.Folder)
        EXPECT_EQ(Own.Refusal(), Read.Refusal);
    // Left as it was: nothing is made private to pass.
    struct stat Info {};
    ASSERT_EQ(::stat(QFile::encodeName(Judged).constData(), &Info), 0);
    EXPECT_EQ(Info.st_mode & 07777, Case.Mode);
}

INSTANTIATE_TEST_SUITE_P(
    FilesAndFolders, UsersOwnWriteBitTest,
    testing::Values(TWriteBitCase{"FileOfTheUserAlone", 0600, false, nullptr},
                    TWriteBitCase{"FileReadByAll", 0644, false, nullptr},
                    TWriteBitCase{"FileItsGroupMayWrite", 0664, false, "g-w"},
                    TWriteBitCase{"FileEveryUserMayWrite", 0646, false, "o-w"},
                    TWriteBitCase{"FileGroupAndEveryUserMayWrite", 0666, false, "go-w"},
                    TWriteBitCase{"FolderItsGroupMayWrite", 0770, true, "g-w"},
                    TWriteBitCase{"FolderEveryUserMayWrite", 0707, true, "o-w"},
                    TWriteBitCase{"FolderGroupAndEveryUserMayWrite", 0777, true, "go-w"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

struct TSavedTimeCase {
    const char* Name;
    bool GivenTime;    // the save gives the file a time, else it keeps the one it is written at
    bool EvenSeconds;  // the file system keeps even seconds, as FAT does
};

class UsersOwnSavedTimeTest : public testing::TestWithParam<TSavedTimeCase> {};

// The time a save hands back is the one a later read of the file finds, to the millisecond,
// whatever the file system made of the time given or written at.
TEST_P(UsersOwnSavedTimeTest, TheTimeKeptIsTheOneTheFileHolds) {
    const TSavedTimeCase& Case = GetParam();
    QTemporaryDir Dir;
    ASSERT_TRUE(Dir.isValid());
    const QDateTime Given = QDateTime::fromMSecsSinceEpoch(1767316291789);  // an odd second
    if (Case.EvenSeconds)
        UsersOwnFileTesting::SetFileSystemTimes([](const QDateTime& Time) {
            return QDateTime::fromSecsSinceEpoch(Time.toSecsSinceEpoch() & ~qint64{1});
        });
    const auto Back = qScopeGuard([] { UsersOwnFileTesting::SetFileSystemTimes({}); });
    const TUsersOwnFolder Own(Dir.path());
    const QDateTime Before = QDateTime::currentDateTime();

    QDateTime Kept;
    ASSERT_FALSE(
        Own.Save(QStringLiteral("set.bin"), "settings", Case.GivenTime ? Given : QDateTime(), Kept)
            .Failed());

    const TUsersOwnRead Read = Own.Read(QStringLiteral("set.bin"), 64);
    ASSERT_TRUE(Read.Read()) << Read.Refusal.toStdString();
    EXPECT_EQ(Kept, Read.Modified);
    if (Case.GivenTime)
        EXPECT_EQ(Kept, Case.EvenSeconds ? Given.addMSecs(-1789) : Given);
    else
        EXPECT_GE(Kept, Before.addSecs(Case.EvenSeconds ? -2 : -1));
    if (Case.EvenSeconds)
        EXPECT_EQ(Kept.toMSecsSinceEpoch() % 2000, 0)
            << Kept.toString(Qt::ISODateWithMs).toStdString();
}

INSTANTIATE_TEST_SUITE_P(GivenOrWritten, UsersOwnSavedTimeTest,
                         testing::Values(TSavedTimeCase{"GivenTime", true, false},
                                         TSavedTimeCase{"GivenTimeEvenSeconds", true, true},
                                         TSavedTimeCase{"WrittenTime", false, false},
                                         TSavedTimeCase{"WrittenTimeEvenSeconds", false, true}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// A file system that refuses the time a save gives fails the save with its reason, and the file
// that was at the name stays as it was.
TEST(UsersOwnSaveTest, ATimeTheFileSystemRefusesFailsTheSaveAndLeavesTheFileThere) {
    QTemporaryDir Dir;
    ASSERT_TRUE(Dir.isValid());
    const TUsersOwnFolder Own(Dir.path());
    QDateTime Kept;
    ASSERT_FALSE(Own.Save(QStringLiteral("set.bin"), "before", QDateTime(), Kept).Failed());
    UsersOwnFileTesting::SetTimeRefused(true);
    const auto Back = qScopeGuard([] { UsersOwnFileTesting::SetTimeRefused(false); });

    QDateTime After = Kept;
    const TWholeFileSaveFault Fault = Own.Save(QStringLiteral("set.bin"), "after",
                                               QDateTime::fromSecsSinceEpoch(1767316291), After);

    EXPECT_EQ(Fault.Step, QStringLiteral("set its time"));
    EXPECT_EQ(Fault.Reason, QString::fromLocal8Bit(std::strerror(EPERM)));
    EXPECT_EQ(After, Kept) << "nothing kept, no time handed back";
    EXPECT_EQ(Own.Read(QStringLiteral("set.bin"), 64).Bytes, "before");
    EXPECT_EQ(QDir(Dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"set.bin"});
}

}  // namespace
