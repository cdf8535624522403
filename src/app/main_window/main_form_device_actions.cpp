// The actions that work on the interface and the ESCs through the interface manager.

#include "app/data_module/dm_main.h"
#include "app/main_window/main_form.h"
#include "app/main_window/value_dialogs.h"

#include "foundation/constants.h"
#include "foundation/feedback/running_operation.h"
#include "foundation/settings/vorlek.h"
#include "operations/manager/interface_manager.h"
#include "pages/flash/esc_flash_page.h"

#include <QAction>
#include <QTabWidget>

#include <tuple>

namespace {

// These are the same bases as in the actions file: the base index is the chosen icon and base + 1
// the unchosen one.
constexpr int imgOrangeK = 33;
constexpr int imgOrangeL = 35;
constexpr int imgOrangeM = 37;

// A handler that starts an operation first disables the action that started it; the manager
// enables the controls again when the operation ends.
void DisableSender(QObject* Sender) {
    // Anything that is not an action is ignored, including a direct call where sender() is null.
    if (auto* Action = qobject_cast<QAction*>(Sender))
        Action->setEnabled(false);
}

}  // namespace

// A chosen port that is missing stays chosen: pressing an action says that it is missing.
bool TfrmVorlekPlovixMain::PortChosen() const {
    // For example, index -1 together with a missing COM5 still counts as chosen.
    return Fifm->PortIndex() >= 0 || !Fifm->MissingPort().isEmpty();
}

bool TfrmVorlekPlovixMain::WriteSetupAllowed() const {
    const TVorlek* Work = Fifm->VorlekWork();
    const QString Name = Work->_Eep_Name();
    // Writing needs all of these: controls on, a device connected, a successful read of the right
    // release, a name other than the flash-failed and settings-restored markers, and at least one
    // ESC selected.
    return FControlsEnabled && Fifm->DeviceConnected() &&
           Work->ReadSettingResult() == _SetupReadSuccess && !Work->IsWrongReleaseKind() &&
           Name != QLatin1String(sgFlashFailed) && Name != QLatin1String(sgSettingsRestored) &&
           Fifm->GetSelectedESCCount() > 0;
}

// Every device command goes through the manager. Read, write, verify, connect and check disable
// their own action first; the file, flash, copy and paste actions do not.
void TfrmVorlekPlovixMain::ConnectDeviceActions() {
    connect(actConnect, &QAction::triggered, this, &TfrmVorlekPlovixMain::actConnectExecute);
    connect(actReadSetup, &QAction::triggered, this, [this] {
        DisableSender(sender());
        Fifm->DoBtnReadSetup(true, true);
    });
    connect(actWriteSetup, &QAction::triggered, this, [this] {
        DisableSender(sender());
        Fifm->WriteSetupAll(true);
    });
    connect(actCheckMultiESC, &QAction::triggered, this,
            &TfrmVorlekPlovixMain::actCheckMultiESCExecute);
    connect(actSaveSetupToIniFile, &QAction::triggered, this,
            [this] { Fifm->DoSaveSetupToIniFile(); });
    connect(actReadSetupFromIniFile, &QAction::triggered, this,
            [this] { Fifm->DoReadSetupFromIniFile(); });
    connect(actSaveMultipleESCSetupToIniFile, &QAction::triggered, this,
            [this] { Fifm->DoSaveMultipleESCSetupToIniFile(); });
    connect(actReadMultipleESCSetupFromIniFile, &QAction::triggered, this,
            [this] { Fifm->DoReadMultipleESCSetupFromIniFile(); });
    connect(actFlashVorlek, &QAction::triggered, this, [this] { Fifm->DoFlashVorlek(); });
    connect(actVerifyVorlek, &QAction::triggered, this, [this] {
        DisableSender(sender());
        Fifm->DoVerifyVorlek();
    });
    connect(actCopyVorlek, &QAction::triggered, this, [this] { Fifm->CopyVorlek(); });
    connect(actPasteVorlek, &QAction::triggered, this, [this] { Fifm->PasteVorlek(); });
    // After the manager switches interface, the ticks and icons of all three entries are set again
    // from the type it holds.
    connect(act_K_Vorlek32_VKB_4wif_Intf, &QAction::triggered, this, [this] {
        Fifm->SetESCInterfacetype(TESCInterfaceType::_K_Vorlek32_VKB_4wif_Intf);
        UpdateInterfaceActions();
    });
    connect(act_L_Vorlek32_VKB_Com_Intf, &QAction::triggered, this, [this] {
        Fifm->SetESCInterfacetype(TESCInterfaceType::_L_Vorlek32_VKB_Com_Intf);
        UpdateInterfaceActions();
    });
    connect(act_M_Vorlek32_VKB_CF_Intf, &QAction::triggered, this, [this] {
        Fifm->SetESCInterfacetype(TESCInterfaceType::_M_Vorlek32_VKB_CF_Intf);
        UpdateInterfaceActions();
    });
    // Each lambda takes the new tick from triggered, which fires after the automatic flip.
    connect(actShowSuccessMsg, &QAction::triggered, this,
            [this](bool Checked) { Fifm->SetShowSuccessMsg(Checked); });
    connect(actMergeMotorDir, &QAction::triggered, this,
            [this](bool Checked) { Fifm->SetMergeMotorDir(Checked); });
    connect(actMergeThrottle, &QAction::triggered, this,
            [this](bool Checked) { Fifm->SetMergeThrottle(Checked); });
    connect(actMergeLED, &QAction::triggered, this,
            [this](bool Checked) { Fifm->SetMergeLED(Checked); });
    connect(actMergeCurrentSenseCalibration, &QAction::triggered, this,
            [this](bool Checked) { Fifm->SetMergeCurrentSenseCalibration(Checked); });
    connect(actMergeMusic, &QAction::triggered, this,
            [this](bool Checked) { Fifm->SetMergeMusic(Checked); });
    connect(actRebootF7FCOnDisconnect, &QAction::triggered, this,
            [this](bool Checked) { Fifm->SetRebootF7FCOnDisconnect(Checked); });
    // The dialog starts from the current value, and its answer is passed to the manager.
    connect(actExtendedWaitTimeOnFCconnect, &QAction::triggered, this, [this] {
        Fifm->SetExtendedWaitTimeOnFCconnect(
            AskExtendedWaitTime(Fifm->ExtendedWaitTimeOnFCconnect()));
    });
    connect(actConnectDeviceRetry, &QAction::triggered, this, [this] {
        Fifm->SetConnectDeviceRetry(AskConnectDeviceRetry(Fifm->ConnectDeviceRetry()));
    });
}

void TfrmVorlekPlovixMain::actConnectExecute() {
    DisableSender(sender());
    // The same test sets the Connect/Disconnect caption, so a click does what the caption says.
    if (Fifm->InterfaceConnected())
        Fifm->DoBtnDisconnect();
    else
        Fifm->DoBtnConnect();
}

void TfrmVorlekPlovixMain::actCheckMultiESCExecute() {
    DisableSender(sender());
    // A connected interface is checked at once; otherwise it is connected first.
    if (Fifm->InterfaceConnected())
        CheckESCs();
    else
        ConnectAndCheckESCs();
}

// A line not connected yet is connected first, with its waits: one action from the connect's
// first wait to the check's end, so that nothing else starts inside either.
void TfrmVorlekPlovixMain::ConnectAndCheckESCs() {
    // The callback names this same method. When Deferred is true, returning here leaves the work
    // to that later call.
    TActionPause Pause(
        *Fifm, TOnAfterHeartBeatStopped::Of(this, &TfrmVorlekPlovixMain::ConnectAndCheckESCs));
    if (Pause.Deferred())
        return;
    {
        // The running-operation marker covers only the connect, and its scope ends before
        // CheckESCs runs.
        const TRunningOperation Running(TOperationKind::Connect);
        // A failed connect ends here, with no check.
        if (!Fifm->DoConnectInterface())
            return;
    }
    CheckESCs();
}

void TfrmVorlekPlovixMain::CheckESCs() {
    // On the flash tab the server files must pass their check before any ESC is checked.
    if (pgcMain->currentIndex() == tabESCFlash && !fraESCFlash1->CheckserverFiles()) {
        // No check runs to give the controls back at its end; the request that ended, by a
        // cancel or a refusal, gives them back itself.
        EnableControls(true);
        return;
    }
    // A multi-ESC interface checks all ESCs; otherwise a single setup read serves as the check.
    if (Fifm->InterfaceMultiESCEnabled())
        Fifm->DoBtnCheckMultiESC(true, true);
    else
        Fifm->DoBtnReadSetup(true, true);
}

void TfrmVorlekPlovixMain::UpdateInterfaceActions() {
    const TESCInterfaceType Kind = Fifm->ESCInterfaceType();
    const std::tuple<QAction*, TESCInterfaceType, int> Actions[] = {
        {act_K_Vorlek32_VKB_4wif_Intf, TESCInterfaceType::_K_Vorlek32_VKB_4wif_Intf, imgOrangeK},
        {act_L_Vorlek32_VKB_Com_Intf, TESCInterfaceType::_L_Vorlek32_VKB_Com_Intf, imgOrangeL},
        {act_M_Vorlek32_VKB_CF_Intf, TESCInterfaceType::_M_Vorlek32_VKB_CF_Intf, imgOrangeM},
    };
    for (const auto& [Action, ActionKind, Image] : Actions) {
        const bool Active = Kind == ActionKind;
        Action->setCheckable(true);
        Action->setChecked(Active);
        // For example, with K chosen, K gets icon 33 while L and M get 36 and 38.
        Action->setIcon(FImages->Icon(Active ? Image : Image + 1));
    }
}

void TfrmVorlekPlovixMain::SetSetupFileActions(bool Enable) {
    actSaveSetupToIniFile->setEnabled(Enable);
    actReadSetupFromIniFile->setEnabled(Enable);
    // For example, Enable true on a single-ESC interface turns on the single-ESC file actions and
    // leaves the multi-ESC ones off.
    const bool Multi = Enable && Fifm->InterfaceMultiESCEnabled();
    actSaveMultipleESCSetupToIniFile->setEnabled(Multi);
    actReadMultipleESCSetupFromIniFile->setEnabled(Multi);
}
