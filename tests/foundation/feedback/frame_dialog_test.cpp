/*
 * Tests the host that wraps a bare widget frame in a dialog. ShowModalDlg builds a TfrmModalDlg
 * around the frame, takes its caption and name from the frame's object name, centres it on the
 * main form registered in SetUp, routes every close attempt through an optional close callback and
 * returns the modal result. Hosts are freed later by DeletePendingForms, which takes frames
 * without an owner along with them. ShowNonModalDlg keeps one non-modal host at a time, and
 * EndNonModalDlg closes that host regardless of the callback.
 */
#include "foundation/feedback/frame_dialog.h"

#include "foundation/feedback/main_form.h"
#include "foundation/modal_dialog_driver.h"
#include "foundation/store/app_paths.h"

#include <gtest/gtest.h>

#include <QLineEdit>

namespace {

// The fixed 526 by 200 size lets tests check how the host sizes and places itself; the editor
// receives focus and typed keys, and Answer is written before closing to show that results survive
// the return.
class TTestFrame : public QWidget {
  public:
    explicit TTestFrame(const QString& Name, QWidget* Owner = nullptr) : QWidget(Owner) {
        setObjectName(Name);
        resize(526, 200);
        Edit = new QLineEdit(this);
    }
    QLineEdit* Edit;
    int Answer = 0;
};

class FrameDialog : public testing::Test {
  protected:
    void SetUp() override {
        MainWindow.setObjectName("MainWindow");
        MainWindow.setGeometry(100, 100, 1000, 800);
        MainWindow.show();
        // The host centres on the registered main form, so the window gets a known geometry;
        // TearDown unregisters it only after pending hosts are deleted.
        SetMainForm(&MainWindow);
    }
    void TearDown() override {
        // Closes any non-modal host a test left open, so that DeletePendingForms can free it.
        EndNonModalDlg();
        DeletePendingForms();
        SetMainForm(nullptr);
    }
    QWidget MainWindow;
};

TEST_F(FrameDialog, HostTakesCaptionNameAndCentredPlaceFromTheFrame) {
    QPointer<TTestFrame> Frame = new TTestFrame("Flash_Assistant_Form");
    WhenModalShown([](TfrmModalDlg* Dialog) {
        // The caption replaces underscores with spaces, while the object name keeps them behind
        // the "Form" prefix.
        EXPECT_EQ(Dialog->windowTitle(), "Flash Assistant Form");
        EXPECT_EQ(Dialog->objectName(), "FormFlash_Assistant_Form");
        // Border is the window frame's extra width; e.g. with a Border of 16 the window is 542
        // wide and its left edge is 100 + (1000 - 542) / 2 = 329.
        const int Border = Dialog->frameGeometry().width() - Dialog->width();
        EXPECT_EQ(Dialog->frameGeometry().width(), 526 + Border);
        EXPECT_EQ(Dialog->frameGeometry().left(), 100 + (1000 - (526 + Border)) / 2);
        EXPECT_EQ(Dialog->frameGeometry().top(),
                  100 + (800 - Dialog->frameGeometry().height()) / 2);

        // A second dialog of the same frame name while the first host still exists.
        auto* Second = new TTestFrame("Flash_Assistant_Form");
        WhenModalShown([](TfrmModalDlg* Inner) {
            // The first host still holds the name, so the second host gets a trailing underscore.
            EXPECT_EQ(Inner->objectName(), "FormFlash_Assistant_Form_");
            Inner->reject();
        });
        EXPECT_EQ(ShowModalDlg(nullptr, Second), mrCancel);
        Dialog->reject();
    });
    EXPECT_EQ(ShowModalDlg(nullptr, Frame), mrCancel);
    // The host of a frame without an owner is only freed here, and the frame is freed with it.
    DeletePendingForms();
    EXPECT_TRUE(Frame.isNull());
}

TEST_F(FrameDialog, RefusingCloseQueryKeepsTheModalDialogOpen) {
    bool AllowClose = false;
    int Queries = 0;
    auto OnClose = [&](bool& CanClose) {
        ++Queries;
        CanClose = AllowClose;
    };
    QPointer<TTestFrame> Frame = new TTestFrame("Refusing");
    WhenModalShown([&](TfrmModalDlg* Dialog) {
        // The close button, Escape and SetHostModalResult each ask the close callback, which
        // refuses every time; that makes three queries while the dialog stays visible.
        Dialog->close();  // the window's close button
        EXPECT_TRUE(Dialog->isVisible());
        PressKey(Dialog, Qt::Key_Escape);
        EXPECT_TRUE(Dialog->isVisible());
        SetHostModalResult(Frame, mrOk);  // the frame's own button
        EXPECT_TRUE(Dialog->isVisible());
        EXPECT_EQ(Queries, 3);

        AllowClose = true;
        Frame->Answer = 42;
        PressKey(Dialog, Qt::Key_Escape);
        EXPECT_FALSE(Dialog->isVisible());
    });
    // Escape yields mrCancel once the callback allows closing.
    EXPECT_EQ(ShowModalDlg(nullptr, Frame, false, {}, OnClose), mrCancel);
    // The frame's results are read after the dialog returned (checked by the sanitizers).
    ASSERT_FALSE(Frame.isNull());
    // The frame is still alive after ShowModalDlg returned and is only freed by DeletePendingForms
    // below.
    EXPECT_EQ(Frame->Answer, 42);
    DeletePendingForms();
    EXPECT_TRUE(Frame.isNull());
}

TEST_F(FrameDialog, FrameSetsTheModalResult) {
    auto* Frame = new TTestFrame("Result");
    // Returns false for a frame that is not in a host yet; once hosted, it sets the result that
    // ShowModalDlg returns.
    EXPECT_FALSE(SetHostModalResult(Frame, mrOk));  // not in a form yet
    WhenModalShown([&](TfrmModalDlg*) { EXPECT_TRUE(SetHostModalResult(Frame, mrYes)); });
    EXPECT_EQ(ShowModalDlg(nullptr, Frame), mrYes);
}

TEST_F(FrameDialog, NoResultKeepsTheDialogOpen) {
    auto* Frame = new TModalResultFrame;
    Frame->setObjectName("Pending");
    WhenModalShown([&](TfrmModalDlg* Dialog) {
        // mrNone does not close the dialog; the next, non-empty result does.
        Frame->SetModalResult(mrNone);
        EXPECT_TRUE(Dialog->isVisible());
        Frame->SetModalResult(mrOk);
        EXPECT_FALSE(Dialog->isVisible());
    });
    EXPECT_EQ(ShowModalDlg(nullptr, Frame), mrOk);
}

TEST_F(FrameDialog, ShowCallbackRunsOnceWithTheHostAsSender) {
    int Shown = 0;
    QObject* Sender = nullptr;
    auto OnShow = [&](QObject* From) {
        ++Shown;
        Sender = From;
    };
    WhenModalShown([&](TfrmModalDlg* Dialog) {
        // Activating, hiding and showing the host again must not call OnShow a second time; it
        // runs once and passes the host, not the frame, as the sender.
        Dialog->activateWindow();
        Dialog->hide();
        Dialog->show();
        Dialog->activateWindow();
        QCoreApplication::processEvents();
        EXPECT_EQ(Shown, 1);
        EXPECT_EQ(Sender, Dialog);
        Dialog->reject();
    });
    ShowModalDlg(nullptr, new TTestFrame("Shown"), false, OnShow);
    EXPECT_EQ(Shown, 1);
}

TEST_F(FrameDialog, KeyPreviewSeesKeysFirstAndMayTakeDialogKeys) {
    std::vector<int> Keys;
    auto OnKey = [&](int Key, QChar, Qt::KeyboardModifiers, bool& IsDialog) {
        Keys.push_back(Key);
        // The first Escape is the second key seen; clearing IsDialog leaves it to the frame, so
        // only the second Escape cancels the dialog.
        if (Key == Qt::Key_Escape && Keys.size() == 2)
            IsDialog = false;  // the frame's own
    };
    auto* Frame = new TTestFrame("Keys");
    WhenModalShown([&](TfrmModalDlg* Dialog) {
        Frame->Edit->setFocus();
        QCoreApplication::processEvents();
        PressKey(Dialog, Qt::Key_A, "a");
        // Previewing does not consume the key: the callback records it first, and the edit still
        // receives the character.
        EXPECT_EQ(Frame->Edit->text(), "a");  // previewed, then typed as usual
        PressKey(Dialog, Qt::Key_Escape);
        EXPECT_TRUE(Dialog->isVisible());  // taken by the callback
        PressKey(Dialog, Qt::Key_Escape);
        EXPECT_FALSE(Dialog->isVisible());
    });
    EXPECT_EQ(ShowModalDlg(nullptr, Frame, false, {}, {}, OnKey), mrCancel);
    EXPECT_EQ(Keys, (std::vector<int>{Qt::Key_A, Qt::Key_Escape, Qt::Key_Escape}));
}

TEST_F(FrameDialog, FrameWithAnOwnerOutlivesItsHost) {
    QWidget Owner;
    // The frame has an owner, so it survives the deletion of its host and ends up back under that
    // owner.
    QPointer<TTestFrame> Frame = new TTestFrame("Owned", &Owner);
    WhenModalShown([](TfrmModalDlg* Dialog) { Dialog->reject(); });
    ShowModalDlg(nullptr, Frame);
    DeletePendingForms();
    ASSERT_FALSE(Frame.isNull());
    EXPECT_EQ(Frame->parentWidget(), &Owner);
}

TEST_F(FrameDialog, ElementaryFixKeepsTheFrameAtItsOwnSize) {
    // This global flag makes the host take the frame's size and keeps later resizes from
    // stretching the frame; it is reset below so the second half and later tests see the default.
    NeedLinuxElementaryFix = true;
    auto* Frame = new TTestFrame("Fixed");
    WhenModalShown([&](TfrmModalDlg* Dialog) {
        EXPECT_EQ(Dialog->size(), QSize(526, 200));
        Dialog->resize(800, 600);
        EXPECT_EQ(Frame->size(), QSize(526, 200));  // not stretched over the form
        Dialog->reject();
    });
    ShowModalDlg(nullptr, Frame);
    NeedLinuxElementaryFix = false;

    Frame = new TTestFrame("Filling");
    WhenModalShown([&](TfrmModalDlg* Dialog) {
        Dialog->resize(800, 600);
        // Without the flag the frame fills the dialog, once the layout has run in processEvents.
        QCoreApplication::processEvents();
        EXPECT_EQ(Frame->size(), QSize(800, 600));
        Dialog->reject();
    });
    ShowModalDlg(nullptr, Frame);
}

TEST_F(FrameDialog, DialogWithoutFrameKeepsItsDesignSize) {
    WhenModalShown([](TfrmModalDlg* Dialog) {
        // Without a frame the host keeps its design size constants.
        EXPECT_EQ(Dialog->size(), QSize(TfrmModalDlg::cDesignWidth, TfrmModalDlg::cDesignHeight));
        Dialog->reject();
    });
    EXPECT_EQ(ShowModalDlg(nullptr, nullptr), mrCancel);
}

TEST_F(FrameDialog, EndNonModalDlgClosesEvenAgainstTheCloseCallback) {
    auto Refuse = [](bool& CanClose) { CanClose = false; };
    QPointer<TTestFrame> First = new TTestFrame("First");
    EXPECT_TRUE(ShowNonModalDlg(&MainWindow, First, "Working", {}, Refuse));
    TfrmModalDlg* Dialog = NonModalDlg();
    ASSERT_NE(Dialog, nullptr);
    EXPECT_TRUE(Dialog->isVisible());
    EXPECT_EQ(Dialog->windowTitle(), "Working");
    Dialog->close();
    // The refusing callback keeps a non-modal host open against the close button as well.
    EXPECT_TRUE(Dialog->isVisible());

    // A second non-modal dialog replaces the first.
    QPointer<TTestFrame> Second = new TTestFrame("Second");
    // Opening a second non-modal host replaces the first and frees it together with its frame;
    // with an empty caption the title is taken from the frame's name, "Second".
    EXPECT_TRUE(ShowNonModalDlg(&MainWindow, Second, "", {}, Refuse));
    DeletePendingForms();
    EXPECT_TRUE(First.isNull());
    EXPECT_EQ(NonModalDlg()->windowTitle(), "Second");

    // Returns true and closes the host despite the refusing callback; once no host is left it
    // returns false.
    EXPECT_TRUE(EndNonModalDlg());
    EXPECT_EQ(NonModalDlg(), nullptr);
    DeletePendingForms();
    EXPECT_TRUE(Second.isNull());
    EXPECT_FALSE(EndNonModalDlg());
}

}  // namespace
