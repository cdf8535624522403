/*
 * Tests saving and loading the log tree in the .xlg format. Counts and colours are stored as
 * little-endian 32-bit integers: an item count, then for each item a segment count, each segment's
 * colour, text length and text, and then a child count followed by the children in the same
 * layout. Damaged, truncated, too deep or unreadable files return false with a message and leave
 * the current log and its writing position as they were. A count of zero or below reads nothing at
 * its place, and bytes after the last item are ignored.
 */
#include "foundation/feedback/log_file.h"

#include "common/file_size_limit.h"
#include "common/test_files.h"
#include "foundation/log_tree_text.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QTemporaryDir>
#include <QtEndian>

#include <limits>

namespace {

// The fixture's tree in LogTreeText form: segments with a colour suffix, children in braces,
// top-level items separated by commas. Here the black segment has no suffix, and the trailing
// comma is the second, empty item.
const QString GoldenTree = QString::fromUtf8("Läuft +OK:green{:grey},");

// Four bytes, least significant first, the form the file uses for every count and colour.
QByteArray Int32(int32_t Value) {
    QByteArray Bytes(4, '\0');
    qToLittleEndian(Value, Bytes.data());
    return Bytes;
}

class LogFile : public testing::Test {
  protected:
    // Each test starts from an empty, switched-on log so that loads and saves see only what the
    // test built.
    void SetUp() override {
        ASSERT_TRUE(Dir.isValid());
        LogClear();
        LogSwitchOn();
    }
    void TearDown() override {
        LogSwitchOff();
        LogClear();
    }
    QString Path(const QString& Name) const { return Dir.filePath(Name); }
    static QByteArray Golden() { return FileBytes(VORLEK_FIXTURES_DIR "/small_log.xlg"); }

    QTemporaryDir Dir;
};

// Two top-level items: one with a non-ASCII segment, a result and a child whose only segment
// is empty; one without any segment.
void BuildGoldenLog() {
    // LogReplaceItems swaps in the whole built tree at once, so the file holds exactly these
    // items.
    TLogItems Items;
    TColTreeViewItem* First = TColTreeViewItem::AddTopLevel(Items);
    First->FColStrList = {{LogColor::Black, QString::fromUtf8("Läuft ")}, {LogColor::Green, "OK"}};
    First->AddChild()->FColStrList = {{LogColor::Grey, ""}};
    TColTreeViewItem::AddTopLevel(Items);
    LogReplaceItems(std::move(Items));
}

TEST_F(LogFile, SavesTheGoldenBytes) {
    BuildGoldenLog();
    QString Error;
    ASSERT_TRUE(SaveLogFile(Path("Log.xlg"), Error)) << Error.toStdString();
    // Compared as spaced hex so that a mismatch shows the differing byte.
    EXPECT_EQ(FileBytes(Path("Log.xlg")).toHex(' '), Golden().toHex(' '));
}

// Loading replaces the existing "replaced" line; saving the loaded tree gives back the fixture's
// bytes exactly.
TEST_F(LogFile, LoadsTheGoldenBytesAndSavesThemAgain) {
    LogAddLn("replaced");
    QString Error;
    ASSERT_TRUE(LoadLogFile(VORLEK_FIXTURES_DIR "/small_log.xlg", Error)) << Error.toStdString();
    EXPECT_EQ(LogTreeText(LogItems()), GoldenTree);
    ASSERT_TRUE(SaveLogFile(Path("Again.xlg"), Error));
    EXPECT_EQ(FileBytes(Path("Again.xlg")), Golden());
}

// The group opened before the load does not survive it: the next text starts a new top-level item
// after the two loaded ones.
TEST_F(LogFile, LoadedLogContinuesOnANewTopLevelItem) {
    LogAddLn("A");
    LogBeginGroup();
    LogAdd("open");
    QString Error;
    ASSERT_TRUE(LoadLogFile(VORLEK_FIXTURES_DIR "/small_log.xlg", Error));
    LogAdd("next");
    EXPECT_EQ(LogTreeText(LogItems()), GoldenTree + ",next");
}

TEST_F(LogFile, IgnoresBytesAfterTheLastItem) {
    PutFile(Path("Tail.xlg"), Golden() + "tail");
    QString Error;
    ASSERT_TRUE(LoadLogFile(Path("Tail.xlg"), Error)) << Error.toStdString();
    EXPECT_EQ(LogTreeText(LogItems()), GoldenTree);
}

struct TDamageCase {
    const char* Name;
    QByteArray Bytes;
    const char* Reason;
};

// A chain of Depth + 1 items, each but the last with no segments and one child. For example,
// Nested(1) is the counts 1, 0, 1, 0, 0, which make one item with one empty child.
QByteArray Nested(int Depth) {
    QByteArray Bytes = Int32(1);
    for (int I = 0; I < Depth; ++I)
        Bytes += Int32(0) + Int32(1);
    return Bytes + Int32(0) + Int32(0);
}

// Byte offsets in the reasons count from the file's start: the item count at 0, the segment count
// at 4, the colour at 8 and the text length at 12. The huge item count fails because only 8 bytes
// follow its 4.
TEST_F(LogFile, DamagedFileIsAnErrorAndKeepsTheLog) {
    const QByteArray Black = Int32(static_cast<int32_t>(LogColor::Black));
    std::vector<TDamageCase> Cases = {
        {"negative text length", Int32(1) + Int32(1) + Black + Int32(-3) + Int32(0),
         "negative text length -3 at byte 12"},
        {"huge item count", Int32(0x7FFFFFFF) + Int32(0) + Int32(0),
         "item count 2147483647 at byte 0 does not fit the 8 bytes that remain"},
        {"huge segment count", Int32(1) + Int32(0x10000000) + Int32(0), "segment count"},
        {"huge text length", Int32(1) + Int32(1) + Black + Int32(0x7FFFFFF0) + "abc" + Int32(0),
         "text length 2147483632 at byte 12"},
        {"huge child count", Int32(1) + Int32(0) + Int32(1000) + Int32(0) + Int32(0),
         "child count"},
        {"very deep nesting", Nested(MaxLogFileDepth), "nested deeper than 256 levels"},
    };
    const QByteArray Golden = LogFile::Golden();
    // Every prefix shorter than the fixture, including the empty file, must count as damaged.
    for (int Size = 0; Size < Golden.size(); ++Size) {
        Cases.push_back({"truncated", Golden.left(Size), "at byte"});
    }
    // An open group with a child is set up before the loads so that the final check can show the
    // writing position survived every failed load.
    LogAddLn("kept");
    LogBeginGroup();
    LogAddLn("child");
    const QString Kept = LogTreeText(LogItems());
    for (const auto& C : Cases) {
        PutFile(Path("Damaged.xlg"), C.Bytes);
        QString Error;
        EXPECT_FALSE(LoadLogFile(Path("Damaged.xlg"), Error)) << C.Name;
        EXPECT_TRUE(Error.contains("is damaged")) << Error.toStdString();
        EXPECT_TRUE(Error.contains(C.Reason)) << C.Name << ": " << Error.toStdString();
        EXPECT_EQ(LogTreeText(LogItems()), Kept) << C.Name << " " << C.Bytes.size();
    }
    // The log kept its writing position too.
    LogAddLn("grandchild");
    EXPECT_EQ(LogTreeText(LogItems()), "kept{child,grandchild}");
}

// The format reads nothing at the place of a count of 0 or below, whichever count it is.
TEST_F(LogFile, ACountOfZeroOrBelowReadsNothingThere) {
    // One top-level item "B" with a black segment and no children, appended after the counts under
    // test.
    const QByteArray Black = Int32(static_cast<int32_t>(LogColor::Black));
    const QByteArray LineB = Int32(1) + Black + Int32(1) + "B" + Int32(0);
    struct TCase {
        const char* Name;
        QByteArray Bytes;
        QString Tree;
    };
    // An item count of -1 or the lowest int gives an empty log, and what follows is ignored. A
    // segment count of -2 gives an item without text, and a child count of -1 gives an item
    // without children; the next item is read as usual in both cases.
    const TCase Cases[] = {
        {"item count -1", Int32(-1), ""},
        {"lowest item count", Int32(std::numeric_limits<int32_t>::min()) + "ignored", ""},
        {"segment count -2", Int32(2) + Int32(-2) + Int32(0) + LineB, ",B"},
        {"child count -1", Int32(2) + Int32(1) + Black + Int32(1) + "A" + Int32(-1) + LineB, "A,B"},
    };
    for (const TCase& C : Cases) {
        LogAddLn("replaced");
        PutFile(Path("Counts.xlg"), C.Bytes);
        QString Error;
        EXPECT_TRUE(LoadLogFile(Path("Counts.xlg"), Error))
            << C.Name << ": " << Error.toStdString();
        EXPECT_EQ(LogTreeText(LogItems()), C.Tree) << C.Name;
    }
}

// A buffer that counts how often it is asked for its size, which for a file is a system call.
class TSizeCountingBuffer : public QBuffer {
  public:
    using QBuffer::QBuffer;
    qint64 size() const override {
        ++SizeCalls;
        return QBuffer::size();
    }
    mutable int SizeCalls = 0;
};

TEST_F(LogFile, LoadingAsksForTheSizeOnceNotPerField) {
    // 500 items of 20 bytes each: segment count, colour, length 4, the text and a child count of
    // 0.
    QByteArray Bytes = Int32(500);
    for (int I = 0; I < 500; ++I)
        Bytes += Int32(1) + Int32(LogColor::Blue) + Int32(4) + "line" + Int32(0);
    TSizeCountingBuffer Stream(&Bytes);
    ASSERT_TRUE(Stream.open(QIODevice::ReadOnly));
    const TLogItems Items = LogLoadFromStream(Stream);
    EXPECT_EQ(Items.size(), 500u);
    // At most two size queries for 500 items show that the remaining-bytes checks do not ask the
    // stream again for each field.
    EXPECT_LE(Stream.SizeCalls, 2);
}

// MaxLogFileDepth - 1 nestings give MaxLogFileDepth items; the leaf's Level equals
// MaxLogFileDepth, which puts the top item at level 1.
TEST_F(LogFile, NestingUpToTheCapLoads) {
    PutFile(Path("Deep.xlg"), Nested(MaxLogFileDepth - 1));
    QString Error;
    ASSERT_TRUE(LoadLogFile(Path("Deep.xlg"), Error)) << Error.toStdString();
    ASSERT_EQ(LogItems().size(), 1u);
    const TColTreeViewItem* Item = LogItems()[0].get();
    while (Item->Count() > 0)
        Item = Item->Items(0);
    EXPECT_EQ(Item->Level(), MaxLogFileDepth);
}

// A missing file and a missing folder are reported by different messages, and neither touches the
// log.
TEST_F(LogFile, FileErrorsAreReportedAndKeepTheLog) {
    LogAddLn("kept");
    QString Error;
    EXPECT_FALSE(LoadLogFile(Path("Missing.xlg"), Error));
    EXPECT_TRUE(Error.startsWith("Cannot open file")) << Error.toStdString();
    EXPECT_FALSE(SaveLogFile(Path("NoSuchFolder/Log.xlg"), Error));
    EXPECT_TRUE(Error.startsWith("Cannot create file")) << Error.toStdString();
    EXPECT_EQ(LogTreeText(LogItems()), "kept");
}

// The old 100 bytes are gone completely, with no tail left. What remains is the 21 bytes of one
// item "A": item count, segment count, colour, length, the text and a child count.
TEST_F(LogFile, SavingReplacesAnExistingFile) {
    PutFile(Path("Log.xlg"), QByteArray(100, 'x'));
    LogAddLn("A");
    QString Error;
    ASSERT_TRUE(SaveLogFile(Path("Log.xlg"), Error));
    EXPECT_EQ(FileBytes(Path("Log.xlg")), Int32(1) + Int32(1) +
                                              Int32(static_cast<int32_t>(LogColor::Black)) +
                                              Int32(1) + "A" + Int32(0));
}

// 20 lines of 20 characters cannot fit under a 64-byte file size limit, so the save fails. The old
// file keeps its content and no other file is left in the folder.
TEST_F(LogFile, AFullDiskIsAnErrorAndKeepsTheOldFile) {
    PutFile(Path("Log.xlg"), "old log");
    for (int i = 0; i < 20; ++i)
        LogAddLn(QString(20, 'A'));
    QString Error;
    {
        const TFileSizeLimit Full(64);
        EXPECT_FALSE(SaveLogFile(Path("Log.xlg"), Error));
    }
    // The system's reason for the failed write, not a short count without one.
    EXPECT_EQ(Error,
              QString("Cannot write file \"%1\". %2").arg(Path("Log.xlg"), SystemReason(EFBIG)));
    EXPECT_EQ(FileBytes(Path("Log.xlg")), "old log");
    EXPECT_EQ(QDir(Dir.path()).entryList(QDir::Files), QStringList{"Log.xlg"});
}

// The extension is checked without regard to case and needs a name in front of it. The
// time-stamped name is yyMMdd_hhmmss_ followed by the given name: 5 March 2024, 14:07:09 gives
// 240305_140709_Flash.xlg.
TEST(LogFileName, ExtensionAndTimeStampedName) {
    EXPECT_TRUE(IsLogFileName("Log.xlg"));
    EXPECT_TRUE(IsLogFileName("/tmp/LOG.XLG"));
    EXPECT_FALSE(IsLogFileName("Log.txt"));
    EXPECT_FALSE(IsLogFileName("xlg"));
    const QDateTime Time(QDate(2024, 3, 5), QTime(14, 7, 9));
    EXPECT_EQ(LogFileNameFor("Flash", Time), "240305_140709_Flash.xlg");
}

}  // namespace
