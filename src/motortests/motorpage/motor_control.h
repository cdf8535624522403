#pragma once

// One motor's slider on the Motors page: the motor number, a bar gauge with the motor value and a
// vertical track bar the user drags. Motors are numbered 1 to 8; number 9 is the master slider
// that moves every active motor at once. Motor values are the flight controller's motor outputs
// between its minimum command and its maximum throttle; 0 stands for a motor without a value.

#include <QWidget>

#include <cstdint>
#include <functional>

class QLabel;
class QProgressBar;
class QSlider;

// Sender is the slider frame.
using TNotifyMotorValueChangeEvent = std::function<void(QObject* Sender, uint8_t MotorNum)>;

// The number of the master slider.
inline constexpr uint8_t MasterMotorNum = 9;

class TfraMotorControl : public QWidget {
    Q_OBJECT

  public:
    static constexpr int FrameWidth = 66;
    static constexpr int FrameHeight = 280;

    explicit TfraMotorControl(QWidget* AOwner);

    void Init(uint8_t MotorNum, int32_t MinCommand, int32_t MaxThrottle);
    // Shows a value read from the flight controller, unless the user holds the track bar.
    void ValueToControls(int32_t Value);

    bool Active() const { return FActive; }
    void SetActive(bool Value);
    int32_t ValuePPM() const { return FValuePPM; }
    void SetValuePPM(int32_t Value) { ValueToControls(Value); }
    uint8_t MotorNum() const { return FMotorNum; }

    TNotifyMotorValueChangeEvent OnValueChange;

    void trkMotorTracking();

  private:
    void ShowValue(int32_t Value);
    // The track bar's position: 0 at the top (maximum throttle) to the throttle range.
    int Position() const;
    bool UserHoldsTrackBar() const;

    QLabel* lblHead;
    QWidget* lytGauge;
    QProgressBar* gauMotor;
    QLabel* LblValue;
    QSlider* trkMotor;

    int32_t FMinCommand = 0;
    int32_t FMaxThrottle = 0;
    int32_t FThrottleRange = 0;
    uint8_t FMotorNum = 0;
    bool FUpdating = false;
    int32_t FValuePPM = 0;
    bool FActive = false;
};
