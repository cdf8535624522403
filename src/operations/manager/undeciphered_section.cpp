// A section that looks enciphered and that no key of the key file deciphers is either a key file
// of other keys or a damaged section: the bytes alone cannot tell. What else the manager knows can:
// settings kept for the ESC under these keys are told with what is known of them (which, from
// when), not a guess at how the area was cut; another ESC of the same
// connection that the same cipher and key deciphered proves the file right; every ESC failing
// alike, with nothing kept, is a key file of other keys. A single ESC with no evidence keeps the
// reader's text, which names both.

#include "operations/manager/interface_manager.h"

#include "foundation/cipher/esc_cipher_keys.h"
#include "foundation/settings/vorlek.h"
#include "foundation/store/app_paths.h"
#include "foundation/tables/mcu_catalogue.h"
#include "foundation/util/string_format.h"

namespace {
const QString LeftAlone =
    QStringLiteral("\n\nNothing is written to this ESC until its settings can be read.");
}  // namespace

// The first other ESC of the connection whose section the loaded keys deciphered with the cipher
// and key this ESC's section needs; 0 when none. The MCU decides the cipher (TEA or XTEA): a
// section of the other cipher proves nothing about this one's key, nor does one deciphered with
// the alternate key, nor a read made with another key than the one loaded now. An edit of the key
// file that keeps that key keeps the proof.
uint8_t TVorlekInterfaceManager::ESCDecipheredBesides(uint8_t ESCNum) const {
    const uint16_t MCU = ESCrec(ESCNum).DeviceID;
    const QByteArray Key = EscSetupKeyIdentity(sSettingsDir, IsMCUWriteMode2(MCU));
    if (Key.isEmpty() || MCU == 0)
        return 0;
    for (uint8_t I = 1; I <= MaxESCNum; ++I) {
        const TVorlek& V = *Vorlek_stored(I);
        if (I != ESCNum && ESCrec(I).TargetFound && IsSetupRead(V.ReadSettingResult()) &&
            V.IsEnciph() && V.ReadSettingResult() != _SetupAlternateKey &&
            ESCrec(I).SetupKeyIdentity == Key && V.UsesT2() == IsMCUWriteMode2(MCU))
            return I;
    }
    return 0;
}

int TVorlekInterfaceManager::UndecipheredESCCount() const {
    int Count = 0;
    for (uint8_t I = 1; I <= MaxESCNum; ++I)
        if (ESCrec(I).TargetFound && Vorlek_stored(I)->ReadSettingResult() == _SetupKeyWrong)
            ++Count;
    return Count;
}

void TVorlekInterfaceManager::WeighUndecipheredSection(uint8_t ESCNum, const TKeptSettings* Kept) {
    TVorlek& V = *Vorlek_stored(ESCNum);
    if (V.ReadSettingResult() != _SetupKeyWrong)
        return;
    const QString Esc = FormatStr(QStringLiteral("ESC#%d"), {ESCNum});
    if (Kept != nullptr) {
        V.TakeUndecipheredAsDamaged(FormatStr(
            QStringLiteral("%s: the settings area does not read: the keys in %s do not decipher "
                           "it. Kept for this ESC are its settings %s, kept on %s %s."),
            {Esc, EscCipherKeyFilePath(sSettingsDir), Kept->Settings->GetShortInfoString2(),
             Kept->KeptAt.toString(KeptAtFormat),
             Kept->Kind == TKeptKind::BeforeFlash
                 ? QStringLiteral("before a flash of it")
                 : QStringLiteral("at the start of a settings write")}));
        return;
    }
    if (const uint8_t Proof = ESCDecipheredBesides(ESCNum); Proof != 0) {
        V.TakeUndecipheredAsDamaged(FormatStr(
            QStringLiteral("%s: the settings area is damaged: the keys in %s decipher the "
                           "settings of ESC#%d on the same connection, but not these."),
            {Esc, EscCipherKeyFilePath(sSettingsDir), Proof}));
        return;
    }
    if (UndecipheredESCCount() > 1)
        V.NameUndecipheredCause(
            FormatStr(QStringLiteral("The keys in %s do not decipher this ESC's settings, nor "
                                     "those of any other ESC on this connection: the file holds "
                                     "other keys than these ESCs'."),
                      {EscCipherKeyFilePath(sSettingsDir)}) +
            LeftAlone);
}

// After a read of every ESC, each section is weighed against all the others.
void TVorlekInterfaceManager::WeighUndecipheredSections() {
    for (uint8_t I = 1; I <= MaxESCNum; ++I) {
        if (!ESCrec(I).TargetFound || Vorlek_stored(I)->ReadSettingResult() != _SetupKeyWrong)
            continue;
        WeighUndecipheredSection(I, IsKeptFor(I) ? FindKeptSettings(I) : nullptr);
    }
    UpdateMultiESCInfo();
}
