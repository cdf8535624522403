#pragma once

// Answers the program's message and input boxes for a test and records what they showed. While an
// instance lives it is the message-box back end. Answers are taken in the order they were queued;
// a box with no queued answer gets its default button (as if Enter were pressed), an input box
// with no queued answer is confirmed unchanged.

#include "foundation/feedback/msg_dialogs.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <deque>
#include <functional>
#include <optional>
#include <vector>

class TScriptedMsgDialogs : public IMsgDialogBackEnd {
  public:
    struct TInputAnswer {
        bool Confirm;
        QString Text;
    };
    struct TShownInput {
        QString Caption;
        QString Prompt;
        QString Value;  // the value the box started with
    };

    TScriptedMsgDialogs() : FPrevious(SetMsgDialogBackEnd(this)) {}
    ~TScriptedMsgDialogs() override { SetMsgDialogBackEnd(FPrevious); }
    TScriptedMsgDialogs(const TScriptedMsgDialogs&) = delete;
    TScriptedMsgDialogs& operator=(const TScriptedMsgDialogs&) = delete;

    // The next box is answered with this button.
    void Press(TMsgDlgBtn Button) { FAnswers.push_back(Button); }
    // The next box is closed with Escape or the window's close button.
    void Close() { FAnswers.push_back(std::nullopt); }
    void AnswerInput(bool Confirm, const QString& Text = {}) {
        FInputAnswers.push_back({Confirm, Text});
    }

    TModalResult ShowMessageBox(const TMsgBoxRequest& Request) override {
        Boxes.push_back(Request);
        if (OnShow)
            OnShow(Request);
        if (FAnswers.empty())
            return ModalResultOf(Request.Default);
        const std::optional<TMsgDlgBtn> Answer = FAnswers.front();
        FAnswers.pop_front();
        if (!Answer)
            return ModalResultOf(EscapeButtonOf(Request.Buttons));
        if (!Request.Buttons.Contains(*Answer)) {
            ADD_FAILURE() << "scripted answer is not a button of the box: "
                          << Request.Msg.toStdString();
            return mrCancel;
        }
        return ModalResultOf(*Answer);
    }

    bool ShowInputBox(const QString& Caption, const QString& Prompt, QString& Value) override {
        Inputs.push_back({Caption, Prompt, Value});
        if (FInputAnswers.empty())
            return true;
        const TInputAnswer Answer = FInputAnswers.front();
        FInputAnswers.pop_front();
        if (Answer.Confirm)
            Value = Answer.Text;
        return Answer.Confirm;
    }

    // The texts of every message box shown so far, in order.
    QStringList Texts() const {
        QStringList Result;
        for (const TMsgBoxRequest& Box : Boxes)
            Result << Box.Msg;
        return Result;
    }

    // True when every queued answer has been used.
    bool AllAnswered() const { return FAnswers.empty() && FInputAnswers.empty(); }

    std::vector<TMsgBoxRequest> Boxes;
    // Called as each message box comes up, to look at what stands behind it.
    std::function<void(const TMsgBoxRequest&)> OnShow;
    std::vector<TShownInput> Inputs;

  private:
    IMsgDialogBackEnd* FPrevious;
    std::deque<std::optional<TMsgDlgBtn>> FAnswers;
    std::deque<TInputAnswer> FInputAnswers;
};
