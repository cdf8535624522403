#include "foundation/store/users_own_file.h"

#include "foundation/util/string_format.h"

#include <QFile>
#include <QRandomGenerator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace {
std::function<QDateTime(const QDateTime&)> TestedFileSystemTimes;
bool TestedTimeRefused = false;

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

// Why what was opened may not be taken as the user's own, and the command that makes it so where
// a write bit is all that stands in the way; Why is empty when it may.
struct TOwnRefusal {
    QString Why;
    QString Mode;  // the chmod mode that takes the write bits away, or empty
};

TOwnRefusal OwnRefusal(const struct stat& Info, bool Folder) {
    if (Folder ? !S_ISDIR(Info.st_mode) : !S_ISREG(Info.st_mode))
        return {Folder ? QStringLiteral("is no folder") : QStringLiteral("is no plain file"), {}};
    if (Info.st_uid != ::geteuid())
        return {QStringLiteral("belongs to another user"), {}};
    // Whoever shares the group may write as well as every user: the machine need not list them.
    const bool Group = (Info.st_mode & S_IWGRP) != 0;
    if ((Info.st_mode & S_IWOTH) != 0)
        return {QStringLiteral("may be written by every user"),
                Group ? QStringLiteral("go-w") : QStringLiteral("o-w")};
    if (Group)
        return {QStringLiteral("may be written by others than you (its group)"),
                QStringLiteral("g-w")};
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

// A file's time to the millisecond, as the program keeps times.
QDateTime TimeOf(const timespec& Time) {
    return QDateTime::fromSecsSinceEpoch(Time.tv_sec).addMSecs(Time.tv_nsec / 1000000);
}

QString SystemReason() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

TUsersOwnRead Refused(const QString& Path, const TOwnRefusal& Refusal) {
    TUsersOwnRead Result;
    Result.Outcome = TUsersOwnRead::TOutcome::Refused;
    Result.Refusal =
        FormatStr(QStringLiteral("\"%s\" %s, so it is not used."), {Path, Refusal.Why});
    if (!Refusal.Mode.isEmpty())
        Result.Refusal += FormatStr(QStringLiteral(" To make it yours alone: chmod %s \"%s\""),
                                    {Refusal.Mode, Path});
    return Result;
}

// Opens Path (relative to At) without following a link and judges what it opened; the descriptor
// is -1 with Result telling why.
int OpenJudged(int At, const QString& Path, const QString& Shown, bool Folder,
               TUsersOwnRead& Result) {
    const QByteArray Native = QFile::encodeName(Path);
    const int Flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | (Folder ? O_DIRECTORY : 0);
    const int Fd = ::openat(At, Native.constData(), Flags);
    if (Fd < 0) {
        const int Error = errno;
        if (Error != ENOENT)
            Result = Refused(Shown, {OpenRefusal(Error, At, Native), {}});
        return -1;
    }
    struct stat Info {};
    const TOwnRefusal Why =
        ::fstat(Fd, &Info) != 0 ? TOwnRefusal{SystemReason(), {}} : OwnRefusal(Info, Folder);
    if (Why.Why.isEmpty()) {
        Result.Modified = TimeOf(Info.st_mtim);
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

bool SetTime(int Fd, const QDateTime& Modified) {
    const qint64 Ms = Modified.toMSecsSinceEpoch();
    const std::array<timespec, 2> Times = {
        timespec{0, UTIME_OMIT},
        timespec{static_cast<time_t>(Ms / 1000), static_cast<long>((Ms % 1000) * 1000000)}};
    return ::futimens(Fd, Times.data()) == 0;
}

// Gives the new file the time Modified where valid; false, with errno telling why, where the file
// system refuses it.
bool SetModified(int Fd, const QDateTime& Modified) {
    if (!Modified.isValid())
        return true;
    if (TestedTimeRefused) {
        errno = EPERM;
        return false;
    }
    return SetTime(Fd, Modified);
}

// The time the file holds, as its file system keeps it; invalid, with errno telling why, where it
// cannot be read.
QDateTime ModifiedOf(int Fd) {
    struct stat Info {};
    return ::fstat(Fd, &Info) == 0 ? TimeOf(Info.st_mtim) : QDateTime();
}

// A test's file system of coarser times keeps the new file's time as it would; nothing in the
// program.
void KeepTestedFileSystemTime(int Fd) {
    if (!TestedFileSystemTimes)
        return;
    if (const QDateTime Held = ModifiedOf(Fd); Held.isValid())
        SetTime(Fd, TestedFileSystemTimes(Held));
}

// How often a new file's name is drawn again when one is taken.
constexpr int NameTries = 8;
}  // namespace

TUsersOwnFolder::TUsersOwnFolder(const QString& Path, bool Create) : FPath(Path) {
    const QByteArray Native = QFile::encodeName(Path);
    // Made private where missing; one that is there is judged as it is, never changed to pass.
    if (Create && ::mkdir(Native.constData(), 0700) != 0 && errno != EEXIST) {
        FRefusal = Refused(Path, {SystemReason(), {}}).Refusal;
        return;
    }
    TUsersOwnRead Result;
    FFd = OpenJudged(AT_FDCWD, Path, Path, true, Result);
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
    const TFd File(OpenJudged(FFd, Name, PathOf(Name), false, Result));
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
                                          const QDateTime& Modified, QDateTime& Kept) const {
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
    if (!SetModified(Fd, Modified))
        return Fail(QStringLiteral("set its time"));
    KeepTestedFileSystemTime(Fd);
    if (::fsync(Fd) != 0)
        return Fail(QStringLiteral("write"));
    const QDateTime Held = ModifiedOf(Fd);
    if (!Held.isValid())
        return Fail(QStringLiteral("read its time"));
    if (::renameat(FFd, Temporary.constData(), FFd, QFile::encodeName(Name).constData()) != 0)
        return Fail(QStringLiteral("rename"));
    // The rename itself outlives a power loss.
    ::fsync(FFd);
    Kept = Held;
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

void UsersOwnFileTesting::SetFileSystemTimes(std::function<QDateTime(const QDateTime&)> Kept) {
    TestedFileSystemTimes = std::move(Kept);
}

void UsersOwnFileTesting::SetTimeRefused(bool On) {
    TestedTimeRefused = On;
}
