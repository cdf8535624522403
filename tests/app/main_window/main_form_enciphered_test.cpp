// The main window on a simulated 4-way adapter or flight controller whose ESCs keep their settings
// enciphered, with the key file taken away or replaced by one of other keys after the settings
// were read: whatever the user starts then must leave the ESCs exactly as they are, say what is
// wrong with the key file, once, and ask nothing that could erase or flash them.

#include "app/connected_fixture.h"
#include "app/four_way_fixture.h"
#include "common/boxes_shown_whole.h"
#include "common/test_screens.h"

#include "foundation/settings/vorlek.h"
#include "operations/manager/interface_manager.h"
#include "pages/flash/esc_flash_page.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QScopeGuard>
#include <QScreen>
#include <QTabWidget>

#include <functional>

namespace {

// Runs the window's action Name as a click would, when it is enabled, until the window is idle
// again; whether it ran.
bool RunAction(TfrmVorlekPlovixMain& Form, const char* Name) {
    QAction* Action = Form.findChild<QAction*>(Name);
    if (!Action || !Action->isEnabled())
        return false;
    Action->trigger();
    return QTest::qWaitFor(
        [&] { return Form.ControlsEnabled() && !Form.Manager()->IsActionActive(); }, 60000);
}

class TEncipheredWindowFixture : public TFourWayWindowFixture {
  protected:
    // Every ESC read as Read Setup reads them and selected; what their flash holds then.
    std::array<QByteArray, EscCount> ReadEveryESC(TfrmVorlekPlovixMain& Form) {
        ReadSetup(Form);
        EXPECT_EQ(Form.Manager()->GetSelectedESCCount(), EscCount);
        return Flashes();
    }
};

TEST_F(TEncipheredWindowFixture, WriteWithoutTheKeyFileChangesNothingAndOffersNoErase) {
    TfrmVorlekPlovixMain& Form = ReadyOnAdapter();
    TVorlekInterfaceManager& Manager = *Form.Manager();
    const std::array<QByteArray, EscCount> Before = ReadEveryESC(Form);

    const QString KeyFile = EscCipherKeyFilePath(sSettingsDir);
    const QString Moved = FDir.filePath("keys_moved_away.txt");
    ASSERT_TRUE(QFile::rename(KeyFile, Moved));
    Manager.VorlekWork()->Set_Eep_Pgm_Temp_Prot(
        Manager.VorlekWork()->_Eep_Pgm_Temp_Prot() == 3 ? 4 : 3);
    FDialogs.Boxes.clear();
    QAction* Write = Form.findChild<QAction*>("actWriteSetup");
    ASSERT_TRUE(Write->isEnabled());
    Write->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Form.ControlsEnabled() && !Manager.IsActionActive(); },
                                60000));

    const QStringList Texts = FDialogs.Texts();
    const QString Joined = Texts.join("\n|\n");
    EXPECT_EQ(Flashes(), Before) << "nothing may be written to an ESC that could not be read";
    EXPECT_FALSE(Joined.contains("erase", Qt::CaseInsensitive)) << Joined.toStdString();
    EXPECT_FALSE(Joined.contains("remedy the failure")) << Joined.toStdString();
    for (const TMsgBoxRequest& Box : FDialogs.Boxes)
        EXPECT_FALSE(Box.Buttons.Contains(TMsgDlgBtn::mbYes)) << Box.Msg.toStdString();
    EXPECT_TRUE(Joined.contains("enciphered - the key file is missing")) << Joined.toStdString();
    EXPECT_TRUE(Joined.contains(KeyFile)) << Joined.toStdString();
    // The write stopped at ESC#1: what follows is about ESC#1, never about the next ESC, which
    // the write did not reach.
    EXPECT_TRUE(Joined.contains("ESC#1: The ESC's settings are enciphered"))
        << Joined.toStdString();
    for (int Esc = 2; Esc <= EscCount; ++Esc)
        EXPECT_FALSE(Joined.contains(QStringLiteral("ESC#%1: The ESC's settings").arg(Esc)))
            << Joined.toStdString();
    EXPECT_EQ(Form.findChild<QLabel*>("lblESC")->text(), "enciphered - the key file is missing");

    // With the key file back every ESC reads as it was, its name and settings kept.
    ASSERT_TRUE(QFile::rename(Moved, KeyFile));
    Form.findChild<QAction*>("actCheckMultiESC")->trigger();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Form.ControlsEnabled() && Manager.GetSelectedESCCount() == EscCount; }, 60000))
        << FDialogs.Texts().join("|").toStdString();
    for (uint8_t Esc = 1; Esc <= EscCount; ++Esc)
        EXPECT_EQ(Manager.Vorlek_stored(Esc)->_Eep_Name(), QStringLiteral("Motor %1").arg(Esc));
}

TEST_F(TEncipheredWindowFixture, KeysThatDoNotFitOfferNoEraseOrRecoveryFromAnyPath) {
    TfrmVorlekPlovixMain& Form = ReadyOnAdapter();
    TVorlekInterfaceManager& Manager = *Form.Manager();
    const std::array<QByteArray, EscCount> Before = ReadEveryESC(Form);

    const QString KeyFile = EscCipherKeyFilePath(sSettingsDir);
    PutFile(KeyFile, OtherKeyFileText());
    Manager.VorlekWork()->Set_Eep_Pgm_Temp_Prot(
        Manager.VorlekWork()->_Eep_Pgm_Temp_Prot() == 3 ? 4 : 3);
    FDialogs.Boxes.clear();
    // Every way the user can reach a stored section: a write, a flash, a read, a check.
    for (const char* Action : {"actWriteSetup", "actFlashVorlek", "actReadSetup",
                               "actCheckMultiESC", "actFlashVorlek", "actReadSetup"}) {
        SCOPED_TRACE(Action);
        const bool Ran = RunAction(Form, Action);
        if (QByteArrayView(Action) != "actFlashVorlek" || Ran)
            ASSERT_TRUE(Ran);
        EXPECT_EQ(Flashes(), Before) << "nothing may be written to an ESC that could not be read";
    }

    const QStringList Texts = FDialogs.Texts();
    const QString Joined = Texts.join("\n|\n");
    EXPECT_FALSE(Joined.contains("erase", Qt::CaseInsensitive)) << Joined.toStdString();
    EXPECT_FALSE(Joined.contains("remedy the failure")) << Joined.toStdString();
    EXPECT_FALSE(Joined.contains("unknown reason")) << Joined.toStdString();
    for (const TMsgBoxRequest& Box : FDialogs.Boxes)
        EXPECT_FALSE(Box.Buttons.Contains(TMsgDlgBtn::mbYes)) << Box.Msg.toStdString();
    EXPECT_TRUE(Joined.contains(
        QStringLiteral("The keys in %1 do not decipher this ESC's settings").arg(KeyFile)))
        << Joined.toStdString();
    EXPECT_EQ(Form.findChild<QLabel*>("lblESC")->text(),
              "enciphered - the key file holds other keys");
    // The ESC Flash page offers nothing to flash to an ESC it cannot read.
    auto* Page = Form.findChild<TfraESCFlash*>("fraESCFlash1");
    Form.findChild<QTabWidget*>("pgcMain")->setCurrentIndex(TfrmVorlekPlovixMain::tabESCFlash);
    for (int Esc = 1; Esc <= EscCount; ++Esc) {
        EXPECT_FALSE(Page->Row(Esc).CheckFlash->isChecked()) << Esc;
        EXPECT_EQ(Page->Row(Esc).CurrentESC->text(), "enciphered - the key file holds other keys");
    }
    EXPECT_FALSE(Page->actFlashSelectedESC->isEnabled());

    // With the right keys back every ESC reads as it was, its name and settings kept.
    PutFile(KeyFile, TestKeyFileText());
    ASSERT_TRUE(RunAction(Form, "actCheckMultiESC"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Manager.GetSelectedESCCount() == EscCount; }, 5000))
        << FDialogs.Texts().join("|").toStdString();
    for (uint8_t Esc = 1; Esc <= EscCount; ++Esc)
        EXPECT_EQ(Manager.Vorlek_stored(Esc)->_Eep_Name(), QStringLiteral("Motor %1").arg(Esc));
}

// A key file of other keys is one fault, whatever the user started: one box names the state of
// every ESC, each ESC having been read again, and the status bar says what was found. Read Setup
// starts from ESCs found and read with the right keys, so that it would read ESC#1 alone.
// Flashes tells what the ESCs hold.
template <size_t Count>
void ExpectKeysThatDoNotFitToldOnce(TfrmVorlekPlovixMain& Form, TScriptedMsgDialogs& Dialogs,
                                    const std::function<std::array<QByteArray, Count>()>& Flashes) {
    TVorlekInterfaceManager& Manager = *Form.Manager();
    const QString KeyFile = EscCipherKeyFilePath(sSettingsDir);
    const QString NotDeciphered =
        QStringLiteral("The keys in %1 do not decipher this ESC's settings").arg(KeyFile);
    for (const char* Action : {"actCheckMultiESC", "actReadSetup"}) {
        SCOPED_TRACE(Action);
        PutFile(KeyFile, TestKeyFileText());
        ASSERT_TRUE(RunAction(Form, "actCheckMultiESC"));
        ASSERT_EQ(Manager.GetSelectedESCCount(), Count);
        const std::array<QByteArray, Count> Before = Flashes();
        PutFile(KeyFile, OtherKeyFileText());
        Dialogs.Boxes.clear();

        ASSERT_TRUE(RunAction(Form, Action));

        EXPECT_EQ(Flashes(), Before) << "nothing may be written to an ESC that could not be read";
        EXPECT_EQ(Dialogs.Boxes.size(), 1u) << Dialogs.Texts().join("\n|\n").toStdString();
        const QString Box = Dialogs.Texts().value(0);
        EXPECT_TRUE(Box.contains("the file holds other keys than these ESCs'"))
            << "every ESC failing alike, with nothing kept, is a key file of other keys: "
            << Box.toStdString();
        for (uint8_t Esc = 1; Esc <= Count; ++Esc) {
            EXPECT_TRUE(Box.contains(QStringLiteral("ESC# %1 : %2").arg(Esc).arg(NotDeciphered)))
                << Esc << ": " << Box.toStdString();
            EXPECT_EQ(Manager.Vorlek_stored(Esc)->ReadSettingResult(), _SetupKeyWrong)
                << "ESC#" << int(Esc) << " was not read again";
        }
        EXPECT_EQ(Form.StatusBarText(),
                  "Found Multiple ESC: ESC#1 ;ESC#2 ;ESC#3 ;ESC#4 ; their settings are "
                  "enciphered - the key file holds other keys.");
    }
}

TEST_F(TEncipheredWindowFixture, KeysThatDoNotFitAreToldInOneBoxNamingEveryESC) {
    TfrmVorlekPlovixMain& Form = ReadyOnAdapter();
    ExpectKeysThatDoNotFitToldOnce<EscCount>(Form, FDialogs, [this] { return Flashes(); });
}

// Check's one box for a key file of other keys, as Qt shows it over the window on a wide screen
// and on small ones: every line of it inside the box, the box inside the screen.
class TEncipheredOnScreenFixture : public TEncipheredWindowFixture,
                                   public testing::WithParamInterface<QSize> {};

TEST_P(TEncipheredOnScreenFixture, KeysThatDoNotFitAreToldInABoxShownWhole) {
    QScreen* Screen = TestScreen(GetParam());
    if (!Screen)
        GTEST_SKIP() << "this platform has no screen of that size";
    TfrmVorlekPlovixMain& Form = ReadyOnAdapter();
    Form.move(Screen->availableGeometry().topLeft());
    ASSERT_TRUE(QTest::qWaitFor([&] { return Form.screen() == Screen; }, 10000));
    ASSERT_TRUE(RunAction(Form, "actCheckMultiESC"));
    PutFile(EscCipherKeyFilePath(sSettingsDir), OtherKeyFileText());

    const TBoxesShownWhole Boxes(
        *Screen,
        QStringLiteral("check_other_keys_%1x%2").arg(GetParam().width()).arg(GetParam().height()));
    IMsgDialogBackEnd* const Scripted = SetMsgDialogBackEnd(nullptr);  // Qt's own boxes
    const auto Restore = qScopeGuard([Scripted] { SetMsgDialogBackEnd(Scripted); });
    ASSERT_TRUE(RunAction(Form, "actCheckMultiESC"));

    ASSERT_EQ(Boxes.Texts().size(), 1) << Boxes.Texts().join("\n|\n").toStdString();
    EXPECT_TRUE(Boxes.Texts()[0].contains("the file holds other keys than these ESCs'"))
        << Boxes.Texts()[0].toStdString();
}

INSTANTIATE_TEST_SUITE_P(PilotsScreens, TEncipheredOnScreenFixture, PilotsScreenSizes(),
                         ScreenSizeName);

// Through a flight controller the check tries the ESCs without usable settings once more.
TEST_F(TConnectedFixture, KeysThatDoNotFitAreToldInOneBoxNamingEveryESC) {
    constexpr size_t EscCount = 4;
    TfrmVorlekPlovixMain& Form = ReadyOnFlightController();
    Connect(Form);
    ExpectKeysThatDoNotFitToldOnce<EscCount>(Form, FDialogs, [this] {
        std::array<QByteArray, EscCount> Result;
        for (size_t Channel = 0; Channel < EscCount; ++Channel)
            Result[Channel] = FSim->FourWay().Flash(static_cast<int>(Channel));
        return Result;
    });
}

}  // namespace
