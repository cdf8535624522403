// Tab changes and fitting the window to the active page.

#include "app/main_window/bar_widgets.h"
#include "app/main_window/main_form.h"

#include "foundation/feedback/msg_dialogs.h"
#include "foundation/feedback/msg_log.h"
#include "foundation/store/app_paths.h"
#include "interfacemaker/page/make_interfaces_page.h"
#include "motortests/motorpage/motor_test_page.h"
#include "operations/manager/interface_manager.h"
#include "pages/flash/esc_flash_page.h"
#include "pages/overview/esc_table_page.h"
#include "pages/setup/esc_setup_page.h"

#include <QAction>
#include <QCoreApplication>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

#include <algorithm>

namespace {

// The page area when the ESC Setup page has not told its size.
constexpr int cDesignPageWidth = 816;
constexpr int cDesignPageHeight = 520;
constexpr int cPageChangeMaxPolls = 50;
constexpr int cHeaderRightGap = 10;

}  // namespace

void TfrmVorlekPlovixMain::pgcMainChange() {
    if (FTabChanging)
        return;
    FTabChanging = true;
    EnableControls(false);
    const int Index = pgcMain->currentIndex();
    if (FPageIndexCurrent != Index && EnterPage(Index))
        PageEntered(Index);
    Fifm->SetLastResultMsg(QStringLiteral("Ready."));
    Fifm->UpdateInterfaceConnectionState();
    EnableControls(true);
    FitWindowToPage();
    FTabChanging = false;
}

// False when the page may not be entered now: the previous tab is selected again.
bool TfrmVorlekPlovixMain::EnterPage(int Index) {
    const int Previous = FPageIndexCurrent;
    FPageIndexCurrent = Index;
    if ((Index == tabCFMotors || Index == tabMakeInterfaces) && Fifm->InterfaceConnected()) {
        ReturnToTab(Previous);
        if (MsgDlg(QStringLiteral("Found active interface connection, close connection?"),
                   TMsgDlgType::mtConfirmation, {TMsgDlgBtn::mbOK, TMsgDlgBtn::mbCancel},
                   TMsgDlgBtn::mbOK) == mrOk) {
            Fifm->DoDisconnectInterface(false);
            StartPageChangeTask(Index, [this] { return Fifm->InterfaceConnected(); });
        }
        return false;
    }
    if (Previous == tabCFMotors && !LeaveMotorsPage(Index))
        return false;
    // The entered page's refresh may wait for the server: meanwhile the window already shows
    // that page with its own panels, not the previous page's buttons below it.
    FitWindowToPage();
    BindPage(Index);
    return true;
}

// Motors spin while the motor test is on: leaving the page switches it off first, and only once
// the user agreed.
bool TfrmVorlekPlovixMain::LeaveMotorsPage(int Index) {
    if (!fraCFMotorTest1->Active()) {
        fraCFMotorTest1->ExitFrame();
        Fifm->UpdateInterfaceConnectionState();
        return true;
    }
    ReturnToTab(tabCFMotors);
    if (MsgDlg(QStringLiteral("Found active interface connection, close connection?"),
               TMsgDlgType::mtConfirmation, {TMsgDlgBtn::mbOK, TMsgDlgBtn::mbCancel},
               TMsgDlgBtn::mbOK) == mrOk) {
        fraCFMotorTest1->ExitFrame();
        StartPageChangeTask(Index, [this] { return fraCFMotorTest1->Active(); });
    }
    return false;
}

void TfrmVorlekPlovixMain::BindPage(int Index) {
    if (Index == tabMakeInterfaces)
        fraMakeInterfaces1->Init(
            Fifm->MissingPort().isEmpty() ? cbxComPorts->currentText() : Fifm->MissingPort(),
            Fifm->TestPortOnEnum());
    else if (Index == tabCFMotors)
        fraCFMotorTest1->Init(Fifm);
    else if (Index == tabESCFlash)
        fraESCFlash1->Init(Fifm);
}

void TfrmVorlekPlovixMain::ReturnToTab(int Index) {
    const QSignalBlocker Blocker(pgcMain);
    pgcMain->setCurrentIndex(Index);
    FPageIndexCurrent = Index;
}

// The requested tab is selected once the page's activity has ended; a peer that never lets go
// leaves the user on the previous tab instead of a wait without end.
void TfrmVorlekPlovixMain::StartPageChangeTask(int Index, std::function<bool()> Busy) {
    FPageChangeTask.Start([this, Busy = std::move(Busy)] { return FTabChanging || Busy(); },
                          cPageChangeMaxPolls,
                          [this, Index](int Counter) {
                              if (Counter <= cPageChangeMaxPolls && !FClosing)
                                  pgcMain->setCurrentIndex(Index);
                          });
}

void TfrmVorlekPlovixMain::PageEntered(int Index) {
    actShowSuccessMsg->setEnabled(Index == tabESCSetup || Index == tabESCTable ||
                                  Index == tabESCFlash);
    if (Index == tabESCSetup || Index == tabESCTable || Index == tabESCFlash) {
        Fifm->SetCurrentESCNum(Fifm->GetESCSelectedMasterOrFirstTarget(), true);
        Fifm->UpdateMultiESCInfo();
    }
    actLogOn->setEnabled(Index != tabLog);
    if (Index == tabLog)
        LogUpdateTreeView();
}

void TfrmVorlekPlovixMain::FitWindowToPage() {
    if (!FSettingsShown || FClosing || FUpdateControlsLocked || FUpdatingFormSize)
        return;
    FUpdatingFormSize = true;
    const int BorderWidth = frameGeometry().width() - width();
    const int BorderHeight = frameGeometry().height() - height();
    const int Tab = pgcMain->currentIndex();
    const bool OnESCSetup = Tab == tabESCSetup;
    const bool WithBottom = Tab == tabESCSetup || Tab == tabESCTable || Tab == tabESCFlash ||
                            Tab == tabCFMotors || Tab == tabExpertTools;
    actConnect->setVisible(Tab != tabCFMotors);
    pnlBottom->setVisible(WithBottom);
    stbMain->setVisible(true);
    pnlBottomButtons->setVisible(OnESCSetup);
    SizeToCurrentPage();
    SettleLayouts();

    int HiddenHeight = 0;
    for (QWidget* Panel : {pnlBottomButtons, pnlBottom})
        if (Panel->isHidden())
            HiddenHeight += Panel->height();
    // The ESC Setup page sets the page area; only the overview may be taller. The page keeps its
    // size as its minimum. The window is never narrowed: while an operation re-reads the
    // settings the page holds fewer of them for a moment, and the buttons would move under the
    // pointer.
    const QSize SetupSize = fraESCCombos1->minimumSize();
    const int PageWidth = std::max(cDesignPageWidth, SetupSize.width());
    int PageHeight = std::max(cDesignPageHeight, SetupSize.height()) + HiddenHeight;
    if (Tab == tabESCTable)
        PageHeight = std::max(PageHeight, fraESCTable1->sizeHint().height());
    int PanelsHeight = stbMain->height();
    for (QWidget* Panel : {pnlBottomButtons, pnlBottom})
        if (!Panel->isHidden())
            PanelsHeight += Panel->height();

    NewWidth = static_cast<float>(PageWidth + BorderWidth);
    if (NeedLinuxElementaryFix) {
        NewHeight = 750;
    } else {
        NewHeight = static_cast<float>(PanelsHeight + PageHeight + BorderHeight +
                                       menuBar()->sizeHint().height() +
                                       pgcMain->tabBar()->sizeHint().height());
        // The Setup page's frame may need a few pixels more than the sum above.
        FWindowWidth = std::max(FWindowWidth, qRound(NewWidth) - BorderWidth);
        if (OnESCSetup)
            FWindowWidth = std::max(FWindowWidth, minimumSizeHint().width());
        const QSize Target(FWindowWidth, qRound(NewHeight) - BorderHeight);
        if (size() != Target)
            resize(Target);
    }
    PlaceHeaderLabel();
    FUpdatingFormSize = false;
}

// A size policy changed above takes effect in the layouts only when their posted requests are
// handled: until then the window's minimum is still the previous page's, which would hold the
// window at that page's height.
void TfrmVorlekPlovixMain::SettleLayouts() {
    constexpr int cMaxRounds = 5;
    for (int Round = 0; Round < cMaxRounds; ++Round) {
        const QSize Before = minimumSizeHint();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        if (minimumSizeHint() == Before)
            break;
    }
}

// The window shrinks back to the page shown: a tab holds the window no larger than its own page
// only while it is the current one (a stack of pages asks for the room of its largest page).
void TfrmVorlekPlovixMain::SizeToCurrentPage() {
    for (QWidget* Tab : FTabs) {
        const bool Current = Tab == pgcMain->currentWidget();
        Tab->setSizePolicy(Current ? QSizePolicy::Preferred : QSizePolicy::Ignored,
                           Current ? QSizePolicy::Preferred : QSizePolicy::Ignored);
    }
}

// The product title stays at the window's right edge, whatever size the window has.
void TfrmVorlekPlovixMain::PlaceHeaderLabel() {
    HeaderLabel->move(width() - HeaderLabel->width() - cHeaderRightGap,
                      menuBar()->sizeHint().height() + 2);
    HeaderLabel->raise();
}

void TfrmVorlekPlovixMain::resizeEvent(QResizeEvent* Event) {
    QMainWindow::resizeEvent(Event);
    PlaceHeaderLabel();
}
