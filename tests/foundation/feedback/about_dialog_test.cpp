/*
 * Drives the About box through its modal host. The fixture sets the product name the box displays,
 * and the modal driver runs a callback once the dialog is shown so it can inspect and close it.
 * The results of ShowModalDlg and of the frame are compared afterwards. The error path when no
 * product name is set is covered too, as is the image list the dialogs draw their icons from.
 */
#include "foundation/feedback/about_dialog.h"

#include "common/scripted_msg_dialogs.h"
#include "foundation/feedback/main_image_list.h"
#include "foundation/store/main_ini_file.h"
#include "foundation/modal_dialog_driver.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

namespace {

class AboutDialog : public testing::Test {
  protected:
    // ShowAbout refuses to open without a product name, so each test starts with one and TearDown
    // clears it again; DeletePendingForms then frees the hosts whose deletion was deferred.
    void SetUp() override { SetProductName("Vorlek Plovix32"); }
    void TearDown() override {
        SetProductName(QString());
        DeletePendingForms();
    }
};

TEST_F(AboutDialog, ShowsTheIdentityAndClosesWithEnterAsOk) {
    auto* Frame = new TfraAbout(FrameOwner);
    WhenModalShown([](TfrmModalDlg* Dialog) {
        EXPECT_EQ(Dialog->windowTitle(), "Info About");
        EXPECT_EQ(Dialog->findChild<QLabel*>("lblProductName")->text(), "Vorlek Plovix32");
        EXPECT_EQ(Dialog->findChild<QLabel*>("lblVersion")->text(), "1.0.4.4");
        const QLabel* Icon = Dialog->findChild<QLabel*>("imgIcon");
        EXPECT_EQ(Icon->pixmap().size(), QSize(32, 32));
        const auto* Ok = Dialog->findChild<QPushButton*>("btnOK");
        EXPECT_TRUE(Ok->isDefault());
        // The OK button carries only an icon; being the default button is what makes Return close
        // the dialog with mrOk.
        EXPECT_TRUE(Ok->text().isEmpty());
        EXPECT_FALSE(Ok->icon().isNull());
        PressKey(Dialog, Qt::Key_Return);
    });
    EXPECT_EQ(ShowModalDlg(nullptr, Frame), mrOk);
    EXPECT_EQ(Frame->ModalResult(), mrOk);
}

TEST_F(AboutDialog, ClosesWithTheWindowsCloseButton) {
    auto* Frame = new TfraAbout(FrameOwner);
    WhenModalShown([](TfrmModalDlg* Dialog) { Dialog->close(); });
    // Closing by the window's close button gives mrCancel from the dialog, while the frame's own
    // result stays mrNone because no button set it.
    EXPECT_EQ(ShowModalDlg(nullptr, Frame), mrCancel);
    EXPECT_EQ(Frame->ModalResult(), mrNone);
}

TEST_F(AboutDialog, ShowAboutOpensTheBox) {
    bool Shown = false;
    WhenModalShown([&](TfrmModalDlg* Dialog) {
        // The host's object name is the frame's name behind a "Form" prefix, the same naming the
        // frame dialog tests check.
        Shown = Dialog->objectName() == "FormInfo_About";
        Dialog->findChild<QPushButton*>("btnOK")->click();
    });
    ShowAbout();
    EXPECT_TRUE(Shown);
}

TEST_F(AboutDialog, MissingIdentityShowsTheErrorAndNoBox) {
    SetProductName(QString());
    TScriptedMsgDialogs Boxes;
    ShowAbout();
    ASSERT_EQ(Boxes.Texts().size(), 1);
    EXPECT_TRUE(Boxes.Texts()[0].startsWith("Product name wrong"));
    // No modal widget remains after the error message, so ShowAbout returned without building the
    // About dialog.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(MainImageList, HoldsTheImagesTheDialogsUse) {
    EXPECT_EQ(MainImageBitmap(MainImageIndex::ProgramIcon, QSize(48, 48)).size(), QSize(48, 48));
    EXPECT_FALSE(MainImage(MainImageIndex::AboutOk).isNull());
    EXPECT_FALSE(MainImage(MainImageIndex::Cancel).isNull());
    for (int Index : {MainImageIndex::Undo, MainImageIndex::UndoNone,
                      MainImageIndex::RestoreDefault, MainImageIndex::RestoreDefaultNone})
        EXPECT_FALSE(MainImage(Index).isNull()) << Index;
    // Index 43 lies outside the list, which yields a null image and a null bitmap rather than a
    // failure.
    EXPECT_TRUE(MainImage(43).isNull());
    EXPECT_TRUE(MainImageBitmap(43, QSize(16, 16)).isNull());
}

}  // namespace
