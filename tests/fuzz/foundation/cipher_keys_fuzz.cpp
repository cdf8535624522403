// The cipher key file on any text: keys are taken only from a complete, valid file, a refused
// file leaves every key zero with a message, and no message ever shows key material.

#include "fuzz/common/fuzz_support.h"

#include "foundation/cipher/esc_cipher_keys.h"

#include <QFile>
#include <QRegularExpression>

namespace {

bool AllZero(const TEscCipherKey& Key) {
    return std::all_of(Key.begin(), Key.end(), [](uint8_t Byte) { return Byte == 0; });
}

QByteArray Hex(const TEscCipherKey& Key) {
    return QByteArray(reinterpret_cast<const char*>(Key.data()), EscCipherKeySize).toHex();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    FuzzQuietProcess();
    const QString Folder = FuzzScratchFolder();
    const QByteArray Text = FuzzBytes(Data, Size);
    {
        QFile File(EscCipherKeyFilePath(Folder));
        if (!File.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            File.write(Text) != Text.size())
            FuzzFail("key file written", __FILE__, __LINE__, File.fileName());
    }
    TEscCipherKeys Keys;
    QString Error;
    const bool Loaded = LoadEscCipherKeys(Folder, Keys, Error);
    const TEscCipherKey* All[] = {&Keys.KeyXteaSetup, &Keys.KeyXteaSetupAlt, &Keys.KeyXteaUpper,
                                  &Keys.KeyTeaSetup,  &Keys.KeyTeaSetupAlt,  &Keys.KeyTeaUpper};
    if (!Loaded) {
        FUZZ_CHECK(!Error.isEmpty());
        for (const TEscCipherKey* Key : All)
            FUZZ_CHECK(AllZero(*Key));
        // No run of hexadecimal digits from the file reaches the message.
        static const QRegularExpression HexRun(QStringLiteral("[0-9A-Fa-f]{8,}"));
        for (auto Match = HexRun.globalMatch(Error); Match.hasNext();)
            FUZZ_CHECK(!Text.toLower().contains(Match.next().captured().toLatin1().toLower()));
        return 0;
    }
    // Every key taken stands in the file as its 32 digits.
    for (const TEscCipherKey* Key : All)
        FUZZ_CHECK(Text.toLower().contains(Hex(*Key)));
    return 0;
}
