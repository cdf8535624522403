#pragma once

// The page-range dialog: the user picks the first and the last flash page of a range, and sees
// the flash address at which each starts. The chosen pages go back to the caller only when the
// dialog ends with OK.

#include "foundation/feedback/frame_dialog.h"

#include <cstdint>

class QLabel;
class QPushButton;
class QSpinBox;

class TfraErasePage : public TModalResultFrame {
  public:
    static constexpr int cFrameWidth = 296;
    static constexpr int cFrameHeight = 198;
    // Page numbers are single bytes.
    static constexpr int cMaxPage = 255;

    explicit TfraErasePage(QWidget* Owner = nullptr);

    // Shows the caller's pages; OK writes the chosen ones back into them.
    void Init(uint8_t& FirstPage, uint8_t& LastPage, int32_t FlashPageSize);

  private:
    void speFirstPageChange();
    void speLastPageChange();
    void btnOKClick();
    void btnAbortClick();
    void bntSaveScreenshotClick();
    QString PageAddress(const QSpinBox* Page) const;

    QWidget* Bevel1;
    QPushButton* btnOK;
    QPushButton* btnAbort;
    QLabel* lblFirstPage;
    QLabel* lblLastPage;
    QLabel* lblFirstAddress;
    QLabel* lblLastAddress;
    QSpinBox* speFirstPage;
    QSpinBox* speLastPage;
    QPushButton* bntSaveScreenshot;

    int32_t FFlashPageSize = 0;
    uint8_t* FpFirstPage = nullptr;
    uint8_t* FpLastPage = nullptr;
};
