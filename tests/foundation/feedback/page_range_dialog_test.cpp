/*
 * Tests the erase-page dialog frame. Init takes the first and last page by reference plus a page
 * size. The driver answers the modal dialog from inside its loop, and the checks find widgets by
 * object name. The address labels follow the spin boxes as they change, and the caller's page
 * variables change only when the dialog ends with OK.
 */
#include "foundation/feedback/page_range_dialog.h"

#include "foundation/modal_dialog_driver.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

namespace {

// findChild returns null for a name the form lacks, so these names must match the form's object
// names exactly.
QString Text(QWidget* Dialog, const char* Label) {
    return Dialog->findChild<QLabel*>(Label)->text();
}

QSpinBox* Page(QWidget* Dialog, const char* Box) {
    return Dialog->findChild<QSpinBox*>(Box);
}

class PageRangeDialog : public testing::Test {
  protected:
    // Frames shown as dialogs are freed by deferred delete; flushing here keeps one test's forms
    // from outliving it.
    void TearDown() override { DeletePendingForms(); }
    // Init takes these bytes by reference, so the dialog writes the chosen pages back into these
    // fields.
    uint8_t First = 3;
    uint8_t Last = 5;
};

TEST_F(PageRangeDialog, ShowsPageStartAddresses) {
    auto* Frame = new TfraErasePage;
    Frame->Init(First, Last, 2048);
    WhenModalShown([](TfrmModalDlg* Dialog) {
        EXPECT_EQ(Dialog->windowTitle(), "Erase Pages");
        EXPECT_EQ(Text(Dialog, "lblFirstPage"), "First Page");
        EXPECT_EQ(Text(Dialog, "lblLastPage"), "Last Page");
        // Each start address is page times page size: 3 * 2048 = 0x1800 and 5 * 2048 = 0x2800.
        // Page 0 still shows four hex digits, and 255 * 2048 = 0x7F800 shows five.
        EXPECT_EQ(Text(Dialog, "lblFirstAddress"), "0x1800");
        EXPECT_EQ(Text(Dialog, "lblLastAddress"), "0x2800");
        Page(Dialog, "speFirstPage")->setValue(0);
        EXPECT_EQ(Text(Dialog, "lblFirstAddress"), "0x0000");
        Page(Dialog, "speLastPage")->setValue(255);
        EXPECT_EQ(Text(Dialog, "lblLastAddress"), "0x7F800");
        Dialog->reject();
    });
    ShowModalDlg(nullptr, Frame);

    // Init fills the labels without the dialog ever being shown: 31 * 1024 = 0x7C00. This frame
    // never enters a dialog, so it is deleted directly.
    auto* Small = new TfraErasePage;
    uint8_t Page31 = 31;
    Small->Init(Page31, Page31, 1024);
    EXPECT_EQ(Small->findChild<QLabel*>("lblFirstAddress")->text(), "0x7C00");
    delete Small;
}

TEST_F(PageRangeDialog, WritesThePagesBackOnlyOnOk) {
    struct TCase {
        const char* Button;  // nullptr: the window's close button
        TModalResult Result;
        uint8_t First;
        uint8_t Last;
    };
    const TCase Cases[] = {
        {"btnOK", mrOk, 7, 255},
        {"btnAbort", mrCancel, 3, 5},
        {nullptr, mrCancel, 3, 5},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Button ? Case.Button : "close");
        // The OK case writes 7 and 255 into the fields, so each case starts again from the same
        // pages.
        First = 3;
        Last = 5;
        auto* Frame = new TfraErasePage;
        Frame->Init(First, Last, 1024);
        WhenModalShown([&](TfrmModalDlg* Dialog) {
            Page(Dialog, "speFirstPage")->setValue(7);
            Page(Dialog, "speLastPage")->setValue(300);  // pages are single bytes
            EXPECT_EQ(Page(Dialog, "speLastPage")->value(), 255);
            EXPECT_EQ(First, 3);  // nothing written while the user picks
            if (Case.Button)
                Dialog->findChild<QPushButton*>(Case.Button)->click();
            else
                Dialog->close();
        });
        EXPECT_EQ(ShowModalDlg(nullptr, Frame), Case.Result);
        // ShowModalDlg reports mrCancel for a closed window, but the frame's own result stays
        // mrNone unless a button set it.
        EXPECT_EQ(Frame->ModalResult(), Case.Button ? Case.Result : mrNone);
        EXPECT_EQ(First, Case.First);
        EXPECT_EQ(Last, Case.Last);
        // Frees this case's frame before the next one is built.
        DeletePendingForms();
    }
}

}  // namespace
