#pragma once

// The firmware chooser before an interactive flash or verify: it shows the target ESC, offers the
// revisions the firmware catalogue holds for the target's layout and lists the matching images.
// The user takes one (OK), asks for a HEX file from disk instead (Ignore) or cancels.

#include "foundation/feedback/frame_dialog.h"

#include <cstdint>

class QLabel;
class QListWidget;
class QPushButton;
class TDropDownComboBox;
class TFirmwareHexFiles;
class TVorlek;

// What ShowFlashAssistant answers besides a catalogue index.
inline constexpr int FlashAssistantCancelled = -1;
inline constexpr int FlashAssistantHexFile = -2;

class TfraFlashAssistant : public TModalResultFrame {
  public:
    explicit TfraFlashAssistant(QWidget* Owner = nullptr);

    // Fills the dialog for target ESC ATargetNum. A target that cannot be handled (unread,
    // erased, unknown or a prototype) gets an error box and ends the operation (EAbort).
    // ADeviceIDConnected 0 takes the MCU id of the target's settings. Both objects are only read
    // and must outlive the dialog.
    bool Init(const TFirmwareHexFiles& AFWHexFiles, int ADeviceIDConnected, const TVorlek& aVorlek,
              uint8_t ATargetNum, const QString& VorlekRevToPrefer, const QString& ATitle,
              bool VerifyOnly);
    // Refills every list and selection as Init leaves them.
    void UpdateControls();
    void FormShow();

    // The catalogue index OK took; -1 until then.
    int SelectedHexListIndex() const { return FSelectedHexListIndex; }

    QWidget* pnlTop;
    QWidget* pnlTopTop;
    QLabel* lblCurrentESC;
    QLabel* lblESCCurrent;
    QLabel* lblLayout;
    QLabel* lblNewTarget;
    TDropDownComboBox* cbbSelectESC;
    QLabel* lblType;
    TDropDownComboBox* cbbSelectESCMode;
    QLabel* lblRevsionStatic;
    QLabel* lblRev;
    TDropDownComboBox* cbbSelectVorlekRevision;
    QListWidget* lbBuildInHexFiles;
    QWidget* pnlBottom;
    QPushButton* btnOK;
    QPushButton* btnCancel;
    QPushButton* btnIgnore;
    QPushButton* bntSaveScreenshot;

  private:
    void RefuseUnusableTarget(const TVorlek& aVorlek, int ADeviceIDConnected);
    void ShowTarget();
    void SelectPreferredRevision();
    bool LayoutFilterActive() const;
    QString EntryLayout(int Index) const;

    void FillESCModeList();
    void FillESCList();
    void FillRevisionList();
    void FillHexFileList();

    void btnOKClick();
    void btnCancelClick();
    void btnIgnoreClick();
    void cbbSelectESCDropDown();
    void cbbSelectESCCloseUp();
    void cbbSelectESCModeDropDown();
    void cbbSelectVorlekRevisionDropDown();

    int FCurrentESCMode = -1;
    QString FCurrentVorlekRevision;
    QString FCurrentESCLayoutDescription;
    QString FCurrentESCDescriptionMode;
    QString FPreferFirmwareRev;
    // The newest revision of the revision filter, release or test build: what "Latest" lists.
    QString FLatestRevision;
    uint8_t FTargetNum = 0;
    QString FTitle;
    int FCurrentMCU_DeviceID = 0;
    // Layout entries of cbbSelectESC from this one on filter the lists.
    int FFirstESCEntryIndex = 0;
    int FSelectedHexListIndex = FlashAssistantCancelled;
    const TFirmwareHexFiles* FFWHexFiles = nullptr;
};

// Runs the chooser for target ESC ATargetNum (1..8) and answers the chosen catalogue index,
// FlashAssistantHexFile when the user asked for a HEX file, or FlashAssistantCancelled (Cancel,
// Escape, the window's close button). A target that cannot be handled gets an error box and
// ends the caller's operation with EAbort.
int ShowFlashAssistant(const TFirmwareHexFiles& AFWHexFiles, int ADeviceIDConnected,
                       const TVorlek& aVorlek, uint8_t ATargetNum, const QString& VorlekRevToPrefer,
                       const QString& ATitle, bool VerifyOnly);
