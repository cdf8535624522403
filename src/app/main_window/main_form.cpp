// Construction, destruction and the window's settings.

#include "app/main_window/main_form.h"

#include "app/data_module/dm_main.h"
#include "app/main_window/bar_widgets.h"

#include "foundation/feedback/info_display.h"
#include "foundation/feedback/log_page.h"
#include "foundation/feedback/main_form.h"
#include "foundation/feedback/msg_log.h"
#include "foundation/store/app_paths.h"
#include "foundation/store/main_ini_file.h"
#include "interfacemaker/page/make_interfaces_page.h"
#include "motortests/motorpage/motor_test_page.h"
#include "operations/manager/interface_manager.h"
#include "operations/server/server_settings_file.h"
#include "operations/server/update_status.h"
#include "pages/flash/esc_flash_page.h"
#include "pages/overview/esc_table_page.h"
#include "pages/setup/esc_setup_page.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QProgressBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

#include <cmath>

namespace {

// Each key ReadFormSettings reads is written back under the same section by WriteFormSettings.
const QString cSectionGeneral = QStringLiteral("General");
const QString cSectionLog = QStringLiteral("Log");
const QString cSectionUpdate = QStringLiteral("UpdateChecking");

// The settings file keeps a date-time as days since 30 December 1899 with the time of day as the
// fraction, written as decimal text.
const QDateTime DateTimeEpoch(QDate(1899, 12, 30), QTime(0, 0));
// 24 * 60 * 60 * 1000 milliseconds.
constexpr double cMsPerDay = 86400000.0;

// Example: noon on 31 December 1899 is 129,600,000 ms after the epoch, and 129,600,000 /
// 86,400,000 gives 1.5.
double ToDays(const QDateTime& Time) {
    return static_cast<double>(DateTimeEpoch.msecsTo(Time)) / cMsPerDay;
}

// Inverse of ToDays: 1.5 gives 129,600,000 ms, which is noon on 31 December 1899. llround brings
// sub-millisecond float error back to the nearest millisecond.
QDateTime FromDays(double Days) {
    return DateTimeEpoch.addMSecs(static_cast<qint64>(std::llround(Days * cMsPerDay)));
}

// Reads the value as text and parses it here, so a bad value is detected rather than silently
// turned into zero.
QDateTime ReadIniDateTime(const TMemIniFile& Ini, const QString& Section, const QString& Ident,
                          const QDateTime& Default) {
    bool Ok = false;
    // A missing key reads as an empty string, which fails to parse and keeps the default.
    const double Days = Ini.ReadString(Section, Ident, QString()).toDouble(&Ok);
    // A damaged value (not a number, or far outside any calendar) keeps the default.
    if (!Ok || !std::isfinite(Days) || std::abs(Days) > 3.0e6)
        return Default;
    // After the range check, Days * cMsPerDay is at most 2.592e14 ms, well inside qint64.
    return FromDays(Days);
}

}  // namespace

// DmMain() must already return a module, as main creates it first, or FImages would dereference
// null.
TfrmVorlekPlovixMain::TfrmVorlekPlovixMain(QWidget* AOwner)
    : QMainWindow(AOwner), FImages(DmMain()->imlMain), FClosingTask(this), FPageChangeTask(this) {
    setObjectName(QStringLiteral("frmVorlekPlovixMain"));
    // The window's border: system menu, minimise and maximise, sizeable (Qt's default window).
    setWindowFlags(Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);
    // Applies the stored style before any widget exists, so all controls are built under it.
    SelectStoredStyle();
    CreateActions();
    CreateLayout();
    CreateMenus();
    resize(816, 688);
    // Registers this window as the foundation's main form; the destructor undoes this only if it
    // still holds this window.
    SetMainForm(this);

    HeaderLabel->setText(GetProductTitle());
    HeaderLabel->adjustSize();
    // These are the defaults that ReadFormSettings keeps when the settings file or a key is
    // missing. An initial last check one day ago is one of them.
    FPageIndexCurrent = -1;
    FAutoCheckForUpdates = cAutoCheckForUpdatesDefault;
    LastTimeCheckedUpdate = QDateTime::currentDateTime().addDays(-1);

    // Parented to the window but deleted explicitly in the destructor, after the pages.
    Fifm = new TVorlekInterfaceManager(this);
    WireManagerEvents();
    ConnectDeviceActions();
    ConnectBarHandlers();

    CreatePages();

    ReadFormSettings();
    // The server settings object exists only when a settings file is open, and is freed with the
    // window.
    if (TMainIniFile* Ini = GetMainIniFile())
        new TServerSettingsFile(*Ini, this);

    actShowSuccessMsg->setVisible(false);
    for (QAction* Expert : {actUseLegacyProgressDlg, actRebootF7FCOnDisconnect,
                            actExtendedWaitTimeOnFCconnect, actConnectDeviceRetry})
        Expert->setVisible(false);

    // Both pages receive the manager before the manager reports its connection state.
    fraESCCombos1->Init(Fifm);
    fraESCTable1->Init(Fifm);
    Fifm->UpdateInterfaceConnectionState();

    // All eight ESC buttons start empty and hidden.
    for (int i = 7; i >= 0; --i) {
        QToolButton* Button = FESC_Buttons[static_cast<std::size_t>(i)];
        Button->setToolTip(QString());
        Button->setText(QString());
        Button->setVisible(false);
    }

    SetCaptions();
    actExpertModeExecute();

    // The manager's settings are read first; each pair then copies one flag into its checkable
    // action.
    Fifm->ReadIniSettings();
    const std::pair<QAction*, bool> Checks[] = {
        {actMergeMotorDir, Fifm->MergeMotorDir()},
        {actMergeThrottle, Fifm->MergeThrottle()},
        {actMergeLED, Fifm->MergeLED()},
        {actMergeCurrentSenseCalibration, Fifm->MergeCurrentSenseCalibration()},
        {actMergeMusic, Fifm->MergeMusic()},
        {actShowSuccessMsg, Fifm->ShowSuccessMsg()},
        {actRebootF7FCOnDisconnect, Fifm->RebootF7FCOnDisconnect()},
    };
    for (const auto& [Action, Checked] : Checks)
        Action->setChecked(Checked);
    UpdateInterfaceActions();

    actCheckForUpdate->setVisible(true);
    // Example: with the default interval of 14 the toggle is shown even outside expert mode; with
    // 1 it appears only in expert mode.
    actCheckForUpdateEnabled->setVisible(globalExpertMode || FAutoCheckForUpdates != 1);
    actUseLegacyProgressDlg->setChecked(GetUseLegacyInfoDlg());
    UpdateOptionSeparators();

    setWindowTitle(GetProductTitle());
    pgbInfo->setVisible(false);
    // Hands the progress bar, the status-text callback and the abort action to the progress
    // display; the destructor hands back nulls.
    RegisterStatusBarInfo(
        pgbInfo, [this](const QString& Text) { SetStatusText(Text); }, actAbort);

    EnableControls(false);

    // The LED timer is configured but not started here.
    timLED = new QTimer(this);
    timLED->setObjectName(QStringLiteral("timLED"));
    timLED->setInterval(cLedOnMs);
    connect(timLED, &QTimer::timeout, this, &TfrmVorlekPlovixMain::timLEDTimer);
    FStatusbarUpdateDisabled = false;
    // Connected last, so any tab change during construction never reaches pgcMainChange.
    connect(pgcMain, &QTabWidget::currentChanged, this, &TfrmVorlekPlovixMain::pgcMainChange);
}

// Stops everything that could fire into a half-destroyed window before freeing the pages and the
// manager.
TfrmVorlekPlovixMain::~TfrmVorlekPlovixMain() {
    FClosingTask.Stop();
    FPageChangeTask.Stop();
    timLED->stop();
    timStatusBar->stop();
    // The combos close their lists while Qt frees them, after this window is gone.
    for (TPopupComboBox* Combo : {cbxComPorts, cbxSerialBaudrate}) {
        Combo->OnPopup = nullptr;
        Combo->OnClosePopup = nullptr;
    }
    // Manager events are unwired before the pages and the manager are freed, so no handler reaches
    // deleted pages.
    UnwireManagerEvents();
    // Pages use the manager: they go first.
    DeletePages();
    delete Fifm;
    Fifm = nullptr;
    // Unregistered before Qt frees pgbInfo and actAbort along with the window.
    RegisterStatusBarInfo(nullptr, nullptr, nullptr);
    if (MainForm() == this)
        SetMainForm(nullptr);
}

// Requires the tab widget to already have a layout. The page is parented to its tab, yet
// DeletePages frees it explicitly.
template <typename T>
T* TfrmVorlekPlovixMain::PlacePage(int Tab, const char* Name) {
    auto* Page = new T(FTabs[static_cast<std::size_t>(Tab)]);
    Page->setObjectName(QString::fromLatin1(Name));
    FTabs[static_cast<std::size_t>(Tab)]->layout()->addWidget(Page);
    return Page;
}

// Tab values index FTabs directly.
void TfrmVorlekPlovixMain::CreatePages() {
    fraESCFlash1 = PlacePage<TfraESCFlash>(tabESCFlash, "fraESCFlash1");
    fraESCCombos1 = PlacePage<TfraESCCombos>(tabESCSetup, "fraESCCombos1");
    fraESCTable1 = PlacePage<TfraESCTable>(tabESCTable, "fraESCTable1");
    fraCFMotorTest1 = PlacePage<TfraCFMotorTest>(tabCFMotors, "fraCFMotorTest1");
    fraMakeInterfaces1 = PlacePage<TfraMakeInterfaces>(tabMakeInterfaces, "fraMakeInterfaces1");
    fraMsgLog1 = PlacePage<TfraMsgLog>(tabLog, "fraMsgLog1");
    // The expert tools tab gets no page and starts hidden.
    pgcMain->setTabVisible(tabExpertTools, false);
}

// Each pointer is nulled so later code sees the page as gone; deleting a widget also detaches it
// from its tab.
void TfrmVorlekPlovixMain::DeletePages() {
    delete fraESCFlash1;
    fraESCFlash1 = nullptr;
    delete fraESCCombos1;
    fraESCCombos1 = nullptr;
    delete fraESCTable1;
    fraESCTable1 = nullptr;
    delete fraCFMotorTest1;
    fraCFMotorTest1 = nullptr;
    delete fraMakeInterfaces1;
    fraMakeInterfaces1 = nullptr;
    delete fraMsgLog1;
    fraMsgLog1 = nullptr;
}

// Every read passes the current value as its default, so a missing key keeps what the constructor
// set.
void TfrmVorlekPlovixMain::ReadFormSettings() {
    TMainIniFile* Ini = GetMainIniFile();
    if (!Ini)
        return;
    actExpertMode->setChecked(
        Ini->ReadBool(cSectionGeneral, QStringLiteral("ExpertMode"), actExpertMode->isChecked()));
    actLogOn->setChecked(
        Ini->ReadBool(cSectionLog, QStringLiteral("LogOn"), actLogOn->isChecked()));
    FAutoCheckForUpdates = Ini->ReadInteger(cSectionUpdate, QStringLiteral("AutoCheckForUpdates"),
                                            FAutoCheckForUpdates);
    // Any positive interval counts as on; zero or a negative value turns the automatic check off.
    actCheckForUpdateEnabled->setChecked(FAutoCheckForUpdates > 0);
    LastTimeCheckedUpdate = ReadIniDateTime(
        *Ini, cSectionUpdate, QStringLiteral("LastTimeCheckedUpdate"), LastTimeCheckedUpdate);
    LastVersionChecked =
        Ini->ReadInteger(cSectionUpdate, QStringLiteral("LastVersionChecked"), LastVersionChecked);
    // Applies the LogOn state just read.
    actLogOnExecute();
}

void TfrmVorlekPlovixMain::WriteFormSettings() {
    TMainIniFile* Ini = GetMainIniFile();
    if (!Ini)
        return;
    Ini->WriteBool(cSectionGeneral, QStringLiteral("ExpertMode"), actExpertMode->isChecked());
    Ini->WriteBool(cSectionLog, QStringLiteral("LogOn"), actLogOn->isChecked());
    Ini->WriteInteger(cSectionUpdate, QStringLiteral("AutoCheckForUpdates"), FAutoCheckForUpdates);
    Ini->WriteString(cSectionUpdate, QStringLiteral("LastTimeCheckedUpdate"),
                     QString::number(ToDays(LastTimeCheckedUpdate), 'f', 10));
    Ini->WriteInteger(cSectionUpdate, QStringLiteral("LastVersionChecked"), LastVersionChecked);
    Ini->WriteStyle();
    // The file is updated last, after every value, the style included, has been set.
    Ini->UpdateFile();
}
