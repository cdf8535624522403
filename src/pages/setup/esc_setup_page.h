#pragma once

// The ESC Setup page: the interface manager's working settings, one control group per setting on
// a grid of four columns, with the ESC's description, name and LEDs. The page never talks to an
// ESC; it changes the working settings, which the manager writes when the user asks for it.

#include "foundation/settings/vorlek.h"

#include <QRgb>
#include <QWidget>

#include <array>
#include <initializer_list>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QToolButton;
class TShapeBox;
class TVorlekInterfaceManager;
enum class TConnectionMode : uint8_t;

struct TVorlekParameterControlGroup {
    QGroupBox* GroupBox = nullptr;
    QLabel* lbl = nullptr;
    QSlider* scBar = nullptr;
    TShapeBox* Rect = nullptr;
    QToolButton* btnUndo = nullptr;
    QToolButton* btnDef = nullptr;
};
using TVorlekParameterControlGroupArray =
    std::array<TVorlekParameterControlGroup, VorlekParameterCount>;

struct TLedToggle {
    TShapeBox* Shape = nullptr;
    QRgb OnColor = 0;
    QRgb OffColor = 0;
    bool IsOn = false;
};

inline constexpr int LedCount = 4;
// Indexed by TLedColor.
inline constexpr std::array<QRgb, 5> LedColorTable = {0xFF808080, 0xFFFF0000, 0xFF00FF00,
                                                      0xFF0000FF, 0xFFFFFF00};

// The grid: four columns, nine rows.
inline constexpr int GridColCount = 4;
inline constexpr int GridRowCount = 9;

class TfraESCCombos : public QWidget {
    Q_OBJECT
  public:
    explicit TfraESCCombos(QWidget* Owner = nullptr);
    ~TfraESCCombos() override;

    // Binds the controls to the manager's working settings and measures the grid.
    void Init(TVorlekInterfaceManager* Manager);
    // All controls from the working settings.
    void UpdateWorkspace();
    // How often the controls were filled from the settings: the window's start fills them once.
    int RefreshCount() const { return FRefreshCount; }
    // Cell size and control geometry from the current style's text metrics.
    void ApplyStyleToControls();

    // The x of grid column 1..4 and the y of grid row 1..9, as the last layout measured them.
    static int ColPos(int Col);
    static int RowPos(int Row);

  protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

  private:
    // Building the controls (the page's form).
    void CreateControls();
    void CreateHeader();
    void CreateDescriptionBox();
    void CreateMiscBox();
    void CreateNameBox();
    QGroupBox* CreateParamGroup(const QString& Name);
    void CreateValueBox(QGroupBox* Group, const QString& Name);
    void CreateLedGroup();
    void CreateMusicGroup();
    QToolButton* CreateSpeedButton(QWidget* Parent, const QString& Name);

    // Binding and geometry.
    void InitControls();
    void BindGroup(QGroupBox* Group);
    void BindGroupChild(QWidget* Child, TVorlekParameterID ID);
    void BindValueLabel(QWidget* Child, TVorlekParameterID ID);
    void BindMiscNameAndLeds();
    void LayoutControls();
    void PlaceGroup(int Col, int Row, QGroupBox* Group, bool Check);
    TVorlekParameterID FindParamAtCell(int Col, int Row) const;

    // Refresh from the settings (esc_setup_refresh.cpp).
    void UpdateControls();
    void UpdateESCDescription();
    void PlaceGroups();
    void CloseGridGaps();
    QString DescriptionHint() const;
    QString HardwareInfo() const;
    void UpdateGroupCaptions();
    void UpdateParamControl(TVorlekParameterID ID);
    void UpdateLEDs();
    void UpdateName();
    void UpdateThrottleCalCheckBox();
    void UpdateFrameSize();
    void UpdateEnabledState();
    void UpdateTabOrder();

    // Editing rules (esc_setup_editing.cpp).
    void ParamControlChange(QObject* Sender);
    bool CoupleValue(QObject* Sender, TVorlekParameterID ID, int& Value);
    int LedToggledValue(QObject* Sender) const;
    void NameChange();
    void NameEditingFinished();
    void RefreshAfterChange(TVorlekParameterID ID);
    void LEDShapeMouseUp(QObject* Sender, Qt::MouseButton Button);
    void cbx_Eep_Pgm_Enable_Throttle_CalChange();
    void UndoButtonClick(QToolButton* Button);
    void DefaultButtonClick(QToolButton* Button);
    void OpenMusicEditor();
    void UpdateUndoDefaultButtons();
    void SetUndoDefaultButton(QToolButton* Button, bool Enabled, bool IsUndo);
    bool CheckMinMaxThrottle();
    bool CheckCenterThrottle();
    bool CheckPwmFrequencyLoHi();
    void RepairToDefaults(const char* Warning, std::initializer_list<TVorlekParameterID> IDs);
    int TrackBarPos(TVorlekParameterID ID) const;

    // The manager's state the page works on.
    TVorlek& Work() const;
    TVorlek& Stored() const;
    int CurrentESCNum() const;
    TConnectionMode CurrentConnectionMode() const;

    // Form components.
    QWidget* pnlSetupMain;
    QWidget* shp_ESC_Info;
    QLabel* lblESC;
    QLabel* lblESC_InfoTitle;
    QCheckBox* cbxPositionRunTime;
    QGroupBox* grb_ESC_Description;
    QWidget* lyt_ESC_Description1;
    QWidget* lyt_ESC_Description2;
    QLabel* lblConfigAs;
    QLabel* lblESCMode;
    QLabel* lblMotors;
    QLabel* lblVorlek_header;
    QLabel* lblVorlek_Revsion;
    QLabel* lblFirmwareRevision;
    QGroupBox* grb_Misc;
    QCheckBox* cbx_Eep_Pgm_Enable_Throttle_Cal;
    QToolButton* sbtnUNDO_Misc;
    QToolButton* sbtnDEFAULT_Misc;
    QGroupBox* grb_Eep_Name;
    QLineEdit* edt_Eep_Name;
    QToolButton* sbtnUNDO_Eep_Name;
    QToolButton* sbtnDEFAULT_Eep_Name;
    QGroupBox* grb_Eep_Pgm_LED_Control;
    TShapeBox* shp_Eep_Pgm_LED_Control;
    QGroupBox* grb_Eep_Note_Config;
    QPushButton* btnShowMusicEditor;

    TVorlekParameterControlGroupArray ParamGroupAr;
    bool FUpdating = false;
    int FRefreshCount = 0;
    std::array<TLedToggle, LedCount> ArLed;
    std::array<QLabel*, LedCount> ArLedLbl{};
    // Row and column pitch of the grid: a cell plus the gap to the next.
    int FRowHeight = 0;
    int FRowLen = 0;
    TVorlekInterfaceManager* Fifm = nullptr;
};
