#include "foundation/store/users_own_file.h"

#include "foundation/util/string_format.h"

#include <QFile>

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

// The group is the user's private group: named as the user is, with no members of its own.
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
    return NoMembers && std::strcmp(Group.gr_name, User.pw_name) == 0;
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

QString OpenRefusal(int Error) {
    // O_NOFOLLOW refuses a symbolic link with ELOOP.
    if (Error == ELOOP)
        return QStringLiteral("is a symbolic link");
    return QString::fromLocal8Bit(std::strerror(Error));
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
        if (errno != ENOENT)
            Result = Refused(Shown, OpenRefusal(errno));
        return -1;
    }
    struct stat Info {};
    const QString Why =
        ::fstat(Fd, &Info) != 0 ? OpenRefusal(errno) : OwnRefusal(Info, Folder, Group);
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
}  // namespace

TUsersOwnRead ReadUsersOwnFile(const QString& Folder, const QString& Name, qint64 MaxSize,
                               TGroupWrite Group) {
    TUsersOwnRead Result;
    const TFd Dir(OpenJudged(AT_FDCWD, Folder, Folder, true, Group, Result));
    if (Dir.Get() < 0)
        return Result;
    const QString Path = Folder + u'/' + Name;
    const TFd File(OpenJudged(Dir.Get(), Name, Path, false, Group, Result));
    if (File.Get() < 0)
        return Result;
    Result.Bytes = ReadUpTo(File.Get(), MaxSize);
    Result.Outcome = TUsersOwnRead::TOutcome::Read;
    return Result;
}
