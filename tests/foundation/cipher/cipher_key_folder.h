#pragma once

// A temporary Settings folder with a key file of test keys of our own; while it lives the
// cipher reads its keys from there.

#include "common/test_files.h"
#include "foundation/cipher/esc_cipher.h"
#include "foundation/cipher/esc_cipher_keys.h"
#include "foundation/store/app_paths.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <map>
#include <string>

// Test keys: 16 distinct bytes each, different for every key.
inline TEscCipherKey TestKey(uint8_t Seed) {
    TEscCipherKey Key{};
    for (int I = 0; I < EscCipherKeySize; ++I)
        Key[I] = static_cast<uint8_t>(Seed * 17 + I * 29);
    return Key;
}

inline const std::map<std::string, TEscCipherKey>& TestKeys() {
    static const std::map<std::string, TEscCipherKey> Keys = {
        {"KeyXteaSetup", TestKey(1)}, {"KeyXteaSetupAlt", TestKey(2)}, {"KeyXteaUpper", TestKey(3)},
        {"KeyTeaSetup", TestKey(4)},  {"KeyTeaSetupAlt", TestKey(5)},  {"KeyTeaUpper", TestKey(6)}};
    return Keys;
}

inline QByteArray KeyHex(const TEscCipherKey& Key) {
    return QByteArray(reinterpret_cast<const char*>(Key.data()), EscCipherKeySize).toHex();
}

// The key as the four little-endian words the rounds use, built independently of the cipher.
inline TCipherKeyWords KeyWords(const TEscCipherKey& Key) {
    TCipherKeyWords Words{};
    for (int W = 0; W < 4; ++W) {
        for (int B = 3; B >= 0; --B)
            Words[W] = Words[W] << 8 | Key[4 * W + B];
    }
    return Words;
}

inline QByteArray TestKeyFileText() {
    QByteArray Text = "# test keys\n\n";
    for (const auto& [Name, Key] : TestKeys())
        Text += QByteArray(Name.c_str()) + "=" + KeyHex(Key) + "\n";
    return Text;
}

// A well-formed key file of the same names whose keys are none of the test keys.
inline QByteArray OtherKeyFileText() {
    QByteArray Text = "# keys of another set\n\n";
    uint8_t Seed = 101;
    for (const auto& Entry : TestKeys())
        Text += QByteArray(Entry.first.c_str()) + "=" + KeyHex(TestKey(Seed++)) + "\n";
    return Text;
}

class TCipherKeyFolder {
  public:
    explicit TCipherKeyFolder(const QByteArray& KeyFileText = TestKeyFileText())
        : FSavedSettingsDir(sSettingsDir) {
        sSettingsDir = FDir.path() + "/";
        if (!KeyFileText.isNull())
            WriteKeyFile(KeyFileText);
    }
    ~TCipherKeyFolder() { sSettingsDir = FSavedSettingsDir; }
    TCipherKeyFolder(const TCipherKeyFolder&) = delete;
    TCipherKeyFolder& operator=(const TCipherKeyFolder&) = delete;

    QString Path() const { return sSettingsDir; }
    void WriteKeyFile(const QByteArray& Text) const {
        PutFile(EscCipherKeyFilePath(sSettingsDir), Text);
    }

  private:
    QTemporaryDir FDir;
    QString FSavedSettingsDir;
};

// One cipher call as a whole operation: the keys are read from the current Settings folder for
// it alone, as the program does for a single encipher or decipher.
inline void EncipherBlock(bool UseTEA, QByteArray& Data, uint16_t Address, bool Is64K) {
    TEscCipherKeys Keys;
    LoadEscCipherKeysOrAbort(Keys);
    EncipherBlock(Keys, UseTEA, Data, Address, Is64K);
}

inline void DecipherBlock(bool UseTEA, QByteArray& Data, uint16_t Address, bool AltKey,
                          bool Is64K) {
    TEscCipherKeys Keys;
    LoadEscCipherKeysOrAbort(Keys);
    DecipherBlock(Keys, UseTEA, Data, Address, AltKey, Is64K);
}

inline void DecipherByteBlocks(bool UseTEA, TByteBlocks& Blocks, uint16_t Address, bool AltKey,
                               bool Is64K) {
    TEscCipherKeys Keys;
    LoadEscCipherKeysOrAbort(Keys);
    DecipherByteBlocks(Keys, UseTEA, Blocks, Address, AltKey, Is64K);
}
