/*
 * Implements a small printf-like formatter over typed arguments, plus trimming, ASCII case
 * handling, number parsing and byte-array helpers. FormatStr first turns backslash-n and
 * backslash-t pairs into real characters. A TFormatter then walks the format once, copying plain
 * characters. For each directive it reads an optional argument index, justification, width and
 * precision, then takes the next argument and renders it by its type letter. The formatter's
 * position in the format and its next-argument counter are the state that directives share, and an
 * explicit index moves that counter for the directives after it. Byte text is decoded as
 * Windows-1252, with Latin-1 when that codec is unavailable.
 */
#include "foundation/util/string_format.h"

#include <QLocale>
#include <QStringDecoder>

#include <algorithm>
#include <limits>

// An unsigned argument above the int64_t range wraps to a negative value; the largest uint64_t
// comes back as -1.
int64_t TFormatArg::AsSigned() const {
    if (const auto* Value = std::get_if<int64_t>(&FValue))
        return *Value;
    return static_cast<int64_t>(std::get<uint64_t>(FValue));
}

uint64_t TFormatArg::AsUnsigned() const {
    if (const auto* Value = std::get_if<uint64_t>(&FValue))
        return *Value;
    // Example: -1 gives 4294967295 rather than 18446744073709551615, and -2147483648 gives
    // 2147483648.
    const int64_t Signed = std::get<int64_t>(FValue);
    // Negative 32-bit values show as their 32-bit pattern, as the ESC texts expect.
    if (Signed < 0 && Signed >= std::numeric_limits<int32_t>::min())
        return static_cast<uint32_t>(static_cast<int32_t>(Signed));
    // Negatives below the int32_t range keep their full 64-bit two's complement pattern.
    return static_cast<uint64_t>(Signed);
}

// Runs two single-pass scans, each consuming the backslash and its letter together, so a backslash
// before any other character stays. No doubled backslash is recognised: backslash, backslash, n
// becomes a backslash followed by a line feed.
QString ConvertEscapes(const QString& Text) {
    auto Replace = [](const QString& Source, QChar Letter, QChar Replacement) {
        QString Result;
        Result.reserve(Source.size());
        for (qsizetype i = 0; i < Source.size(); ++i) {
            if (Source[i] == u'\\' && i + 1 < Source.size() && Source[i + 1] == Letter) {
                Result += Replacement;
                // Skips the letter just replaced so it is not copied as well.
                ++i;
            } else {
                Result += Source[i];
            }
        }
        return Result;
    };
    return Replace(Replace(Text, u'n', u'\n'), u't', u'\t');
}

namespace {

// Far beyond any text of the program; keeps a wrong width from asking for gigabytes.
constexpr int64_t MaxWidthOrPrecision = 100000;

// One parsed directive. Width or Precision of -1 means none was given, and Type holds the type
// letter already lowered.
struct TDirective {
    bool LeftJustify = false;
    int Width = -1;
    int Precision = -1;
    QChar Type;
};

// Holds its own copies of the format and arguments and serves one Run. FPos and FNextArg only
// advance, so a second Run on the same object would find nothing left.
class TFormatter {
  public:
    TFormatter(const QString& Format, const std::vector<TFormatArg>& Args)
        : FFormat(Format), FArgs(Args) {}

    QString Run() {
        QString Result;
        while (FPos < FFormat.size()) {
            const QChar Ch = FFormat[FPos++];
            if (Ch != u'%') {
                Result += Ch;
            } else if (FPos < FFormat.size() && FFormat[FPos] == u'%') {
                Result += u'%';
                ++FPos;
            } else {
                Result += Directive();
            }
        }
        return Result;
    }

  private:
    // Every directive problem other than a missing argument raises this one message, which names
    // the whole format rather than the directive.
    [[noreturn]] void Invalid() const {
        throw EConvertError(
            QStringLiteral("Format '%1' invalid or incompatible with argument").arg(FFormat));
    }

    const TFormatArg& NextArg() {
        // Also throws when an explicit index pointed at or past the end of the arguments.
        if (FNextArg >= FArgs.size())
            throw EConvertError(QStringLiteral("No argument for format '%1'").arg(FFormat));
        return FArgs[FNextArg++];
    }

    // A decimal number or "*" (taken from the next argument); -1 when neither stands here.
    int Number() {
        if (FPos < FFormat.size() && FFormat[FPos] == u'*') {
            ++FPos;
            const TFormatArg& Arg = NextArg();
            // The argument must be a whole number in 0..MaxWidthOrPrecision. An unsigned value
            // above the int64_t range reads as negative here and is refused too.
            if (!Arg.IsInteger() || Arg.AsSigned() < 0 || Arg.AsSigned() > MaxWidthOrPrecision)
                Invalid();
            return static_cast<int>(Arg.AsSigned());
        }
        int Value = -1;
        while (FPos < FFormat.size() && FFormat[FPos] >= u'0' && FFormat[FPos] <= u'9') {
            // Value starts at -1 so that no digits can be told from "0"; the first digit turns -1
            // into 0 before multiplying. Example: "12" gives 0*10+1 = 1, then 1*10+2 = 12.
            Value = (Value < 0 ? 0 : Value) * 10 + (FFormat[FPos++].unicode() - u'0');
            // Checked after each digit, so a long digit run is refused before the int can
            // overflow.
            if (Value > MaxWidthOrPrecision)
                Invalid();
        }
        return Value;
    }

    // Looks ahead for digits followed by ":" without moving FPos. Only then are the digits read as
    // a zero-based argument index; otherwise they stay for the width. Example: "%1:5d" takes
    // argument 1 with width 5, while "%15d" is just width 15.
    TDirective Parse() {
        TDirective D;
        qsizetype End = FPos;
        while (End < FFormat.size() && FFormat[End] >= u'0' && FFormat[End] <= u'9')
            ++End;
        if (End > FPos && End < FFormat.size() && FFormat[End] == u':') {
            // Digits are known to stand here, so Number cannot return -1. The index is checked
            // only later, by NextArg, and directives without an index continue from the one after
            // it.
            FNextArg = static_cast<size_t>(Number());
            // Steps over the ":".
            ++FPos;
        }
        if (FPos < FFormat.size() && FFormat[FPos] == u'-') {
            D.LeftJustify = true;
            ++FPos;
        }
        D.Width = Number();
        if (FPos < FFormat.size() && FFormat[FPos] == u'.') {
            ++FPos;
            D.Precision = Number();
            // A "." with neither digits nor "*" after it is refused rather than read as precision
            // 0.
            if (D.Precision < 0)
                Invalid();
        }
        // A format that ends inside a directive, such as "%5", has no type letter.
        if (FPos >= FFormat.size())
            Invalid();
        // Lowering lets "D", "X" and the other upper-case letters act as their lower-case forms;
        // hex comes out upper-case either way.
        D.Type = FFormat[FPos++].toLower();
        return D;
    }

    QString Directive() {
        const TDirective D = Parse();
        // The value argument is taken after Parse, so any "*" arguments for width and precision
        // are consumed before it, in the order they appear.
        const TFormatArg& Arg = NextArg();
        QString Text;
        switch (D.Type.unicode()) {
            case u'd': {
                if (!Arg.IsInteger())
                    Invalid();
                const int64_t Value = Arg.AsSigned();
                // Negating through uint64_t gives INT64_MIN its magnitude without signed overflow.
                // The sign is added after zero padding, so "%.4d" of -5 gives "-0005".
                Text = QString::number(Value < 0 ? -static_cast<uint64_t>(Value)
                                                 : static_cast<uint64_t>(Value));
                // For integer types, precision is a minimum digit count filled with leading zeros.
                if (D.Precision > Text.size())
                    Text = Text.rightJustified(D.Precision, u'0');
                if (Value < 0)
                    Text.prepend(u'-');
                break;
            }
            case u'u':
                if (!Arg.IsInteger())
                    Invalid();
                // A negative 32-bit argument prints as its 32-bit pattern, so -1 shows 4294967295.
                Text = QString::number(Arg.AsUnsigned());
                if (D.Precision > Text.size())
                    Text = Text.rightJustified(D.Precision, u'0');
                break;
            case u'x':
                if (!Arg.IsInteger())
                    Invalid();
                // Example: 255 with "%.4x" gives "FF", padded to "00FF"; -1 gives "FFFFFFFF".
                Text = QString::number(Arg.AsUnsigned(), 16).toUpper();
                if (D.Precision > Text.size())
                    Text = Text.rightJustified(D.Precision, u'0');
                break;
            case u'f':
                if (!Arg.IsFloat())
                    Invalid();
                // The system locale decides the decimal separator. With no precision given, two
                // decimals are shown.
                Text = QLocale::system().toString(Arg.AsFloat(), 'f',
                                                  D.Precision < 0 ? 2 : D.Precision);
                // Removes the locale's digit grouping, so 1234.5 shows as 1234.50 with no
                // thousands separator.
                Text.remove(QLocale::system().groupSeparator());
                break;
            case u's':
                if (!Arg.IsText())
                    Invalid();
                // For text, precision cuts it to at most that many UTF-16 units.
                Text = D.Precision >= 0 ? Arg.AsText().left(D.Precision) : Arg.AsText();
                break;
            default:
                Invalid();
        }
        // Width pads with spaces after the precision step; text longer than the width is never
        // cut.
        if (D.Width > Text.size())
            Text = D.LeftJustify ? Text.leftJustified(D.Width) : Text.rightJustified(D.Width);
        return Text;
    }

    QString FFormat;
    std::vector<TFormatArg> FArgs;
    qsizetype FPos = 0;
    size_t FNextArg = 0;
};

}  // namespace

QString FormatStr(const QString& Format, const std::vector<TFormatArg>& Args) {
    // Escapes are converted in the format only, never in the arguments, so a backslash-n inside a
    // %s argument prints as typed.
    return TFormatter(ConvertEscapes(Format), Args).Run();
}

QString TrimText(const QString& Text) {
    const QStringView Trimmed = TrimmedView(Text);
    // Returns Text itself when nothing was trimmed, building a new string only when the view is
    // shorter.
    return Trimmed.size() == Text.size() ? Text : Trimmed.toString();
}

QStringView TrimmedView(QStringView Text) {
    qsizetype First = 0;
    qsizetype Last = Text.size();
    // Every code unit up to 32 counts as blank, so tabs, line feeds and zero characters are
    // trimmed, while non-ASCII spaces stay.
    while (First < Last && Text[First].unicode() <= u' ')
        ++First;
    while (Last > First && Text[Last - 1].unicode() <= u' ')
        --Last;
    // An all-blank text leaves First equal to Last and gives an empty view.
    return Text.mid(First, Last - First);
}

char16_t AsciiLowerChar(char16_t Ch) {
    // Example: "Q" (81) becomes "q" (113); accented and other non-ASCII letters pass through
    // unchanged.
    return (Ch >= u'A' && Ch <= u'Z') ? Ch + (u'a' - u'A') : Ch;
}

namespace {

char16_t AsciiUpper(char16_t Ch) {
    return (Ch >= u'a' && Ch <= u'z') ? Ch - (u'a' - u'A') : Ch;
}

}  // namespace

QString AsciiLowerCase(const QString& Text) {
    QString Result = Text;
    for (QChar& Ch : Result)
        Ch = QChar(AsciiLowerChar(Ch.unicode()));
    return Result;
}

QString AsciiUpperCase(const QString& Text) {
    QString Result = Text;
    for (QChar& Ch : Result)
        Ch = QChar(AsciiUpper(Ch.unicode()));
    return Result;
}

bool SameTextAscii(QStringView A, QStringView B) {
    // Lengths are compared first, as folding maps one unit to one unit and can never make texts of
    // different lengths equal.
    if (A.size() != B.size())
        return false;
    for (qsizetype i = 0; i < A.size(); ++i) {
        if (AsciiLowerChar(A[i].unicode()) != AsciiLowerChar(B[i].unicode()))
            return false;
    }
    return true;
}

int HexDigitValue(char16_t Ch) {
    if (Ch >= u'0' && Ch <= u'9')
        return Ch - u'0';
    if (Ch >= u'a' && Ch <= u'f')
        return Ch - u'a' + 10;
    if (Ch >= u'A' && Ch <= u'F')
        return Ch - u'A' + 10;
    return -1;
}

int32_t HexStrToIntDef(const QString& Text) {
    // Empty text and a lone "$" both give -1, as does any character that is not a hex digit.
    if (Text.isEmpty())
        return -1;
    const QString Digits = Text.startsWith(u'$') ? Text.mid(1) : Text;
    if (Digits.isEmpty())
        return -1;
    uint64_t Value = 0;
    for (const QChar Ch : Digits) {
        const int Nibble = HexDigitValue(Ch.unicode());
        if (Nibble < 0)
            return -1;
        Value = Value * 16 + static_cast<uint64_t>(Nibble);
        // The check after every digit returns -1 as soon as the value exceeds 32 bits. Leading
        // zeros are therefore allowed, but a ninth significant digit is not.
        if (Value > 0xFFFFFFFFu)
            return -1;
    }
    // The 32-bit pattern is read as signed, so "FFFFFFFF" gives -1 and "$80000000" gives
    // -2147483648.
    return static_cast<int32_t>(static_cast<uint32_t>(Value));
}

int32_t DigitStrToIntDef(const QString& Text, int32_t Default) {
    const QString Digits = TrimText(Text);
    // Only plain digits count: a sign, an inner space or any other character gives Default, and so
    // does an empty or all-blank text.
    if (Digits.isEmpty())
        return Default;
    uint64_t Value = 0;
    bool TooLarge = false;
    for (const QChar Ch : Digits) {
        if (Ch < u'0' || Ch > u'9')
            return Default;
        Value = Value * 10 + static_cast<uint64_t>(Ch.unicode() - u'0');
        if (Value > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
            TooLarge = true;
            Value = 0;  // keep scanning for a non-digit, which gives the default instead
        }
    }
    // Throws only when every character was a digit and the value passed 2147483647 at some point.
    // Example: "2147483648" throws, while "99999999999x" gives Default.
    if (TooLarge)
        throw EConvertError(FormatStr("'%s' is not a valid integer value", {Digits}));
    return static_cast<int32_t>(Value);
}

QByteArray BufToBytes(const void* Buf, int Count) {
    // A count of zero or below gives an empty array without reading Buf.
    return Count > 0 ? QByteArray(static_cast<const char*>(Buf), Count) : QByteArray();
}

QByteArray ByteToBytes(uint8_t Value) {
    return QByteArray(1, static_cast<char>(Value));
}

QByteArray FilledBytes(uint8_t Value, int Count) {
    return Count > 0 ? QByteArray(Count, static_cast<char>(Value)) : QByteArray();
}

QByteArray ConcatBytes(const QByteArray& A, const QByteArray& B) {
    return A + B;
}

void AppendByte(QByteArray& Bytes, uint8_t Value) {
    Bytes.append(static_cast<char>(Value));
}

void AppendBuf(QByteArray& Bytes, const void* Buf, int Count) {
    if (Count > 0)
        Bytes.append(static_cast<const char*>(Buf), Count);
}

void InsertBytes(const QByteArray& Source, QByteArray& Dest, int Index) {
    if (Source.isEmpty())
        return;
    // An index outside the array is clamped, so a negative one inserts at the front and a
    // too-large one appends.
    const qsizetype At = std::clamp<qsizetype>(Index, 0, Dest.size());
    Dest.insert(At, Source);
}

void DeleteBytes(QByteArray& Bytes, int Index, int Count) {
    // A start outside the array or a count of zero or below leaves it unchanged, and a count that
    // runs past the end is shortened. Example: size 10, Index 8, Count 5 removes 2 bytes.
    if (Bytes.isEmpty() || Index < 0 || Index >= Bytes.size() || Count <= 0)
        return;
    Bytes.remove(Index, std::min<qsizetype>(Count, Bytes.size() - Index));
}

bool BytesAllEqual(const QByteArray& Bytes, uint8_t Value) {
    // An empty array counts as all equal, whatever Value is.
    return std::all_of(Bytes.cbegin(), Bytes.cend(),
                       [Value](char B) { return static_cast<uint8_t>(B) == Value; });
}

uint8_t ByteAt(const QByteArray& Bytes, int Index) {
    // Cast through uint8_t so that bytes above 127 do not come out negative.
    return static_cast<uint8_t>(Bytes.at(Index));
}

uint8_t PrintableByte(uint8_t Value) {
    // Only bytes below 32 change; 127 and everything above it are kept.
    return Value < 32 ? 32 : Value;
}

QString PrintableText(const QByteArray& Bytes) {
    QByteArray Printable = Bytes;
    for (char& Byte : Printable)
        Byte = static_cast<char>(PrintableByte(static_cast<uint8_t>(Byte)));
    // Count 0 decodes the whole array; by this point no zero bytes remain, since they have become
    // spaces.
    return BytesToString(Printable, 0);
}

QString BytesToString(const QByteArray& Bytes, int Count) {
    const QByteArray Part = (Count == 0 || Count >= Bytes.size()) ? Bytes : Bytes.left(Count);
    // Windows-1252 maps bytes 0x80-0x9F to printable characters, where Latin-1 maps them to C1
    // control codes.
    QStringDecoder Decoder("windows-1252");
    if (!Decoder.isValid())
        return QString::fromLatin1(Part);
    return Decoder.decode(Part);
}

QString Utf8BytesToString(const QByteArray& Bytes) {
    return QString::fromUtf8(Bytes);
}

QString ZeroTerminatedText(const QByteArray& Bytes) {
    // The text stops at the first zero byte; with no zero byte the whole array is decoded.
    const qsizetype End = Bytes.indexOf('\0');
    return BytesToString(End < 0 ? Bytes : Bytes.left(End), 0);
}
