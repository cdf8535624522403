#pragma once

// The progress and info display of long operations on the GUI thread: what a loop is doing, how
// far it is, and whether the user wants it to stop. Two back ends: the main window's status bar
// (its progress bar, status text and Abort action, registered by the main window) and a small
// non-modal dialog. The calls that change the display or ask for a cancel let the GUI process
// its pending events, which keeps the window responsive and brings Cancel clicks to the loop.
//
// A long operation keeps what ShowInfo returned and passes it to CloseInfo; an inner operation
// whose ShowInfo returns false leaves the outer display alone:
//   const bool Opened = ShowInfo(Size, "Reading...", TInfoMode::_progressCancel);
//   ... InfoSetProgress(Done); if (InfoCancelled()) break; ...
//   CloseInfo(Opened);

#include "foundation/feedback/info_frame.h"

#include <QString>

#include <cstdint>
#include <functional>

class QAction;
class QObject;
class QProgressBar;
class QWidget;

// The main window's procedure that shows a text in its status line.
using TSetTextMethod = std::function<void(const QString& Value)>;

// While set, ShowInfo opens nothing and InfoRefresh does nothing. The main window sets it when it
// closes with an interface still connected.
extern bool InfoDisabled;

// Called when the status-bar display has closed: the operation's texts are stale from then on.
using TInfoClosedProc = std::function<void()>;

// The main window's status-bar items; the status bar serves as the display only when the first
// three are registered.
void RegisterStatusBarInfo(QProgressBar* ProgressBar, TSetTextMethod SetText, QAction* AbortAction,
                           TInfoClosedProc OnClosed = {});
// The user's choice of progress dialogs instead of the status bar.
void SetUseLegacyInfoDlg(bool Value);
bool GetUseLegacyInfoDlg();

// Opens a display; true only when this call opened it.
bool ShowInfo(int Max, const QString& Text, TInfoMode Mode = TInfoMode::_waiting, bool Show = true,
              bool UseStatusBar = true);
// Closes the display when Opened (the result of the matching ShowInfo) is true.
void CloseInfo(bool Opened);

// Closes the display a ShowInfo opened at the end of the scope, also when an error or the silent
// abort leaves it; Close does it earlier.
class TInfoScope {
  public:
    explicit TInfoScope(bool Opened) : FOpened(Opened) {}
    ~TInfoScope() { Close(); }
    TInfoScope(const TInfoScope&) = delete;
    TInfoScope& operator=(const TInfoScope&) = delete;
    void Close() {
        CloseInfo(FOpened);
        FOpened = false;
    }

  private:
    bool FOpened;
};
bool InfoIsActive();

void InfoSetText(const QString& Text);
QString InfoGetText();
// Prefixes the status-bar text from the next text on, and titles the next dialog.
void InfoSetCaption(const QString& Caption);
void InfoSetProgressMax(int Max);
int InfoGetProgressMax();
void InfoSetProgress(int Position);
int InfoGetProgress();
void InfoAddProgress(int Steps);
TInfoMode InfoGetMode();
void InfoSetMode(TInfoMode Mode);

// Whether Object is (or lies inside) the open display's Cancel: the status bar's Abort action
// and what shows it, or the progress dialog.
bool InfoIsCancelControl(const QObject* Object);
// The control that presses the open display's Cancel while it can be pressed (the status bar's
// Abort button, the dialog's Cancel button); none otherwise.
QWidget* InfoCancelWidget();

// Lets pending clicks through, then tells whether the user asked to cancel.
bool InfoCancelled();
// InfoCancelled with a display open, or the window closing: the running operation is to stop.
bool InfoRunCancelled();
void InfoRequestCancel();
// The main window's Abort action calls this after showing "Canceled" in its status bar.
void InfoDlgRequestCancel();
void InfoClearCancel();
// While On (the main window is closing), every operation that asks for a cancel is told to stop,
// also one that opens its display only later.
void InfoSetCancelForClose(bool On);

// Waits Ms milliseconds; true when the wait ended because the user cancelled. With a display
// open the GUI keeps running and the display advances by the time waited.
bool InfoWaitMs(int64_t Ms, bool CheckCancel, bool LogWait);
// The same wait, also ended (true) as soon as EndWhen answers true; it is asked at every step.
bool InfoWaitMs(int64_t Ms, bool CheckCancel, bool LogWait, const std::function<bool()>& EndWhen);
void InfoRefresh();
