/*
 * Tests the progress and info display on its two back ends: the main window's status bar (a
 * progress bar, a text callback and an abort action registered together) and the dialog back end
 * chosen by SetUseLegacyInfoDlg. ShowInfo returns true only to the call that opened the display,
 * and CloseInfo closes it only when handed that true, so nested callers leave it to the opener.
 * InfoAddProgress either wraps or stops at the maximum, depending on the mode and the back end. On
 * the frozen clock GetTickCount moves only by the program's own pauses, so a wait's length can be
 * checked to the millisecond.
 */
#include "foundation/feedback/info_display.h"

#include "foundation/feedback/frame_dialog.h"
#include "foundation/feedback/main_form.h"
#include "foundation/feedback/msg_log.h"
#include "foundation/log_tree_text.h"
#include "foundation/modal_dialog_driver.h"
#include "foundation/util/stop_watch.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>

namespace {

// The display with the main window's three status-bar items registered, on a clock that only
// the program's pauses move.
class InfoDisplay : public testing::Test {
  protected:
    // Fast pauses and the frozen clock go first so that every wait in a test moves GetTickCount by
    // exactly its own length. The disabled flag, dialog choice, caption and cancel request are
    // global and are reset here in case a test left them set. The bar and the action start hidden
    // so that each test sees what ShowInfo itself made visible.
    void SetUp() override {
        StopWatchTesting::SetFastPauses(true);
        StopWatchTesting::SetFrozenClock(true);
        InfoDisabled = false;
        SetUseLegacyInfoDlg(false);
        InfoSetCaption("");
        InfoClearCancel();
        MainWindow.resize(800, 600);
        MainWindow.show();
        SetMainForm(&MainWindow);
        Bar.setVisible(false);
        Abort.setVisible(false);
        RegisterStatusBarInfo(
            &Bar, [this](const QString& Text) { StatusLine.push_back(Text); }, &Abort);
    }
    // A failed assertion can leave a display open, so CloseInfo(true) closes whatever is still
    // active before the status-bar items are unregistered. The clock settings are undone last,
    // after every step that may still pause.
    void TearDown() override {
        if (InfoIsActive())
            CloseInfo(true);
        EXPECT_FALSE(InfoIsActive());
        RegisterStatusBarInfo(nullptr, {}, nullptr);
        SetMainForm(nullptr);
        DeletePendingForms();
        InfoDisabled = false;
        SetUseLegacyInfoDlg(false);
        InfoSetCaption("");
        LogSwitchOff();
        LogClear();
        StopWatchTesting::SetFrozenClock(false);
        StopWatchTesting::SetFastPauses(false);
    }

    // Returns null while no dialog host is open; the tests call it only after a dialog display has
    // opened and use the result without checking.
    TfraInfo* Dialog() const {
        TfrmModalDlg* Host = NonModalDlg();
        return Host ? Host->findChild<TfraInfo*>("Info") : nullptr;
    }

    QWidget MainWindow;
    QProgressBar Bar;
    QAction Abort{"Abort"};
    // Every text the status line receives, in order, so a test can check the latest text and also
    // how many were sent.
    std::vector<QString> StatusLine;
};

// With a cancellable mode the abort action is shown, enabled and renamed "Cancel", and the
// status-bar back end opens no dialog host.
TEST_F(InfoDisplay, StatusBarDisplayOpensAndClosesItsItems) {
    ASSERT_TRUE(ShowInfo(200, "Reading", TInfoMode::_progressCancel));
    EXPECT_TRUE(InfoIsActive());
    EXPECT_TRUE(Bar.isVisibleTo(nullptr) || !Bar.isHidden());
    EXPECT_EQ(Bar.maximum(), 200);
    EXPECT_EQ(InfoGetProgress(), 0);
    EXPECT_TRUE(Abort.isVisible());
    EXPECT_TRUE(Abort.isEnabled());
    EXPECT_EQ(Abort.text(), "Cancel");
    EXPECT_EQ(StatusLine.back(), "Reading");
    EXPECT_EQ(NonModalDlg(), nullptr);

    // 50 of a maximum of 200 is shown in the bar's tooltip as 25%.
    InfoSetProgress(50);
    EXPECT_EQ(Bar.toolTip(), "25%");
    // Switching to a mode without cancel disables the abort action while the display stays open.
    InfoSetMode(TInfoMode::_progress);
    EXPECT_FALSE(Abort.isEnabled());

    const size_t TextsBefore = StatusLine.size();
    // Closing resets the bar's value and tooltip and hides both items, but sends no new text.
    CloseInfo(true);
    EXPECT_FALSE(InfoIsActive());
    EXPECT_TRUE(Bar.isHidden());
    EXPECT_EQ(Bar.value(), 0);
    EXPECT_EQ(Bar.toolTip(), "");
    EXPECT_FALSE(Abort.isVisible());
    EXPECT_FALSE(Abort.isEnabled());
    EXPECT_EQ(StatusLine.size(), TextsBefore);  // the last text stays in the status line
}

// Only the first ShowInfo returns true. The inner one returns false and replaces only the text, so
// the maximum stays 100.
TEST_F(InfoDisplay, NestedDisplaysCloseOnlyWithTheOpener) {
    const bool Outer = ShowInfo(100, "Outer");
    ASSERT_TRUE(Outer);
    const bool Inner = ShowInfo(5, "Inner", TInfoMode::_progress);
    EXPECT_FALSE(Inner);
    EXPECT_EQ(InfoGetText(), "Inner");
    EXPECT_EQ(InfoGetProgressMax(), 100);  // the inner call changed only the text
    // CloseInfo(false) leaves the display open; only the opener's true closes it.
    CloseInfo(Inner);
    EXPECT_TRUE(InfoIsActive());
    CloseInfo(Outer);
    EXPECT_FALSE(InfoIsActive());
}

// A TInfoScope closes the display on destruction only if it was given true, so the inner scope's
// false leaves the outer display open.
TEST_F(InfoDisplay, ScopeClosesOnlyTheDisplayItOpened) {
    {
        const TInfoScope Outer(ShowInfo(100, "Outer"));
        { const TInfoScope Inner(ShowInfo(5, "Inner")); }
        EXPECT_TRUE(InfoIsActive());
    }
    EXPECT_FALSE(InfoIsActive());
    TInfoScope Early(ShowInfo(100, "Early"));
    Early.Close();
    EXPECT_FALSE(InfoIsActive());
    const TInfoScope Later(ShowInfo(100, "Later"));
    // Close acts at most once per scope: a second call leaves the display that another scope
    // opened afterwards still active.
    Early.Close();
    EXPECT_TRUE(InfoIsActive());
}

// A caption is joined to the text with ": ", and InfoGetText returns the joined text as well.
TEST_F(InfoDisplay, CaptionPrefixesTheStatusBarText) {
    InfoSetCaption("ESC#1");
    ASSERT_TRUE(ShowInfo(10, "Reading"));
    EXPECT_EQ(StatusLine.back(), "ESC#1: Reading");
    InfoSetText("Writing");
    EXPECT_EQ(StatusLine.back(), "ESC#1: Writing");
    EXPECT_EQ(InfoGetText(), "ESC#1: Writing");
}

// With no display open the text reaches the status line without the caption, InfoGetText stays
// empty and the bar stays hidden.
TEST_F(InfoDisplay, TextWithoutDisplayGoesToTheStatusLineOnly) {
    InfoSetCaption("ESC#1");
    InfoSetText("Ready");
    EXPECT_EQ(StatusLine, std::vector<QString>{"Ready"});
    EXPECT_FALSE(InfoIsActive());
    EXPECT_EQ(InfoGetText(), "");
    EXPECT_TRUE(Bar.isHidden());

    // Asked to run without a display: the text still reaches the status line.
    EXPECT_FALSE(ShowInfo(10, "Quiet", TInfoMode::_waiting, false));
    EXPECT_EQ(StatusLine.back(), "Quiet");
    EXPECT_FALSE(InfoIsActive());
}

// A registration without an abort action leaves the status bar unusable. ShowInfo then returns
// false and, with the dialog back end off, opens nothing else, yet the text still reaches the
// status line.
TEST_F(InfoDisplay, StatusBarNeedsAllThreeItems) {
    RegisterStatusBarInfo(
        &Bar, [this](const QString& Text) { StatusLine.push_back(Text); }, nullptr);
    EXPECT_FALSE(ShowInfo(10, "No abort action"));
    EXPECT_FALSE(InfoIsActive());
    EXPECT_EQ(StatusLine.back(), "No abort action");
    EXPECT_EQ(NonModalDlg(), nullptr);
}

// The disabled flag blocks both back ends.
TEST_F(InfoDisplay, DisabledDisplayOpensNothing) {
    InfoDisabled = true;
    EXPECT_FALSE(ShowInfo(10, "Closing"));
    SetUseLegacyInfoDlg(true);
    EXPECT_FALSE(ShowInfo(10, "Closing"));
    EXPECT_FALSE(InfoIsActive());
    EXPECT_EQ(NonModalDlg(), nullptr);
}

// The caption becomes the dialog's title. The dialog back end leaves the status bar hidden.
TEST_F(InfoDisplay, DialogDisplayCannotBeClosedByItsWindow) {
    SetUseLegacyInfoDlg(true);
    InfoSetCaption("Flash");
    ASSERT_TRUE(ShowInfo(10, "Erasing", TInfoMode::_waitingCancel));
    TfrmModalDlg* Host = NonModalDlg();
    ASSERT_NE(Host, nullptr);
    EXPECT_EQ(Host->windowTitle(), "Flash");
    EXPECT_TRUE(Bar.isHidden());
    // With a cancellable mode the frame is 278 pixels high; without cancel (below) it is 245 and
    // the bottom panel is hidden.
    EXPECT_EQ(Dialog()->height(), 278);
    EXPECT_EQ(Dialog()->findChild<QLabel*>("lblText")->text(), "Erasing");
    // Closing the window does not hide the host while the display is open; only CloseInfo removes
    // it.
    Host->close();
    EXPECT_TRUE(Host->isVisible());
    CloseInfo(true);
    EXPECT_EQ(NonModalDlg(), nullptr);

    InfoSetCaption("");
    ASSERT_TRUE(ShowInfo(10, "Waiting", TInfoMode::_waiting));
    EXPECT_EQ(NonModalDlg()->windowTitle(), "Info");
    EXPECT_EQ(Dialog()->height(), 245);
    EXPECT_TRUE(Dialog()->findChild<QWidget*>("pnlBottom")->isHidden());
}

// Of three runs only the first is logged: a progress mode without cancel that closes at 7 of 10.
// The cancellable run that closes at 7 and the run that reaches 10 add nothing.
TEST_F(InfoDisplay, DialogProgressRunEndedEarlyIsLogged) {
    SetUseLegacyInfoDlg(true);
    LogSwitchOn();
    ASSERT_TRUE(ShowInfo(10, "Writing", TInfoMode::_progress));
    InfoSetProgress(7);
    CloseInfo(true);
    ASSERT_TRUE(ShowInfo(10, "Writing", TInfoMode::_progressCancel));
    InfoSetProgress(7);
    CloseInfo(true);
    ASSERT_TRUE(ShowInfo(10, "Writing", TInfoMode::_progress));
    InfoSetProgress(10);
    CloseInfo(true);
    EXPECT_EQ(LogTreeText(LogItems()), "Progress 7 of 10");
}

// One row: a display of Mode with Max at Start advanced by Steps ends at the position each back
// end shows (the dialog ends a waiting cycle at 0, the status bar at the maximum).
struct TProgressCase {
    // Mode, maximum, starting position and step count of one row.
    TInfoMode Mode;
    int Max;
    int Start;
    int Steps;
    // Expected positions after the steps; the two differ only where a waiting cycle reaches
    // exactly the maximum.
    int StatusBarPosition;
    int DialogPosition;
    QString Hint;  // of the status bar's progress bar
};

// Traced rows: waiting 95 + 10 of 100 wraps to 5 on both back ends; waiting with cancel 90 + 10
// reaches 100, which the status bar keeps and the dialog turns to 0; progress 40 + 20 of 50 stops
// at 50 (100%); 11 of 200 is 5.5% and is shown as 6%. A maximum of 0 keeps the position at 0, and
// waiting modes show no tooltip.
const TProgressCase ProgressCases[] = {
    {TInfoMode::_waiting, 100, 95, 10, 5, 5, ""},
    {TInfoMode::_waitingCancel, 100, 90, 10, 100, 0, ""},
    {TInfoMode::_waiting, 100, 20, 30, 50, 50, ""},
    {TInfoMode::_progress, 50, 40, 20, 50, 50, "100%"},
    {TInfoMode::_progressCancel, 200, 10, 1, 11, 11, "6%"},
    {TInfoMode::_progress, 0, 0, 5, 0, 0, ""},
    {TInfoMode::_waiting, 0, 0, 5, 0, 0, ""},
};

// The parameter chooses the back end: true for the dialog, false for the status bar.
class InfoProgress : public InfoDisplay, public testing::WithParamInterface<bool> {};

TEST_P(InfoProgress, AdvancesWrapsAndCancelsOnEitherBackEnd) {
    const bool OnDialog = GetParam();
    SetUseLegacyInfoDlg(OnDialog);
    for (const TProgressCase& Case : ProgressCases) {
        SCOPED_TRACE(testing::Message() << "mode " << int(Case.Mode) << ", " << Case.Start << " of "
                                        << Case.Max << " + " << Case.Steps);
        // Each row opens a fresh display, so the row's Start is set on a display that opened at
        // its own maximum.
        ASSERT_TRUE(ShowInfo(Case.Max, "Working", Case.Mode));
        EXPECT_EQ(InfoGetMode(), Case.Mode);
        EXPECT_EQ(InfoGetProgressMax(), Case.Max);
        InfoSetProgress(Case.Start);
        InfoAddProgress(Case.Steps);
        EXPECT_EQ(InfoGetProgress(), OnDialog ? Case.DialogPosition : Case.StatusBarPosition);
        if (!OnDialog) {
            EXPECT_EQ(Bar.toolTip(), Case.Hint);
        }

        // Cancel through the control the back end offers, when the mode offers one.
        const bool Cancellable = IsCancellableMode(Case.Mode);
        if (OnDialog) {
            auto* Bottom = Dialog()->findChild<QWidget*>("pnlBottom");
            EXPECT_EQ(!Bottom->isHidden(), Cancellable);
            Dialog()->findChild<QPushButton*>("btnCancel")->click();
        } else {
            // On the status bar the abort action is enabled only in cancellable modes, and the
            // test requests a cancel only then.
            EXPECT_EQ(Abort.isEnabled(), Cancellable);
            if (Cancellable)
                InfoDlgRequestCancel();  // what the main window's action does
        }
        EXPECT_EQ(InfoCancelled(), OnDialog || Cancellable);
        CloseInfo(true);
        // The cancel request is cleared before the next row so that it cannot carry over.
        InfoClearCancel();
    }
}

// A wait of 2000 ms with cancel checking on a cancellable display shows its own running position
// and, once cancelled, returns true and puts back the maximum and position the display had before.
TEST_P(InfoProgress, LongWaitShowsItsOwnProgressAndEndsOnCancel) {
    SetUseLegacyInfoDlg(GetParam());
    ASSERT_TRUE(ShowInfo(50, "Connecting", TInfoMode::_progressCancel));
    InfoSetProgress(7);

    std::vector<int> Seen;
    // Records each new position once; when the position reaches 1000 it requests a cancel, which
    // the wait sees on its next step.
    auto Watch = [&] {
        const int Position = InfoGetProgress();
        if (Seen.empty() || Seen.back() != Position)
            Seen.push_back(Position);
        if (Position >= 1000)
            InfoRequestCancel();
    };
    // The progress bar of whichever back end is under test: the dialog's gauge or the registered
    // status bar.
    QProgressBar* Gauge = GetParam() ? Dialog()->findChild<QProgressBar*>("gauInfo") : &Bar;
    QObject Watching;  // ends the connection before Seen goes
    QObject::connect(Gauge, &QProgressBar::valueChanged, &Watching, Watch);

    const int64_t Start = GetTickCount();
    EXPECT_TRUE(InfoWaitMs(2000, true, false));
    // From 1 in steps of 10 ms the position passes 1000 at 1000 ms, when the cancel comes; the
    // next step (10 ms later) sees it and ends the wait.
    EXPECT_EQ(GetTickCount() - Start, 1010);
    ASSERT_FALSE(Seen.empty());
    EXPECT_EQ(Seen.front(), 1);
    // The position runs one ahead of the elapsed milliseconds, starting at 1, so the last step at
    // 1010 ms shows 1011.
    EXPECT_EQ(*std::max_element(Seen.begin(), Seen.end()), 1011);
    EXPECT_EQ(InfoGetProgressMax(), 50);
    EXPECT_EQ(InfoGetProgress(), 7);
}

// Names the two instances after their back ends.
INSTANTIATE_TEST_SUITE_P(BothBackEnds, InfoProgress, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& Info) {
                             return Info.param ? "Dialog" : "StatusBar";
                         });

// The frozen clock makes the elapsed time equal to the requested milliseconds exactly, in every
// case.
TEST_F(InfoDisplay, WaitLastsAsLongAsAskedWithOrWithoutADisplay) {
    struct TCase {
        int64_t Ms;
        bool Display;
        bool CheckCancel;
    };
    // Without a display one whole step; with one, steps of 10 ms and a shorter last step; from
    // 1000 ms on with its own progress.
    for (const TCase& C : {TCase{500, false, true}, TCase{500, false, false}, TCase{25, true, true},
                           TCase{200, true, false}, TCase{1005, true, true}}) {
        SCOPED_TRACE(testing::Message() << C.Ms << " ms, display " << C.Display);
        if (C.Display)
            ASSERT_TRUE(ShowInfo(5000, "Settling", TInfoMode::_progressCancel));
        const int64_t Start = GetTickCount();
        // No cancel is requested, so each wait returns false.
        EXPECT_FALSE(InfoWaitMs(C.Ms, C.CheckCancel, false));
        EXPECT_EQ(GetTickCount() - Start, C.Ms);
        if (C.Display) {
            // Each display opens at 0, so a wait below 1000 ms leaves the position at its length
            // (25 gives 25, 200 gives 200); the 1005 ms wait shows its own progress and puts back
            // 0.
            EXPECT_EQ(InfoGetProgress(), C.Ms >= 1000 ? 0 : C.Ms);
            CloseInfo(true);
        }
    }
}

// With logging asked for, a 200 ms wait moves the open display from 100 to 300 and logs one entry
// naming the wait and its length.
TEST_F(InfoDisplay, ShortWaitAdvancesTheOpenDisplayAndIsLogged) {
    LogSwitchOn();
    ASSERT_TRUE(ShowInfo(1000, "Settling", TInfoMode::_progress));
    InfoSetProgress(100);
    EXPECT_FALSE(InfoWaitMs(200, false, true));
    EXPECT_EQ(InfoGetProgress(), 300);
    EXPECT_EQ(LogTreeText(LogItems()), "Waiting::blue+200 ms:fuchsia");
}

}  // namespace
