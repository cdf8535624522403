#pragma once

// The alternating speed test: the chosen motors switch again and again between two throttle
// values with set settle times, after an optional start delay and ramp step. Named parameter
// sets live in "AltSpeedTest.ini" (or "AltSpeedTest3D.ini" for a controller in 3D mode) in the
// Settings folder.

#include "motortests/testdialogs/motor_test_frame.h"

class TfraAlternateSpeedTest : public TMotorTestFrame {
    Q_OBJECT

  public:
    explicit TfraAlternateSpeedTest(QWidget* AOwner);

    // The gates and the stored outputs; false: the dialog is not shown.
    bool Init(TFlightCtrlIntf* CFIntf);

  protected:
    void RunSteps() override;
    void WriteSettings(TMemIniFile& Ini, const QString& Section) const override;
    void ReadSettings(const TMemIniFile& Ini, const QString& Section) override;

  private:
    bool CalcInitialMotorAvgValue();
    void UpdateMotorCheckBoxes();
    int Value(int Spin) const;

    int32_t FInitialMotorAvgValue = 0;
    std::array<QSpinBox*, 8> FSpins{};
};

int ShowAlternateSpeedTest(TFlightCtrlIntf* CFIntf);
