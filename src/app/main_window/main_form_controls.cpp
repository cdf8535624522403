// Which controls the user may use now.

#include "app/main_window/main_form.h"

#include "foundation/feedback/info_display.h"
#include "foundation/store/app_paths.h"

#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QMenuBar>
#include <QTabWidget>
#include <QToolButton>

void TfrmVorlekPlovixMain::EnableControls(bool Enable) {
    const bool en = Enable && !FClosing && !InfoIsActive();
    FControlsEnabled = en;
    if (en) {
        btnComPorts->setText(QStringLiteral("..."));
        cbxComPorts->setEnabled(true);
        mniStyles->setEnabled(true);
    } else {
        btnComPorts->setText(QString());
        cbxComPorts->setEnabled(false);
        cbxSerialBaudrate->setEnabled(false);
        mniStyles->setEnabled(false);
    }
    for (int i = 0; i < pgcMain->count(); ++i)
        pgcMain->setTabEnabled(i, en || i == pgcMain->currentIndex());
    pnlBottomButtons->setEnabled(en);
    for (QMenu* Menu : {mniESCSetup, mniBrandAndInterface, mniOptions, mniHelp, mniVorlekInfo})
        Menu->setEnabled(en);
    actScreenshot->setEnabled(en);
    menuBar()->setEnabled(en);
}

void TfrmVorlekPlovixMain::actExpertModeExecute() {
    globalExpertMode = actExpertMode->isChecked();
    pgcMain->setTabVisible(tabExpertTools, false);
    for (QAction* Expert : {actUseLegacyProgressDlg, actShowSuccessMsg, actRebootF7FCOnDisconnect,
                            actExtendedWaitTimeOnFCconnect, actConnectDeviceRetry})
        Expert->setVisible(globalExpertMode);
    actCheckForUpdateEnabled->setVisible(globalExpertMode || FAutoCheckForUpdates != 1);
    UpdateOptionSeparators();
}
