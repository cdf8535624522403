#pragma once

// The about box: which program and version runs and under which terms.

#include "foundation/feedback/msg_dialogs.h"

#include <QWidget>

class QLabel;
class QPushButton;

class TfraAbout : public QWidget {
  public:
    static constexpr int cFrameWidth = 590;
    static constexpr int cFrameHeight = 226;

    // Abandons the creation with the silent abort when the program's identity is not set.
    explicit TfraAbout(QWidget* Owner = nullptr);

    TModalResult ModalResult() const { return FModalResult; }
    void SetModalResult(TModalResult Value);

  private:
    void btnOKClick();

    QLabel* imgIcon;
    QLabel* lblProductName;
    QLabel* lblVersion;
    QPushButton* btnOK;
    TModalResult FModalResult = mrNone;
};

// Shows the about box modally.
void ShowAbout();
