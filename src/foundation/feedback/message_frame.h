#pragma once

// A message box built as a frame, shown through the frame dialogs: an icon for the kind, the
// message and up to eight buttons, with the vocabulary of the message boxes. The caller puts
// the text into lblMsg and sizes the dialog from ButtonsWidth.

#include "foundation/feedback/frame_dialog.h"

#include <cstdint>

class QLabel;
class QPushButton;

class TfraMyMsgDlg : public TModalResultFrame {
  public:
    static constexpr int cIconSize = 64;
    static constexpr int cButtonWidth = 80;
    static constexpr int cButtonRightMargin = 8;

    explicit TfraMyMsgDlg(QWidget* Owner = nullptr);

    TMsgDlgType DialogType() const { return FDialogType; }
    void SetDialogType(TMsgDlgType Value);
    // Shows the buttons of the set; buttons outside it keep their state.
    const TMsgDlgButtons& Buttons() const { return FButtons; }
    void SetButtons(const TMsgDlgButtons& Value);
    int32_t ButtonsWidth() const { return FButtonsWidth; }
    TMsgDlgBtn DefaultButton() const { return FDefaultButton; }
    void SetDefaultButton(TMsgDlgBtn Value) { FDefaultButton = Value; }

    QLabel* lblMsg;

  private:
    QPushButton* AddButton(const QString& Name, const QString& Caption, TModalResult Result);

    QWidget* lytBottom;
    QPushButton* btnYes;
    QPushButton* btnNo;
    QPushButton* btnOK;
    QPushButton* btnCancel;
    QPushButton* btnAbort;
    QPushButton* btnIgnore;
    QPushButton* btnRetry;
    QPushButton* btnClose;
    QLabel* imgConfirmation;
    QLabel* imgInformation;
    QLabel* imgError;
    QLabel* imgWarning;

    TMsgDlgType FDialogType = TMsgDlgType::mtWarning;
    TMsgDlgButtons FButtons{};
    int32_t FButtonsWidth = 0;
    TMsgDlgBtn FDefaultButton = TMsgDlgBtn::mbOK;
};
