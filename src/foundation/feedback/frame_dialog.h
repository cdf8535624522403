#pragma once

// Every dialog other than the message boxes and the file choosers is a frame (a QWidget) shown
// in a host form: modally with ShowModalDlg, or as the one non-modal dialog with
// ShowNonModalDlg / EndNonModalDlg.

#include "foundation/feedback/msg_dialogs.h"

#include <QDialog>
#include <QPointer>

#include <functional>

// May refuse a close by setting CanClose to false.
using TOnCloseProc = std::function<void(bool& CanClose)>;
using TNotifyEvent = std::function<void(QObject* Sender)>;
// Sees every key pressed in the dialog first (Key is Qt's key code). IsDialog tells whether the
// dialog treats the key as its own (Escape, Enter, Tab); a callback that changes the flag takes
// the key for itself.
using TOnKeyPreviewProc =
    std::function<void(int Key, QChar KeyChar, Qt::KeyboardModifiers Shift, bool& IsDialog)>;

// The owner the dialogs' callers create their frames with. Nothing assigns it, so frames are
// created without one and die with their host form; a caller that sets it frees its frames
// itself after ShowModalDlg.
extern QWidget* FrameOwner;

class TfrmModalDlg : public QDialog {
    Q_OBJECT
  public:
    static constexpr int cDesignWidth = 640;
    static constexpr int cDesignHeight = 480;

    explicit TfrmModalDlg(QWidget* AOwner);
    ~TfrmModalDlg() override;

    void InsertFrame(QWidget* Frame);
    void SetCallbacks(TNotifyEvent OnShowProc, TOnCloseProc OnCloseProc,
                      TOnKeyPreviewProc OnKeyPreview);
    // Closes the form; its close callback is removed first, so nothing can refuse.
    void CloseDialog();

    QWidget* Frame() const { return FFrame; }
    // The initial outer position and size, set by InsertFrame.
    int InitLeft = 0;
    int InitTop = 0;
    int InitWidth() const { return FInitWidth; }
    int InitHeight() const { return FInitHeight; }

    // Every way of ending the dialog (a modal result set by the frame, the close button,
    // Escape) passes the close query here.
    void done(int Result) override;
    void reject() override;

  protected:
    void showEvent(QShowEvent* Event) override;
    bool event(QEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

  private:
    void FormCloseQuery(bool& CanClose);
    void FormShow();
    void FormActivate();
    void FirstAppearance(bool KeepPosition);
    void SetInitialBounds();
    bool OwnerHasComponent(const QString& Name) const;
    bool IsPreviewTarget(QObject* Watched) const;

    QPointer<QWidget> FFrame;
    // The owner a frame created with FrameOwner goes back to when the form is freed.
    QPointer<QWidget> FFrameOwner;
    TOnCloseProc FOnCloseProc;
    TNotifyEvent FOnShowProc;
    TOnKeyPreviewProc FOnKeyPreview;
    bool FFirstActivated = false;
    int FInitWidth = 0;
    int FInitHeight = 0;
    // The client size the form opens with: the frame's, or the design size without a frame.
    QSize FFrameSize{cDesignWidth, cDesignHeight};
    bool FKeyPreviewInstalled = false;
};

// Shows AFrame in a new host form owned by AOwner (nullptr: the application) and waits until it
// closes. The host and the frame it owns are freed only when the GUI next processes its events,
// so the caller reads the frame's results right after the call.
TModalResult ShowModalDlg(QWidget* AOwner, QWidget* AFrame, bool StayOnTop = false,
                          const TNotifyEvent& OnShowProc = {}, const TOnCloseProc& OnCloseProc = {},
                          const TOnKeyPreviewProc& OnKeyPreview = {}, bool Maximizable = false);
// Shows AFrame as the one non-modal dialog (closing the one open before) and returns at once.
bool ShowNonModalDlg(QWidget* AOwner, QWidget* AFrame, const QString& Caption,
                     const TNotifyEvent& OnShowProc = {}, const TOnCloseProc& OnCloseProc = {},
                     const TOnKeyPreviewProc& OnKeyPreview = {});
// Closes the non-modal dialog regardless of its close callback; true when one was open.
bool EndNonModalDlg();
// The open non-modal host form, or nullptr.
TfrmModalDlg* NonModalDlg();
// Ends the dialog of a frame that sits in an in-window panel; the main window has none, so
// there is nothing to end.
bool EndModalDlg();

// Sets the modal result of the host form a frame sits in, which closes a modally shown form
// (through its close query). False when the frame sits in no form.
bool SetHostModalResult(QWidget* Frame, TModalResult Value);

// A frame whose buttons end its host form: it keeps the modal result it chose.
class TModalResultFrame : public QWidget {
  public:
    using QWidget::QWidget;

    TModalResult ModalResult() const { return FModalResult; }
    // Keeps the result and ends the host form with it (SetHostModalResult); mrNone keeps the
    // dialog open.
    void SetModalResult(TModalResult Value);

  private:
    TModalResult FModalResult = mrNone;
};
