// Which controls the user may use now, and expert mode.

#include "app/main_window/bar_widgets.h"
#include "app/main_window/main_form.h"

#include "foundation/feedback/info_display.h"
#include "foundation/store/app_paths.h"
#include "motortests/motorpage/motor_test_page.h"
#include "operations/manager/interface_manager.h"
#include "pages/flash/esc_flash_page.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QTabWidget>
#include <QToolButton>

void TfrmVorlekPlovixMain::EnableControls(bool Enable) {
    // Until the start-up timer has fired, nothing is ready to be used yet.
    const bool en = Enable && FStartupDone && !FClosing && !InfoIsActive();
    actReadSetup->setEnabled(PortChosen() && en);
    FControlsEnabled = en;
    if (en) {
        // The controls come back when an action has ended, also one that opened no display.
        OperationEnded();
        if (!IsAnyConnected()) {
            SetComPortsCaption(QStringLiteral("..."));
            cbxComPorts->setEnabled(true);
            cbxSerialBaudrate->setEnabled(Fifm->ESCInterfaceType() ==
                                          TESCInterfaceType::_M_Vorlek32_VKB_CF_Intf);
            mniStyles->setEnabled(true);
        }
        actWriteSetup->setEnabled(WriteSetupAllowed());
    } else {
        SetComPortsCaption(QString());
        cbxComPorts->setEnabled(false);
        cbxSerialBaudrate->setEnabled(false);
        actWriteSetup->setEnabled(false);
        mniStyles->setEnabled(false);
    }
    const bool PortEn = PortChosen() && en;
    actFlashVorlek->setEnabled(PortEn);
    actCheckMultiESC->setEnabled(PortEn);
    actVerifyVorlek->setEnabled(PortEn);
    actConnect->setEnabled((PortChosen() || Fifm->DeviceConnected()) && en);
    actCopyVorlek->setEnabled(en);
    actPasteVorlek->setEnabled(en);
    for (int i = 0; i < pgcMain->count(); ++i)
        pgcMain->setTabEnabled(i, en || i == pgcMain->currentIndex());
    pnlBottomButtons->setEnabled(en);
    for (QMenu* Menu : {mniESCSetup, mniBrandAndInterface, mniOptions, mniHelp, mniVorlekInfo})
        Menu->setEnabled(en);
    actScreenshot->setEnabled(en);
    menuBar()->setEnabled(en);
    if (pgcMain->currentIndex() == tabESCFlash)
        fraESCFlash1->DoOnEnableControls(en);
}

// Without its caption the button would stand as an empty box over the port combo while no port
// may be chosen; the combo's own arrow shows there instead.
void TfrmVorlekPlovixMain::SetComPortsCaption(const QString& Caption) {
    btnComPorts->setText(Caption);
    ShowComPortsButton();
}

void TfrmVorlekPlovixMain::ShowComPortsButton() {
    btnComPorts->setVisible(!btnComPorts->text().isEmpty() && !cbxComPorts->DroppedDown());
}

void TfrmVorlekPlovixMain::actExpertModeExecute() {
    globalExpertMode = actExpertMode->isChecked();
    pgcMain->setTabVisible(tabExpertTools, false);
    for (const char* Name : {"btnAltSpeedTest", "btnThroLinearityTest", "btnErpmNoiseTest"}) {
        if (auto* Button = fraCFMotorTest1->findChild<QWidget*>(QString::fromLatin1(Name)))
            Button->setVisible(globalExpertMode);
    }
    for (QAction* Expert : {actUseLegacyProgressDlg, actShowSuccessMsg, actRebootF7FCOnDisconnect,
                            actExtendedWaitTimeOnFCconnect, actConnectDeviceRetry})
        Expert->setVisible(globalExpertMode);
    actCheckForUpdateEnabled->setVisible(globalExpertMode || FAutoCheckForUpdates != 1);
    UpdateOptionSeparators();
    FillBaudrateList();
    Fifm->UpdateInterfaceConnectionState();
}
