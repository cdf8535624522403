// The status bar and the send/receive indicators.

#include "app/main_window/main_form.h"
#include "app/main_window/status_text.h"

#include "foundation/feedback/window_repaint.h"
#include "foundation/lang_res.h"

#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QStatusBar>
#include <QTimer>

// Texts that come faster than the delay are drawn once per delay, the latest each time: a delay
// started anew by every text would draw none of a flash's steps, and leave an earlier text up.
void TfrmVorlekPlovixMain::SetStatusText(const QString& Text) {
    FStatusBarText = Text;
    FStatusTextOfOperation = false;
    if (!timStatusBar->isActive())
        timStatusBar->start();
}

// The progress display's texts say what an operation is doing ("Reading Flash ..."); the
// operation's end makes them stale.
void TfrmVorlekPlovixMain::SetOperationText(const QString& Text) {
    SetStatusText(Text);
    FStatusTextOfOperation = true;
}

// A result the operation gave (a manager's result text) stays; a text of its progress gives way
// to how it ended.
void TfrmVorlekPlovixMain::OperationEnded() {
    if (FStatusTextOfOperation)
        SetStatusText(FOperationCanceled ? QString::fromLatin1(_rsCanceled)
                                         : QStringLiteral("Ready."));
    FOperationCanceled = false;
}

void TfrmVorlekPlovixMain::timStatusBarTimer() {
    timStatusBar->stop();
    FitStatusText();
}

void TfrmVorlekPlovixMain::FitStatusText() {
    lblStatusBar->setToolTip(FStatusBarText);
    const int Room = pgbInfo->isVisible() ? pgbInfo->x() : stbMain->width();
    // The label starts a little right of the bar's edge; the text must end before the room does.
    const int LabelRoom = Room - lblStatusBar->x() - lblStatusBar->contentsMargins().right() -
                          lblStatusBar->contentsMargins().left();
    lblStatusBar->setText(
        FitStatusLine(FStatusBarText, QFontMetrics(lblStatusBar->font()), LabelRoom));
    stbMain->setToolTip(FStatusBarText);
    if (!FStatusbarUpdateDisabled)
        ProcessFormPaint(this);
}

void TfrmVorlekPlovixMain::SetLedColor(QFrame* Led, uint32_t Color) {
    const QString Fill =
        Color == 0 ? QStringLiteral("transparent") : QColor::fromRgba(Color).name(QColor::HexArgb);
    Led->setStyleSheet(
        QStringLiteral("QFrame { border: 1px solid grey; background-color: %1; }").arg(Fill));
}

void TfrmVorlekPlovixMain::timLEDTimer() {
    timLED->stop();
    SetLedColor(Led_Read, FLedOffColor);
    SetLedColor(Led_Write, FLedOffColor);
}
