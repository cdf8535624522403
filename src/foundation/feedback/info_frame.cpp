/*
 * Builds the progress dialog's frame: a fixed-height scrolling plain-text label, under it a
 * progress bar, and under that a row with the screenshot button and Cancel. Init sets the mode,
 * text, maximum and position in that order, sizes the panel so the bottom row takes room only in
 * the cancellable modes, and drops any earlier cancel request. The position lives only in the bar;
 * Progress, SetProgress and SetMaxValue keep it within 0 to the maximum, and AddProgress wraps it
 * around in the waiting modes. Cancel only calls InfoDlgRequestCancel, so the frame holds no
 * cancel state of its own.
 */
#include "foundation/feedback/info_frame.h"

#include "foundation/feedback/guarded_application.h"
#include "foundation/feedback/info_display.h"
#include "foundation/feedback/main_image_list.h"
#include "foundation/feedback/screenshot.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

// True for the two modes that show the bottom row with Cancel.
bool IsCancellableMode(TInfoMode Mode) {
    return Mode == TInfoMode::_waitingCancel || Mode == TInfoMode::_progressCancel;
}

bool IsWaitingMode(TInfoMode Mode) {
    return Mode == TInfoMode::_waiting || Mode == TInfoMode::_waitingCancel;
}

TfraInfo::TfraInfo(QWidget* AOwner)
    : QWidget(AOwner),
      pnlMain(new QWidget(this)),
      scbScrollLabel(new QScrollArea(pnlMain)),
      lblText(new QLabel),
      lblEnd(new QLabel),
      gauInfo(new QProgressBar(pnlMain)),
      pnlBottom(new QWidget(pnlMain)),
      btnCancel(new QPushButton("Cancel", pnlBottom)),
      bntSaveScreenshot(CreateScreenshotButton(pnlBottom)) {
    setObjectName("Info");
    pnlMain->setObjectName("pnlMain");
    scbScrollLabel->setObjectName("scbScrollLabel");
    lblText->setObjectName("lblText");
    lblEnd->setObjectName("lblEnd");
    gauInfo->setObjectName("gauInfo");
    pnlBottom->setObjectName("pnlBottom");
    btnCancel->setObjectName("btnCancel");

    // The label never wraps and sits in a fixed-height scroll area, so long or many-line text
    // scrolls instead of growing the frame; the stretch keeps short text at the top.
    auto* LabelBox = new QWidget;
    auto* LabelLayout = new QVBoxLayout(LabelBox);
    LabelLayout->setContentsMargins(cLabelMargin, cLabelMargin, 0, 0);
    lblText->setTextFormat(Qt::PlainText);
    lblText->setWordWrap(false);
    LabelLayout->addWidget(lblText);
    LabelLayout->addWidget(lblEnd);
    LabelLayout->addStretch();
    scbScrollLabel->setWidget(LabelBox);
    scbScrollLabel->setWidgetResizable(true);
    scbScrollLabel->setFixedHeight(cScrollLabelHeight);

    gauInfo->setOrientation(Qt::Horizontal);
    gauInfo->setFixedHeight(cGaugeHeight);
    // A range of 0 to 0 makes the bar show a busy indicator until Init gives it a maximum.
    gauInfo->setRange(0, 0);
    gauInfo->setValue(0);

    // When the frame sits in a dialog, Enter presses Cancel.
    btnCancel->setDefault(true);
    btnCancel->setIcon(MainImage(MainImageIndex::Cancel));
    auto* BottomLayout = new QHBoxLayout(pnlBottom);
    BottomLayout->setContentsMargins(0, 0, 0, 0);
    BottomLayout->addWidget(bntSaveScreenshot);
    BottomLayout->addStretch();
    BottomLayout->addWidget(btnCancel);
    pnlBottom->setFixedHeight(cBottomHeight);

    auto* MainLayout = new QVBoxLayout(pnlMain);
    MainLayout->setContentsMargins(0, 0, 0, 0);
    MainLayout->setSpacing(0);
    MainLayout->addWidget(scbScrollLabel);
    MainLayout->addWidget(gauInfo);
    MainLayout->addWidget(pnlBottom);
    auto* FrameLayout = new QVBoxLayout(this);
    FrameLayout->setContentsMargins(0, 0, 0, 0);
    FrameLayout->addWidget(pnlMain);
    FrameLayout->addStretch();

    connect(btnCancel, &QPushButton::clicked, this, Guarded(this, &TfraInfo::btnCancelClick));
    connect(bntSaveScreenshot, &QPushButton::clicked, this,
            Guarded(this, &TfraInfo::bntSaveScreenshotClick));
    // The first size includes the bottom row; Init recomputes it for the mode.
    resize(cFrameWidth, cScrollLabelHeight + cGaugeHeight + cBottomHeight);
}

void TfraInfo::Init(int Max, TInfoMode Mode, const QString& Text) {
    SetMode(Mode);
    SetInfo(Text);
    SetMaxValue(Max);
    SetProgress(0);
    // With Cancel the panel is 225 + 33 + 20 = 278 pixels high, without it 225 + 20 = 245.
    const int Height =
        cScrollLabelHeight + (IsCancellableMode(Mode) ? cBottomHeight : 0) + cGaugeHeight;
    pnlMain->setFixedHeight(Height);
    resize(cFrameWidth, Height);
    // A cancel asked during an earlier operation must not stop this one.
    InfoClearCancel();
}

// In the waiting modes the position wraps: with maximum 100, 90 + 30 = 120 becomes 20, and 95 + 5
// = 100 becomes 0; a step larger than the maximum, such as 90 + 250 = 340, becomes 240 and then 0.
// In the progress modes SetProgress clamps instead, so 90 + 30 stays at 100.
void TfraInfo::AddProgress(int Steps) {
    int Position = Progress() + Steps;
    if (IsWaitingMode(FInfoMode)) {
        if (Position > MaxValue())
            Position -= MaxValue();
        if (Position >= MaxValue())
            Position = 0;
    }
    SetProgress(Position);
}

void TfraInfo::DoOnClose(bool& CanClose) {
    // Refuses every close request.
    CanClose = false;
}

int TfraInfo::MaxValue() const {
    return gauInfo->maximum();
}

void TfraInfo::SetMaxValue(int Value) {
    // A bar keeps its value only within its range; the position stays at most the maximum.
    const int Position = std::min(Progress(), Value);
    // The position is read before the new maximum is set: a range that no longer holds the value
    // resets the bar, which would then report -1. With value 80 and a new maximum of 50 the
    // position becomes 50.
    gauInfo->setMaximum(Value);
    SetProgress(Position);
}

// The bar reports -1 before it has ever been given a value within its range.
int TfraInfo::Progress() const {
    return std::max(0, gauInfo->value());
}

void TfraInfo::SetProgress(int Value) {
    // Keeps the value within 0 to the maximum, and at 0 when the maximum is negative: 150 with
    // maximum 100 gives 100.
    gauInfo->setValue(std::clamp(Value, 0, std::max(0, gauInfo->maximum())));
}

QString TfraInfo::Info() const {
    return lblText->text();
}

void TfraInfo::SetInfo(const QString& Value) {
    lblText->setText(Value);
}

void TfraInfo::SetMode(TInfoMode Value) {
    FInfoMode = Value;
    // Only the cancellable modes show the row with Cancel and the screenshot button; Init adjusts
    // the panel's height to match.
    pnlBottom->setVisible(IsCancellableMode(Value));
}

void TfraInfo::btnCancelClick() {
    // The frame only forwards the click; it does not stop anything itself.
    InfoDlgRequestCancel();
}

void TfraInfo::bntSaveScreenshotClick() {
    SaveFrameScreenshot(this);
}
