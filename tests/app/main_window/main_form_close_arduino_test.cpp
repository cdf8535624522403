// Closing the main window while the Make interfaces page flashes an Arduino behind a simulated
// STK500 version 1 bootloader: the question names the flash and what closing does to it, the
// flash stops at its next page, its box (if any) shows while the window is still there, and
// nothing writes to the board after the window has gone.

#include "app/app_fixture.h"
#include "app/close_watch.h"

#include "foundation/feedback/running_operation.h"
#include "operations/hex/hex_file.h"
#include "sim/stk500v1_sim.h"

#include <QComboBox>
#include <QPushButton>
#include <QTabWidget>

namespace {

constexpr uint8_t ProgPageCmd = 0x64;
constexpr int ImageSize = 20000;
constexpr int PageSize = 128;
constexpr int ImagePages = (ImageSize + PageSize - 1) / PageSize;

class TCloseArduinoFixture : public TAppFixture {
  protected:
    int PagesProgrammed() const {
        int Count = 0;
        for (const TStk500v1SimCommand& Command : FSim->Commands())
            Count += Command.Cmd == ProgPageCmd ? 1 : 0;
        return Count;
    }

    std::shared_ptr<TStk500v1Sim> FSim = std::make_shared<TStk500v1Sim>();
};

TEST_F(TCloseArduinoFixture, ClosingDuringAnArduinoFlashCancelsItAndNothingOutlivesTheWindow) {
    PlugIn(FSim);
    QDir().mkpath(sArduino4wifDir);
    ASSERT_TRUE(SaveBinAsHexFile(QByteArray(ImageSize, '\x5A'), 0,
                                 sArduino4wifDir + QStringLiteral("4wArduino_Nano_16_a.hex"),
                                 false));
    TfrmVorlekPlovixMain& Form = CreateForm();
    Form.show();
    WaitUntilReady(Form);
    auto* Tabs = Form.findChild<QTabWidget*>(QStringLiteral("pgcMain"));
    Tabs->setCurrentIndex(TfrmVorlekPlovixMain::tabMakeInterfaces);
    QWidget* Page = Tabs->currentWidget();
    auto* Ports = Page->findChild<QComboBox*>(QStringLiteral("cbxComPorts"));
    Ports->setCurrentIndex(Ports->findText(FRig->DevicePath()));
    emit Ports->activated(Ports->currentIndex());
    ASSERT_EQ(Ports->currentText(), FRig->DevicePath());
    TBoxesBehindWindow Boxes(FDialogs, Form);

    // Yes to the flash; while its 20th page is written the user closes the window, OK to that.
    FDialogs.Press(TMsgDlgBtn::mbYes);
    const TCloseWhen Close(FDialogs, Form, [&] { return PagesProgrammed() >= 20; });
    Page->findChild<QPushButton*>(QStringLiteral("btnMakeArduinoInterface"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Close.Closed(); }, 30000))
        << FDialogs.Texts().join("|").toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Form.isVisible(); }, 20000));
    const int PagesAtClose = PagesProgrammed();
    Settle(500);

    EXPECT_FALSE(OperationRunning()) << "nothing runs on without the window";
    EXPECT_EQ(PagesProgrammed(), PagesAtClose) << "nothing written after the window went";
    EXPECT_LT(PagesAtClose, ImagePages) << "the flash stopped before its end";
    EXPECT_EQ(Boxes.WindowGoneBehind, 0) << FDialogs.Texts().join("|").toStdString();
    ASSERT_GE(FDialogs.Texts().size(), 2);
    EXPECT_EQ(FDialogs.Texts()[1].toStdString(),
              "A flash of the Arduino at " + FRig->DevicePath().toStdString() +
                  " is running. Closing cancels it; the Arduino must then be flashed "
                  "again.\n\nClose the application anyway?");
    EXPECT_TRUE(FDialogs.Texts().filter("Arduino flashed sucsessfully.").isEmpty())
        << FDialogs.Texts().join("|").toStdString();
}

}  // namespace
