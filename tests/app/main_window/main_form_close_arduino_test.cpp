// Closing the main window while the Make interfaces page flashes an Arduino behind a simulated
// STK500 bootloader: the question names the flash and what closing does to it, the flash stops at
// its next page (also at a moment no progress is shown), its box (if any) shows while the window
// is still there, and nothing writes to the board after the window has gone. A close that comes
// as the flash ends is carried out after it.

#include "app/app_fixture.h"
#include "app/close_watch.h"

#include "foundation/feedback/running_operation.h"
#include "interfacemaker/page/make_interfaces_page.h"
#include "operations/hex/hex_file.h"
#include "sim/stk500v1_sim.h"
#include "sim/stk500v2_sim.h"

#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

namespace {

constexpr uint8_t ProgPageCmd = 0x64;
constexpr uint8_t V2LoadAddressCmd = 0x06;
constexpr uint8_t V2ProgramFlashCmd = 0x13;
constexpr int ImageSize = 20000;
constexpr int PageSize = 128;
constexpr int ImagePages = (ImageSize + PageSize - 1) / PageSize;
// Pages enough for the flash to show its progress, few enough to reach its end soon.
constexpr int ShortImagePages = 8;
constexpr int Mega2560 = 6;
// One block of the Mega's bootloader: the flash shows no progress for it.
constexpr int OneBlockImageSize = 256;
// Generous: a busy machine running the sanitizer build.
constexpr int CloseBoundMs = 20000;

class TCloseArduinoFixture : public TAppFixture {
  protected:
    int PagesProgrammed() const {
        int Count = 0;
        for (const TStk500v1SimCommand& Command : FSim->Commands())
            Count += Command.Cmd == ProgPageCmd ? 1 : 0;
        return Count;
    }

    // The Nano's 4-way firmware of Size bytes beside the program.
    static void PutNanoFirmware(int Size = ImageSize) {
        QDir().mkpath(sArduino4wifDir);
        ASSERT_TRUE(SaveBinAsHexFile(QByteArray(Size, '\x5A'), 0,
                                     sArduino4wifDir + QStringLiteral("4wArduino_Nano_16_a.hex"),
                                     false));
    }

    // The window, ready, on its Make interfaces page with the simulated board's port chosen.
    TfraMakeInterfaces& ShowMakeInterfacesPage(TfrmVorlekPlovixMain& Form) {
        Form.show();
        WaitUntilReady(Form);
        auto* Tabs = Form.findChild<QTabWidget*>(QStringLiteral("pgcMain"));
        Tabs->setCurrentIndex(TfrmVorlekPlovixMain::tabMakeInterfaces);
        auto* Page = Form.findChild<TfraMakeInterfaces*>();
        auto* Ports = Page->findChild<QComboBox*>(QStringLiteral("cbxComPorts"));
        Ports->setCurrentIndex(Ports->findText(FRig->DevicePath()));
        emit Ports->activated(Ports->currentIndex());
        EXPECT_EQ(Ports->currentText(), FRig->DevicePath());
        return *Page;
    }

    static void PressFlash(TfraMakeInterfaces& Page) {
        Page.findChild<QPushButton*>(QStringLiteral("btnMakeArduinoInterface"))->click();
    }

    std::shared_ptr<TStk500v1Sim> FSim = std::make_shared<TStk500v1Sim>();
};

TEST_F(TCloseArduinoFixture, ClosingDuringAnArduinoFlashCancelsItAndNothingOutlivesTheWindow) {
    PlugIn(FSim);
    ASSERT_NO_FATAL_FAILURE(PutNanoFirmware());
    TfrmVorlekPlovixMain& Form = CreateForm();
    TfraMakeInterfaces& Page = ShowMakeInterfacesPage(Form);
    TBoxesBehindWindow Boxes(FDialogs, Form);

    // Yes to the flash; while its 20th page is written the user closes the window, OK to that.
    FDialogs.Press(TMsgDlgBtn::mbYes);
    const TCloseWhen Close(FDialogs, Form, [&] { return PagesProgrammed() >= 20; });
    PressFlash(Page);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Close.Closed(); }, 30000))
        << FDialogs.Texts().join("|").toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Form.isVisible(); }, CloseBoundMs));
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

// The Mega's bootloader takes an image of one block without showing progress. A close that comes
// there still reaches the flash: the block is not written after the user chose to close.
TEST_F(TCloseArduinoFixture, ClosingWhileNoProgressIsShownStopsTheFlashBeforeItWrites) {
    auto Mega = std::make_shared<TStk500v2Sim>();
    PlugIn(Mega);
    QDir().mkpath(sArduino1WireHexDir);
    ASSERT_TRUE(SaveBinAsHexFile(QByteArray(OneBlockImageSize, '\x5A'), 0,
                                 sArduino1WireHexDir + "Arduino1Wire_Mega_2560_ADK.hex", false));
    TfrmVorlekPlovixMain& Form = CreateForm();
    TfraMakeInterfaces& Page = ShowMakeInterfacesPage(Form);
    Page.findChild<QComboBox*>(QStringLiteral("ccbArduinoBoards"))->setCurrentIndex(Mega2560);
    Page.ccbArduinoBoardsChange();
    Page.findChild<QRadioButton*>(QStringLiteral("rdbtnMakeArduinoBLBootloader"))->setChecked(true);
    Page.rdbtnMakeArduinoClick();
    TBoxesBehindWindow Boxes(FDialogs, Form);
    const auto Sent = [&](uint8_t Cmd) {
        for (const TStk500v2SimCommand& Command : Mega->Commands())
            if (Command.Cmd == Cmd)
                return true;
        return false;
    };

    // Yes to the flash; once the block's address is loaded the user closes the window, OK to that.
    FDialogs.Press(TMsgDlgBtn::mbYes);
    const TCloseWhen Close(FDialogs, Form, [&] { return Sent(V2LoadAddressCmd); });
    PressFlash(Page);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Close.Closed(); }, 30000))
        << FDialogs.Texts().join("|").toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Form.isVisible(); }, CloseBoundMs));
    Settle(500);

    EXPECT_FALSE(OperationRunning()) << "nothing runs on without the window";
    EXPECT_FALSE(Sent(V2ProgramFlashCmd)) << "nothing written after the user chose to close";
    EXPECT_EQ(Boxes.WindowGoneBehind, 0) << FDialogs.Texts().join("|").toStdString();
    EXPECT_TRUE(FDialogs.Texts().filter("Arduino flashed sucsessfully.").isEmpty())
        << FDialogs.Texts().join("|").toStdString();
}

// A close pressed in the last moment of a flash, after its last page or as its result box comes,
// is carried out after the flash: the window closes, and never before a box of the flash has been
// answered.
TEST_F(TCloseArduinoFixture, ACloseAsTheFlashEndsIsCarriedOutAfterIt) {
    PlugIn(FSim);
    ASSERT_NO_FATAL_FAILURE(PutNanoFirmware(ShortImagePages * PageSize));
    TfrmVorlekPlovixMain& Form = CreateForm();
    TfraMakeInterfaces& Page = ShowMakeInterfacesPage(Form);

    {
        SCOPED_TRACE("after the last page");
        TBoxesBehindWindow Boxes(FDialogs, Form);
        FDialogs.Press(TMsgDlgBtn::mbYes);
        const TCloseWhen Close(FDialogs, Form,
                               [&] { return PagesProgrammed() >= ShortImagePages; });
        PressFlash(Page);
        ASSERT_TRUE(Close.Closed()) << FDialogs.Texts().join("|").toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !Form.isVisible(); }, CloseBoundMs))
            << FDialogs.Texts().join("|").toStdString();
        EXPECT_EQ(Boxes.WindowGoneBehind, 0) << FDialogs.Texts().join("|").toStdString();
        EXPECT_FALSE(OperationRunning());
    }

    FDialogs.Boxes.clear();
    TfrmVorlekPlovixMain& Again = RestartForm();
    TfraMakeInterfaces& PageAgain = ShowMakeInterfacesPage(Again);
    {
        SCOPED_TRACE("as the result box comes");
        TCloseInBox CloseInBox(FDialogs, Again, QStringLiteral("Arduino flashed sucsessfully."));
        FDialogs.Press(TMsgDlgBtn::mbYes);
        PressFlash(PageAgain);
        ASSERT_TRUE(CloseInBox.Closed) << FDialogs.Texts().join("|").toStdString();
        EXPECT_TRUE(CloseInBox.ShownWhenAnswered) << "the window stays until the box is answered";
        EXPECT_TRUE(QTest::qWaitFor([&] { return !Again.isVisible(); }, CloseBoundMs))
            << "the close is carried out after the box: "
            << FDialogs.Texts().join("|").toStdString();
    }
}

}  // namespace
