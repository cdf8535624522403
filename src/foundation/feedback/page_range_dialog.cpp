/*
 * Shows a modal frame with two page spin boxes, each with a label giving the flash address at
 * which that page starts. Init stores pointers to the caller's page bytes and the page size, then
 * fills the address labels. Changing a spin box recomputes only its own label. OK writes both
 * values back through the stored pointers and ends with mrOk; Abort ends with mrCancel and leaves
 * the caller's bytes untouched.
 */
#include "foundation/feedback/page_range_dialog.h"

#include "foundation/feedback/frame_dialog.h"
#include "foundation/feedback/guarded_application.h"
#include "foundation/feedback/screenshot.h"
#include "foundation/util/string_format.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

QSpinBox* NewPageBox(const QString& Name, QWidget* Parent) {
    auto* Box = new QSpinBox(Parent);
    Box->setObjectName(Name);
    // The range 0 to cMaxPage keeps every value within a uint8_t, so the casts in btnOKClick lose
    // nothing.
    Box->setRange(0, TfraErasePage::cMaxPage);
    return Box;
}

QLabel* NewLabel(const QString& Name, const QString& Caption, QWidget* Parent) {
    auto* Label = new QLabel(ConvertEscapes(Caption), Parent);
    Label->setObjectName(Name);
    return Label;
}

}  // namespace

TfraErasePage::TfraErasePage(QWidget* Owner)
    : TModalResultFrame(Owner),
      Bevel1(new QWidget(this)),
      btnOK(new QPushButton(ConvertEscapes("OK"), this)),
      btnAbort(new QPushButton(ConvertEscapes("Abort"), this)),
      lblFirstPage(NewLabel("lblFirstPage", "First Page", Bevel1)),
      lblLastPage(NewLabel("lblLastPage", "Last Page", Bevel1)),
      lblFirstAddress(NewLabel("lblFirstAddress", "", Bevel1)),
      lblLastAddress(NewLabel("lblLastAddress", "", Bevel1)),
      speFirstPage(NewPageBox("speFirstPage", Bevel1)),
      speLastPage(NewPageBox("speLastPage", Bevel1)),
      bntSaveScreenshot(CreateScreenshotButton(this)) {
    // Sets the frame's object name and the fixed size from cFrameWidth and cFrameHeight.
    setObjectName("Erase_Pages");
    resize(cFrameWidth, cFrameHeight);
    Bevel1->setObjectName("Bevel1");
    btnOK->setObjectName("btnOK");
    btnOK->setDefault(true);
    btnAbort->setObjectName("btnAbort");

    // The first row holds the first page's label, box and address, and the second row holds the
    // same for the last page; the buttons sit below a stretch.
    auto* Inputs = new QGridLayout(Bevel1);
    Inputs->addWidget(lblFirstPage, 0, 0);
    Inputs->addWidget(speFirstPage, 0, 1);
    Inputs->addWidget(lblFirstAddress, 0, 2);
    Inputs->addWidget(lblLastPage, 1, 0);
    Inputs->addWidget(speLastPage, 1, 1);
    Inputs->addWidget(lblLastAddress, 1, 2);
    auto* Buttons = new QHBoxLayout;
    Buttons->addWidget(bntSaveScreenshot);
    Buttons->addStretch();
    Buttons->addWidget(btnOK);
    Buttons->addWidget(btnAbort);
    auto* FrameLayout = new QVBoxLayout(this);
    FrameLayout->addWidget(Bevel1);
    FrameLayout->addStretch();
    FrameLayout->addLayout(Buttons);

    connect(speFirstPage, &QSpinBox::valueChanged, this,
            Guarded(this, &TfraErasePage::speFirstPageChange));
    connect(speLastPage, &QSpinBox::valueChanged, this,
            Guarded(this, &TfraErasePage::speLastPageChange));
    connect(btnOK, &QPushButton::clicked, this, Guarded(this, &TfraErasePage::btnOKClick));
    connect(btnAbort, &QPushButton::clicked, this, Guarded(this, &TfraErasePage::btnAbortClick));
    connect(bntSaveScreenshot, &QPushButton::clicked, this,
            Guarded(this, &TfraErasePage::bntSaveScreenshotClick));
}

// The change handlers are called directly because setValue emits valueChanged only when the value
// changes, for example not for a page of 0 in a fresh box. FFlashPageSize is set before those
// calls so the labels use the new size.
void TfraErasePage::Init(uint8_t& FirstPage, uint8_t& LastPage, int32_t FlashPageSize) {
    FpFirstPage = &FirstPage;
    FpLastPage = &LastPage;
    speFirstPage->setValue(FirstPage);
    speLastPage->setValue(LastPage);
    FFlashPageSize = FlashPageSize;
    speFirstPageChange();
    speLastPageChange();
}

QString TfraErasePage::PageAddress(const QSpinBox* Page) const {
    // The product is computed in 64 bits, so 255 pages times a large page size cannot overflow
    // int; page 3 with a page size of 512 gives 1536, which is 0x600.
    return FormatStr("0x%0.4x", {static_cast<int64_t>(Page->value()) * FFlashPageSize});
}

void TfraErasePage::speFirstPageChange() {
    lblFirstAddress->setText(PageAddress(speFirstPage));
}

void TfraErasePage::speLastPageChange() {
    lblLastAddress->setText(PageAddress(speLastPage));
}

// Before Init the pointers are null and nothing is written back, but the dialog still ends with
// mrOk.
void TfraErasePage::btnOKClick() {
    if (FpFirstPage)
        *FpFirstPage = static_cast<uint8_t>(speFirstPage->value());
    if (FpLastPage)
        *FpLastPage = static_cast<uint8_t>(speLastPage->value());
    SetModalResult(mrOk);
}

void TfraErasePage::btnAbortClick() {
    SetModalResult(mrCancel);
}

void TfraErasePage::bntSaveScreenshotClick() {
    SaveFrameScreenshot(this);
}
