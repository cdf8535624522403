#pragma once

// The .xlg log file: the whole log tree, every integer 4 bytes little-endian, counts and
// lengths signed, no signature or trailer.
//
//   file:    item count N, then N items
//   item:    segment count S, S times (colour ARGB, text length L in bytes, L bytes UTF-8),
//            child count C, then C items (depth first)
//   A count of 0 or below reads nothing at its place.
//
// The format has no check of its own, so a file is outside input: every count and length is
// checked against the bytes that remain and the nesting depth is capped.

#include "foundation/feedback/msg_log.h"
#include "foundation/util/message_error.h"

#include <QDateTime>
#include <QIODevice>
#include <QString>

inline constexpr char LogFileExt[] = ".xlg";
// Deeper than any log the program writes; keeps a crafted file from exhausting the stack.
inline constexpr int MaxLogFileDepth = 256;

// A damaged log file; the text says what and where.
class ELogFileError : public EMessageError<> {
  public:
    using EMessageError::EMessageError;
};

// Reads the fields of a log file, refusing anything the remaining bytes cannot hold.
class TLogFileReader {
  public:
    // The size is taken once: asking a file for it costs a system call, and every field would.
    explicit TLogFileReader(QIODevice& Stream) : FStream(Stream), FSize(Stream.size()) {}

    // A count of things that take at least MinBytesEach bytes each; 0 for a count of 0 or below,
    // which the format reads as nothing.
    int32_t ReadCount(const char* What, int MinBytesEach);
    TLogColor ReadColor();
    QString ReadText();
    // Brackets the reading of one item, counting its depth.
    void EnterItem();
    void LeaveItem() { --FDepth; }

  private:
    QByteArray ReadBytes(qint64 Count, const char* What);
    int32_t ReadInt32(const char* What);
    // A length in bytes; a negative one is damage.
    int32_t ReadLength(const char* What);
    void CheckFits(const char* What, int32_t Count, qint64 At, int MinBytesEach) const;
    qint64 Remaining() const { return FSize - FStream.pos(); }

    QIODevice& FStream;
    qint64 FSize;
    int FDepth = 0;
};

// Writes the whole log in the file layout.
void LogSaveToStream(QIODevice& Stream);
// Reads a whole log into a new tree; throws ELogFileError on damage.
TLogItems LogLoadFromStream(QIODevice& Stream);

// True for a name whose extension, lower-cased, is ".xlg".
bool IsLogFileName(const QString& FileName);
// "yymmdd_hhnnss_" of Time, then Name and ".xlg": 240305_140709_Flash.xlg.
QString LogFileNameFor(const QString& Name, const QDateTime& Time);

// Saves the log to FileName; an existing file is replaced only when the new one is complete.
bool SaveLogFile(const QString& FileName, QString& Error);
// Replaces the log by the file's contents; a file that cannot be read or is damaged leaves the
// log as it was.
bool LoadLogFile(const QString& FileName, QString& Error);
