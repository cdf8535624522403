/*
 * Keeps one shared information display that a long operation opens, updates and closes, and routes
 * every call to one of two back ends: the main window's status bar (a progress bar, a text setter
 * and an abort action, registered with RegisterStatusBarInfo) or a non-modal TfraInfo dialog. All
 * state sits in the single TInfoState, and each setter or getter checks StatusBarServes first,
 * then DialogActive, then does little or nothing. ShowInfo returns whether that call itself opened
 * the display, and CloseInfo acts only on true, so nested callers leave an outer display open.
 * Cancelling only sets flags, which InfoCancelled and InfoWaitMs read after letting the GUI
 * process events.
 */
#include "foundation/feedback/info_display.h"

#include "foundation/feedback/frame_dialog.h"
#include "foundation/feedback/main_form.h"
#include "foundation/feedback/msg_log.h"
#include "foundation/feedback/window_repaint.h"
#include "foundation/lang_res.h"
#include "foundation/util/stop_watch.h"
#include "foundation/util/string_format.h"

#include <QAction>
#include <QPointer>
#include <QProgressBar>

#include <algorithm>
#include <cmath>

// While true, ShowInfo opens nothing and InfoRefresh lets no events run.
bool InfoDisabled = false;

namespace {

// A wait this long shows its own progress on an open display.
constexpr int64_t cOwnProgressWaitMs = 1000;
// The step of a wait that watches the display.
constexpr int64_t cWaitStepMs = 10;

// Guarded pointers, so a freed bar or action reads as null and AllRegistered turns false; OnClosed
// is optional and not checked there.
struct TStatusBarItems {
    QPointer<QProgressBar> ProgressBar;
    TSetTextMethod SetText;
    QPointer<QAction> AbortAction;
    TInfoClosedProc OnClosed;

    bool AllRegistered() const { return ProgressBar && SetText && AbortAction; }
};

struct TInfoState {
    bool Legacy = false;
    // Set by InfoDlgRequestCancel; cleared when the status-bar display opens or closes and by
    // InfoClearCancel.
    bool CancelRequest = false;
    // Set only from outside through InfoSetCancelForClose and never cleared here, so it counts
    // even when no display is open.
    bool CancelForClose = false;
    QString Caption;
    // Dialog back end: guarded, so a dialog freed behind our back is simply gone.
    QPointer<TfraInfo> Dialog;
    // Status-bar back end.
    TStatusBarItems StatusBar;
    // True from OpenStatusBarDisplay until CloseStatusBarDisplay, even if the registered items are
    // later freed.
    bool StatusBarActive = false;
    TInfoMode StatusBarMode = TInfoMode::_waiting;
    // The text as shown, caption included; InfoGetText returns it.
    QString StatusBarText;
};

TInfoState State;

// Checked before DialogActive everywhere, so the status bar wins when both could serve.
bool StatusBarServes() {
    return State.StatusBarActive && State.StatusBar.AllRegistered();
}

bool DialogActive() {
    return !State.Dialog.isNull();
}

// For example, caption "Upload" and text "file 3" give "Upload: file 3".
QString WithCaption(const QString& Text) {
    return State.Caption.isEmpty() ? Text : State.Caption + ": " + Text;
}

void SetStatusBarText(const QString& Text) {
    State.StatusBarText = WithCaption(Text);
    State.StatusBar.SetText(State.StatusBarText);
    InfoRefresh();
}

void ShowAbortAction(TInfoMode Mode) {
    QAction* Abort = State.StatusBar.AbortAction;
    Abort->setVisible(true);
    Abort->setEnabled(IsCancellableMode(Mode));
    Abort->setText(_rsCancel);
}

// The share of the maximum that Position is, as the progress bar's hint; no share of nothing.
QString ProgressHint(int Position, int Max) {
    // A waiting bar only cycles, so a percentage would mean nothing. Example: Position 37 of Max
    // 200 is 18.5, rounded to "19%".
    if (IsWaitingMode(State.StatusBarMode) || Max <= 0)
        return {};
    const int Percent = static_cast<int>(std::lround(100.0 * Position / Max));
    return FormatStr("%d%%", {Percent});
}

// Returns true only when this call made the bar visible. An already open bar just takes the new
// text and returns false, so the inner caller's CloseInfo(false) leaves it open. Without full
// registration, or with Show false, the text still reaches the status line when a setter exists.
bool OpenStatusBarDisplay(int Max, const QString& Text, TInfoMode Mode, bool Show) {
    if (State.StatusBarActive) {
        SetStatusBarText(Text);
        return false;
    }
    if (!State.StatusBar.AllRegistered() || !Show) {
        if (State.StatusBar.SetText)
            State.StatusBar.SetText(Text);
        return false;
    }
    State.StatusBarMode = Mode;
    QProgressBar* Bar = State.StatusBar.ProgressBar;
    // A negative maximum becomes 0.
    Bar->setMaximum(std::max(0, Max));
    Bar->setMinimum(0);
    Bar->setValue(0);
    ShowAbortAction(Mode);
    Bar->setVisible(true);
    State.StatusBarActive = true;
    // Clears a cancel left from an earlier run, so it does not stop the new one.
    State.CancelRequest = false;
    SetStatusBarText(Text);
    return true;
}

// While a dialog is open, a second ShowInfo returns false. The frame has no owner, so it is freed
// with its host form.
bool OpenDialogDisplay(int Max, const QString& Text, TInfoMode Mode, bool Show) {
    if (DialogActive() || !Show)
        return false;
    auto* Frame = new TfraInfo(nullptr);
    Frame->Init(Max, Mode, Text);
    State.Dialog = Frame;
    // The close button passes through the frame's DoOnClose, which may refuse the close.
    auto OnClose = [Frame](bool& CanClose) { Frame->DoOnClose(CanClose); };
    return ShowNonModalDlg(MainForm(), Frame,
                           State.Caption.isEmpty() ? QString(_rsInfoTitle) : State.Caption, {},
                           OnClose);
}

// OnClosed lets the registering window restore its status line.
void CloseStatusBarDisplay() {
    QProgressBar* Bar = State.StatusBar.ProgressBar;
    Bar->setValue(0);
    Bar->setToolTip(QString());
    Bar->setVisible(false);
    State.StatusBar.AbortAction->setVisible(false);
    State.StatusBar.AbortAction->setEnabled(false);
    State.StatusBarActive = false;
    State.CancelRequest = false;
    if (State.StatusBar.OnClosed)
        State.StatusBar.OnClosed();
}

// Callers reach this only when DialogActive is true.
void CloseDialogDisplay() {
    TfraInfo* Frame = State.Dialog;
    // A progress run that ended early is worth a line in the log.
    if (LogIsOn() && Frame->Mode() == TInfoMode::_progress &&
        Frame->Progress() != Frame->MaxValue())
        LogAddLn(FormatStr("Progress %d of %d", {Frame->Progress(), Frame->MaxValue()}));
    // Cleared first, so calls made while EndNonModalDlg processes events no longer route to the
    // closing dialog; EndNonModalDlg also drops the close callback, so DoOnClose cannot refuse.
    State.Dialog = nullptr;
    EndNonModalDlg();
}

// QProgressBar reports minimum - 1 after a reset; this reads it as 0.
int StatusBarProgress() {
    return std::max(0, State.StatusBar.ProgressBar->value());
}

}  // namespace

// Replaces all four items at once; null pointers leave the status bar unable to serve.
void RegisterStatusBarInfo(QProgressBar* ProgressBar, TSetTextMethod SetText, QAction* AbortAction,
                           TInfoClosedProc OnClosed) {
    State.StatusBar = {ProgressBar, std::move(SetText), AbortAction, std::move(OnClosed)};
}

void SetUseLegacyInfoDlg(bool Value) {
    State.Legacy = Value;
}

bool GetUseLegacyInfoDlg() {
    return State.Legacy;
}

// The legacy setting sends every display to the dialog, whatever UseStatusBar asks.
bool ShowInfo(int Max, const QString& Text, TInfoMode Mode, bool Show, bool UseStatusBar) {
    if (InfoDisabled)
        return false;
    const bool Opened = (!State.Legacy && UseStatusBar)
                            ? OpenStatusBarDisplay(Max, Text, Mode, Show)
                            : OpenDialogDisplay(Max, Text, Mode, Show);
    if (Opened)
        InfoRefresh();
    return Opened;
}

// Pass the value ShowInfo returned; whichever back end serves now is closed.
void CloseInfo(bool Opened) {
    if (!Opened)
        return;
    if (StatusBarServes())
        CloseStatusBarDisplay();
    else if (DialogActive())
        CloseDialogDisplay();
}

bool InfoIsActive() {
    return StatusBarServes() || DialogActive();
}

void InfoSetText(const QString& Text) {
    if (StatusBarServes()) {
        SetStatusBarText(Text);
    } else if (DialogActive()) {
        State.Dialog->SetInfo(Text);
        InfoRefresh();
    } else if (State.StatusBar.SetText) {
        State.StatusBar.SetText(Text);
    }
}

QString InfoGetText() {
    if (StatusBarServes())
        return State.StatusBarText;
    return DialogActive() ? State.Dialog->Info() : QString();
}

void InfoSetCaption(const QString& Caption) {
    State.Caption = Caption;
}

void InfoSetProgressMax(int Max) {
    if (StatusBarServes()) {
        QProgressBar* Bar = State.StatusBar.ProgressBar;
        // The old position is kept within the new range: at 80, a new Max of 50 leaves it at 50.
        const int Position = std::min(StatusBarProgress(), std::max(0, Max));
        Bar->setMaximum(std::max(0, Max));
        Bar->setValue(Position);
    } else if (DialogActive()) {
        State.Dialog->SetMaxValue(Max);
    } else {
        return;
    }
    InfoRefresh();
}

int InfoGetProgressMax() {
    if (StatusBarServes())
        return State.StatusBar.ProgressBar->maximum();
    return DialogActive() ? State.Dialog->MaxValue() : 0;
}

void InfoSetProgress(int Position) {
    if (StatusBarServes()) {
        QProgressBar* Bar = State.StatusBar.ProgressBar;
        // Example: 120 with a maximum of 100 becomes 100. repaint draws the bar at once, without
        // waiting for the event loop.
        const int Value = std::clamp(Position, 0, Bar->maximum());
        Bar->setValue(Value);
        Bar->repaint();
        Bar->setToolTip(ProgressHint(Value, Bar->maximum()));
    } else if (DialogActive()) {
        State.Dialog->SetProgress(Position);
    } else {
        return;
    }
    InfoRefresh();
}

int InfoGetProgress() {
    if (StatusBarServes())
        return StatusBarProgress();
    return DialogActive() ? State.Dialog->Progress() : 0;
}

// A waiting bar wraps around: at 95 of 100, adding 10 gives 105, which becomes 5. A progress bar
// is clamped in InfoSetProgress instead.
void InfoAddProgress(int Steps) {
    if (StatusBarServes()) {
        const int Max = State.StatusBar.ProgressBar->maximum();
        int Position = StatusBarProgress() + Steps;
        if (IsWaitingMode(State.StatusBarMode) && Position > Max)
            Position -= Max;
        InfoSetProgress(Position);
    } else if (DialogActive()) {
        State.Dialog->AddProgress(Steps);
        InfoRefresh();
    }
}

TInfoMode InfoGetMode() {
    if (StatusBarServes())
        return State.StatusBarMode;
    return DialogActive() ? State.Dialog->Mode() : TInfoMode::_waiting;
}

void InfoSetMode(TInfoMode Mode) {
    if (StatusBarServes()) {
        State.StatusBarMode = Mode;
        ShowAbortAction(Mode);
    } else if (DialogActive()) {
        State.Dialog->SetMode(Mode);
    }
}

// True when Object is the abort action, a widget showing it, or anything inside the dialog's
// window, found by walking up the parents.
bool InfoIsCancelControl(const QObject* Object) {
    const QAction* Abort = State.StatusBar.AbortAction;
    const QWidget* DialogWindow = DialogActive() ? State.Dialog->window() : nullptr;
    for (const QObject* Up = Object; Up; Up = Up->parent()) {
        if (Abort && (Up == Abort || Abort->associatedObjects().contains(Up)))
            return true;
        if (DialogWindow && Up == DialogWindow)
            return true;
    }
    return false;
}

// A control without Tab focus is skipped, since focus must be able to reach it by Tab.
QWidget* InfoCancelWidget() {
    const auto Usable = [](QWidget* Control) {
        return Control && Control->isVisible() && Control->isEnabled() &&
               (Control->focusPolicy() & Qt::TabFocus);
    };
    if (StatusBarServes()) {
        for (QObject* Shown : State.StatusBar.AbortAction->associatedObjects())
            if (auto* Control = qobject_cast<QWidget*>(Shown); Usable(Control))
                return Control;
    } else if (DialogActive()) {
        auto* Cancel = State.Dialog->findChild<QWidget*>(QStringLiteral("btnCancel"));
        if (Usable(Cancel))
            return Cancel;
    }
    return nullptr;
}

// Events run first, so a Cancel click still waiting in the queue sets the flag before it is read.
bool InfoCancelled() {
    InfoRefresh();
    return State.CancelRequest || State.CancelForClose;
}

bool InfoRunCancelled() {
    // The close's cancel also reaches an operation that shows no display of its own.
    return (InfoIsActive() || State.CancelForClose) && InfoCancelled();
}

void InfoRequestCancel() {
    InfoDlgRequestCancel();
}

void InfoDlgRequestCancel() {
    State.CancelRequest = true;
}

void InfoClearCancel() {
    State.CancelRequest = false;
}

void InfoSetCancelForClose(bool On) {
    State.CancelForClose = On;
}

bool InfoWaitMs(int64_t Ms, bool CheckCancel, bool LogWait) {
    return InfoWaitMs(Ms, CheckCancel, LogWait, {});
}

// Returns true when a cancel was seen or EndWhen became true; otherwise it waits out Ms.
bool InfoWaitMs(int64_t Ms, bool CheckCancel, bool LogWait, const std::function<bool()>& EndWhen) {
    const int64_t Start = GetTickCount();
    const bool Active = InfoIsActive();
    // A long wait shows a countdown: for Ms 3000 the maximum becomes 3000, and each step adds the
    // milliseconds it really took.
    const bool OwnProgress = Ms >= cOwnProgressWaitMs && Active;
    int SavedMax = 0;
    int SavedPosition = 0;
    int64_t Step = Ms;
    if (OwnProgress) {
        Step = cWaitStepMs;
        SavedMax = InfoGetProgressMax();
        SavedPosition = InfoGetProgress();
        InfoSetProgressMax(static_cast<int>(std::min<int64_t>(Ms, INT32_MAX)));
        InfoSetProgress(1);
    } else if ((Active && CheckCancel) || EndWhen) {
        Step = cWaitStepMs;
    }
    if (LogWait && LogIsOn()) {
        LogAddBlue("Waiting:");
        LogAddLnFuchsia(FormatStr("%d ms", {Ms}));
    }

    bool Cancelled = false;
    int64_t Left = Ms;
    do {
        const int64_t StepStart = GetTickCount();
        // The last step sleeps only what is left, so the wait lasts as long as asked; at least
        // a millisecond a step, so a wait of nothing does not spin.
        SleepMs(static_cast<int>(std::clamp<int64_t>(std::min(Step, Left), 1, INT32_MAX)));
        // Cancel is checked only with a display open. InfoCancelled also runs the GUI's events.
        if (Active) {
            Cancelled = CheckCancel && InfoCancelled();
            InfoAddProgress(static_cast<int>(GetTickCount() - StepStart));
        }
        Cancelled = Cancelled || (EndWhen && EndWhen());
        // Measured from Start, so the time spent refreshing counts toward the wait.
        Left = Ms - (GetTickCount() - Start);
    } while (!Cancelled && Left > 0);

    // Puts back the caller's own maximum and position.
    if (OwnProgress) {
        InfoSetProgressMax(SavedMax);
        InfoSetProgress(SavedPosition);
    }
    InfoRefresh();
    return Cancelled;
}

// With the dialog open, events run before its form is painted; otherwise the main window is
// painted first.
void InfoRefresh() {
    if (InfoDisabled)
        return;
    QWidget* DialogForm = DialogActive() ? State.Dialog->parentWidget() : nullptr;
    if (DialogForm) {
        ProcessMessages();
        ProcessFormPaint(DialogForm);
    } else {
        ProcessFormPaint(MainForm());
        ProcessMessages();
    }
}
