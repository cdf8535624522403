// The flash and verify runs of the ESC Flash page: the ticked ESCs one after the other through the
// manager's batch operations, without a box per ESC. The run stops at the first ESC that was not
// done, or when the user cancels it (a flash then stops at the next block of the image); its
// label turns red and the manager's finish step reports every ESC's outcome in one box, the ESCs
// the run did not reach as not started.

#include "pages/flash/esc_flash_page.h"

#include "foundation/feedback/drop_down_combo_box.h"
#include "foundation/feedback/info_display.h"
#include "foundation/feedback/msg_dialogs.h"
#include "foundation/feedback/msg_log.h"
#include "foundation/feedback/running_operation.h"
#include "foundation/settings/vorlek.h"
#include "foundation/store/app_paths.h"
#include "foundation/util/silent_abort.h"
#include "foundation/util/string_format.h"
#include "operations/firmware/firmware_hex_files.h"
#include "operations/manager/flash_texts.h"
#include "operations/manager/interface_manager.h"

#include <QCheckBox>
#include <QLabel>
#include <QScopeGuard>

namespace {
// One ESC of a run.
constexpr int32_t RunDone = 1;
constexpr int32_t RunFailed = 0;
constexpr int32_t RunSkipped = -1;
// Refused before anything went to the ESC: it is as it was, and the run stops there.
constexpr int32_t RunNotStarted = -2;

const QString FlashRunName = QStringLiteral("Flash");
const QString VerifyRunName = QStringLiteral("Verify");

void EndRunLog(int Failed) {
    LogEndGroup();
    LogResult(Failed == 0);
}

// The progress display of a whole run, in a mode the user can cancel, so that Abort stays
// enabled from the first ESC to the last and a cancel reaches every step; the steps show their
// texts on it. A step that closed it for an error box gets it back at the next ESC.
class TRunDisplay {
  public:
    explicit TRunDisplay(const QString& RunName) : FText(RunName + QStringLiteral(" ...")) {
        Reopen();
    }
    ~TRunDisplay() { CloseInfo(FOpened && InfoIsActive()); }
    TRunDisplay(const TRunDisplay&) = delete;
    TRunDisplay& operator=(const TRunDisplay&) = delete;
    void Reopen() {
        if (!InfoIsActive())
            FOpened = ShowInfo(RunDisplaySteps, FText, TInfoMode::_waitingCancel);
    }

  private:
    static constexpr int RunDisplaySteps = 1000;
    QString FText;
    bool FOpened = false;
};

}  // namespace

// True when the user abandons the run because ticked ESCs already carry the chosen revision.
bool TfraESCFlash::CheckSelectedESCtoFlashSameVersion() {
    QString Text;
    for (int Esc = 1; Esc <= ESCFlashRowCount; ++Esc) {
        const int K = SelectedFirmwareIndex(Esc);
        if (!Row(Esc).CheckFlash->isChecked() || K < 0)
            continue;
        const TVorlek& V = *Fifm->Vorlek_stored(Esc);
        // Settings that did not read whole hold the defaults' revision, not the ESC's.
        if (V.ReadSettingResult() != _SetupReadSuccess || V.IsFlashFailed() ||
            V.IsSettingsRestored() || Fifm->FWHexFiles()->GetFirmwareRev(K) != V.FirmwareRev())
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
    } else if (R == RunNotStarted) {
        ++Failed;
    }
    Row(ESCNum).CurrentESC->repaint();
    if (R == RunSkipped)
        LogAppendToLast(QStringLiteral("Skipped"), LogColor::Blue, 0);
    else if (R == RunNotStarted)
        LogAppendToLast(QStringLiteral("Not started"), LogColor::Blue, 0);
    else
        LogResult(R == RunDone);
}

// Runs One over every ESC found, in channel order, until one fails or the user cancels; every
// ticked ESC the run did not reach is reported as not started. Anything else that leaves One
// ends the run as a failure; the ESCs done so far are still reported.
void TfraESCFlash::RunOverESCs(const QString& RunName, const std::function<int32_t(int)>& One,
                               int& Succeeded, int& Failed, bool& Cancelled) {
    TRunDisplay Display(RunName);
    // The ESCs found when the run starts: a device lost on the way clears the records, and the
    // ESCs after it are still reported as not started.
    std::array<bool, ESCFlashRowCount + 1> Found{};
    for (int Esc = 1; Esc <= ESCFlashRowCount; ++Esc)
        Found[static_cast<size_t>(Esc)] = Fifm->ESCrec(Esc).TargetFound;
    bool Stopped = false;
    try {
        for (int Esc = 1; Esc <= ESCFlashRowCount; ++Esc) {
            if (!Found[static_cast<size_t>(Esc)])
                continue;
            Display.Reopen();
            Cancelled = Cancelled || InfoRunCancelled();
            if (Stopped || Cancelled) {
                NoteNotStarted(Esc, RunName);
                continue;
            }
            const int32_t R = One(Esc);
            ShowESCRunResult(Esc, R, Succeeded, Failed);
            Stopped = R == RunFailed || R == RunNotStarted;
        }
    } catch (const std::exception&) {
        ++Failed;
    }
}

void TfraESCFlash::AddRunResult(const QString& RunName, const QString& Text) {
    if (RunName == VerifyRunName)
        Fifm->AddVerifyRunResult(Text);
    else
        Fifm->AddFlashRunResult(Text);
}

// A ticked ESC the run did not reach: its line in the log and in the summary.
void TfraESCFlash::NoteNotStarted(int ESCNum, const QString& RunName) {
    if (!Row(ESCNum).CheckFlash->isChecked())
        return;
    BeginESCInRun(ESCNum, RunName);
    LogEndGroup();
    LogAppendToLast(QStringLiteral("Not started"), LogColor::Blue, 0);
    AddRunResult(RunName, FormatStr(QString::fromLatin1(sRunNotStarted),
                                    {TVorlekInterfaceManager::ESCNumStr(ESCNum)}));
}

// The ESC's settings before its flash or verify; a read the user cancelled leaves it not started.
// Settings that did not read are the flash's to judge: it refuses the ESC or recovers it, and the
// run's summary tells which, so no box of the read's own comes in between.
bool TfraESCFlash::ReadESCInRun(int ESCNum, const QString& RunName) {
    if (Fifm->ReadSetupInRun(RunName, RunName != FlashRunName))
        return true;
    const QString Esc = TVorlekInterfaceManager::ESCNumStr(ESCNum);
    QString Text;
    if (Fifm->DeviceLost())
        Text = Fifm->LastResultMsg();
    else if (InfoRunCancelled())
        Text = FormatStr(QString::fromLatin1(sRunNotStarted), {Esc});
    else
        Text =
            FormatStr(QStringLiteral("%s: %s failed: the settings of the ESC could not be read."),
                      {Esc, RunName});
    AddRunResult(RunName, Text);
    return false;
}

// The image is taken and judged before anything goes to the ESC; a failed settings read ends the
// ESC as failed: the manager has shown why, and the run must not end as if all went well.
int32_t TfraESCFlash::FlashOneESC(int ESCNum) {
    BeginESCInRun(ESCNum, FlashRunName);
    const int K = SelectedFirmwareIndex(ESCNum);
    if (!Row(ESCNum).CheckFlash->isChecked() || Row(ESCNum).FlashTo->currentIndex() < 0)
        return RunSkipped;
    const QString Esc = TVorlekInterfaceManager::ESCNumStr(ESCNum);
    if (K < 0) {
        // The server check before the run took the chosen firmware out of the catalogue.
        const QString Text =
            FormatStr(QStringLiteral("%s: the chosen firmware %s is no longer available. Please "
                                     "choose again."),
                      {Esc, Row(ESCNum).FlashTo->currentText()});
        ShowErrorMsg(Text);
        Fifm->AddFlashRunResult(Text);
        return RunFailed;
    }
    QByteArray Image;
    try {
        Image = Fifm->FWHexFiles()->LoadVorlekHexResAsBinBytes(K);
    } catch (const std::exception& E) {
        // A damaged HEX file or a download that fails its digest: its box has been shown.
        const auto* Abort = dynamic_cast<const EAbort*>(&E);
        Fifm->AddFlashRunResult(FormatStr(
            QStringLiteral("%s: Flash failed: the firmware %s could not be loaded.\\n%s"),
            {Esc, Row(ESCNum).FlashTo->currentText(), Abort ? Abort->Shown() : QString()}));
        return RunFailed;
    }
    if (!Fifm->CheckBatchImageForESC(Image))
        return RunFailed;
    if (!ReadESCInRun(ESCNum, FlashRunName))
        return RunFailed;
    const QRgb Before = CurrentESCColor(ESCNum);
    SetCurrentESCColor(ESCNum, clBlue);
    Row(ESCNum).CurrentESC->repaint();
    try {
        if (Fifm->FlashVorlek_BinStringVorlek32_New(Image,
                                                    Row(ESCNum).CheckKeepSettings->isChecked()))
            return RunDone;
    } catch (const std::exception&) {
        return RunFailed;
    }
    if (!Fifm->FlashNotStarted())
        return RunFailed;
    SetCurrentESCColor(ESCNum, Before);
    return RunNotStarted;
}

void TfraESCFlash::FlashSelectedESC() {
    if (!Fifm)
        return;
    TActionPause Pause(*Fifm, TOnAfterHeartBeatStopped::Of(this, &TfraESCFlash::FlashSelectedESC));
    if (Pause.Deferred() || CheckSelectedESCtoFlashSameVersion())
        return;
    const TRunningOperation Running(TOperationKind::EscFlash);
    int Failed = 0;
    int Succeeded = 0;
    FIsFlashInProgress = true;
    const auto Done = qScopeGuard([this] {
        FIsFlashInProgress = false;
        Fifm->EndFlashRun();
    });
    DoOnEnableControls(false);
    if (CountCheckedESC() == 0 || !Fifm->FlashVorlek_BinStringVorlek32_New_Prepare())
        return;
    TVorlekInterfaceManager::LogBeginRun(FlashRunName);
    bool Cancelled = false;
    RunOverESCs(
        FlashRunName, [this](int Esc) { return FlashOneESC(Esc); }, Succeeded, Failed, Cancelled);
    EndRunLog(Failed);
    if (Succeeded + Failed > 0 || Cancelled)
        Fifm->FlashVorlek_BinStringVorlek32_New_Finish(Failed == 0 && !Cancelled);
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
    BeginESCInRun(ESCNum, VerifyRunName);
    if (!Row(ESCNum).CheckFlash->isChecked())
        return RunSkipped;
    if (!ReadESCInRun(ESCNum, VerifyRunName))
        return RunFailed;
    const QString Esc = TVorlekInterfaceManager::ESCNumStr(ESCNum);
    const int Index = VerifyImageIndex(ESCNum);
    if (Index == -2)
        return RunSkipped;
    SetCurrentESCColor(ESCNum, clBlue);
    Row(ESCNum).CurrentESC->repaint();
    try {
        // No catalogue entry gives an empty image, which the verify reports as missing.
        const QByteArray Image = Fifm->FWHexFiles()->LoadVorlekHexResAsBinBytes(Index);
        return Fifm->VerifyFlashMemoryArm(Image, UserAborted) ? RunDone : RunFailed;
    } catch (const EAbort& E) {
        // A damaged HEX file or a download that fails its digest: its box has been shown.
        Fifm->AddVerifyRunResult(
            FormatStr(QStringLiteral("%s: Verify failed: the firmware could not be loaded.\\n%s"),
                      {Esc, E.Shown()}));
        return RunFailed;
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
    const TRunningOperation Running(TOperationKind::Verify);
    TVorlekInterfaceManager::LogBeginRun(VerifyRunName);
    FIsVerifyInProgress = true;
    const auto Done = qScopeGuard([this] {
        FIsVerifyInProgress = false;
        Fifm->EndVerifyRun();
    });
    DoOnEnableControls(false);
    int Failed = 0;
    int Succeeded = 0;
    bool UserAborted = false;
    bool Cancelled = false;
    RunOverESCs(
        VerifyRunName, [this, &UserAborted](int Esc) { return VerifyOneESC(Esc, UserAborted); },
        Succeeded, Failed, Cancelled);
    EndRunLog(Failed);
    if (Succeeded + Failed > 0 || Cancelled)
        Fifm->VerifyFlashMemoryArm_Finish(Failed == 0 && !Cancelled, UserAborted || Cancelled);
}
