// A group write bit leaves a file the user's own only in the user's private group: named as the
// user, with no members, and no other account's primary group. Tried as users other than root,
// which the test makes where it runs as root.

#include "foundation/store/users_own_file.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace {

struct TAccount {
    const char* Name;
    const char* PrimaryGroupOf;  // the account whose group is this one's primary group, or none
};

// One account with a group of its own; one whose group a second account has as its primary group
// (and is not listed as a member of it).
constexpr TAccount Accounts[] = {
    {"vorlekt-solo", nullptr}, {"vorlekt-pilot", nullptr}, {"vorlekt-second", "vorlekt-pilot"}};

// Makes the accounts that are missing; the reason when that cannot be done.
QString MakeAccounts() {
    // Test programs run side by side: one of them makes the accounts at a time.
    const int Lock = ::open("/tmp/vorlek-test-accounts.lock", O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    if (Lock < 0 || ::flock(Lock, LOCK_EX) != 0)
        return QStringLiteral("the lock for making accounts is not there");
    QString Why;
    for (const TAccount& Account : Accounts) {
        if (::getpwnam(Account.Name) != nullptr)
            continue;
        QStringList Args = {"--no-create-home", "--shell", "/usr/sbin/nologin"};
        Args += Account.PrimaryGroupOf != nullptr
                    ? QStringList{"--no-user-group", "--gid", Account.PrimaryGroupOf}
                    : QStringList{"--user-group"};
        QProcess Add;
        Add.start(QStringLiteral("/usr/sbin/useradd"), Args << Account.Name);
        if (!Add.waitForFinished(60000) || Add.exitStatus() != QProcess::NormalExit ||
            Add.exitCode() != 0) {
            Why = QStringLiteral("useradd failed: ") + Add.errorString() + u' ' +
                  QString::fromLocal8Bit(Add.readAllStandardError());
            break;
        }
    }
    ::close(Lock);
    return Why;
}

// What ReadUsersOwnFile, allowing the private group's write bit, makes of a 0664 file that
// Account owns in its primary group, read by Account.
int ReadAs(const char* Account) {
    const passwd* User = ::getpwnam(Account);
    if (User == nullptr)
        return -1;
    const uid_t Uid = User->pw_uid;
    const gid_t Gid = User->pw_gid;
    QTemporaryDir Dir(QStringLiteral("/tmp/vorlek-own-XXXXXX"));
    const QString File = Dir.path() + QStringLiteral("/earlier.bin");
    {
        QFile Out(File);
        if (!Out.open(QIODevice::WriteOnly) || Out.write("settings") != 8)
            return -1;
    }
    for (const QString& Path : {Dir.path(), File})
        if (::chown(QFile::encodeName(Path).constData(), Uid, Gid) != 0)
            return -1;
    if (::chmod(QFile::encodeName(File).constData(), 0664) != 0)
        return -1;
    const pid_t Child = ::fork();
    if (Child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(Gid) != 0 || ::setuid(Uid) != 0)
            ::_exit(90);
        const TUsersOwnRead Read = ReadUsersOwnFile(Dir.path(), QStringLiteral("earlier.bin"), 64,
                                                    TGroupWrite::PrivateGroupAllowed);
        ::_exit(static_cast<int>(Read.Outcome));
    }
    int Status = 0;
    if (Child < 0 || ::waitpid(Child, &Status, 0) != Child || !WIFEXITED(Status))
        return -1;
    return WEXITSTATUS(Status);
}

struct TGroupCase {
    const char* Account;
    TUsersOwnRead::TOutcome Outcome;
};

class PrivateGroupTest : public testing::TestWithParam<TGroupCase> {};

TEST_P(PrivateGroupTest, CountsOnlyWhereNoOtherAccountHasTheGroup) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make the accounts it reads as; run as root to try it";
    const QString Why = MakeAccounts();
    ASSERT_TRUE(Why.isEmpty()) << Why.toStdString();

    EXPECT_EQ(ReadAs(GetParam().Account), static_cast<int>(GetParam().Outcome));
}

INSTANTIATE_TEST_SUITE_P(Accounts, PrivateGroupTest,
                         testing::Values(TGroupCase{"vorlekt-solo", TUsersOwnRead::TOutcome::Read},
                                         TGroupCase{"vorlekt-pilot",
                                                    TUsersOwnRead::TOutcome::Refused}),
                         [](const auto& Info) {
                             std::string Name = Info.param.Account;
                             return Name.substr(Name.find('-') + 1);
                         });

}  // namespace
