// Pictures of the main window as a pilot sees it. With VORLEK_SHOTS_DIR set, the pictures are
// kept there as PNG files to be looked at.

#include "app/main_window/main_form.h"

#include "app/app_fixture.h"
#include "app/connected_fixture.h"
#include "foundation/feedback/screenshot.h"
#include "foundation/settings/vorlek.h"
#include "foundation/store/app_paths.h"
#include "foundation/util/file_utils.h"
#include "links/msp/flight_ctrl_intf.h"
#include "operations/hex/hex_file.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QMenu>
#include <QSlider>
#include <QTabWidget>
#include <QTimer>

#include <functional>

namespace {

TEST_F(TAppFixture, ShotsOfEveryTab) {
    TfrmVorlekPlovixMain& Form = CreateForm();
    Form.show();
    WaitUntilReady(Form);
    auto* Tabs = Form.findChild<QTabWidget*>(QStringLiteral("pgcMain"));
    ASSERT_NE(Tabs, nullptr);
    for (int i = 0; i < Tabs->count(); ++i) {
        if (!Tabs->isTabVisible(i))
            continue;
        Tabs->setCurrentIndex(i);
        Settle();
        KeepShot(Form, QStringLiteral("main_%1").arg(Tabs->widget(i)->objectName()));
    }
}

// A menu with an entry that cannot be used now, and the file dialogs, in the program's style.
class TModalShots : public TAppFixture {
  protected:
    // A window opened from the main window, pictured once it shows, then closed.
    static void KeepShotOfModal(const QString& Name, const std::function<void()>& Open) {
        QTimer Watch;
        Watch.setInterval(50);
        QObject::connect(&Watch, &QTimer::timeout, [&] {
            QWidget* Modal = QApplication::activeModalWidget();
            if (!Modal || !Modal->isVisible())
                return;
            Watch.stop();
            QTest::qWait(500);
            KeepShot(*Modal, Name);
            Modal->close();
        });
        Watch.start();
        Open();
    }
};

TEST_F(TModalShots, ShotsOfAMenuAndTheFileDialogs) {
    TfrmVorlekPlovixMain& Form = CreateForm();
    Form.show();
    WaitUntilReady(Form);
    auto* Menu = Form.findChild<QMenu*>(QStringLiteral("mniESCSetup"));
    ASSERT_NE(Menu, nullptr);
    Menu->popup(Form.mapToGlobal(QPoint(10, 20)));
    Settle(300);
    KeepShot(*Menu, QStringLiteral("menu_esc_setup"));
    Menu->close();
    KeepShotOfModal(QStringLiteral("file_open"), [] {
        TOpenFileDialogRequest Request;
        Request.Filter = QStringLiteral("Setup file (*.vkb)");
        Request.Folder = sSettingsDir;
        QString Chosen;
        ShowQtOpenFileDialog(Request, Chosen);
    });
    KeepShotOfModal(QStringLiteral("file_save"), [] {
        TSaveFileRequest Request;
        Request.Title = QStringLiteral("Save Screenshot");
        Request.InitialDir = sSettingsDir;
        Request.FileName = QStringLiteral("shot.png");
        Request.Filter = QStringLiteral("PNG (*.png)");
        QString Chosen;
        ShowQtSaveDialog(Request, Chosen);
    });
}

// The ESCs' firmware in a newer revision, so that the ESC Flash page offers it.
void PutNewerFirmware() {
    constexpr int FlashSize = 32768;
    constexpr int CodeStart = 8192;
    constexpr int CodeEnd = 0x7B00;
    TeeSetupVorlek32 Section = setup_builder::MakeSection();
    Section.Eep_FW_Sub_Revision = 100;
    QByteArray Image(FlashSize, '\xFF');
    for (int Address = CodeStart; Address < CodeEnd; ++Address)
        Image[Address] = static_cast<char>((Address * 13 + 5) % 0xFF);
    const QByteArray Stored =
        setup_builder::Enciphered(setup_builder::Bytes(Section), false, false);
    Image.replace(TConnectedFixture::SetupAddress, Stored.size(), Stored);
    ASSERT_TRUE(SaveBinAsHexFile(Image, HexFlashBaseAddress,
                                 sVorlek32HexDir + QStringLiteral("TEST_TARGET_32_10.hex"), false));
}

// Every page with the data a pilot meets: four ESCs read through the flight controller, a newer
// firmware on offer, the quad on the motor bench with one motor running, and the log.
TEST_F(TConnectedFixture, ShotsOfEveryPageWithFourEscs) {
    PutNewerFirmware();
    QDir().mkpath(sArduino4wifDir);
    ASSERT_TRUE(SaveBinAsHexFile(QByteArray(2000, '\x5A'), 0,
                                 sArduino4wifDir + QStringLiteral("4wArduino_Nano_v21_16_a.hex"),
                                 false));
    FSim->Configure([](TFcSimConfig& C) {
        C.MotorBench = true;
        C.DshotTelemetry = true;
        C.MotorProtocol = 6;  // DShot600
    });
    TfrmVorlekPlovixMain& Form = ReadyOnFlightController();
    QAction* LogOn = Child<QAction>(Form, "actLogOn");
    if (!LogOn->isChecked())
        LogOn->trigger();
    Connect(Form);
    ReadSetup(Form);
    auto* Tabs = Form.findChild<QTabWidget*>(QStringLiteral("pgcMain"));
    const auto Show = [&](int Tab, const QString& Name) {
        Tabs->setCurrentIndex(Tab);
        ASSERT_TRUE(QTest::qWaitFor([&] { return Tabs->currentIndex() == Tab; }, 10000));
        Settle(300);
        KeepShot(Form, Name);
    };
    Show(TfrmVorlekPlovixMain::tabESCSetup, QStringLiteral("esc_setup"));
    Show(TfrmVorlekPlovixMain::tabESCTable, QStringLiteral("esc_overview"));
    Show(TfrmVorlekPlovixMain::tabESCFlash, QStringLiteral("esc_flash"));

    // The Motors page asks to close the connection first.
    FDialogs.Press(TMsgDlgBtn::mbOK);
    Show(TfrmVorlekPlovixMain::tabCFMotors, QStringLiteral("motors_idle"));
    auto* Activate = Form.findChild<QCheckBox*>(QStringLiteral("cbxActivate"));
    ASSERT_NE(Activate, nullptr);
    Activate->setChecked(true);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return Form.Manager()->CfIntf()->InterfaceConnectedMSP(); }, 10000));
    auto* Motor1 = Form.findChild<QWidget*>(QStringLiteral("MotorControl1"));
    ASSERT_NE(Motor1, nullptr);
    auto* Slider = Motor1->findChild<QSlider*>(QStringLiteral("trkMotor"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Slider->isEnabled(); }, 10000));
    Slider->setValue(400);
    Settle(1500);
    KeepShot(Form, QStringLiteral("motors_running"));
    // Expert mode adds the motor tests.
    QAction* Expert = Child<QAction>(Form, "actExpertMode");
    if (!Expert->isChecked())
        Expert->trigger();
    Settle(300);
    KeepShot(Form, QStringLiteral("motors_expert"));
    Expert->trigger();
    Activate->setChecked(false);
    Settle(500);

    Show(TfrmVorlekPlovixMain::tabMakeInterfaces, QStringLiteral("make_interfaces"));
    Show(TfrmVorlekPlovixMain::tabLog, QStringLiteral("log"));
}

}  // namespace
