#pragma once

// The question before an interactive flash writes an image: the target, the image, an optional
// warning, Yes or No. A severe warning leaves only No.

#include "foundation/feedback/frame_dialog.h"

class QLabel;
class QPushButton;

class TfraConfirmFlash : public TModalResultFrame {
  public:
    explicit TfraConfirmFlash(QWidget* Owner = nullptr);

    void Init(const QString& ASevereWarning, const QString& AWarning,
              const QString& AConfirmFlashMsg, const QString& AFlashToInfo,
              const QString& AFlashToDetail);
    // Fits the host form to the content and centres it over the main window.
    void FitToContent();

    QLabel* lblWarningTitle;
    QLabel* lbSevereWarning;
    QLabel* lblWarning;
    QLabel* lblInfo;
    QLabel* lblFlashTo;
    QLabel* lblFlashTo2;
    QWidget* pnlBottomButtons;
    QPushButton* btnYes;
    QPushButton* btnNo;
    QPushButton* bntSaveScreenshot;

  private:
    void btnYesClick();
    void btnNoClick();
};

// True when the user answered Yes.
bool ShowConfirmFlash(const QString& ASevereWarning, const QString& AWarning,
                      const QString& AConfirmFlashMsg, const QString& AFlashToInfo,
                      const QString& AFlashToDetail);
