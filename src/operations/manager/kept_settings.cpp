// Settings an ESC is to hold until their write has been read back whole: the settings it had
// before a flash, until they are written back into the new firmware, and the section a Write
// Setup writes, until it has been read back. They are kept by the ESC's unique id, which two
// clone MCUs may share: nothing is kept for an id that is not unique on the connection, and
// nothing kept goes back to an ESC whose MCU or layout is not the one the kept settings name. A
// set is forgotten only by what was recorded of it (its id and slot, as the write that kept it or
// writes it back holds them), never by a state looked at when dropping: a key proven meanwhile
// or a slot that looks free. The disk is what counts: a new connection reads it again.

#include "operations/manager/interface_manager.h"

#include "operations/manager/whole_settings.h"

#include "foundation/cipher/esc_cipher_keys.h"
#include "foundation/feedback/msg_dialogs.h"
#include "foundation/feedback/msg_log.h"
#include "foundation/settings/vorlek.h"
#include "foundation/store/app_paths.h"
#include "foundation/util/string_format.h"

#include <QScopeGuard>

#include <algorithm>
#include <utility>
#include <vector>

namespace {
bool IsMarked(const TVorlek& V) {
    return IsSetupRead(V.ReadSettingResult()) && (V.IsFlashFailed() || V.IsSettingsRestored());
}

// Why nothing tells the key kept settings need.
QString UnnotedKeyText(TKeptKeyForm Form) {
    switch (Form) {
        case TKeptKeyForm::Unknown:
            return QStringLiteral(
                "were kept by an earlier version of this program, which did not "
                "note the key they need");
        case TKeptKeyForm::KeyFileDigest:
            return QStringLiteral(
                "were kept under a key file that has changed since, and the key "
                "they need was not noted");
        case TKeptKeyForm::SetupKey:
            break;
    }
    return QStringLiteral(
        "were read when no key file was loaded, from a settings area that was "
        "not enciphered: nothing tells which key this ESC's firmware deciphers "
        "its settings with");
}

// The write that puts settings of Kind at stake, in words.
QString KeptWriteName(TKeptKind Kind) {
    return Kind == TKeptKind::BeforeFlash ? QStringLiteral("flash")
                                          : QStringLiteral("settings write");
}

// A set that fits ESC ESCNum as well as the newer one the read offers, in words.
QString WaitingBehindText(const TKeptSettings& Set, uint8_t ESCNum) {
    return FormatStr(
        QStringLiteral("ESC#%d: the settings kept for this ESC on %s (%s) fit it as "
                       "well. They stay kept, and a read of this ESC offers them once "
                       "the newer ones are written back or forgotten."),
        {ESCNum, Set.KeptAt.toString(KeptAtFormat), Set.Settings->GetShortInfoString2()});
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

TVorlekInterfaceManager::TKeepOutcome TVorlekInterfaceManager::KeepSettings(TKeptKind Kind,
                                                                            TVorlek& Settings,
                                                                            TKeptRef& Kept) {
    FKeepRefused = false;
    const QByteArray Id = ESCrec(FCurrentESCNum).UniqueId;
    if (Id.isEmpty())
        return TKeepOutcome::NotKept;
    if (!IsUniqueIdOnConnection(Id, FCurrentESCNum)) {
        // Two ESCs with one id could receive each other's settings.
        LogAddLnRed(FormatStr(QStringLiteral("%s shares its unique id with another ESC: its "
                                             "settings are not kept."),
                              {GetESCNumStr()}));
        return TKeepOutcome::NotKept;
    }
    // Whatever is kept for the ESC is the pilot's until written back or forgotten by choice:
    // these settings go beside it, into a slot no file stands in.
    const TKeptSets* Sets = KeptSetsOf(FCurrentESCNum);
    int Slot = 0;
    while (Slot < KeptSlots && ((Sets != nullptr && (*Sets)[Slot].Settings != nullptr) ||
                                !KeptFileInSlot(Id, Slot).isEmpty()))
        ++Slot;
    const auto Refuse = [this](const QString& Text) {
        FLastResultMsg = Text;
        LogAddLnRed(GetESCNumStr() + QStringLiteral(": ") + Text);
        FKeepRefused = true;
        return TKeepOutcome::Refused;
    };
    if (Slot == KeptSlots)
        return Refuse(NoSlotText(Sets, Kind));
    TKeptSettings Set;
    Set.Settings = std::make_unique<TVorlek>();
    Settings.CopyTo(Set.Settings.get(), FullCopy);
    Set.Kind = Kind;
    Set.Slot = Slot;
    // Enciphered again for the ESC, they need the key they were read and written with.
    Set.Key = {TKeptKeyForm::SetupKey, EscSetupKeyIdentity(sSettingsDir, Settings.UsesT2())};
    // Not on disk, they would outlive no power loss, close or crash in the write: it does not
    // start. They are kept at the time their file holds, which is what every later read finds.
    if (const QString NotStored = StoreKeptSettings(Id, Set); !NotStored.isEmpty())
        return Refuse(FormatStr(QStringLiteral("The %s would leave this ESC's settings only in "
                                               "memory.\n%s"),
                                {KeptWriteName(Kind), NotStored}));
    Kept = TKeptRef::Of(Id, Set, true);
    FKeptSettings[Id][static_cast<size_t>(Slot)] = std::move(Set);
    // New settings to go back: the next read offers them, whatever was asked or answered before.
    FKeptOffered.erase(Id);
    FKeptSettled.erase(Id);
    return TKeepOutcome::Kept;
}

// One set kept for the current ESC (or the file in Slot that does not read as one), with what it
// waits for and its file, in words for a refusal.
QString TVorlekInterfaceManager::KeptSetLine(const TKeptSettings* Set, int Slot) const {
    const QByteArray& Id = ESCrec(FCurrentESCNum).UniqueId;
    if (Set == nullptr || Set->Settings == nullptr)
        return FormatStr(QStringLiteral("- \"%s\", a file that does not read as settings of this "
                                        "ESC (the log says why)."),
                         {KeptFileInSlot(Id, Slot)});
    QString State;
    if (!KeptSettingsFit(*Set->Settings, FCurrentESCNum))
        State = QStringLiteral("they name another MCU or layout than this ESC's");
    else if (!WaitsForKey(*Set, FCurrentESCNum))
        State = QStringLiteral("they fit this ESC and are offered at its next read");
    else if (EscSetupKeyIdentity(sSettingsDir, Set->Settings->UsesT2()).isEmpty())
        State = QStringLiteral("they wait for a valid key file with this ESC's keys");
    else if (Set->Key.Form == TKeptKeyForm::SetupKey && !Set->Key.Digest.isEmpty())
        State = FormatStr(QStringLiteral("they wait for the key file with the %s they were kept "
                                         "with"),
                          {EscSetupKeyName(Set->Settings->UsesT2())});
    else
        State = QStringLiteral(
            "they wait for a read that proves the key this ESC deciphers its "
            "settings with");
    return FormatStr(QStringLiteral("- %s, kept on %s: %s; file \"%s\"."),
                     {Set->Settings->GetShortInfoString2(), Set->KeptAt.toString(KeptAtFormat),
                      State, KeptSettingsFile(Id, Set->Kind, Set->Slot)});
}

QString TVorlekInterfaceManager::NoSlotText(const TKeptSets* Sets, TKeptKind Kind) const {
    QStringList Lines;
    for (int Slot = 0; Slot < KeptSlots; ++Slot)
        Lines << KeptSetLine(Sets != nullptr ? &(*Sets)[static_cast<size_t>(Slot)] : nullptr, Slot);
    return FormatStr(
        QStringLiteral("%d sets of settings are kept for this ESC, and no more can be kept beside "
                       "them: the %s would leave this ESC's settings only in memory.\n%s\nTo "
                       "forget a set, answer Yes when a read "
                       "of this ESC asks whether to forget it, or remove its file: a file removed "
                       "is no longer kept from the next read after a Connect."),
        {KeptSlots, KeptWriteName(Kind), Lines.join(u'\n')});
}

TVorlekInterfaceManager::TKeptSets* TVorlekInterfaceManager::KeptSetsOf(uint8_t ESCNum) {
    const QByteArray& Id = ESCrec(ESCNum).UniqueId;
    if (Id.isEmpty() || !IsUniqueIdOnConnection(Id, ESCNum))
        return nullptr;
    auto Held = FKeptSettings.find(Id);
    if (Held == FKeptSettings.end()) {
        // The ESC's own bootloader revision bounds the kept values, whatever its section read as.
        std::vector<TKeptSettings> Loaded =
            LoadKeptSets(Id, Vorlek_stored(ESCNum)->BootloaderRev());
        if (Loaded.empty())
            return nullptr;
        TKeptSets Sets;
        for (TKeptSettings& Set : Loaded)
            Sets.at(static_cast<size_t>(Set.Slot)) = std::move(Set);
        Held = FKeptSettings.emplace(Id, std::move(Sets)).first;
    }
    for (TKeptSettings& Set : Held->second)
        if (Set.Settings != nullptr)
            NoteKeptKey(Set, ESCNum);
    return &Held->second;
}

TKeptSettings* TVorlekInterfaceManager::FindKeptSettings(uint8_t ESCNum) {
    TKeptSets* Sets = KeptSetsOf(ESCNum);
    if (Sets == nullptr)
        return nullptr;
    TKeptSettings* Newest = nullptr;
    TKeptSettings* Offered = nullptr;
    for (TKeptSettings& Set : *Sets) {
        if (Set.Settings == nullptr)
            continue;
        if (Newest == nullptr || Set.KeptAt > Newest->KeptAt)
            Newest = &Set;
        if (KeptSettingsMisfit(Set, ESCNum).isEmpty() &&
            (Offered == nullptr || Set.KeptAt > Offered->KeptAt))
            Offered = &Set;
    }
    return Offered != nullptr ? Offered : Newest;
}

// Settings whose key was not noted (a file of an earlier form, or kept with no key file) are
// taken as kept under the key loaded now where that is proven to be the ESC's, and the file says
// so from then on: a later edit of the key file, or the area written again, changes nothing.
void TVorlekInterfaceManager::NoteKeptKey(TKeptSettings& Kept, uint8_t ESCNum) {
    if (Kept.Key.Form == TKeptKeyForm::SetupKey && !Kept.Key.Digest.isEmpty())
        return;
    const QByteArray Loaded = EscSetupKeyIdentity(sSettingsDir, Kept.Settings->UsesT2());
    if (Loaded.isEmpty() || !KeptSettingsFit(*Kept.Settings, ESCNum))
        return;
    const QString Proof = KeyProof(Kept, ESCNum);
    if (Proof.isEmpty())
        return;
    Kept.Key = {TKeptKeyForm::SetupKey, Loaded};
    StoreKeptSettings(ESCrec(ESCNum).UniqueId, Kept);
    LogAddLn(FormatStr(QStringLiteral("ESC#%d: the settings kept for this ESC are taken as kept "
                                      "under the %s in %s: %s."),
                       {ESCNum, EscSetupKeyName(Kept.Settings->UsesT2()),
                        EscCipherKeyFilePath(sSettingsDir), Proof}));
}

// What proves that the key loaded now is the one ESC ESCNum deciphers its settings with, in
// words; empty when nothing does. A file of the previous form that names the key file loaded now
// names its key. An erased area says nothing of the key the ESC's firmware holds, and the ESC's
// own read proves only the key it was read with.
QString TVorlekInterfaceManager::KeyProof(const TKeptSettings& Kept, uint8_t ESCNum) const {
    if (Kept.Key.Form == TKeptKeyForm::KeyFileDigest &&
        Kept.Key.Digest == EscCipherKeyFileDigest(sSettingsDir))
        return QStringLiteral("they were kept under this key file");
    const TVorlek& Own = *Vorlek_stored(ESCNum);
    const QByteArray Loaded = EscSetupKeyIdentity(sSettingsDir, Kept.Settings->UsesT2());
    if (Own.ReadSettingResult() == _SetupReadSuccess && Own.IsEnciph() &&
        Own.UsesT2() == Kept.Settings->UsesT2() && ESCrec(ESCNum).SetupKeyIdentity == Loaded)
        return QStringLiteral("its own settings read with that key");
    if (const uint8_t Neighbour = ESCDecipheredBesides(ESCNum); Neighbour != 0)
        return FormatStr(QStringLiteral("ESC#%d, of the same cipher, reads with that key"),
                         {Neighbour});
    return {};
}

bool TVorlekInterfaceManager::IsKeptFor(uint8_t ESCNum) {
    const TKeptSettings* Kept = FindKeptSettings(ESCNum);
    return Kept != nullptr && KeptSettingsMisfit(*Kept, ESCNum).isEmpty();
}

bool TVorlekInterfaceManager::WaitsForKey(const TKeptSettings& Kept, uint8_t ESCNum) const {
    return Kept.Settings != nullptr && KeptSettingsFit(*Kept.Settings, ESCNum) &&
           !KeptKeyMisfit(Kept, ESCNum).isEmpty();
}

bool TVorlekInterfaceManager::KeptSettingsAwaitKey(uint8_t ESCNum) {
    const TKeptSets* Sets = KeptSetsOf(ESCNum);
    return Sets != nullptr && std::any_of(Sets->begin(), Sets->end(), [&](const auto& Set) {
               return WaitsForKey(Set, ESCNum);
           });
}

TKeptSettings* TVorlekInterfaceManager::KeptSetOf(const TKeptRef& Ref) {
    const auto Held = FKeptSettings.find(Ref.Id);
    if (!Ref.IsSet() || Held == FKeptSettings.end())
        return nullptr;
    TKeptSettings& Set = Held->second.at(static_cast<size_t>(Ref.Slot));
    const bool Same = Set.Settings != nullptr && Set.Kind == Ref.Kind && Set.KeptAt == Ref.KeptAt;
    return Same ? &Set : nullptr;
}

void TVorlekInterfaceManager::ForgetKeptSet(const TKeptRef& Set) {
    if (Set.Id.isEmpty() || !Set.IsSet())
        return;
    DropKeptSettings(Set.Id, Set.Kind, Set.Slot, Set.KeptAt);
    TKeptSettings* InMemory = KeptSetOf(Set);
    if (InMemory == nullptr)
        return;
    *InMemory = {};
    const auto Held = FKeptSettings.find(Set.Id);
    // Nothing kept: the next look reads the folder again.
    if (std::all_of(Held->second.begin(), Held->second.end(),
                    [](const auto& Each) { return Each.Settings == nullptr; }))
        FKeptSettings.erase(Held);
}

void TVorlekInterfaceManager::ForgetKeptSetTheESCHolds(const TKeptRef& Set) {
    if (const TKeptSettings* Kept = KeptSetOf(Set); Kept != nullptr)
        LogAddLn(FormatStr(QStringLiteral("%s: the settings kept for this ESC on %s (%s) were "
                                          "forgotten: the ESC already holds them whole."),
                           {GetESCNumStr(), Kept->KeptAt.toString(KeptAtFormat),
                            Kept->Settings->GetShortInfoString2()}));
    ForgetKeptSet(Set);
}

TVorlekInterfaceManager::TOwnKeptSet::~TOwnKeptSet() {
    if (FSet.IsSet() && FManager.FEraseOrWriteCommands == FCommandsAtKeep)
        FManager.ForgetKeptSet(FSet);
}

void TVorlekInterfaceManager::TOwnKeptSet::Hold(const TKeptRef& Set) {
    FSet = Set;
    FCommandsAtKeep = FManager.FEraseOrWriteCommands;
}

void TVorlekInterfaceManager::TOwnKeptSet::ReadBackWhole() {
    FManager.ForgetKeptSet(std::exchange(FSet, {}));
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
    return KeptKeyMisfit(Kept, ESCNum);
}

// Why the key loaded now may not encipher the kept settings for ESC ESCNum, in words for the
// pilot; empty when it may.
QString TVorlekInterfaceManager::KeptKeyMisfit(const TKeptSettings& Kept, uint8_t ESCNum) const {
    const bool Tea = Kept.Settings->UsesT2();
    const QByteArray Loaded = EscSetupKeyIdentity(sSettingsDir, Tea);
    const bool Noted = Kept.Key.Form == TKeptKeyForm::SetupKey && !Kept.Key.Digest.isEmpty();
    if (Noted && Kept.Key.Digest == Loaded)
        return {};
    const QString Head = FormatStr(
        QStringLiteral("ESC#%d: the settings kept for this ESC on %s (%s)"),
        {ESCNum, Kept.KeptAt.toString(KeptAtFormat), Kept.Settings->GetShortInfoString2()});
    const QString KeyName = QString::fromLatin1(EscSetupKeyName(Tea));
    const QString KeyFile = EscCipherKeyFilePath(sSettingsDir);
    if (Loaded.isEmpty())
        return FormatStr(QStringLiteral("%s go back enciphered with the %s of a key file, and "
                                        "there is no valid key file at %s now. They stay kept: "
                                        "put back the key file with this ESC's keys and read "
                                        "this ESC again."),
                         {Head, KeyName, KeyFile});
    if (Noted)
        return FormatStr(
            QStringLiteral("%s were kept when the key file held another %s (the key that "
                           "enciphers the settings of this ESC's MCU) than %s holds now. "
                           "Enciphered with the key there now, they could be settings this ESC "
                           "cannot read: they are not offered, and they stay kept.\n\nTo give "
                           "them back, put back the key file with the %s they were kept with "
                           "(its comments and other keys do not matter) and read this ESC "
                           "again. If this ESC's firmware now has the key of the file there now, "
                           "they cannot go back to it; to forget them, remove \"%s\"."),
            {Head, KeyName, KeyFile, KeyName,
             KeptSettingsFile(ESCrec(ESCNum).UniqueId, Kept.Kind, Kept.Slot)});
    return FormatStr(QStringLiteral("%s %s. Written back they would be enciphered with the %s "
                                    "in %s, which is proven to be this ESC's only when its "
                                    "settings, or those of another ESC of its cipher on this "
                                    "connection, read with that key; an erased settings area "
                                    "proves no key. None of it holds now: they are not offered, "
                                    "they stay kept, and a read that proves the key offers "
                                    "them."),
                     {Head, UnnotedKeyText(Kept.Key.Form), KeyName, KeyFile});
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
void TVorlekInterfaceManager::OfferToForgetKeptSettings(const TKeptRef& Set) {
    const TKeptSettings* Kept = KeptSetOf(Set);
    if (Kept == nullptr)
        return;
    const QString Question = FormatStr(
        QStringLiteral("%s: forget the kept settings of this ESC (%s)?\\n\\nThey are the only "
                       "copy of them: once forgotten, these settings and the name are lost for "
                       "good, and neither a read nor a flash can give them back to %s.\\n\\nYes "
                       "forgets them.\\nNo keeps them for the next read of this ESC after a new "
                       "connection."),
        {GetESCNumStr(), Kept->Settings->GetShortInfoString2(), GetESCNumStr()});
    if (!MsgDlgWarningYesNo(Question, TMsgDlgBtn::mbNo))
        return;
    ForgetKeptSet(Set);
    LogAddLn(FormatStr(QStringLiteral("%s: the kept settings were forgotten."), {GetESCNumStr()}));
}

// Each set kept for ESC ESCNum besides Offered, told in one text: why it may not be offered, or
// that it waits for Offered, with the older file behind it in its slot. Shown tells whether any of
// it is for a box (a file of the earliest form, kept before keys were noted, is told in the log
// only).
QString TVorlekInterfaceManager::KeptSetsNotOffered(uint8_t ESCNum, const TKeptSettings* Offered,
                                                    bool& Shown) {
    Shown = false;
    const TKeptSets* Sets = KeptSetsOf(ESCNum);
    QStringList Texts;
    for (int Slot = 0; Sets != nullptr && Slot < KeptSlots; ++Slot) {
        const TKeptSettings& Set = (*Sets)[static_cast<size_t>(Slot)];
        if (Set.Settings == nullptr)
            continue;
        if (&Set != Offered) {
            const QString Misfit = KeptSettingsMisfit(Set, ESCNum);
            Texts << (Misfit.isEmpty() ? WaitingBehindText(Set, ESCNum) : Misfit);
            Shown =
                Shown || Misfit.isEmpty() ||
                (KeptSettingsFit(*Set.Settings, ESCNum) && Set.Key.Form != TKeptKeyForm::Unknown);
        }
        if (!Set.Behind.isEmpty())
            Texts << Set.Behind;
        Shown = Shown || !Set.Behind.isEmpty();
    }
    return Texts.join(QStringLiteral("\n\n"));
}

// Told by the read that offers a set, and by the read that finds none to offer.
void TVorlekInterfaceManager::TellKeptSetsNotOffered(uint8_t ESCNum, const TKeptSettings* Offered) {
    bool Shown = false;
    const QString Text = KeptSetsNotOffered(ESCNum, Offered, Shown);
    if (Text.isEmpty())
        return;
    LogAddLnRed(Text);
    if (Shown)
        ShowWarningMsg(Text);
}

bool TVorlekInterfaceManager::OfferKeptWriteBack() {
    const uint8_t Esc = FCurrentESCNum;
    const QByteArray Id = ESCrec(Esc).UniqueId;
    const TKeptSettings* Kept = FindKeptSettings(Esc);
    if (Kept == nullptr || FKeptOffered.count(Id) > 0 || FKeptSettled.count(Id) > 0)
        return false;
    const TKeptRef Set = TKeptRef::Of(Id, *Kept, false);
    TVorlek& Stored = *VorlekStored();
    // The newest set that may be offered stands for the ESC: none may be offered when it may not.
    if (!KeptSettingsMisfit(*Kept, Esc).isEmpty()) {
        FKeptSettled.insert(Id);
        TellKeptSetsNotOffered(Esc, nullptr);
        return false;
    }
    if (IsWhole(Stored) && SameAllGroups(Stored, *Kept->Settings)) {
        // Written and read back whole before the program could forget them, or copied back by
        // the pilot: nothing is left to write back.
        ForgetKeptSetTheESCHolds(Set);
        return false;
    }
    // A marked ESC needs its flash again, which takes the kept settings along; settings of the
    // firmware an ESC had before a flash go back only by merging them into whole settings.
    if (IsMarked(Stored) || (!IsWhole(Stored) && Kept->Kind == TKeptKind::BeforeFlash))
        return false;
    FKeptOffered.insert(Id);
    // The pilot who answers hears of every other set first.
    TellKeptSetsNotOffered(Esc, Kept);
    if (MsgDlgWarningYesNo(KeptWriteBackQuestion(*Kept), TMsgDlgBtn::mbNo))
        return WriteBackKeptSettings(Set);
    LeaveKeptSettingsDeclined(Set);
    return false;
}

// Settings the pilot did not want written back now stay kept for the next read of the ESC after a
// new connection, unless the pilot chooses to forget them.
void TVorlekInterfaceManager::LeaveKeptSettingsDeclined(const TKeptRef& Set) {
    FKeptSettled.insert(Set.Id);
    OfferToForgetKeptSettings(Set);
}

// Whole settings on the ESC take the kept ones by the merge rules of a settings write; an area
// that holds no settings gets the kept section as it was to be written.
bool TVorlekInterfaceManager::WriteBackKeptSettings(const TKeptRef& Set) {
    const TKeptSettings* Kept = KeptSetOf(Set);
    if (Kept == nullptr)
        return false;
    // A lost device resets the current ESC: the outcome belongs to the ESC written back, and
    // its box tells the loss unless a run around it does.
    const uint8_t EscNum = FCurrentESCNum;
    const bool InRun = std::exchange(FSetupWriteRunOpen, true);
    bool Ok = false;
    {
        const auto CloseRun = qScopeGuard([this, InRun] { FSetupWriteRunOpen = InRun; });
        TVorlek Settings;
        Kept->Settings->CopyTo(&Settings, FullCopy);
        const QDateTime KeptAt = Kept->KeptAt;
        Ok = IsWhole(*VorlekStored()) ? WriteKeptSettings(Settings, false, KeptAt, Set)
                                      : WriteBackKeptSection(Settings, Set);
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

bool TVorlekInterfaceManager::WriteBackKeptSection(TVorlek& Kept, const TKeptRef& Set) {
    QByteArray Section;
    const bool Ok = Kept.WriteSetupToString(Section) && WriteSetupSectionOf(Kept, Section, false) &&
                    ReadDeviceSetupSection(false) && IsWhole(*VorlekStored()) &&
                    SameAllGroups(*VorlekStored(), Kept);
    if (Ok)
        ForgetKeptSet(Set);
    return Ok;
}
