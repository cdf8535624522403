// What the main window tells after a run that did not end well: a flight controller unplugged
// while the ESC Flash page flashes its second ESC, and a settings write that fails while the ESC
// Flash page is shown. Each box names what happened and every ESC's outcome, once.

#include "app/connected_fixture.h"
#include "app/firmware_files.h"
#include "app/flash_page_window.h"
#include "app/four_way_fixture.h"

#include "operations/manager/interface_manager.h"
#include "pages/flash/esc_flash_page.h"

#include <QCheckBox>
#include <QDir>
#include <QTimer>

namespace {

constexpr uint8_t WriteCmd = 0x3B;

TEST_F(TConnectedFixture, UnpluggingTheControllerDuringAFlashGivesOneBoxWithEveryESCsOutcome) {
    TfrmVorlekPlovixMain& Form = ReadyOnFlightController();
    TVorlekInterfaceManager& Manager = *Form.Manager();
    const QString HexDir = FDir.filePath("hex") + u'/';
    QDir().mkpath(HexDir);
    // A small image: the run is about what is told, not about the write.
    firmware_files::PutNewerFirmware(HexDir, 4096);
    TfraESCFlash* Page = ShowFlashPage(Form, HexDir);
    Child<QAction>(Form, "actCheckMultiESC")->trigger();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return Idle(Form) && Manager.GetESCTargetsCount() == 4; }, 60000))
        << FDialogs.Texts().join("|").toStdString();
    for (int Esc = 1; Esc <= 4; ++Esc)
        ASSERT_TRUE(Page->Row(Esc).CheckFlash->isChecked()) << Esc;
    ASSERT_TRUE(Page->actFlashSelectedESC->isEnabled());
    FDialogs.Boxes.clear();

    // The controller is unplugged while ESC#2's image is being written.
    QTimer Watch;
    Watch.setInterval(1);
    QObject::connect(&Watch, &QTimer::timeout, [&] {
        int Writes = 0;
        for (const TFourWaySimCommand& C : FSim->FourWay().Commands())
            Writes += C.Cmd == WriteCmd && C.Channel == 1 && C.Address >= 8192 ? 1 : 0;
        if (Writes < 8)
            return;
        Watch.stop();
        FRig->Unplug();
    });
    Watch.start();
    Page->actFlashSelectedESC->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return FRig->Unplugged() && Idle(Form); }, 60000))
        << FDialogs.Texts().join("|").toStdString();
    Settle(300);

    const QStringList Texts = FDialogs.Texts();
    const QString Joined = Texts.join("\n|\n");
    ASSERT_EQ(Texts.size(), 1) << Joined.toStdString();
    const QString Box = Texts.first();
    EXPECT_TRUE(Box.contains(
        QStringLiteral("The device on port \"%1\" disappeared.").arg(FRig->DevicePath())))
        << Joined.toStdString();
    EXPECT_TRUE(Box.contains("ESC#1: Flashed")) << Joined.toStdString();
    EXPECT_TRUE(Box.contains("ESC#2: interrupted - flash again to recover"))
        << Joined.toStdString();
    EXPECT_TRUE(Box.contains("ESC#3: not started")) << Joined.toStdString();
    EXPECT_TRUE(Box.contains("ESC#4: not started")) << Joined.toStdString();
    EXPECT_FALSE(Box.contains("ESC#1: Flash \"")) << "ESC#1 was not the one that failed";
}

TEST_F(TFourWayWindowFixture, AFailedWriteSetupKeepsItsReasonWhileTheFlashPageIsShown) {
    TfrmVorlekPlovixMain& Form = ReadyOnAdapter();
    TVorlekInterfaceManager& Manager = *Form.Manager();
    ReadSetup(Form);
    ASSERT_EQ(Manager.GetSelectedESCCount(), EscCount);
    const QString HexDir = FDir.filePath("hex") + u'/';
    QDir().mkpath(HexDir);
    PutNewerFirmware(HexDir);
    ShowFlashPage(Form, HexDir);
    // No update server is configured: the page's refresh has its own result to tell.
    Manager.SetOnCheckServerUpdate({});
    Manager.VorlekWork()->Set_Eep_Pgm_Temp_Prot(
        Manager.VorlekWork()->_Eep_Pgm_Temp_Prot() == 3 ? 4 : 3);
    // Every write of a setup section is refused by the ESC.
    FAdapter->Engine().AddFault(TFourWayFault::Status, 1000, WriteCmd, 0x0F, SetupAddress);
    FDialogs.Boxes.clear();
    Form.findChild<QAction*>("actWriteSetup")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Idle(Form); }, 60000));

    const QStringList Summaries = FDialogs.Texts().filter("Multiple ESC Write failed");
    const QString Joined = FDialogs.Texts().join("\n|\n");
    ASSERT_EQ(Summaries.size(), 1) << Joined.toStdString();
    EXPECT_TRUE(Summaries.first().contains("ESC#1: Write Failed.")) << Joined.toStdString();
    EXPECT_FALSE(Joined.contains("No update server")) << Joined.toStdString();
}

}  // namespace
