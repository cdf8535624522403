#pragma once

// Closing the main window while an operation runs, as a user does it: the close comes at a chosen
// moment of the operation, and every box is noted with whether the window was still behind it.

#include "common/scripted_msg_dialogs.h"
#include "foundation/feedback/msg_dialogs.h"

#include <QAction>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <utility>

// Answers the boxes through the fixture's scripted answers and notes whether the window was still
// shown behind each of them.
class TBoxesBehindWindow : public IMsgDialogBackEnd {
  public:
    TBoxesBehindWindow(TScriptedMsgDialogs& Answers, QWidget& Window)
        : FAnswers(Answers), FWindow(Window), FPrevious(SetMsgDialogBackEnd(this)) {}
    ~TBoxesBehindWindow() override { SetMsgDialogBackEnd(FPrevious); }
    TModalResult ShowMessageBox(const TMsgBoxRequest& Request) override {
        WindowGoneBehind += FWindow.isVisible() ? 0 : 1;
        return FAnswers.ShowMessageBox(Request);
    }
    bool ShowInputBox(const QString& Caption, const QString& Prompt, QString& Value) override {
        return FAnswers.ShowInputBox(Caption, Prompt, Value);
    }
    int WindowGoneBehind = 0;

  private:
    TScriptedMsgDialogs& FAnswers;
    QWidget& FWindow;
    IMsgDialogBackEnd* FPrevious;
};

// Closes the window from inside the first box whose text contains Text, as a close pressed just
// before the box came reaches the window while the box is up; notes whether the window was still
// shown when that box was answered.
class TCloseInBox : public IMsgDialogBackEnd {
  public:
    TCloseInBox(TScriptedMsgDialogs& Answers, QWidget& Window, QString Text)
        : FAnswers(Answers),
          FWindow(Window),
          FText(std::move(Text)),
          FPrevious(SetMsgDialogBackEnd(this)) {}
    ~TCloseInBox() override { SetMsgDialogBackEnd(FPrevious); }
    TModalResult ShowMessageBox(const TMsgBoxRequest& Request) override {
        const bool CloseHere = !Closed && Request.Msg.contains(FText);
        if (CloseHere) {
            Closed = true;
            FWindow.close();
        }
        const TModalResult Result = FAnswers.ShowMessageBox(Request);
        if (CloseHere)
            ShownWhenAnswered = FWindow.isVisible();
        return Result;
    }
    bool ShowInputBox(const QString& Caption, const QString& Prompt, QString& Value) override {
        return FAnswers.ShowInputBox(Caption, Prompt, Value);
    }
    bool Closed = false;
    bool ShownWhenAnswered = false;

  private:
    TScriptedMsgDialogs& FAnswers;
    QWidget& FWindow;
    QString FText;
    IMsgDialogBackEnd* FPrevious;
};

// Closes the window, answering its question with OK, once Written() is true.
class TCloseWhen {
  public:
    TCloseWhen(TScriptedMsgDialogs& Answers, QWidget& Window, std::function<bool()> Written) {
        FWatch.setInterval(1);
        QObject::connect(&FWatch, &QTimer::timeout, [this, &Answers, &Window, Written] {
            if (!Written())
                return;
            FWatch.stop();
            Answers.Press(TMsgDlgBtn::mbOK);
            FClosed = true;
            Window.close();
        });
        FWatch.start();
    }
    bool Closed() const { return FClosed; }

  private:
    QTimer FWatch;
    bool FClosed = false;
};

// Presses the window's Abort once Written() is true.
class TAbortWhen {
  public:
    TAbortWhen(QWidget& Window, std::function<bool()> Written) {
        FWatch.setInterval(1);
        QObject::connect(&FWatch, &QTimer::timeout, [this, &Window, Written] {
            if (!Written())
                return;
            FWatch.stop();
            Window.findChild<QAction*>("actAbort")->trigger();
            FAborted = true;
        });
        FWatch.start();
    }
    bool Aborted() const { return FAborted; }

  private:
    QTimer FWatch;
    bool FAborted = false;
};
