#pragma once

// The only way the program asks the user something or tells a result in a modal box. Every box
// goes through a back end: the program shows Qt's standard dialogs, tests install a responder
// that records the texts and answers for the user.

#include <QString>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>

class QMessageBox;

// Numeric values as the dialog vocabulary defines them.
enum class TMsgDlgType : uint8_t {
    mtWarning = 0,
    mtError = 1,
    mtInformation = 2,
    mtConfirmation = 3,
    mtCustom = 4,
};

enum class TMsgDlgBtn : uint8_t {
    mbYes = 0,
    mbNo = 1,
    mbOK = 2,
    mbCancel = 3,
    mbAbort = 4,
    mbRetry = 5,
    mbIgnore = 6,
    mbAll = 7,
    mbNoToAll = 8,
    mbYesToAll = 9,
    mbHelp = 10,
    mbClose = 11,
};

class TMsgDlgButtons {
  public:
    TMsgDlgButtons(std::initializer_list<TMsgDlgBtn> Buttons);
    bool Contains(TMsgDlgBtn Button) const;
    bool operator==(const TMsgDlgButtons&) const = default;

  private:
    uint16_t FBits = 0;
};

// The modal result of a box: which button closed it.
using TModalResult = int32_t;
inline constexpr TModalResult mrNone = 0;
inline constexpr TModalResult mrOk = 1;
inline constexpr TModalResult mrCancel = 2;
inline constexpr TModalResult mrAbort = 3;
inline constexpr TModalResult mrRetry = 4;
inline constexpr TModalResult mrIgnore = 5;
inline constexpr TModalResult mrYes = 6;
inline constexpr TModalResult mrNo = 7;
inline constexpr TModalResult mrClose = 8;
inline constexpr TModalResult mrHelp = 9;
inline constexpr TModalResult mrAll = 12;
inline constexpr TModalResult mrNoToAll = 13;
inline constexpr TModalResult mrYesToAll = 14;

TModalResult ModalResultOf(TMsgDlgBtn Button);

// The button whose answer closing the box (Escape or the window's close button) stands for: the
// first of Cancel, No, Ignore, Close and OK that the box has. A box without any of them cannot be
// closed without choosing; Cancel stands for it.
TMsgDlgBtn EscapeButtonOf(const TMsgDlgButtons& Buttons);

using TModalResultProc = std::function<void(TModalResult)>;

struct TMsgBoxRequest {
    QString Msg;
    TMsgDlgType Kind;
    TMsgDlgButtons Buttons;
    TMsgDlgBtn Default;
};

// Shows the boxes. ShowMessageBox blocks until the box is closed and returns its modal result.
// ShowInputBox returns false when the user cancelled or no modal dialog can be shown; Value then
// stays unchanged.
class IMsgDialogBackEnd {
  public:
    virtual ~IMsgDialogBackEnd() = default;
    virtual TModalResult ShowMessageBox(const TMsgBoxRequest& Request) = 0;
    virtual bool ShowInputBox(const QString& Caption, const QString& Prompt, QString& Value) = 0;
};

// Installs a back end (not owned) and returns the one it replaces; nullptr stands for Qt's
// dialogs both ways.
IMsgDialogBackEnd* SetMsgDialogBackEnd(IMsgDialogBackEnd* BackEnd);

// Qt's standard dialogs, the program's back end.
class TQtMsgDialogBackEnd : public IMsgDialogBackEnd {
  public:
    TModalResult ShowMessageBox(const TMsgBoxRequest& Request) override;
    bool ShowInputBox(const QString& Caption, const QString& Prompt, QString& Value) override;
};

// The box as the Qt back end shows it, with its buttons, default and escape answer set; exposed so
// tests can check a real box of each kind.
std::unique_ptr<QMessageBox> BuildMessageBox(const TMsgBoxRequest& Request);
// The modal result of a box built by BuildMessageBox after it closed.
TModalResult ModalResultOfBox(const QMessageBox& Box);

TModalResult MsgDlg(const QString& Msg, TMsgDlgType Kind, const TMsgDlgButtons& Buttons,
                    TMsgDlgBtn Default, const TModalResultProc& Completion = {});

void ShowErrorMsg(const QString& Msg);
void ShowWarningMsg(const QString& Msg);
void ShowInfoMsg(const QString& Msg);
// Every question names its default: the answer Enter gives must be the caller's choice, and No
// (or Cancel) wherever Yes destroys something.
bool MsgDlgConfirmYesNo(const QString& Msg, TMsgDlgBtn Default,
                        const TModalResultProc& Completion = {});
bool MsgDlgWarningYesNo(const QString& Msg, TMsgDlgBtn Default,
                        const TModalResultProc& Completion = {});
bool MsgDlgConfirmOkCancel(const QString& Msg, TMsgDlgBtn Default,
                           const TModalResultProc& Completion = {});
bool MsgDlgAbortIgnore(const QString& Msg, TMsgDlgBtn Default = TMsgDlgBtn::mbAbort,
                       const TModalResultProc& Completion = {});
// Shows Msg, an empty line and "Operation aborted" in an error box, then leaves by EAbort.
[[noreturn]] void ShowErrorAndAbort(const QString& Msg);
bool InputQueryDlg(const QString& Caption, const QString& Prompt, QString& Value);
// A message or input box waits for its answer.
bool MsgDlgShowing();
