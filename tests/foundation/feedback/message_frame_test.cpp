/*
 * Tests the message frame that a modal dialog wraps. It checks which of the frame's eight push
 * buttons a button set reveals, how wide the button row becomes, which icon label and object name
 * a dialog kind selects, and which modal result each button ends the dialog with. Buttons and
 * icons are looked up by object name with findChild, so the names in these tables must match the
 * frame's child names. The last test runs a real modal dialog: it queues the click before
 * ShowModalDlg blocks and calls DeletePendingForms after each case.
 */
#include "foundation/feedback/message_frame.h"

#include "foundation/modal_dialog_driver.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

namespace {

// The frame's button names, in the order ShownButtons reports them; the expected lists below
// follow this order, not the order of the set.
const char* const AllButtons[] = {"btnYes",   "btnNo",     "btnOK",    "btnCancel",
                                  "btnAbort", "btnIgnore", "btnRetry", "btnClose"};

// Collects the names of the buttons that are not hidden, in AllButtons order; findChild's result
// is dereferenced directly, so every listed name must exist in the frame.
QStringList ShownButtons(const TfraMyMsgDlg& Frame) {
    QStringList Shown;
    for (const char* Name : AllButtons)
        if (!Frame.findChild<QPushButton*>(Name)->isHidden())
            Shown << Name;
    return Shown;
}

TEST(MessageFrame, ShowsExactlyTheButtonsOfTheSet) {
    // One button's horizontal share. The expected row width is one extra right margin plus one
    // slot per shown button, so two buttons give cButtonRightMargin + 2 * Slot.
    constexpr int Slot = TfraMyMsgDlg::cButtonWidth + TfraMyMsgDlg::cButtonRightMargin;
    struct TCase {
        TMsgDlgButtons Buttons;
        QStringList Shown;
    };
    // The help-only set shows none of the eight buttons, so its expected row width is the bare
    // right margin.
    const TCase Cases[] = {
        {{TMsgDlgBtn::mbOK, TMsgDlgBtn::mbCancel}, {"btnOK", "btnCancel"}},
        {{TMsgDlgBtn::mbAbort, TMsgDlgBtn::mbRetry, TMsgDlgBtn::mbIgnore},
         {"btnAbort", "btnIgnore", "btnRetry"}},
        {{TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo, TMsgDlgBtn::mbClose},
         {"btnYes", "btnNo", "btnClose"}},
        {{TMsgDlgBtn::mbHelp}, {}},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Shown.join(',').toStdString());
        TfraMyMsgDlg Frame;
        Frame.SetButtons(Case.Buttons);
        EXPECT_EQ(ShownButtons(Frame), Case.Shown);
        EXPECT_EQ(Frame.ButtonsWidth(),
                  TfraMyMsgDlg::cButtonRightMargin + Slot * static_cast<int>(Case.Shown.size()));
    }
}

// A second SetButtons call keeps the buttons of the first, so sets accumulate rather than replace.
TEST(MessageFrame, LaterSetsOnlyAddButtons) {
    TfraMyMsgDlg Frame;
    Frame.SetButtons({TMsgDlgBtn::mbOK});
    Frame.SetButtons({TMsgDlgBtn::mbCancel});
    EXPECT_EQ(ShownButtons(Frame), QStringList({"btnOK", "btnCancel"}));
}

TEST(MessageFrame, KindShowsItsIconAndNamesTheCaption) {
    struct TCase {
        TMsgDlgType Kind;
        const char* Icon;
        const char* Name;
    };
    const TCase Cases[] = {
        {TMsgDlgType::mtWarning, "imgWarning", "Warning"},
        {TMsgDlgType::mtError, "imgError", "Error"},
        {TMsgDlgType::mtInformation, "imgInformation", "Information"},
        {TMsgDlgType::mtConfirmation, "imgConfirmation", "Confirmation"},
    };
    for (const TCase& Case : Cases) {
        TfraMyMsgDlg Frame;
        Frame.SetDialogType(Case.Kind);
        // The frame's object name becomes the kind's name, and exactly one of the four icon labels
        // is visible.
        EXPECT_EQ(Frame.objectName(), Case.Name);
        for (const char* Icon : {"imgWarning", "imgError", "imgInformation", "imgConfirmation"})
            EXPECT_EQ(!Frame.findChild<QLabel*>(Icon)->isHidden(), QString(Icon) == Case.Icon)
                << Case.Name << " " << Icon;
    }
    // mtCustom leaves an object name set beforehand as it was.
    TfraMyMsgDlg Custom;
    Custom.setObjectName("Custom");
    Custom.SetDialogType(TMsgDlgType::mtCustom);
    EXPECT_EQ(Custom.objectName(), "Custom");
}

TEST(MessageFrame, EachButtonEndsTheDialogWithItsResult) {
    const std::pair<const char*, TModalResult> Cases[] = {
        {"btnOK", mrOk},       {"btnCancel", mrCancel}, {"btnAbort", mrAbort},
        {"btnRetry", mrRetry}, {"btnIgnore", mrIgnore}, {"btnYes", mrYes},
        {"btnNo", mrNo},       {"btnClose", mrClose},
    };
    for (const auto& [Name, Result] : Cases) {
        // The frame is made on the heap and handed to ShowModalDlg; it is still read after the
        // dialog returns, and DeletePendingForms runs only after that read.
        auto* Frame = new TfraMyMsgDlg;
        Frame->SetDialogType(TMsgDlgType::mtError);
        Frame->SetButtons({TMsgDlgBtn::mbOK, TMsgDlgBtn::mbCancel, TMsgDlgBtn::mbAbort,
                           TMsgDlgBtn::mbRetry, TMsgDlgBtn::mbIgnore, TMsgDlgBtn::mbYes,
                           TMsgDlgBtn::mbNo, TMsgDlgBtn::mbClose});
        Frame->lblMsg->setText("Flash verify failed.");
        // Registered before ShowModalDlg blocks; once the dialog is up it checks that the error
        // kind titled the window and clicks the button under test.
        WhenModalShown([Name = Name](TfrmModalDlg* Dialog) {
            EXPECT_EQ(Dialog->windowTitle(), "Error");
            Dialog->findChild<QPushButton*>(Name)->click();
        });
        // The value ShowModalDlg returns and the result the frame keeps must both be the clicked
        // button's result.
        EXPECT_EQ(ShowModalDlg(nullptr, Frame), Result) << Name;
        EXPECT_EQ(Frame->ModalResult(), Result);
        DeletePendingForms();
    }
}

}  // namespace
