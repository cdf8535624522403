#include "operations/hex/hex_file.h"

#include "foundation/tables/mcu_catalogue.h"
#include "operations/hex/file_stream.h"

#include <algorithm>

namespace {

constexpr char RecordMark = ':';
constexpr char LineFeed = '\n';
constexpr char CarriageReturn = '\r';
constexpr int MinHexTextSize = 4;
const QByteArray Utf8ByteOrderMark("\xEF\xBB\xBF");

constexpr int HexRecordDataSize = 16;
constexpr int64_t HexBlockSize = 65536;
constexpr int64_t SegmentUnit = 16;
// The highest segment base a segment record's 16 bits can give, plus one block.
constexpr int64_t SegmentAddressLimit = 0x10000 * SegmentUnit;
constexpr uint8_t FlashBaseELAHigh = 0x08;

constexpr std::array<int8_t, 256> BuildHexDigitTable() {
    std::array<int8_t, 256> Table{};
    Table.fill(-1);
    for (int Digit = 0; Digit < 10; ++Digit)
        Table['0' + Digit] = static_cast<int8_t>(Digit);
    for (int Digit = 0; Digit < 6; ++Digit) {
        Table['A' + Digit] = static_cast<int8_t>(10 + Digit);
        Table['a' + Digit] = static_cast<int8_t>(10 + Digit);
    }
    return Table;
}
constexpr std::array<int8_t, 256> HexDigitTable = BuildHexDigitTable();

// The text ran out before an end record.
struct TTextEnded {};

// Reads the text one byte at a time from a position before its first byte, never past its end.
class THexTextReader {
  public:
    explicit THexTextReader(const QByteArray& Text)
        : FText(reinterpret_cast<const uint8_t*>(Text.constData())), FSize(Text.size()) {}

    void SkipToRecordMark() {
        while (NextByte() != RecordMark) {
        }
    }

    // Digits hexadecimal digits as a number. A character that is no digit is noted and read as
    // 0, so the record is read to its end before it is refused: a record cut short by the end of
    // the text counts as such.
    uint32_t ReadField(int Digits) {
        uint32_t Value = 0;
        for (int Index = 0; Index < Digits; ++Index)
            Value = (Value << 4) | ReadDigit();
        return Value;
    }

    bool EndsWithLineFeed() const { return FSize > 0 && FText[FSize - 1] == LineFeed; }

    // The first character read that was no hexadecimal digit; its position is -1 when none was.
    qsizetype BadDigitPos() const { return FBadDigitPos; }
    uint8_t ByteAt(qsizetype Pos) const { return FText[Pos]; }
    // Lines end with a line feed, a carriage return or both (CR LF counts once).
    int LineOf(qsizetype Pos) const {
        int Line = 1;
        for (qsizetype Index = 0; Index < Pos; ++Index) {
            const bool CrBeforeLf =
                FText[Index] == CarriageReturn && Index + 1 < FSize && FText[Index + 1] == LineFeed;
            if ((FText[Index] == LineFeed || FText[Index] == CarriageReturn) && !CrBeforeLf)
                ++Line;
        }
        return Line;
    }

  private:
    uint8_t NextByte() {
        if (FPos + 1 >= FSize)
            throw TTextEnded();
        return FText[++FPos];
    }

    uint32_t ReadDigit() {
        const int8_t Nibble = HexDigitTable[NextByte()];
        if (Nibble >= 0)
            return static_cast<uint32_t>(Nibble);
        if (FBadDigitPos < 0)
            FBadDigitPos = FPos;
        return 0;
    }

    const uint8_t* FText;
    qsizetype FSize;
    qsizetype FPos = -1;
    qsizetype FBadDigitPos = -1;
};

bool StartsWithRecordMark(const QByteArray& Text) {
    return Text.startsWith(RecordMark) ||
           (Text.startsWith(Utf8ByteOrderMark) && Text.at(Utf8ByteOrderMark.size()) == RecordMark);
}

// Reads one record; true when it was the end record.
bool ReadRecord(THexTextReader& Reader, THexFileRecord& Record) {
    Reader.SkipToRecordMark();
    Record.RECLEN = static_cast<uint8_t>(Reader.ReadField(2));
    Record.LOADOFFSET = static_cast<uint16_t>(Reader.ReadField(4));
    Record.RECTYP = static_cast<TRecordType>(Reader.ReadField(2));
    for (int Index = 0; Index < Record.RECLEN; ++Index)
        Record.data[Index] = static_cast<uint8_t>(Reader.ReadField(2));
    return Record.RECTYP == TRecordType::rtEOF;
}

bool IsLineEnd(uint8_t Byte) {
    return Byte == LineFeed || Byte == CarriageReturn;
}

// An empty data record places no byte: kept, it would only make the list grow with the count
// of such records rather than with the data.
bool IsKeptRecord(const THexFileRecord& Record) {
    return Record.RECTYP != TRecordType::rtDATA || Record.RECLEN > 0;
}

uint8_t RecordChecksum(const THexFileRecord& Record) {
    uint32_t Sum = Record.RECLEN + (Record.LOADOFFSET >> 8) + (Record.LOADOFFSET & 0xFF) +
                   static_cast<uint8_t>(Record.RECTYP);
    for (int Index = 0; Index < Record.RECLEN; ++Index)
        Sum += Record.data[Index];
    return static_cast<uint8_t>(-Sum);
}

// Walks the data records with the base rules of the image: an extended segment record sets the
// base to its value x 16, an extended linear record to its value x 65536 (never downwards), and
// the first data record decides whether positions count from the flash base.
template <typename TVisit>
void ForEachPlacedDataRecord(const THexFileRecords& Records, TVisit Visit) {
    int64_t Base = 0;
    bool OffsetFixed = false;
    int64_t FlashOffset = 0;
    for (const THexFileRecord& Record : Records) {
        const int64_t Value = Record.data[0] * 256 + Record.data[1];
        switch (Record.RECTYP) {
            case TRecordType::rtESA:
                Base = Value * SegmentUnit;
                break;
            case TRecordType::rtELA: {
                // Signed 32 bits: a value of 0x8000 or more makes a negative base.
                const int64_t Linear = static_cast<int32_t>(static_cast<uint32_t>(Value << 16));
                if (Linear < Base)
                    throw EHexFileError(_rsUnsupportedDescendingExtendedLinearAddressRecord);
                Base = Linear;
                break;
            }
            case TRecordType::rtDATA: {
                if (!OffsetFixed) {
                    FlashOffset = Base == HexFlashBaseAddress ? HexFlashBaseAddress : 0;
                    OffsetFixed = true;
                }
                const int64_t Position =
                    Record.LOADOFFSET + (Base >= FlashOffset ? Base - FlashOffset : Base);
                Visit(Record, Position);
                break;
            }
            default:
                break;
        }
    }
}

THexFileRecord AddressRecord(TRecordType Type, uint16_t Value) {
    THexFileRecord Record;
    Record.RECTYP = Type;
    Record.RECLEN = 2;
    Record.data[0] = static_cast<uint8_t>(Value >> 8);
    Record.data[1] = static_cast<uint8_t>(Value & 0xFF);
    CalcHexRecordChecksum(Record);
    return Record;
}

void AppendDataRecord(THexFileRecords& Records, const QByteArray& Image, int64_t First,
                      int64_t Count, int64_t Address) {
    if (Count <= 0)
        return;
    THexFileRecord Record;
    Record.RECLEN = static_cast<uint8_t>(Count);
    Record.LOADOFFSET = static_cast<uint16_t>(Address % HexBlockSize);
    std::copy_n(reinterpret_cast<const uint8_t*>(Image.constData()) + First, Count,
                Record.data.begin());
    CalcHexRecordChecksum(Record);
    Records.push_back(Record);
}

// Eight lower-case hexadecimal digits, as the address of a flash.
QString AddressText(int32_t Address) {
    return QString::number(static_cast<uint32_t>(Address), 16).rightJustified(8, u'0');
}

uint8_t ImageByte(const QByteArray& Image, int64_t Position) {
    return static_cast<uint8_t>(Image[static_cast<qsizetype>(Position)]);
}

// Cuts Image[First, Last) into records of up to 16 bytes; Address is the address of First.
void AppendBlockRecords(THexFileRecords& Records, const QByteArray& Image, int64_t First,
                        int64_t Last, int64_t Address, bool SkipFF) {
    int64_t Position = First;
    while (Position < Last) {
        if (SkipFF) {
            while (Position < Last && ImageByte(Image, Position) == 0xFF)
                ++Position;
            if (Position == Last)
                break;
        }
        const int64_t RecordStart = Position;
        int64_t Count = 0;
        int64_t Run = 0;
        while (Position < Last && Count < HexRecordDataSize) {
            const bool IsFF = ImageByte(Image, Position) == 0xFF;
            ++Count;
            ++Position;
            Run = IsFF ? Run + 1 : 0;
            // A run of 0xFF that the rest of the record cannot outgrow ends the record.
            if (SkipFF && IsFF && Run > HexRecordDataSize - Count)
                break;
        }
        if (SkipFF)
            Count -= Run;
        AppendDataRecord(Records, Image, RecordStart, Count, Address + (RecordStart - First));
    }
}

}  // namespace

QString THexReadResult::ErrorText() const {
    switch (Error) {
        case THexReadError::hrMissingRecordMark:
            return _rsMissingRECORD_MARKatFileStartError;
        case THexReadError::hrChecksum:
            return _rsChecksumError;
        case THexReadError::hrUnexpectedEnd:
            return _rsUnexpectedEndOfFileError;
        case THexReadError::hrMissingEndRecord:
            return _rsMissingEndRecord;
        case THexReadError::hrRecordEndsEarly:
            return QStringLiteral("The record on line %1 ends early.").arg(BadLine);
        case THexReadError::hrNotHexadecimal:
            return QStringLiteral("Line %1 holds the byte $%2, which is not a hexadecimal digit.")
                .arg(BadLine)
                .arg(QString::number(BadByte, 16).toUpper().rightJustified(2, u'0'));
        case THexReadError::hrNone:
            break;
    }
    return {};
}

THexReadResult ReadHexRecords(const QByteArray& Text) {
    THexReadResult Result;
    if (Text.size() < MinHexTextSize)
        return Result;
    if (!StartsWithRecordMark(Text)) {
        Result.Error = THexReadError::hrMissingRecordMark;
        return Result;
    }
    THexTextReader Reader(Text);
    THexFileRecord Record;
    try {
        for (bool EndRead = false; !EndRead;) {
            Record = THexFileRecord();
            EndRead = ReadRecord(Reader, Record);
            const uint32_t Stored = Reader.ReadField(2);
            if (const qsizetype Bad = Reader.BadDigitPos(); Bad >= 0) {
                Result.Records.clear();
                Result.BadByte = Reader.ByteAt(Bad);
                Result.Error = IsLineEnd(Result.BadByte) ? THexReadError::hrRecordEndsEarly
                                                         : THexReadError::hrNotHexadecimal;
                Result.BadLine = Reader.LineOf(Bad);
                return Result;
            }
            if (Stored != RecordChecksum(Record)) {
                Result.Records.clear();
                Result.Error = THexReadError::hrChecksum;
                return Result;
            }
            Record.CHKSUM = static_cast<uint8_t>(Stored);
            if (IsKeptRecord(Record))
                Result.Records.push_back(Record);
        }
    } catch (const TTextEnded&) {
        if (Reader.EndsWithLineFeed()) {
            Result.Error = THexReadError::hrMissingEndRecord;
        } else {
            Result.Records.clear();
            Result.Error = THexReadError::hrUnexpectedEnd;
        }
    }
    return Result;
}

void AppendHexEndRecord(THexFileRecords& Records) {
    THexFileRecord Record;
    Record.RECTYP = TRecordType::rtEOF;
    CalcHexRecordChecksum(Record);
    Records.push_back(Record);
}

void CalcHexRecordChecksum(THexFileRecord& Record) {
    Record.CHKSUM = RecordChecksum(Record);
}

int32_t MaxHexImageSize() {
    return MaxMCUFlash;
}

QByteArray HexRecordsToBin(const THexFileRecords& Records) {
    int64_t Size = 0;
    ForEachPlacedDataRecord(Records, [&Size](const THexFileRecord& Record, int64_t Position) {
        Size = std::max(Size, Position + Record.RECLEN);
    });
    if (Size > MaxHexImageSize()) {
        throw EHexFileError(QStringLiteral("The HEX file holds data up to byte %1 of its image, "
                                           "more than the largest flash (%2 bytes).")
                                .arg(Size)
                                .arg(MaxHexImageSize()));
    }
    if (Size <= 0)
        return {};
    QByteArray Image(static_cast<qsizetype>(Size), '\xFF');
    ForEachPlacedDataRecord(Records, [&Image](const THexFileRecord& Record, int64_t Position) {
        std::copy_n(Record.data.begin(), Record.RECLEN,
                    Image.begin() + static_cast<qsizetype>(Position));
    });
    return Image;
}

void BinToHexRecords(THexFileRecords& Records, const QByteArray& Image, int32_t StartAddress,
                     bool SkipFF) {
    Records.clear();
    if (StartAddress < 0)
        throw EHexFileError(QStringLiteral("Cannot write a HEX file for the start address $%1.")
                                .arg(AddressText(StartAddress)));
    int64_t Address = StartAddress;
    if (StartAddress >= HexFlashBaseAddress) {
        Address -= HexFlashBaseAddress;
        Records.push_back(AddressRecord(TRecordType::rtELA, FlashBaseELAHigh << 8));
    }
    if (Address + Image.size() > SegmentAddressLimit)
        throw EHexFileError(
            QStringLiteral("Cannot write a HEX file for %1 bytes at $%2: segment records reach "
                           "only 1 MiB.")
                .arg(Image.size())
                .arg(AddressText(StartAddress)));
    Records.reserve(static_cast<size_t>(Image.size() / HexRecordDataSize + 8));
    // Blocks end at every 64 KiB of address, so that no record crosses one and each block's
    // records carry their offset within it; a start inside a block gives a shorter first block.
    int64_t Segment = 0;
    for (int64_t First = 0; First < Image.size();) {
        const int64_t BlockAddress = Address + First;
        const int64_t Last =
            std::min<int64_t>(Image.size(), First + HexBlockSize - BlockAddress % HexBlockSize);
        if (BlockAddress / HexBlockSize != Segment) {
            Segment = BlockAddress / HexBlockSize;
            Records.push_back(AddressRecord(
                TRecordType::rtESA, static_cast<uint16_t>(Segment * HexBlockSize / SegmentUnit)));
        }
        AppendBlockRecords(Records, Image, First, Last, BlockAddress, SkipFF);
        First = Last;
    }
    AppendHexEndRecord(Records);
}

QByteArray HexRecordsToText(const THexFileRecords& Records) {
    static constexpr char Digits[] = "0123456789ABCDEF";
    QByteArray Text;
    Text.reserve(static_cast<qsizetype>(Records.size()) * 44);
    auto AppendHexByte = [&Text](uint8_t Value) {
        Text.append(Digits[Value >> 4]);
        Text.append(Digits[Value & 0x0F]);
    };
    for (const THexFileRecord& Record : Records) {
        Text.append(RecordMark);
        AppendHexByte(Record.RECLEN);
        AppendHexByte(static_cast<uint8_t>(Record.LOADOFFSET >> 8));
        AppendHexByte(static_cast<uint8_t>(Record.LOADOFFSET & 0xFF));
        AppendHexByte(static_cast<uint8_t>(Record.RECTYP));
        for (int Index = 0; Index < Record.RECLEN; ++Index)
            AppendHexByte(Record.data[Index]);
        AppendHexByte(Record.CHKSUM);
        Text.append(LineFeed);
    }
    return Text;
}

bool SaveHexRecordsToFile(const THexFileRecords& Records, const QString& FileName) {
    if (Records.size() < 2)
        return false;
    WriteBytesToFile(FileName, HexRecordsToText(Records));
    return true;
}

bool SaveBinAsHexFile(const QByteArray& Image, int32_t StartAddress, const QString& FileName,
                      bool SkipFF) {
    THexFileRecords Records;
    BinToHexRecords(Records, Image, StartAddress, SkipFF);
    return SaveHexRecordsToFile(Records, FileName);
}
