#pragma once

// Small controls of the main window's bottom bars that tell more than Qt's own: a combo box that
// reports its list opening and closing and its resizing, and a progress bar that draws its short
// hint over itself.

#include <QComboBox>
#include <QProgressBar>

#include <cstdint>
#include <functional>

class TPopupComboBox : public QComboBox {
  public:
    using QComboBox::QComboBox;

    std::function<void()> OnPopup;
    std::function<void()> OnClosePopup;
    // After every change of size, for what sits over the combo.
    std::function<void()> OnResize;

    bool DroppedDown() const { return FDroppedDown; }
    void showPopup() override;
    void hidePopup() override;

  protected:
    void resizeEvent(QResizeEvent* Event) override;

  private:
    bool FDroppedDown = false;
};

// The progress display puts a short text such as the percentage into the bar's hint; the bar
// shows it centred over itself in black.
class THintProgressBar : public QProgressBar {
  public:
    using QProgressBar::QProgressBar;

  protected:
    void paintEvent(QPaintEvent* Event) override;
};

class QToolButton;

// The button's caption in an ARGB colour; 0 gives the style's own colour back.
void SetButtonTextColor(QToolButton* Button, uint32_t Color);
