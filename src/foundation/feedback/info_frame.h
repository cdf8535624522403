#pragma once

// The progress display's dialog: a text, a progress bar, and a Cancel and a screenshot button.

#include <QWidget>

#include <cstdint>

class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;

// In the waiting modes the position cycles, in the progress modes it counts up to the maximum;
// the modes ending in Cancel let the user cancel.
enum class TInfoMode : uint8_t {
    _waiting = 0,
    _waitingCancel = 1,
    _progress = 2,
    _progressCancel = 3,
};

bool IsCancellableMode(TInfoMode Mode);
bool IsWaitingMode(TInfoMode Mode);

class TfraInfo : public QWidget {
  public:
    static constexpr int cFrameWidth = 420;
    static constexpr int cScrollLabelHeight = 225;
    static constexpr int cGaugeHeight = 20;
    static constexpr int cBottomHeight = 33;
    static constexpr int cLabelMargin = 10;

    explicit TfraInfo(QWidget* AOwner = nullptr);

    void Init(int Max, TInfoMode Mode, const QString& Text);
    void AddProgress(int Steps);
    // The close callback of its dialog: only CloseInfo ends the display.
    void DoOnClose(bool& CanClose);

    int MaxValue() const;
    void SetMaxValue(int Value);
    int Progress() const;
    void SetProgress(int Value);
    QString Info() const;
    void SetInfo(const QString& Value);
    TInfoMode Mode() const { return FInfoMode; }
    void SetMode(TInfoMode Value);

  private:
    void btnCancelClick();
    void bntSaveScreenshotClick();

    QWidget* pnlMain;
    QScrollArea* scbScrollLabel;
    QLabel* lblText;
    QLabel* lblEnd;
    QProgressBar* gauInfo;
    QWidget* pnlBottom;
    QPushButton* btnCancel;
    QPushButton* bntSaveScreenshot;
    TInfoMode FInfoMode = TInfoMode::_waiting;
};
