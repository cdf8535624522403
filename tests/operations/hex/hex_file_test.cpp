/*
 * Checks the Intel HEX reader, the image builder and the writer of hex_file together.
 * ReadHexRecords turns text into a THexReadResult, and the tests compare its Error, ErrorText and
 * Records. HexRecordsToBin lays the data records into an image counted from HexFlashBaseAddress
 * and throws EHexFileError on an address it refuses. BinToHexRecords, HexRecordsToText and the
 * save functions go the other way. Most write tests read their own output back through the reader
 * to prove the round trip.
 */
#include "operations/hex/hex_file.h"

#include "common/test_files.h"
#include "operations/hex/file_stream.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <optional>

namespace {

const QByteArray BOM("\xEF\xBB\xBF");
// End-of-file record: type 01, and 0x100 - 0x01 gives checksum 0xFF.
const QByteArray EndLine(":00000001FF\n");
// Extended linear address record with upper address 0x0800, so the offsets that follow count from
// 0x08000000. The sum 02+04+08 = 0x0E gives checksum 0xF2.
const QByteArray FlashBaseLine(":020000040800F2\n");
// 16 bytes 00..0F at offset 0.
const QByteArray DataLine0(":10000000000102030405060708090A0B0C0D0E0F78\n");

QByteArray ImageOf(const THexFileRecords& Records) {
    return HexRecordsToBin(Records);
}

// Reports a read error as a test failure but still returns what was kept, so the calling test goes
// on.
THexFileRecords ReadOk(const QByteArray& Text) {
    THexReadResult Result = ReadHexRecords(Text);
    EXPECT_TRUE(Result.Ok()) << Result.ErrorText().toStdString();
    return Result.Records;
}

// The generator is seeded, so each run of a test sees the same bytes; bounded(256) yields 0 to
// 255.
QByteArray RandomBytes(int Count, quint32 Seed) {
    QRandomGenerator Random(Seed);
    QByteArray Bytes(Count, '\0');
    for (char& Byte : Bytes)
        Byte = static_cast<char>(Random.bounded(256));
    return Bytes;
}

struct TMalformedCase {
    const char* Name;
    QByteArray Text;
    THexReadError Error;
    int Records;  // whole records kept
};

TEST(HexRead, MalformedTextGivesItsErrorAndKeepsOnlyWholeRecords) {
    // Checksum and digit faults keep no record, even after good ones, while a missing end record
    // keeps the whole records before it. A record that runs into the text's end without a line
    // feed counts as an unexpected end, and garbage after the end record gives no error. DataLine0
    // sums to 0x10 + 0x78 = 0x88, so 0x78 is its checksum and 0x79 is refused.
    const std::vector<TMalformedCase> Cases = {
        {"no record mark", "X" + DataLine0 + EndLine, THexReadError::hrMissingRecordMark, 0},
        {"blank before the mark", " " + EndLine, THexReadError::hrMissingRecordMark, 0},
        {"byte-order mark then other", BOM + "X" + EndLine, THexReadError::hrMissingRecordMark, 0},
        {"byte-order mark then mark", BOM + DataLine0 + EndLine, THexReadError::hrNone, 2},
        {"bad checksum", ":10000000000102030405060708090A0B0C0D0E0F79\n" + EndLine,
         THexReadError::hrChecksum, 0},
        {"bad checksum after good records", DataLine0 + ":0100100001EF\n" + EndLine,
         THexReadError::hrChecksum, 0},
        {"no digit in a field", ":10000000000102030405060708090A0B0C0D0EG078\n" + EndLine,
         THexReadError::hrNotHexadecimal, 0},
        {"truncated inside a record", DataLine0 + ":10001000000102", THexReadError::hrUnexpectedEnd,
         0},
        {"whole record, no line feed, no end", DataLine0.chopped(1), THexReadError::hrUnexpectedEnd,
         0},
        {"whole record and line feed, no end", DataLine0, THexReadError::hrMissingEndRecord, 1},
        {"half record and line feed", DataLine0 + ":1000100000\n",
         THexReadError::hrMissingEndRecord, 1},
        {"end record without its checksum", DataLine0 + ":00000001\n",
         THexReadError::hrMissingEndRecord, 1},
        {"lower-case digits", ":10000000000102030405060708090a0b0c0d0e0f78\n:00000001ff",
         THexReadError::hrNone, 2},
        {"line breaks, blanks and garbage after the end",
         "\xEF\xBB\xBF" + DataLine0 + "\r\n\r\n  " + EndLine + "garbage:zz", THexReadError::hrNone,
         2},
    };
    for (const TMalformedCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        const THexReadResult Result = ReadHexRecords(Case.Text);
        EXPECT_EQ(Result.Error, Case.Error) << Result.ErrorText().toStdString();
        EXPECT_EQ(static_cast<int>(Result.Records.size()), Case.Records);
    }
}

// The lines of a file with a "ZZ" data byte on line 3 (its checksum made for 0xFF), each line
// ended by LineEnd.
QByteArray ZZOnLine3(const QByteArray& LineEnd) {
    // Checksum 0xF0 fits a 0xFF data byte: 01+00+10+00+FF = 0x110, low byte 0x10, and 0x100 - 0x10
    // = 0xF0.
    return QByteArrayList{FlashBaseLine.trimmed(), DataLine0.trimmed(), ":01001000ZZF0",
                          EndLine.trimmed()}
               .join(LineEnd) +
           LineEnd;
}

// A character that is no hexadecimal digit damages its record even where the checksum was made
// to match what a tolerant reader would take for it (0xFF); the error names its line, whichever
// line ends the file uses. A line end inside a record is told as the record ending early.
TEST(HexRead, ACharacterThatIsNoDigitIsRefusedWithItsLine) {
    struct TCase {
        const char* Name;
        QByteArray Text;
        QString Error;
    };
    const QString ZZLine3 = "Line 3 holds the byte $5A, which is not a hexadecimal digit.";
    const TCase Cases[] = {
        {"ZZ data byte, checksum made for FF", FlashBaseLine + ":01000000ZZ00\n" + EndLine,
         "Line 2 holds the byte $5A, which is not a hexadecimal digit."},
        {"ZZ on line 3, LF line ends", ZZOnLine3("\n"), ZZLine3},
        {"ZZ on line 3, CR line ends", ZZOnLine3("\r"), ZZLine3},
        {"ZZ on line 3, CR LF line ends", ZZOnLine3("\r\n"), ZZLine3},
        {"ZZ on line 3, LF CR line ends (a blank line each)", ZZOnLine3("\n\r"),
         "Line 5 holds the byte $5A, which is not a hexadecimal digit."},
        {"blank in the offset", DataLine0 + "\r\n:0100 00001FF\n" + EndLine,
         "Line 3 holds the byte $20, which is not a hexadecimal digit."},
        {"sign in the checksum", DataLine0 + ":0100100001-E\n" + EndLine,
         "Line 2 holds the byte $2D, which is not a hexadecimal digit."},
        {"non-ASCII byte in the type",
         ":000000\xC3\xA4"
         "FF\n",
         "Line 1 holds the byte $C3, which is not a hexadecimal digit."},
        {"record cut by LF, more records behind", ":01000000\n" + DataLine0 + EndLine,
         "The record on line 1 ends early."},
        {"record cut by CR on line 2", DataLine0.trimmed() + "\r:01001000\r" + EndLine,
         "The record on line 2 ends early."},
        {"record cut by CR LF on line 2", DataLine0.trimmed() + "\r\n:010010\r\n" + EndLine,
         "The record on line 2 ends early."},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        const THexReadResult Result = ReadHexRecords(Case.Text);
        EXPECT_EQ(Result.ErrorText(), Case.Error);
        EXPECT_FALSE(Result.Ok());
        // Once a record is refused, no record is kept, not even the good ones read before it.
        EXPECT_TRUE(Result.Records.empty());
    }
}

// A file of nothing but empty data records (a 10 MB one holds some 870,000): each is read and
// checked, none is kept, so the memory the records take does not grow with their count.
TEST(HexRead, EmptyDataRecordsAreCheckedButNotKept) {
    // A data record of length 0 at offset 0. Every byte is 00, so the checksum is 00 too.
    const QByteArray Empty(":0000000000\n");
    constexpr int Count = 100000;
    QByteArray Text = FlashBaseLine + Empty.repeated(Count);
    const THexReadResult Result = ReadHexRecords(Text + EndLine);
    ASSERT_TRUE(Result.Ok()) << Result.ErrorText().toStdString();
    // Only the base and end records survive; none of the 100,000 empty records is stored.
    ASSERT_EQ(Result.Records.size(), 2u);
    EXPECT_EQ(Result.Records[0].RECTYP, TRecordType::rtELA);
    EXPECT_EQ(Result.Records[1].RECTYP, TRecordType::rtEOF);
    // The vector never grew to hold the empty records.
    EXPECT_LT(Result.Records.capacity(), 16u);
    EXPECT_TRUE(HexRecordsToBin(Result.Records).isEmpty());

    // Among them, a data record gives the image; a damaged empty one is still refused.
    EXPECT_EQ(HexRecordsToBin(ReadOk(Text + DataLine0 + Empty + EndLine)),
              QByteArray::fromHex("000102030405060708090A0B0C0D0E0F"));
    // The same empty record with checksum 01 still fails, so not storing a record does not mean
    // not checking it.
    EXPECT_EQ(ReadHexRecords(Text + ":0000000001\n" + EndLine).Error, THexReadError::hrChecksum);
}

TEST(HexRead, TextsShorterThanFourBytesGiveNothingAndNoError) {
    // Texts of zero to three bytes, with or without a record mark, give an empty result that
    // reports success.
    for (const QByteArray& Text : {QByteArray(), QByteArray(":"), QByteArray("xyz")}) {
        const THexReadResult Result = ReadHexRecords(Text);
        EXPECT_TRUE(Result.Ok());
        EXPECT_TRUE(Result.Records.empty());
        EXPECT_TRUE(HexRecordsToBin(Result.Records).isEmpty());
    }
}

TEST(HexRead, ErrorTextsAreTheUsersTexts) {
    // One text per error kind: no leading colon, a good record with no end record, a record cut
    // after its length, and an end record with checksum FE.
    EXPECT_EQ(ReadHexRecords("abcdef").ErrorText(), "Missing RECORD_MARK at file start error.");
    EXPECT_EQ(ReadHexRecords(DataLine0).ErrorText(), "Missing End Record.");
    EXPECT_EQ(ReadHexRecords(":0000").ErrorText(), "Unexpected end of file error.");
    EXPECT_EQ(ReadHexRecords(":00000001FE").ErrorText(), "Checksum error.");
}

TEST(HexRead, RecordFieldsAreReadAsWritten) {
    // 03+00+30+00+02+33+7A = 0xE2, so 0x1E closes this record of three data bytes at offset
    // 0x0030.
    const THexFileRecords Records = ReadOk(":0300300002337A1E\n:00000001FF\n");
    ASSERT_EQ(Records.size(), 2u);
    EXPECT_EQ(Records[0].RECLEN, 3);
    EXPECT_EQ(Records[0].LOADOFFSET, 0x0030);
    EXPECT_EQ(Records[0].RECTYP, TRecordType::rtDATA);
    EXPECT_EQ(Records[0].data[0], 0x02);
    EXPECT_EQ(Records[0].data[2], 0x7A);
    EXPECT_EQ(Records[0].CHKSUM, 0x1E);
    EXPECT_EQ(Records[1].RECTYP, TRecordType::rtEOF);
    EXPECT_EQ(Records[1].CHKSUM, 0xFF);
}

struct TImageCase {
    const char* Name;
    QByteArray Text;
    std::optional<QByteArray> Image;  // none: EHexFileError
};

TEST(HexImage, BaseRulesPlaceTheData) {
    const QByteArray Bytes0To15 = QByteArray::fromHex("000102030405060708090A0B0C0D0E0F");
    // When a linear base is set, the image is measured from the flash base, and gaps read as 0xFF.
    // A segment record adds sixteen times its value: 0x0001 puts offset 0 at index 0x10. A later,
    // lower segment is taken as given, unlike a lower linear base.
    const std::vector<TImageCase> Cases = {
        {"flash base: byte 0 is the byte at 0x08000000", FlashBaseLine + DataLine0 + EndLine,
         Bytes0To15},
        {"a gap is 0xFF", FlashBaseLine + ":0100040011EA\n:0100080022D5\n" + EndLine,
         QByteArray::fromHex("FFFFFFFF11FFFFFF22")},
        {"no base: absolute from 0", ":01000200AA53\n" + EndLine, QByteArray::fromHex("FFFFAA")},
        {"segment base below flash base counts from flash",
         FlashBaseLine + ":0100000011EE\n:020000020001FB\n:0100000022DD\n" + EndLine,
         QByteArray::fromHex("11") + QByteArray(15, '\xFF') + QByteArray::fromHex("22")},
        {"lower segment is applied",
         ":020000020001FB\n:0100000011EE\n:020000020000FC\n"
         ":0100000022DD\n" +
             EndLine,
         QByteArray::fromHex("22") + QByteArray(15, '\xFF') + QByteArray::fromHex("11")},
        {"start and unknown types play no part",
         FlashBaseLine + ":0400000508000000EF\n:0100000711E7\n" + DataLine0 + EndLine, Bytes0To15},
        {"only address records", FlashBaseLine + EndLine, QByteArray()},
        {"descending linear base", FlashBaseLine + DataLine0 + ":020000040000FA\n" + EndLine,
         std::nullopt},
        {"linear base 0x8000 is negative, so descending", ":0200000480007A\n" + EndLine,
         std::nullopt},
        {"first data one block above the flash base is absolute",
         ":020000040801F1\n" + DataLine0 + EndLine, std::nullopt},
        {"high linear address", ":020000047FFF7C\n:01FFFF0011F0\n" + EndLine, std::nullopt},
    };
    for (const TImageCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        const THexFileRecords Records = ReadOk(Case.Text);
        if (Case.Image) {
            EXPECT_EQ(ImageOf(Records).toHex(), Case.Image->toHex());
        } else {
            EXPECT_THROW(ImageOf(Records), EHexFileError);
        }
    }
}

TEST(HexImage, DescendingLinearBaseAndOversizeNameTheFault) {
    try {
        // Two linear bases, the second lower; the message names the record type.
        ImageOf(ReadOk(":020000040900F1\n:020000040800F2\n" + EndLine));
        ADD_FAILURE() << "no error";
    } catch (const EHexFileError& Error) {
        EXPECT_EQ(Error.Message(),
                  "Unsupported descending Extended Linear Address Record (RECTYP = $04)");
    }
    try {
        // Base 0x09000000 puts this byte 0x01000000 above the flash base, far past the largest
        // image.
        ImageOf(ReadOk(":020000040900F1\n:0100000011EE\n" + EndLine));
        ADD_FAILURE() << "no error";
    } catch (const EHexFileError& Error) {
        EXPECT_TRUE(Error.Message().contains("largest flash")) << Error.Message().toStdString();
    }
}

TEST(HexImage, TheLargestFlashFitsAndOneByteMoreDoesNot) {
    const int32_t Max = MaxHexImageSize();
    // 262144 bytes is 256 KiB.
    EXPECT_EQ(Max, 262144);
    THexFileRecords Records;
    BinToHexRecords(Records, QByteArray(Max, '\x5A'), HexFlashBaseAddress, false);
    EXPECT_EQ(HexRecordsToBin(Records).size(), Max);
    // BinToHexRecords replaces the records. One byte at base + Max needs an image of Max + 1
    // bytes.
    BinToHexRecords(Records, QByteArray(1, '\x5A'), HexFlashBaseAddress + Max, false);
    EXPECT_THROW(HexRecordsToBin(Records), EHexFileError);
}

TEST(HexWrite, HundredKiBImageGivesTheBlockLayoutAndReadsBack) {
    const QByteArray Image = RandomBytes(100 * 1024, 1);
    THexFileRecords Records;
    BinToHexRecords(Records, Image, HexFlashBaseAddress, false);
    // 102400 bytes in all. 4096 records of 16 bytes fill the first 64 KiB block, then a segment
    // record opens the second block, where the remaining 36864 bytes take 2304 records. The
    // leading linear base and the closing end record bring the total to 6403.
    ASSERT_EQ(Records.size(), 1u + 4096u + 1u + 2304u + 1u);
    EXPECT_EQ(Records.front().RECTYP, TRecordType::rtELA);
    EXPECT_EQ(Records[4097].RECTYP, TRecordType::rtESA);
    // Segment 0x1000 times 16 is 0x10000, the start of the second block, so load offsets restart
    // at 0.
    EXPECT_EQ(Records[4097].data[0], 0x10);
    EXPECT_EQ(Records[4097].data[1], 0x00);
    EXPECT_EQ(Records[4098].LOADOFFSET, 0);
    const QByteArray Text = HexRecordsToText(Records);
    EXPECT_TRUE(Text.startsWith(FlashBaseLine + ":10000000"));
    // 02+02+10+00 = 0x14 gives this segment record's checksum 0xEC.
    EXPECT_TRUE(Text.contains("\n:020000021000EC\n:10000000"));
    EXPECT_TRUE(Text.endsWith("\n" + EndLine));
    EXPECT_FALSE(Text.contains('\r'));
    EXPECT_EQ(Text, Text.toUpper());
    EXPECT_EQ(HexRecordsToBin(ReadOk(Text)), Image);
}

TEST(HexWrite, StartsInsideABlockAndBelowFlashReadBackAtTheirAddress) {
    const QByteArray Image = RandomBytes(70000, 2);
    for (const int32_t Start :
         {HexFlashBaseAddress + 0x1000, HexFlashBaseAddress + 0x20008, 0x1000}) {
        SCOPED_TRACE(Start);
        THexFileRecords Records;
        BinToHexRecords(Records, Image, Start, false);
        // Below the flash base, the address itself is the offset into the image. At or above it,
        // the offset is measured from the base, e.g. base + 0x20008 lands at 0x20008.
        const int32_t Offset = Start >= HexFlashBaseAddress ? Start - HexFlashBaseAddress : Start;
        const QByteArray Read = HexRecordsToBin(ReadOk(HexRecordsToText(Records)));
        // The bytes before the start read back as gap, 0xFF.
        EXPECT_EQ(Read.left(Offset), QByteArray(Offset, '\xFF'));
        EXPECT_EQ(Read.mid(Offset), Image);
    }
    THexFileRecords Records;
    // A negative start is refused, and so is one whose image would end past the largest flash
    // (0xF0000 + 70000 > 262144).
    EXPECT_THROW(BinToHexRecords(Records, Image, -1, false), EHexFileError);
    EXPECT_THROW(BinToHexRecords(Records, Image, HexFlashBaseAddress + 0xF0000, false),
                 EHexFileError);
}

TEST(HexWrite, SkipFFLeavesRunsOutAndKeepsTheImage) {
    // Three full 64 KiB blocks and 100 bytes more. The 0xFF runs sit at the start, inside, across
    // the end of the first block and at the end.
    QByteArray Image = RandomBytes(3 * 65536 + 100, 3);
    Image.replace(0, 40, QByteArray(40, '\xFF'));                 // leading run
    Image.replace(100, 3, QByteArray(3, '\xFF'));                 // short inner run
    Image.replace(65536 - 20, 60000, QByteArray(60000, '\xFF'));  // run across a block end
    Image.replace(Image.size() - 6, 6, QByteArray::fromHex("00FFFFFFFFFF"));  // trailing run
    THexFileRecords Records;
    BinToHexRecords(Records, Image, HexFlashBaseAddress, true);
    int Segments = 0;
    for (const THexFileRecord& Record : Records) {
        if (Record.RECTYP == TRecordType::rtESA)
            ++Segments;
        if (Record.RECTYP != TRecordType::rtDATA)
            continue;
        ASSERT_GT(Record.RECLEN, 0);
        ASSERT_LE(Record.RECLEN, 16);
        // Skipped runs trim each data record at both ends, so no record begins or ends with 0xFF.
        EXPECT_NE(Record.data[0], 0xFF);
        EXPECT_NE(Record.data[Record.RECLEN - 1], 0xFF);
    }
    // One segment record for each block after the first (blocks 1 to 3), written whether or not
    // the block holds data.
    EXPECT_EQ(Segments, 3);
    const QByteArray Read = HexRecordsToBin(ReadOk(HexRecordsToText(Records)));
    // The five trailing 0xFF bytes after the 00 are never written, so the read image ends at that
    // 00. Leading and inner runs come back as gap fill.
    EXPECT_EQ(Read, Image.chopped(5));
}

TEST(HexWrite, ImageOfOnlyFFGivesAddressAndEndRecords) {
    THexFileRecords Records;
    BinToHexRecords(Records, QByteArray(2 * 65536, '\xFF'), HexFlashBaseAddress, true);
    ASSERT_EQ(Records.size(), 3u);
    // Two all-0xFF blocks at the flash base leave only the linear base, the second block's segment
    // record and the end record.
    EXPECT_EQ(HexRecordsToText(Records), FlashBaseLine + ":020000021000EC\n" + EndLine);
    BinToHexRecords(Records, QByteArray(16, '\xFF'), 0, true);
    // At address 0 no address record is written, so only the end record remains; the call replaces
    // the earlier three.
    EXPECT_EQ(Records.size(), 1u);
}

TEST(HexWrite, FilesNeedTwoRecords) {
    QTemporaryDir Dir;
    const QString Path = Dir.filePath("out.hex");
    THexFileRecords Records;
    // A list of one end record is not saved: false is returned and no file is created.
    AppendHexEndRecord(Records);
    EXPECT_FALSE(SaveHexRecordsToFile(Records, Path));
    EXPECT_FALSE(QFileInfo::exists(Path));
    // All 0xFF at 0 yields just the end record, so the save is refused. At the flash base, the
    // linear base record makes two records and the file is written.
    EXPECT_FALSE(SaveBinAsHexFile(QByteArray(32, '\xFF'), 0, Path, true));
    EXPECT_FALSE(QFileInfo::exists(Path));
    EXPECT_TRUE(SaveBinAsHexFile(QByteArray(32, '\xFF'), HexFlashBaseAddress, Path, true));
    EXPECT_EQ(FileBytes(Path), FlashBaseLine + EndLine);
    EXPECT_THROW(SaveBinAsHexFile(QByteArray(4, 1), 0, Dir.filePath("no/such/dir.hex"), false),
                 EFileStreamError);
    EXPECT_THROW(ReadFileToBytes(Dir.filePath("missing.hex")), EFileStreamError);
}

}  // namespace
