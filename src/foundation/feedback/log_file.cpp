/*
 * Writes and reads the log tree in the .xlg layout. Saving walks LogItems depth first, each item
 * writing its segments and then its children, into a memory buffer that SaveWholeFile writes in
 * one piece. Loading goes through a TLogFileReader, which checks every count and length against
 * the bytes that remain, using the size read once, and counts nesting through EnterItem and
 * LeaveItem. Any damage throws ELogFileError; LoadLogFile turns it into a message before
 * LogReplaceItems runs, so a damaged file never touches the current log.
 */
#include "foundation/feedback/log_file.h"

#include "foundation/util/string_format.h"
#include "foundation/util/whole_file_save.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

namespace {

constexpr int FieldBytes = 4;
// Least bytes of a segment (colour and length) and of an item (segment and child counts).
constexpr int MinSegmentBytes = 2 * FieldBytes;
constexpr int MinItemBytes = 2 * FieldBytes;
constexpr int YearBase = 2000;

// Written little-endian on any host, matching ReadInt32.
void WriteInt32(QIODevice& Stream, uint32_t Value) {
    char Bytes[FieldBytes];
    qToLittleEndian(Value, Bytes);
    Stream.write(Bytes, FieldBytes);
}

void WriteCount(QIODevice& Stream, size_t Count) {
    WriteInt32(Stream, static_cast<uint32_t>(Count));
}

}  // namespace

// The write order must match LoadFromStream: segment count, each segment's colour, length and
// bytes, then child count and the children.
void TColTreeViewItem::SaveToStream(QIODevice& Stream) const {
    WriteCount(Stream, FColStrList.size());
    for (const TColStrRec& Rec : FColStrList) {
        // The length written is the UTF-8 byte count, not the character count: "é" is one
        // character but two bytes.
        const QByteArray Text = Rec.Str.toUtf8();
        WriteInt32(Stream, Rec.Col);
        WriteCount(Stream, Text.size());
        Stream.write(Text);
    }
    WriteCount(Stream, FChildren.size());
    for (const auto& Child : FChildren)
        Child->SaveToStream(Stream);
}

void TColTreeViewItem::LoadFromStream(TLogFileReader& Stream) {
    // The depth check comes before any field or child is read, so a deep file fails before the
    // recursion grows the stack.
    Stream.EnterItem();
    FColStrList.clear();
    const int32_t SegmentCount = Stream.ReadCount("segment count", MinSegmentBytes);
    // ReadCount has already checked that SegmentCount segments of at least 8 bytes each fit the
    // rest of the file, which bounds this reserve.
    FColStrList.reserve(SegmentCount);
    for (int32_t I = 0; I < SegmentCount; ++I) {
        TColStrRec Rec;
        Rec.Col = Stream.ReadColor();
        Rec.Str = Stream.ReadText();
        FColStrList.push_back(std::move(Rec));
    }
    const int32_t ChildCount = Stream.ReadCount("child count", MinItemBytes);
    // Each child reads its own fields recursively and raises the reader's depth by one.
    for (int32_t I = 0; I < ChildCount; ++I)
        AddChild()->LoadFromStream(Stream);
    Stream.LeaveItem();
}

QByteArray TLogFileReader::ReadBytes(qint64 Count, const char* What) {
    // Checked before reading, so a length larger than the file is refused without allocating for
    // it.
    if (Count > Remaining()) {
        throw ELogFileError(
            FormatStr("the file ends inside the %s at byte %d", {What, FStream.pos()}));
    }
    QByteArray Bytes = FStream.read(Count);
    // A short read that the size check did not foresee is damage too.
    if (Bytes.size() != Count) {
        throw ELogFileError(FormatStr("the %s at byte %d cannot be read: %s",
                                      {What, FStream.pos(), FStream.errorString()}));
    }
    return Bytes;
}

int32_t TLogFileReader::ReadInt32(const char* What) {
    return qFromLittleEndian<int32_t>(ReadBytes(FieldBytes, What).constData());
}

int32_t TLogFileReader::ReadCount(const char* What, int MinBytesEach) {
    // The position is taken before the field so the message points at the count itself.
    const qint64 At = FStream.pos();
    const int32_t Count = ReadInt32(What);
    // The format reads nothing at the place of a count of 0 or below.
    if (Count <= 0)
        return 0;
    // A count of 1000 segments needs at least 1000 × 8 = 8000 bytes left after the count.
    CheckFits(What, Count, At, MinBytesEach);
    return Count;
}

int32_t TLogFileReader::ReadLength(const char* What) {
    const qint64 At = FStream.pos();
    const int32_t Length = ReadInt32(What);
    // Unlike counts, a negative length is not read as nothing but refused.
    if (Length < 0)
        throw ELogFileError(FormatStr("negative %s %d at byte %d", {What, Length, At}));
    // Each byte of text is one byte, so a length must not exceed the bytes that remain.
    CheckFits(What, Length, At, 1);
    return Length;
}

void TLogFileReader::CheckFits(const char* What, int32_t Count, qint64 At, int MinBytesEach) const {
    // The product is taken in 64 bits: 2147483647 × 8 overflows 32 bits.
    if (static_cast<qint64>(Count) * MinBytesEach > Remaining()) {
        throw ELogFileError(FormatStr("%s %d at byte %d does not fit the %d bytes that remain",
                                      {What, Count, At, Remaining()}));
    }
}

TLogColor TLogFileReader::ReadColor() {
    return static_cast<TLogColor>(ReadInt32("colour"));
}

QString TLogFileReader::ReadText() {
    const int32_t Length = ReadLength("text length");
    return QString::fromUtf8(ReadBytes(Length, "text"));
}

void TLogFileReader::EnterItem() {
    // A top-level item is at depth 1, so the 257th nested level throws; after a throw the depth is
    // not restored, but the reader is discarded with the failed load.
    if (++FDepth > MaxLogFileDepth) {
        throw ELogFileError(FormatStr("items nested deeper than %d levels at byte %d",
                                      {MaxLogFileDepth, FStream.pos()}));
    }
}

void LogSaveToStream(QIODevice& Stream) {
    const TLogItems& Items = LogItems();
    // The top-level count comes first, as LogLoadFromStream reads it.
    WriteCount(Stream, Items.size());
    for (const auto& Item : Items)
        Item->SaveToStream(Stream);
}

TLogItems LogLoadFromStream(QIODevice& Stream) {
    TLogFileReader Reader(Stream);
    TLogItems Items;
    // Each top-level item takes at least its two counts, 8 bytes.
    const int32_t Count = Reader.ReadCount("item count", MinItemBytes);
    for (int32_t I = 0; I < Count; ++I) {
        // Items go into a new local tree, so the live log stays as it was until the whole file has
        // been read.
        TColTreeViewItem::AddTopLevel(Items)->LoadFromStream(Reader);
    }
    return Items;
}

bool IsLogFileName(const QString& FileName) {
    // Compared lower-cased, so "RUN.XLG" counts as a log file name.
    return FileName.toLower().endsWith(LogFileExt);
}

QString LogFileNameFor(const QString& Name, const QDateTime& Time) {
    const QDate D = Time.date();
    const QTime T = Time.time();
    // The year is counted from 2000 and padded to two digits: 2009 gives "09".
    return FormatStr("%.2d%.2d%.2d_%.2d%.2d%.2d_",
                     {D.year() - YearBase, D.month(), D.day(), T.hour(), T.minute(), T.second()}) +
           Name + LogFileExt;
}

bool SaveLogFile(const QString& FileName, QString& Error) {
    QBuffer Log;
    // The whole file is built in memory first so it can be written in one piece.
    Log.open(QIODevice::WriteOnly);
    LogSaveToStream(Log);
    // A failed write (a full disk) leaves the old file as it was.
    if (const TWholeFileSaveFault Fault = SaveWholeFile(FileName, Log.data()); Fault.Failed()) {
        Error = FormatStr("Cannot %s file \"%s\". %s", {Fault.Step, FileName, Fault.Reason});
        return false;
    }
    return true;
}

bool LoadLogFile(const QString& FileName, QString& Error) {
    QFile File(FileName);
    if (!File.open(QIODevice::ReadOnly)) {
        Error = FormatStr("Cannot open file \"%s\". %s", {FileName, File.errorString()});
        return false;
    }
    try {
        // Reached only after the whole file has been read; any throw leaves the log untouched.
        LogReplaceItems(LogLoadFromStream(File));
        return true;
    } catch (const ELogFileError& E) {
        Error = FormatStr("The log file \"%s\" is damaged: %s.", {FileName, E.Message()});
        return false;
    }
}
