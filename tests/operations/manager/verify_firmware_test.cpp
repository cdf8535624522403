// Verifying an ESC's firmware against an image through the manager and a simulated ESC: the used
// length of the application, the outcome table, the refusals before any flash is read, and the
// settings area read again before it is compared.

#include "operations/manager/flash_fixture.h"

#include "foundation/store/app_paths.h"
#include "foundation/util/string_format.h"

namespace {

class VerifyTest : public FlashManagerTest {
  protected:
    ~VerifyTest() override { globalExpertMode = false; }

    // The ESC holds exactly the image past its bootloader, with ESC the section it stores.
    void StartFlashedWith(const QByteArray& Image, const QByteArray& EscSectionStored = {}) {
        StartEsc(TEscLine::Bootloader, Image.mid(EscSetupAt, 256));
        SetFlash(8192, Image.mid(8192));
        if (!EscSectionStored.isEmpty())
            SetFlash(EscSetupAt, EscSectionStored);
        ASSERT_TRUE(Manager->ReadDeviceSetupSection(false));
        ClearCommands();
        Dialogs.Boxes.clear();
    }
    bool Verify(const QByteArray& Image) {
        bool UserAborted = true;
        const bool Result = Manager->VerifyFlashMemoryArm(Image, UserAborted);
        EXPECT_FALSE(UserAborted);
        return Result;
    }

    const QByteArray NewSection = Stored(EscSection("New Firmware", "TEST_TARGET", 0));
};

// Only the used part of the application is compared: up to its last byte that is not erased,
// rounded up to 8 bytes.
TEST_F(VerifyTest, TheApplicationIsVerifiedUpToItsLastUsedByteRoundedUpToEight) {
    const struct {
        int LastUsed;  // offset from the application start; -1: nothing used
        int Verified;
    } Cases[] = {{7, 8}, {16, 24}, {17, 24}, {-1, 0}};
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.LastUsed);
        QByteArray Image = FirmwareImage(NewSection, 8192);
        Image.replace(8192, Case.LastUsed + 1, CodeBytes(Case.LastUsed + 1, 9));
        Manager->DoDisconnectInterface(true);
        StartFlashedWith(Image);
        const bool Used = Case.LastUsed >= 0;
        EXPECT_EQ(Verify(Image), Used);
        EXPECT_EQ(VerifiedBytes(8192, EscSetupAt), Case.Verified);
        if (Used) {
            EXPECT_TRUE(Manager->LastResultMsg().endsWith("No differences found."));
            EXPECT_TRUE(Dialogs.Boxes.empty());
        } else {
            EXPECT_EQ(Dialogs.Texts(), QStringList{"Nothing to verify (memory size = 0)."});
            EXPECT_TRUE(Manager->LastResultMsg().contains("hex file failed in "));
            EXPECT_TRUE(Manager->LastResultMsg().endsWith(" s.\nVerify failed!"))
                << Manager->LastResultMsg().toStdString();
        }
    }
}

TEST_F(VerifyTest, OutcomesByWhatDiffers) {
    const QByteArray Image = FirmwareImage(NewSection);
    QByteArray OtherCode = Image;
    OtherCode[0x3000] = static_cast<char>(OtherCode.at(0x3000) ^ 0x55);
    const struct {
        const char* Title;
        QByteArray EscFlash;
        QByteArray EscSection;
        bool Result;
        QString Ending;
    } Cases[] = {
        {"identical", Image, {}, true, " s.\nVerify successfull.\nNo differences found."},
        {"own settings", Image, Stored(EscSection("Front Left")), true,
         " s.\nVerify successfull.\nOnly Parameters seems to be different."},
        {"settings invalidated", Image, Stored(EscSection("*****INVALID****")), false,
         " s.\nVerify successfull.\nBut Parameters seems to be invalidated by the bootloader."},
        {"code differs", OtherCode, {}, false, " s.\nVerify failed!"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Title);
        Manager->DoDisconnectInterface(true);
        StartFlashedWith(Case.EscFlash, Case.EscSection);
        const QString Label =
            FormatStr("ESC#1: %s \"TEST_TARGET\" Rev. %s against %s hex file ",
                      {Case.Result ? QString("verified") : QString("Verify"),
                       EscSettings().FirmwareRevStr(), EscSettings().FirmwareRevStr()});
        EXPECT_EQ(Verify(Image), Case.Result);
        const QString Text = Manager->LastResultMsg();
        EXPECT_TRUE(Text.startsWith(Label)) << Text.toStdString();
        EXPECT_TRUE(Text.contains(Case.Result ? "file in " : "file failed in "));
        EXPECT_TRUE(Text.endsWith(Case.Ending)) << Text.toStdString();
        EXPECT_EQ(Manager->ESCrec(1).LastOpResult, Text);
        EXPECT_TRUE(Manager->AllVerifyResults().endsWith(Text + "\n\n"));
    }
}

TEST_F(VerifyTest, RefusalsComeBeforeAnyFlashIsRead) {
    // Another firmware revision (layout 46 is written by 32.8).
    TeeSetupVorlek32 Older = setup_builder::MakeSection(46);
    const QByteArray Image = FirmwareImage(Stored(Older));
    StartFlashedWith(FirmwareImage(NewSection));
    EXPECT_FALSE(Verify(Image));
    EXPECT_EQ(Manager->LastResultMsg(),
              "Verify failed!\nFlash file and ESC are of different revision.");
    EXPECT_EQ(VerifiedBytes(0, EscFlashSize), 0);

    // The same layout and revision, but the image names another MCU.
    EXPECT_FALSE(
        Verify(FirmwareImage(Stored(setup_builder::MakeSection(48, "TEST_TARGET", "GD32F350x6")))));
    EXPECT_EQ(Manager->LastResultMsg(),
              "Verify failed!\nFlash file and ESC are of different MCU type or mode.");
    EXPECT_EQ(VerifiedBytes(0, EscFlashSize), 0);

    // In expert mode the revision is no obstacle: the code is compared (and is the same).
    globalExpertMode = true;
    EXPECT_TRUE(Verify(Image));
    EXPECT_TRUE(Manager->LastResultMsg().endsWith("Only Parameters seems to be different."));
    EXPECT_GT(VerifiedBytes(8192, EscSetupAt), 0);
    globalExpertMode = false;

    EXPECT_FALSE(Verify(QByteArray()));
    const QString Rev = EscSettings().FirmwareRevStr();
    EXPECT_EQ(Manager->LastResultMsg(),
              FormatStr("ESC#1: Verify \"TEST_TARGET\" Rev. %s failed.\\nRev %s Hex file not "
                        "available.",
                        {Rev, Rev}));
}

// The settings area last read may belong to another ESC: it is read again before the compare.
TEST_F(VerifyTest, TheSettingsAreaIsReadAgainBeforeItIsCompared) {
    const QByteArray Image = FirmwareImage(NewSection);
    StartFlashedWith(Image, Stored(EscSection("Another ESC")));
    SetFlash(EscSetupAt, Image.mid(EscSetupAt));
    EXPECT_TRUE(Verify(Image));
    EXPECT_TRUE(Manager->LastResultMsg().endsWith("No differences found."))
        << Manager->LastResultMsg().toStdString();
}

TEST_F(VerifyTest, PrepareNeedsAnESCAndAWorkingVerifyAndFinishShowsTheCollectedResults) {
    const QByteArray Image = FirmwareImage(NewSection);
    StartFlashedWith(Image);
    Manager->ESCrec(1).TargetFound = true;
    ASSERT_TRUE(Manager->VerifyFlashMemoryArm_Prepare());
    EXPECT_TRUE(Manager->AllVerifyResults().isEmpty());
    EXPECT_TRUE(Verify(Image));
    const QString Paragraph = Manager->LastResultMsg();
    Dialogs.Boxes.clear();
    EXPECT_TRUE(Manager->VerifyFlashMemoryArm_Finish(true, false));
    ASSERT_EQ(Dialogs.Boxes.size(), 1u);
    EXPECT_EQ(Dialogs.Boxes[0].Msg, Paragraph);
    EXPECT_EQ(Dialogs.Boxes[0].Kind, TMsgDlgType::mtInformation);
    EXPECT_TRUE(Manager->AllVerifyResults().isEmpty());
}

// The verify action: the chooser picks the image, the ESC is verified and gets its own box; a
// cancelled chooser verifies nothing and ends the run as not done.
TEST_F(VerifyTest, TheVerifyActionVerifiesAgainstTheChosenImage) {
    const QByteArray Image = FirmwareImage(NewSection);
    StartFlashedWith(Image);
    int32_t Chosen = 3;
    QStringList Asked;
    Manager->SetOnShowFlashAssistant([&](uint16_t DeviceID, const TVorlek& Target, uint8_t ESCNum,
                                         const QString& PreferredRev, const QString& Title,
                                         bool VerifyOnly) {
        EXPECT_EQ(DeviceID, F051McuId);
        EXPECT_EQ(ESCNum, 1);
        EXPECT_EQ(PreferredRev, Target.FirmwareRevStr());
        EXPECT_TRUE(VerifyOnly);
        Asked << Title;
        return Chosen;
    });
    Manager->SetOnLoadFirmwareImage([&](int32_t Index) {
        EXPECT_EQ(Index, 3);
        return Image;
    });
    EXPECT_TRUE(Manager->Verify());
    EXPECT_EQ(Asked, QStringList{"Verify Assistant"});
    ASSERT_EQ(Dialogs.Boxes.size(), 1u);
    EXPECT_EQ(Dialogs.Boxes[0].Kind, TMsgDlgType::mtInformation);
    EXPECT_TRUE(Dialogs.Boxes[0].Msg.endsWith("No differences found."));

    Chosen = -1;
    Dialogs.Boxes.clear();
    ClearCommands();
    EXPECT_FALSE(Manager->Verify());
    EXPECT_TRUE(Dialogs.Boxes.empty());
    EXPECT_EQ(VerifiedBytes(8192, EscSetupAt), 0);
}

}  // namespace
