// Pictures of the ESC Flash page with four simulated ESCs behind the 4-way adapter, in the
// program's style: before a run, during it (the first ESC done, the second being flashed) and
// after a run whose second ESC failed. The PNG files land in $VORLEK_SCREENSHOT_DIR, or in
// "screenshots" below the working folder.

#include "pages/flash/esc_flash_fixture.h"
#include "pages/page_shots.h"

#include <QApplication>
#include <QDir>

namespace {

class EscFlashShots : public EscFlashPageTest {
  protected:
    EscFlashShots() { GetMainIniFile()->SetStyle(QStringLiteral("Allports")); }
    ~EscFlashShots() override { qApp->setStyleSheet(QString()); }
};

TEST_F(EscFlashShots, BeforeDuringAndAfterARun) {
    PutFirmware("T_32_9.hex", RevisionSection("", 32, 90));
    PutFirmware("T_32_10.hex", RevisionSection("", 32, 100));
    PutFirmware("T_32_8_5.hex", RevisionSection("", 32, 85));
    PutFirmware("W_32_10.hex", RevisionSection("", 32, 100, "WIDE_LAYOUT_NAME_X"));
    StartEscs({RevisionSection("Front Left", 32, 90), RevisionSection("Front Right", 32, 90),
               RevisionSection("**FLASH*FAILED**", 32, 80),
               RevisionSection("Rear", 32, 90, "WIDE_LAYOUT_NAME_X")});
    ShowPage();
    Save(*Page, "esc_flash_before");

    // The second ESC's writes fail; the picture is taken while it is being flashed.
    bool Taken = false;
    Manager->SetOnUpdateLastResultMsg([this, &Taken](const QString& Text) {
        if (Text.startsWith("ESC#1: Flashed"))
            Adapter->Engine().AddFault(TFourWayFault::Status, 100000, WriteCmd, GeneralError);
        if (!Taken && Manager->CurrentESCNum() == 2 && Text.isEmpty()) {
            Taken = true;
            Save(*Page, "esc_flash_during");
        }
    });
    Page->Row(1).CheckKeepSettings->setChecked(false);
    Page->FlashSelectedESC();
    PumpUntilIdle();
    Manager->SetOnUpdateLastResultMsg(nullptr);
    EXPECT_TRUE(Taken);
    EXPECT_EQ(Page->CurrentESCColor(1), TfraESCFlash::clGreen);
    EXPECT_EQ(Page->CurrentESCColor(2), TfraESCFlash::clRed);
    Save(*Page, "esc_flash_after");
}

}  // namespace
