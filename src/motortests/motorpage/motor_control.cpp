#include "motortests/motorpage/motor_control.h"

#include "foundation/util/string_format.h"

#include <QApplication>
#include <QCursor>
#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>
#include <cstdlib>

namespace {

// A polled value this close to the shown one is noise, not a change.
constexpr int32_t ValueHysteresis = 2;
constexpr int HeadFontSize = 20;
constexpr int GaugeWidth = 46;
constexpr int GaugeHeight = 97;
constexpr int GaugeMargin = 10;
constexpr int TrackHeight = 131;

}  // namespace

TfraMotorControl::TfraMotorControl(QWidget* AOwner)
    : QWidget(AOwner),
      lblHead(new QLabel(QStringLiteral("0"), this)),
      lytGauge(new QWidget(this)),
      gauMotor(new QProgressBar(lytGauge)),
      LblValue(new QLabel(QStringLiteral("0"), lytGauge)),
      trkMotor(new QSlider(Qt::Vertical, this)) {
    setFixedSize(FrameWidth, FrameHeight);
    lblHead->setObjectName(QStringLiteral("lblHead"));
    lytGauge->setObjectName(QStringLiteral("lytGauge"));
    gauMotor->setObjectName(QStringLiteral("gauMotor"));
    LblValue->setObjectName(QStringLiteral("LblValue"));
    trkMotor->setObjectName(QStringLiteral("trkMotor"));

    QFont HeadFont = lblHead->font();
    HeadFont.setPointSize(HeadFontSize);
    lblHead->setFont(HeadFont);
    lblHead->setAlignment(Qt::AlignCenter);

    // The value lies over the gauge, which fills the gauge area.
    lytGauge->setFixedSize(GaugeWidth + 2 * GaugeMargin, GaugeHeight);
    auto* GaugeLayout = new QGridLayout(lytGauge);
    GaugeLayout->setContentsMargins(GaugeMargin, 0, GaugeMargin, 0);
    gauMotor->setOrientation(Qt::Vertical);
    gauMotor->setTextVisible(false);
    // A vertical bar keeps to its narrow hint, narrower than the four digits lying over it.
    gauMotor->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    GaugeLayout->addWidget(gauMotor, 0, 0);
    LblValue->setAlignment(Qt::AlignCenter);
    // A style that gives every widget a background would paint the label over the whole gauge.
    LblValue->setStyleSheet(QStringLiteral("background: transparent;"));
    GaugeLayout->addWidget(LblValue, 0, 0);

    // Position 0 is the maximum throttle at the top; the bar itself counts upwards, so that it
    // fills below the handle.
    trkMotor->setFixedHeight(TrackHeight);
    trkMotor->setCursor(Qt::PointingHandCursor);
    trkMotor->setSingleStep(1);

    auto* Layout = new QVBoxLayout(this);
    Layout->setContentsMargins(0, 4, 0, 4);
    Layout->addWidget(lblHead);
    Layout->addWidget(lytGauge, 0, Qt::AlignHCenter);
    Layout->addWidget(trkMotor, 0, Qt::AlignHCenter);

    connect(trkMotor, &QSlider::valueChanged, this, &TfraMotorControl::trkMotorTracking);
}

void TfraMotorControl::Init(uint8_t MotorNum, int32_t MinCommand, int32_t MaxThrottle) {
    FMotorNum = MotorNum;
    const bool Master = MotorNum == MasterMotorNum;
    if (Master) {
        lblHead->setText(QStringLiteral("M"));
        lblHead->setToolTip(ConvertEscapes(QStringLiteral("Master controlls all Motors at once")));
    } else {
        lblHead->setText(QString::number(MotorNum));
        lblHead->setToolTip(QStringLiteral("Controlls Motor #") + QString::number(MotorNum));
    }
    // The master keeps the gauge's room empty, so that its track bar lines up with the others.
    gauMotor->setVisible(!Master);
    LblValue->setVisible(!Master);
    FMinCommand = MinCommand;
    FMaxThrottle = MaxThrottle;
    FThrottleRange = MaxThrottle - MinCommand;
    FUpdating = true;
    trkMotor->setRange(0, FThrottleRange);
    FUpdating = false;
    gauMotor->setRange(MinCommand, MaxThrottle);
}

void TfraMotorControl::SetActive(bool Value) {
    FActive = Value;
    trkMotor->setEnabled(Value);
}

void TfraMotorControl::ShowValue(int32_t Value) {
    if (gauMotor->value() != Value)
        gauMotor->setValue(Value);
    const QString Text = QString::number(Value);
    if (LblValue->text() != Text)
        LblValue->setText(Text);
}

void TfraMotorControl::trkMotorTracking() {
    if (FUpdating)
        return;
    const int32_t Value = FThrottleRange - Position() + FMinCommand;
    ShowValue(Value);
    // A move by one step is shown but not sent, unless it reaches an end.
    if (std::abs(Value - FValuePPM) < ValueHysteresis && Value != FMinCommand &&
        Value != FMaxThrottle)
        return;
    FValuePPM = Value;
    if (isEnabled() && OnValueChange)
        OnValueChange(this, FMotorNum);
}

int TfraMotorControl::Position() const {
    return FThrottleRange - trkMotor->value();
}

bool TfraMotorControl::UserHoldsTrackBar() const {
    if (!QApplication::activeWindow())
        return false;
    for (const QWidget* Under = QApplication::widgetAt(QCursor::pos()); Under;
         Under = Under->parentWidget())
        if (Under == trkMotor)
            return true;
    return false;
}

void TfraMotorControl::ValueToControls(int32_t Value) {
    // A polled value never moves a slider the user is holding.
    if (UserHoldsTrackBar())
        return;
    if (std::abs(Value - FValuePPM) < ValueHysteresis && Value != FMinCommand &&
        Value != FMaxThrottle && Value > 0)
        return;
    int Position = FThrottleRange;
    // No value: 0 or below the minimum command. With a minimum command of 0, 0 is a real value
    // and the slider stays usable.
    if (Value < FMinCommand || (Value == 0 && FMinCommand > 0)) {
        FValuePPM = 0;
        setEnabled(false);
    } else {
        FValuePPM = Value;
        Position = FThrottleRange - (Value - FMinCommand);
    }
    if (this->Position() != Position) {
        FUpdating = true;
        trkMotor->setValue(FThrottleRange - Position);
        FUpdating = false;
    }
    ShowValue(FValuePPM);
}
