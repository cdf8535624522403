// The controls of the main window, built in code as the design lays them out.

#include "app/main_window/bar_widgets.h"
#include "app/main_window/main_form.h"

#include <QAction>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int cBottomButtonsHeight = 37;
constexpr int cBottomHeight = 52;
constexpr int cStatusBarHeight = 25;
constexpr int cTabHeight = 25;
constexpr int cLedWidth = 29;
constexpr int cLedHeight = 12;
// Against the bar's one trailing stretch: the connect part gets nearly all the free width.
constexpr int cConnectBarStretch = 100;
constexpr int cESCButtonWidth = 25;
constexpr int cESCButtonHeight = 23;
constexpr int cESCButtonFontSize = 14;
constexpr int cProgressBarWidth = 132;
constexpr int cAbortWidth = 79;
constexpr int cHeaderFontSize = 16;
constexpr double cHeaderOpacity = 0.9;

const char* const TabNames[] = {"tbsESCSetup",    "tbsESCTable",       "tbsESCFlash", "tbsCFMotors",
                                "tbsExpertTools", "tbsMakeInterfaces", "tbsLog"};

template <typename T>
T* Named(T* Control, const char* Name) {
    Control->setObjectName(QString::fromLatin1(Name));
    return Control;
}

// A button that shows an action: caption, image, hint and enabled state follow it through Qt,
// visibility through this connection.
QToolButton* ActionButton(QWidget* Parent, const char* Name, QAction* Action, int Width = 0) {
    auto* Button = Named(new QToolButton(Parent), Name);
    Button->setDefaultAction(Action);
    Button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    Button->setIconSize(QSize(20, 20));
    // The design's widths are the least; a wider font must not cut the caption.
    if (Width > 0)
        Button->setMinimumWidth(Width);
    Button->setVisible(Action->isVisible());
    QObject::connect(Action, &QAction::changed, Button,
                     [Button, Action] { Button->setVisible(Action->isVisible()); });
    return Button;
}

QFrame* NewLed(QWidget* Parent, const char* Name) {
    auto* Led = Named(new QFrame(Parent), Name);
    Led->setFixedSize(cLedWidth, cLedHeight);
    return Led;
}

}  // namespace

void TfrmVorlekPlovixMain::CreateLayout() {
    auto* Central = new QWidget(this);
    auto* Column = new QVBoxLayout(Central);
    Column->setContentsMargins(0, 0, 0, 0);
    Column->setSpacing(0);

    pnlMain = Named(new QWidget(Central), "pnlMain");
    auto* MainLayout = new QVBoxLayout(pnlMain);
    MainLayout->setContentsMargins(0, 0, 0, 0);
    pgcMain = Named(new QTabWidget(pnlMain), "pgcMain");
    pgcMain->setTabPosition(QTabWidget::North);
    // On the tab bar alone: a sheet on the tab widget would put every widget of every page under
    // the style-sheet style, whose polish costs the window a tenth of its start-up.
    pgcMain->tabBar()->setStyleSheet(
        QStringLiteral("QTabBar::tab { height: %1px; }").arg(cTabHeight - 4));
    for (std::size_t i = 0; i < FTabs.size(); ++i) {
        FTabs[i] = Named(new QWidget(pgcMain), TabNames[i]);
        auto* TabLayout = new QVBoxLayout(FTabs[i]);
        TabLayout->setContentsMargins(0, 0, 0, 0);
        pgcMain->addTab(FTabs[i], QString());
    }
    MainLayout->addWidget(pgcMain);
    Column->addWidget(pnlMain, 1);
    Column->addWidget(CreateBottomButtons());
    Column->addWidget(CreateBottomPanel());
    setCentralWidget(Central);
    CreateStatusBar();

    HeaderLabel = Named(new QLabel(this), "HeaderLabel");
    QFont HeaderFont(QStringLiteral("Tahoma"));
    HeaderFont.setPixelSize(cHeaderFontSize);
    HeaderLabel->setFont(HeaderFont);
    HeaderLabel->setStyleSheet(QStringLiteral("color: rgba(176, 196, 222, %1);")
                                   .arg(static_cast<int>(cHeaderOpacity * 255)));
    HeaderLabel->setAttribute(Qt::WA_TransparentForMouseEvents);

    timStatusBar = Named(new QTimer(this), "timStatusBar");
    timStatusBar->setSingleShot(true);
    timStatusBar->setInterval(cStatusBarDelayMs);
    connect(timStatusBar, &QTimer::timeout, this, &TfrmVorlekPlovixMain::timStatusBarTimer);
}

QWidget* TfrmVorlekPlovixMain::CreateBottomButtons() {
    pnlBottomButtons = Named(new QWidget(this), "pnlBottomButtons");
    pnlBottomButtons->setFixedHeight(cBottomButtonsHeight);
    auto* Row = new QHBoxLayout(pnlBottomButtons);
    Row->setContentsMargins(4, 2, 4, 2);
    btnReadSetup = ActionButton(pnlBottomButtons, "btnReadSetup", actReadSetup, 105);
    btnWriteSetup = ActionButton(pnlBottomButtons, "btnWriteSetup", actWriteSetup, 113);
    btnFlashVorlek = ActionButton(pnlBottomButtons, "btnFlashVorlek", actFlashVorlek, 116);
    btnVerifyVorlek = ActionButton(pnlBottomButtons, "btnVerifyVorlek", actVerifyVorlek, 116);
    btnCopyVorlek = ActionButton(pnlBottomButtons, "btnCopyVorlek", actCopyVorlek);
    btnPasteVorlek = ActionButton(pnlBottomButtons, "btnPasteVorlek", actPasteVorlek);
    for (QToolButton* Button : {btnReadSetup, btnWriteSetup, btnFlashVorlek, btnVerifyVorlek})
        Row->addWidget(Button);
    // Copy and Paste stand 20 apart from Verify and from each other.
    Row->addSpacing(20);
    Row->addWidget(btnCopyVorlek);
    Row->addSpacing(20);
    Row->addWidget(btnPasteVorlek);
    Row->addStretch(1);
    return pnlBottomButtons;
}

QWidget* TfrmVorlekPlovixMain::CreateBottomPanel() {
    pnlBottom = Named(new QWidget(this), "pnlBottom");
    pnlBottom->setFixedHeight(cBottomHeight);
    auto* Row = new QHBoxLayout(pnlBottom);
    Row->setContentsMargins(4, 2, 4, 2);

    auto* lytLed = Named(new QWidget(pnlBottom), "lytLed");
    auto* LedColumn = new QVBoxLayout(lytLed);
    LedColumn->setContentsMargins(0, 0, 0, 0);
    LedColumn->setSpacing(3);
    lblSerialPort = Named(new QLabel(QStringLiteral("Port:"), lytLed), "lblSerialPort");
    Led_Read = NewLed(lytLed, "Led_Read");
    Led_Write = NewLed(lytLed, "Led_Write");
    LedColumn->addStretch(1);
    LedColumn->addWidget(lblSerialPort);
    LedColumn->addWidget(Led_Read);
    LedColumn->addWidget(Led_Write);
    LedColumn->addStretch(1);
    lytLed->setFixedWidth(cLedWidth + 8);
    Led_Read->setVisible(false);
    Led_Write->setVisible(false);
    Row->addWidget(lytLed);

    pnlBottomConnect = Named(new QWidget(pnlBottom), "pnlBottomConnect");
    auto* Connect = new QHBoxLayout(pnlBottomConnect);
    Connect->setContentsMargins(0, 0, 0, 0);
    // No wider than its controls' maximum: the bar's stretch takes the rest.
    Connect->setSizeConstraint(QLayout::SetMinAndMaxSize);
    cbxComPorts = Named(new TPopupComboBox(pnlBottomConnect), "cbxComPorts");
    // The combo shows the chosen port also when the list does not hold it; typing is no way to
    // choose one.
    cbxComPorts->setEditable(true);
    cbxComPorts->lineEdit()->setReadOnly(true);
    btnComPorts = Named(new QToolButton(cbxComPorts), "btnComPorts");
    btnComPorts->setText(QStringLiteral("..."));
    // The style sheet's side padding would leave one of the three dots on the narrow button.
    btnComPorts->setStyleSheet(QStringLiteral("QToolButton { padding: 0px; }"));
    btnComPorts->setCursor(Qt::ArrowCursor);
    lblSeriallBaud = Named(new QLabel(QStringLiteral("Baud:"), pnlBottomConnect), "lblSeriallBaud");
    cbxSerialBaudrate = Named(new TPopupComboBox(pnlBottomConnect), "cbxSerialBaudrate");
    // Like the port, the combo shows the link's rate (or "[HID]"), which its list may not hold.
    cbxSerialBaudrate->setEditable(true);
    cbxSerialBaudrate->lineEdit()->setReadOnly(true);
    cbxSerialBaudrate->setMinimumWidth(90);
    // The free width of the bar is the port combo's, not the rate's.
    lblSeriallBaud->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    cbxSerialBaudrate->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    btnConnect = ActionButton(pnlBottomConnect, "btnConnect", actConnect);
    Connect->addWidget(cbxComPorts, 1);
    Connect->addWidget(lblSeriallBaud);
    Connect->addWidget(cbxSerialBaudrate);
    Connect->addWidget(btnConnect);
    // The port combo takes the free width first (up to its maximum), the stretch the rest.
    Row->addWidget(pnlBottomConnect, cConnectBarStretch);

    grb_MultipleESC =
        Named(new QGroupBox(QStringLiteral("Multiple ESC"), pnlBottom), "grb_MultipleESC");
    auto* ESCRow = new QHBoxLayout(grb_MultipleESC);
    ESCRow->setContentsMargins(4, 0, 4, 2);
    ESCRow->setSpacing(2);
    // The style sheet's side padding would leave no room for the number on the narrow buttons;
    // set on the group, it survives the colour each button gets in its own sheet.
    grb_MultipleESC->setStyleSheet(QStringLiteral("QToolButton { padding: 0px; }"));
    QFont ESCFont(QStringLiteral("Arial"));
    ESCFont.setPixelSize(cESCButtonFontSize);
    for (int i = 0; i < 8; ++i) {
        auto* Button = new QToolButton(grb_MultipleESC);
        Button->setObjectName(QStringLiteral("sbtnESC_%1").arg(i + 1));
        Button->setProperty("Tag", i + 1);
        Button->setFixedSize(cESCButtonWidth, cESCButtonHeight);
        Button->setFont(ESCFont);
        FESC_Buttons[static_cast<std::size_t>(i)] = Button;
        ESCRow->addWidget(Button);
    }
    Row->addWidget(grb_MultipleESC);
    Row->addStretch(1);

    pnlBottomCheckMultiESC = Named(new QWidget(pnlBottom), "pnlBottomCheckMultiESC");
    auto* CheckRow = new QHBoxLayout(pnlBottomCheckMultiESC);
    CheckRow->setContentsMargins(0, 0, 0, 0);
    btnCheckMultiESC =
        ActionButton(pnlBottomCheckMultiESC, "btnCheckMultiESC", actCheckMultiESC, 90);
    CheckRow->addWidget(btnCheckMultiESC);
    Row->addWidget(pnlBottomCheckMultiESC);
    return pnlBottom;
}

void TfrmVorlekPlovixMain::CreateStatusBar() {
    stbMain = Named(new QStatusBar(this), "stbMain");
    stbMain->setFixedHeight(cStatusBarHeight);
    stbMain->setSizeGripEnabled(false);
    lblStatusBar = Named(new QLabel(stbMain), "lblStatusBar");
    lblStatusBar->setWordWrap(false);
    lblStatusBar->setTextFormat(Qt::PlainText);
    lblStatusBar->setMinimumWidth(1);
    lblStatusBar->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    pgbInfo = Named(new THintProgressBar(stbMain), "pgbInfo");
    pgbInfo->setFixedWidth(cProgressBarWidth);
    pgbInfo->setTextVisible(false);
    btnAbort = ActionButton(stbMain, "btnAbort", actAbort, cAbortWidth);
    btnAbort->setFixedHeight(cStatusBarHeight - 2);
    stbMain->addWidget(lblStatusBar, 1);
    stbMain->addPermanentWidget(pgbInfo);
    stbMain->addPermanentWidget(btnAbort);
    setStatusBar(stbMain);
}

void TfrmVorlekPlovixMain::CreateMenus() {
    QMenuBar* mnuMain = menuBar();
    mnuMain->setObjectName(QStringLiteral("mnuMain"));
    mniESCSetup = Named(mnuMain->addMenu(QString()), "mniESCSetup");
    mniESCSetup->addAction(actSaveSetupToIniFile);
    mniESCSetup->addAction(actReadSetupFromIniFile);
    mniESCSetup->addSeparator();
    mniESCSetup->addAction(actSaveMultipleESCSetupToIniFile);
    mniESCSetup->addAction(actReadMultipleESCSetupFromIniFile);
    mniESCSetup->addSeparator();
    mniESCSetup->addAction(actExit);

    mniBrandAndInterface = Named(mnuMain->addMenu(QString()), "mniBrandAndInterface");
    mniBrandAndInterface->addAction(act_K_Vorlek32_VKB_4wif_Intf);
    mniBrandAndInterface->addAction(act_L_Vorlek32_VKB_Com_Intf);
    mniBrandAndInterface->addAction(act_M_Vorlek32_VKB_CF_Intf);

    mniOptions = Named(mnuMain->addMenu(QString()), "mniOptions");
    mniOptions->addAction(actCheckForUpdateEnabled);
    sepOptionsUpdate = mniOptions->addSeparator();
    mniOptions->addAction(actShowSuccessMsg);
    mniOptions->addAction(actUseLegacyProgressDlg);
    sepOptionsDisplay = mniOptions->addSeparator();
    mniOptions->addAction(actLogOn);
    mniOptions->addSeparator();
    mniOptions->addAction(actExpertMode);
    mniOptions->addSeparator();
    for (QAction* Sync : {actMergeMotorDir, actMergeThrottle, actMergeLED,
                          actMergeCurrentSenseCalibration, actMergeMusic})
        mniOptions->addAction(Sync);
    sepOptionsExpert = mniOptions->addSeparator();
    mniOptions->addAction(actRebootF7FCOnDisconnect);
    mniOptions->addAction(actExtendedWaitTimeOnFCconnect);
    mniOptions->addAction(actConnectDeviceRetry);

    mniHelp = Named(mnuMain->addMenu(QString()), "mniHelp");
    mniHelp->addAction(actShowAbout);
    mniHelp->addAction(actShowHistory);
    mniHelp->addAction(actCheckForUpdate);

    mniVorlekInfo = Named(mnuMain->addMenu(QString()), "mniVorlekInfo");
    mniVorlekInfo->addAction(actLinkToVorlek32_32pdf);

    mniScreenshot = actScreenshot;
    mnuMain->addAction(mniScreenshot);
    mniStyles = Named(mnuMain->addMenu(QString()), "mniStyles");
}
