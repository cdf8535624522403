/*
 * Reads and writes the parameter-defaults file format. The encoder builds the body (count and
 * rows) first and puts its MD5 in front of it. The decoder walks the bytes after the digest field
 * and checks, before each field, that enough bytes remain. Checking the digest and decoding the
 * rows are separate calls, and decoding never looks at the first 16 bytes, so a caller checks the
 * digest first.
 */
#include "operations/firmware/param_defaults_codec.h"

#include "operations/firmware/md5_digest.h"

#include <QtEndian>

#include <limits>

namespace {

constexpr int RowValueCount = 5;
// 255, the most a one-byte length field can announce; the encoder refuses a longer name rather
// than cutting it short.
constexpr int MaxNameSize = std::numeric_limits<uint8_t>::max();
// 65535, the most the 16-bit count field can hold.
constexpr size_t MaxRowCount = std::numeric_limits<uint16_t>::max();

// Reads little-endian fields and stops at the first one that the bytes cannot hold.
class TDefaultsReader {
  public:
    TDefaultsReader(const QByteArray& Bytes, qsizetype Pos) : FBytes(Bytes), FPos(Pos) {}

    // Byte, Word and Take read without any bounds test and move the position on, so each call to
    // them must follow a Has that covers it.
    bool Has(qsizetype Count) const { return FBytes.size() - FPos >= Count; }
    uint8_t Byte() { return static_cast<uint8_t>(FBytes[FPos++]); }
    uint16_t Word() {
        const uint16_t Value = qFromLittleEndian<uint16_t>(FBytes.constData() + FPos);
        FPos += 2;
        return Value;
    }
    QByteArray Take(qsizetype Count) {
        const QByteArray Part = FBytes.mid(FPos, Count);
        FPos += Count;
        return Part;
    }

  private:
    const QByteArray& FBytes;
    qsizetype FPos;
};

void AppendWord(QByteArray& Bytes, uint16_t Value) {
    char Field[2];
    qToLittleEndian(Value, Field);
    Bytes.append(Field, 2);
}

}  // namespace

bool CheckParamDefaultsDigest(const QByteArray& Bytes, QByteArray& Digest) {
    // The digest is computed before the size test. For input shorter than 16 bytes, mid gives an
    // empty array and the size test makes the result false anyway.
    const QByteArray Computed = Md5Digest(Bytes.mid(ParamDefaultsDigestSize));
    const bool Ok =
        Bytes.size() >= ParamDefaultsDigestSize && Bytes.left(ParamDefaultsDigestSize) == Computed;
    Digest = Ok ? Computed : QByteArray();
    return Ok;
}

std::optional<TParamDefaults> DecodeParamDefaultsRows(const QByteArray& Bytes) {
    TDefaultsReader Reader(Bytes, ParamDefaultsDigestSize);
    if (!Reader.Has(2))
        return std::nullopt;
    const uint16_t Count = Reader.Word();
    TParamDefaults Rows;
    Rows.reserve(Count);
    for (int Row = 0; Row < Count; ++Row) {
        if (!Reader.Has(1))
            return std::nullopt;
        const uint8_t NameSize = Reader.Byte();
        // One test covers the name and all five words: e.g. NameSize 7 needs 7 + 10 = 17 bytes
        // left.
        if (!Reader.Has(NameSize + 2 * RowValueCount))
            return std::nullopt;
        TESCDefault Default;
        Default.ESC_Layout = QString::fromLocal8Bit(Reader.Take(NameSize));
        Default.Pwm_Freq_Def = Reader.Word();
        Default.Pwm_Freq_Lo_Def = Reader.Word();
        Default.Pwm_Freq_Hi_Def = Reader.Word();
        Default.Comm_Tim_Def = Reader.Word();
        Default.Temp_Prot_Def = Reader.Word();
        Rows.push_back(Default);
    }
    return Rows;
}

std::optional<QByteArray> EncodeParamDefaults(const TParamDefaults& Rows) {
    if (Rows.size() > MaxRowCount)
        return std::nullopt;
    QByteArray Body;
    AppendWord(Body, static_cast<uint16_t>(Rows.size()));
    for (const TESCDefault& Default : Rows) {
        const QByteArray Name = Default.ESC_Layout.toLocal8Bit();
        if (Name.size() > MaxNameSize)
            return std::nullopt;
        // The cast stores the length in one byte; the MaxNameSize test above guarantees it fits.
        Body.append(static_cast<char>(Name.size()));
        Body.append(Name);
        for (const uint16_t Value :
             {Default.Pwm_Freq_Def, Default.Pwm_Freq_Lo_Def, Default.Pwm_Freq_Hi_Def,
              Default.Comm_Tim_Def, Default.Temp_Prot_Def})
            AppendWord(Body, Value);
    }
    // The digest covers only the count and the rows, the same bytes that CheckParamDefaultsDigest
    // hashes after the first 16.
    return Md5Digest(Body) + Body;
}
