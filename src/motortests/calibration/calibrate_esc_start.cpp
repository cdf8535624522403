/*
 * Builds the dialog that starts an ESC calibration and moves the caller's motor list and two motor
 * values into it and back out. The constructor lays out two large spin boxes, eight motor check
 * boxes and the screenshot, OK and Cancel buttons. Init must run before the dialog shows, because
 * it stores pointers to the caller's variables and sets the spin box ranges from them. OK writes
 * the checked motors and both values back through those pointers, while Cancel only empties the
 * motor list. ShowCalibrateESCStart runs these steps in order and returns the modal result.
 */
#include "motortests/calibration/calibrate_esc_start.h"

#include "foundation/feedback/main_image_list.h"
#include "foundation/feedback/screenshot.h"
#include "foundation/settings/vorlek.h"
#include "motortests/motorpage/motor_widgets.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

constexpr int FrameWidth = 400;
constexpr int FrameHeight = 256;
constexpr int SpinFontSize = 20;
constexpr int LabelFontSize = 14;
constexpr int CaptionGap = 16;
// The minimum may not reach into the range a maximum may take, and the reverse.
constexpr int MinValueHighest = 1520;
// Lowest value the maximum spin box accepts. Init takes the top of that range from the throttle
// parameter limit.
constexpr int MaxValueLowest = 1480;
// Indexes passed to MainImage for the OK and Cancel icons.
constexpr int ImageOk = 42;
constexpr int ImageCancel = 44;

// Creates a named spin box with the large font. Init sets its range and value.
QSpinBox* ValueBox(const QString& Name, QWidget* Parent) {
    auto* Box = new QSpinBox(Parent);
    Box->setObjectName(Name);
    QFont Font = Box->font();
    Font.setPointSize(SpinFontSize);
    Box->setFont(Font);
    return Box;
}

}  // namespace

TfraCalibrateESCStart::TfraCalibrateESCStart(QWidget* AOwner)
    : TModalResultFrame(AOwner),
      sedCalToMinPPM(ValueBox(QStringLiteral("sedCalToMinPPM"), this)),
      sedCalToMaxPPM(ValueBox(QStringLiteral("sedCalToMaxPPM"), this)) {
    setObjectName(QStringLiteral("Calibrate_ESC"));
    resize(FrameWidth, FrameHeight);
    auto* Panel = new QWidget(this);
    Panel->setObjectName(QStringLiteral("pnlCalibrateESCStart"));
    auto* FrameLayout = new QVBoxLayout(this);
    FrameLayout->setContentsMargins(0, 0, 0, 0);
    FrameLayout->addWidget(Panel);
    auto* PanelLayout = new QVBoxLayout(Panel);

    auto* pnlTop = new QWidget(Panel);
    pnlTop->setObjectName(QStringLiteral("pnlTop"));
    auto* TopLayout = new QGridLayout(pnlTop);
    // The two large captions would otherwise run into each other.
    TopLayout->setHorizontalSpacing(CaptionGap);
    TopLayout->addWidget(SizedLabel(QStringLiteral("Calibrate To Minimum:"), LabelFontSize, pnlTop),
                         0, 0);
    TopLayout->addWidget(SizedLabel(QStringLiteral("Calibrate To Maximum:"), LabelFontSize, pnlTop),
                         0, 1);
    TopLayout->addWidget(sedCalToMinPPM, 1, 0);
    TopLayout->addWidget(sedCalToMaxPPM, 1, 1);
    PanelLayout->addWidget(pnlTop);

    auto* pnlMotors = new QWidget(Panel);
    pnlMotors->setObjectName(QStringLiteral("pnlMotors"));
    auto* MotorsLayout = new QVBoxLayout(pnlMotors);
    auto* grbMotors = new QGroupBox(QStringLiteral("Apply to Motors"), pnlMotors);
    grbMotors->setObjectName(QStringLiteral("grbMotors"));
    QFont GroupFont = grbMotors->font();
    GroupFont.setPointSize(LabelFontSize);
    grbMotors->setFont(GroupFont);
    MotorsLayout->addWidget(grbMotors);
    auto* BoxesLayout = new QHBoxLayout(grbMotors);
    // Box Index belongs to motor Index + 1. Init and btnOKClick both rely on that mapping.
    for (int Index = 0; Index < 8; ++Index) {
        FcbxMotorsAr[Index] = CreateMotorCheckBox(Index + 1, grbMotors);
        BoxesLayout->addWidget(FcbxMotorsAr[Index]);
    }
    PanelLayout->addWidget(pnlMotors);

    auto* pnlBottom = new QWidget(Panel);
    pnlBottom->setObjectName(QStringLiteral("pnlBottom"));
    auto* BottomLayout = new QHBoxLayout(pnlBottom);
    QPushButton* Screenshot = CreateScreenshotButton(pnlBottom);
    auto* btnOK = new QPushButton(MainImage(ImageOk), QStringLiteral("OK"), pnlBottom);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    auto* btnCancel = new QPushButton(MainImage(ImageCancel), QStringLiteral("Cancel"), pnlBottom);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    BottomLayout->addWidget(Screenshot);
    BottomLayout->addStretch();
    BottomLayout->addWidget(btnOK);
    BottomLayout->addWidget(btnCancel);
    PanelLayout->addWidget(pnlBottom);

    connect(btnOK, &QPushButton::clicked, this, &TfraCalibrateESCStart::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfraCalibrateESCStart::btnCancelClick);
    connect(Screenshot, &QPushButton::clicked, this, [this] { SaveFrameScreenshot(this); });
}

// Sets each range before its value, because QSpinBox clamps a value into the range it has at that
// moment. Set first, a value of 1000 would be clamped by the default range. The minimum's range
// starts at the caller's own minimum, so with a minimum of 1000 the box offers 1000 to 1520.
bool TfraCalibrateESCStart::Init(TEnabledMotors* ApEnabledMotors, int32_t* ApPPMMinValue,
                                 int32_t* ApPPMMaxValue) {
    FpEnabledMotors = ApEnabledMotors;
    FpPPMMinValue = ApPPMMinValue;
    FpPPMMaxValue = ApPPMMaxValue;
    sedCalToMinPPM->setRange(*ApPPMMinValue, MinValueHighest);
    sedCalToMaxPPM->setRange(MaxValueLowest, TVorlek().GetParameterMax(Eep_Pgm_Max_Throttle_ID));
    sedCalToMinPPM->setValue(*ApPPMMinValue);
    sedCalToMaxPPM->setValue(*ApPPMMaxValue);
    // Every box starts off, so only motors named in the list can be chosen.
    for (QCheckBox* Box : FcbxMotorsAr) {
        Box->setChecked(false);
        Box->setEnabled(false);
    }
    // Numbers outside 1 to 8 would index past the array and are skipped. A repeated number only
    // sets the same box again.
    for (const uint8_t Motor : *ApEnabledMotors) {
        if (Motor < 1 || Motor > FcbxMotorsAr.size())
            continue;
        FcbxMotorsAr[Motor - 1]->setEnabled(true);
        FcbxMotorsAr[Motor - 1]->setChecked(true);
    }
    return true;
}

// Rebuilds the list from the checked boxes in ascending order, so boxes 1 and 3 give {1, 3}. Boxes
// that Init left disabled cannot be checked, so the result only holds motors from the list passed
// in.
void TfraCalibrateESCStart::btnOKClick() {
    FpEnabledMotors->clear();
    for (size_t Index = 0; Index < FcbxMotorsAr.size(); ++Index)
        if (FcbxMotorsAr[Index]->isChecked())
            FpEnabledMotors->push_back(static_cast<uint8_t>(Index + 1));
    *FpPPMMaxValue = sedCalToMaxPPM->value();
    *FpPPMMinValue = sedCalToMinPPM->value();
    CloseWithResult(mrOk);
}

// The two motor values stay as the caller passed them. Only the list changes.
void TfraCalibrateESCStart::btnCancelClick() {
    FpEnabledMotors->clear();
    CloseWithResult(mrCancel);
}

TModalResult ShowCalibrateESCStart(TEnabledMotors& EnabledMotors, int32_t& PPMMinValue,
                                   int32_t& PPMMaxValue) {
    // Init has to come before ShowModalDlg, because the spin boxes get their ranges and values
    // there.
    auto* Frame = new TfraCalibrateESCStart(FrameOwner);
    Frame->Init(&EnabledMotors, &PPMMinValue, &PPMMaxValue);
    return ShowModalDlg(nullptr, Frame);
}
