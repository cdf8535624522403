// The flash and verify runs of the ESC Flash page: the ticked ESCs one after the other through the
// manager's batch operations, without a box per ESC. The run stops at the first ESC that was not
// done; its label turns red and the manager's finish step reports every ESC's outcome in one box.

#include "pages/flash/esc_flash_page.h"

#include "foundation/feedback/drop_down_combo_box.h"
#include "foundation/feedback/msg_dialogs.h"
#include "foundation/feedback/msg_log.h"
#include "foundation/settings/vorlek.h"
#include "foundation/store/app_paths.h"
#include "foundation/util/string_format.h"
#include "operations/firmware/firmware_hex_files.h"
#include "operations/manager/interface_manager.h"

#include <QCheckBox>
#include <QLabel>
#include <QScopeGuard>

namespace {
// One ESC of a run.
constexpr int32_t RunDone = 1;
constexpr int32_t RunFailed = 0;
constexpr int32_t RunSkipped = -1;

void EndRunLog(int Failed) {
    LogEndGroup();
    LogResult(Failed == 0);
}

}  // namespace

// True when the user abandons the run because ticked ESCs already carry the chosen revision.
bool TfraESCFlash::CheckSelectedESCtoFlashSameVersion() {
    QString Text;
    for (int Esc = 1; Esc <= ESCFlashRowCount; ++Esc) {
        const int K = SelectedFirmwareIndex(Esc);
        if (!Row(Esc).CheckFlash->isChecked() || K < 0)
            continue;
        const TVorlek& V = *Fifm->Vorlek_stored(Esc);
        if (V.IsFlashFailed() || V.IsSettingsRestored() ||
            Fifm->FWHexFiles()->GetFirmwareRev(K) != V.FirmwareRev())
            continue;
        Text = FormatStr(Text.isEmpty() ? QStringLiteral("%s %d") : QStringLiteral("%s, %d"),
                         {Text, Esc});
    }
    return !Text.isEmpty() &&
           MsgDlgAbortIgnore(
               FormatStr(QStringLiteral("ESC %s and the hex file to flash already have the same "
                                        "firmware revision!\\nPlease consider a VERIFY of the ESC "
                                        "before doing an\\nunnecessary reflashing.\\n"),
                         {Text}));
}

void TfraESCFlash::BeginESCInRun(int ESCNum, const QString& RunName) {
    Fifm->SetCurrentESCNum(static_cast<uint8_t>(ESCNum), false);
    Fifm->LogBeginESCInRun(RunName);
}

// The ESC's mark and outcome go on its own line of the run, after the lines of its work.
void TfraESCFlash::ShowESCRunResult(int ESCNum, int32_t R, int& Succeeded, int& Failed) {
    const QString Mark = FormatStr(QStringLiteral("#%d"), {ESCNum});
    LogEndGroup();
    if (R == RunDone) {
        SetCurrentESCColor(ESCNum, clGreen);
        ++Succeeded;
        LogAppendToLast(Mark, LogColor::Green, 0);
    } else if (R == RunFailed) {
        SetCurrentESCColor(ESCNum, clRed);
        ++Failed;
        LogAppendToLast(Mark, LogColor::Red, 0);
    }
    Row(ESCNum).CurrentESC->repaint();
    if (R == RunSkipped)
        LogAppendToLast(QStringLiteral("Skipped"), LogColor::Blue, 0);
    else
        LogResult(R == RunDone);
}

// Runs One over every ESC found, in channel order, until one fails. Anything else that leaves One
// ends the run as a failure; the ESCs done so far are still reported.
void TfraESCFlash::RunOverESCs(const std::function<int32_t(int)>& One, int& Succeeded,
                               int& Failed) {
    try {
        for (int Esc = 1; Esc <= ESCFlashRowCount; ++Esc) {
            if (!Fifm->ESCrec(Esc).TargetFound)
                continue;
            const int32_t R = One(Esc);
            ShowESCRunResult(Esc, R, Succeeded, Failed);
            if (R == RunFailed)
                break;
        }
    } catch (const std::exception&) {
        ++Failed;
    }
}

// A failed settings read ends the ESC as failed: the manager has shown why, and the run must not
// end as if all went well.
int32_t TfraESCFlash::FlashOneESC(int ESCNum) {
    BeginESCInRun(ESCNum, QStringLiteral("Flash"));
    const int K = SelectedFirmwareIndex(ESCNum);
    if (!Row(ESCNum).CheckFlash->isChecked() || Row(ESCNum).FlashTo->currentIndex() < 0)
        return RunSkipped;
    if (K < 0) {
        // The server check before the run took the chosen firmware out of the catalogue.
        ShowErrorMsg(FormatStr(QStringLiteral("ESC#%d: the chosen firmware %s is no longer "
                                              "available. Please choose again."),
                               {ESCNum, Row(ESCNum).FlashTo->currentText()}));
        return RunFailed;
    }
    if (!Fifm->ReadDeviceSetupSection(true))
        return RunFailed;
    SetCurrentESCColor(ESCNum, clBlue);
    Row(ESCNum).CurrentESC->repaint();
    try {
        const QByteArray Image = Fifm->FWHexFiles()->LoadVorlekHexResAsBinBytes(K);
        return Fifm->FlashVorlek_BinStringVorlek32_New(Image,
                                                       Row(ESCNum).CheckKeepSettings->isChecked())
                   ? RunDone
                   : RunFailed;
    } catch (const std::exception&) {
        // A download that fails its digest, or an image the write abandons: this ESC failed.
        return RunFailed;
    }
}

void TfraESCFlash::FlashSelectedESC() {
    if (!Fifm)
        return;
    TActionPause Pause(*Fifm, TOnAfterHeartBeatStopped::Of(this, &TfraESCFlash::FlashSelectedESC));
    if (Pause.Deferred() || CheckSelectedESCtoFlashSameVersion())
        return;
    int Failed = 0;
    int Succeeded = 0;
    FIsFlashInProgress = true;
    const auto Done = qScopeGuard([this] { FIsFlashInProgress = false; });
    DoOnEnableControls(false);
    if (CountCheckedESC() == 0 || !Fifm->FlashVorlek_BinStringVorlek32_New_Prepare())
        return;
    TVorlekInterfaceManager::LogBeginRun(QStringLiteral("Flash"));
    RunOverESCs([this](int Esc) { return FlashOneESC(Esc); }, Succeeded, Failed);
    EndRunLog(Failed);
    if (Succeeded + Failed > 0)
        Fifm->FlashVorlek_BinStringVorlek32_New_Finish(Failed == 0);
}

// The image to verify against: the ESC's own revision from the catalogue, or the row's choice in
// expert mode and for an ESC whose settings its bootloader restored. -2 when the row's choice is
// needed and there is none.
int TfraESCFlash::VerifyImageIndex(int ESCNum) const {
    const TVorlek& V = *Fifm->Vorlek_stored(ESCNum);
    if (V.IsSettingsRestored() || globalExpertMode) {
        const int K = SelectedFirmwareIndex(ESCNum);
        return K >= 0 ? K : -2;
    }
    return Fifm->FWHexFiles()->FindHexListIndexByFWRev(
        V.FirmwareRev(), V._Eep_ESC_Layout().toLatin1(), V.ESC_Mode());
}

int32_t TfraESCFlash::VerifyOneESC(int ESCNum, bool& UserAborted) {
    BeginESCInRun(ESCNum, QStringLiteral("Verify"));
    if (!Row(ESCNum).CheckFlash->isChecked())
        return RunSkipped;
    if (!Fifm->ReadDeviceSetupSection(true))
        return RunFailed;
    const int Index = VerifyImageIndex(ESCNum);
    if (Index == -2)
        return RunSkipped;
    SetCurrentESCColor(ESCNum, clBlue);
    Row(ESCNum).CurrentESC->repaint();
    try {
        // No catalogue entry gives an empty image, which the verify reports as missing.
        const QByteArray Image = Fifm->FWHexFiles()->LoadVorlekHexResAsBinBytes(Index);
        return Fifm->VerifyFlashMemoryArm(Image, UserAborted) ? RunDone : RunFailed;
    } catch (const std::exception&) {
        return RunFailed;
    }
}

void TfraESCFlash::VerifySelectedESC() {
    if (!Fifm)
        return;
    TActionPause Pause(*Fifm, TOnAfterHeartBeatStopped::Of(this, &TfraESCFlash::VerifySelectedESC));
    if (Pause.Deferred() || Fifm->GetESCTargetsCount() == 0 ||
        !Fifm->VerifyFlashMemoryArm_Prepare())
        return;
    TVorlekInterfaceManager::LogBeginRun(QStringLiteral("Verify"));
    FIsVerifyInProgress = true;
    const auto Done = qScopeGuard([this] { FIsVerifyInProgress = false; });
    DoOnEnableControls(false);
    int Failed = 0;
    int Succeeded = 0;
    bool UserAborted = false;
    RunOverESCs([this, &UserAborted](int Esc) { return VerifyOneESC(Esc, UserAborted); }, Succeeded,
                Failed);
    EndRunLog(Failed);
    if (Succeeded + Failed > 0)
        Fifm->VerifyFlashMemoryArm_Finish(Failed == 0, UserAborted);
}
