// The firmware state of an ESC as its settings read through the bootloader link: the table of
// states, the silent and the pre-flash answers, and the dialogs of each state.

#include "operations/manager/flash_fixture.h"

#include <QFile>

namespace {

TeeSetupVorlek32 WithMainRevision(TeeSetupVorlek32 S, uint8_t Main) {
    S.Eep_FW_Main_Revision = Main;
    return S;
}

TeeSetupVorlek32 WithMCU(TeeSetupVorlek32 S, const QByteArray& MCU) {
    setup_builder::PutText(S.Eep_ESC_MCU, "#Vorlek_32*" + MCU + "#", 0xFF);
    return S;
}

TeeSetupVorlek32 WithSubRevision(TeeSetupVorlek32 S, uint8_t Sub) {
    S.Eep_FW_Sub_Revision = Sub;
    return S;
}

// A plain section read whole whose MCU text lost its family prefix: damaged, not enciphered.
QByteArray Damaged() {
    TeeSetupVorlek32 S = EscSection("Front Left");
    setup_builder::PutText(S.Eep_ESC_MCU, "STM32F051x6", 0xFF);
    return setup_builder::Bytes(S);
}

class FlashStateTest : public FlashManagerTest {};

TEST_F(FlashStateTest, ClassifiesTheSettingsAsReadWithoutAQuestion) {
    struct TCase {
        const char* Title;
        QByteArray Section;
        TFlashState State;
    } Cases[] = {
        {"healthy", Stored(EscSection("Front Left")), _FlashStateVorlek},
        {"interrupted flash", Stored(EscSection("**FLASH*FAILED**")), _FlashStatePriorFlashFailed},
        {"settings restored", Stored(EscSection("*****INVALID****")), _FlashStatePriorFlashFailed},
        {"erased", QByteArray(256, '\xFF'), _FlashStateErased},
        {"damaged", Damaged(), _FlashStateUnknown},
        // Noise where the section belongs, with keys loaded and none fitting it, is taken for
        // a section of other keys: unknown to us, not damaged.
        {"noise", CodeBytes(256, 3), _FlashStateKeyMissing},
        {"prototype", Stored(WithMainRevision(EscSection("Proto"), 31)), _FlashIsWrongReleaseKind},
        {"newer firmware", Stored(WithSubRevision(EscSection("New"), 110)),
         _FlashStateUnsupportedRev},
        {"unknown MCU", Stored(WithMCU(EscSection("Odd"), "XYZ32F999")), _FlashStateUnsupportedMCU},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Title);
        Manager->DoDisconnectInterface(true);
        StartEsc(TEscLine::Bootloader, Case.Section);
        Manager->ReadDeviceSetupSection(false);
        Dialogs.Boxes.clear();
        const bool Normal = Case.State == _FlashStateVorlek;
        EXPECT_EQ(Manager->CheckInTargetFlashState(false, false), !Normal);
        EXPECT_EQ(int(Manager->TargetFlashState()), int(Case.State));
        EXPECT_TRUE(Manager->CheckInTargetFlashState(false, true)) << "a flash is prepared";
        EXPECT_TRUE(Dialogs.Boxes.empty());
    }
}

TEST_F(FlashStateTest, AskedDialogsDecideTheFlashAndErasedESCsAreFlashedWithoutAQuestion) {
    StartEsc(TEscLine::Bootloader, Stored(EscSection("**FLASH*FAILED**")));
    Manager->ReadDeviceSetupSection(false);
    Dialogs.Press(TMsgDlgBtn::mbNo);
    EXPECT_FALSE(Manager->CheckInTargetFlashState(true, false));
    ASSERT_EQ(Dialogs.Texts().size(), 1);
    EXPECT_TRUE(Dialogs.Texts()[0].startsWith("Obviously an attempt to flash ESC#1 has failed."));
    Dialogs.Press(TMsgDlgBtn::mbYes);
    EXPECT_TRUE(Manager->CheckInTargetFlashState(true, false));
    EXPECT_TRUE(Manager->CheckInTargetFlashState(true, true));
    EXPECT_EQ(Dialogs.Texts().size(), 2) << "no question when a flash is prepared anyway";

    // A prototype is refused with its box whatever the caller prepares.
    SetFlash(EscSetupAt, Stored(WithMainRevision(EscSection("Proto"), 31)));
    Manager->ReadDeviceSetupSection(false);
    EXPECT_FALSE(Manager->CheckInTargetFlashState(true, true));
    EXPECT_EQ(Dialogs.Texts().last(),
              "Sorry, ESC#1 seems to be a \"TEST_TARGET\" pre-release Rev31.x prototype "
              "sample.\n\nIt is not possible to upgrade this ESC to a release version.");
}

// An erased or damaged section on an ESC alone on its line: neither an erase (it would leave an
// erased ESC) nor a flash (the chooser must refuse an ESC whose layout nobody names) is offered.
// The user is told what the ESC needs and why this program cannot supply it.
TEST_F(FlashStateTest, AnUnreadableESCWithNoNeighbourIsOfferedNothing) {
    for (const QByteArray& Section : {Damaged(), QByteArray(256, '\xFF')}) {
        Manager->DoDisconnectInterface(true);
        StartEsc(TEscLine::FourWay, Section);
        Manager->ReadDeviceSetupSection(false);
        ClearCommands();
        Dialogs.Boxes.clear();

        EXPECT_FALSE(Manager->CheckInTargetFlashState(true, false));

        ASSERT_EQ(Dialogs.Boxes.size(), 1u);
        EXPECT_FALSE(Dialogs.Boxes[0].Buttons.Contains(TMsgDlgBtn::mbYes));
        EXPECT_TRUE(Dialogs.Boxes[0].Msg.contains("This program cannot supply it"))
            << Dialogs.Boxes[0].Msg.toStdString();
        EXPECT_EQ(EraseOrWriteCommands(), 0);
        EXPECT_EQ(UpdateChecks, 0);
    }
}

// A firmware newer than this program: its section was read whole and is sound, so the update
// check is offered but never an erase, whatever the check brought. A check asked for meanwhile
// (here from inside the update check) answers false and leaves the state alone.
TEST_F(FlashStateTest, ANewerFirmwareIsOfferedAnUpdateCheckButNeverAnErase) {
    StartEsc(TEscLine::Bootloader, Stored(WithSubRevision(EscSection("New"), 110)));
    Manager->ReadDeviceSetupSection(false);
    ClearCommands();
    Dialogs.Boxes.clear();
    bool Nested = true;
    TFlashState StateInBetween = _FlashStateVorlek;
    Manager->SetOnCheckServerUpdate([&](bool ForFlash) {
        EXPECT_FALSE(ForFlash) << "the revision offer is a manual check";
        ++UpdateChecks;
        Nested = Manager->CheckInTargetFlashState(false, true);
        StateInBetween = Manager->TargetFlashState();
        return true;
    });
    Dialogs.Press(TMsgDlgBtn::mbYes);  // check for a new revision?

    EXPECT_FALSE(Manager->CheckInTargetFlashState(true, false));
    EXPECT_FALSE(Nested);
    EXPECT_EQ(int(StateInBetween), int(_FlashStateUnsupportedRev));
    EXPECT_EQ(int(Manager->TargetFlashState()), int(_FlashStateUnsupportedRev));
    EXPECT_EQ(UpdateChecks, 1);
    const QStringList Texts = Dialogs.Texts();
    ASSERT_EQ(Texts.size(), 1) << Texts.join("|").toStdString();
    EXPECT_TRUE(
        Texts[0].startsWith("TEST_TARGET\nThis application supports firmware up to "
                            "revision 32.100.\nFound firmware revision: "))
        << Texts[0].toStdString();
    EXPECT_TRUE(Texts[0].endsWith("...\nCheck for new revsion now?")) << Texts[0].toStdString();
    EXPECT_EQ(EraseOrWriteCommands(), 0);
    EXPECT_TRUE(Dialogs.AllAnswered());
}

// Every question whose Yes erases or flashes the ESC has No as its default: a user who presses
// Enter changes nothing.
TEST_F(FlashStateTest, QuestionsThatEraseOrFlashDefaultToNo) {
    const struct {
        const char* Title;
        QByteArray Section;
        const char* Question;
    } Cases[] = {
        {"interrupted flash", Stored(EscSection("**FLASH*FAILED**")),
         "Obviously an attempt to flash ESC#1 has failed."},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Title);
        Manager->DoDisconnectInterface(true);
        StartEsc(TEscLine::FourWay, Case.Section);
        Manager->ReadDeviceSetupSection(false);
        ClearCommands();
        Dialogs.Boxes.clear();
        EXPECT_FALSE(Manager->CheckInTargetFlashState(true, false));
        ASSERT_EQ(Dialogs.Boxes.size(), 1u);
        EXPECT_TRUE(Dialogs.Boxes[0].Msg.startsWith(Case.Question))
            << Dialogs.Boxes[0].Msg.toStdString();
        EXPECT_EQ(Dialogs.Boxes[0].Default, TMsgDlgBtn::mbNo);
        EXPECT_EQ(EraseOrWriteCommands(), 0);
        EXPECT_EQ(Flash().mid(EscSetupAt, Case.Section.size()), Case.Section);
    }
}

// An enciphered section without the key file, or with a key file of other keys, is a state of
// its own on every line: the user learns what is wrong with the key file, no erase or flash is
// offered, before a flash neither, and nothing goes to the ESC.
TEST_F(FlashStateTest, AnEncipheredSectionWithoutItsKeysIsLeftAlone) {
    const QString KeyFile = EscCipherKeyFilePath(sSettingsDir);
    const QByteArray Section = Stored(EscSection("Front Left"));
    const struct {
        const char* Title;
        QByteArray KeyFileText;  // null: no key file
        TSetupStatus Status;
        QString Text;
    } Cases[] = {
        {"missing", QByteArray(), _SetupKeyMissing,
         "ESC#1: The ESC's settings are enciphered - the key file is missing.\nThe key file "
         "belongs here:\n" +
             KeyFile},
        {"other keys", OtherKeyFileText(), _SetupKeyWrong,
         "ESC#1: The keys in " + KeyFile + " do not decipher this ESC's settings."},
    };
    for (const auto& Case : Cases) {
        for (const TEscLine L : {TEscLine::Bootloader, TEscLine::FourWay, TEscLine::FlightCtrl}) {
            SCOPED_TRACE(testing::Message() << Case.Title << " " << int(L));
            QFile::remove(KeyFile);
            if (!Case.KeyFileText.isNull())
                PutFile(KeyFile, Case.KeyFileText);
            Manager->DoDisconnectInterface(true);
            StartEsc(L, Section);
            ASSERT_TRUE(Manager->ReadDeviceSetupSection(false));
            EXPECT_EQ(int(Manager->VorlekStored()->ReadSettingResult()), int(Case.Status));
            ClearCommands();
            Dialogs.Boxes.clear();
            EXPECT_FALSE(Manager->CheckInTargetFlashState(true, false));
            EXPECT_EQ(int(Manager->TargetFlashState()), int(_FlashStateKeyMissing));
            EXPECT_FALSE(Manager->CheckInTargetFlashState(true, true)) << "no flash either";
            const QStringList Texts = Dialogs.Texts();
            ASSERT_EQ(Texts.size(), 2);
            for (const QString& Text : Texts)
                EXPECT_TRUE(Text.startsWith(Case.Text)) << Text.toStdString();
            for (const TMsgBoxRequest& Box : Dialogs.Boxes)
                EXPECT_FALSE(Box.Buttons.Contains(TMsgDlgBtn::mbYes));
            EXPECT_EQ(EraseOrWriteCommands(), 0);
            PutFile(KeyFile, TestKeyFileText());
            EXPECT_EQ(Flash().mid(EscSetupAt, Section.size()), Section);
        }
    }
}

}  // namespace
