// Settings an ESC is to hold until their write has been read back whole: the settings it had
// before a flash, until they are written back into the new firmware, and the section a Write
// Setup writes, until it has been read back. They are kept by the ESC's unique id, which two
// clone MCUs may share: nothing is kept for an id that is not unique on the connection, and
// nothing kept goes back to an ESC whose MCU or layout is not the one the kept settings name.

#include "operations/manager/interface_manager.h"

#include "operations/manager/whole_settings.h"

#include "foundation/cipher/esc_cipher_keys.h"
#include "foundation/feedback/msg_dialogs.h"
#include "foundation/feedback/msg_log.h"
#include "foundation/settings/vorlek.h"
#include "foundation/store/app_paths.h"
#include "foundation/util/string_format.h"

#include <QScopeGuard>

#include <utility>

namespace {
const QString KeptAtFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss");

bool IsMarked(const TVorlek& V) {
    return IsSetupRead(V.ReadSettingResult()) && (V.IsFlashFailed() || V.IsSettingsRestored());
}

bool IsWhole(const TVorlek& V) {
    return V.ReadSettingResult() == _SetupReadSuccess && !IsMarked(V);
}

// What the ESC holds now, in the words of the write-back question.
QString HeldNowText(const TVorlek& V) {
    if (IsWhole(V))
        return FormatStr(QStringLiteral("other settings (%s)"), {V.GetShortInfoString2()});
    if (V.ReadSettingResult() == _SetupErased)
        return QStringLiteral("an erased settings area");
    return QStringLiteral("a settings area that does not read whole, as a write cut off leaves it");
}
}  // namespace

bool TVorlekInterfaceManager::IsUniqueIdOnConnection(const QByteArray& Id, uint8_t ESCNum) const {
    if (!InterfaceMultiESCEnabled())
        return true;
    for (uint8_t I = 1; I <= MaxESCNum; ++I)
        if (I != ESCNum && ESCrec(I).TargetFound && ESCrec(I).UniqueId == Id)
            return false;
    return true;
}

void TVorlekInterfaceManager::KeepSettings(TKeptKind Kind, TVorlek& Settings) {
    const QByteArray Id = ESCrec(FCurrentESCNum).UniqueId;
    if (Id.isEmpty())
        return;
    if (!IsUniqueIdOnConnection(Id, FCurrentESCNum)) {
        // Two ESCs with one id could receive each other's settings.
        LogAddLnRed(FormatStr(QStringLiteral("%s shares its unique id with another ESC: its "
                                             "settings are not kept."),
                              {GetESCNumStr()}));
        return;
    }
    TKeptSettings Kept;
    Kept.Settings = std::make_unique<TVorlek>();
    Settings.CopyTo(Kept.Settings.get(), FullCopy);
    Kept.Kind = Kind;
    Kept.KeptAt = QDateTime::currentDateTime();
    // Enciphered again for the ESC, they need the keys they were read and written with.
    Kept.KeyFileDigest = EscCipherKeyFileDigest(sSettingsDir);
    StoreKeptSettings(Id, Kept);
    FKeptSettings[Id] = std::move(Kept);
    // New settings to go back: the next read offers them, whatever was asked or answered before.
    FKeptOffered.erase(Id);
    FKeptSettled.erase(Id);
}

TKeptSettings* TVorlekInterfaceManager::FindKeptSettings(uint8_t ESCNum) {
    const QByteArray& Id = ESCrec(ESCNum).UniqueId;
    if (Id.isEmpty() || !IsUniqueIdOnConnection(Id, ESCNum))
        return nullptr;
    if (const auto Held = FKeptSettings.find(Id); Held != FKeptSettings.end())
        return &Held->second;
    TKeptSettings Kept;
    // The ESC's own bootloader revision bounds the kept values, whatever its section read as.
    if (!LoadKeptSettings(Id, Vorlek_stored(ESCNum)->BootloaderRev(), Kept))
        return nullptr;
    return &FKeptSettings.emplace(Id, std::move(Kept)).first->second;
}

bool TVorlekInterfaceManager::IsKeptFor(uint8_t ESCNum) {
    const TKeptSettings* Kept = FindKeptSettings(ESCNum);
    return Kept != nullptr && KeptSettingsMisfit(*Kept, ESCNum).isEmpty();
}

void TVorlekInterfaceManager::DropKeptSettingsOfESC() {
    const QByteArray Id = ESCrec(FCurrentESCNum).UniqueId;
    if (Id.isEmpty())
        return;
    FKeptSettings.erase(Id);
    DropKeptSettings(Id);
}

// The MCU the ESC's bootloader reported must be the one the kept settings name, and a section
// that still names a layout must name theirs.
bool TVorlekInterfaceManager::KeptSettingsFit(const TVorlek& Kept, uint8_t ESCNum) const {
    const TVorlek& Current = *Vorlek_stored(ESCNum);
    if (Kept.MCU_DeviceID() != ESCrec(ESCNum).DeviceID)
        return false;
    return !IsSetupRecognised(Current.ReadSettingResult()) ||
           Current._Eep_ESC_Layout() == Kept._Eep_ESC_Layout();
}

// Why the kept settings may not go to ESC ESCNum as its last read found it; empty when they may.
QString TVorlekInterfaceManager::KeptSettingsMisfit(const TKeptSettings& Kept,
                                                    uint8_t ESCNum) const {
    if (!KeptSettingsFit(*Kept.Settings, ESCNum))
        return FormatStr(QStringLiteral("The settings kept for ESC#%d name another MCU or layout: "
                                        "they are not offered."),
                         {ESCNum});
    const QByteArray Loaded = EscCipherKeyFileDigest(sSettingsDir);
    if (!Kept.KeyFileDigest || *Kept.KeyFileDigest == Loaded)
        return {};
    const QString Needed =
        Kept.KeyFileDigest->isEmpty()
            ? QStringLiteral("no key file")
            : FormatStr(QStringLiteral("the key file whose SHA-256 digest is %s"),
                        {QString::fromLatin1(Kept.KeyFileDigest->toHex())});
    return FormatStr(
        QStringLiteral("ESC#%d: the settings kept for this ESC on %s were kept under another key "
                       "file than %s holds now: they need %s in its place. They stay kept, and "
                       "are offered at the next read of this ESC with that key file."),
        {ESCNum, Kept.KeptAt.toString(KeptAtFormat), EscCipherKeyFilePath(sSettingsDir), Needed});
}

QString TVorlekInterfaceManager::KeptWriteBackQuestion(const TKeptSettings& Kept) const {
    const QString When = Kept.KeptAt.toString(KeptAtFormat);
    const QString Why =
        Kept.Kind == TKeptKind::SetupWrite
            ? FormatStr(QStringLiteral("were kept on %s at the start of a settings write that "
                                       "was not read back whole"),
                        {When})
            : FormatStr(QStringLiteral("were kept on %s before a flash of it and have not been "
                                       "written back"),
                        {When});
    return FormatStr(
        QStringLiteral("%s: the settings of this ESC (%s) %s.\\nThe ESC holds %s.\\n\\nDo you want "
                       "to write the kept settings back to %s?\\n\\nYes replaces what the ESC "
                       "holds now with the kept settings and reads them back.\\nNo leaves the "
                       "ESC as it is and keeps them: they are offered again at the next read of "
                       "this ESC after a new connection. You are then asked whether to forget "
                       "them."),
        {GetESCNumStr(), Kept.Settings->GetShortInfoString2(), Why, HeldNowText(*VorlekStored()),
         GetESCNumStr()});
}

// Forgetting the only copy of a pilot's settings is a choice of its own, never a default.
void TVorlekInterfaceManager::OfferToForgetKeptSettings(const TKeptSettings& Kept) {
    const QString Question = FormatStr(
        QStringLiteral("%s: forget the kept settings of this ESC (%s)?\\n\\nThey are the only "
                       "copy of them: once forgotten, these settings and the name are lost for "
                       "good, and neither a read nor a flash can give them back to %s.\\n\\nYes "
                       "forgets them.\\nNo keeps them for the next read of this ESC after a new "
                       "connection."),
        {GetESCNumStr(), Kept.Settings->GetShortInfoString2(), GetESCNumStr()});
    if (!MsgDlgWarningYesNo(Question, TMsgDlgBtn::mbNo))
        return;
    DropKeptSettingsOfESC();
    LogAddLn(FormatStr(QStringLiteral("%s: the kept settings were forgotten."), {GetESCNumStr()}));
}

bool TVorlekInterfaceManager::OfferKeptWriteBack() {
    const uint8_t Esc = FCurrentESCNum;
    const QByteArray Id = ESCrec(Esc).UniqueId;
    TKeptSettings* Kept = FindKeptSettings(Esc);
    if (Kept == nullptr || FKeptOffered.count(Id) > 0 || FKeptSettled.count(Id) > 0)
        return false;
    TVorlek& Stored = *VorlekStored();
    if (const QString Misfit = KeptSettingsMisfit(*Kept, Esc); !Misfit.isEmpty()) {
        // Told once in a connection; new settings kept for the ESC replace them.
        FKeptSettled.insert(Id);
        LogAddLnRed(Misfit);
        if (KeptSettingsFit(*Kept->Settings, Esc))
            ShowWarningMsg(Misfit);
        return false;
    }
    if (IsWhole(Stored) && SameAllGroups(Stored, *Kept->Settings)) {
        // Written and read back whole before the program could forget them.
        DropKeptSettingsOfESC();
        return false;
    }
    // A marked ESC needs its flash again, which takes the kept settings along; settings of the
    // firmware an ESC had before a flash go back only by merging them into whole settings.
    if (IsMarked(Stored) || (!IsWhole(Stored) && Kept->Kind == TKeptKind::BeforeFlash))
        return false;
    FKeptOffered.insert(Id);
    if (MsgDlgWarningYesNo(KeptWriteBackQuestion(*Kept), TMsgDlgBtn::mbNo))
        return WriteBackKeptSettings(*Kept);
    LeaveKeptSettingsDeclined();
    return false;
}

// Settings the pilot did not want written back now stay kept for the next read of the ESC after a
// new connection, unless the pilot chooses to forget them.
void TVorlekInterfaceManager::LeaveKeptSettingsDeclined() {
    const TKeptSettings* Kept = FindKeptSettings(FCurrentESCNum);
    if (Kept == nullptr)
        return;
    FKeptSettled.insert(ESCrec(FCurrentESCNum).UniqueId);
    OfferToForgetKeptSettings(*Kept);
}

// Whole settings on the ESC take the kept ones by the merge rules of a settings write; an area
// that holds no settings gets the kept section as it was to be written.
bool TVorlekInterfaceManager::WriteBackKeptSettings(TKeptSettings& Kept) {
    // A lost device resets the current ESC: the outcome belongs to the ESC written back, and
    // its box tells the loss unless a run around it does.
    const uint8_t EscNum = FCurrentESCNum;
    const bool InRun = std::exchange(FSetupWriteRunOpen, true);
    bool Ok = false;
    {
        const auto CloseRun = qScopeGuard([this, InRun] { FSetupWriteRunOpen = InRun; });
        TVorlek Settings;
        Kept.Settings->CopyTo(&Settings, FullCopy);
        Ok = IsWhole(*VorlekStored()) ? WriteKeptSettings(Settings, false)
                                      : WriteBackKeptSection(Settings);
    }
    SetLastResultMsg(FormatStr(
        Ok ? QStringLiteral("%s: the kept settings were written back and read back whole.")
           : QStringLiteral("%s: writing the kept settings back failed; they stay kept for the "
                            "next read of this ESC."),
        {ESCNumStr(EscNum)}));
    ESCrec(EscNum).LastOpResult = FLastResultMsg;
    const bool Lost = !Ok && DeviceLost();
    if (Ok)
        ShowInfoMsg(FLastResultMsg);
    else if (!Lost)
        ShowWarningMsg(FLastResultMsg);
    else if (!InRun)
        ShowErrorMsg(DeviceLostText() + QStringLiteral("\n\n") + FLastResultMsg);
    return Ok;
}

bool TVorlekInterfaceManager::WriteBackKeptSection(TVorlek& Kept) {
    QByteArray Section;
    const bool Ok = Kept.WriteSetupToString(Section) && WriteSetupSectionOf(Kept, Section, false) &&
                    ReadDeviceSetupSection(false) && IsWhole(*VorlekStored()) &&
                    SameAllGroups(*VorlekStored(), Kept);
    if (Ok)
        DropKeptSettingsOfESC();
    return Ok;
}
