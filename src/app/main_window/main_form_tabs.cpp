// Tab changes and fitting the window to the active page.

#include "app/main_window/main_form.h"

#include "foundation/feedback/msg_log.h"
#include "foundation/store/app_paths.h"

#include <QAction>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

#include <algorithm>

namespace {

// The page area when the ESC Setup page has not told its size.
constexpr int cDesignPageWidth = 816;
constexpr int cDesignPageHeight = 520;

}  // namespace

void TfrmVorlekPlovixMain::pgcMainChange() {
    if (FTabChanging)
        return;
    FTabChanging = true;
    EnableControls(false);
    const int Index = pgcMain->currentIndex();
    if (FPageIndexCurrent != Index) {
        FPageIndexCurrent = Index;
        actShowSuccessMsg->setEnabled(Index == tabESCSetup || Index == tabESCTable ||
                                      Index == tabESCFlash);
        actLogOn->setEnabled(Index != tabLog);
        if (Index == tabLog)
            LogUpdateTreeView();
    }
    EnableControls(true);
    FitWindowToPage();
    FTabChanging = false;
}

bool TfrmVorlekPlovixMain::TabVisible(int Index) const {
    return pgcMain->isTabVisible(Index);
}

QWidget* TfrmVorlekPlovixMain::ActivePage() const {
    QWidget* Tab = pgcMain->currentWidget();
    if (!Tab || !Tab->layout() || Tab->layout()->count() == 0)
        return nullptr;
    return Tab->layout()->itemAt(0)->widget();
}

void TfrmVorlekPlovixMain::FitWindowToPage() {
    if (FClosing || FUpdateControlsLocked || FUpdatingFormSize)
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

    int HiddenHeight = 0;
    for (QWidget* Panel : {pnlBottomButtons, pnlBottom})
        if (Panel->isHidden())
            HiddenHeight += Panel->height();
    int PageWidth = cDesignPageWidth;
    int PageHeight = cDesignPageHeight + HiddenHeight;
    if (QWidget* Page = ActivePage()) {
        const QSize Hint = Page->sizeHint();
        PageWidth = std::max(PageWidth, Hint.width());
        if (Tab == tabESCTable)
            PageHeight = std::max(PageHeight, Hint.height());
    }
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
        const QSize Target(qRound(NewWidth) - BorderWidth, qRound(NewHeight) - BorderHeight);
        if (size() != Target)
            resize(Target);
    }
    HeaderLabel->move(qRound(NewWidth) - BorderWidth - HeaderLabel->width() - 10,
                      menuBar()->sizeHint().height() + 2);
    HeaderLabel->raise();
    FUpdatingFormSize = false;
}
