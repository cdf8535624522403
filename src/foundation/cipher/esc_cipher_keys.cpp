#include "foundation/cipher/esc_cipher_keys.h"

#include "foundation/util/string_format.h"

#include <QCryptographicHash>
#include <QFile>

#include <openssl/crypto.h>

#include <string_view>
#include <utility>

namespace {

const char* const KeyFileLabel = "The key file for enciphered ESC data";
// Far above the size of six key lines with comments; anything larger is not a key file.
constexpr qint64 MaxKeyFileSize = 64 * 1024;

// The six keys by their names in the key file.
std::array<std::pair<const char*, TEscCipherKey TEscCipherKeys::*>, 6> KeyFields() {
    return {{{"KeyXteaSetup", &TEscCipherKeys::KeyXteaSetup},
             {"KeyXteaSetupAlt", &TEscCipherKeys::KeyXteaSetupAlt},
             {"KeyXteaUpper", &TEscCipherKeys::KeyXteaUpper},
             {"KeyTeaSetup", &TEscCipherKeys::KeyTeaSetup},
             {"KeyTeaSetupAlt", &TEscCipherKeys::KeyTeaSetupAlt},
             {"KeyTeaUpper", &TEscCipherKeys::KeyTeaUpper}}};
}

bool IsBlank(char Ch) {
    return Ch == ' ' || Ch == '\t' || Ch == '\r';
}

// [Begin, End) without blanks at either end.
void TrimRange(const char*& Begin, const char*& End) {
    while (Begin < End && IsBlank(*Begin))
        ++Begin;
    while (End > Begin && IsBlank(*(End - 1)))
        --End;
}

// Decodes exactly 32 hexadecimal digits straight into the key, so no other copy of the key
// text is made.
bool DecodeKey(const char* Begin, const char* End, TEscCipherKey& Key) {
    if (End - Begin != 2 * EscCipherKeySize)
        return false;
    for (int I = 0; I < EscCipherKeySize; ++I) {
        const int High = HexDigitValue(static_cast<uint8_t>(Begin[2 * I]));
        const int Low = HexDigitValue(static_cast<uint8_t>(Begin[2 * I + 1]));
        if (High < 0 || Low < 0)
            return false;
        Key[I] = static_cast<uint8_t>(High << 4 | Low);
    }
    return true;
}

// Reads the keys of Content into Keys; false with the reason (never a key text) in Reason.
bool ParseKeyFile(const QByteArray& Content, TEscCipherKeys& Keys, QString& Reason) {
    const auto Fields = KeyFields();
    std::array<bool, Fields.size()> Seen{};
    const char* Pos = Content.constData();
    const char* const ContentEnd = Pos + Content.size();
    for (int LineNo = 1; Pos < ContentEnd; ++LineNo) {
        const char* LineEnd = Pos;
        while (LineEnd < ContentEnd && *LineEnd != '\n')
            ++LineEnd;
        const char* Begin = Pos;
        const char* End = LineEnd;
        Pos = LineEnd + 1;
        TrimRange(Begin, End);
        if (Begin == End || *Begin == '#' || *Begin == ';')
            continue;

        const char* Equals = Begin;
        while (Equals < End && *Equals != '=')
            ++Equals;
        const char* NameEnd = Equals;
        const char* ValueBegin = Equals + 1;
        TrimRange(Begin, NameEnd);
        TrimRange(ValueBegin, End);
        const std::string_view Name(Begin, static_cast<size_t>(NameEnd - Begin));
        size_t Field = 0;
        while (Field < Fields.size() && Name != Fields[Field].first)
            ++Field;
        // The line itself is never quoted: a malformed line may well hold key digits.
        if (Equals == End || Field == Fields.size() ||
            !DecodeKey(ValueBegin, End, Keys.*Fields[Field].second)) {
            Reason =
                FormatStr("Line %d is not a key name, \"=\" and 32 hexadecimal digits.", {LineNo});
            return false;
        }
        if (Seen[Field]) {
            Reason = FormatStr("%s is given twice.", {Fields[Field].first});
            return false;
        }
        Seen[Field] = true;
    }
    for (size_t Field = 0; Field < Fields.size(); ++Field) {
        if (!Seen[Field]) {
            Reason = FormatStr("%s is missing.", {Fields[Field].first});
            return false;
        }
    }
    return true;
}

void ClearKeys(TEscCipherKeys& Keys) {
    for (const auto& Field : KeyFields())
        WipeMemory((Keys.*Field.second).data(), EscCipherKeySize);
}

}  // namespace

TEscCipherKeys::~TEscCipherKeys() {
    ClearKeys(*this);
}

void WipeMemory(void* Buf, size_t Count) {
    if (Count > 0)
        OPENSSL_cleanse(Buf, Count);
}

void WipeBytes(QByteArray& Bytes) {
    if (!Bytes.isEmpty())
        WipeMemory(Bytes.data(), static_cast<size_t>(Bytes.size()));
}

QString EscCipherKeyFilePath(const QString& Folder) {
    return Folder + EscCipherKeyFileName;
}

bool LoadEscCipherKeys(const QString& Folder, TEscCipherKeys& Keys, QString& ErrorMsg) {
    ClearKeys(Keys);
    const QString Path = EscCipherKeyFilePath(Folder);
    QFile File(Path);
    // Without a folder (no Settings folder formed yet) the file is missing, never taken from
    // the working directory.
    if (Folder.isEmpty() || !File.exists()) {
        ErrorMsg = FormatStr(
            "%s is missing:\n%s\n\nEnciphered ESC setup data cannot be read or written without it.",
            {KeyFileLabel, Path});
        return false;
    }
    // Unbuffered and read into one buffer of the final size, so that the only copy of the file
    // content is the one wiped below.
    if (!File.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        ErrorMsg =
            FormatStr("%s cannot be read:\n%s\n%s", {KeyFileLabel, Path, File.errorString()});
        return false;
    }
    if (File.size() > MaxKeyFileSize) {
        ErrorMsg = FormatStr("%s is too large to be a key file:\n%s", {KeyFileLabel, Path});
        return false;
    }
    QByteArray Content(static_cast<int>(File.size()), '\0');
    const TWipeGuard ContentGuard(Content);
    if (File.read(Content.data(), Content.size()) != Content.size()) {
        ErrorMsg =
            FormatStr("%s cannot be read:\n%s\n%s", {KeyFileLabel, Path, File.errorString()});
        return false;
    }
    QString Reason;
    if (!ParseKeyFile(Content, Keys, Reason)) {
        ClearKeys(Keys);
        ErrorMsg = FormatStr("%s is invalid:\n%s\n%s", {KeyFileLabel, Path, Reason});
        return false;
    }
    return true;
}

QByteArray EscCipherKeyFileDigest(const QString& Folder) {
    QFile File(EscCipherKeyFilePath(Folder));
    if (Folder.isEmpty() || !File.open(QIODevice::ReadOnly))
        return {};
    QByteArray Text = File.readAll();
    const TWipeGuard Wipe(Text);
    return QCryptographicHash::hash(Text, QCryptographicHash::Sha256);
}

const char* EscSetupKeyName(bool UseTEA) {
    return UseTEA ? "KeyTeaSetup" : "KeyXteaSetup";
}

QByteArray EscSetupKeyIdentity(const QString& Folder, bool UseTEA) {
    TEscCipherKeys Keys;
    QString Unused;
    if (!LoadEscCipherKeys(Folder, Keys, Unused))
        return {};
    const TEscCipherKey& Key = UseTEA ? Keys.KeyTeaSetup : Keys.KeyXteaSetup;
    // The key's name goes in first, so that no other use of a digest of the bare key can match.
    QCryptographicHash Hash(QCryptographicHash::Sha256);
    Hash.addData(QByteArrayView(EscSetupKeyName(UseTEA)));
    Hash.addData(QByteArrayView(reinterpret_cast<const char*>(Key.data()), EscCipherKeySize));
    return Hash.result();
}
