/*
 * Tests the flash confirmation frame and dialog. It checks which warning labels, title colour and
 * buttons Init shows for the severe and plain warning texts. It also checks that only Yes makes
 * ShowConfirmFlash answer true, and that the dialog's height follows its content. ShowConfirmFlash
 * blocks in a modal loop, so WhenShown arms a polling timer beforehand that acts on the frame once
 * the dialog is visible. A last test saves pictures of three dialogs for a person to inspect.
 */
#include "operations/flashdialogs/confirm_flash.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <functional>

namespace {

// Runs Step on the dialog's frame as soon as the modal dialog is up.
void WhenShown(const std::function<void(TfraConfirmFlash&)>& Step) {
    // The timer is parented to the application so it keeps firing inside the modal loop. It polls
    // every 10 ms because the dialog does not exist yet when it starts.
    auto* Timer = new QTimer(qApp);
    QObject::connect(Timer, &QTimer::timeout, Timer, [Timer, Step] {
        for (QWidget* Widget : QApplication::topLevelWidgets()) {
            auto* Frame = Widget->findChild<TfraConfirmFlash*>();
            if (Frame && Widget->isVisible()) {
                // The timer is stopped before Step runs, so a Step that closes the dialog is not
                // re-entered by a later tick; deleteLater frees the timer once control is back in
                // the event loop.
                Timer->deleteLater();
                Timer->stop();
                Step(*Frame);
                return;
            }
        }
    });
    Timer->start(10);
}

TEST(ConfirmFlash, WarningsDecideTitleColourAndButtons) {
    TfraConfirmFlash Frame;
    // The arguments are, in order: the severe warning, the warning, the question, the image
    // description and the source detail. With both warnings empty, every warning label and the
    // second flash line stay hidden.
    Frame.Init("", "", "Flash ESC #1?", "[Rev: 32.9] A_T", "");
    EXPECT_TRUE(Frame.lblWarningTitle->isHidden());
    EXPECT_TRUE(Frame.lblWarning->isHidden());
    EXPECT_TRUE(Frame.lbSevereWarning->isHidden());
    EXPECT_TRUE(Frame.lblFlashTo2->isHidden());
    EXPECT_FALSE(Frame.btnYes->isHidden());

    // A plain warning shows the title in black and still offers Yes.
    Frame.Init("", "Other layout!", "Flash?", "image", "local file");
    EXPECT_FALSE(Frame.lblWarningTitle->isHidden());
    EXPECT_EQ(Frame.lblWarningTitle->palette().color(QPalette::WindowText), QColor(Qt::black));
    EXPECT_FALSE(Frame.lblFlashTo2->isHidden());
    EXPECT_FALSE(Frame.btnYes->isHidden());

    // A severe warning turns the title red and hides Yes, leaving only No.
    Frame.Init("Wrong MCU!", "", "Flash?", "image", "");
    EXPECT_EQ(Frame.lblWarningTitle->palette().color(QPalette::WindowText), QColor(Qt::red));
    EXPECT_TRUE(Frame.btnYes->isHidden());
    EXPECT_FALSE(Frame.btnNo->isHidden());
}

TEST(ConfirmFlash, OnlyYesConfirms) {
    WhenShown([](TfraConfirmFlash& Frame) { Frame.btnYes->click(); });
    EXPECT_TRUE(ShowConfirmFlash("", "", "Flash?", "image", ""));
    WhenShown([](TfraConfirmFlash& Frame) { Frame.btnNo->click(); });
    EXPECT_FALSE(ShowConfirmFlash("", "", "Flash?", "image", ""));
    // Closing the window without pressing a button leaves the modal result at mrNone, which counts
    // as not confirmed.
    WhenShown([](TfraConfirmFlash& Frame) {
        EXPECT_EQ(Frame.ModalResult(), mrNone);
        Frame.window()->close();
    });
    EXPECT_FALSE(ShowConfirmFlash("", "", "Flash?", "image", ""));
}

TEST(ConfirmFlash, DialogFitsItsContent) {
    int Shrunk = 0;
    int Full = 0;
    for (const bool Warnings : {false, true}) {
        WhenShown([&, Warnings](TfraConfirmFlash& Frame) {
            // Handling pending events first lets the layout settle before any height is read.
            QApplication::processEvents();
            QWidget* Host = Frame.window();
            EXPECT_GE(Host->height(), Frame.pnlBottomButtons->geometry().bottom());
            (Warnings ? Full : Shrunk) = Host->height();
            Frame.btnNo->click();
        });
        ShowConfirmFlash(Warnings ? "Severe" : "", Warnings ? "Warning" : "", "Flash?", "image",
                         "");
    }
    // Without warnings the dialog must be shorter than with them, and under 300 pixels.
    EXPECT_LT(Shrunk, Full);
    EXPECT_LT(Shrunk, 300);
}

}  // namespace

namespace {

// Pictures of the dialog with a pilot's texts, for a person to look at:
// $TMPDIR/vorlek_screens/confirm_flash_*.png.
TEST(ConfirmFlash, Screenshots) {
    // The pictures go to a shared temporary folder, and each one is only checked for not being
    // null. The cases cover no warning, a plain warning with a file path, and a severe warning.
    const QString Folder = QDir::temp().filePath("vorlek_screens");
    QDir().mkpath(Folder);
    const struct {
        const char* Name;
        const char* Severe;
        const char* Warning;
        const char* Detail;
    } Cases[] = {
        {"plain", "", "", ""},
        {"warning", "", "The image is made for another layout:\nAIKON_A01 instead of T_MOTOR_55A",
         "C:/firmware/AIKON_A01_Multi_32_9.hex"},
        {"severe", "The image does not fit the MCU of this ESC (STM32F051 <> GD32E230)!", "",
         "server"},
    };
    for (const auto& Case : Cases) {
        WhenShown([&](TfraConfirmFlash& Frame) {
            QApplication::processEvents();
            const QImage Picture = Frame.window()->grab().toImage();
            EXPECT_FALSE(Picture.isNull());
            Picture.save(QDir(Folder).filePath(QString("confirm_flash_%1.png").arg(Case.Name)));
            Frame.btnNo->click();
        });
        ShowConfirmFlash(Case.Severe, Case.Warning, "Do you really want to flash ESC #2?",
                         "[Rev: 32.9] T_MOTOR_55A", Case.Detail);
    }
}

}  // namespace
