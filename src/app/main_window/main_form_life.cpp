// First show, the start-up timer, styles and the safe close.

#include "app/main_window/bar_widgets.h"
#include "app/main_window/main_form.h"

#include "foundation/feedback/info_display.h"
#include "foundation/feedback/msg_dialogs.h"
#include "foundation/feedback/msg_log.h"
#include "foundation/feedback/running_operation.h"
#include "foundation/store/app_paths.h"
#include "foundation/store/main_ini_file.h"
#include "foundation/store/mem_ini_file.h"
#include "motortests/motorpage/motor_test_page.h"
#include "operations/firmware/firmware_hex_files.h"
#include "operations/manager/interface_manager.h"
#include "operations/server/update_status.h"
#include "operations/server/wall_clock.h"
#include "pages/setup/esc_setup_page.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMenu>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int cStyleDelayMs = 100;
constexpr int cBusyMaxPolls = 20;
constexpr int cDisconnectMaxPolls = 50;
constexpr int64_t cSecondsPerDay = 24 * 60 * 60;

// A box or dialog waits for the user's answer.
bool AnswerAwaited() {
    return MsgDlgShowing() || QApplication::activeModalWidget();
}

}  // namespace

void TfrmVorlekPlovixMain::showEvent(QShowEvent* Event) {
    QMainWindow::showEvent(Event);
    FormShow();
}

void TfrmVorlekPlovixMain::FormShow() {
    if (FirstInitDone)
        return;
    FirstInitDone = true;
    if (globalStylesEnabled)
        AddStyleMenuItems();
    UpdateConnectBarLayout();
    Fifm->UpdateInterfaceConnectionState();
    // The one fill of the page before the window appears: everything before it (reading the
    // settings file, the style, the connection state) changed what it will show.
    FSettingsShown = true;
    Fifm->SetupToControls();
    FitWindowToPage();
    if (NeedLinuxElementaryFix)
        setGeometry(x(), y(), qRound(NewWidth), qRound(NewHeight));
    if (Fifm->FWHexFiles()->IsInitialized())
        return;
    SetStatusText(QStringLiteral("Getting everything ready..."));
    timInitFirmware = new QTimer(this);
    timInitFirmware->setObjectName(QStringLiteral("timInitFirmware"));
    timInitFirmware->setSingleShot(true);
    timInitFirmware->setInterval(cInitFirmwareDelayMs);
    connect(timInitFirmware, &QTimer::timeout, this, &TfrmVorlekPlovixMain::timInitFirmwareTimer);
    timInitFirmware->start();
    // The start-up line by which a person or a benchmark sees the window up.
    qInfo("%s: main window shown", qPrintable(GetProductName()));
}

void TfrmVorlekPlovixMain::paintEvent(QPaintEvent* Event) {
    QMainWindow::paintEvent(Event);
    if (FFirstPaintDone)
        return;
    FFirstPaintDone = true;
    // Queued: it runs once this paint, every page and bar of the window included, is done.
    QMetaObject::invokeMethod(this, &TfrmVorlekPlovixMain::FirstPaintDone, Qt::QueuedConnection);
}

// The line by which a person or a benchmark sees the window drawn. A benchmark that measures the
// start alone has the program end there.
void TfrmVorlekPlovixMain::FirstPaintDone() {
    qInfo("%s: main window painted", qPrintable(GetProductName()));
    if (qEnvironmentVariableIsSet(cExitAfterFirstPaintVariable)) {
        std::fflush(stderr);
        std::_Exit(EXIT_SUCCESS);
    }
}

void TfrmVorlekPlovixMain::timInitFirmwareTimer() {
    timInitFirmware->stop();
    timInitFirmware->deleteLater();
    timInitFirmware = nullptr;
    if (!Fifm->FWHexFiles()->IsInitialized()) {
        Fifm->InitFirmware();
        if (IsUpdateCheckDue())
            Fifm->CheckSeverUpdate(_AUTO_CHECK, false);
    }
    FStartupDone = true;
    SetStatusText(QStringLiteral("Ready."));
    EnableControls(true);
}

bool TfrmVorlekPlovixMain::IsUpdateCheckDue() const {
    return FAutoCheckForUpdates > 0 &&
           SecondsBetween(LastTimeCheckedUpdate, WallClockNow()) / cSecondsPerDay >=
               FAutoCheckForUpdates;
}

// Runs before the window builds its first widget: a style laid over the finished window would
// re-style every widget of it once more, a fifth of the whole start-up.
void TfrmVorlekPlovixMain::SelectStoredStyle() {
    TMainIniFile* Ini = GetMainIniFile();
    if (!globalStylesEnabled || !Ini)
        return;
    // The list starts with the style active now, the platform's own.
    Ini->RegisterStyles();
    const QString StyleName = Ini->ReadStyle(false);
    if (Ini->SetStyle(StyleName))
        FStyleSelectedFirst = StyleName;
}

void TfrmVorlekPlovixMain::AddStyleMenuItems() {
    TMainIniFile* Ini = GetMainIniFile();
    if (!Ini)
        return;
    for (int32_t i = 0; i < Ini->GetStyleNameCount(); ++i) {
        QAction* Item = mniStyles->addAction(Ini->GetStyleName(i));
        Item->setCheckable(true);
        connect(Item, &QAction::triggered, this, [this, Item] { StylesMenuClick(Item); });
    }
    const QString StyleName = Ini->ReadStyle(false);
    // Laid on before the window was built: only what depends on the style is left to do.
    if (!FStyleSelectedFirst.isEmpty() && StyleName == FStyleSelectedFirst) {
        StyleChanged(StyleName);
        TickActiveStyle();
    } else {
        ApplyStyle(StyleName);
    }
}

// The menu closes and the window repaints before the new style is laid over it.
void TfrmVorlekPlovixMain::StylesMenuClick(QAction* Item) {
    const QString StyleName = Item->text();
    QTimer::singleShot(cStyleDelayMs, this, [this, StyleName] { ApplyStyle(StyleName); });
}

bool TfrmVorlekPlovixMain::ApplyStyle(const QString& StyleName) {
    TMainIniFile* Ini = GetMainIniFile();
    const bool Applied = Ini && Ini->SetStyle(StyleName);
    if (Applied)
        StyleChanged(StyleName);
    TickActiveStyle();
    return Applied;
}

void TfrmVorlekPlovixMain::StyleChanged(const QString& StyleName) {
    if (LogIsOn()) {
        LogAdd(QStringLiteral("New style: "));
        LogAddLnBlue(StyleName);
    }
    GetMainIniFile()->ReadStyleColor();
    FLedOffColor = 0;
    SetLedColor(Led_Read, FLedOffColor);
    SetLedColor(Led_Write, FLedOffColor);
    SetButtonTextColor(btnCopyVorlek, 0);
    SetButtonTextColor(btnPasteVorlek, 0);
    if (pgcMain->currentIndex() == tabESCSetup)
        fraESCCombos1->ApplyStyleToControls();
    Fifm->SetupToControls();
}

void TfrmVorlekPlovixMain::TickActiveStyle() {
    TMainIniFile* Ini = GetMainIniFile();
    const QString Active = Ini ? Ini->GetActiveStyleName() : QString();
    bool Ticked = false;
    for (QAction* Item : mniStyles->actions()) {
        const bool Tick = !Ticked && Item->text() == Active;
        Item->setChecked(Tick);
        Ticked = Ticked || Tick;
    }
}

void TfrmVorlekPlovixMain::closeEvent(QCloseEvent* Event) {
    if (FormClose())
        Event->accept();
    else
        Event->ignore();
}

// True when the window may close now. A busy activity is ended one per attempt; a poll on the
// GUI thread closes the window again once it has ended (or forces the close when it does not).
bool TfrmVorlekPlovixMain::FormClose() {
    if (FForceClose)
        return true;
    // A close that comes while an operation tells how it ended (its box is up) is carried out
    // once the box has been answered: the window never goes from behind a box.
    if (AnswerAwaited()) {
        if (!FClosingTask.Running())
            FClosingTask.Start(AnswerAwaited, 0, [this](int) { close(); });
        return false;
    }
    const bool Active = OperationRunning() || InfoIsActive() || Fifm->InterfaceConnected() ||
                        fraCFMotorTest1->Active();
    if (!FClosing && Active &&
        MsgDlg(CloseQuestion(), TMsgDlgType::mtConfirmation,
               {TMsgDlgBtn::mbOK, TMsgDlgBtn::mbCancel}, TMsgDlgBtn::mbCancel) != mrOk)
        return false;
    FClosing = true;
    try {
        Fifm->WriteIniSettings();
        WriteFormSettings();
    } catch (const EIniFileError& E) {
        // The settings are lost either way; the user learns why and the window still closes.
        ShowErrorMsg(E.Message());
    }
    EnableControls(false);
    if (Fifm->IsActionActive() || OperationRunning()) {
        // Nothing may run on without the window: the operation is cancelled (a flash stops at
        // its next block, the ESC marked as after a power cut) and the window waits for its end.
        InfoSetCancelForClose(true);
        LogAddLnRed(QStringLiteral("Closing: the running operation is cancelled."));
        WaitForCancelledOperation();
        return false;
    }
    if (InfoIsActive()) {
        InfoRequestCancel();
        StartClosingTask([] { return InfoIsActive(); }, cBusyMaxPolls);
        return false;
    }
    if (fraCFMotorTest1->Active()) {
        fraCFMotorTest1->DeActivate();
        StartClosingTask([this] { return fraCFMotorTest1->Active(); }, cBusyMaxPolls);
        return false;
    }
    if (Fifm->InterfaceConnected()) {
        InfoDisabled = true;
        Fifm->DoDisconnectInterface(false);
        StartClosingTask([this] { return Fifm->InterfaceConnected(); }, cDisconnectMaxPolls);
        return false;
    }
    return true;
}

// Says which operation closing ends and what that leaves behind, so that the safe answer is
// an informed one.
QString TfrmVorlekPlovixMain::CloseQuestion() const {
    QString Running = RunningOperationCloseText([this] { return Fifm->GetESCNumStr(); });
    if (Running.isEmpty() && fraCFMotorTest1->Active())
        Running = OperationCloseText(TOperationKind::MotorTest, QString());
    if (Running.isEmpty())
        return QStringLiteral("Found active interface connection, close application anyway?");
    return Running + QStringLiteral("\n\nClose the application anyway?");
}

void TfrmVorlekPlovixMain::StartClosingTask(std::function<bool()> Busy, int MaxPolls) {
    FClosingTask.Start(std::move(Busy), MaxPolls, [this](int Counter) {
        FForceClose = Counter > cBusyMaxPolls;
        close();
    });
}

// The close goes through its steps again once the cancelled operation has ended. One that runs
// on past the close's limit is stuck: the program ends without it. Time a box of the operation
// waits for its answer does not count.
void TfrmVorlekPlovixMain::WaitForCancelledOperation() {
    FCloseWaited.start();
    const auto Running = [this] {
        return Fifm->IsActionActive() || OperationRunning() || AnswerAwaited();
    };
    FClosingTask.Start(
        [this, Running] {
            if (AnswerAwaited())
                FCloseWaited.restart();
            return Running() && FCloseWaited.elapsed() < FCloseLimitMs;
        },
        0,
        [this, Running](int) {
            if (Running())
                EndWithOperationLeft();
            else
                close();
        });
}

// The window and the log go with the program: what it leaves is told on the error output too.
void TfrmVorlekPlovixMain::EndWithOperationLeft() {
    QString Left = RunningOperationCloseText([this] { return Fifm->GetESCNumStr(); });
    if (Left.isEmpty())
        Left = QStringLiteral("the running operation.");
    const QString Text =
        QStringLiteral("Closing: the program ends without waiting any longer for: ") + Left;
    LogAddLnRed(Text);
    qWarning("%s", qPrintable(Text));
    FOnCloseLimit();
    // Reached only where the procedure above lets the program go on.
    FForceClose = true;
    close();
}
