// The action list: every command of the window, which buttons and menu items only point to.

#include "app/data_module/dm_main.h"
#include "app/main_window/main_form.h"
#include "app/main_window/value_dialogs.h"

#include "foundation/feedback/about_dialog.h"
#include "foundation/feedback/info_display.h"
#include "foundation/feedback/log_page.h"
#include "foundation/feedback/screenshot.h"
#include "foundation/lang_res.h"
#include "foundation/store/app_paths.h"
#include "foundation/store/main_ini_file.h"
#include "operations/manager/interface_manager.h"
#include "operations/server/update_status.h"

#include <QAction>
#include <QDesktopServices>
#include <QMenu>
#include <QTabWidget>
#include <QUrl>

namespace {

// Image indices of the main image list.
constexpr int imgConnect = 0;
constexpr int imgReadSetup = 4;
constexpr int imgWriteSetup = 6;
constexpr int imgFlash = 8;
constexpr int imgManual = 18;
constexpr int imgAbout = 24;
constexpr int imgVerify = 25;
constexpr int imgCheckUpdate = 27;
constexpr int imgSaveIni = 29;
constexpr int imgOpenIni = 31;
// For each interface entry the base index is the icon shown while that interface is chosen, and
// the next index is the icon shown while it is not. The device actions keep the same three bases
// for that switch, so the values must stay equal in both places.
constexpr int imgOrangeK = 33;
constexpr int imgOrangeL = 35;
constexpr int imgOrangeM = 37;
constexpr int imgStop = 39;
constexpr int imgCheck = 54;

// OpenManual joins this fixed name to sManualsDir. The history file, by contrast, gets its name
// from the product name at click time.
const QString cOperationManual = QStringLiteral("Vorlek_32 manual ARM Rev32.x.pdf");

}  // namespace

// The action is parented to the window, so Qt deletes it with the form. The object name is set to
// the member's name so the action can be found by name. A negative ImageIndex leaves it without an
// icon.
QAction* TfrmVorlekPlovixMain::NewAction(const char* Name, int ImageIndex, bool AutoCheck) {
    auto* Action = new QAction(this);
    Action->setObjectName(QString::fromLatin1(Name));
    if (ImageIndex >= 0)
        Action->setIcon(FImages->Icon(ImageIndex));
    // With AutoCheck set, a click flips the checked state before triggered fires. The option
    // handlers therefore read the new state through isChecked or the Checked argument.
    Action->setCheckable(AutoCheck);
    return Action;
}

// SetCaptions, ConnectDeviceActions, UpdateInterfaceActions and UpdateOptionSeparators dereference
// these pointers, so this must run before any of them. Only the window-level handlers are
// connected here; the device commands are connected in ConnectDeviceActions.
void TfrmVorlekPlovixMain::CreateActions() {
    actConnect = NewAction("actConnect", imgConnect);
    actReadSetup = NewAction("actReadSetup", imgReadSetup);
    actWriteSetup = NewAction("actWriteSetup", imgWriteSetup);
    actFlashVorlek = NewAction("actFlashVorlek", imgFlash);
    actVerifyVorlek = NewAction("actVerifyVorlek", imgVerify);
    actCheckMultiESC = NewAction("actCheckMultiESC", imgCheck);
    actCopyVorlek = NewAction("actCopyVorlek");
    actPasteVorlek = NewAction("actPasteVorlek");
    actSaveSetupToIniFile = NewAction("actSaveSetupToIniFile", imgSaveIni);
    actReadSetupFromIniFile = NewAction("actReadSetupFromIniFile", imgOpenIni);
    actSaveMultipleESCSetupToIniFile = NewAction("actSaveMultipleESCSetupToIniFile", imgSaveIni);
    actReadMultipleESCSetupFromIniFile =
        NewAction("actReadMultipleESCSetupFromIniFile", imgOpenIni);
    actExit = NewAction("actExit");
    // The three interface entries start with the unchosen icon (base + 1). UpdateInterfaceActions
    // later gives the current interface its base icon and ticks it.
    act_K_Vorlek32_VKB_4wif_Intf = NewAction("act_K_Vorlek32_VKB_4wif_Intf", imgOrangeK + 1);
    act_L_Vorlek32_VKB_Com_Intf = NewAction("act_L_Vorlek32_VKB_Com_Intf", imgOrangeL + 1);
    act_M_Vorlek32_VKB_CF_Intf = NewAction("act_M_Vorlek32_VKB_CF_Intf", imgOrangeM + 1);
    // These options toggle a tick on each click. The two entries that follow instead open a value
    // dialog, so they are created without one.
    actCheckForUpdateEnabled = NewAction("actCheckForUpdateEnabled", -1, true);
    actShowSuccessMsg = NewAction("actShowSuccessMsg", -1, true);
    actUseLegacyProgressDlg = NewAction("actUseLegacyProgressDlg", -1, true);
    actLogOn = NewAction("actLogOn", -1, true);
    actExpertMode = NewAction("actExpertMode", -1, true);
    actMergeMotorDir = NewAction("actMergeMotorDir", -1, true);
    actMergeThrottle = NewAction("actMergeThrottle", -1, true);
    actMergeLED = NewAction("actMergeLED", -1, true);
    actMergeCurrentSenseCalibration = NewAction("actMergeCurrentSenseCalibration", -1, true);
    actMergeMusic = NewAction("actMergeMusic", -1, true);
    actRebootF7FCOnDisconnect = NewAction("actRebootF7FCOnDisconnect", -1, true);
    actExtendedWaitTimeOnFCconnect = NewAction("actExtendedWaitTimeOnFCconnect");
    actConnectDeviceRetry = NewAction("actConnectDeviceRetry");
    actShowAbout = NewAction("actShowAbout", imgAbout);
    actShowHistory = NewAction("actShowHistory", imgManual);
    actCheckForUpdate = NewAction("actCheckForUpdate", imgCheckUpdate);
    actLinkToVorlek32_32pdf = NewAction("actLinkToVorlek32_32pdf", imgManual);
    actScreenshot = NewAction("actScreenshot");
    actAbort = NewAction("actAbort", imgStop);
    // Abort stays hidden when the window is created. Its handler only asks the info display to
    // cancel; it does not stop anything itself.
    actAbort->setVisible(false);

    connect(actExit, &QAction::triggered, this, &TfrmVorlekPlovixMain::actExitExecute);
    connect(actLogOn, &QAction::triggered, this, &TfrmVorlekPlovixMain::actLogOnExecute);
    connect(actExpertMode, &QAction::triggered, this, &TfrmVorlekPlovixMain::actExpertModeExecute);
    connect(actCheckForUpdateEnabled, &QAction::triggered, this,
            &TfrmVorlekPlovixMain::actCheckForUpdateEnabledExecute);
    connect(actCheckForUpdate, &QAction::triggered, this, [this] {
        // The window keeps running while the server answers: nothing else starts meanwhile.
        const bool WasEnabled = FControlsEnabled;
        // The previous state is kept so that a check started while the controls were already off
        // does not switch them back on at its end. For example, WasEnabled false leaves them off.
        EnableControls(false);
        Fifm->CheckSeverUpdate(_MANUAL_CHECK, false);
        if (WasEnabled)
            EnableControls(true);
    });
    connect(actShowAbout, &QAction::triggered, this, &TfrmVorlekPlovixMain::actShowAboutExecute);
    connect(actScreenshot, &QAction::triggered, this, &TfrmVorlekPlovixMain::actScreenshotExecute);
    connect(actAbort, &QAction::triggered, this, &TfrmVorlekPlovixMain::actAbortExecute);
    // The legacy progress option goes straight to the info display with the new tick state.
    connect(actUseLegacyProgressDlg, &QAction::triggered, this,
            [this] { SetUseLegacyInfoDlg(actUseLegacyProgressDlg->isChecked()); });
    // The file name is the product name followed by History.pdf, looked up in the manuals folder.
    // For example, product X opens XHistory.pdf.
    connect(actShowHistory, &QAction::triggered, this,
            [this] { OpenManual(GetProductName() + QStringLiteral("History.pdf")); });
    connect(actLinkToVorlek32_32pdf, &QAction::triggered, this,
            [this] { OpenManual(cOperationManual); });
}

// Sets every visible text. It must run after CreateActions. Captions that contain the product name
// are built from GetProductName on each call.
void TfrmVorlekPlovixMain::SetCaptions() {
    const QString Product = GetProductName();
    mniESCSetup->setTitle(QStringLiteral("ESC setup"));
    mniBrandAndInterface->setTitle(QStringLiteral("Select Vorlek_32 Interface"));
    mniOptions->setTitle(QStringLiteral("Options"));
    mniHelp->setTitle(QStringLiteral("?"));
    mniVorlekInfo->setTitle(QStringLiteral("Vorlek_32 info"));
    mniStyles->setTitle(QStringLiteral("Styles"));

    // Each caption stands beside its action. An action added in CreateActions needs a pair here
    // too, or it keeps an empty text.
    const std::pair<QAction*, QString> Captions[] = {
        {actConnect, QStringLiteral("Connect")},
        {actReadSetup, QStringLiteral("Read Setup")},
        {actWriteSetup, QStringLiteral("Write Setup")},
        {actFlashVorlek, QStringLiteral("Flash Vorlek")},
        {actVerifyVorlek, QStringLiteral("Verify Vorlek")},
        {actCheckMultiESC, QStringLiteral("Check")},
        {actCopyVorlek, QStringLiteral("Copy")},
        {actPasteVorlek, QStringLiteral("Paste")},
        {actSaveSetupToIniFile, QStringLiteral("Save Setup to ini file")},
        {actReadSetupFromIniFile, QStringLiteral("Read Setup from ini file")},
        {actSaveMultipleESCSetupToIniFile, QStringLiteral("Save MultipleESC Setup to ini file")},
        {actReadMultipleESCSetupFromIniFile,
         QStringLiteral("Read MultipleESC Setup from ini file")},
        {actExit, QStringLiteral("Quit")},
        {act_K_Vorlek32_VKB_4wif_Intf, QStringLiteral("Vorlek32 Bootloader (4way-if)")},
        {act_L_Vorlek32_VKB_Com_Intf, QStringLiteral("Vorlek32 Bootloader (USB/Com)")},
        {act_M_Vorlek32_VKB_CF_Intf,
         QStringLiteral("Vorlek32 Bootloader (Betaflight/Cleanflight)")},
        {actCheckForUpdateEnabled,
         QStringLiteral("Automatic check for ") + Product + QStringLiteral(" updates")},
        {actShowSuccessMsg, QStringLiteral("Show Success Infos")},
        {actUseLegacyProgressDlg, QStringLiteral("Use Legacy Progress Dialogs")},
        {actLogOn, QStringLiteral("Enable log")},
        {actExpertMode, QStringLiteral("Expert Mode")},
        {actMergeMotorDir, QStringLiteral("Sync motor direction to Multiple ESC")},
        {actMergeThrottle, QStringLiteral("Sync Min/Center/Max throttle to Multiple ESC")},
        {actMergeLED, QStringLiteral("Sync LED settings to Multiple ESC")},
        {actMergeCurrentSenseCalibration,
         QStringLiteral("Sync Current Sense Calibration to Multiple ESC")},
        {actMergeMusic, QStringLiteral("Sync Startup Music to Multiple ESC")},
        {actRebootF7FCOnDisconnect, QStringLiteral("Reboot F7 FC on disconnect")},
        {actExtendedWaitTimeOnFCconnect, QStringLiteral("Extended wait time on FC connect ...")},
        {actConnectDeviceRetry, QStringLiteral("Connect ESC Retries ...")},
        {actShowAbout, QStringLiteral("About...")},
        {actShowHistory,
         QStringLiteral("Show ") + Product + QStringLiteral(" history (local pdf)")},
        {actCheckForUpdate, QStringLiteral("Check for ") + Product + QStringLiteral(" update")},
        {actLinkToVorlek32_32pdf,
         QStringLiteral("\"Operation manual for Vorlek_32 ARM Rev32.x\" (pdf)")},
        {actScreenshot, QStringLiteral("Save Screenshot")},
        {actAbort, QString::fromLatin1(_rsCancel)},
    };
    // Assigns each caption in the table to its action.
    for (const auto& [Action, Caption] : Captions)
        Action->setText(Caption);

    // Only these actions get a tooltip. Expert mode's tooltip is set to an empty string on
    // purpose, so it shows none.
    const std::pair<QAction*, QString> Hints[] = {
        {actConnect, QStringLiteral("Connect or disconnect Interface/Traget/ESC here")},
        {actReadSetup, QStringLiteral("Get/Load Setup values from ESC.")},
        {actWriteSetup, QStringLiteral("Write/save the current setup values to ESC.")},
        {actFlashVorlek, QStringLiteral("Flash current ESC with Vorlek Hex file either choosen "
                                        "from build-in ressources or from file system...")},
        {actCopyVorlek, QStringLiteral("Copy current Vorlek paramter values to clipboard")},
        {actPasteVorlek, QStringLiteral("Paste Vorlek paramter values from clipboard")},
        {actUseLegacyProgressDlg, QStringLiteral("Use old type of progress dialogs")},
        {actExpertMode, QString()},
        {actAbort, QStringLiteral("Cancel current operation")},
    };
    for (const auto& [Action, Hint] : Hints)
        Action->setToolTip(Hint);

    // The captions follow the tab order of pgcMain by index, e.g. index 0 is ESC Setup and index 6
    // is Log. The array holds seven names, so the page control must not have more tabs than that.
    const char* const TabCaptions[] = {"ESC Setup",    "ESC overview",    "ESC Flash", "Motors",
                                       "Expert tools", "Make interfaces", "Log"};
    for (int i = 0; i < pgcMain->count(); ++i)
        pgcMain->setTabText(i, QString::fromLatin1(TabCaptions[i]));
}

void TfrmVorlekPlovixMain::actExitExecute() {
    // FClosing keeps a second close from starting while the window is already closing.
    if (!FClosing)
        close();
}

void TfrmVorlekPlovixMain::actLogOnExecute() {
    // Switching on clears the old log before writing a fresh header. Switching off clears it as
    // well.
    if (actLogOn->isChecked()) {
        LogSwitchOn();
        LogClear();
        LogWriteHeader();
    } else {
        LogSwitchOff();
        LogClear();
    }
    // The Log tab and the tick follow LogIsOn rather than the click. If switching on did not take
    // effect, both show the log as off.
    pgcMain->setTabVisible(tabLog, LogIsOn());
    actLogOn->setChecked(LogIsOn());
}

void TfrmVorlekPlovixMain::actCheckForUpdateEnabledExecute() {
    // The click toggled the tick already; the answer decides it.
    FAutoCheckForUpdates = AskUpdateInterval(FAutoCheckForUpdates);
    // AskUpdateInterval starts from the current interval and returns the new one. Any value above
    // zero ticks the option, e.g. 0 leaves it unticked and 1 ticks it.
    actCheckForUpdateEnabled->setChecked(FAutoCheckForUpdates > 0);
}

void TfrmVorlekPlovixMain::actShowAboutExecute() {
    ShowAbout();
}

void TfrmVorlekPlovixMain::actScreenshotExecute() {
    // The suggested name is the product name followed by the current tab's caption, e.g. the
    // product name directly followed by ESC Setup.
    SaveScreenshot(this, GetProductName() + pgcMain->tabText(pgcMain->currentIndex()));
}

void TfrmVorlekPlovixMain::actAbortExecute() {
    // Disabled at once so a second click cannot send a second request while the first is handled.
    actAbort->setEnabled(false);
    SetStatusText(QString::fromLatin1(_rsCanceled));
    // The status text changes first; the cancel request then goes to the info display.
    InfoDlgRequestCancel();
}

// The desktop's viewer opens the file; a missing file is the viewer's to report.
void TfrmVorlekPlovixMain::OpenManual(const QString& FileName) {
    // The manuals folder and the file name are joined without a separator, so sManualsDir must end
    // with one.
    QDesktopServices::openUrl(QUrl::fromLocalFile(sManualsDir + FileName));
}

void TfrmVorlekPlovixMain::UpdateOptionSeparators() {
    // Each separator shows only while at least one entry of its group is visible. This way the
    // expert-only groups leave no stray line when expert mode hides them. actExpertModeExecute
    // calls this after changing that visibility.
    sepOptionsUpdate->setVisible(actCheckForUpdateEnabled->isVisible());
    sepOptionsDisplay->setVisible(actShowSuccessMsg->isVisible() ||
                                  actUseLegacyProgressDlg->isVisible());
    sepOptionsExpert->setVisible(actRebootF7FCOnDisconnect->isVisible() ||
                                 actExtendedWaitTimeOnFCconnect->isVisible() ||
                                 actConnectDeviceRetry->isVisible());
}
