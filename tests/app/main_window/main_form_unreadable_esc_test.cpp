// An ESC behind the 4-way adapter whose settings area is erased, with three neighbours of the same
// MCU and one layout, as the window shows it: the Check offers no erase or flash that would be
// refused, and the ESC Flash page gives the ESC's row the neighbours' firmware list, with Keep
// settings off, ready to be ticked for a run.

#include "app/four_way_fixture.h"

#include "foundation/feedback/drop_down_combo_box.h"
#include "operations/firmware/firmware_hex_files.h"
#include "pages/flash/esc_flash_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QTabWidget>

namespace {

class TUnreadableEscWindowFixture : public TFourWayWindowFixture {
  protected:
    QString HexDir() const { return FDir.filePath("hex") + u'/'; }
};

TEST_F(TUnreadableEscWindowFixture, AnErasedESCsRowOffersItsNeighboursFirmwareWithoutKeepSettings) {
    FAdapter->Engine().SetFlash(1, SetupAddress, QByteArray(256, '\xFF'));
    TfrmVorlekPlovixMain& Form = ReadyOnAdapter();
    TVorlekInterfaceManager& Manager = *Form.Manager();
    Manager.SetOnCheckServerUpdate([](bool) { return true; });
    QDir().mkpath(HexDir());
    PutNewerFirmware(HexDir());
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
}

}  // namespace
