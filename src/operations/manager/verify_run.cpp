// The main window's verify action: for each selected ESC the firmware chooser picks the image (a
// catalogue entry or a HEX file from disk), the ESC is verified against it and every ESC ends
// with its own result box. The run stops at the first ESC that was not verified.

#include "operations/manager/interface_manager.h"

#include "operations/flashdialogs/flash_assistant.h"
#include "operations/hex/hex_file_prompt.h"

#include "foundation/feedback/msg_dialogs.h"
#include "foundation/feedback/msg_log.h"
#include "foundation/feedback/running_operation.h"
#include "foundation/settings/vorlek.h"
#include "foundation/store/main_ini_file.h"
#include "foundation/tables/parameter_table.h"
#include "foundation/util/file_utils.h"
#include "foundation/util/string_format.h"

#include <QFileInfo>
#include <QScopeGuard>

bool TVorlekInterfaceManager::SelectFirmwareHexFile(QString& FileName) {
    FileName.clear();
    TMainIniFile* Ini = GetMainIniFile();
    TOpenFileDialogRequest Request;
    Request.Filter = QStringLiteral("Hex file (*.hex)");
    Request.DefaultExt = QStringLiteral("hex");
    Request.Folder = Ini ? Ini->GetFlashVorlekDir() : QString();
    Request.ProposedName = VorlekStored()->_Eep_ESC_Layout() + QStringLiteral("_") +
                           GetModeName(VorlekStored()->ESC_Mode()) + QStringLiteral("_32_*.hex");
    QString Chosen;
    if (!ShowOpenFileDialog(Request, Chosen) || Chosen.isEmpty())
        return false;
    if (Ini)
        Ini->SetFlashVorlekDir(QFileInfo(Chosen).absolutePath() + QStringLiteral("/"));
    FileName = Chosen;
    return true;
}

// The verify of the image the chooser named: 1 verified, 0 not, -1 not run.
int32_t TVorlekInterfaceManager::VerifyChosenImage(int32_t Index, bool& UserAborted) {
    QByteArray Image;
    if (Index >= 0) {
        Image = LoadFirmwareImage(Index);
    } else {
        QString FileName;
        if (!SelectFirmwareHexFile(FileName))
            return -1;
        Image = LoadHexFileAsBin(FileName);
    }
    return VerifyFlashMemoryArm(Image, UserAborted) ? 1 : 0;
}

int32_t TVorlekInterfaceManager::VerifyESC() {
    if (!DoConnectDevice(true, 0) || !DoCheckDeviceIsPresent()) {
        ClearMultiESC(FCurrentESCNum, FCurrentESCNum);
        UpdateMultiESCInfo();
        SetupToControls();
        return -1;
    }
    // Nothing is asked of an ESC whose line is gone: the run tells what became of it.
    if (!ReadSetupInRun(QStringLiteral("Verify"), true) && DeviceLost())
        return 0;
    AskWriteSetupAfterFixMissingTempProt(FCurrentESCNum);
    VorlekStored()->CopyTo(FVorlekWork.get(), {CopyStatus, CopyBootlRev});
    SetupToControls();
    if (CheckInTargetFlashState(false, false) &&
        !MsgDlgConfirmYesNo(
            FormatStr(
                QStringLiteral("%s seems need to be flashed first.\\nContinue Verify instead?"),
                {GetESCNumStr()}),
            TMsgDlgBtn::mbYes))
        return -1;
    if (!CheckServerUpdate(true))
        return -1;
    const int32_t Index =
        ChooseFirmware(VorlekStored()->FirmwareRevStr(), QStringLiteral("Verify Assistant"), true);
    if ((Index < 0 && Index != FlashAssistantHexFile) || !VerifyFlashMemoryArm_Prepare())
        return -1;
    const auto EndRun = qScopeGuard([this] { EndVerifyRun(); });
    bool UserAborted = false;
    const int32_t Result = VerifyChosenImage(Index, UserAborted);
    if (Result >= 0)
        VerifyFlashMemoryArm_Finish(Result == 1, UserAborted);
    return Result;
}

bool TVorlekInterfaceManager::Verify() {
    if (!DoConnectInterface())
        return false;
    if (BLEselected())
        AbortConfirmBLEFlashWarning();
    const bool Multi = InterfaceMultiESCEnabled();
    if (Multi && GetESCTargetsCount() == 0)
        CheckMultiESC(1, GetMaxESCNumToCheck(), true);
    uint8_t Count = Multi ? GetSelectedESCCount() : 1;
    if (Count == 0) {
        if (GetESCTargetsCount() == 0) {
            ShowWarningMsg(QStringLiteral("No ESC selected, nothing to verify"));
            return false;
        }
        SingleSelectESC(GetESCSelectedMasterOrFirstTarget());
        Count = 1;
    }
    ClearESCLastResults();
    int32_t Verified = 0;
    const int32_t R =
        RunOverSelectedESCs(QStringLiteral("Verify"), Verified, [this] { return VerifyESC(); });
    const bool Result = R != 0 && Verified == Count;
    SetCurrentESCNum(GetESCSelectedMasterOrFirstTarget(), true);
    return Result;
}

void TVorlekInterfaceManager::DoVerifyVorlek() {
    TActionPause Pause(
        *this, TOnAfterHeartBeatStopped::Of(this, &TVorlekInterfaceManager::DoVerifyVorlek));
    if (Pause.Deferred())
        return;
    const TRunningOperation Running(TOperationKind::Verify);
    try {
        Verify();
    } catch (const std::exception&) {
        // A silent abort (a malformed HEX file, a target the chooser refuses) ends the run; its
        // box has been shown.
    }
    UpdateInterfaceConnectionState();
}
