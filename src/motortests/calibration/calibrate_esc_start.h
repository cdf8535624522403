#pragma once

// The dialog before an ESC throttle calibration: which motors take part and which two motor
// values are taught to the ESCs as the bottom and the top of the throttle range. It only
// collects the choice; the calibration sequence belongs to the Motors page.

#include "foundation/feedback/frame_dialog.h"

#include <array>
#include <cstdint>
#include <vector>

class QCheckBox;
class QSpinBox;

// Motor numbers 1 to 8, in ascending order where the dialog fills it.
using TEnabledMotors = std::vector<uint8_t>;

class TfraCalibrateESCStart : public TModalResultFrame {
    Q_OBJECT

  public:
    explicit TfraCalibrateESCStart(QWidget* AOwner);

    // The three values are read now and written when the dialog ends; always true.
    bool Init(TEnabledMotors* ApEnabledMotors, int32_t* ApPPMMinValue, int32_t* ApPPMMaxValue);

    void btnOKClick();
    void btnCancelClick();
    void CloseWithResult(TModalResult Value) { SetModalResult(Value); }

  private:
    std::array<QCheckBox*, 8> FcbxMotorsAr{};
    TEnabledMotors* FpEnabledMotors = nullptr;
    int32_t* FpPPMMinValue = nullptr;
    int32_t* FpPPMMaxValue = nullptr;
    QSpinBox* sedCalToMinPPM;
    QSpinBox* sedCalToMaxPPM;
};

// Shows the dialog for the motors, minimum and maximum given; they come back changed after OK
// (1). Cancel (2) empties the motor list.
TModalResult ShowCalibrateESCStart(TEnabledMotors& EnabledMotors, int32_t& PPMMinValue,
                                   int32_t& PPMMaxValue);
