// The firmware state of the current ESC: classified from its stored settings and, when the user
// is to be asked, walked through the state's dialog, which may end in the answer to flash now.
// An ESC without readable settings is offered nothing that the next step would refuse.

#include "operations/manager/interface_manager.h"

#include "operations/manager/flash_texts.h"

#include "foundation/feedback/msg_dialogs.h"
#include "foundation/lang_res.h"
#include "foundation/settings/vorlek.h"
#include "foundation/store/main_ini_file.h"
#include "foundation/util/string_format.h"

#include <QScopeGuard>

namespace {
// Why an ESC without readable settings names no layout of its own.
QString UnreadSettingsArea(const TVorlek& V) {
    return V.ReadSettingResult() == _SetupErased ? QStringLiteral("its settings area is erased")
                                                 : QStringLiteral("its settings area is damaged");
}
}  // namespace

TFlashState TVorlekInterfaceManager::ClassifyFlashState() const {
    const TVorlek& V = *VorlekStored();
    switch (V.ReadSettingResult()) {
        case _SetupReadSuccess:
        case _SetupAlternateKey:
            if (V.IsWrongReleaseKind())
                return _FlashIsWrongReleaseKind;
            if (V.IsFlashFailed() || V.IsSettingsRestored())
                return _FlashStatePriorFlashFailed;
            return _FlashStateVorlek;
        case _SetupUnsupportedRevision:
            return _FlashStateUnsupportedRev;
        case _SetupMCUid_Error:
            return _FlashStateUnsupportedMCU;
        case _SetupErased:
            return _FlashStateErased;
        case _SetupSectionTooSmall:
        case _SetupNotRead:
            return _FlashStateReadFailed;
        case _SetupKeyMissing:
        case _SetupKeyWrong:
            return _FlashStateKeyMissing;
        default:
            return _FlashStateUnknown;
    }
}

bool TVorlekInterfaceManager::CheckInTargetFlashState(bool Verbose, bool IsPreFlash) {
    if (FIsCheckingInTargetFlashState)
        return false;
    FIsCheckingInTargetFlashState = true;
    const auto Done = qScopeGuard([this] { FIsCheckingInTargetFlashState = false; });
    FTargetFlashState = ClassifyFlashState();
    // A device that is gone has no state to tell or remedy to offer: its loss has been told.
    if (Verbose && DeviceLost())
        return false;
    const bool Result = IsPreFlash || FTargetFlashState != _FlashStateVorlek;
    if (!Result || !Verbose)
        return Result;
    return AskForFlashState(IsPreFlash) == TFlashStateAnswer::Flash;
}

TVorlekInterfaceManager::TFlashStateAnswer TVorlekInterfaceManager::AskForFlashState(
    bool IsPreFlash) {
    const TVorlek& V = *VorlekStored();
    const QString Esc = GetESCNumStr();
    switch (FTargetFlashState) {
        case _FlashStateReadFailed:
            ShowWarningMsg(FormatStr(QStringLiteral("%s: Reading the Setup of this ESC has failed "
                                                    "for unknown reason.\\n\\nPlease check the "
                                                    "connections and try again."),
                                     {Esc}));
            return TFlashStateAnswer::Refuse;
        case _FlashStateKeyMissing:
            ShowWarningMsg(FormatStr(QStringLiteral("%s: %s"), {Esc, V.GetlastErrorMsg()}));
            return TFlashStateAnswer::Refuse;
        case _FlashStateUnknown:
            return TellWhatTheESCNeeds();
        case _FlashStateErased:
            // Before a flash too: no image can be chosen for an ESC whose settings name no
            // layout, so the flash would end at the chooser without saying what the ESC needs.
            return TellWhatTheESCNeeds();
        case _FlashStateUnsupportedRev:
            return OfferNewRevision(
                FormatStr(QStringLiteral("%s\\n"), {V.DetectedESCLayout()}) +
                FormatStr(QString::fromLatin1(_rsAppSupportsFwRev),
                          {NewestFW_Main_Revision, NewestFW_Sub_Revision}) +
                FormatStr(QStringLiteral("\\n") + _rsFoundFirmwareRev, {V.FirmwareRevStr()}) +
                FormatStr(QStringLiteral("\\n\\n") + _rsPleaseGetLatestRev +
                              QStringLiteral("\\nCheck for new revsion now?"),
                          {GetProductName()}));
        case _FlashStateUnsupportedMCU:
            return OfferNewRevision(
                FormatStr(QStringLiteral("%s\\n"), {V.DetectedESCLayout()}) +
                FormatStr(QStringLiteral("%s: Vorlek_32 MCU \"%s\" is not yet supported by "
                                         "%s!\\n\\nPlease download the latest revsion.\\nCheck for "
                                         "new revsion now?"),
                          {Esc, V.MCU_Name(), GetProductName()}));
        case _FlashStatePriorFlashFailed:
            if (IsPreFlash)
                return TFlashStateAnswer::Flash;
            return OfferReflash(FormatStr(
                QStringLiteral("Obviously an attempt to flash %s has failed.\\nNow the memory "
                               "content is most likely corrupted, so do not try to use this "
                               "ESC.\\n\\nDo you want to try to flash %s again with Vorlek, to "
                               "remedy the failure?"),
                {Esc, Esc}));
        case _FlashIsWrongReleaseKind:
            ShowErrorMsg(FormatStr(QString::fromLatin1(_rsNoUpdateWrongReleaseKind),
                                   {Esc, V._Eep_ESC_Layout(), _rsWrongReleaseKind}));
            return TFlashStateAnswer::Refuse;
        case _FlashStateVorlek:
            return IsPreFlash ? TFlashStateAnswer::Flash : TFlashStateAnswer::Refuse;
        default:
            return TFlashStateAnswer::Refuse;
    }
}

// A newer revision may know the ESC. Its section was read whole and is sound, only newer than
// this program: no erase is offered for it, whatever the update check brought.
TVorlekInterfaceManager::TFlashStateAnswer TVorlekInterfaceManager::OfferNewRevision(
    const QString& Question) {
    if (MsgDlgWarningYesNo(Question, TMsgDlgBtn::mbYes))
        CheckServerUpdate(false);
    return TFlashStateAnswer::Refuse;
}

// Every offer to erase or reflash an ESC asks the one rule first: its section was read whole and
// is damaged or erased, or a flash marked it failed. A section that could not be read, or not be
// deciphered here, is unknown to us, not damaged.
bool TVorlekInterfaceManager::MayOfferRecovery() const {
    return VorlekStored()->IsDamagedOrFlashFailed();
}

TVorlekInterfaceManager::TFlashStateAnswer TVorlekInterfaceManager::OfferReflash(
    const QString& Question) {
    if (!MayOfferRecovery())
        return TFlashStateAnswer::Refuse;
    return MsgDlgWarningYesNo(Question, TMsgDlgBtn::mbNo) ? TFlashStateAnswer::Flash
                                                          : TFlashStateAnswer::Refuse;
}

// An ESC without readable settings needs a flash for its exact layout, which only those settings
// name. Neither an erase nor a flash from here can give it back, so none is offered: the user
// learns what the ESC needs, and whether the Flash page can supply it from the other ESCs of the
// connection.
TVorlekInterfaceManager::TFlashStateAnswer TVorlekInterfaceManager::TellWhatTheESCNeeds() {
    const QString Esc = GetESCNumStr();
    const TVorlek& V = *VorlekStored();
    const bool Erased = V.ReadSettingResult() == _SetupErased;
    const QString State = UnreadSettingsArea(V);
    // What the read found in a damaged area; this box is the only one that tells it.
    const QString Found = Erased ? QString() : QStringLiteral("\n\n") + V.GetlastErrorMsg();
    QString Layout;
    uint8_t From = 0;
    if (NeighbourFirmwareLayout(FCurrentESCNum, Layout, From)) {
        // Settings kept for the ESC go back after the image, as a flash with Keep settings does.
        const QString Settings =
            IsKeptFor(FCurrentESCNum)
                ? QStringLiteral(
                      "with Keep settings: the settings kept for it go back after the "
                      "firmware.")
                : QStringLiteral("with Keep settings off: the settings it had are lost.");
        ShowWarningMsg(FormatStr(
            QStringLiteral("%s cannot be used: %s.\\nIt needs its firmware flashed again. On the "
                           "ESC Flash page its row offers the firmware of \"%s\", the layout of "
                           "ESC#%d and of every other ESC of this connection with the same MCU, "
                           "%s%s"),
            {Esc, State, Layout, From, Settings, Found}));
        return TFlashStateAnswer::Refuse;
    }
    ShowWarningMsg(FormatStr(
        QStringLiteral("%s cannot be used: %s.\\nIt needs a firmware for its exact layout flashed "
                       "again. This program cannot supply it: the layout is named only in the "
                       "settings that are gone, and no other ESC of this connection with the same "
                       "MCU was read whole to name it. No erase or flash is offered, as neither "
                       "would give the ESC back.%s"),
        {Esc, State, Found}));
    return TFlashStateAnswer::Refuse;
}

QString TVorlekInterfaceManager::NeighbourLayoutTarget(const QString& Layout, uint8_t From) const {
    return FormatStr(QString::fromLatin1(sNeighbourLayoutTarget),
                     {Layout, UnreadSettingsArea(*VorlekStored()), From});
}

bool TVorlekInterfaceManager::NeighbourFirmwareLayout(uint8_t ESCNum, QString& Layout,
                                                      uint8_t& From) const {
    const TESCrec& Rec = ESCrec(ESCNum);
    const TVorlek& V = *Vorlek_stored(ESCNum);
    const TSetupStatus Status = V.ReadSettingResult();
    if (!Rec.TargetFound || Rec.MCUidRaw == 0 ||
        (Status != _SetupErased && Status != _SetupReadFailed))
        return false;
    From = 0;
    for (uint8_t I = 1; I <= MaxESCNum; ++I) {
        const TVorlek& Other = *Vorlek_stored(I);
        if (I == ESCNum || !ESCrec(I).TargetFound || ESCrec(I).MCUidRaw != Rec.MCUidRaw ||
            Other.ReadSettingResult() != _SetupReadSuccess || Other.IsFlashFailed() ||
            Other.IsSettingsRestored())
            continue;
        // Neighbours of two layouts leave the ESC's own a guess.
        if (From != 0 && Other._Eep_ESC_Layout() != Layout)
            return false;
        if (From == 0) {
            From = I;
            Layout = Other._Eep_ESC_Layout();
        }
    }
    return From != 0;
}
