// The batch flash of the ESC Flash page through the manager and a simulated ESC: no question and
// no box per ESC, the refusal of a target whose layout does not match or cannot be known, the
// kept settings written back, and the collected results.

#include "operations/manager/flash_fixture.h"

namespace {

class BatchFlashTest : public FlashManagerTest {
  protected:
    // Clears the recorded commands and boxes first, so each check after it sees only this flash.
    // Returns the manager's result.
    bool BatchFlash(const QByteArray& Image, bool KeepSettings, bool RecoverESC = false) {
        ClearCommands();
        Dialogs.Boxes.clear();
        return Manager->FlashVorlek_BinStringVorlek32_New(Image, KeepSettings, RecoverESC);
    }
    QString ReadName() {
        EXPECT_TRUE(Manager->ReadDeviceSetupSection(false));
        return EscSettings()._Eep_Name().trimmed();
    }

    // A firmware image whose stored settings are named New Firmware, for layout TEST_TARGET.
    const QByteArray Image = FirmwareImage(Stored(EscSection("New Firmware", "TEST_TARGET", 0)));
};

TEST_F(BatchFlashTest, KeptSettingsAreWrittenBackWithoutAQuestion) {
    // The ESC runs an older revision: taking its settings over means transforming them.
    TeeSetupVorlek32 Older = setup_builder::MakeSection(46);
    setup_builder::PutText(Older.Eep_Name, "Front Left", ' ');
    Older.Eep_Pgm_Beep_Strength = 77;
    StartEsc(TEscLine::Bootloader, Stored(Older));
    ASSERT_TRUE(Manager->ReadDeviceSetupSection(false));
    // Prepare runs once before the batch; the test expects it to check for updates once.
    ASSERT_TRUE(Manager->FlashVorlek_BinStringVorlek32_New_Prepare());
    EXPECT_EQ(UpdateChecks, 1);

    EXPECT_TRUE(BatchFlash(Image, true));
    EXPECT_TRUE(Dialogs.Boxes.empty()) << Dialogs.Texts().join("|").toStdString();
    // The firmware from 8192 up to the settings section matches the image. The settings area is
    // left out because the kept settings were written there.
    EXPECT_EQ(Flash().mid(8192, EscSetupAt - 8192), Image.mid(8192, EscSetupAt - 8192));
    EXPECT_EQ(ReadName(), "Front Left");
    EXPECT_EQ(EscSettings()._Eep_Pgm_Beep_Strength(), 77);
    // The kept values now sit in revision 48 settings, transformed from 46.
    EXPECT_EQ(EscSettings()._Eep_Layout_Revision(), 48);
    const QString Text = Manager->ESCrec(1).LastOpResult;
    EXPECT_TRUE(Text.startsWith("ESC#1: Flashed \"TEST_TARGET\" successfully in "))
        << Text.toStdString();
    EXPECT_TRUE(Text.endsWith(" s\nCurrent settings written to ESC successfully"))
        << Text.toStdString();
    // The collected results hold each ESC's text followed by a blank line.
    EXPECT_EQ(Manager->AllFlashResults(), Text + "\n\n");
    EXPECT_EQ(Violations(), 0);

    // Without keeping, the new firmware's settings stay.
    ASSERT_TRUE(Manager->ReadDeviceSetupSection(false));
    EXPECT_TRUE(BatchFlash(Image, false));
    EXPECT_EQ(ReadName(), "New Firmware");
    EXPECT_TRUE(Dialogs.Boxes.empty());

    // Finish shows a single summary box for the batch and empties the collected results.
    Manager->FlashVorlek_BinStringVorlek32_New_Finish(true);
    ASSERT_EQ(Dialogs.Boxes.size(), 1u);
    EXPECT_EQ(Dialogs.Boxes[0].Kind, TMsgDlgType::mtInformation);
    EXPECT_TRUE(
        Dialogs.Boxes[0].Msg.contains("Current settings written to ESC successfully\n\n"
                                      "ESC#1: Flashed"));
    // The run wrote ESCs: the summary ends with the caution and the restart they need.
    EXPECT_TRUE(Dialogs.Boxes[0].Msg.endsWith(
        "cause serious injuries.\n\n\nAfter flashing an ESC, it is mandatory to restart the ESC "
        "by\ndisconnecting and reconnecting the power connection before use!"))
        << Dialogs.Boxes[0].Msg.toStdString();
    EXPECT_TRUE(Manager->AllFlashResults().isEmpty());
}

TEST_F(BatchFlashTest, AnotherLayoutIsRefusedAlsoWhenTheSettingsDidNotRead) {
    const struct {
        const char* Title;
        QByteArray Section;
        bool Recover;
        QString Refusal;  // empty: flashed
    } Cases[] = {
        {"read, other layout", Stored(EscSection("Front Left", "OTHER_TARGET")), false,
         "Found different ESC Layouts!\nCurrent Target ESC#1: OTHER_TARGET\nHex File is for: "
         "TEST_TARGET"},
        {"newer firmware of another layout", Stored([] {
             TeeSetupVorlek32 S = EscSection("Front Left", "OTHER_TARGET");
             S.Eep_FW_Sub_Revision = 110;
             return S;
         }()),
         true,
         "Found different ESC Layouts!\nCurrent Target ESC#1: OTHER_TARGET\nHex File is for: "
         "TEST_TARGET"},
        {"erased", QByteArray(256, '\xFF'), false,
         "The settings of ESC#1 could not be read, so its layout cannot be checked against the "
         "hex file.\nFlash it as an ESC to recover."},
        {"erased, recovered on purpose", QByteArray(256, '\xFF'), true, QString()},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Title);
        // Each case gets a fresh connection and ESC.
        Manager->DoDisconnectInterface(true);
        StartEsc(TEscLine::Bootloader, Case.Section);
        // The result is not checked, because erased settings do not read.
        Manager->ReadDeviceSetupSection(false);
        const QByteArray Before = Flash();
        // Every case asks to keep the settings; only Recover lets the erased ESC through.
        const bool Flashed = BatchFlash(Image, true, Case.Recover);
        EXPECT_TRUE(Dialogs.Boxes.empty()) << Dialogs.Texts().join("|").toStdString();
        if (Case.Refusal.isEmpty()) {
            EXPECT_TRUE(Flashed);
            EXPECT_EQ(Flash().mid(8192), Image.mid(8192));
            continue;
        }
        EXPECT_FALSE(Flashed);
        // A refusal comes before any erase or write, so the flash is unchanged.
        EXPECT_EQ(EraseOrWriteCommands(), 0);
        EXPECT_EQ(Flash(), Before);
        const QString Text = Manager->LastResultMsg();
        EXPECT_TRUE(Text.startsWith("ESC#1: Flash \"TEST_TARGET\" failed in "))
            << Text.toStdString();
        EXPECT_TRUE(Text.endsWith(" s\n" + Case.Refusal)) << Text.toStdString();
        // The ESC's own result is the same as the last message.
        EXPECT_EQ(Manager->ESCrec(1).LastOpResult, Manager->LastResultMsg());
    }
}

TEST_F(BatchFlashTest, ImagesThatMayNotBeFlashedAreRefusedBeforeTheESCIsTouched) {
    // 32.5 had a compatibility issue; it writes layout 42.
    TeeSetupVorlek32 Banned = setup_builder::MakeSection(42);
    Banned.Eep_FW_Sub_Revision = 50;
    const struct {
        const char* Title;
        QByteArray Image;
        QString Text;
    } Cases[] = {
        {"empty", QByteArray(), "Flash file is empty."},
        {"no settings", FirmwareImage(QByteArray(256, '\xFF')),
         "Either the Flash file is wrong or corrupted\nor of an unsupported revision."},
        {"banned", FirmwareImage(Stored(Banned)), "disabled for flashing"},
    };
    // One ESC with readable settings, so every refusal here comes from the image alone.
    StartEsc(TEscLine::FourWay, Stored(EscSection("Front Left")));
    ASSERT_TRUE(Manager->ReadDeviceSetupSection(false));
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Title);
        EXPECT_FALSE(BatchFlash(Case.Image, true));
        EXPECT_TRUE(Manager->LastResultMsg().contains(Case.Text))
            << Manager->LastResultMsg().toStdString();
        // Each image is refused before any erase or write, and without a box.
        EXPECT_EQ(EraseOrWriteCommands(), 0);
        EXPECT_TRUE(Dialogs.Boxes.empty());
    }
}

}  // namespace
