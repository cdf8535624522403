#include "foundation/feedback/frame_dialog.h"

#include "foundation/feedback/guarded_application.h"

#include "foundation/feedback/main_form.h"
#include "foundation/store/app_paths.h"
#include "foundation/util/stop_watch.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QVBoxLayout>

QWidget* FrameOwner = nullptr;

namespace {

// Opening and ending a non-modal dialog lets the GUI catch up this many times, so the dialog
// is painted (or gone) before the caller's loop continues.
constexpr int cSettleMessageRounds = 3;

const QColor cFormBackground(0xFF, 0xFF, 0xFF, 0xFF);

QPointer<TfrmModalDlg> CurrentNonModalDlg;

void SettleMessages() {
    for (int I = 0; I < cSettleMessageRounds; ++I)
        ProcessMessages();
}

bool IsDialogKey(int Key) {
    return Key == Qt::Key_Escape || Key == Qt::Key_Return || Key == Qt::Key_Enter ||
           Key == Qt::Key_Tab || Key == Qt::Key_Backtab;
}

// The outer rectangle dialogs are centred over: the main window, or the screen without one.
QRect CentreArea() {
    if (QWidget* Main = MainForm())
        return Main->frameGeometry();
    if (QScreen* Screen = QGuiApplication::primaryScreen())
        return Screen->availableGeometry();
    return {};
}

}  // namespace

TfrmModalDlg::TfrmModalDlg(QWidget* AOwner) : QDialog(AOwner) {
    setObjectName("FormModalDlg");
    resize(cDesignWidth, cDesignHeight);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    QPalette Palette = palette();
    Palette.setColor(QPalette::Window, cFormBackground);
    setPalette(Palette);
    setAutoFillBackground(true);
    // A host form frees itself (and the frame it owns) after it has closed; later, not at once,
    // so the caller of a modal dialog can still read the frame.
    connect(this, &QDialog::finished, this, &QObject::deleteLater);
}

TfrmModalDlg::~TfrmModalDlg() {
    if (FFrame && FFrameOwner) {
        FFrame->hide();
        FFrame->setParent(FFrameOwner);
    }
}

void TfrmModalDlg::InsertFrame(QWidget* Frame) {
    FFrame = Frame;
    if (!Frame)
        return;
    // A widget has one parent: a frame created with an owner moves into the form for its
    // showing and goes back to the owner when the form is freed.
    if (Frame->parentWidget() && Frame->parentWidget() != this)
        FFrameOwner = Frame->parentWidget();
    Frame->setParent(this);

    setWindowTitle(Frame->objectName().replace('_', ' '));

    QString FormName = "Form" + Frame->objectName();
    while (FormName == objectName() || OwnerHasComponent(FormName))
        FormName += "_";
    setObjectName(FormName);

    FFrameSize = Frame->size();
    SetInitialBounds();

    if (!NeedLinuxElementaryFix) {
        auto* Layout = new QVBoxLayout(this);
        Layout->setContentsMargins(0, 0, 0, 0);
        Layout->setSpacing(0);
        Layout->addWidget(Frame);
    } else {
        Frame->move(0, 0);
    }
    Frame->show();
}

void TfrmModalDlg::SetCallbacks(TNotifyEvent OnShowProc, TOnCloseProc OnCloseProc,
                                TOnKeyPreviewProc OnKeyPreview) {
    FOnShowProc = std::move(OnShowProc);
    FOnCloseProc = std::move(OnCloseProc);
    FOnKeyPreview = std::move(OnKeyPreview);
    // Key preview means seeing keys before the focused control does, so the form watches the
    // application's key events (only while it has a callback for them).
    if (FOnKeyPreview && !FKeyPreviewInstalled)
        qApp->installEventFilter(this);
    if (!FOnKeyPreview && FKeyPreviewInstalled)
        qApp->removeEventFilter(this);
    FKeyPreviewInstalled = static_cast<bool>(FOnKeyPreview);
}

void TfrmModalDlg::CloseDialog() {
    FOnCloseProc = nullptr;
    done(mrCancel);
}

void TfrmModalDlg::done(int Result) {
    bool CanClose = true;
    FormCloseQuery(CanClose);
    if (!CanClose)
        return;
    QDialog::done(Result);
}

// The close button and Escape both end up here; they mean Cancel.
void TfrmModalDlg::reject() {
    done(mrCancel);
}

void TfrmModalDlg::FormCloseQuery(bool& CanClose) {
    CanClose = true;
    if (FOnCloseProc)
        RunGuarded([&] { FOnCloseProc(CanClose); });
}

void TfrmModalDlg::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    FormShow();
}

bool TfrmModalDlg::event(QEvent* Event) {
    const bool Result = QDialog::event(Event);
    if (Event->type() == QEvent::WindowActivate)
        FormActivate();
    return Result;
}

void TfrmModalDlg::FormShow() {
    if (!FFirstActivated)
        FirstAppearance(NeedLinuxElementaryFix);
}

void TfrmModalDlg::FormActivate() {
    if (!FFirstActivated)
        FirstAppearance(false);
}

void TfrmModalDlg::FirstAppearance(bool KeepPosition) {
    // Marked before the callback runs: a callback that lets the GUI process events would
    // otherwise see the activation that follows the show and run a second time.
    FFirstActivated = true;
    SetInitialBounds();
    if (!KeepPosition)
        move(InitLeft, InitTop);
    resize(FFrameSize);
    if (FOnShowProc)
        RunGuarded([this] { FOnShowProc(this); });
}

// The window border is known only once the native window exists, so the first appearance
// takes the bounds again.
void TfrmModalDlg::SetInitialBounds() {
    FInitWidth = FFrameSize.width() + frameGeometry().width() - width();
    FInitHeight = FFrameSize.height() + frameGeometry().height() - height();
    const QRect Area = CentreArea();
    InitLeft = Area.left() + (Area.width() - FInitWidth) / 2;
    InitTop = Area.top() + (Area.height() - FInitHeight) / 2;
}

bool TfrmModalDlg::OwnerHasComponent(const QString& Name) const {
    const QWidgetList Siblings =
        parentWidget() ? parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)
                       : QApplication::topLevelWidgets();
    for (const QWidget* Sibling : Siblings)
        if (Sibling != this && Sibling->objectName() == Name)
            return true;
    return false;
}

bool TfrmModalDlg::IsPreviewTarget(QObject* Watched) const {
    // A key event travels from the focused widget up through its parents; preview it once, at
    // the widget that gets it first.
    QWidget* Focus = focusWidget();
    return Watched == (Focus ? Focus : this) && isActiveWindow();
}

bool TfrmModalDlg::eventFilter(QObject* Watched, QEvent* Event) {
    if (Event->type() != QEvent::KeyPress || !FOnKeyPreview || !IsPreviewTarget(Watched))
        return false;
    const auto* Key = static_cast<QKeyEvent*>(Event);
    const bool WasDialogKey = IsDialogKey(Key->key());
    bool IsDialog = WasDialogKey;
    const QChar KeyChar = Key->text().isEmpty() ? QChar() : Key->text().front();
    RunGuarded([&] { FOnKeyPreview(Key->key(), KeyChar, Key->modifiers(), IsDialog); });
    return IsDialog != WasDialogKey;
}

TModalResult ShowModalDlg(QWidget* AOwner, QWidget* AFrame, bool StayOnTop,
                          const TNotifyEvent& OnShowProc, const TOnCloseProc& OnCloseProc,
                          const TOnKeyPreviewProc& OnKeyPreview, bool Maximizable) {
    auto* Form = new TfrmModalDlg(AOwner);
    Form->InsertFrame(AFrame);
    Form->SetCallbacks(OnShowProc, OnCloseProc, OnKeyPreview);
    Qt::WindowFlags Flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                            Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (Maximizable)
        Flags |= Qt::WindowMaximizeButtonHint;
    if (StayOnTop)
        Flags |= Qt::WindowStaysOnTopHint;
    Form->setWindowFlags(Flags);
    return Form->exec();
}

bool ShowNonModalDlg(QWidget* AOwner, QWidget* AFrame, const QString& Caption,
                     const TNotifyEvent& OnShowProc, const TOnCloseProc& OnCloseProc,
                     const TOnKeyPreviewProc& OnKeyPreview) {
    EndNonModalDlg();
    auto* Form = new TfrmModalDlg(AOwner);
    CurrentNonModalDlg = Form;
    Form->InsertFrame(AFrame);
    if (!Caption.isEmpty())
        Form->setWindowTitle(Caption);
    Form->SetCallbacks(OnShowProc, OnCloseProc, OnKeyPreview);
    Form->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowStaysOnTopHint);
    Form->show();
    SettleMessages();
    return true;
}

bool EndNonModalDlg() {
    const bool WasOpen = !CurrentNonModalDlg.isNull();
    if (WasOpen) {
        CurrentNonModalDlg->CloseDialog();
        CurrentNonModalDlg = nullptr;
    }
    if (QWidget* Main = MainForm()) {
        Main->raise();
        Main->activateWindow();
    }
    SettleMessages();
    return WasOpen;
}

TfrmModalDlg* NonModalDlg() {
    return CurrentNonModalDlg.data();
}

bool EndModalDlg() {
    return true;
}

void TModalResultFrame::SetModalResult(TModalResult Value) {
    FModalResult = Value;
    if (Value != mrNone)
        SetHostModalResult(this, Value);
}

bool SetHostModalResult(QWidget* Frame, TModalResult Value) {
    auto* Form = Frame ? qobject_cast<QDialog*>(Frame->parentWidget()) : nullptr;
    if (!Form)
        return false;
    Form->done(Value);
    return true;
}
