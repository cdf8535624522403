/*
 * Tests the ESC setup page, TfraESCCombos, which shows one group box per setting with a slider,
 * value label, value box and undo and default buttons, all found by object names made of a prefix
 * and the parameter name. Each test loads a built setup section into both the stored and the
 * working settings, calls UpdateWorkspace, then moves sliders, clicks buttons or types, and reads
 * back the working settings and the widgets. The cases cover grid placement per layout and sensing
 * hardware, greying of settings that do not apply, the description hint, LEDs, the throttle and
 * PWM coupling rules, repairs made on refresh, undo and default, the name edit and the music
 * editor.
 */
#include "pages/setup/esc_setup_page.h"

#include "pages/pages_fixture.h"
#include "pages/setup/setup_widgets.h"

#include "foundation/modal_dialog_driver.h"
#include "operations/music/music_editor.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include <functional>
#include <set>

using setup_builder::MakeSection;

namespace {

// Text colours the page uses for applying and greyed items, and the fill of a value box whose
// setting applies; a greyed box has fill 0.
constexpr QRgb Black = 0xFF000000;
constexpr QRgb Grey = 0xFF808080;
constexpr QRgb ValueBoxFill = 0xFFFF895E;
// Capability byte the sections below use to mark hardware as absent.
constexpr uint8_t NoHw = 0xFF;

class EscSetupPageTest : public PagesTest {
  protected:
    void SetUp() override { Page.Init(Manager.get()); }

    // Fills both the stored and the working copy and refreshes the page; any repair message
    // appears during this refresh.
    void Load(const TeeSetupVorlek32& Section) {
        LoadCurrent(Section);
        Page.UpdateWorkspace();
    }

    // A missing widget is reported with its name; the pointer returned is then null.
    template <typename T>
    T* Find(const QString& Name) {
        T* Found = Page.findChild<T*>(Name);
        EXPECT_NE(Found, nullptr) << Name.toStdString();
        return Found;
    }
    // Widget names are a prefix plus the parameter name: grb_ group, scb_ slider, lbl_ value text,
    // shp_ value box, sbtnUNDO_ and sbtnDEFAULT_ buttons.
    QGroupBox* Group(TVorlekParameterID ID) {
        return Find<QGroupBox>("grb_" + GetParameterName(ID));
    }
    QSlider* Bar(TVorlekParameterID ID) { return Find<QSlider>("scb_" + GetParameterName(ID)); }
    QLabel* ValueLabel(TVorlekParameterID ID) {
        return Find<QLabel>("lbl_" + GetParameterName(ID));
    }
    TShapeBox* ValueBox(TVorlekParameterID ID) {
        return Find<TShapeBox>("shp_" + GetParameterName(ID));
    }
    QToolButton* UndoButton(TVorlekParameterID ID) {
        return Find<QToolButton>("sbtnUNDO_" + GetParameterName(ID));
    }
    QToolButton* DefaultButton(TVorlekParameterID ID) {
        return Find<QToolButton>("sbtnDEFAULT_" + GetParameterName(ID));
    }
    // Top-left pixel of a grid cell, taken from the page's own column and row positions.
    static QPoint Cell(int Col, int Row) {
        return {TfraESCCombos::ColPos(Col), TfraESCCombos::RowPos(Row)};
    }
    // A move of the track bar as the user makes it.
    void Move(TVorlekParameterID ID, int Value) { Bar(ID)->setValue(Value); }
    // Reads the working copy, which the controls write while the stored copy keeps what was read.
    int WorkValue(TVorlekParameterID ID) { return Work().GetParameterValue(ID); }

    TfraESCCombos Page;
};

// Layout 48 with neither voltage nor current sensing; Nondamped fills the nondamped capability
// byte as given.
TeeSetupVorlek32 WithoutSensing(uint8_t Nondamped) {
    TeeSetupVorlek32 S = MakeSection(48);
    S.Eep_Hw_Voltage_Sense_Capable = NoHw;
    S.Eep_Hw_Current_Sense_Capable = NoHw;
    S.Eep_Nondamped_Capable = Nondamped;
    return S;
}

TeeSetupVorlek32 VoltageOnly() {
    TeeSetupVorlek32 S = MakeSection(48);
    S.Eep_Hw_Current_Sense_Capable = NoHw;
    return S;
}

// Hidden lists the groups that must be hidden; every other existing group must show.
struct TGridCase {
    const char* Name;
    std::function<TeeSetupVorlek32()> Make;
    std::set<TVorlekParameterID> Hidden;
    // Groups that must sit at a cell: id, column, row.
    std::vector<std::tuple<TVorlekParameterID, int, int>> Cells;
};

// The groups layout 40 hides.
const std::set<TVorlekParameterID> Since41 = {
    Eep_Pgm_Nondamped_Mode_ID,  Eep_Pgm_Curr_Sense_Cal_ID,    Eep_Note_Config_ID,
    Eep_Pgm_Sine_Mode_ID,       Eep_Pgm_Auto_Tlm_Mode_ID,     Eep_Pgm_Stall_Prot_ID,
    Eep_Pgm_SBUS_Channel_ID,    Eep_Pgm_SPORT_Physical_ID_ID, Eep_Pgm_Pwm_Frequency_Lo_ID,
    Eep_Pgm_Pwm_Frequency_Hi_ID};

// The cases show later groups moving up into a gap: layout 40 puts the single PWM frequency at
// column 4 row 5, while layout 48 hides it and puts PWM Low there, High at row 6 and note config
// at row 7, where layout 44 has it at row 6.
TEST_F(EscSetupPageTest, ShowsExactlyTheGroupsOfTheLayoutAndClosesTheGaps) {
    const std::vector<TGridCase> Cases = {
        {"layout 40",
         [] { return MakeSection(40); },
         Since41,
         {{Eep_Pgm_Pwm_Frequency_ID, 4, 5}, {Eep_Pgm_Curr_Prot_ID, 1, 6}}},
        {"layout 44",
         [] { return MakeSection(44); },
         {Eep_Pgm_SBUS_Channel_ID, Eep_Pgm_SPORT_Physical_ID_ID, Eep_Pgm_Pwm_Frequency_Lo_ID,
          Eep_Pgm_Pwm_Frequency_Hi_ID},
         {{Eep_Note_Config_ID, 4, 6}, {Eep_Pgm_Sine_Mode_ID, 1, 7}}},
        {"layout 48",
         [] { return MakeSection(48); },
         {Eep_Pgm_Pwm_Frequency_ID},
         {{Eep_Pgm_Pwm_Frequency_Lo_ID, 4, 5},
          {Eep_Pgm_Pwm_Frequency_Hi_ID, 4, 6},
          {Eep_Note_Config_ID, 4, 7},
          {Eep_Pgm_SBUS_Channel_ID, 1, 8},
          {Eep_Pgm_SPORT_Physical_ID_ID, 2, 8}}},
        {"no voltage or current sensing",
         [] { return WithoutSensing(1); },
         {Eep_Pgm_Pwm_Frequency_ID, Eep_Pgm_Volt_Prot_ID, Eep_Pgm_Curr_Prot_ID,
          Eep_Pgm_Curr_Sense_Cal_ID},
         {{Eep_Pgm_Sine_Mode_ID, 1, 5},
          {Eep_Pgm_Auto_Tlm_Mode_ID, 1, 6},
          {Eep_Pgm_Stall_Prot_ID, 2, 6},
          {Eep_Pgm_SBUS_Channel_ID, 1, 7},
          {Eep_Pgm_SPORT_Physical_ID_ID, 2, 7}}},
        {"no sensing, always damped",
         [] { return WithoutSensing(0); },
         {Eep_Pgm_Pwm_Frequency_ID, Eep_Pgm_Volt_Prot_ID, Eep_Pgm_Curr_Prot_ID,
          Eep_Pgm_Curr_Sense_Cal_ID, Eep_Pgm_Nondamped_Mode_ID},
         {{Eep_Pgm_SBUS_Channel_ID, 3, 6}, {Eep_Pgm_SPORT_Physical_ID_ID, 2, 7}}},
        {"voltage sensing only",
         VoltageOnly,
         {Eep_Pgm_Pwm_Frequency_ID, Eep_Pgm_Curr_Prot_ID, Eep_Pgm_Curr_Sense_Cal_ID},
         {{Eep_Pgm_Volt_Prot_ID, 1, 5},
          {Eep_Pgm_Sine_Mode_ID, 1, 6},
          {Eep_Pgm_Auto_Tlm_Mode_ID, 2, 6},
          {Eep_Pgm_Stall_Prot_ID, 1, 7},
          {Eep_Pgm_SBUS_Channel_ID, 2, 7},
          {Eep_Pgm_SPORT_Physical_ID_ID, 3, 7}}},
    };
    for (const TGridCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        Load(Case.Make());
        for (int Id = 0; Id < VorlekParameterCount; ++Id) {
            const auto ID = static_cast<TVorlekParameterID>(Id);
            QGroupBox* G = Page.findChild<QGroupBox*>("grb_" + GetParameterName(ID));
            // Groups the page does not create are skipped, and the name group is not part of this
            // check.
            if (!G || ID == Eep_Name_ID)
                continue;
            EXPECT_EQ(G->isHidden(), Case.Hidden.count(ID) == 1)
                << GetParameterName(ID).toStdString();
            // A shown group carries the parameter's label as its title.
            if (!G->isHidden()) {
                EXPECT_EQ(G->title(), GetParameterLabel(ID));
            }
        }
        for (const auto& [ID, Col, Row] : Case.Cells)
            EXPECT_EQ(Group(ID)->pos(), Cell(Col, Row)) << GetParameterName(ID).toStdString();
        // Every visible group has a cell of its own.
        std::set<std::pair<int, int>> Taken;
        // In every case no two shown groups share a position, so closing a gap stacks nothing.
        for (QGroupBox* G : Page.findChildren<QGroupBox*>()) {
            if (!G->isHidden() && G->objectName().startsWith("grb_")) {
                EXPECT_TRUE(Taken.insert({G->x(), G->y()}).second) << G->objectName().toStdString();
            }
        }
        // Laying out the page raised no message box.
        EXPECT_TRUE(Dialogs.Texts().isEmpty()) << Dialogs.Texts().join("|").toStdString();
    }
}

TEST_F(EscSetupPageTest, GroupsShowTheValueTextsAndRanges) {
    Load(MakeSection(48));
    // Values show in their formatted text, and sliders span the parameter's range, 900 to 2100 for
    // minimum throttle.
    EXPECT_EQ(ValueLabel(Eep_Pgm_Min_Throttle_ID)->text(), "1100");
    EXPECT_EQ(ValueLabel(Eep_Pgm_Rampup_Pwr_ID)->text(), "60 %");
    EXPECT_EQ(ValueLabel(Eep_Pgm_Pwm_Frequency_Lo_ID)->text(), "20 kHz");
    EXPECT_EQ(Bar(Eep_Pgm_Min_Throttle_ID)->value(), 1100);
    EXPECT_EQ(Bar(Eep_Pgm_Min_Throttle_ID)->minimum(), 900);
    EXPECT_EQ(Bar(Eep_Pgm_Min_Throttle_ID)->maximum(), 2100);
    EXPECT_EQ(Bar(Eep_Pgm_Beacon_Delay_ID)->value(), 258);
    EXPECT_EQ(Find<QLineEdit>("edt_Eep_Name")->text(), "Front Left");
    EXPECT_FALSE(Bar(Eep_Pgm_Rampup_Pwr_ID)->toolTip().isEmpty());
    // Loading the page wrote nothing into the settings.
    EXPECT_TRUE(Work().Compare(&Stored(), true, true, true, true, true, true, true));
}

TEST_F(EscSetupPageTest, GreysWhatDoesNotApplyAndKeepsItAdjustable) {
    TeeSetupVorlek32 S = MakeSection(48);
    S.Eep_Pgm_Direction = 2;  // reversed: the center throttle only counts bidirectionally
    // Beacon strength 0 greys the beacon delay.
    S.Eep_Pgm_Beacon_Strength = 0;
    Load(S);
    // A setting that does not apply is greyed in group title and value text, its box loses the
    // fill, and its slider stays enabled, without a tooltip.
    for (TVorlekParameterID ID : {Eep_Pgm_Center_Throttle_ID, Eep_Pgm_Beacon_Delay_ID}) {
        SCOPED_TRACE(GetParameterName(ID).toStdString());
        EXPECT_EQ(TextColorOf(Group(ID)), Grey);
        EXPECT_EQ(TextColorOf(ValueLabel(ID)), Grey);
        EXPECT_EQ(ValueBox(ID)->Fill(), 0u);
        EXPECT_TRUE(Bar(ID)->isEnabled());
        EXPECT_TRUE(Bar(ID)->toolTip().isEmpty());
    }
    EXPECT_EQ(TextColorOf(Group(Eep_Pgm_Min_Throttle_ID)), Black);
    EXPECT_EQ(ValueBox(Eep_Pgm_Min_Throttle_ID)->Fill(), ValueBoxFill);
    // Throttle calibration by TX is available while the direction is not bidirectional, and the
    // Misc group then has no hint.
    EXPECT_TRUE(Find<QCheckBox>("cbx_Eep_Pgm_Enable_Throttle_Cal")->isEnabled());
    EXPECT_TRUE(Find<QGroupBox>("grb_Misc")->toolTip().isEmpty());

    // Bidirectional: the center applies and the throttle calibration by TX does not.
    Move(Eep_Pgm_Direction_ID, 3);
    // Moving the slider writes the working copy at once and regreys the page.
    EXPECT_EQ(WorkValue(Eep_Pgm_Direction_ID), 3);
    EXPECT_EQ(TextColorOf(Group(Eep_Pgm_Center_Throttle_ID)), Black);
    EXPECT_EQ(ValueBox(Eep_Pgm_Center_Throttle_ID)->Fill(), ValueBoxFill);
    EXPECT_FALSE(Find<QCheckBox>("cbx_Eep_Pgm_Enable_Throttle_Cal")->isEnabled());
    EXPECT_EQ(Find<QGroupBox>("grb_Misc")->toolTip(),
              "Programming by TX is ignored when Motor Direction is set to Bidirectional.");

    // A non-zero beacon strength brings the delay back.
    Move(Eep_Pgm_Beacon_Strength_ID, 50);
    EXPECT_EQ(TextColorOf(Group(Eep_Pgm_Beacon_Delay_ID)), Black);
}

TEST_F(EscSetupPageTest, DescriptionFollowsTheSettings) {
    TeeSetupVorlek32 S = MakeSection(48);
    Load(S);
    // The header shows the target with a blank for the underscore, the slot, the revision and the
    // mode in words.
    EXPECT_EQ(Find<QLabel>("lblESC")->text(), "TEST TARGET");
    EXPECT_EQ(Find<QLabel>("lblESC_InfoTitle")->text(), "ESC 1");
    EXPECT_EQ(Find<QLabel>("lblFirmwareRevision")->text(), Work().FirmwareRevStr());
    EXPECT_EQ(Find<QLabel>("lblESCMode")->text(), "Multicopter");
    // The description group's hint lists the input protocol, LED control and nondamped switching.
    const QString Hint = Find<QGroupBox>("grb_ESC_Description")->toolTip();
    EXPECT_TRUE(Hint.startsWith("Valid ESC Setup loaded for ESC# 1:")) << Hint.toStdString();
    EXPECT_TRUE(Hint.contains("Input Protocol: not yet detected"));
    EXPECT_TRUE(Hint.contains("- supports \"LED Control\""));
    EXPECT_TRUE(Hint.contains("(switchable to \"Non Damped Mode\")"));
    EXPECT_TRUE(Find<QGroupBox>("grb_Eep_Name")->isEnabled());

    // Protocol and frame counts are set on the working copy; after UpdateWorkspace the hint names
    // the protocol and the good and bad frame counts.
    Work().SetInputProtocol(5);
    Work().SetDshotGoodFrames(1234);
    Work().SetDshotBadFrames(5);
    Page.UpdateWorkspace();
    EXPECT_TRUE(Find<QGroupBox>("grb_ESC_Description")
                    ->toolTip()
                    .contains("Input Protocol: DShot\n       Input Frames Good: 1234 / Bad: 5"));

    // Layout revision 40 has no input-protocol line.
    Load(MakeSection(40));
    // Layout 40 shows nondamped mode as always enabled rather than switchable.
    EXPECT_FALSE(Find<QGroupBox>("grb_ESC_Description")->toolTip().contains("Input Protocol"));
    EXPECT_TRUE(Find<QGroupBox>("grb_ESC_Description")->toolTip().contains("(always enabled)"));
}

TEST_F(EscSetupPageTest, FlashFailedNameMarksTheSetupInvalid) {
    TeeSetupVorlek32 S = MakeSection(48);
    // This name marks the setup invalid and disables the name group.
    setup_builder::PutText(S.Eep_Name, "**FLASH*FAILED**", ' ');
    Load(S);
    EXPECT_FALSE(Find<QGroupBox>("grb_Eep_Name")->isEnabled());
    EXPECT_TRUE(Find<QGroupBox>("grb_ESC_Description")
                    ->toolTip()
                    .startsWith("Invalid ESC Setup loaded for ESC# 1:"));
}

TEST_F(EscSetupPageTest, UnreadAndNamelessSettingsSayItInTheHeader) {
    Page.UpdateWorkspace();  // the settings as never read
    EXPECT_EQ(Find<QLabel>("lblESCMode")->text(), "???");
    EXPECT_EQ(TextColorOf(Find<QLabel>("lblESCMode")), Grey);
    EXPECT_EQ(Find<QLabel>("lblFirmwareRevision")->text(), "xx.x");
    EXPECT_EQ(Find<QGroupBox>("grb_ESC_Description")->toolTip(),
              "Setup data still invalid.\nPlease Read a valid ESC Setup");
    EXPECT_EQ(Find<QLabel>("lblESC")->text(), "Unknown ESC");
    EXPECT_EQ(TextColorOf(Find<QLabel>("lblESC")), Grey);
    EXPECT_TRUE(Dialogs.Texts().isEmpty()) << Dialogs.Texts().join("|").toStdString();
}

// ---- LEDs

TEST_F(EscSetupPageTest, ShowsOneLedPerChannelInItsColour) {
    // Channels 3 and 4 are absent, so their LEDs and labels hide.
    TeeSetupVorlek32 S = MakeSection(48);
    S.Eep_Hw_LED_Capable_0 = 3;  // blue
    S.Eep_Hw_LED_Capable_1 = 1;  // red
    S.Eep_Hw_LED_Capable_2 = NoHw;
    S.Eep_Hw_LED_Capable_3 = NoHw;
    // Two bits per LED: 0x03 lights LED 1 only.
    S.Eep_Pgm_LED_Control = 0x03;
    Load(S);
    const auto Led = [this](int I) {
        return Find<TShapeBox>(QString("lee_Eep_Pgm_LED_Control_%1").arg(I));
    };
    const auto LedLabel = [this](int I) {
        return Find<QLabel>(QString("lbe_Eep_Pgm_LED_Control_%1").arg(I));
    };
    EXPECT_FALSE(Led(1)->isHidden());
    EXPECT_FALSE(Led(2)->isHidden());
    EXPECT_TRUE(Led(3)->isHidden());
    EXPECT_TRUE(LedLabel(4)->isHidden());
    // The frame is sized for two LEDs, each its label width plus 4, plus 3.
    EXPECT_EQ(Find<TShapeBox>("shp_Eep_Pgm_LED_Control")->width(),
              2 * (LedLabel(1)->width() + 4) + 3);
    // A lit LED takes its capability's colour and reads On; an unlit one is drawn in the off
    // colour and reads Off.
    EXPECT_EQ(Led(1)->Fill(), LedColorTable[_LedBlue]);
    EXPECT_EQ(LedLabel(1)->text(), "On");
    EXPECT_EQ(Led(2)->Fill(), LedColorTable[_LedOff]);
    EXPECT_EQ(LedLabel(2)->text(), "Off");
}

TEST_F(EscSetupPageTest, ClickingAnLedTogglesItsTwoBits) {
    TeeSetupVorlek32 S = MakeSection(48);
    S.Eep_Hw_LED_Capable_3 = 4;    // four channels
    S.Eep_Pgm_LED_Control = 0x30;  // LED 3 lit
    Load(S);
    TShapeBox* Led3 = Find<TShapeBox>("lee_Eep_Pgm_LED_Control_3");
    // LED 3 owns bits 4 and 5, so a left click clears 0x30 to 0x00; the right button changes
    // nothing.
    QTest::mouseClick(Led3, Qt::LeftButton);
    EXPECT_EQ(WorkValue(Eep_Pgm_LED_Control_ID), 0x00);
    EXPECT_EQ(Led3->Fill(), LedColorTable[_LedOff]);
    QTest::mouseClick(Led3, Qt::RightButton);
    EXPECT_EQ(WorkValue(Eep_Pgm_LED_Control_ID), 0x00);
    // The label toggles the same LED.
    QTest::mouseClick(Find<QLabel>("lbe_Eep_Pgm_LED_Control_3"), Qt::LeftButton);
    EXPECT_EQ(WorkValue(Eep_Pgm_LED_Control_ID), 0x30);
    // Lighting LED 4 sets bits 6 and 7: 0x30 | 0xC0 = 0xF0, drawn yellow for capability 4.
    QTest::mouseClick(Find<TShapeBox>("lee_Eep_Pgm_LED_Control_4"), Qt::LeftButton);
    EXPECT_EQ(WorkValue(Eep_Pgm_LED_Control_ID), 0xF0);
    EXPECT_EQ(Find<TShapeBox>("lee_Eep_Pgm_LED_Control_4")->Fill(), LedColorTable[_LedYellow]);
    EXPECT_FALSE(UndoButton(Eep_Pgm_LED_Control_ID)->isHidden());
    // Undo restores the whole byte as stored, 0x30, and hides itself.
    UndoButton(Eep_Pgm_LED_Control_ID)->click();
    EXPECT_EQ(WorkValue(Eep_Pgm_LED_Control_ID), 0x30);
    EXPECT_TRUE(UndoButton(Eep_Pgm_LED_Control_ID)->isHidden());
}

TEST_F(EscSetupPageTest, AnUnknownCapabilityKeepsTheLitColour) {
    TeeSetupVorlek32 S = MakeSection(48);
    S.Eep_Pgm_LED_Control = 0x03;
    Load(S);  // LED 1 red
    // 9 matches no LED colour the test expects; the lit LED keeps the red it had.
    Work().SetParameterValue(Eep_Hw_LED_Capable_0_ID, 9);
    Page.UpdateWorkspace();
    EXPECT_EQ(Find<TShapeBox>("lee_Eep_Pgm_LED_Control_1")->Fill(), LedColorTable[_LedRed]);
}

// ---- Coupling rules

struct TCouplingCase {
    // Starting min, center and max, the slider moved and its target, then the three values
    // expected.
    const char* Name;
    uint16_t Min, Center, Max;
    TVorlekParameterID Moved;
    int To;
    uint16_t WantMin, WantCenter, WantMax;
};

TEST_F(EscSetupPageTest, ThrottleSlidersKeepTheirDistances) {
    // Traced from the cases: min cannot come within 140 of max, so min 1800 against max 1900 stops
    // at 1760 and max 1150 against min 1100 rises to 1240; center stays at least 1 inside both, so
    // 1100 becomes 1101, 1900 becomes 1899, and 1500 between 1100 and 1102 becomes 1101. A min
    // move leaves center where it was, even when min passes it.
    const std::vector<TCouplingCase> Cases = {
        {"min near max", 1100, 1480, 1900, Eep_Pgm_Min_Throttle_ID, 1800, 1760, 1480, 1900},
        {"min far from max", 1100, 1480, 1900, Eep_Pgm_Min_Throttle_ID, 1200, 1200, 1480, 1900},
        {"max near min", 1100, 1480, 1900, Eep_Pgm_Max_Throttle_ID, 1150, 1100, 1480, 1240},
        {"center onto min", 1100, 1480, 1900, Eep_Pgm_Center_Throttle_ID, 1100, 1100, 1101, 1900},
        {"center onto max", 1100, 1480, 1900, Eep_Pgm_Center_Throttle_ID, 1900, 1100, 1899, 1900},
        {"center below min", 1100, 1480, 1900, Eep_Pgm_Center_Throttle_ID, 950, 1100, 1101, 1900},
        {"min and max two apart", 1100, 1101, 1102, Eep_Pgm_Center_Throttle_ID, 1500, 1100, 1101,
         1102},
    };
    for (const TCouplingCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TeeSetupVorlek32 S = MakeSection(48);
        // Bidirectional, so the center throttle applies.
        S.Eep_Pgm_Direction = 3;
        setup_builder::PutWord(S.Eep_Pgm_Min_Throttle, Case.Min);
        setup_builder::PutWord(S.Eep_Pgm_Center_Throttle, Case.Center);
        setup_builder::PutWord(S.Eep_Pgm_Max_Throttle, Case.Max);
        Load(S);
        Move(Case.Moved, Case.To);
        EXPECT_EQ(WorkValue(Eep_Pgm_Min_Throttle_ID), Case.WantMin);
        EXPECT_EQ(WorkValue(Eep_Pgm_Center_Throttle_ID), Case.WantCenter);
        EXPECT_EQ(WorkValue(Eep_Pgm_Max_Throttle_ID), Case.WantMax);
        // The moved control shows what was stored.
        EXPECT_EQ(Bar(Case.Moved)->value(), WorkValue(Case.Moved));
        EXPECT_EQ(ValueLabel(Case.Moved)->text(),
                  Work().GetParameterValueDesc(Case.Moved, WorkValue(Case.Moved)));
    }
    EXPECT_TRUE(Dialogs.Texts().isEmpty()) << Dialogs.Texts().join("|").toStdString();
}

TEST_F(EscSetupPageTest, PwmLowNeverPassesHigh) {
    Load(MakeSection(48));  // low 20, high 40
    // Low is capped at high, 40; later high is raised to low, so 16 becomes 24 and the slider
    // shows the stored 24.
    Move(Eep_Pgm_Pwm_Frequency_Lo_ID, 60);
    EXPECT_EQ(WorkValue(Eep_Pgm_Pwm_Frequency_Lo_ID), 40);
    Move(Eep_Pgm_Pwm_Frequency_Lo_ID, 24);
    Move(Eep_Pgm_Pwm_Frequency_Hi_ID, 16);
    EXPECT_EQ(WorkValue(Eep_Pgm_Pwm_Frequency_Hi_ID), 24);
    EXPECT_EQ(Bar(Eep_Pgm_Pwm_Frequency_Hi_ID)->value(), 24);
}

// ---- Repair checks

TEST_F(EscSetupPageTest, RefreshRepairsInvalidThrottlePairs) {
    TeeSetupVorlek32 S = MakeSection(48);
    // Min equal to max is invalid: one message, then both take their defaults.
    setup_builder::PutWord(S.Eep_Pgm_Min_Throttle, 1900);
    setup_builder::PutWord(S.Eep_Pgm_Max_Throttle, 1900);
    Load(S);
    ASSERT_EQ(Dialogs.Texts().size(), 1);
    EXPECT_EQ(Dialogs.Texts()[0],
              "Invalid Min/Max Throttle parameter value combination was found\nParameters will "
              "be set to default.");
    EXPECT_EQ(WorkValue(Eep_Pgm_Min_Throttle_ID),
              Work().GetParameterValueDefault(Eep_Pgm_Min_Throttle_ID));
    EXPECT_EQ(WorkValue(Eep_Pgm_Max_Throttle_ID),
              Work().GetParameterValueDefault(Eep_Pgm_Max_Throttle_ID));
    EXPECT_EQ(Bar(Eep_Pgm_Max_Throttle_ID)->value(), WorkValue(Eep_Pgm_Max_Throttle_ID));

    // Cleared so the next load's messages count from zero.
    Dialogs.Boxes.clear();
    setup_builder::PutWord(S.Eep_Pgm_Min_Throttle, 1100);
    // Center equal to min is invalid even with a sound min/max pair; only center is reset, to
    // 1500.
    setup_builder::PutWord(S.Eep_Pgm_Center_Throttle, 1100);
    Load(S);
    ASSERT_EQ(Dialogs.Texts().size(), 1);
    EXPECT_EQ(Dialogs.Texts()[0],
              "Invalid PPM Center Throttle parameter value was found\nParameter will be set to "
              "default.");
    EXPECT_EQ(WorkValue(Eep_Pgm_Center_Throttle_ID), 1500);
    EXPECT_EQ(WorkValue(Eep_Pgm_Min_Throttle_ID), 1100);
    EXPECT_EQ(WorkValue(Eep_Pgm_Max_Throttle_ID), 1900);
}

TEST_F(EscSetupPageTest, RefreshRepairsPwmLowAboveHigh) {
    TeeSetupVorlek32 S = MakeSection(48);
    S.Eep_Pgm_Pwm_Frequency_Lo = 48;
    S.Eep_Pgm_Pwm_Frequency_Hi = 24;
    // Low 48 above high 24: one message, then the pair is put in order.
    Load(S);
    ASSERT_EQ(Dialogs.Texts().size(), 1);
    EXPECT_TRUE(Dialogs.Texts()[0].startsWith("Invalid Low/High PWM Frequency"));
    EXPECT_GE(WorkValue(Eep_Pgm_Pwm_Frequency_Hi_ID), WorkValue(Eep_Pgm_Pwm_Frequency_Lo_ID));
}

// ---- Undo and default

TEST_F(EscSetupPageTest, UndoAndDefaultButtonsRestoreThroughTheChangeHandler) {
    Load(MakeSection(48));
    QToolButton* Undo = UndoButton(Eep_Pgm_Rampup_Pwr_ID);
    QToolButton* Default = DefaultButton(Eep_Pgm_Rampup_Pwr_ID);
    // Undo shows only while the working value differs from the stored one, default only while it
    // differs from the default, 50 here.
    EXPECT_TRUE(Undo->isHidden());
    EXPECT_FALSE(Default->isHidden());  // 60 % is not the default
    Move(Eep_Pgm_Rampup_Pwr_ID, 40);
    EXPECT_EQ(WorkValue(Eep_Pgm_Rampup_Pwr_ID), 40);
    EXPECT_EQ(ValueLabel(Eep_Pgm_Rampup_Pwr_ID)->text(), "40 %");
    EXPECT_FALSE(Undo->isHidden());
    EXPECT_EQ(Undo->toolTip(), "Undo changes");
    // Undo writes back the stored 60; default then writes 50, hiding itself and showing undo.
    Undo->click();
    EXPECT_EQ(WorkValue(Eep_Pgm_Rampup_Pwr_ID), 60);
    EXPECT_TRUE(Undo->isHidden());
    Default->click();
    EXPECT_EQ(WorkValue(Eep_Pgm_Rampup_Pwr_ID), 50);
    EXPECT_TRUE(Default->isHidden());
    EXPECT_FALSE(Undo->isHidden());
    // The one default button whose name lacks the underscore is bound all the same.
    QToolButton* AccDefault = Find<QToolButton>("sbtnDEFAULTEep_Pgm_Max_Acceleration");
    AccDefault->click();
    EXPECT_EQ(WorkValue(Eep_Pgm_Max_Acceleration_ID), 0);
    // No button touched the stored copy.
    EXPECT_TRUE(Stored().GetParameterValue(Eep_Pgm_Rampup_Pwr_ID) == 60);
}

TEST_F(EscSetupPageTest, UndoOfMaximumThrottleKeepsTheGap) {
    Load(MakeSection(48));  // stored maximum 1900
    // Max 2000 lets min reach 1800. Undo would bring max back to 1900, but that is within 140 of
    // min, so max stops at 1800 + 140 = 1940.
    Move(Eep_Pgm_Max_Throttle_ID, 2000);
    Move(Eep_Pgm_Min_Throttle_ID, 1800);
    ASSERT_EQ(WorkValue(Eep_Pgm_Min_Throttle_ID), 1800);
    UndoButton(Eep_Pgm_Max_Throttle_ID)->click();
    EXPECT_EQ(WorkValue(Eep_Pgm_Max_Throttle_ID), 1940);
}

TEST_F(EscSetupPageTest, ThrottleCalCheckBoxWritesAndUndoes) {
    Load(MakeSection(48));  // calibration off, default on
    // The check box belongs to the Misc group, whose undo and default buttons serve it.
    QCheckBox* Box = Find<QCheckBox>("cbx_Eep_Pgm_Enable_Throttle_Cal");
    QToolButton* Undo = Find<QToolButton>("sbtnUNDO_Misc");
    QToolButton* Default = Find<QToolButton>("sbtnDEFAULT_Misc");
    EXPECT_FALSE(Box->isChecked());
    EXPECT_TRUE(Undo->isHidden());
    EXPECT_FALSE(Default->isHidden());
    // Default turns calibration on: the box checks and the byte becomes 1.
    Default->click();
    EXPECT_TRUE(Box->isChecked());
    EXPECT_EQ(Work()._Eep_Pgm_Enable_Throttle_Cal(), 1);
    EXPECT_FALSE(Undo->isHidden());
    EXPECT_TRUE(Default->isHidden());
    Undo->click();
    EXPECT_EQ(Work()._Eep_Pgm_Enable_Throttle_Cal(), 0);
    EXPECT_TRUE(Undo->isHidden());
}

// ---- Name

TEST_F(EscSetupPageTest, NameIsStoredTrimmedWithoutDisturbingTheTyping) {
    Load(MakeSection(48));
    QLineEdit* Edit = Find<QLineEdit>("edt_Eep_Name");
    // Clearing the edit stores an empty name at once; empty is the default, so default hides and
    // undo shows.
    Edit->clear();
    EXPECT_EQ(Work()._Eep_Name(), "");
    EXPECT_TRUE(Find<QToolButton>("sbtnDEFAULT_Eep_Name")->isHidden());
    EXPECT_FALSE(Find<QToolButton>("sbtnUNDO_Eep_Name")->isHidden());
    Edit->setFocus();
    // Leading and trailing blanks are trimmed in the working copy while typing goes on.
    QTest::keyClicks(Edit, "  Rear Left ");
    EXPECT_EQ(Work()._Eep_Name(), "Rear Left");
    // The blanks typed so far stay in the edit, with the cursor after them.
    EXPECT_EQ(Edit->text(), "  Rear Left ");
    EXPECT_EQ(Edit->cursorPosition(), Edit->text().size());
    // Only the end of editing trims the edit's own text.
    emit Edit->editingFinished();
    EXPECT_EQ(Edit->text(), "Rear Left");

    Find<QToolButton>("sbtnUNDO_Eep_Name")->click();
    EXPECT_EQ(Work()._Eep_Name(), "Front Left");
    EXPECT_EQ(Edit->text(), "Front Left");
    Find<QToolButton>("sbtnDEFAULT_Eep_Name")->click();
    EXPECT_EQ(Work()._Eep_Name(), "");
}

TEST_F(EscSetupPageTest, NameTooLongOrReservedShowsWhatWasKept) {
    Load(MakeSection(48));
    QLineEdit* Edit = Find<QLineEdit>("edt_Eep_Name");
    // The name takes 16 characters, and the edit is cut back to what was kept.
    Edit->setText("A name far longer than sixteen");
    EXPECT_EQ(Work()._Eep_Name(), "A name far longe");
    EXPECT_EQ(Edit->text(), "A name far longe");
    // A reserved name is refused with one message, and both the working name and the edit keep the
    // previous value.
    Edit->setText("*****INVALID****");
    EXPECT_EQ(Work()._Eep_Name(), "A name far longe");
    EXPECT_EQ(Edit->text(), "A name far longe");
    ASSERT_EQ(Dialogs.Texts().size(), 1);
    EXPECT_TRUE(Dialogs.Texts()[0].contains("reserved word"));
}

// ---- Music

// The tune is edited as a whole in the music editor: its button, a click on its group and its
// undo and default buttons all open it; what it applies lands in the working settings.
TEST_F(EscSetupPageTest, MusicIsEditedInTheMusicEditor) {
    // Settings come through the 4-way link here, with the slot records marked as read.
    ConnectFourWay({MakeSection(48)});
    ReadAllThroughLink();
    Page.UpdateWorkspace();
    QPushButton* Editor = Find<QPushButton>("btnShowMusicEditor");
    QToolButton* Undo = Find<QToolButton>("sbtnUNDO_Eep_Note_Config");
    QToolButton* Default = Find<QToolButton>("sbtnDEFAULT_Eep_Note_Config");
    EXPECT_FALSE(Editor->isHidden());
    EXPECT_EQ(Editor->toolTip(), "Click to enter the Music Editor");
    ASSERT_TRUE(Undo->isHidden());
    ASSERT_FALSE(Default->isHidden());

    // Kept to show that cancelling leaves the tune as it was.
    const TEep_Note_Array Before = Work()._Eep_Note_Array();
    int Opened = 0;
    // Counts the openings and aborts the editor each time.
    const auto Cancel = [&Opened](TfrmModalDlg* Dlg) {
        ++Opened;
        Dlg->findChild<QPushButton*>("btnAbort")->click();
    };
    for (const std::function<void()>& Open : std::vector<std::function<void()>>{
             [&] { Editor->click(); }, [&] { Default->click(); },
             [&] { QTest::mouseClick(Group(Eep_Note_Config_ID), Qt::LeftButton); }}) {
        // A handler is registered before each opening, as the editor runs modally inside Open.
        WhenModalShown(Cancel);
        Open();
        DeletePendingForms();
    }
    EXPECT_EQ(Opened, 3);
    EXPECT_EQ(Work()._Eep_Note_Array(), Before);
    EXPECT_FALSE(ValueLabel(Eep_Note_Config_ID)->isHidden());

    // Entering two notes and applying writes the tune into the working copy only; the stored tune
    // stays and undo appears.
    WhenModalShown([](TfrmModalDlg* Dlg) {
        auto* Tab = Dlg->findChild<TfraMusicEditor*>("fraMusicEditor1");
        Tab->memMusicNotes->setPlainText("E6 1/8 G6 1/8");
        Dlg->findChild<QPushButton*>("btnApplyMusic")->click();
    });
    Editor->click();
    DeletePendingForms();
    EXPECT_NE(Work()._Eep_Note_Array(), Before);
    EXPECT_EQ(Stored()._Eep_Note_Array(), Before);
    EXPECT_FALSE(Undo->isHidden());
    EXPECT_FALSE(ValueLabel(Eep_Note_Config_ID)->isHidden());
}

}  // namespace
