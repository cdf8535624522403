// The main window on a simulated 4-way adapter whose ESCs keep their settings enciphered, with the
// key file taken away after the settings were read: a write that cannot read the ESCs any more
// must leave them exactly as they are, say where the key file belongs and ask nothing that could
// erase or flash them.

#include "app/four_way_fixture.h"

#include "foundation/settings/vorlek.h"
#include "operations/manager/interface_manager.h"

#include <QFile>
#include <QLabel>

namespace {

TEST_F(TFourWayWindowFixture, WriteWithoutTheKeyFileChangesNothingAndOffersNoErase) {
    TfrmVorlekPlovixMain& Form = ReadyOnAdapter();
    TVorlekInterfaceManager& Manager = *Form.Manager();
    ReadSetup(Form);
    ASSERT_EQ(Manager.GetSelectedESCCount(), EscCount);
    const std::array<QByteArray, EscCount> Before = Flashes();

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

}  // namespace
