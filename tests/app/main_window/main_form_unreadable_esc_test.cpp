// An ESC behind the 4-way adapter whose settings area is erased, with three neighbours of the same
// MCU and one layout, as the window shows it: the Check offers no erase or flash that would be
// refused, and the ESC Flash page gives the ESC's row the neighbours' firmware list, with Keep
// settings off, and its run flashes the ESC with it. An ESC whose settings write was cut off has
// its settings kept: its row offers Keep settings, and the flash gives them back.

#include "app/four_way_fixture.h"

#include "foundation/feedback/drop_down_combo_box.h"
#include "foundation/settings/vorlek.h"
#include "operations/firmware/firmware_hex_files.h"
#include "pages/flash/esc_flash_page.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QTabWidget>

namespace {

class TUnreadableEscWindowFixture : public TFourWayWindowFixture {
  protected:
    QString HexDir() const { return FDir.filePath("hex") + u'/'; }

    // The page over the folder of HEX files with the neighbours' newer firmware; its image.
    QByteArray ShowFlashPage(TfrmVorlekPlovixMain& Form, TfraESCFlash*& Page) {
        TVorlekInterfaceManager& Manager = *Form.Manager();
        Manager.SetOnCheckServerUpdate([](bool) { return true; });
        QDir().mkpath(HexDir());
        const QByteArray Image = PutNewerFirmware(HexDir());
        Manager.FWHexFiles()->SetHexPath(HexDir());
        Page = Form.findChild<TfraESCFlash*>("fraESCFlash1");
        Form.findChild<QTabWidget*>("pgcMain")->setCurrentIndex(TfrmVorlekPlovixMain::tabESCFlash);
        Page->ScanExternalHexFiles();
        return Image;
    }

    static void Trigger(TfrmVorlekPlovixMain& Form, const char* Action) {
        QAction* A = Form.findChild<QAction*>(Action);
        ASSERT_TRUE(A->isEnabled()) << Action;
        A->trigger();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return Form.ControlsEnabled() && !Form.Manager()->IsActionActive(); }, 60000));
    }

    // ESC#2, read afresh, holds the image's firmware and reads whole.
    static void ExpectImageOnSecond(TVorlekInterfaceManager& Manager, const QByteArray& Image,
                                    const QString& Said) {
        TVorlek ImageSettings;
        ASSERT_EQ(ImageSettings.ReadSetupBytes(Image, false), _SetupReadSuccess);
        Manager.SetCurrentESCNum(2, true);
        ASSERT_TRUE(Manager.DoConnectDevice(false, 0));
        ASSERT_TRUE(Manager.ReadDeviceSetupSection(false)) << Said.toStdString();
        const TVorlek& Flashed = *Manager.Vorlek_stored(2);
        EXPECT_EQ(Flashed.ReadSettingResult(), _SetupReadSuccess) << Said.toStdString();
        EXPECT_EQ(Flashed._Eep_ESC_Layout(), ImageSettings._Eep_ESC_Layout());
        EXPECT_EQ(Flashed.FirmwareRev(), ImageSettings.FirmwareRev());
    }

    static QStringList KeptFiles() {
        return QDir(sSettingsDir + QStringLiteral("KeptSettings")).entryList(QDir::Files);
    }
};

TEST_F(TUnreadableEscWindowFixture, AnErasedESCsRowOffersItsNeighboursFirmwareWithoutKeepSettings) {
    FAdapter->Engine().SetFlash(1, SetupAddress, QByteArray(256, '\xFF'));
    TfrmVorlekPlovixMain& Form = ReadyOnAdapter();
    TVorlekInterfaceManager& Manager = *Form.Manager();
    Manager.SetOnCheckServerUpdate([](bool) { return true; });
    QDir().mkpath(HexDir());
    const QByteArray Image = PutNewerFirmware(HexDir());
    Manager.FWHexFiles()->SetHexPath(HexDir());
    auto* Page = Form.findChild<TfraESCFlash*>("fraESCFlash1");
    Form.findChild<QTabWidget*>("pgcMain")->setCurrentIndex(TfrmVorlekPlovixMain::tabESCFlash);
    Page->ScanExternalHexFiles();
    FDialogs.OnShow = [this](const TMsgBoxRequest& Box) {
        if (Box.Buttons.Contains(TMsgDlgBtn::mbYes))
            FDialogs.Press(TMsgDlgBtn::mbYes);
    };

    Form.findChild<QAction*>("actCheckMultiESC")->trigger();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Form.ControlsEnabled() && Manager.GetESCTargetsCount() == EscCount; }, 60000))
        << FDialogs.Texts().join("|").toStdString();

    for (const TMsgBoxRequest& Box : FDialogs.Boxes)
        EXPECT_FALSE(Box.Buttons.Contains(TMsgDlgBtn::mbYes)) << Box.Msg.toStdString();
    EXPECT_EQ(FAdapter->Engine().Flash(1).mid(SetupAddress, 256), QByteArray(256, '\xFF'));
    TESCFlashRec& Row = Page->Row(2);
    ASSERT_GT(Row.FlashTo->count(), 0) << "the row offers the neighbours' firmware";
    EXPECT_TRUE(Row.CheckFlash->isEnabled());
    EXPECT_FALSE(Row.CheckKeepSettings->isChecked());
    EXPECT_FALSE(Row.CheckKeepSettings->isEnabled());
    for (int Esc = 1; Esc <= EscCount; ++Esc)
        Page->Row(Esc).CheckFlash->setChecked(Esc == 2);
    EXPECT_FALSE(Row.CheckKeepSettings->isEnabled()) << "ticking it does not allow Keep settings";

    // The pilot picks the offered firmware and runs the flash, answering Yes to every question
    // and any other box with its default button.
    Row.FlashTo->setCurrentIndex(0);
    const std::array<QByteArray, EscCount> Before = Flashes();
    FDialogs.Boxes.clear();
    ASSERT_TRUE(Page->actFlashSelectedESC->isEnabled());
    Page->actFlashSelectedESC->trigger();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return !FDialogs.Boxes.empty() && !Manager.IsActionActive() &&
                   !Page->IsFlashInProgress() && Form.ControlsEnabled();
        },
        60000))
        << FDialogs.Texts().join("|").toStdString();

    const QString Said = FDialogs.Texts().join("\n|\n");
    EXPECT_FALSE(Said.contains("same firmware revision")) << "an erased ESC names no revision";
    const std::array<QByteArray, EscCount> After = Flashes();
    EXPECT_EQ(After[1].left(SetupAddress), Image.left(SetupAddress)) << Said.toStdString();
    EXPECT_EQ(After[0], Before[0]);
    EXPECT_EQ(After[2], Before[2]);
    EXPECT_EQ(After[3], Before[3]);
    ASSERT_NO_FATAL_FAILURE(ExpectImageOnSecond(Manager, Image, Said));
}

// The pilot's Write Setup of ESC#2 is cut off after the erase, and so is the write-back the next
// Check offers: the settings stay kept. The Flash page offers the row the neighbours' firmware with
// Keep settings, and the flash puts the pilot's settings and name back after the image.
TEST_F(TUnreadableEscWindowFixture, AnESCWhoseWriteWasCutIsFlashedWithItsKeptSettings) {
    TfrmVorlekPlovixMain& Form = ReadyOnAdapter();
    TVorlekInterfaceManager& Manager = *Form.Manager();
    TfraESCFlash* Page = nullptr;
    const QByteArray Image = ShowFlashPage(Form, Page);
    ASSERT_NO_FATAL_FAILURE(Trigger(Form, "actCheckMultiESC"));
    ASSERT_EQ(Manager.GetESCTargetsCount(), EscCount);
    Manager.DoBtnESC_MouseDown(2, true, false);
    Manager.VorlekWork()->Set_Eep_Name(QStringLiteral("Rear Left"));
    Manager.VorlekWork()->Set_Eep_Pgm_Beep_Strength(77);
    FAdapter->Engine().CutWriteAt(SetupAddress, 0);
    ASSERT_NO_FATAL_FAILURE(Trigger(Form, "actWriteSetup"));
    FAdapter->Engine().SetPresence(1, TSimEsc::Present);
    ASSERT_EQ(KeptFiles().size(), 1);
    FAdapter->Engine().CutWriteAt(SetupAddress, 0);
    FDialogs.OnShow = [this](const TMsgBoxRequest& Box) {
        if (Box.Msg.contains("write the kept settings back"))
            FDialogs.Press(TMsgDlgBtn::mbYes);
    };
    ASSERT_NO_FATAL_FAILURE(Trigger(Form, "actCheckMultiESC"));
    ASSERT_TRUE(FDialogs.Texts().join("|").contains("they stay kept"))
        << FDialogs.Texts().join("|").toStdString();
    FAdapter->Engine().SetPresence(1, TSimEsc::Present);
    FDialogs.OnShow = nullptr;
    ASSERT_NO_FATAL_FAILURE(Trigger(Form, "actCheckMultiESC"));
    ASSERT_EQ(Manager.GetESCTargetsCount(), EscCount);
    ASSERT_NE(Manager.Vorlek_stored(2)->ReadSettingResult(), _SetupReadSuccess);

    TESCFlashRec& Row = Page->Row(2);
    ASSERT_GT(Row.FlashTo->count(), 0) << "the row offers the neighbours' firmware";
    for (int Esc = 1; Esc <= EscCount; ++Esc)
        Page->Row(Esc).CheckFlash->setChecked(Esc == 2);
    EXPECT_TRUE(Row.CheckKeepSettings->isEnabled()) << "the kept settings can go back";
    Row.CheckKeepSettings->setChecked(true);
    Row.FlashTo->setCurrentIndex(0);
    const std::array<QByteArray, EscCount> Before = Flashes();
    FDialogs.Boxes.clear();
    FDialogs.OnShow = [this](const TMsgBoxRequest& Box) {
        if (Box.Buttons.Contains(TMsgDlgBtn::mbYes))
            FDialogs.Press(TMsgDlgBtn::mbYes);
    };
    Page->actFlashSelectedESC->trigger();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return !FDialogs.Boxes.empty() && !Manager.IsActionActive() &&
                   !Page->IsFlashInProgress() && Form.ControlsEnabled();
        },
        60000));

    const QString Said = FDialogs.Texts().join("\n|\n");
    EXPECT_FALSE(Said.contains("lost")) << Said.toStdString();
    const std::array<QByteArray, EscCount> After = Flashes();
    EXPECT_EQ(After[1].mid(8192, SetupAddress - 8192), Image.mid(8192, SetupAddress - 8192));
    EXPECT_EQ(After[0], Before[0]);
    EXPECT_EQ(After[2], Before[2]);
    EXPECT_EQ(After[3], Before[3]);
    ASSERT_NO_FATAL_FAILURE(ExpectImageOnSecond(Manager, Image, Said));
    const TVorlek& Flashed = *Manager.Vorlek_stored(2);
    EXPECT_EQ(Flashed._Eep_Name().trimmed(), "Rear Left") << Said.toStdString();
    EXPECT_EQ(Flashed._Eep_Pgm_Beep_Strength(), 77);
    EXPECT_TRUE(KeptFiles().isEmpty()) << "read back whole: nothing stays kept";
}

}  // namespace
