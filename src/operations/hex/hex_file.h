#pragma once

// Intel HEX text to records and a binary image, and an image back to records and a HEX file.
// Nothing here talks to the user: format faults come back as a result or as EHexFileError, and
// hex_file_prompt.h asks the user where an operation wants that.
//
// The ESCs' flash starts at 0x08000000; images are kept relative to that base.

#include "foundation/util/message_error.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <vector>

// A type byte outside 0..5 is kept as read; like the start address types it plays no part in
// the image.
enum class TRecordType : uint8_t {
    rtDATA = 0,
    rtEOF = 1,
    rtESA = 2,  // extended segment address
    rtSSA = 3,  // start segment address
    rtELA = 4,  // extended linear address
    rtSLA = 5,  // start linear address
};

// One HEX line; only the first RECLEN bytes of data are used.
struct THexFileRecord {
    uint8_t RECLEN = 0;
    uint16_t LOADOFFSET = 0;
    TRecordType RECTYP = TRecordType::rtDATA;
    std::array<uint8_t, 256> data{};
    uint8_t CHKSUM = 0;
};

// In file order.
using THexFileRecords = std::vector<THexFileRecord>;

inline constexpr int32_t HexFlashBaseAddress = 0x08000000;

inline constexpr const char* _rsMissingRECORD_MARKatFileStartError =
    "Missing RECORD_MARK at file start error.";
inline constexpr const char* _rsChecksumError = "Checksum error.";
inline constexpr const char* _rsUnexpectedEndOfFileError = "Unexpected end of file error.";
inline constexpr const char* _rsMissingEndRecord = "Missing End Record.";
inline constexpr const char* _rsHexFileReadError = "Hex File Read Error.";
inline constexpr const char* _rsUnsupportedDescendingExtendedLinearAddressRecord =
    "Unsupported descending Extended Linear Address Record (RECTYP = $04)";

// An image that cannot be built from the records, or records that cannot be written for an image.
class EHexFileError : public EMessageError<> {
  public:
    using EMessageError::EMessageError;
};

enum class THexReadError : uint8_t {
    hrNone,
    hrMissingRecordMark,
    hrChecksum,
    hrUnexpectedEnd,  // the text ends inside a record or before an end record, no final line feed
    hrMissingEndRecord,  // the text ends with a line feed before an end record
    hrNotHexadecimal,    // a whole record holds a character that is no hexadecimal digit
    hrRecordEndsEarly,   // a line ends inside a record
};

struct THexReadResult {
    THexReadError Error = THexReadError::hrNone;
    // Every record read but the empty data records, the end record last. With
    // hrMissingEndRecord: the whole records read before the text ran out (never one cut short),
    // without an end record. Empty on other errors.
    THexFileRecords Records;
    // With hrNotHexadecimal and hrRecordEndsEarly: the line (from 1; a line ends with LF, CR or
    // CR LF) and the byte of the first character that is no hexadecimal digit.
    int BadLine = 0;
    uint8_t BadByte = 0;

    bool Ok() const { return Error == THexReadError::hrNone; }
    // The error's text; empty without an error.
    QString ErrorText() const;
};

// Reads records up to and including the end record; bytes after it are not looked at. A text of
// fewer than 4 bytes gives no records and no error. A data record without bytes is read and
// checked but not kept: it places nothing, so the memory taken grows with the data, not with the
// count of such records.
THexReadResult ReadHexRecords(const QByteArray& Text);

// Appends the end record (no data, checksum 0xFF).
void AppendHexEndRecord(THexFileRecords& Records);

// Stores the record's Intel HEX checksum into CHKSUM.
void CalcHexRecordChecksum(THexFileRecord& Record);

// The largest image HexRecordsToBin builds: the largest flash of any MCU the program knows.
int32_t MaxHexImageSize();

// The binary image of the data records, gaps filled with 0xFF; empty when there is no data.
// Addresses under the linear base 0x0800 count from the flash base. Throws EHexFileError for a
// descending extended linear address and for data beyond MaxHexImageSize (checked before the
// image is allocated).
QByteArray HexRecordsToBin(const THexFileRecords& Records);

// Records of 16 data bytes for Image placed at StartAddress: an extended linear address 0x0800
// first when the start lies in flash, a segment record at every further 64 KiB of address, the
// end record last. SkipFF leaves runs of 0xFF out, so that no record starts or ends with one.
// Throws EHexFileError for a negative start or an image reaching past 1 MiB above its base (the
// most segment records can address).
void BinToHexRecords(THexFileRecords& Records, const QByteArray& Image, int32_t StartAddress,
                     bool SkipFF);

// The lines of the records: upper-case digits, each line ended by a single line feed.
QByteArray HexRecordsToText(const THexFileRecords& Records);
// Writes nothing and gives false for fewer than two records; otherwise creates or replaces the
// file. Throws EFileStreamError when the file cannot be written.
bool SaveHexRecordsToFile(const THexFileRecords& Records, const QString& FileName);
bool SaveBinAsHexFile(const QByteArray& Image, int32_t StartAddress, const QString& FileName,
                      bool SkipFF);
