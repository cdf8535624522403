// The setup-section codec on any bytes, plain or in the cipher's stored form. The first input
// byte picks the form: bit 0 set enciphers the rest before reading (bit 1: TEA instead of XTEA,
// bit 2: the 64 KB address), so the fuzzer reaches the deciphering reader with bytes it shapes.
// A section that reads successfully is written again and must read back to the same bytes.

#include "fuzz/common/fuzz_support.h"

#include "foundation/cipher/esc_cipher.h"
#include "foundation/cipher/esc_cipher_keys.h"
#include "foundation/settings/vorlek.h"
#include "foundation/store/app_paths.h"

#include <QFile>

namespace {

constexpr uint16_t SetupAddress32K = 0x7C00;
constexpr uint16_t SetupAddress64K = 0xF800;

// A key file of made-up keys in the scratch folder, used as the Settings folder.
void UseFuzzKeys() {
    static const bool Written = [] {
        sSettingsDir = FuzzScratchFolder();
        QFile File(EscCipherKeyFilePath(sSettingsDir));
        if (!File.open(QIODevice::WriteOnly))
            FuzzFail("key file written", __FILE__, __LINE__, File.fileName());
        const char* Names[] = {"KeyXteaSetup", "KeyXteaSetupAlt", "KeyXteaUpper",
                               "KeyTeaSetup",  "KeyTeaSetupAlt",  "KeyTeaUpper"};
        int Seed = 1;
        for (const char* Name : Names) {
            QByteArray Key;
            for (int I = 0; I < EscCipherKeySize; ++I)
                Key.append(static_cast<char>(Seed * 37 + I * 11));
            File.write(QByteArray(Name) + '=' + Key.toHex() + '\n');
            ++Seed;
        }
        return true;
    }();
    (void)Written;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    if (Size == 0)
        return 0;
    FuzzQuietProcess();
    UseFuzzKeys();
    const uint8_t Mode = Data[0];
    QByteArray Bytes = FuzzBytes(Data + 1, Size - 1);
    if (Mode & 1) {
        const bool Is64K = Mode & 4;
        static TEscCipherKeys Keys;
        static const bool Loaded = (LoadEscCipherKeysOrAbort(Keys), true);
        (void)Loaded;
        EncipherBlock(Keys, Mode & 2, Bytes, Is64K ? SetupAddress64K : SetupAddress32K, Is64K);
    }

    TVorlek Read;
    const TSetupStatus Status = Read.ReadSetupBytes(Bytes, false);
    // With keys loaded, bytes that look enciphered but fit none of them are a wrong key file.
    FUZZ_CHECK(Status <= _SetupSectionTooSmall || Status == _SetupKeyWrong);
    FUZZ_CHECK_EQ(Read.ReadSettingResult(), Status);
    FUZZ_CHECK(IsSetupRecognised(Status) || !Read.GetlastErrorMsg().isEmpty());
    if (Status != _SetupReadSuccess)
        return 0;

    QByteArray Written;
    FUZZ_CHECK(Read.WriteSetupToString(Written));
    FUZZ_CHECK_EQ(Written.size(), static_cast<qsizetype>(SetupSectionSize));
    TVorlek Again;
    FUZZ_CHECK_EQ(Again.ReadSetupBytes(Written, false), _SetupReadSuccess);
    QByteArray WrittenAgain;
    FUZZ_CHECK(Again.WriteSetupToString(WrittenAgain));
    FUZZ_CHECK_EQ(WrittenAgain, Written);
    return 0;
}
