// The check of all channels, reading and writing settings, through a simulated flight
// controller in passthrough with ESCs on channels 1, 2 and 4 (channel 3 is plugged but mute).

#include "operations/manager/fc_esc_fixture.h"

#include "foundation/feedback/info_display.h"
#include "foundation/settings/vorlek.h"
#include "foundation/tables/saved_param_defaults.h"
#include "foundation/tables/target_defaults.h"

#include <QAction>
#include <QProgressBar>
#include <QScopeGuard>

namespace {

constexpr uint8_t CmdWrite = FourWayCmdWrite;

TeeSetupVorlek32 NamedSection(const QByteArray& Name, uint8_t Direction) {
    TeeSetupVorlek32 Section = setup_builder::MakeSection();
    setup_builder::PutText(Section.Eep_Name, Name, ' ');
    Section.Eep_Pgm_Direction = Direction;
    return Section;
}

class MultiEscTest : public FcEscTest {
  protected:
    void SetUp() override {
        for (int Channel : {0, 1, 3})
            PutEsc(Channel,
                   NamedSection("ESC " + QByteArray::number(Channel + 1), Channel == 3 ? 1 : 2));
        Engine().SetPresence(2, TSimEsc::Silent);
        Connect();
    }
};

TEST_F(MultiEscTest, CheckFindsThreeESCsWithTheirCaptionsAndColours) {
    Engine().ClearCommands();
    ASSERT_TRUE(Manager->CheckMultiESC(1, 4, false));
    EXPECT_EQ(Manager->LastResultMsg(), "Found Multiple ESC: ESC#1 ;ESC#2 ;ESC#4 ;");
    struct TExpected {
        bool Found;
        const char* Caption;
        TLogColor Colour;
    };
    const TExpected Expected[] = {{true, "1", LogColor::Blue},
                                  {true, "2", LogColor::Green},
                                  {false, "", LogColor::Grey},
                                  {true, "4", ESCButtonOrange}};
    for (uint8_t I = 1; I <= 4; ++I) {
        SCOPED_TRACE(I);
        const TESCrec& Rec = Manager->ESCrec(I);
        EXPECT_EQ(Rec.TargetFound, Expected[I - 1].Found);
        EXPECT_EQ(Rec.Selected, Expected[I - 1].Found);
        EXPECT_EQ(Rec.ButtonCaption, Expected[I - 1].Caption);
        EXPECT_EQ(Rec.ButtonFontColor, Expected[I - 1].Colour);
    }
    EXPECT_TRUE(Manager->ESCrec(1).ButtonHint.startsWith("ESC#1: [MASTER]"));
    EXPECT_TRUE(Manager->ESCrec(4).TableHint.contains("-> Motor Direction:"));
    EXPECT_EQ(Manager->CurrentESCNum(), 1);
    EXPECT_EQ(Manager->VorlekWork()->_Eep_Name(), "ESC 1");
    // The controller's repetitions try the mute channel again, the others once only.
    EXPECT_EQ(InitsOn(0), 1);
    EXPECT_EQ(InitsOn(1), 1);
    EXPECT_EQ(InitsOn(3), 1);
    EXPECT_GE(InitsOn(2), 3);

    QString Summary;
    EXPECT_TRUE(Manager->GenerateMultiESCInfo(Summary));
    EXPECT_TRUE(Summary.startsWith("Found Multiple ESC configuration:\n\nESC# 1 : "));
    EXPECT_TRUE(Summary.contains("ESC# 3 :  ---"));
    EXPECT_TRUE(Summary.contains("[SLAVE]\n\tMotor Direction:"));
}

TEST_F(MultiEscTest, CancelDuringAChannelLeavesTheLaterChannelsUntouched) {
    // The check offers its Cancel in the status bar, as the main window registers it.
    QProgressBar Bar;
    QAction Abort;
    RegisterStatusBarInfo(
        &Bar, [](const QString&) {}, &Abort);
    const auto Unregister = qScopeGuard([] { RegisterStatusBarInfo(nullptr, {}, nullptr); });
    Manager->ESCrec(4).LastOpResult = "kept";
    Manager->SetOnUpdateMultiESCInfo([this] {
        if (Manager->ESCrec(2).ButtonCaption == "?")
            InfoRequestCancel();
    });
    Engine().ClearCommands();
    Manager->CheckMultiESC(1, 4, false);
    EXPECT_TRUE(Manager->ESCrec(1).TargetFound);
    EXPECT_FALSE(Manager->ESCrec(4).TargetFound);
    EXPECT_EQ(Manager->ESCrec(4).LastOpResult, "kept");
    EXPECT_EQ(InitsOn(3), 0);
    EXPECT_FALSE(InfoIsActive());
    InfoClearCancel();
}

TEST_F(MultiEscTest, EqualSettingsSendNoWriteFrame) {
    ASSERT_TRUE(Manager->CheckMultiESC(1, 4, false));
    Engine().ClearCommands();
    EXPECT_TRUE(Manager->WriteSetup(true, true, true, true, true, true, true));
    EXPECT_EQ(Manager->LastResultMsg(), "Nothing to write. ESC already updated.");
    EXPECT_EQ(Manager->ESCrec(1).LastOpResult, "Nothing to write. ESC already updated.");
    EXPECT_EQ(CountOf(CmdWrite), 0);
    EXPECT_TRUE(Dialogs.Boxes.empty());
}

// Only settings that were read, or typed over read ones, are ever sent: a write with nothing read
// onto the page sends nothing, whatever the ESC holds.
TEST_F(MultiEscTest, AWriteWithNoSettingsReadSendsNothing) {
    Engine().ClearCommands();
    EXPECT_FALSE(Manager->WriteSetup(true, true, true, true, true, true, true));
    EXPECT_EQ(Manager->LastResultMsg(), "No settings were read to write.");
    EXPECT_EQ(CountOf(CmdWrite), 0);
    EXPECT_EQ(Manager->VorlekWork()->ReadSettingResult(), TVorlek().ReadSettingResult());
}

TEST_F(MultiEscTest, ChangedSettingIsWrittenAndReadBack) {
    ASSERT_TRUE(Manager->CheckMultiESC(1, 4, false));
    Manager->VorlekWork()->Set_Eep_Pgm_Beep_Strength(80);
    EXPECT_TRUE(Manager->WriteSetup(true, true, true, true, true, true, true));
    EXPECT_EQ(Manager->LastResultMsg(), "Write OK.");
    EXPECT_EQ(Manager->Vorlek_stored(1)->_Eep_Pgm_Beep_Strength(), 80);
    EXPECT_GT(CountOf(CmdWrite), 0);
}

TEST_F(MultiEscTest, ReadBackMismatchFailsAndReChecksThatESCAlone) {
    ASSERT_TRUE(Manager->CheckMultiESC(1, 4, false));
    Manager->SetCurrentESCNum(2, true);
    Manager->VorlekWork()->Set_Eep_Pgm_Beep_Strength(80);
    // The ESC acknowledges the write but keeps its old bytes.
    Engine().AddFault(TFourWayFault::Status, 100, CmdWrite, 0);
    Engine().ClearCommands();
    EXPECT_FALSE(Manager->WriteSetup(true, true, true, true, true, true, false));
    const QString Reason = QStringLiteral(
        "Write Failed. The ESC confirmed the write, but reads back other settings than were "
        "written: Startup Beep Volume: written 80, reads ");
    EXPECT_TRUE(Manager->LastResultMsg().startsWith(Reason))
        << Manager->LastResultMsg().toStdString();
    EXPECT_EQ(Manager->ESCrec(2).LastOpResult, Manager->LastResultMsg());
    EXPECT_EQ(InitsOn(0), 0);
    EXPECT_EQ(InitsOn(3), 0);
    EXPECT_GE(InitsOn(1), 1);
    EXPECT_TRUE(Dialogs.Boxes.empty()) << Dialogs.Texts().join('|').toStdString();
}

// An ESC whose settings no longer read as valid is not written, and says so once, with what the
// read found rather than the last step that went well.
TEST_F(MultiEscTest, AnESCThatNoLongerReadsValidIsNotWrittenAndSaysWhyOnce) {
    ASSERT_TRUE(Manager->CheckMultiESC(1, 4, false));
    Manager->VorlekWork()->Set_Eep_Pgm_Beep_Strength(80);
    Engine().SetFlash(0, SetupAt, QByteArray(256, '\xFF'));
    Engine().ClearCommands();
    EXPECT_FALSE(Manager->WriteSetup(true, true, true, true, true, true, true));
    EXPECT_EQ(Dialogs.Texts(), (QStringList{"Setup section seems to be erased"}));
    EXPECT_EQ(Manager->LastResultMsg(), "Setup section seems to be erased");
    EXPECT_EQ(Manager->ESCrec(1).LastOpResult, "Setup section seems to be erased");
    EXPECT_EQ(CountOf(CmdWrite), 0);
}

// A write whose read of the ESC's settings fails on the line sends nothing and says so.
TEST_F(MultiEscTest, AWriteWhoseReadFailsSaysSo) {
    constexpr uint8_t CmdRead = 0x3A;
    constexpr int EveryRead = 100;
    ASSERT_TRUE(Manager->CheckMultiESC(1, 4, false));
    Manager->VorlekWork()->Set_Eep_Pgm_Beep_Strength(80);
    Engine().AddFault(TFourWayFault::Status, EveryRead, CmdRead, 0x0F, SetupAt);
    Engine().ClearCommands();
    EXPECT_FALSE(Manager->WriteSetup(true, true, true, true, true, true, false));
    EXPECT_EQ(Manager->LastResultMsg(),
              "Write Failed. The ESC's settings could not be read before the write: nothing was "
              "sent.");
    EXPECT_EQ(CountOf(CmdWrite), 0);
}

// Settings of another layout revision are written only after the user agrees to transform them;
// No, and Enter on the question (its default), end the write there: nothing is sent, no warning
// follows and the ESC is not re-checked.
TEST_F(MultiEscTest, DecliningTheTransformWritesNothingAndWarnsNoMore) {
    for (const bool PressNo : {true, false}) {
        SCOPED_TRACE(PressNo ? "No" : "the default");
        Dialogs.Boxes.clear();
        PutSection(0, setup_builder::MakeSection(41));
        ASSERT_TRUE(Manager->CheckMultiESC(1, 4, false));
        TeeSetupVorlek32 Newer = setup_builder::MakeSection(48);
        Newer.Eep_Pgm_Direction = 5;
        ASSERT_EQ(Manager->VorlekWork()->ReadSetupBytes(setup_builder::Bytes(Newer), false),
                  _SetupReadSuccess);
        Engine().ClearCommands();
        if (PressNo)
            Dialogs.Press(TMsgDlgBtn::mbNo);
        EXPECT_FALSE(Manager->WriteSetup(true, true, true, true, true, true, true));
        ASSERT_EQ(Dialogs.Boxes.size(), 1u) << Dialogs.Texts().join('|').toStdString();
        EXPECT_TRUE(Dialogs.Texts()[0].startsWith("Found different versions of Vorlek."));
        EXPECT_EQ(Manager->LastResultMsg(),
                  "Write Failed. The settings were not transformed to the ESC's firmware "
                  "revision: nothing was sent.");
        EXPECT_EQ(CountOf(CmdWrite), 0);
        EXPECT_EQ(InitsOn(0), 1);
        EXPECT_TRUE(Manager->ESCrec(1).Selected);
    }
}

// An ESC whose hardware lacks the temperature sensor has the protection switched off when read;
// writing that to the ESCs is asked first, and Enter on the question (its default) writes
// nothing.
TEST_F(MultiEscTest, TheMissingTemperatureProtectionFixIsWrittenOnlyWhenConfirmed) {
    const TSavedParamDefaults Saved;
    BuildTargetDefaults();
    ASSERT_TRUE(Manager->CheckMultiESC(1, 4, false));
    TeeSetupVorlek32 NoSensor = setup_builder::MakeSection(48, "AIKON_A01", "AT32F421");
    NoSensor.Eep_FW_Sub_Revision = 90;
    ASSERT_EQ(Manager->Vorlek_stored(1)->ReadSetupBytes(setup_builder::Bytes(NoSensor), false),
              _SetupReadSuccess);
    ASSERT_TRUE(Manager->Vorlek_stored(1)->IsFixedMissingTempProt());
    Engine().ClearCommands();
    Dialogs.Boxes.clear();
    EXPECT_FALSE(Manager->AskWriteSetupAfterFixMissingTempProt(1));
    PumpUntilIdle();
    ASSERT_FALSE(Dialogs.Boxes.empty());
    EXPECT_TRUE(Dialogs.Texts()[0].startsWith("The ESC \"AIKON_A01\" hardware does not support"))
        << Dialogs.Texts().join('|').toStdString();
    EXPECT_EQ(Dialogs.Boxes[0].Default, TMsgDlgBtn::mbCancel);
    EXPECT_EQ(CountOf(CmdWrite), 0);
}

// In master/slave mode the master gets everything and every slave the groups whose merge flag
// is set, never the master's name.
TEST_F(MultiEscTest, WriteToAllMergesByTheFlagsAndNeverTheName) {
    enum TGroup { MotorDir, Throttle, CurrentSense, Music, None };
    using TSetFlag = void (TVorlekInterfaceManager::*)(bool);
    const TSetFlag Setters[] = {&TVorlekInterfaceManager::SetMergeMotorDir,
                                &TVorlekInterfaceManager::SetMergeThrottle,
                                &TVorlekInterfaceManager::SetMergeCurrentSenseCalibration,
                                &TVorlekInterfaceManager::SetMergeMusic};
    TEep_Note_Array Tune{};
    ASSERT_TRUE(ParseMusicScript("E5 1/8 A5 1/4", 8, 0, Tune, nullptr, 0, false));
    for (const TGroup Merged : {MotorDir, Throttle, CurrentSense, Music, None}) {
        SCOPED_TRACE(Merged);
        for (int Channel : {0, 1, 3})
            PutSection(Channel, NamedSection("ESC " + QByteArray::number(Channel + 1),
                                             Channel == 3 ? 1 : 2));
        ASSERT_TRUE(Manager->CheckMultiESC(1, 4, false));
        for (int Group = MotorDir; Group < None; ++Group)
            (Manager.get()->*Setters[Group])(Group == Merged);
        TVorlek& Work = *Manager->VorlekWork();
        Work.Set_Eep_Name(QStringLiteral("Master"));
        Work.Set_Eep_Pgm_Direction(3);
        Work.Set_Eep_Pgm_Min_Throttle(1150);
        Work.Set_Eep_Pgm_Curr_Sense_Cal(120);
        Work.Set_Eep_Note_Array(Tune);
        Work.Set_Eep_Pgm_Beep_Strength(90);
        Dialogs.Press(TMsgDlgBtn::mbOK);
        Manager->WriteSetupAll(true);
        PumpUntilIdle();
        EXPECT_TRUE(Dialogs.Texts().value(0).startsWith("Multiple ESC Write successfull:"))
            << Dialogs.Texts().join('|').toStdString();
        Dialogs.Boxes.clear();
        ASSERT_TRUE(Manager->CheckMultiESC(1, 4, false));
        const TVorlek& Master = *Manager->Vorlek_stored(1);
        EXPECT_EQ(Master._Eep_Name(), "Master");
        EXPECT_EQ(Master._Eep_Pgm_Direction(), 3);
        EXPECT_EQ(Master._Eep_Pgm_Curr_Sense_Cal(), 120);
        EXPECT_EQ(Master._Eep_Note_Array(), Tune);
        for (const uint8_t Slave : {2, 4}) {
            SCOPED_TRACE(Slave);
            const TVorlek& V = *Manager->Vorlek_stored(Slave);
            EXPECT_EQ(V._Eep_Name(), QString("ESC %1").arg(Slave));
            EXPECT_EQ(V._Eep_Pgm_Direction() == 3, Merged == MotorDir);
            EXPECT_EQ(V._Eep_Pgm_Min_Throttle() == 1150, Merged == Throttle);
            EXPECT_EQ(V._Eep_Pgm_Curr_Sense_Cal() == 120, Merged == CurrentSense);
            EXPECT_EQ(V._Eep_Note_Array() == Tune, Merged == Music);
            // Settings outside the five groups always follow the master.
            EXPECT_EQ(V._Eep_Pgm_Beep_Strength(), 90);
        }
    }
}

}  // namespace
