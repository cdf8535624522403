// The foundation's number and text parsers on any text: hexadecimal and decimal numbers, the
// trimming of blanks and control characters, escapes and ASCII-only case changes.

#include "fuzz/common/fuzz_support.h"

#include "foundation/util/message_error.h"
#include "foundation/util/string_format.h"

#include <limits>

namespace {

bool AllOf(const QString& Text, bool (*Test)(QChar)) {
    return std::all_of(Text.begin(), Text.end(), Test);
}

bool IsDecimal(QChar Ch) {
    return Ch >= u'0' && Ch <= u'9';
}

bool IsHex(QChar Ch) {
    return HexDigitValue(Ch.unicode()) >= 0;
}

// A hexadecimal result is the value of the digits, and a text of digits that fits gives it.
void CheckHex(const QString& Text) {
    const int32_t Value = HexStrToIntDef(Text);
    const QString Digits = Text.startsWith(u'$') ? Text.mid(1) : Text;
    bool Fits = false;
    const qulonglong Expected = Digits.toULongLong(&Fits, 16);
    const bool Valid = !Digits.isEmpty() && AllOf(Digits, IsHex) && Fits && Expected <= 0xFFFFFFFFu;
    if (Valid)
        FUZZ_CHECK_EQ(static_cast<uint32_t>(Value), static_cast<uint32_t>(Expected));
    else
        FUZZ_CHECK_EQ(Value, -1);
}

// A decimal result is the digits between the trimmed ends; anything else is the default or,
// for too many digits, the conversion error.
void CheckDecimal(const QString& Text) {
    constexpr int32_t Default = -12345;
    const QString Digits = TrimText(Text);
    const bool AllDigits = !Digits.isEmpty() && AllOf(Digits, IsDecimal);
    bool Fits = false;
    const qulonglong Expected = Digits.toULongLong(&Fits, 10);
    const bool InRange = Fits && Expected <= static_cast<qulonglong>(INT32_MAX);
    try {
        const int32_t Value = DigitStrToIntDef(Text, Default);
        if (AllDigits) {
            FUZZ_CHECK(InRange);
            FUZZ_CHECK_EQ(static_cast<qulonglong>(Value), Expected);
        } else {
            FUZZ_CHECK_EQ(Value, Default);
        }
    } catch (const EConvertError&) {
        FUZZ_CHECK(AllDigits && !InRange);
    }
}

void CheckTrim(const QString& Text) {
    const QString Trimmed = TrimText(Text);
    FUZZ_CHECK(Text.contains(Trimmed));
    FUZZ_CHECK(Trimmed.isEmpty() ||
               (Trimmed.front().unicode() > u' ' && Trimmed.back().unicode() > u' '));
    FUZZ_CHECK_EQ(TrimText(Trimmed), Trimmed);
}

void CheckCase(const QString& Text) {
    const QString Lower = AsciiLowerCase(Text);
    const QString Upper = AsciiUpperCase(Text);
    FUZZ_CHECK_EQ(Lower.size(), Text.size());
    FUZZ_CHECK_EQ(Upper.size(), Text.size());
    FUZZ_CHECK(SameTextAscii(Lower, Upper));
    FUZZ_CHECK_EQ(AsciiLowerCase(Upper), Lower);
    for (qsizetype I = 0; I < Text.size(); ++I)
        if (Text[I].unicode() > 0x7F)
            FUZZ_CHECK(Lower[I] == Text[I] && Upper[I] == Text[I]);
}

// Line feeds first, then tabs, each escape read left to right.
void CheckEscapes(const QString& Text) {
    const QString Converted = ConvertEscapes(Text);
    FUZZ_CHECK(Converted.size() <= Text.size());
    QString Expected = Text;
    Expected.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    Expected.replace(QStringLiteral("\\t"), QStringLiteral("\t"));
    FUZZ_CHECK_EQ(Converted, Expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const QByteArray Bytes = FuzzBytes(Data, Size);
    for (const QString& Text : {QString::fromUtf8(Bytes), QString::fromLatin1(Bytes)}) {
        CheckHex(Text);
        CheckDecimal(Text);
        CheckTrim(Text);
        CheckCase(Text);
        CheckEscapes(Text);
    }
    return 0;
}
