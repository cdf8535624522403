#pragma once

// Reading a file that only its user may have written: settings such a file holds are the user's
// own, where a file that someone else could have put there or changed may hold anything. The
// folder and the file are each opened without following a symbolic link and judged as opened
// (owner, kind, write bits), so that nothing can be swapped in between the judgement and the read.

#include <QByteArray>
#include <QDateTime>
#include <QString>

// Whether a group write bit is refused, or allowed where the group is the user's private group
// (named after the user, with no members): there no one else may write through it, as under the
// umask 002 that distributions with such groups give their users.
enum class TGroupWrite : uint8_t { Refused, PrivateGroupAllowed };

struct TUsersOwnRead {
    enum class TOutcome : uint8_t { Read, Missing, Refused };
    TOutcome Outcome = TOutcome::Missing;
    QByteArray Bytes;
    QDateTime Modified;
    // Why the folder or the file was refused, in words for the log, naming it.
    QString Refusal;

    bool Read() const { return Outcome == TOutcome::Read; }
};

// Reads at most MaxSize bytes of Name in Folder (a path without a final "/"), both judged as
// above. Missing when the folder or the file does not exist.
TUsersOwnRead ReadUsersOwnFile(const QString& Folder, const QString& Name, qint64 MaxSize,
                               TGroupWrite Group);
