#pragma once

// The six 16-byte keys of the ESC-data cipher. They must equal the keys of the ESC firmware and
// are never built into the program: they are read from the key file in the Settings folder each
// time an operation needs them, and every copy is wiped when it is no longer needed. No key
// byte is ever logged or shown, not even in an error message.
//
// Key file: plain text, one key per line as "<name>=<32 hexadecimal digits>" (byte 0 first),
// the names being those of TEscCipherKeys; blanks around name and value, empty lines and lines
// starting with "#" or ";" are ignored. All six keys must be given, each once.

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>

inline constexpr char EscCipherKeyFileName[] = "EscCipherKeys.txt";
inline constexpr int EscCipherKeySize = 16;

using TEscCipherKey = std::array<uint8_t, EscCipherKeySize>;

// Holds the keys only as long as an operation needs them; the destructor wipes them.
struct TEscCipherKeys {
    TEscCipherKey KeyXteaSetup{};
    TEscCipherKey KeyXteaSetupAlt{};
    TEscCipherKey KeyXteaUpper{};
    TEscCipherKey KeyTeaSetup{};
    TEscCipherKey KeyTeaSetupAlt{};
    TEscCipherKey KeyTeaUpper{};

    TEscCipherKeys() = default;
    TEscCipherKeys(const TEscCipherKeys&) = delete;
    TEscCipherKeys& operator=(const TEscCipherKeys&) = delete;
    ~TEscCipherKeys();
};

// Overwrites memory in a way the compiler cannot drop as a dead store.
void WipeMemory(void* Buf, size_t Count);
// Overwrites the bytes of Bytes (its own copy, when it shares them with another array).
void WipeBytes(QByteArray& Bytes);

// Wipes a buffer of plain data or key material when it goes out of scope, also when an error
// unwinds the operation.
class TWipeGuard {
  public:
    explicit TWipeGuard(QByteArray& Bytes) : FBytes(Bytes) {}
    ~TWipeGuard() { WipeBytes(FBytes); }
    TWipeGuard(const TWipeGuard&) = delete;
    TWipeGuard& operator=(const TWipeGuard&) = delete;

  private:
    QByteArray& FBytes;
};

// The full path of the key file in Folder (a folder path ending with "/").
QString EscCipherKeyFilePath(const QString& Folder);

// Reads all six keys from the key file in Folder. False, with a message for the user in
// ErrorMsg, when the file is missing, unreadable or not valid; Keys is then all zeros.
bool LoadEscCipherKeys(const QString& Folder, TEscCipherKeys& Keys, QString& ErrorMsg);

// A digest of the key file's whole text in Folder as it stands now, empty without one. Any edit
// changes it, also one that keeps every key; it gives away no key byte.
QByteArray EscCipherKeyFileDigest(const QString& Folder);

// The name in the key file of the key that enciphers setup sections: the TEA one when UseTEA.
const char* EscSetupKeyName(bool UseTEA);

// What identifies the key that enciphers setup sections (the TEA one when UseTEA) in the key file
// in Folder: a digest of that one key, which gives away no key byte. Two key files that hold the
// same such key give the same identity, whatever else differs (comments, line ends, other keys).
// Empty when the key file is missing or invalid.
QByteArray EscSetupKeyIdentity(const QString& Folder, bool UseTEA);
