#pragma once

// The program's one window: the tabs that host the pages, the connect bar, the ESC buttons, the
// status bar and every command as an action. It owns the interface manager, turns the manager's
// events into what the user sees, and ends the program only when nothing is busy any more.

#include "app/main_window/poll_task.h"

#include <QElapsedTimer>
#include <QMainWindow>

#include <array>
#include <cstdlib>
#include <functional>
#include <utility>

class QAction;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QMenu;
class QProgressBar;
class QStatusBar;
class QTabWidget;
class QTimer;
class QToolButton;
class TfraESCCombos;
class TfraCFMotorTest;
class TfraESCTable;
class TfraESCFlash;
class TfraMakeInterfaces;
class TfraMsgLog;
class TImageList;
class TPopupComboBox;
class TVorlekInterfaceManager;

using TESC_Buttons = std::array<QToolButton*, 8>;

class TfrmVorlekPlovixMain : public QMainWindow {
    Q_OBJECT
  public:
    // Indices of the tabs, left to right.
    enum TTabIndex {
        tabESCSetup,
        tabESCTable,
        tabESCFlash,
        tabCFMotors,
        tabExpertTools,
        tabMakeInterfaces,
        tabLog,
    };
    static constexpr int cInitFirmwareDelayMs = 2000;
    static constexpr int cStatusBarDelayMs = 100;
    static constexpr int cLedOnMs = 400;
    static constexpr int cAutoCheckForUpdatesDefault = 14;
    // How long a close waits for the operation it cancelled: a flash stops at its next block
    // well within it, so an operation still running then is stuck and the program ends without it.
    static constexpr int cCloseLimitMs = 30000;
    // Set in the environment, the program ends right after the window's first paint: how a
    // benchmark measures the start alone.
    static constexpr char cExitAfterFirstPaintVariable[] = "VORLEK_EXIT_AFTER_FIRST_PAINT";

    explicit TfrmVorlekPlovixMain(QWidget* AOwner = nullptr);
    ~TfrmVorlekPlovixMain() override;

    // Part of the status bar, the progress display's status-text callback.
    void SetStatusText(const QString& Text);
    void EnableControls(bool Enable);
    void FitWindowToPage();
    bool ApplyStyle(const QString& StyleName);
    void actExpertModeExecute();

    // The full status text and the text that fits the label.
    QString StatusBarText() const { return FStatusBarText; }
    bool ControlsEnabled() const { return FControlsEnabled; }
    bool Closing() const { return FClosing; }
    int PageIndexCurrent() const { return FPageIndexCurrent; }
    TVorlekInterfaceManager* Manager() const { return Fifm; }
    void SetCloseLimitMs(int Ms) { FCloseLimitMs = Ms; }
    // What ends the program when a close reaches its limit; a test puts its own in its place.
    void SetOnCloseLimit(std::function<void()> Proc) { FOnCloseLimit = std::move(Proc); }

    // The manager's events (main_form_events.cpp).
    void DoOnUpdateMultiESCInfo();
    void DoOnUpdateInterfaceConnectionState();
    void DoOnInterfaceConnectionLost(QObject* Sender);
    void DoOnDeviceDataFlow(bool Data_write, bool Data_on);
    void DoOnUpdateMultiESCButtonVisibility();
    void DoOnUpdateCopyPasteBtnVisibility();
    void DoOnESCInterfacetypeChange();
    void DoOnSetupToControls();
    void DoOnUpdateLastResultMsg(const QString& ALastResultMsg);
    void DoOnUpdateControlsDisable(bool Disable);
    void DoOnAfterEnumComports();
    void DoOnBeforeEnumComports();
    void DoOnEnableControls(bool Enable);

    // The connect bar (main_form_connect_bar.cpp).
    void FillPortList();
    void FillBaudrateList();
    void UpdateConnectBarLayout();
    void UpdateBottomPanel();

  protected:
    void showEvent(QShowEvent* Event) override;
    void paintEvent(QPaintEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

  private:
    // Construction (main_form.cpp, main_form_layout.cpp).
    void WireManagerEvents();
    void UnwireManagerEvents();
    void CreateLayout();
    void CreateMenus();
    QWidget* CreateBottomButtons();
    QWidget* CreateBottomPanel();
    void CreateStatusBar();
    void CreatePages();
    template <typename T>
    T* PlacePage(int Tab, const char* Name);
    void DeletePages();
    void ConnectBarHandlers();
    void SetCaptions();
    void ReadFormSettings();
    void WriteFormSettings();

    // Life cycle (main_form_life.cpp).
    void FormShow();
    void FirstPaintDone();
    bool FormClose();
    QString CloseQuestion() const;
    void StartClosingTask(std::function<bool()> Busy, int MaxPolls);
    void WaitForCancelledOperation();
    void EndWithOperationLeft();
    void timInitFirmwareTimer();
    // The automatic update check is due: the interval is on and has passed since the last check.
    bool IsUpdateCheckDue() const;
    void SelectStoredStyle();
    void AddStyleMenuItems();
    void StylesMenuClick(QAction* Item);
    void StyleChanged(const QString& StyleName);
    void TickActiveStyle();

    // Tabs (main_form_tabs.cpp).
    void pgcMainChange();
    bool EnterPage(int Index);
    bool LeaveMotorsPage(int Index);
    void BindPage(int Index);
    void ReturnToTab(int Index);
    void StartPageChangeTask(int Index, std::function<bool()> Busy);
    void PageEntered(int Index);
    void SizeToCurrentPage();
    void SettleLayouts();
    void PlaceHeaderLabel();

    // Connect bar and ESC buttons.
    bool IsAnyConnected() const;
    void cbxComPortsPopup();
    void cbxComPortsClosePopup();
    void btnComPortsClick();
    void cbxSerialBaudrateClosePopup();
    void sbtnESC_MouseDown(QObject* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift);
    void StartConnectBarDeferral();
    // What the port combo shows: the manager's port, or the chosen one marked as missing.
    QString PortText() const;
    void ShowPortText();
    // The "..." button over the port combo's right end, wherever that is now.
    void PlaceComPortsButton();
    // Room for the longest port name, so that the combo grows no wider than needed.
    int PortComboWidthNeeded() const;
    void SetComPortsCaption(const QString& Caption);
    void ShowComPortsButton();

    // Status bar (main_form_status.cpp).
    void SetOperationText(const QString& Text);
    void OperationEnded();
    void timStatusBarTimer();
    void FitStatusText();
    void timLEDTimer();
    void SetLedColor(QFrame* Led, uint32_t Color);

    // Actions on the ESCs (main_form_device_actions.cpp).
    void ConnectDeviceActions();
    bool PortChosen() const;
    bool WriteSetupAllowed() const;
    void actConnectExecute();
    void SetInterfaceKind(int Kind);
    void UpdateInterfaceActions();
    void SetSetupFileActions(bool Enable);

    // Actions (main_form_actions.cpp).
    void CreateActions();
    QAction* NewAction(const char* Name, int ImageIndex = -1, bool AutoCheck = false);
    void actExitExecute();
    void actLogOnExecute();
    void actCheckForUpdateEnabledExecute();
    void actShowAboutExecute();
    void actScreenshotExecute();
    void actAbortExecute();
    void actCheckMultiESCExecute();
    void ConnectAndCheckESCs();
    void CheckESCs();
    void OpenManual(const QString& FileName);
    void UpdateOptionSeparators();

    TImageList* FImages;

    // Fields in declared order of the design.
    TVorlekInterfaceManager* Fifm = nullptr;
    TESC_Buttons FESC_Buttons{};
    bool FTabChanging = false;
    bool FirstInitDone = false;
    // The first show has filled the page from the settings; until then nobody sees a page, and
    // neither the page nor the window's size for it is worked out.
    bool FSettingsShown = false;
    bool FFirstPaintDone = false;
    int FAutoCheckForUpdates = cAutoCheckForUpdatesDefault;
    bool FClosing = false;
    bool FForceClose = false;
    bool FControlsEnabled = false;
    uint8_t FMaxESCNumToCheck = 0;
    int FPageIndexCurrent = -1;
    TfraESCCombos* fraESCCombos1 = nullptr;
    TfraESCTable* fraESCTable1 = nullptr;
    TfraESCFlash* fraESCFlash1 = nullptr;
    TfraCFMotorTest* fraCFMotorTest1 = nullptr;
    TfraMakeInterfaces* fraMakeInterfaces1 = nullptr;
    TfraMsgLog* fraMsgLog1 = nullptr;
    QString FStatusBarText;
    // The status text tells what a running operation is doing, and the user cancelled it.
    bool FStatusTextOfOperation = false;
    bool FOperationCanceled = false;
    bool FUpdateControlsLocked = false;
    bool FUpdatingFormSize = false;
    // The widest the window has been made for the ESC Setup page: its width from then on.
    int FWindowWidth = 0;
    float NewHeight = 0;
    float NewWidth = 0;
    QTimer* timInitFirmware = nullptr;
    QTimer* timLED = nullptr;
    bool FStatusbarUpdateDisabled = false;
    uint32_t FLedOffColor = 0xFFFFFFFF;
    // The stored style that SelectStoredStyle laid on before the window was built; empty when
    // it changed nothing.
    QString FStyleSelectedFirst;
    bool FStartupDone = false;
    TPollTask FClosingTask;
    int FCloseLimitMs = cCloseLimitMs;
    QElapsedTimer FCloseWaited;
    std::function<void()> FOnCloseLimit = [] { std::_Exit(EXIT_FAILURE); };
    TPollTask FPageChangeTask;

    // Controls.
    QWidget* pnlMain;
    QTabWidget* pgcMain;
    std::array<QWidget*, 7> FTabs{};
    QWidget* pnlBottomButtons;
    QWidget* pnlBottom;
    QLabel* lblSerialPort;
    QFrame* Led_Read;
    QFrame* Led_Write;
    QWidget* pnlBottomConnect;
    TPopupComboBox* cbxComPorts;
    QToolButton* btnComPorts;
    QLabel* lblSeriallBaud;
    TPopupComboBox* cbxSerialBaudrate;
    QToolButton* btnConnect;
    QGroupBox* grb_MultipleESC;
    QWidget* pnlBottomCheckMultiESC;
    QToolButton* btnCheckMultiESC;
    QToolButton* btnReadSetup;
    QToolButton* btnWriteSetup;
    QToolButton* btnFlashVorlek;
    QToolButton* btnVerifyVorlek;
    QToolButton* btnCopyVorlek;
    QToolButton* btnPasteVorlek;
    QStatusBar* stbMain;
    QLabel* lblStatusBar;
    QProgressBar* pgbInfo;
    QToolButton* btnAbort;
    QLabel* HeaderLabel;
    QTimer* timStatusBar;

    // Menus.
    QMenu* mniESCSetup;
    QMenu* mniBrandAndInterface;
    QMenu* mniOptions;
    QMenu* mniHelp;
    QMenu* mniVorlekInfo;
    QMenu* mniStyles;
    QAction* mniScreenshot;
    QAction* sepOptionsUpdate;
    QAction* sepOptionsDisplay;
    QAction* sepOptionsExpert;

    // The action list.
    QAction* actConnect;
    QAction* actReadSetup;
    QAction* actWriteSetup;
    QAction* actFlashVorlek;
    QAction* actVerifyVorlek;
    QAction* actCheckMultiESC;
    QAction* actCopyVorlek;
    QAction* actPasteVorlek;
    QAction* actSaveSetupToIniFile;
    QAction* actReadSetupFromIniFile;
    QAction* actSaveMultipleESCSetupToIniFile;
    QAction* actReadMultipleESCSetupFromIniFile;
    QAction* actExit;
    QAction* act_K_Vorlek32_VKB_4wif_Intf;
    QAction* act_L_Vorlek32_VKB_Com_Intf;
    QAction* act_M_Vorlek32_VKB_CF_Intf;
    QAction* actCheckForUpdateEnabled;
    QAction* actShowSuccessMsg;
    QAction* actUseLegacyProgressDlg;
    QAction* actLogOn;
    QAction* actExpertMode;
    QAction* actMergeMotorDir;
    QAction* actMergeThrottle;
    QAction* actMergeLED;
    QAction* actMergeCurrentSenseCalibration;
    QAction* actMergeMusic;
    QAction* actRebootF7FCOnDisconnect;
    QAction* actExtendedWaitTimeOnFCconnect;
    QAction* actConnectDeviceRetry;
    QAction* actShowAbout;
    QAction* actShowHistory;
    QAction* actCheckForUpdate;
    QAction* actLinkToVorlek32_32pdf;
    QAction* actScreenshot;
    QAction* actAbort;

    friend class TMainFormProbe;
};
