/*
 * Tests the texts TVorlek gives for parameters: the description of a single value, the list of
 * descriptions over a parameter's range, and the hint combining label, range or value list,
 * default and extra sentences. Each ESC comes from ReadEsc on a section built by MakeSection at a
 * given layout, sometimes with hardware bytes changed first. One test runs the test binary again
 * in a child process under a German locale, so the separator in fractional values can be checked
 * without changing this process's locale.
 */
#include "foundation/settings/vorlek.h"

#include "foundation/lang_res.h"
#include "foundation/util/silent_abort.h"
#include "foundation/util/string_format.h"
#include "foundation/settings/read_esc.h"
#include "foundation/settings/setup_section_builder.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>

namespace {

using setup_builder::MakeSection;

// The ESCs the texts are shown for. Layout48 has three LED channels, a programmable brake force,
// hardware PWM limits of 16 .. 96 kHz and runs its high PWM frequency by RPM at the top value.
enum class TSetup { Layout48, Layout46, Layout42, Layout41, BrakeOnOff, NoLeds };

// BrakeOnOff clears the non-damped capable byte, so brake force becomes on/off. NoLeds clears the
// three LED capable bytes that Layout48 sets. The final TVorlek() is reached only for a value
// outside the enum.
TVorlek Esc(TSetup Setup) {
    switch (Setup) {
        case TSetup::Layout48:
            return ReadEsc(MakeSection(48));
        case TSetup::Layout46:
            return ReadEsc(MakeSection(46));
        case TSetup::Layout42:
            return ReadEsc(MakeSection(42));
        case TSetup::Layout41:
            return ReadEsc(MakeSection(41));
        case TSetup::BrakeOnOff: {
            TeeSetupVorlek32 S = MakeSection(48);
            S.Eep_Nondamped_Capable = 0;
            return ReadEsc(S);
        }
        case TSetup::NoLeds: {
            TeeSetupVorlek32 S = MakeSection(48);
            S.Eep_Hw_LED_Capable_0 = S.Eep_Hw_LED_Capable_1 = S.Eep_Hw_LED_Capable_2 = 0;
            return ReadEsc(S);
        }
    }
    return TVorlek();
}

// One expected description: a parameter, a raw value, the ESC it is read on, and the exact text.
struct TValueText {
    TVorlekParameterID ID;
    uint16_t Value;
    TSetup Setup;
    const char* Text;
};

using enum TSetup;

// A value outside the range for that layout reads "Unknown": direction 5 on layout 41 (max 4),
// demag 4 on layout 46 (max 3), beacon delay 3601 (max 3600). Beacon delays below 60 show as
// two-digit seconds and longer ones as minutes and seconds. LED control 0x0F reads "On On Off "
// because the first two bit pairs are set.
const TValueText ValueTexts[] = {
    {Eep_FW_Main_Revision_ID, 32, Layout48, "32"},
    {Eep_FW_Main_Revision_ID, 31, Layout48, "Unknown"},
    {Eep_FW_Sub_Revision_ID, 9, Layout48, "9"},
    {Eep_Layout_Revision_ID, 100, Layout48, "100"},
    {Eep_Pgm_Direction_ID, 3, Layout48, "Bidirectional 3D"},
    {Eep_Pgm_Direction_ID, 6, Layout48, "Bidirectional Soft Rev."},
    {Eep_Pgm_Direction_ID, 5, Layout41, "Unknown"},
    {Eep_Pgm_Direction_ID, 5, Layout42, "Bidirectional Soft"},
    {Eep_Pgm_Direction_ID, 0, Layout48, "Unknown"},
    {Eep_Pgm_Rampup_Pwr_ID, 50, Layout48, "50 %"},
    {Eep_Pgm_Rampup_Pwr_ID, 2, Layout48, "Unknown"},
    {Eep_Pgm_Pwm_Frequency_ID, 24, Layout41, "24 kHz"},
    {Eep_Pgm_Pwm_Frequency_Lo_ID, 16, Layout48, "16 kHz"},
    {Eep_Pgm_Comm_Timing_ID, 0, Layout48, "Auto"},
    {Eep_Pgm_Comm_Timing_ID, 16, Layout48, "16 deg"},
    {Eep_Pgm_Demag_Comp_ID, 1, Layout48, "Off"},
    {Eep_Pgm_Demag_Comp_ID, 4, Layout48, "Very High"},
    {Eep_Pgm_Demag_Comp_ID, 4, Layout46, "Unknown"},
    {Eep_Pgm_Min_Throttle_ID, 1040, Layout48, "1040"},
    {Eep_Pgm_Center_Throttle_ID, 1500, Layout48, "1500"},
    {Eep_Pgm_Max_Throttle_ID, 2100, Layout48, "2100"},
    {Eep_Pgm_Max_Throttle_ID, 2101, Layout48, "Unknown"},
    {Eep_Pgm_Enable_Throttle_Cal_ID, 0, Layout48, "Off"},
    {Eep_Pgm_Enable_Throttle_Cal_ID, 1, Layout48, "On"},
    {Eep_Pgm_Temp_Prot_ID, 0, Layout48, "Off"},
    {Eep_Pgm_Temp_Prot_ID, 140, Layout48, "140 C"},
    {Eep_Pgm_Volt_Prot_ID, 0, Layout48, "Off"},
    {Eep_Pgm_Volt_Prot_ID, 4, Layout48, "2.80 V"},
    {Eep_Pgm_Volt_Prot_ID, 16, Layout48, "4.00 V"},
    {Eep_Pgm_Curr_Prot_ID, 0, Layout48, "Off"},
    {Eep_Pgm_Curr_Prot_ID, 45, Layout48, "45 A"},
    {Eep_Pgm_Enable_Power_Prot_ID, 2, Layout48, "On Adaptive"},
    {Eep_Pgm_Enable_Power_Prot_ID, 2, Layout46, "Unknown"},
    {Eep_Pgm_Brake_On_Stop_ID, 0, Layout48, "Off"},
    {Eep_Pgm_Brake_On_Stop_ID, 40, Layout48, "40 %"},
    {Eep_Pgm_Brake_On_Stop_ID, 1, BrakeOnOff, "100 %"},
    {Eep_Pgm_Brake_On_Stop_ID, 40, BrakeOnOff, "Unknown"},
    {Eep_Pgm_Beep_Strength_ID, 0, Layout48, "Off"},
    {Eep_Pgm_Beep_Strength_ID, 40, Layout48, "40"},
    {Eep_Pgm_Beacon_Strength_ID, 80, Layout48, "80"},
    {Eep_Pgm_Beacon_Delay_ID, 0, Layout48, "Off"},
    {Eep_Pgm_Beacon_Delay_ID, 5, Layout48, "05 sec"},
    {Eep_Pgm_Beacon_Delay_ID, 59, Layout48, "59 sec"},
    {Eep_Pgm_Beacon_Delay_ID, 60, Layout48, "1:00 min"},
    {Eep_Pgm_Beacon_Delay_ID, 600, Layout48, "10:00 min"},
    {Eep_Pgm_Beacon_Delay_ID, 3600, Layout48, "60:00 min"},
    {Eep_Pgm_Beacon_Delay_ID, 3601, Layout48, "Unknown"},
    {Eep_Pgm_LED_Control_ID, 0x0F, Layout48, "On On Off "},
    {Eep_Pgm_LED_Control_ID, 0x0F, NoLeds, ""},
    {Eep_Pgm_Max_Acceleration_ID, 0, Layout48, "Maximum"},
    {Eep_Pgm_Max_Acceleration_ID, 5, Layout48, "0.5% per millisecond"},
    {Eep_Pgm_Nondamped_Mode_ID, 1, Layout48, "On"},
    {Eep_Pgm_Nondamped_Mode_ID, 0, Layout48, "Off"},
    {Eep_Pgm_Curr_Sense_Cal_ID, 100, Layout48, "+/- 0%"},
    {Eep_Pgm_Curr_Sense_Cal_ID, 105, Layout48, "+5%"},
    {Eep_Pgm_Curr_Sense_Cal_ID, 95, Layout48, "-5%"},
    {Eep_Note_Config_ID, 0xFF, Layout48, "Music Off"},
    {Eep_Note_Config_ID, 0x23, Layout48, "Length 02 Interval 03"},
    {Eep_Pgm_Sine_Mode_ID, 1, Layout48, "On"},
    {Eep_Pgm_Auto_Tlm_Mode_ID, 0, Layout48, "Off"},
    {Eep_Pgm_Stall_Prot_ID, 0, Layout48, "Relaxed"},
    {Eep_Pgm_Stall_Prot_ID, 1, Layout48, "Normal"},
    {Eep_Pgm_SBUS_Channel_ID, 0, Layout48, "CH 0"},
    {Eep_Pgm_SBUS_Channel_ID, 16, Layout48, "CH 16"},
    {Eep_Pgm_SBUS_Channel_ID, 17, Layout48, "Off"},
    {Eep_Pgm_SPORT_Physical_ID_ID, 0, Layout48, "Off"},
    {Eep_Pgm_SPORT_Physical_ID_ID, 28, Layout48, "28"},
    {Eep_Pgm_Pwm_Frequency_Hi_ID, 96, Layout48, "96 kHz"},
    {Eep_Pgm_Pwm_Frequency_Hi_ID, 97, Layout48, "By RPM"},
    {Eep_Pgm_Pwm_Frequency_Hi_ID, 96, Layout46, "96 kHz"},  // the top value, but no RPM mode
    {Eep_Dummy_ID, 0, Layout48, "Unknown"},
    {Eep_Invalid_ID, 0, Layout48, "Unknown"},
};

// Builds a fresh ESC for each row, so no row depends on values written by an earlier one.
TEST(ParameterValueDesc, TextOfEveryKindOfValue) {
    for (const TValueText& Row : ValueTexts) {
        const TVorlek V = Esc(Row.Setup);
        EXPECT_EQ(V.GetParameterValueDesc(Row.ID, Row.Value), Row.Text)
            << "id " << int(Row.ID) << " value " << Row.Value << " setup " << int(Row.Setup);
    }
}

// Fractions take the user's decimal separator: run in a locale whose separator is a comma.
constexpr char CommaLocaleChild[] = "VORLEK_COMMA_LOCALE_CHILD";

// Runs only in the child process started by the test below. It first checks that FormatStr really
// produces a comma, so a missing locale fails with its own message instead of a text mismatch.
// "-5%" carries no fraction and stays unchanged.
TEST(ParameterValueDescInCommaLocale, FractionsTakeTheLocalesSeparator) {
    if (!qEnvironmentVariableIsSet(CommaLocaleChild))
        GTEST_SKIP() << "runs in its own process";
    ASSERT_EQ(FormatStr("%f", {2.8}), "2,80") << "the comma locale did not take";
    const TVorlek V = Esc(Layout48);
    EXPECT_EQ(V.GetParameterValueDesc(Eep_Pgm_Volt_Prot_ID, 4), "2,80 V");
    EXPECT_EQ(V.GetParameterValueDesc(Eep_Pgm_Max_Acceleration_ID, 5), "0,5% per millisecond");
    EXPECT_EQ(V.GetParameterValueDesc(Eep_Pgm_Curr_Sense_Cal_ID, 95), "-5%");
}

// Starts this test binary again with LC_ALL=de_DE.UTF-8 and the marker variable, filtered to the
// child test, and waits up to 60 s. Requiring "[  PASSED  ] 1 test" as well as exit code 0 fails
// the check if the child skipped or ran nothing.
TEST(ParameterValueDesc, FractionsTakeTheLocalesSeparator) {
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    Env.insert("LC_ALL", "de_DE.UTF-8");
    Env.insert(CommaLocaleChild, "1");
    QProcess Child;
    Child.setProcessEnvironment(Env);
    // Merged channels put the child's stderr into Output, so the failure messages show everything
    // it printed.
    Child.setProcessChannelMode(QProcess::MergedChannels);
    Child.start(
        QCoreApplication::applicationFilePath(),
        {"--gtest_filter=ParameterValueDescInCommaLocale.FractionsTakeTheLocalesSeparator"});
    ASSERT_TRUE(Child.waitForFinished(60000));
    const QByteArray Output = Child.readAll();
    EXPECT_EQ(Child.exitCode(), 0) << Output.toStdString();
    EXPECT_TRUE(Output.contains("[  PASSED  ] 1 test")) << Output.toStdString();
}

// The list holds one entry per value from minimum to maximum, in order. Layout revision spans
// 64..128, which is 65 entries, and beacon delay spans 0..3600, which is 3601, ending with "60:00
// min".
TEST(ParameterValueDescList, OneLinePerValueOfTheRange) {
    const TVorlek V = Esc(Layout48);
    const TParameterValueDescList Sine = V.GetParameterValueDescList(Eep_Pgm_Sine_Mode_ID);
    ASSERT_EQ(Sine.size(), 2u);
    EXPECT_EQ(Sine[0].Text, "Off");
    EXPECT_EQ(Sine[0].Value, 0);
    EXPECT_EQ(Sine[1].Text, "On");
    EXPECT_EQ(Sine[1].Value, 1);

    const TParameterValueDescList Layouts = V.GetParameterValueDescList(Eep_Layout_Revision_ID);
    ASSERT_EQ(Layouts.size(), 65u);
    EXPECT_EQ(Layouts.front().Value, 64);
    EXPECT_EQ(Layouts.front().Text, "64");
    EXPECT_EQ(Layouts.back().Value, 128);

    const TParameterValueDescList Delays = V.GetParameterValueDescList(Eep_Pgm_Beacon_Delay_ID);
    ASSERT_EQ(Delays.size(), 3601u);
    EXPECT_EQ(Delays.back().Text, "60:00 min");
}

// The list is empty when the layout does not carry the parameter (sine mode at 41, single PWM
// frequency at 48) and for dummy.
TEST(ParameterValueDescList, EmptyForAParameterThatDoesNotExist) {
    EXPECT_TRUE(Esc(Layout41).GetParameterValueDescList(Eep_Pgm_Sine_Mode_ID).empty());
    EXPECT_TRUE(Esc(Layout48).GetParameterValueDescList(Eep_Pgm_Pwm_Frequency_ID).empty());
    EXPECT_TRUE(Esc(Layout48).GetParameterValueDescList(Eep_Dummy_ID).empty());
}

// Builds a new ESC for every hint, so the hints cannot affect one another.
QString Hint(TSetup Setup, TVorlekParameterID ID) {
    return Esc(Setup).GetParameterHint(ID);
}

QString Label(TVorlekParameterID ID) {
    return GetParameterLabel(ID);
}

// A range hint reads "label:\nValue Range: min .. max\nDefault: d". When 0 means off, "Off" is
// listed before the rest of the range, as in "Off, 1 C .. 255 C". A parameter with only two values
// is written "Off .. On" instead.
TEST(ParameterHint, RangeBodyNamesASwitchOffApartFromTheRange) {
    EXPECT_EQ(Hint(Layout48, Eep_Pgm_Temp_Prot_ID),
              Label(Eep_Pgm_Temp_Prot_ID) + ":\nValue Range: Off, 1 C .. 255 C\nDefault: 140 C");
    EXPECT_EQ(
        Hint(Layout48, Eep_Pgm_Comm_Timing_ID),
        Label(Eep_Pgm_Comm_Timing_ID) + ":\nValue Range: Auto, 1 deg .. 31 deg\nDefault: 16 deg");
    // Two values only: no range to set apart.
    EXPECT_EQ(Hint(Layout48, Eep_Pgm_Sine_Mode_ID),
              Label(Eep_Pgm_Sine_Mode_ID) + ":\nValue Range: Off .. On\nDefault: Off");
    EXPECT_EQ(Hint(Layout48, Eep_Pgm_Rampup_Pwr_ID),
              Label(Eep_Pgm_Rampup_Pwr_ID) + ":\nValue Range: 3 % .. 150 %\nDefault: 50 %");
}

// A list hint puts each value on its own line, then a blank line and "Default = x". At layout 46,
// demag lists only three values. Throttle calibration appends two lines of advice after its
// default.
TEST(ParameterHint, ListBodiesNameEveryValueAndTheDefault) {
    EXPECT_EQ(Hint(Layout48, Eep_Pgm_Direction_ID),
              Label(Eep_Pgm_Direction_ID) +
                  ":\nNormal\nReversed\nBidirectional 3D\nBidirectional 3D Rev.\nBidirectional "
                  "Soft\nBidirectional Soft Rev.\n\nDefault = Normal");
    EXPECT_EQ(Hint(Layout46, Eep_Pgm_Demag_Comp_ID),
              Label(Eep_Pgm_Demag_Comp_ID) + ":\nOff\nLow\nHigh\n\nDefault = Low");
    EXPECT_EQ(Hint(Layout48, Eep_Pgm_Enable_Throttle_Cal_ID),
              Label(Eep_Pgm_Enable_Throttle_Cal_ID) +
                  ":\nOff\nOn\n\nDefault = On\nRemove checkmark here if throttle calibration by "
                  "transmitter/FC is not needed.\nThis prevents the ESC from entering throttle "
                  "calibration mode unintentionally.");
}

// Throttle and beep hints append sentences after the default line. The beep hints add a blank line
// before their sentence, while the throttle hints do not.
TEST(ParameterHint, AddedSentences) {
    EXPECT_EQ(Hint(Layout48, Eep_Pgm_Min_Throttle_ID),
              Label(Eep_Pgm_Min_Throttle_ID) +
                  ":\nValue Range: 900 .. 2100\nDefault: 1040\n>= 1000 (us)\nDifference between "
                  "MIN and MAX must not fall below 140 (us)");
    EXPECT_TRUE(Hint(Layout48, Eep_Pgm_Max_Throttle_ID)
                    .endsWith("Default: 1960\n<= 2200 (us)\nDifference between MIN and MAX must "
                              "not fall below 140 (us)"));
    EXPECT_EQ(Hint(Layout48, Eep_Pgm_Beep_Strength_ID),
              Label(Eep_Pgm_Beep_Strength_ID) +
                  ":\nValue Range: Off, 1 .. 254\nDefault: 40\n\nDetermines the volume of the ESC "
                  "startup beep tones.");
    EXPECT_TRUE(Hint(Layout48, Eep_Pgm_Beacon_Strength_ID)
                    .endsWith("Default: 80\n\nDetermines the volume of the ESC beacon "
                              "and\nDShot initiated signal tones."));
}

// The range ends are written as LED control texts, and the hint then explains 0, 255 and each
// channel's bit pair.
TEST(ParameterHint, LedControlNamesTheBitsOfEachChannel) {
    EXPECT_EQ(Hint(Layout48, Eep_Pgm_LED_Control_ID),
              Label(Eep_Pgm_LED_Control_ID) +
                  ":\nValue Range: Off Off Off  .. On On On \nDefault: Off Off Off \n0 = All "
                  "Off\n255 = All On\nLED1 = Bits 0,1\nLED2 = Bits 2,3\nLED3 = Bits 4,5");
}

// The note array hint puts its format text right after the colon, with no line break.
TEST(ParameterHint, MusicScriptFormat) {
    EXPECT_EQ(Hint(Layout48, Eep_Note_Array_ID),
              Label(Eep_Note_Array_ID) +
                  ":Music Note format = [Note][Octave][Length]\n\nValid Music Notes:\nC, C#(Db), "
                  "D, D#(Eb), E, F, F#(Gb), G, G#(Ab), A, A#(Bb), B\n\nValid Octaves:\n4, 5, 6, "
                  "7, \n\nValid Note length:\n1/1, 1/2, 1/4, 1/8, \n\nMusic Pause format = "
                  "P[Length]\nValid Pause length:\nP 1/1, P 1/2, P 1/4, P 1/8, P 1/16, P 1/32, P "
                  "1/64, P 1/128, \n\n\"1/\" for length values and spaces in script text are "
                  "optional.\n\"A42\" equals \"A4 1/2\" and \"P128\" equals \"P 1/128\".\n\nA "
                  "Script may consist of up to 48 Music Notes.");
}

// Revisions and hardware bytes show only their label. Dummy, invalid and a parameter the layout
// does not carry give an empty hint. Layout, MCU and name abort with EAbort.
TEST(ParameterHint, LabelAloneEmptyOrAbandoned) {
    EXPECT_EQ(Hint(Layout48, Eep_FW_Main_Revision_ID), Label(Eep_FW_Main_Revision_ID));
    EXPECT_EQ(Hint(Layout48, Eep_Hw_LED_Capable_0_ID), Label(Eep_Hw_LED_Capable_0_ID));
    EXPECT_EQ(Hint(Layout48, Eep_Dummy_ID), "");
    EXPECT_EQ(Hint(Layout41, Eep_Pgm_Sine_Mode_ID), "");
    EXPECT_EQ(Hint(Layout48, Eep_Invalid_ID), "");
    const TVorlek V = Esc(Layout48);
    for (const TVorlekParameterID ID : {Eep_ESC_Layout_ID, Eep_ESC_MCU_ID, Eep_Name_ID}) {
        EXPECT_THROW(V.GetParameterHint(ID), EAbort) << int(ID);
    }
}

}  // namespace
