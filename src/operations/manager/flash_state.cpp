// The firmware state of the current ESC: classified from its stored settings and, when the user
// is to be asked, walked through the state's dialog, which may end in the answer to flash now or
// in an erase of the settings area followed by a reconnect and a fresh classification.

#include "operations/manager/interface_manager.h"

#include "foundation/feedback/info_display.h"
#include "foundation/feedback/msg_dialogs.h"
#include "foundation/lang_res.h"
#include "foundation/settings/vorlek.h"
#include "foundation/store/main_ini_file.h"
#include "foundation/util/string_format.h"

#include <QScopeGuard>

namespace {
// A flight controller that left passthrough needs this long before it can be connected again.
constexpr int32_t FCReconnectSettleMs = 2000;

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
    for (;;) {
        FTargetFlashState = ClassifyFlashState();
        const bool Result = IsPreFlash || FTargetFlashState != _FlashStateVorlek;
        if (!Result || !Verbose)
            return Result;
        switch (AskForFlashState(IsPreFlash)) {
            case TFlashStateAnswer::Flash:
                return true;
            case TFlashStateAnswer::Refuse:
                return false;
            case TFlashStateAnswer::Reclassify:
                ReconnectAfterSetupErase();
                break;
        }
    }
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
            return OfferSetupErase();
        case _FlashStateErased:
            if (IsPreFlash)
                return TFlashStateAnswer::Flash;
            return OfferReflash(FormatStr(
                QStringLiteral("%s: Most likely a write or flash attempt to this ESC has "
                               "failed.\\nNow the memory content is most likely corrupted, so do "
                               "not try to use this ESC.\\n\\nDo you want to try to flash the "
                               "again with Vorlek, to remedy the failure?"),
                {Esc}));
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

TVorlekInterfaceManager::TFlashStateAnswer TVorlekInterfaceManager::OfferSetupErase() {
    const TVorlek& V = *VorlekStored();
    if (!MayOfferRecovery() ||
        !MsgDlgWarningYesNo(
            FormatStr(QStringLiteral(
                          "The %s settings area is considered to be \"unknown\"(%s), probably "
                          "the parameter-writing to the ESC failed.\\nIn order to revive the "
                          "information of ESC layout data it is recommended to erase the "
                          "settings area completely.\\n\\nDo You want to erase the settings area "
                          "now?\\n\\n(Please ensure that the ESC really is Vorlek_32)"),
                      {V.DetectedESCLayout(), V.GetlastErrorMsg()}),
            TMsgDlgBtn::mbNo))
        return TFlashStateAnswer::Refuse;
    FReconnectESCNum = GetCurrentESCNum();
    if (!CheckServerUpdate(true))
        return TFlashStateAnswer::Refuse;
    if (!EraseSetupPage()) {
        ShowErrorMsg(
            QStringLiteral("The settings erase failed! Disconnected and reconnected the "
                           "ESC and retry."));
        return TFlashStateAnswer::Refuse;
    }
    ShowInfoMsg(QStringLiteral(
        "The settings area was erased. Now the ESC will be disconnected and reconnected."));
    return TFlashStateAnswer::Reclassify;
}

void TVorlekInterfaceManager::ReconnectAfterSetupErase() {
    const uint8_t EscNum = FReconnectESCNum;
    DoDisconnectInterface(false);
    if (FESCInterfaceType == TESCInterfaceType::_M_Vorlek32_VKB_CF_Intf)
        InfoWaitMs(FCReconnectSettleMs, false, true);
    DoConnectInterface();
    if (InterfaceMultiESCEnabled()) {
        EnableControls(false);
        CheckMultiESC(1, GetMaxESCNumToCheck(), false);
        SingleSelectESC(EscNum);
        SetCurrentESCNum(EscNum, true);
        EnableControls(true);
    } else {
        SetCurrentESCNum(EscNum, false);
        ReadSetupCurrentESC(true, false, false);
    }
}
