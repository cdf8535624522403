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

// The key a section is deciphered with depends on the ESC's MCU: an STM32F051 is deciphered with
// the XTEA keys, an MM32SPIN05 with the TEA keys. The neighbour that the XTEA key deciphers proves
// nothing about a TEA section that the file's TEA key does not decipher: that ESC is unknown to
// us, not damaged, and no erase or flash is offered for it.
TEST_F(UnreadableESCTest, ANeighbourOfAnotherCipherIsNoEvidenceOfDamage) {
    constexpr uint16_t MM32McuId = 0x3606;
    // Enciphered with the test keys, which the fixture's key file holds; then the file's TEA keys
    // are replaced by others.
    const TeeSetupVorlek32 TeaSection = setup_builder::MakeSection(48, "TEST_TARGET", "MM32SPIN05");
    const QByteArray TeaStored =
        setup_builder::Enciphered(setup_builder::Bytes(TeaSection), true, false);
    QByteArray Keys = TestKeyFileText();
    Keys.replace(KeyHex(TestKeys().at("KeyTeaSetup")), KeyHex(TestKey(201)));
    Keys.replace(KeyHex(TestKeys().at("KeyTeaSetupAlt")), KeyHex(TestKey(202)));
    PutFile(EscCipherKeyFilePath(sSettingsDir), Keys);
    StartEsc(TEscLine::FourWay, Stored(EscSection("Front Left")), 2);
    TSimEsc Tea = Engine().Esc(1);
    Tea.McuId = MM32McuId;
    Engine().SetEsc(1, Tea);
    Engine().SetUniqueId(1, NeighbourId + QByteArray(4, '\0'));
    Engine().SetFlash(1, EscSetupAt, TeaStored);
    Dialogs.OnShow = [this](const TMsgBoxRequest& Box) {
        if (Box.Buttons.Contains(TMsgDlgBtn::mbYes))
            Dialogs.Press(TMsgDlgBtn::mbYes);
    };
    const QByteArray Before = Engine().Flash(1);

    Manager->DoBtnCheckMultiESC(true, true);
    QElapsedTimer Waited;
    Waited.start();
    do
        PumpUntilIdle();
    while (Manager->GetESCTargetsCount() < 2 && Waited.elapsed() < CheckBoundMs);

    ASSERT_EQ(Manager->GetESCTargetsCount(), 2);
    ASSERT_EQ(Manager->Vorlek_stored(1)->ReadSettingResult(), _SetupReadSuccess);
    const QString Joined = Dialogs.Texts().join("\n|\n");
    EXPECT_FALSE(Joined.contains("the settings area is damaged:")) << Joined.toStdString();
    EXPECT_FALSE(Joined.contains("its settings area is damaged")) << Joined.toStdString();
    EXPECT_TRUE(Questions().isEmpty()) << Joined.toStdString();
    EXPECT_EQ(Manager->Vorlek_stored(2)->ReadSettingResult(), _SetupKeyWrong)
        << Joined.toStdString();
    EXPECT_EQ(Engine().Flash(1), Before);
    EXPECT_FALSE(FlashSecond(Image)) << "an ESC unknown to us is not flashed over";
    EXPECT_EQ(Engine().Flash(1), Before);
}

}  // namespace
