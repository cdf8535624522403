#pragma once

// The about box: which program and version runs and under which terms.

#include "foundation/feedback/frame_dialog.h"

class QLabel;
class QPushButton;

class TfraAbout : public TModalResultFrame {
  public:
    static constexpr int cFrameWidth = 590;
    static constexpr int cFrameHeight = 226;

    // Abandons the creation with the silent abort when the program's identity is not set.
    explicit TfraAbout(QWidget* Owner = nullptr);

  private:
    void btnOKClick();

    QLabel* imgIcon;
    QLabel* lblProductName;
    QLabel* lblVersion;
    QPushButton* btnOK;
};

// Shows the about box modally.
void ShowAbout();
