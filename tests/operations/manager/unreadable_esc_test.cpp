// An ESC whose settings area holds no readable settings, with nothing kept for it, beside another
// ESC of the same MCU on one 4-way adapter, the right key file loaded. A section that no key
// deciphers while the same keys decipher the neighbour's is damage, not a key file of other keys;
// every such ESC, and an erased one, is offered no erase or flash that the next step refuses, and
// the Flash page's batch flash gives it the firmware of the layout its neighbour names.

#include "operations/manager/flash_fixture.h"

#include <QElapsedTimer>

namespace {

constexpr int64_t CheckBoundMs = 20000;
const QByteArray NeighbourId = QByteArray::fromHex("99887766554433221100ffee");

// What a settings write cut off after Bytes of the new section leaves on the page.
QByteArray CutSection(int Bytes) {
    return Stored(EscSection("Rear Right")).left(Bytes) +
           QByteArray(SetupSectionSize - Bytes, '\xFF');
}

class UnreadableESCTest : public FlashManagerTest {
  protected:
    // ESC#1 reads whole; ESC#2, another ESC with the same MCU, holds Section.
    void StartBesideAWholeESC(const QByteArray& Section) {
        StartEsc(TEscLine::FourWay, Stored(EscSection("Front Left")), 2);
        Engine().SetUniqueId(1, NeighbourId + QByteArray(4, '\0'));
        Engine().SetFlash(1, EscSetupAt, Section);
        Dialogs.OnShow = [this](const TMsgBoxRequest& Box) {
            if (Box.Buttons.Contains(TMsgDlgBtn::mbYes))
                Dialogs.Press(TMsgDlgBtn::mbYes);
        };
        Manager->DoBtnCheckMultiESC(true, false);
        // The Check runs once the keep-alive has stopped.
        QElapsedTimer Waited;
        Waited.start();
        do
            PumpUntilIdle();
        while (Manager->GetESCTargetsCount() < 2 && Waited.elapsed() < CheckBoundMs);
    }
    // The batch flash of the Flash page, for ESC#2, Keep settings off.
    bool FlashSecond(const QByteArray& Image) {
        Manager->SetCurrentESCNum(2, true);
        EXPECT_TRUE(Manager->FlashVorlek_BinStringVorlek32_New_Prepare());
        const bool Ok = Manager->FlashVorlek_BinStringVorlek32_New(Image, false);
        Manager->FlashVorlek_BinStringVorlek32_New_Finish(Ok);
        return Ok;
    }
    QStringList Questions() const {
        QStringList Result;
        for (const TMsgBoxRequest& Box : Dialogs.Boxes)
            if (Box.Buttons.Contains(TMsgDlgBtn::mbYes))
                Result << Box.Msg;
        return Result;
    }

    const QByteArray Image = FirmwareImage(Stored(EscSection("New Firmware", "TEST_TARGET", 0)));
};

// Erased, damaged, and cut off where the reader sees cipher text no key fits: Yes to every
// question changes nothing on the ESC, no text blames the key file, and the Flash page's run
// makes it whole with the firmware of its neighbour's layout - but not with another layout's.
TEST_F(UnreadableESCTest, TheFlashPageGivesItTheFirmwareItsNeighbourNames) {
    const struct {
        const char* Title;
        QByteArray Section;
    } Cases[] = {
        {"erased", QByteArray(SetupSectionSize, '\xFF')},
        {"cut after 64 bytes", CutSection(64)},
        {"cut after 72 bytes", CutSection(72)},
        {"cut after 136 bytes", CutSection(136)},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Title);
        Manager->DoDisconnectInterface(true);
        Dialogs.Boxes.clear();
        StartBesideAWholeESC(Case.Section);
        const QByteArray Before = Engine().Flash(1);

        const QString Joined = Dialogs.Texts().join("\n|\n");
        EXPECT_TRUE(Questions().isEmpty()) << Joined.toStdString();
        EXPECT_FALSE(Joined.contains("do not decipher")) << Joined.toStdString();
        EXPECT_TRUE(Joined.contains("ESC Flash page")) << Joined.toStdString();
        EXPECT_EQ(Engine().Flash(1), Before);
        QString Layout;
        uint8_t From = 0;
        ASSERT_TRUE(Manager->NeighbourFirmwareLayout(2, Layout, From));
        EXPECT_EQ(Layout, "TEST_TARGET");
        EXPECT_EQ(From, 1);

        EXPECT_FALSE(FlashSecond(FirmwareImage(Stored(EscSection("Other", "OTHER_TARGET", 0)))));
        EXPECT_EQ(Engine().Flash(1), Before) << "another layout's image is refused";
        EXPECT_TRUE(FlashSecond(Image)) << Manager->ESCrec(2).LastOpResult.toStdString();
        Manager->SetCurrentESCNum(2, true);
        ASSERT_TRUE(Manager->DoConnectDevice(false, 0));
        ASSERT_TRUE(Manager->ReadDeviceSetupSection(false));
        EXPECT_EQ(EscSettings().ReadSettingResult(), _SetupReadSuccess);
        EXPECT_EQ(EscSettings()._Eep_Name().trimmed(), "New Firmware");
        EXPECT_EQ(Violations(), 0);
    }
}

}  // namespace
