/*
 * Builds a message-box frame: one hidden icon per dialog kind, a plain-text label and a bottom row
 * of eight hidden buttons, each setting the frame's modal result when clicked. SetDialogType
 * reveals the icon for the kind and names the frame after it. SetButtons reveals the chosen
 * buttons and sums the width of the row they make. Both setters only show widgets the constructor
 * made, so they need the constructed frame.
 */
#include "foundation/feedback/message_frame.h"

#include "foundation/feedback/frame_dialog.h"
#include "foundation/feedback/guarded_application.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// Each icon is a fixed square label holding the current style's standard message-box image at
// cIconSize, and starts hidden so that only what SetDialogType picks appears.
QLabel* NewIcon(const QString& Name, QStyle::StandardPixmap Pixmap, QWidget* Parent) {
    auto* Icon = new QLabel(Parent);
    Icon->setObjectName(Name);
    Icon->setFixedSize(TfraMyMsgDlg::cIconSize, TfraMyMsgDlg::cIconSize);
    Icon->setPixmap(QApplication::style()->standardIcon(Pixmap).pixmap(Icon->size()));
    Icon->hide();
    return Icon;
}

}  // namespace

TfraMyMsgDlg::TfraMyMsgDlg(QWidget* Owner)
    : TModalResultFrame(Owner), lytBottom(new QWidget(this)) {
    lytBottom->setObjectName("lytBottom");
    auto* ButtonRow = new QHBoxLayout(lytBottom);
    ButtonRow->setSpacing(0);
    // The leading stretch pushes the buttons against the right edge of the row.
    ButtonRow->addStretch();
    // The buttons appear left to right in the order of these calls, each followed by its own
    // margin spacer.
    btnYes = AddButton("btnYes", "Yes", mrYes);
    btnNo = AddButton("btnNo", "No", mrNo);
    btnOK = AddButton("btnOK", "OK", mrOk);
    btnCancel = AddButton("btnCancel", "Cancel", mrCancel);
    btnAbort = AddButton("btnAbort", "Abort", mrAbort);
    btnIgnore = AddButton("btnIgnore", "Ignore", mrIgnore);
    btnRetry = AddButton("btnRetry", "Retry", mrRetry);
    btnClose = AddButton("btnClose", "Close", mrClose);

    lblMsg = new QLabel(this);
    lblMsg->setObjectName("lblMsg");
    // Plain text keeps any markup in a message literal; without word wrap each line of the message
    // stays one line.
    lblMsg->setTextFormat(Qt::PlainText);
    lblMsg->setWordWrap(false);

    imgConfirmation = NewIcon("imgConfirmation", QStyle::SP_MessageBoxQuestion, this);
    imgInformation = NewIcon("imgInformation", QStyle::SP_MessageBoxInformation, this);
    imgError = NewIcon("imgError", QStyle::SP_MessageBoxCritical, this);
    imgWarning = NewIcon("imgWarning", QStyle::SP_MessageBoxWarning, this);

    auto* MessageRow = new QHBoxLayout;
    // All four icons sit at the top of the row before the text; hidden ones take no room in the
    // layout.
    for (QLabel* Icon : {imgConfirmation, imgInformation, imgError, imgWarning})
        MessageRow->addWidget(Icon, 0, Qt::AlignTop);
    MessageRow->addWidget(lblMsg, 1);
    auto* FrameLayout = new QVBoxLayout(this);
    FrameLayout->addLayout(MessageRow, 1);
    FrameLayout->addWidget(lytBottom);
}

QPushButton* TfraMyMsgDlg::AddButton(const QString& Name, const QString& Caption,
                                     TModalResult Result) {
    auto* Button = new QPushButton(Caption, lytBottom);
    Button->setObjectName(Name);
    Button->setFixedWidth(cButtonWidth);
    Button->hide();
    lytBottom->layout()->addWidget(Button);
    // A fixed spacer of cButtonRightMargin follows every button.
    lytBottom->layout()->addItem(
        new QSpacerItem(cButtonRightMargin, 0, QSizePolicy::Fixed, QSizePolicy::Minimum));
    // Result is captured by value, so each button reports its own modal result.
    connect(Button, &QPushButton::clicked, this,
            Guarded([this, Result] { SetModalResult(Result); }));
    return Button;
}

void TfraMyMsgDlg::SetDialogType(TMsgDlgType Value) {
    FDialogType = Value;
    switch (Value) {
        case TMsgDlgType::mtWarning:
            imgWarning->show();
            setObjectName("Warning");
            break;
        case TMsgDlgType::mtError:
            imgError->show();
            setObjectName("Error");
            break;
        case TMsgDlgType::mtInformation:
            imgInformation->show();
            setObjectName("Information");
            break;
        case TMsgDlgType::mtConfirmation:
            imgConfirmation->show();
            setObjectName("Confirmation");
            break;
        // A custom box shows no icon and keeps the frame's object name.
        case TMsgDlgType::mtCustom:
            break;
    }
}

void TfraMyMsgDlg::SetButtons(const TMsgDlgButtons& Value) {
    FButtons = Value;
    // This order only drives the sum below; the visible order is the constructor's.
    const std::pair<TMsgDlgBtn, QPushButton*> Order[] = {
        {TMsgDlgBtn::mbYes, btnYes},       {TMsgDlgBtn::mbNo, btnNo},
        {TMsgDlgBtn::mbOK, btnOK},         {TMsgDlgBtn::mbCancel, btnCancel},
        {TMsgDlgBtn::mbAbort, btnAbort},   {TMsgDlgBtn::mbRetry, btnRetry},
        {TMsgDlgBtn::mbIgnore, btnIgnore}, {TMsgDlgBtn::mbClose, btnClose},
    };
    // The width starts with one margin and adds each shown button's fixed width plus its margin:
    // Yes and No give 8 + (80 + 8) + (80 + 8) = 184.
    FButtonsWidth = cButtonRightMargin;
    for (const auto& [Kind, Button] : Order) {
        if (!Value.Contains(Kind))
            continue;
        Button->show();
        FButtonsWidth += Button->width() + cButtonRightMargin;
    }
}
