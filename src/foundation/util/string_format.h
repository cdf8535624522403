#pragma once

// Formatting of user-facing texts and small byte-array helpers.

#include "foundation/util/message_error.h"

#include <QByteArray>
#include <QString>

#include <concepts>
#include <cstdint>
#include <type_traits>
#include <variant>
#include <vector>

// Raised by FormatStr for a directive that does not fit its arguments and by DigitStrToIntDef
// for a number that does not fit 32 bits. The text is the user-facing message.
class EConvertError : public EMessageError<> {
  public:
    using EMessageError::EMessageError;
};

// One typed argument of FormatStr. Integers of every width, floating-point numbers and texts
// convert implicitly, so calls read FormatStr("ESC# %d", {Index}).
class TFormatArg {
  public:
    template <std::signed_integral T>
    TFormatArg(T Value) : FValue(static_cast<int64_t>(Value)) {}
    template <std::unsigned_integral T>
    TFormatArg(T Value) : FValue(static_cast<uint64_t>(Value)) {}
    template <std::floating_point T>
    TFormatArg(T Value) : FValue(static_cast<double>(Value)) {}
    TFormatArg(const QString& Value) : FValue(Value) {}
    TFormatArg(const char* Value) : FValue(QString::fromUtf8(Value)) {}
    TFormatArg(bool) = delete;  // "%d" of a Boolean is almost always a mistake

    bool IsInteger() const {
        return std::holds_alternative<int64_t>(FValue) || std::holds_alternative<uint64_t>(FValue);
    }
    bool IsFloat() const { return std::holds_alternative<double>(FValue); }
    bool IsText() const { return std::holds_alternative<QString>(FValue); }

    int64_t AsSigned() const;     // integers only
    uint64_t AsUnsigned() const;  // integers only
    double AsFloat() const { return std::get<double>(FValue); }
    const QString& AsText() const { return std::get<QString>(FValue); }

  private:
    std::variant<int64_t, uint64_t, double, QString> FValue;
};

// Turns every backslash + "n" into a line feed, then every backslash + "t" into a tab.
QString ConvertEscapes(const QString& Text);

// Formats a fixed text (never one that came from outside) after ConvertEscapes.
// Directives: "%" [index ":"] ["-"] [width|"*"] ["." precision|"*"] type, type one of
// d u x f s (either case) and "%%". Throws EConvertError for a missing argument or one of the
// wrong kind.
QString FormatStr(const QString& Format, const std::vector<TFormatArg>& Args = {});

// The text without blanks and control characters (every character up to code 32, zeros
// included) at both ends. QString::trimmed() leaves control characters that are no white space.
QString TrimText(const QString& Text);
// The same part of Text, without a copy.
QStringView TrimmedView(QStringView Text);

// Only the ASCII letters A-Z change case, so that no locale rule changes other characters.
QString AsciiLowerCase(const QString& Text);
QString AsciiUpperCase(const QString& Text);
// Equal when they differ only in the case of A-Z.
bool SameTextAscii(QStringView A, QStringView B);
// Ch with A-Z made lower case, every other character as it is.
char16_t AsciiLowerChar(char16_t Ch);

// The value of one hexadecimal digit (0-9, a-f, A-F); -1 for any other character.
int HexDigitValue(char16_t Ch);
// Hexadecimal text (optionally led by "$") to a 32-bit value; -1 for anything invalid.
int32_t HexStrToIntDef(const QString& Text);
// Decimal digits (blanks and control characters around them ignored) or the default.
// Throws EConvertError when the number does not fit a signed 32-bit value.
int32_t DigitStrToIntDef(const QString& Text, int32_t Default);

inline int StrLow(const QString&) {
    return 1;
}
inline int StrLength(const QString& Text) {
    return static_cast<int>(Text.size());
}

// Byte arrays.
QByteArray BufToBytes(const void* Buf, int Count);
// A copy of a whole fixed run of bytes: a C array, a std::array or a packed record.
template <typename T>
requires std::is_trivially_copyable_v<T> &&(!std::is_pointer_v<T>)QByteArray
    BufToBytes(const T& Buf) {
    return BufToBytes(&Buf, static_cast<int>(sizeof(T)));
}
QByteArray ByteToBytes(uint8_t Value);
QByteArray FilledBytes(uint8_t Value, int Count);
QByteArray ConcatBytes(const QByteArray& A, const QByteArray& B);
void AppendByte(QByteArray& Bytes, uint8_t Value);
void AppendBuf(QByteArray& Bytes, const void* Buf, int Count);
void InsertBytes(const QByteArray& Source, QByteArray& Dest, int Index);
void DeleteBytes(QByteArray& Bytes, int Index, int Count);
bool BytesAllEqual(const QByteArray& Bytes, uint8_t Value);
// The byte at Index, which must lie inside the array, as an unsigned value.
uint8_t ByteAt(const QByteArray& Bytes, int Index);
uint8_t PrintableByte(uint8_t Value);
// The bytes as text with every control byte shown as a space.
QString PrintableText(const QByteArray& Bytes);
// Decodes the first Count bytes (all when Count is 0 or not smaller than the length) with the
// single-byte Windows-1252 code page; zero bytes stay as characters with code 0.
QString BytesToString(const QByteArray& Bytes, int Count);
QString Utf8BytesToString(const QByteArray& Bytes);
// BytesToString of the bytes up to the first zero byte (all of them when there is none).
QString ZeroTerminatedText(const QByteArray& Bytes);
