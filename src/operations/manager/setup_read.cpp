// Reading ESC settings: the Read Setup run, one ESC's read with reporting, the setup section
// itself and the ESC's RAM status block (input protocol and frame counts).

#include "operations/manager/interface_manager.h"

#include "operations/manager/active_link.h"

#include "foundation/cipher/esc_cipher_keys.h"
#include "foundation/feedback/msg_dialogs.h"
#include "foundation/feedback/msg_log.h"
#include "foundation/feedback/running_operation.h"
#include "foundation/settings/vorlek.h"
#include "foundation/store/app_paths.h"
#include "foundation/util/string_format.h"

namespace {
// RAM status block: input protocol at 3, good and bad frame counts (32-bit little-endian) at 4
// and 8.
constexpr int32_t RamStatusSize = 16;
constexpr int RamProtocolOffset = 3;
constexpr int RamGoodFramesOffset = 4;
constexpr int RamBadFramesOffset = 8;
constexpr int32_t MinRamReadLength = 8;
// Layout revisions above this one keep the RAM status block.
constexpr uint8_t RamStatusLayoutRevision = 40;

uint32_t LittleEndian32(const QByteArray& Bytes, int Offset) {
    uint32_t Value = 0;
    for (int I = 3; I >= 0; --I)
        Value = (Value << 8) | static_cast<uint8_t>(Bytes.at(Offset + I));
    return Value;
}

// The firmware states in which a read before a flash cannot be used.
bool IsPreFlashReadUnusable(TFlashState State) {
    return State == _FlashStateReadFailed || State == _FlashStateUnknown ||
           State == _FlashStateKeyMissing || State == _FlashStateUnsupportedRev ||
           State == _FlashStateUnsupportedMCU || State == _FlashIsWrongReleaseKind;
}
}  // namespace

void TVorlekInterfaceManager::DoBtnReadSetup(bool ReflashFailedTargets, bool ShowInfo) {
    FReflashFailedTargets = ReflashFailedTargets;
    FShowReadSetupInfo = ShowInfo;
    _DoBtnReadSetup();
}

void TVorlekInterfaceManager::_DoBtnReadSetup() {
    TActionPause Pause(
        *this, TOnAfterHeartBeatStopped::Of(this, &TVorlekInterfaceManager::_DoBtnReadSetup));
    if (Pause.Deferred())
        return;
    const TRunningOperation Running(TOperationKind::SetupRead);
    FKeptOffered.clear();
    if (!DoConnectInterface())
        return;
    if (InterfaceMultiESCEnabled() && (GetESCTargetsCount() == 0 || !DoCheckDeviceIsPresent())) {
        DoBtnCheckMultiESC(FReflashFailedTargets, FShowReadSetupInfo);
        return;
    }
    if (InterfaceMultiESCEnabled())
        DisconnectDevice(true);
    SetCurrentESCNum(GetESCSelectedMasterOrFirstTarget(), false);
    // Keys that do not decipher the master's settings most likely decipher none of its
    // neighbours': every ESC is read, and the check's one box names what each holds.
    const bool CheckAllOnKeyFault = InterfaceMultiESCEnabled() && FShowReadSetupInfo;
    {
        const TKeyFaultsInSummary Told(*this, CheckAllOnKeyFault);
        ReadSetupCurrentESC(FShowReadSetupInfo, FReflashFailedTargets, false);
    }
    if (CheckAllOnKeyFault && ClassifyFlashState() == _FlashStateKeyMissing) {
        DoBtnCheckMultiESC(FReflashFailedTargets, FShowReadSetupInfo);
        return;
    }
    UpdateInterfaceConnectionState();
    AskWriteSetupAfterFixMissingTempProt(FCurrentESCNum);
}

bool TVorlekInterfaceManager::ReadSetupCurrentESC(bool ShowMsg, bool CheckFlashState,
                                                  bool IsPreFlash) {
    if (!DoConnectInterface())
        return false;
    if (LogIsOn()) {
        LogAddLnBlue(QStringLiteral("Reading Setup for ") + GetESCNumStr());
        LogBeginGroup();
    }
    SetLastResultMsg(QString());
    VorlekStored()->Init(true);
    bool Result = false;
    QString Message;
    for (;;) {
        if (!DoCheckDeviceIsPresent() && !DoConnectDevice(true, 0)) {
            ClearMultiESC(FCurrentESCNum, FCurrentESCNum);
            UpdateMultiESCInfo();
            SetupToControls();
            if (LogIsOn()) {
                LogEndGroup();
                LogResult(false);
            }
            Message = GetESCNumStr() + QStringLiteral(" setup read failed");
            break;
        }
        // The firmware-state step that asks tells a section that did not read, with what the
        // ESC needs: the read itself shows nothing, so that the user gets one box.
        const bool StateTells = CheckFlashState && !IsPreFlash;
        bool Ok = ReadDeviceSetupSection(ShowMsg && !StateTells);
        if (Ok && CheckFlashState && !IsPreFlash)
            OfferKeptWriteBack();
        LoadWorkSpace();
        if (IsPreFlash) {
            CheckInTargetFlashState(false, false);
            ShowMsg = false;
            Ok = Ok && !IsPreFlashReadUnusable(FTargetFlashState);
        } else {
            // A key file that does not serve this ESC offers nothing to ask: the run's summary
            // tells it once.
            const bool Told = FKeyFaultsInSummary && ClassifyFlashState() == _FlashStateKeyMissing;
            const bool Ask = CheckFlashState && !Told;
            if (CheckInTargetFlashState(Ask, false) && Ask) {
                if (FlashESC() > 0)
                    continue;
                ShowMsg = false;
            }
            Ok = Ok && FTargetFlashState == _FlashStateVorlek;
        }
        Result = Ok;
        if (LogIsOn()) {
            LogEndGroup();
            LogResult(Result);
        }
        Message = GetESCNumStr() + (Result ? QStringLiteral(" setup read successfully")
                                           : QStringLiteral(" setup read failed"));
        break;
    }
    if (DeviceLost())
        Message = DeviceLostText();
    SetLastResultMsg(ConvertEscapes(Message));
    ESCrec(FCurrentESCNum).LastOpResult = FLastResultMsg;
    if (ShowMsg && Result && FShowSuccessMsg)
        ShowInfoMsg(FLastResultMsg);
    return Result;
}

bool TVorlekInterfaceManager::ReadDeviceSetupSection(bool ShowError) {
    FLastReadSetupMem = TByteBlocks();
    if (LogIsOn()) {
        LogAddLn(QStringLiteral("DeviceReadSetup:"));
        LogBeginGroup();
    }
    bool Result = DoConnectDevice(true, 0) && ON_ACTIVE_LINK(false, [this](auto& Link) {
                      return Link.Send_cmd_DeviceReadVorlekSetupSection(FLastReadSetupMem);
                  });
    if (Result)
        ReadDeviceUUID();
    // A device lost on the way has cleared every record and reset the current ESC: nothing of
    // this read belongs into the record that is current now.
    Result = Result && !DeviceLost();
    TVorlek& Stored = *VorlekStored();
    if (Result) {
        Stored.SetBootloaderRev(DeviceBootloaderRev());
        ESCrec(FCurrentESCNum).IsSetupRead = true;
        ESCrec(FCurrentESCNum).UniqueId = DeviceUUID();
        ESCrec(FCurrentESCNum).DeviceID = GetDeviceIDConnected();
        Stored.ReadSetupByteBlocks(FLastReadSetupMem, false);
        ESCrec(FCurrentESCNum).SetupKeyIdentity =
            EscSetupKeyIdentity(sSettingsDir, Stored.UsesT2());
        // With settings kept for this ESC that fit it and that the key loaded now enciphers for
        // it, a section that does not read is told with what is known of them, and the offer to
        // write them back follows, not the reader's guess at the cause.
        const bool Kept = IsKeptFor(FCurrentESCNum);
        WeighUndecipheredSection(FCurrentESCNum, Kept ? FindKeptSettings(FCurrentESCNum) : nullptr);
        const TSetupStatus Status = Stored.ReadSettingResult();
        if (ShowError && !Kept && !IsSetupRecognised(Status) &&
            !(FKeyFaultsInSummary && IsSetupKeyUnusable(Status)))
            ShowErrorMsg(Stored.GetlastErrorMsg());
        if (Status == _SetupReadSuccess || Status == _SetupAlternateKey ||
            Status == _SetupUnsupportedRevision || Status == _SetupMCUid_Error)
            TakeReadSettings(Stored);
    } else {
        // Nothing came whole over the line: the ESC is unknown to us, not damaged.
        Stored.Init(true);
    }
    if (LogIsOn()) {
        LogEndGroup();
        LogResult(Result);
    }
    UpdateMultiESCInfo();
    // Lost while its status block was read: the read did not complete.
    return Result && !DeviceLost();
}

// Settings that came from the ESC: the RAM status, the firmware's known faults in the log, and
// the selection when they can be compared with the master.
void TVorlekInterfaceManager::TakeReadSettings(TVorlek& Stored) {
    ReadDeviceRamStatus(&Stored);
    if (Stored.IsCurrentProtectionFalselyHardEnabled()) {
        LogAdd(QStringLiteral("ESC "));
        LogAddGreen(Stored._Eep_ESC_Layout());
        LogAddLnBlue(QStringLiteral(" with falsely indicating current sensor firmware."));
    }
    if (Stored.IsMissingTempProt()) {
        LogAdd(QStringLiteral("ESC "));
        LogAddGreen(Stored._Eep_ESC_Layout());
        LogAddLnBlue(QStringLiteral(" does not support temperature protection."));
    }
    if (Stored.IsWrongReleaseKind() || Stored.IsFlashFailed() || Stored.IsUnsupportedRevision() ||
        Stored.IsSettingsRestored())
        return;
    AnalyzeESCMasterSlaveData();
    TESCrec& Rec = ESCrec(FCurrentESCNum);
    if (!Rec.ModeDiff)
        Rec.Selected = true;
}

bool TVorlekInterfaceManager::ReadDeviceRam(QByteArray& RamMem, int32_t StartOffset, int32_t len) {
    const int32_t Address = GetDeviceRamReadAddress(VorlekStored()->Is_64k()) + StartOffset;
    const bool Result = ReadDeviceFlash(RamMem, Address, std::max(len, MinRamReadLength));
    RamMem = RamMem.left(len);
    return Result;
}

bool TVorlekInterfaceManager::ReadDeviceRamStatus(TVorlek* aVorlek) {
    aVorlek->SetInputProtocol(0);
    aVorlek->SetDshotGoodFrames(0);
    aVorlek->SetDshotBadFrames(0);
    if (aVorlek->IsWrongReleaseKind() || aVorlek->MCU_DeviceID() == 0)
        return false;
    QByteArray Ram;
    const bool Result = ReadDeviceRam(Ram, 0, RamStatusSize) && Ram.size() == RamStatusSize;
    if (!Result || aVorlek->_Eep_Layout_Revision() <= RamStatusLayoutRevision)
        return Result;
    const uint8_t Protocol = static_cast<uint8_t>(Ram.at(RamProtocolOffset));
    aVorlek->SetInputProtocol(Protocol < sInputProtocols.size() ? Protocol : 0);
    aVorlek->SetDshotGoodFrames(LittleEndian32(Ram, RamGoodFramesOffset));
    aVorlek->SetDshotBadFrames(LittleEndian32(Ram, RamBadFramesOffset));
    if (LogIsOn()) {
        LogAddLn(FormatStr(QStringLiteral("Input Protocol: %s"),
                           {InputProtocolName(aVorlek->InputProtocol())}));
        LogAddLn(FormatStr(QStringLiteral("Input Frames Good: %u / Bad: %u"),
                           {aVorlek->DshotGoodFrames(), aVorlek->DshotBadFrames()}));
    }
    return Result;
}
