#pragma once

// The alternating speed test: the chosen motors switch again and again between two throttle
// values with set settle times, after an optional start delay and ramp step. Named parameter
// sets live in "AltSpeedTest.ini" (or "AltSpeedTest3D.ini" for a controller in 3D mode) in the
// Settings folder.

#include "motortests/testdialogs/motor_test_frame.h"

#include <QString>

class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QSpinBox;

class TfraAlternateSpeedTest : public TMotorTestFrame {
    Q_OBJECT

  public:
    explicit TfraAlternateSpeedTest(QWidget* AOwner);

    // The gates and the stored outputs; false: the dialog is not shown.
    bool Init(TFlightCtrlIntf* CFIntf);
    QString IniFileName() const { return FIniFileName; }

    void btnRunTestClick();
    void RunTest();
    void StoreSettings();
    void RestoreSettings();
    void DeleteSettings();

  private:
    QGroupBox* CreateSpinGroup(const char* Name, const QString& Title, int First, int Last);
    void StartDelayCountdown(int64_t DelayMs);
    bool RunSteps();
    bool CalcInitialMotorAvgValue();
    void UpdateMotorCheckBoxes();
    void LoadSettingsList();
    void UpdateSettingsButtons();
    void SetStartDelayText();
    void SetGroupsEnabled(bool Enabled);
    int Value(int Spin) const;

    QString FIniFileName;
    QString FIniSection;
    int32_t FInitialMotorAvgValue = 0;
    std::array<QSpinBox*, 8> FSpins{};
    QGroupBox* grbStartPhase;
    QGroupBox* grbLoopPhase;
    QGroupBox* grbMotors;
    QGroupBox* grbSettings;
    QPushButton* btnRunTest;
    QLabel* lblStartDelayLeft;
    QComboBox* cbxSettings;
    QPushButton* btnStoreSettings;
    QPushButton* btnRestoreSettings;
    QPushButton* btnDeleteSettings;
};

int ShowAlternateSpeedTest(TFlightCtrlIntf* CFIntf);
