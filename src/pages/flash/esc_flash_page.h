#pragma once

// The ESC Flash page: one row per ESC channel with a tick box that takes the ESC into the run, its
// current firmware, the catalogue firmwares that fit it and "Keep settings". It flashes the
// ticked ESCs, each with its own choice, or verifies them, in one run through the interface
// manager's batch operations, and reports the run in the message log.
//
// esc_flash_page.cpp holds the controls and their handlers, esc_flash_refresh.cpp the rows'
// refresh from the manager, esc_flash_runs.cpp the flash and verify runs.

#include "foundation/tables/parameter_table.h"

#include <QByteArray>
#include <QColor>
#include <QVector>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>

class QAction;
class QActionGroup;
class QCheckBox;
class QLabel;
class QPushButton;
class TDropDownComboBox;
class TVorlek;
class TVorlekInterfaceManager;

inline constexpr int ESCFlashRowCount = 8;

// A firmware of the catalogue as the catalogue tells its entries apart: one entry per revision,
// layout and mode. A row holds this, not an index, because the server check at the start of a run
// can re-sort the catalogue or drop entries under the lists.
struct TFirmwareChoice {
    int32_t FirmwareRev = 0;
    QByteArray ESCLayout;
    TESCMode ESCMode = _MAIN;
};

// One row of the page.
struct TESCFlashRec {
    QWidget* Panel = nullptr;
    QCheckBox* CheckFlash = nullptr;
    QLabel* CurrentESC = nullptr;
    TDropDownComboBox* FlashTo = nullptr;
    // Element k is the firmware of item k of FlashTo.
    QVector<TFirmwareChoice> Firmwares;
    QCheckBox* CheckKeepSettings = nullptr;
};

class TfraESCFlash : public QWidget {
    Q_OBJECT
  public:
    // Colours of the current-firmware label.
    static constexpr QRgb clRed = 0xFFFF0000;
    static constexpr QRgb clBlack = 0xFF000000;
    static constexpr QRgb clBlue = 0xFF0000FF;
    static constexpr QRgb clGreen = 0xFF008000;

    explicit TfraESCFlash(QWidget* Owner = nullptr);
    ~TfraESCFlash() override;

    void Init(TVorlekInterfaceManager* aifm);
    void UpdateWorkspace();
    void DoOnEnableControls(bool Enable);
    // Makes sure the catalogue's server list is current.
    bool CheckserverFiles();
    void FlashSelectedESC();
    void VerifySelectedESC();
    void ScanExternalHexFiles();
    int CountCheckedESC() const;

    bool IsFlashInProgress() const { return FIsFlashInProgress; }
    bool IsVerifyInProgress() const { return FIsVerifyInProgress; }
    // Row ESCNum (1..8).
    TESCFlashRec& Row(int ESCNum) { return FFlashESCAr.at(ESCNum - 1); }
    int MaxESCNumToCheck() const { return FMaxESCNumToCheck; }
    // The label colour of row ESCNum.
    QRgb CurrentESCColor(int ESCNum) const;

    // The user picked a firmware in Sender's list.
    void ccbFlashFirmwareClosePopup(TDropDownComboBox* Sender);
    void cbxESCChange(QCheckBox* Sender);

    QWidget* pnlTop;
    QLabel* lblCurrentESC;
    QLabel* lblFlashTo;
    QWidget* pnlBottom;
    QPushButton* btnFlashSelectedESC;
    QPushButton* btnVerifySelectedESC;
    QActionGroup* aclESCFlash;
    QAction* actFlashSelectedESC;
    QAction* actVerifySelectedESC;

  private:
    void BuildRow(int ESCNum, QWidget* Rows);
    void UpdateWorkspaceNoFlashing();
    void UpdateWorkspaceWhileFlashing();
    void ShowRowCount(int Count);
    void ResetRow(TESCFlashRec& R);
    void RefreshRow(int ESCNum);
    void FillFirmwareList(int ESCNum, const QString& Layout);
    void TickRowWithList(int ESCNum);
    void OfferNeighbourFirmware(int ESCNum);
    void SelectLatestFW_ID(int ESCNum);
    int CatalogueIndex(const TFirmwareChoice& Firmware) const;
    void TickRow(int ESCNum);
    bool KeepSettingsAllowed(int ESCNum) const;
    // The controls are on, the interface is connected and no run is under way.
    bool RowsUsable() const;
    // Flash and Verify: on exactly when the rows are usable and an ESC is ticked.
    void UpdateRunActions();
    void SetCurrentESCColor(int ESCNum, QRgb Color);
    // The ESC's current firmware text: layout and revision, and its name when it is a marker.
    QString CurrentFirmwareText(const TVorlek& V) const;
    // The catalogue index of the firmware row ESCNum's list has selected, as the catalogue stands
    // now; -1 when none is selected or the catalogue no longer holds it.
    int SelectedFirmwareIndex(int ESCNum) const;
    bool CheckSelectedESCtoFlashSameVersion();
    // One ESC of a run; 1 done, 0 failed, -1 skipped.
    int32_t FlashOneESC(int ESCNum);
    int32_t VerifyOneESC(int ESCNum, bool& UserAborted);
    int VerifyImageIndex(int ESCNum) const;
    // The label and the log after one ESC of a run.
    void ShowESCRunResult(int ESCNum, int32_t R, int& Succeeded, int& Failed);
    void BeginESCInRun(int ESCNum, const QString& RunName);
    // The run over the ESCs: Cancelled tells whether the user stopped it.
    void RunOverESCs(const QString& RunName, const std::function<int32_t(int)>& One, int& Succeeded,
                     int& Failed, bool& Cancelled);
    void NoteNotStarted(int ESCNum, const QString& RunName);
    bool ReadESCInRun(int ESCNum, const QString& RunName);
    // Text is the current ESC's line in the results of the run RunName.
    void AddRunResult(const QString& RunName, const QString& Text);

    TVorlekInterfaceManager* Fifm = nullptr;
    std::array<TESCFlashRec, ESCFlashRowCount> FFlashESCAr;
    bool FIsFlashInProgress = false;
    bool FIsVerifyInProgress = false;
    // What the window last passed to DoOnEnableControls.
    bool FControlsEnabled = false;
    // The refresh's server check was cancelled or refused since the page was entered: the
    // refreshes that follow do not ask again, each with another wait and another box.
    bool FServerCheckRefused = false;
    int FMaxESCNumToCheck = 0;
};
