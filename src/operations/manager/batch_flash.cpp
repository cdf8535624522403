// The batch flash of the ESC Flash page: one image into several ESCs without a question or a box
// per ESC. Every outcome lands in the ESC's status record and in the run's results, which the
// finish step shows at once. The write-back of the ESC's previous settings is shared with the
// interactive flash.

#include "operations/manager/interface_manager.h"

#include "operations/manager/flash_texts.h"

#include "foundation/feedback/info_display.h"
#include "foundation/feedback/msg_dialogs.h"
#include "foundation/lang_res.h"
#include "foundation/settings/vorlek.h"
#include "foundation/tables/mcu_catalogue.h"
#include "foundation/util/silent_abort.h"
#include "foundation/util/stop_watch.h"
#include "foundation/util/string_format.h"

#include <QScopeGuard>

namespace {
const TVorlekCopyOptions FullCopy = {CopyStatus, CopyBootlRev};

bool SameAllGroups(const TVorlek& A, const TVorlek& B) {
    return A.Compare(&B, true, true, true, true, true, true, false);
}

}  // namespace

bool TVorlekInterfaceManager::FlashVorlek_BinStringVorlek32_New_Prepare() {
    ClearESCLastResults();
    FAllFlashResults.clear();
    return CheckServerUpdate(true);
}

bool TVorlekInterfaceManager::IsKeepSettingsNeeded(const TVorlek& BeforeFlash) const {
    const TVorlek& Stored = *VorlekStored();
    // Settings that were never read are no settings to keep: writing them would put defaults
    // or leftovers into the new firmware.
    return BeforeFlash.ReadSettingResult() == _SetupReadSuccess &&
           Stored.ReadSettingResult() == _SetupReadSuccess &&
           Stored.ESC_Mode() == BeforeFlash.ESC_Mode() && !Stored.IsSettingsRestored() &&
           !BeforeFlash.IsSettingsRestored() && !Stored.IsFlashFailed() &&
           !SameAllGroups(Stored, BeforeFlash);
}

bool TVorlekInterfaceManager::WriteKeptSettings(TVorlek& BeforeFlash, bool Quiet) {
    const QString Previous = FLastResultMsg;
    TVorlek Holding;
    FVorlekWork->CopyTo(&Holding, FullCopy);
    BeforeFlash.CopyTo(FVorlekWork.get(), FullCopy);
    bool Ok = false;
    {
        const auto Restore = qScopeGuard([this, &Holding] {
            FQuietSetupWrite = false;
            Holding.CopyTo(FVorlekWork.get(), FullCopy);
        });
        FQuietSetupWrite = Quiet;
        Ok = WriteSetup(!FVorlekWork->IsFlashFailed(), true, true, true, true, true, !Quiet);
    }
    SetLastResultMsg(FormatStr(
        QString::fromLatin1(Ok ? sKeptSettingsWritten : sKeptSettingsWriteFailed), {Previous}));
    return Ok;
}

// The target's layout and mode are checked whenever the ESC's section named them, read fully or
// not. An ESC whose section names no layout is flashed only when the user chose to recover it:
// a same-MCU image of another layout would otherwise go in unchecked.
bool TVorlekInterfaceManager::CheckBatchTarget(const TVorlek& File, bool RecoverESC) {
    const TVorlek& Stored = *VorlekStored();
    const QString Esc = GetESCNumStr();
    const auto Fail = [this](const QString& Text) {
        SetLastResultMsg(Text);
        return false;
    };
    if (GetDeviceIDConnected() != File.MCU_DeviceID())
        return Fail(
            FormatStr(QString::fromLatin1(sDifferentMCUClasses),
                      {Esc, GetMCUName(GetDeviceIDConnected()), GetMCUName(File.MCU_DeviceID())}));
    const TSetupStatus Status = Stored.ReadSettingResult();
    if (IsSetupRecognised(Status) && Stored.IsWrongReleaseKind())
        return Fail(ConvertEscapes(QString::fromLatin1(_rsEscIsWrongReleaseKind)));
    if (!IsSetupRecognised(Status) && RecoverESC)
        return true;
    if (!IsSetupRecognised(Status))
        return Fail(FormatStr(
            QStringLiteral("The settings of %s could not be read, so its layout cannot be "
                           "checked against the hex file.\\nFlash it as an ESC to recover."),
            {Esc}));
    if (Stored._Eep_ESC_Layout() != File._Eep_ESC_Layout())
        return Fail(FormatStr(QString::fromLatin1(sDifferentESCLayouts),
                              {Esc, Stored._Eep_ESC_Layout(), File._Eep_ESC_Layout()}));
    if (Stored.ESC_Mode() != File.ESC_Mode())
        return Fail(FormatStr(QString::fromLatin1(sDifferentESCModes),
                              {Esc, Stored.GetModeString(), File.GetModeString()}));
    return true;
}

// The write shared with the interactive flash: the image is written and verified, the settings
// read back and compared with the image's, and the success reported; BeforeFlash receives the
// settings the ESC had. False after a failure (its text is the last result); Written tells
// whether the image got onto the ESC.
bool TVorlekInterfaceManager::WriteImageAndReadBack(const QByteArray& CodeMem, const TVorlek& File,
                                                    TVorlek& BeforeFlash, bool& Written,
                                                    int64_t& Elapsed) {
    const auto Fail = [this](const QString& Text) {
        SetLastResultMsg(Text);
        return false;
    };
    const int64_t Start = GetTickCount();
    VorlekStored()->CopyTo(&BeforeFlash, FullCopy);
    InfoSetCaption(FormatStr(QString::fromLatin1(sFlashingCaption),
                             {FCurrentESCNum, BeforeFlash._Eep_ESC_Layout(),
                              BeforeFlash.FirmwareRevStr(), File.FirmwareRevStr()}));
    if (!WriteDeviceFull(CodeMem, true))
        return Fail(QString::fromLatin1(sFlashWriteFailed));
    if (!ReadDeviceSetupSection(true))
        return Fail(QString::fromLatin1(sFlashReadBackFailed));
    if (!SameAllGroups(File, *VorlekStored()))
        return Fail(QString::fromLatin1(sFlashSettingsDifferent));
    Written = true;
    Elapsed = GetTickCount() - Start;
    UpdateMultiESCInfo();
    SetLastResultMsg(
        FormatStr(QString::fromLatin1(sFlashedSuccessfully),
                  {GetESCNumStr(), File._Eep_ESC_Layout(), Elapsed / 1000.0, QString()}));
    ESCrec(FCurrentESCNum).LastOpResult = FLastResultMsg;
    return true;
}

// Steps up to the write-back; false after a refusal or failure (its text is the last result).
// Reached tells whether the image was written and verified.
bool TVorlekInterfaceManager::BatchFlashSteps(const QByteArray& CodeMem, TVorlek& File,
                                              bool KeepSettings, bool RecoverESC, bool& Reached,
                                              int64_t& Elapsed) {
    const auto Fail = [this](const QString& Text) {
        SetLastResultMsg(Text);
        return false;
    };
    if (CodeMem.isEmpty())
        return Fail(QStringLiteral("Flash file is empty."));
    if (File.ReadSetupBytes(CodeMem, false) != _SetupReadSuccess)
        return Fail(ConvertEscapes(QString::fromLatin1(sFlashFileWrongOrCorrupted)));
    if (File.IsWrongReleaseKind())
        return Fail(ConvertEscapes(QString::fromLatin1(_rsHexisWrongReleaseKind)));
    if (File.IsBannedFromFlashRevision())
        return Fail(FormatStr(QString::fromLatin1(_rsHexIsBannedFromFlashRevision),
                              {File.FirmwareRevStr()}));
    if (!DoConnectInterface() || !DoConnectDevice(true, 0))
        return Fail(QStringLiteral("Connection to device lost."));
    if (!CheckBatchTarget(File, RecoverESC))
        return false;

    TVorlek BeforeFlash;
    if (!WriteImageAndReadBack(CodeMem, File, BeforeFlash, Reached, Elapsed))
        return false;
    if (KeepSettings && IsKeepSettingsNeeded(BeforeFlash)) {
        const bool Kept = WriteKeptSettings(BeforeFlash, true);
        // The record tells the whole outcome, not the write-back's own "Write OK.".
        ESCrec(FCurrentESCNum).LastOpResult = FLastResultMsg;
        return Kept;
    }
    return true;
}

bool TVorlekInterfaceManager::FlashVorlek_BinStringVorlek32_New(const QByteArray& CodeMem,
                                                                bool KeepSettings,
                                                                bool RecoverESC) {
    SetLastResultMsg(QString());
    if (!CheckInterfaceVerifyWorking())
        return false;
    const auto ClearCaption = qScopeGuard([] { InfoSetCaption(QString()); });
    bool Reached = false;
    int64_t Elapsed = 0;
    bool Result = false;
    bool Failed = false;
    TVorlek File;
    try {
        Result = BatchFlashSteps(CodeMem, File, KeepSettings, RecoverESC, Reached, Elapsed);
        // A write-back that failed after a good flash is reported as it stands, not wrapped.
        Failed = !Result && !Reached;
    } catch (const std::exception&) {
        // The silent abort of an oversized image or a verify mismatch is this ESC's failure.
        Failed = true;
    }
    if (Failed) {
        Result = false;
        SetLastResultMsg(FormatStr(
            QString::fromLatin1(Reached ? sFlashSucceededIn : sFlashFailedIn),
            {GetESCNumStr(), File._Eep_ESC_Layout(), Elapsed / 1000.0, FLastResultMsg, QString()}));
        ESCrec(FCurrentESCNum).LastOpResult = FLastResultMsg;
    }
    FAllFlashResults = FormatStr(QStringLiteral("%s%s\\n\\n"), {FAllFlashResults, FLastResultMsg});
    return Result;
}

bool TVorlekInterfaceManager::FlashVorlek_BinStringVorlek32_New_Finish(bool NoErrorsOccured) {
    if (InterfaceMultiESCEnabled()) {
        CheckMultiESC(1, GetMaxESCNumToCheck(), false, false);
    } else if (DeviceConnected()) {
        SetCurrentESCNum(GetESCSelectedMasterOrFirstTarget(), false);
        ReadSetupCurrentESC(false, false, false);
    } else {
        // The ESC did not come back during the run: the summary reports it now instead of
        // waiting for the user to power it up again.
        ClearMultiESC(FCurrentESCNum, FCurrentESCNum);
        UpdateMultiESCInfo();
        SetupToControls();
    }
    UpdateInterfaceConnectionState();
    FAllFlashResults =
        FormatStr(QStringLiteral("%s\\n\\n%s"),
                  {FAllFlashResults.trimmed(),
                   ConvertEscapes(QString::fromLatin1(_rsFlashStdAfterFlashWarning))});
    if (NoErrorsOccured)
        ShowInfoMsg(FAllFlashResults);
    else
        ShowErrorMsg(FAllFlashResults);
    FAllFlashResults.clear();
    return true;
}
