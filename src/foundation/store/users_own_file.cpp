#include "foundation/store/users_own_file.h"

#include "foundation/util/string_format.h"

#include <QFile>
#include <QRandomGenerator>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace {
// Room for the entries of one user or group, as the C library asks for it.
constexpr size_t NameBufferSize = 16384;

// Closes a descriptor when it goes out of scope.
class TFd {
  public:
    explicit TFd(int Fd) : FFd(Fd) {}
    ~TFd() {
        if (FFd >= 0)
            ::close(FFd);
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int Get() const { return FFd; }

  private:
    int FFd;
};

// Another account than the user's has Gid as its primary group; also true when the accounts
// could not be walked to the end, since an account not seen may be one.
bool IsOthersPrimaryGroup(gid_t Gid, uid_t User) {
    std::array<char, NameBufferSize> Buf{};
    passwd Entry{};
    passwd* Found = nullptr;
    bool Others = false;
    ::setpwent();
    int Error = 0;
    while ((Error = getpwent_r(&Entry, Buf.data(), Buf.size(), &Found)) == 0 && Found != nullptr)
        if (Entry.pw_gid == Gid && Entry.pw_uid != User)
            Others = true;
    ::endpwent();
    return Others || Error != ENOENT;
}

// The group is the user's private group: named as the user is, with no members of its own, and
// no other account's primary group, so that no one else writes through it. A lookup that fails
// counts against it.
bool IsUsersPrivateGroup(gid_t Gid) {
    std::array<char, NameBufferSize> UserBuf{};
    std::array<char, NameBufferSize> GroupBuf{};
    passwd User{};
    passwd* UserFound = nullptr;
    group Group{};
    group* GroupFound = nullptr;
    if (getpwuid_r(::geteuid(), &User, UserBuf.data(), UserBuf.size(), &UserFound) != 0 ||
        UserFound == nullptr || User.pw_gid != Gid)
        return false;
    if (getgrgid_r(Gid, &Group, GroupBuf.data(), GroupBuf.size(), &GroupFound) != 0 ||
        GroupFound == nullptr)
        return false;
    const bool NoMembers = Group.gr_mem == nullptr || Group.gr_mem[0] == nullptr;
    return NoMembers && std::strcmp(Group.gr_name, User.pw_name) == 0 &&
           !IsOthersPrimaryGroup(Gid, User.pw_uid);
}

// Why what Fd is may not be taken as the user's own; empty when it may.
QString OwnRefusal(const struct stat& Info, bool Folder, TGroupWrite Group) {
    if (Folder ? !S_ISDIR(Info.st_mode) : !S_ISREG(Info.st_mode))
        return Folder ? QStringLiteral("is no folder") : QStringLiteral("is no plain file");
    if (Info.st_uid != ::geteuid())
        return QStringLiteral("belongs to another user");
    if ((Info.st_mode & S_IWOTH) != 0)
        return QStringLiteral("may be written by every user");
    if ((Info.st_mode & S_IWGRP) != 0 &&
        !(Group == TGroupWrite::PrivateGroupAllowed && IsUsersPrivateGroup(Info.st_gid)))
        return QStringLiteral("may be written by others than you (its group)");
    return {};
}

bool IsLink(int At, const QByteArray& Native) {
    struct stat Info {};
    return ::fstatat(At, Native.constData(), &Info, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISLNK(Info.st_mode);
}

// Why Path (relative to At) could not be opened, in words. O_NOFOLLOW refuses a symbolic link with
// ELOOP, and with O_DIRECTORY a link or file with ENOTDIR.
QString OpenRefusal(int Error, int At, const QByteArray& Native) {
    if ((Error == ELOOP || Error == ENOTDIR) && IsLink(At, Native))
        return QStringLiteral("is a symbolic link");
    if (Error == ENOTDIR)
        return QStringLiteral("is no folder");
    return QString::fromLocal8Bit(std::strerror(Error));
}

QString SystemReason() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

TUsersOwnRead Refused(const QString& Path, const QString& Why) {
    TUsersOwnRead Result;
    Result.Outcome = TUsersOwnRead::TOutcome::Refused;
    Result.Refusal = FormatStr(QStringLiteral("\"%s\" %s; it is ignored."), {Path, Why});
    return Result;
}

// Opens Path (relative to At) without following a link and judges what it opened; the descriptor
// is -1 with Result telling why.
int OpenJudged(int At, const QString& Path, const QString& Shown, bool Folder, TGroupWrite Group,
               TUsersOwnRead& Result) {
    const QByteArray Native = QFile::encodeName(Path);
    const int Flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | (Folder ? O_DIRECTORY : 0);
    const int Fd = ::openat(At, Native.constData(), Flags);
    if (Fd < 0) {
        const int Error = errno;
        if (Error != ENOENT)
            Result = Refused(Shown, OpenRefusal(Error, At, Native));
        return -1;
    }
    struct stat Info {};
    const QString Why = ::fstat(Fd, &Info) != 0 ? SystemReason() : OwnRefusal(Info, Folder, Group);
    if (Why.isEmpty()) {
        Result.Modified = QDateTime::fromSecsSinceEpoch(Info.st_mtim.tv_sec)
                              .addMSecs(Info.st_mtim.tv_nsec / 1000000);
        return Fd;
    }
    ::close(Fd);
    Result = Refused(Shown, Why);
    return -1;
}

QByteArray ReadUpTo(int Fd, qint64 MaxSize) {
    QByteArray Bytes(static_cast<qsizetype>(MaxSize), '\0');
    qsizetype Done = 0;
    while (Done < Bytes.size()) {
        const ssize_t Got =
            ::read(Fd, Bytes.data() + Done, static_cast<size_t>(Bytes.size() - Done));
        if (Got < 0 && errno == EINTR)
            continue;
        if (Got <= 0)
            break;
        Done += Got;
    }
    Bytes.truncate(Done);
    return Bytes;
}

// A name for the new file beside Name that nothing else uses.
QByteArray TemporaryName(const QString& Name) {
    return QFile::encodeName(
        QStringLiteral(".%1.%2.new")
            .arg(Name)
            .arg(static_cast<qulonglong>(QRandomGenerator::global()->generate()), 8, 16,
                 QChar(u'0')));
}

bool WriteAll(int Fd, const QByteArray& Bytes) {
    for (qsizetype Done = 0; Done < Bytes.size();) {
        const ssize_t Put =
            ::write(Fd, Bytes.constData() + Done, static_cast<size_t>(Bytes.size() - Done));
        if (Put < 0 && errno == EINTR)
            continue;
        if (Put <= 0)
            return false;
        Done += Put;
    }
    return true;
}

void SetModified(int Fd, const QDateTime& Modified) {
    if (!Modified.isValid())
        return;
    const qint64 Ms = Modified.toMSecsSinceEpoch();
    const std::array<timespec, 2> Times = {
        timespec{0, UTIME_OMIT},
        timespec{static_cast<time_t>(Ms / 1000), static_cast<long>((Ms % 1000) * 1000000)}};
    ::futimens(Fd, Times.data());
}

// How often a new file's name is drawn again when one is taken.
constexpr int NameTries = 8;
}  // namespace

TUsersOwnFolder::TUsersOwnFolder(const QString& Path, TGroupWrite Group, bool Create)
    : FPath(Path), FGroup(Group) {
    const QByteArray Native = QFile::encodeName(Path);
    // Made private where missing; one that is there is judged as it is, never changed to pass.
    if (Create && ::mkdir(Native.constData(), 0700) != 0 && errno != EEXIST) {
        FRefusal = Refused(Path, SystemReason()).Refusal;
        return;
    }
    TUsersOwnRead Result;
    FFd = OpenJudged(AT_FDCWD, Path, Path, true, Group, Result);
    FRefusal = Result.Refusal;
}

TUsersOwnFolder::~TUsersOwnFolder() {
    if (FFd >= 0)
        ::close(FFd);
}

TUsersOwnRead TUsersOwnFolder::Read(const QString& Name, qint64 MaxSize) const {
    TUsersOwnRead Result;
    if (!IsOpen()) {
        if (!FRefusal.isEmpty())
            Result.Outcome = TUsersOwnRead::TOutcome::Refused;
        Result.Refusal = FRefusal;
        return Result;
    }
    const TFd File(OpenJudged(FFd, Name, PathOf(Name), false, FGroup, Result));
    if (File.Get() < 0)
        return Result;
    Result.Bytes = ReadUpTo(File.Get(), MaxSize);
    Result.Outcome = TUsersOwnRead::TOutcome::Read;
    return Result;
}

bool TUsersOwnFolder::HoldsPlainFile(const QString& Name) const {
    struct stat Info {};
    return IsOpen() &&
           ::fstatat(FFd, QFile::encodeName(Name).constData(), &Info, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(Info.st_mode);
}

TWholeFileSaveFault TUsersOwnFolder::Save(const QString& Name, const QByteArray& Bytes,
                                          const QDateTime& Modified) const {
    if (!IsOpen())
        return {QStringLiteral("create"),
                FRefusal.isEmpty() ? QStringLiteral("no folder") : FRefusal};
    QByteArray Temporary;
    int Fd = -1;
    for (int Try = 0; Fd < 0 && Try < NameTries; ++Try) {
        Temporary = TemporaryName(Name);
        Fd = ::openat(FFd, Temporary.constData(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (Fd < 0 && errno != EEXIST)
            break;
    }
    if (Fd < 0)
        return {QStringLiteral("create"), SystemReason()};
    const TFd File(Fd);
    const auto Fail = [this, &Temporary](const QString& Step) {
        const TWholeFileSaveFault Fault{Step, SystemReason()};
        ::unlinkat(FFd, Temporary.constData(), 0);
        return Fault;
    };
    if (!WriteAll(Fd, Bytes))
        return Fail(QStringLiteral("write"));
    SetModified(Fd, Modified);
    if (::fsync(Fd) != 0)
        return Fail(QStringLiteral("write"));
    if (::renameat(FFd, Temporary.constData(), FFd, QFile::encodeName(Name).constData()) != 0)
        return Fail(QStringLiteral("rename"));
    // The rename itself outlives a power loss.
    ::fsync(FFd);
    return {};
}

bool TUsersOwnFolder::Remove(const QString& Name) const {
    if (!IsOpen())
        return false;
    if (::unlinkat(FFd, QFile::encodeName(Name).constData(), 0) == 0 || errno == ENOENT) {
        ::fsync(FFd);
        return true;
    }
    return false;
}

TUsersOwnRead ReadUsersOwnFile(const QString& Folder, const QString& Name, qint64 MaxSize,
                               TGroupWrite Group) {
    return TUsersOwnFolder(Folder, Group).Read(Name, MaxSize);
}
