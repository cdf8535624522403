/*
 * Routes every message and input box through a replaceable back end, Qt's dialogs by default.
 * MsgDlg counts the box as showing while the back end waits, then hands the answer to a completion
 * callback or returns it. The Qt back end builds a QMessageBox from a table that maps each button
 * to its Qt button and modal result, stores that result on every added button as a property, and
 * reads it back from the clicked button after exec. Before a box opens, events already queued are
 * let through with input held back, so a pending close still reaches the window.
 */
#include "foundation/feedback/msg_dialogs.h"

#include "foundation/feedback/main_form.h"
#include "foundation/feedback/msg_box_fit.h"
#include "foundation/util/silent_abort.h"

#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

#include <array>
#include <optional>

namespace {

// ShowErrorAndAbort appends this after an empty line.
const QString sOperationAborted = QStringLiteral("Operation aborted");

// The order in which a box's buttons are tried for its escape answer.
constexpr std::array<TMsgDlgBtn, 5> EscapeCandidates = {TMsgDlgBtn::mbCancel, TMsgDlgBtn::mbNo,
                                                        TMsgDlgBtn::mbIgnore, TMsgDlgBtn::mbClose,
                                                        TMsgDlgBtn::mbOK};

// Dynamic property that carries each added button's modal result from AddButton to
// ModalResultOfBox.
const char* const ModalResultProperty = "ModalResult";

struct TButtonInfo {
    TMsgDlgBtn Button;
    QMessageBox::StandardButton QtButton;
    TModalResult Result;
};

// One row per button in the order of TMsgDlgBtn, which is also the order a box shows them in.
constexpr std::array<TButtonInfo, 12> ButtonInfos = {{
    {TMsgDlgBtn::mbYes, QMessageBox::Yes, mrYes},
    {TMsgDlgBtn::mbNo, QMessageBox::No, mrNo},
    {TMsgDlgBtn::mbOK, QMessageBox::Ok, mrOk},
    {TMsgDlgBtn::mbCancel, QMessageBox::Cancel, mrCancel},
    {TMsgDlgBtn::mbAbort, QMessageBox::Abort, mrAbort},
    {TMsgDlgBtn::mbRetry, QMessageBox::Retry, mrRetry},
    {TMsgDlgBtn::mbIgnore, QMessageBox::Ignore, mrIgnore},
    {TMsgDlgBtn::mbAll, QMessageBox::NoButton, mrAll},  // Qt has no plain "All": see AddButton
    {TMsgDlgBtn::mbNoToAll, QMessageBox::NoToAll, mrNoToAll},
    {TMsgDlgBtn::mbYesToAll, QMessageBox::YesToAll, mrYesToAll},
    {TMsgDlgBtn::mbHelp, QMessageBox::Help, mrHelp},
    {TMsgDlgBtn::mbClose, QMessageBox::Close, mrClose},
}};

// Row N must hold the button whose enum value is N, so ModalResultOf can index the table by the
// enum value; a reordered row or enum fails the build instead of giving a button another's result.
constexpr bool RowsFollowTheButtons() {
    for (size_t Index = 0; Index < ButtonInfos.size(); ++Index) {
        if (static_cast<size_t>(ButtonInfos[Index].Button) != Index)
            return false;
    }
    return true;
}
static_assert(RowsFollowTheButtons(), "a button row is out of place");

// The first candidate the set holds; none for a box such as {Yes, Abort}.
std::optional<TMsgDlgBtn> FindEscapeButton(const TMsgDlgButtons& Buttons) {
    for (const TMsgDlgBtn Button : EscapeCandidates)
        if (Buttons.Contains(Button))
            return Button;
    return std::nullopt;
}

QMessageBox::Icon IconOf(TMsgDlgType Kind) {
    switch (Kind) {
        case TMsgDlgType::mtWarning:
            return QMessageBox::Warning;
        case TMsgDlgType::mtError:
            return QMessageBox::Critical;
        case TMsgDlgType::mtInformation:
            return QMessageBox::Information;
        case TMsgDlgType::mtConfirmation:
            return QMessageBox::Question;
        case TMsgDlgType::mtCustom:
            return QMessageBox::NoIcon;
    }
    // Reached only for a value outside the listed kinds.
    return QMessageBox::NoIcon;
}

QString TitleOf(TMsgDlgType Kind) {
    switch (Kind) {
        case TMsgDlgType::mtWarning:
            return QStringLiteral("Warning");
        case TMsgDlgType::mtError:
            return QStringLiteral("Error");
        case TMsgDlgType::mtInformation:
            return QStringLiteral("Information");
        case TMsgDlgType::mtConfirmation:
            return QStringLiteral("Confirm");
        case TMsgDlgType::mtCustom:
            break;
    }
    // Custom boxes, and any unlisted kind, take the application name as title.
    return QApplication::applicationName();
}

// Qt has no standard "All" button, so it is added as a text button with the Yes role; either way
// the button carries its modal result.
QAbstractButton* AddButton(QMessageBox& Box, const TButtonInfo& Info) {
    QAbstractButton* Added = Info.Button == TMsgDlgBtn::mbAll
                                 ? Box.addButton(QStringLiteral("All"), QMessageBox::YesRole)
                                 : Box.addButton(Info.QtButton);
    Added->setProperty(ModalResultProperty, Info.Result);
    return Added;
}

// Only a QApplication can show widgets; under a plain QCoreApplication the back end answers Cancel
// or false without showing anything.
bool HasModalDialogs() {
    return qobject_cast<QApplication*>(QCoreApplication::instance());
}

// Holds back the user's input while it exists, as a modal box would.
class TInputHeldBack : public QObject {
  public:
    // A filter on the application object sees the events of every object; returning true for input
    // events drops them while this object lives.
    TInputHeldBack() { QCoreApplication::instance()->installEventFilter(this); }
    ~TInputHeldBack() override { QCoreApplication::instance()->removeEventFilter(this); }
    TInputHeldBack(const TInputHeldBack&) = delete;
    TInputHeldBack& operator=(const TInputHeldBack&) = delete;

  protected:
    bool eventFilter(QObject* /*Watched*/, QEvent* Event) override { return Event->isInputEvent(); }
};

// A close the user pressed while the program did not look at its events (the last step of a
// flash) would be dropped once a modal box blocks the window; let through now, it reaches the
// window, which carries it out after the box.
void DeliverPendingClose() {
    // Clicks and keys that arrive while the queue is processed are dropped, so none of them runs
    // before the box.
    const TInputHeldBack Held;
    QCoreApplication::processEvents();
}

// SetMsgDialogBackEnd falls back to this one when given nullptr.
TQtMsgDialogBackEnd QtBackEnd;
IMsgDialogBackEnd* CurrentBackEnd = &QtBackEnd;
// Boxes waiting for an answer, nested ones included; MsgDlgShowing reads it.
int BoxesShowing = 0;

// Counts a box for as long as it waits for its answer.
class TBoxShowing {
  public:
    TBoxShowing() { ++BoxesShowing; }
    ~TBoxShowing() { --BoxesShowing; }
    TBoxShowing(const TBoxShowing&) = delete;
    TBoxShowing& operator=(const TBoxShowing&) = delete;
};

}  // namespace

// Each button sets the bit at its enum value, so the twelve values fit in 16 bits and a repeated
// button sets its bit once: {Yes, No} gives bits 0 and 1, value 3.
TMsgDlgButtons::TMsgDlgButtons(std::initializer_list<TMsgDlgBtn> Buttons) {
    for (const TMsgDlgBtn Button : Buttons)
        FBits |= 1u << static_cast<unsigned>(Button);
}

bool TMsgDlgButtons::Contains(TMsgDlgBtn Button) const {
    return (FBits >> static_cast<unsigned>(Button)) & 1u;
}

TModalResult ModalResultOf(TMsgDlgBtn Button) {
    const auto Index = static_cast<size_t>(Button);
    // A value past the table gives mrNone.
    return Index < ButtonInfos.size() ? ButtonInfos[Index].Result : mrNone;
}

TMsgDlgBtn EscapeButtonOf(const TMsgDlgButtons& Buttons) {
    // Cancel when the box has none of the candidates.
    return FindEscapeButton(Buttons).value_or(TMsgDlgBtn::mbCancel);
}

IMsgDialogBackEnd* SetMsgDialogBackEnd(IMsgDialogBackEnd* BackEnd) {
    IMsgDialogBackEnd* Previous = CurrentBackEnd;
    CurrentBackEnd = BackEnd ? BackEnd : &QtBackEnd;
    // nullptr when Qt's back end was current, so passing the returned value back restores whatever
    // was installed before.
    return Previous == &QtBackEnd ? nullptr : Previous;
}

std::unique_ptr<QMessageBox> BuildMessageBox(const TMsgBoxRequest& Request) {
    // The parent is chosen when the box is built, from the modal dialog or main window of that
    // moment.
    auto Box = std::make_unique<QMessageBox>(DialogParent());
    Box->setIcon(IconOf(Request.Kind));
    Box->setWindowTitle(TitleOf(Request.Kind));
    // Texts carry device and file data: never let Qt read them as HTML.
    Box->setTextFormat(Qt::PlainText);
    Box->setText(Request.Msg);
    const std::optional<TMsgDlgBtn> Escape = FindEscapeButton(Request.Buttons);
    // Buttons are added in table order, whatever order the caller listed them in.
    for (const TButtonInfo& Info : ButtonInfos) {
        const TMsgDlgBtn Button = Info.Button;
        if (!Request.Buttons.Contains(Button))
            continue;
        QAbstractButton* Added = AddButton(*Box, Info);
        // A Default outside the box's buttons matches nothing here.
        if (Button == Request.Default)
            Box->setDefaultButton(qobject_cast<QPushButton*>(Added));
        // Qt chooses the escape button by role (Abort for Abort/Ignore): name it explicitly.
        if (Button == Escape)
            Box->setEscapeButton(Added);
    }
    // Fitting comes last because it measures the layout with icon, text and buttons in place.
    FitMessageBoxToScreen(*Box, Request.Msg);
    return Box;
}

TModalResult ModalResultOfBox(const QMessageBox& Box) {
    const QAbstractButton* Clicked = Box.clickedButton();
    // A box closed without any clicked button answers mrCancel.
    return Clicked ? Clicked->property(ModalResultProperty).toInt() : mrCancel;
}

TModalResult TQtMsgDialogBackEnd::ShowMessageBox(const TMsgBoxRequest& Request) {
    if (!HasModalDialogs())
        return mrCancel;
    // Done before the box exists, so its modality cannot swallow the pending close.
    DeliverPendingClose();
    const auto Box = BuildMessageBox(Request);
    Box->exec();
    return ModalResultOfBox(*Box);
}

bool TQtMsgDialogBackEnd::ShowInputBox(const QString& Caption, const QString& Prompt,
                                       QString& Value) {
    if (!HasModalDialogs())
        return false;
    bool Confirmed = false;
    // Value is the initial text and is replaced only when the user confirms.
    const QString Edited = QInputDialog::getText(DialogParent(), Caption, Prompt, QLineEdit::Normal,
                                                 Value, &Confirmed);
    if (Confirmed)
        Value = Edited;
    return Confirmed;
}

TModalResult MsgDlg(const QString& Msg, TMsgDlgType Kind, const TMsgDlgButtons& Buttons,
                    TMsgDlgBtn Default, const TModalResultProc& Completion) {
    // With a completion the answer goes only to the callback and the caller gets mrCancel, so the
    // Yes/No and OK/Cancel helpers then return false.
    TModalResult Result = mrCancel;
    TModalResult Chosen = mrCancel;
    {
        // Scoped so the count drops before the completion runs: a completion that asks
        // MsgDlgShowing sees this box closed.
        const TBoxShowing Showing;
        Chosen = CurrentBackEnd->ShowMessageBox({Msg, Kind, Buttons, Default});
    }
    if (Completion)
        Completion(Chosen);
    else
        Result = Chosen;
    return Result;
}

void ShowErrorMsg(const QString& Msg) {
    MsgDlg(Msg, TMsgDlgType::mtError, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
}

void ShowWarningMsg(const QString& Msg) {
    MsgDlg(Msg, TMsgDlgType::mtWarning, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
}

void ShowInfoMsg(const QString& Msg) {
    MsgDlg(Msg, TMsgDlgType::mtInformation, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
}

bool MsgDlgConfirmYesNo(const QString& Msg, TMsgDlgBtn Default,
                        const TModalResultProc& Completion) {
    return MsgDlg(Msg, TMsgDlgType::mtConfirmation, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}, Default,
                  Completion) == mrYes;
}

bool MsgDlgWarningYesNo(const QString& Msg, TMsgDlgBtn Default,
                        const TModalResultProc& Completion) {
    return MsgDlg(Msg, TMsgDlgType::mtWarning, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}, Default,
                  Completion) == mrYes;
}

bool MsgDlgConfirmOkCancel(const QString& Msg, TMsgDlgBtn Default,
                           const TModalResultProc& Completion) {
    return MsgDlg(Msg, TMsgDlgType::mtConfirmation, {TMsgDlgBtn::mbOK, TMsgDlgBtn::mbCancel},
                  Default, Completion) == mrOk;
}

bool MsgDlgAbortIgnore(const QString& Msg, TMsgDlgBtn Default, const TModalResultProc& Completion) {
    // Escape answers Ignore here (the first escape candidate the box has), so closing the box
    // returns false.
    return MsgDlg(Msg, TMsgDlgType::mtWarning, {TMsgDlgBtn::mbAbort, TMsgDlgBtn::mbIgnore}, Default,
                  Completion) == mrAbort;
}

void ShowErrorAndAbort(const QString& Msg) {
    // The error box shows the suffix; EAbort carries Msg without it.
    ShowErrorMsg(Msg + u'\n' + u'\n' + sOperationAborted);
    throw EAbort(Msg);
}

bool InputQueryDlg(const QString& Caption, const QString& Prompt, QString& Value) {
    // Counted for as long as the input box waits.
    const TBoxShowing Showing;
    return CurrentBackEnd->ShowInputBox(Caption, Prompt, Value);
}

bool MsgDlgShowing() {
    // True while any message or input box, nested included, waits for its answer.
    return BoxesShowing > 0;
}
