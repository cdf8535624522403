#pragma once

// Reading and writing files that only their user may have written: settings such a file holds are
// the user's own, where a file that someone else could have put there or changed may hold
// anything. The folder is opened without following a symbolic link and judged as opened (owner,
// kind, write bits) before anything in it is read, written, moved or removed, and all of that goes
// through the folder's descriptor: nothing can be swapped in between the judgement and the use,
// and nothing is done by path alone. A folder that fails the judgement is left as it is.

#include "foundation/util/whole_file_save.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>

struct TUsersOwnRead {
    enum class TOutcome : uint8_t { Read, Missing, Refused };
    TOutcome Outcome = TOutcome::Missing;
    QByteArray Bytes;
    QDateTime Modified;
    // Why the folder or the file was refused, in words for the log, naming it.
    QString Refusal;

    bool Read() const { return Outcome == TOutcome::Read; }
};

// A folder judged as the user's own and held open; a refused or missing folder holds nothing, and
// every use of it fails.
class TUsersOwnFolder {
  public:
    // Opens Path (without a final "/") and judges it; with Create, a missing folder is made first,
    // private to the user.
    explicit TUsersOwnFolder(const QString& Path, bool Create = false);
    ~TUsersOwnFolder();
    TUsersOwnFolder(const TUsersOwnFolder&) = delete;
    TUsersOwnFolder& operator=(const TUsersOwnFolder&) = delete;

    bool IsOpen() const { return FFd >= 0; }
    // Why the folder was refused, in words for the log, naming it; empty when it is open or
    // missing.
    const QString& Refusal() const { return FRefusal; }
    QString PathOf(const QString& Name) const { return FPath + u'/' + Name; }

    // At most MaxSize bytes of Name, judged as the folder is. Missing when there is no such file
    // (or no folder).
    TUsersOwnRead Read(const QString& Name, qint64 MaxSize) const;
    // Name is a plain file, not a link.
    bool HoldsPlainFile(const QString& Name) const;
    // Replaces whatever is at Name (a link itself, never what it points to) with a new private
    // file of Bytes, whose time is Modified where valid: written to a new file beside it, made
    // durable, then renamed over it. Kept is the time the file holds, read back from it: a file
    // system may keep a coarser time than it was given or written at (FAT keeps even seconds),
    // and that time is what every later read of the file finds. A time the file system refuses
    // fails the save, with what was at Name left as it was.
    TWholeFileSaveFault Save(const QString& Name, const QByteArray& Bytes,
                             const QDateTime& Modified, QDateTime& Kept) const;
    // Removes the entry Name (a link itself); true when nothing is left there.
    bool Remove(const QString& Name) const;

  private:
    QString FPath;
    QString FRefusal;
    int FFd = -1;
};

namespace UsersOwnFileTesting {
// Kept maps the time a new file holds once written and given its time to the time a file system
// of coarser times keeps of it (FAT keeps even seconds), and Save gives the file that time, as
// such a file system would. Empty: files keep the times of the test's own file system.
void SetFileSystemTimes(std::function<QDateTime(const QDateTime&)> Kept);
// With On, giving a new file its time fails (EPERM), as on a file system that refuses it.
void SetTimeRefused(bool On);
}  // namespace UsersOwnFileTesting
