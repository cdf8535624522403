/*
 * Tests the parameter rules of TVorlek: which parameters each layout revision 40..48 carries,
 * which of them are valid for given hardware bytes, and their ranges, defaults, enabled state, LED
 * channel mapping and reads and writes by id. Each test builds an ESC through Esc(), which sets a
 * target name, the layout revision and all ten hardware capability bytes. The tests then query the
 * rule methods on that object. Tests that depend on target-specific defaults call
 * BuildTargetDefaults while a TSavedParamDefaults object is in scope. One of them clears
 * ParamDefaults at its end to show that the generic default returns.
 */
#include "foundation/settings/vorlek.h"

#include "foundation/tables/saved_param_defaults.h"
#include "foundation/tables/target_defaults.h"
#include "foundation/util/silent_abort.h"

#include <gtest/gtest.h>

namespace {

// Holds the ten hardware capability bytes that Esc writes, in the same order as its id list.
struct THardware {
    uint8_t VoltSense, CurrSense, Led0, Led1, Led2, Led3, PwmMin, PwmMax, Sport, Nondamped;
};
// FullHardware has sensing, three LED channels (Led3 is 0), PWM limits 16..96, SPORT and
// non-damped mode. BareHardware marks both sense bytes and both PWM limits with 0xFF and has no
// LEDs, SPORT or non-damped mode.
constexpr THardware FullHardware = {30, 60, 1, 2, 3, 0, 16, 96, 1, 1};
constexpr THardware BareHardware = {0xFF, 0xFF, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0};

// Sets the target first, then the layout revision, then every hardware byte, so each rule below
// sees a complete section. The default target "T" is the name these tests use for an ESC with no
// target-specific rows, e.g. timing default 16 and temperature default 140.
TVorlek Esc(uint8_t Layout, const THardware& Hw = FullHardware, const QString& Target = "T") {
    TVorlek V;
    V.SetLayout(Target);
    V.SetParameterValue(Eep_Layout_Revision_ID, Layout);
    // The pairs map each THardware member to its parameter id, so the loop can write them all the
    // same way.
    const std::pair<TVorlekParameterID, uint8_t> Bytes[] = {
        {Eep_Hw_Voltage_Sense_Capable_ID, Hw.VoltSense},
        {Eep_Hw_Current_Sense_Capable_ID, Hw.CurrSense},
        {Eep_Hw_LED_Capable_0_ID, Hw.Led0},
        {Eep_Hw_LED_Capable_1_ID, Hw.Led1},
        {Eep_Hw_LED_Capable_2_ID, Hw.Led2},
        {Eep_Hw_LED_Capable_3_ID, Hw.Led3},
        {Eep_Hw_Pwm_Freq_Min_ID, Hw.PwmMin},
        {Eep_Hw_Pwm_Freq_Max_ID, Hw.PwmMax},
        {Eep_SPORT_Capable_ID, Hw.Sport},
        {Eep_Nondamped_Capable_ID, Hw.Nondamped},
    };
    // Each byte goes through SetParameterValue, so it takes the same path as any other value
    // written by id.
    for (const auto& [Id, Value] : Bytes)
        V.SetParameterValue(Id, Value);
    return V;
}

// Written from the rule table: per id, for layouts 40..48, whether a section carries it, and
// whether it is valid on hardware without sensing, LEDs, SPORT or non-damped mode (with full
// hardware every parameter that exists is valid).
struct TExpected {
    // Nine characters, one for each of layouts 40..48, where 'X' means the layout carries the id.
    // For example, id 26 "--XXXXXXX" appears from layout 42 on.
    const char* Exists;
    // Validity on BareHardware, in the same layout order. A parameter that does not exist is never
    // valid, so each '-' in Exists is '-' here too.
    const char* BareValid;
};
// The row index is the parameter id, so the rows must stay in id order and cover all
// VorlekParameterCount ids. The trailing comment on each row names its id.
const TExpected ExpectedRules[VorlekParameterCount] = {
    {"---------", "---------"},  // 0 invalid
    {"XXXXXXXXX", "XXXXXXXXX"},  // 1 main revision
    {"XXXXXXXXX", "XXXXXXXXX"},  // 2 sub revision
    {"XXXXXXXXX", "XXXXXXXXX"},  // 3 layout revision
    {"XXXXXXXXX", "XXXXXXXXX"},  // 4 direction
    {"XXXXXXXXX", "XXXXXXXXX"},  // 5 ramp-up power
    {"XXXXXX---", "XXXXXX---"},  // 6 PWM frequency
    {"XXXXXXXXX", "XXXXXXXXX"},  // 7 timing
    {"XXXXXXXXX", "XXXXXXXXX"},  // 8 demag
    {"XXXXXXXXX", "XXXXXXXXX"},  // 9 min throttle
    {"XXXXXXXXX", "XXXXXXXXX"},  // 10 center throttle
    {"XXXXXXXXX", "XXXXXXXXX"},  // 11 max throttle
    {"XXXXXXXXX", "XXXXXXXXX"},  // 12 throttle calibration
    {"XXXXXXXXX", "XXXXXXXXX"},  // 13 temperature protection
    {"XXXXXXXXX", "---------"},  // 14 voltage protection
    {"XXXXXXXXX", "---------"},  // 15 current protection
    {"XXXXXXXXX", "XXXXXXXXX"},  // 16 power protection
    {"XXXXXXXXX", "XXXXXXXXX"},  // 17 brake
    {"XXXXXXXXX", "XXXXXXXXX"},  // 18 beep
    {"XXXXXXXXX", "XXXXXXXXX"},  // 19 beacon strength
    {"XXXXXXXXX", "XXXXXXXXX"},  // 20 beacon delay
    {"XXXXXXXXX", "---------"},  // 21 LED control
    {"XXXXXXXXX", "XXXXXXXXX"},  // 22 max acceleration
    {"-XXXXXXXX", "---------"},  // 23 non-damped mode
    {"-XXXXXXXX", "---------"},  // 24 current sense calibration
    {"-XXXXXXXX", "-XXXXXXXX"},  // 25 note config
    {"--XXXXXXX", "--XXXXXXX"},  // 26 sine mode
    {"--XXXXXXX", "--XXXXXXX"},  // 27 auto telemetry
    {"---XXXXXX", "---XXXXXX"},  // 28 stall protection
    {"-----XXXX", "-----XXXX"},  // 29 SBUS channel
    {"-----XXXX", "---------"},  // 30 SPORT id
    {"------XXX", "------XXX"},  // 31 PWM low
    {"------XXX", "------XXX"},  // 32 PWM high
    {"---------", "---------"},  // 33 dummy
    {"---------", "---------"},  // 34 flash counter
    {"XXXXXXXXX", "XXXXXXXXX"},  // 35 voltage sense
    {"XXXXXXXXX", "XXXXXXXXX"},  // 36 current sense
    {"XXXXXXXXX", "XXXXXXXXX"},  // 37 LED 0
    {"XXXXXXXXX", "XXXXXXXXX"},  // 38 LED 1
    {"XXXXXXXXX", "XXXXXXXXX"},  // 39 LED 2
    {"XXXXXXXXX", "XXXXXXXXX"},  // 40 LED 3
    {"----XXXXX", "----XXXXX"},  // 41 PWM min
    {"----XXXXX", "----XXXXX"},  // 42 PWM max
    {"-----XXXX", "-----XXXX"},  // 43 SPORT capable
    {"-XXXXXXXX", "-XXXXXXXX"},  // 44 non-damped capable
    {"XXXXXXXXX", "XXXXXXXXX"},  // 45 layout
    {"XXXXXXXXX", "XXXXXXXXX"},  // 46 MCU
    {"XXXXXXXXX", "XXXXXXXXX"},  // 47 name
    {"-XXXXXXXX", "-XXXXXXXX"},  // 48 note array
};

// With full hardware, validity must equal existence. With bare hardware, existence is unchanged
// and validity follows BareValid. For example, id 30 (SPORT id) at layout 46 reads Exists
// "-----XXXX"[6] == 'X' but BareValid '-', because the bare Sport byte is 0.
TEST(ParameterRules, ExistenceAndValidityOverLayoutsAndIds) {
    for (int Layout = 40; Layout <= 48; ++Layout) {
        const TVorlek Full = Esc(static_cast<uint8_t>(Layout), FullHardware);
        const TVorlek Bare = Esc(static_cast<uint8_t>(Layout), BareHardware);
        for (int Id = 0; Id < VorlekParameterCount; ++Id) {
            const auto ID = static_cast<TVorlekParameterID>(Id);
            // Layout - 40 selects the character, so layout 43 reads index 3.
            const bool Exists = ExpectedRules[Id].Exists[Layout - 40] == 'X';
            const bool BareValid = ExpectedRules[Id].BareValid[Layout - 40] == 'X';
            // Adds the layout and id to every failure message from the expectations below.
            SCOPED_TRACE(testing::Message() << "layout " << Layout << " id " << Id);
            EXPECT_EQ(Full.IsParameterExisting(ID), Exists);
            EXPECT_EQ(Full.IsParameterValid(ID), Exists);
            EXPECT_EQ(Bare.IsParameterExisting(ID), Exists);
            EXPECT_EQ(Bare.IsParameterValid(ID), BareValid);
        }
    }
}

// For six targets, five hardware sets and nine layouts, a parameter that does not exist must have
// no default. An existing one-byte parameter must have a default that fits in 0..255, even when
// the hardware bytes push the computed value out of range.
TEST(ParameterRules, EveryDefaultFitsItsField) {
    // Hardware bytes a section may hold, including ones whose computed default leaves the
    // range (voltage sense below 24 or above 40, current sense above 200).
    const THardware Odd[] = {FullHardware,
                             BareHardware,
                             {20, 250, 0xFF, 0xFF, 0xFF, 0xFF, 30, 60, 1, 0},
                             {60, 201, 4, 0, 0, 0, 48, 48, 0, 1},
                             {0, 0, 1, 1, 1, 1, 0, 0, 1, 1}};
    // The target defaults are built while Saved is in scope, so the named targets below get their
    // own rows.
    const TSavedParamDefaults Saved;
    BuildTargetDefaults();
    for (const char* Target :
         {"T", "RF1", "XILO_ESC", "Eagle32", "RUSH_BLADE_SPORT_F4", "AIKON_A01"}) {
        for (const THardware& Hw : Odd) {
            for (int Layout = 40; Layout <= 48; ++Layout) {
                const TVorlek V = Esc(static_cast<uint8_t>(Layout), Hw, Target);
                // The range starts at direction, after the revision ids, and stops at non-damped
                // capable, before layout, MCU, name and note array. GetParameterValueDefault
                // throws EAbort for name, as a later test shows. Dummy and flash counter fall
                // inside the range but never exist, so they take the first branch.
                for (int Id = Eep_Pgm_Direction_ID; Id <= Eep_Nondamped_Capable_ID; ++Id) {
                    const auto ID = static_cast<TVorlekParameterID>(Id);
                    const uint16_t Default = V.GetParameterValueDefault(ID);
                    // When a parameter does not exist, its default must be NoParameterValue
                    // whatever the target or hardware.
                    if (!V.IsParameterExisting(ID)) {
                        EXPECT_EQ(Default, NoParameterValue) << Id;
                    } else if (Default != NoParameterValue && GetParameterSize(ID) == 1) {
                        EXPECT_LE(Default, 0xFF) << Target << " layout " << Layout << " id " << Id
                                                 << " default " << Default;
                    }
                }
            }
        }
    }
}

// Voltage protection is valid unless the sense byte is 0xFF. Its default is the sense byte minus
// 24, held to 0..16. For example, 28 gives 4 and 40 gives 16. 20 gives 0 rather than the 16-bit
// wraparound 65532, and 41, 60 and 254 stay at 16.
TEST(ParameterRules, VoltageProtectionFollowsTheSenseByte) {
    const std::tuple<uint8_t, bool, uint16_t> Cases[] = {
        {0xFF, false, 0}, {0, true, 0},   {28, true, 4}, {24, true, 0},
        {40, true, 16},   {20, true, 0},   // below the offset: off, not wrapped to 65532
        {41, true, 16},   {60, true, 16},  // above the range: held at its top
        {254, true, 16},
    };
    for (const auto& [Sense, Valid, Default] : Cases) {
        THardware Hw = FullHardware;
        Hw.VoltSense = Sense;
        // Layout 48 carries voltage protection, so only the sense byte decides the outcome.
        const TVorlek V = Esc(48, Hw);
        EXPECT_EQ(V.IsParameterValid(Eep_Pgm_Volt_Prot_ID), Valid) << int(Sense);
        EXPECT_EQ(V.GetParameterValueDefault(Eep_Pgm_Volt_Prot_ID), Default) << int(Sense);
    }
}

// The current protection default is the sense byte itself, even 250, or 0 when the byte is 0xFF.
// Some targets override validity: the iFlight and GEPRC VK32 4-in-1 boards are valid even with
// 0xFF. KS_Vorlek_32_30A is invalid despite sense 50 and reports falsely hard-enabled protection.
// Spedix behaves like "T".
TEST(ParameterRules, CurrentSensingQuirksOfTargets) {
    struct TCase {
        const char* Target;
        uint8_t Sense;
        bool Valid, Falsely;
        uint16_t Default;
    };
    const TCase Cases[] = {
        {"T", 0xFF, false, false, 0},
        {"T", 50, true, false, 50},
        {"T", 250, true, false, 250},  // what the hardware says, even beyond the range
        {"iFlight_VK32_4IN1", 0xFF, true, false, 0},
        {"GEPRC_VK32_4IN1", 0xFF, true, false, 0},
        {"KS_Vorlek_32_30A", 50, false, true, 50},
        {"Spedix_GS30A_V1_1", 0xFF, false, false, 0},
    };
    for (const TCase& C : Cases) {
        THardware Hw = FullHardware;
        Hw.CurrSense = C.Sense;
        const TVorlek V = Esc(48, Hw, C.Target);
        SCOPED_TRACE(C.Target);
        EXPECT_EQ(V.IsParameterValid(Eep_Pgm_Curr_Prot_ID), C.Valid);
        // The current sense calibration must be valid exactly when current protection is, in every
        // case.
        EXPECT_EQ(V.IsParameterValid(Eep_Pgm_Curr_Sense_Cal_ID), C.Valid);
        EXPECT_EQ(V.IsCurrentProtectionFalselyHardEnabled(), C.Falsely);
        EXPECT_EQ(V.GetParameterValueDefault(Eep_Pgm_Curr_Prot_ID), C.Default);
    }
}

// Hardware PWM limits drive the range only when IsProgrammablePwmFreqMinMaxCapable is true.
// Otherwise the range falls back to 16..48 with default 24. Equal limits (48..48), a zero minimum,
// bootloader 100, or layout 43 (which carries no limits) all give the fallback. When the limits
// are used, the default is 24 at 16..48 and 24..96, but the minimum at 30..60 and at 16..24.
TEST(ParameterRules, PwmLimitsRangesAndDefaults) {
    struct TCase {
        uint8_t Layout, Min, Max, Bootloader;
        bool Programmable;
        uint16_t RangeMin, RangeMax, Default;
    };
    const TCase Cases[] = {
        {46, 16, 48, 0, true, 16, 48, 24},
        {46, 16, 48, 100, false, 16, 48, 24},
        {46, 30, 60, 110, true, 30, 60, 30},
        {46, 48, 48, 0, false, 16, 48, 24},
        {46, 0, 96, 0, false, 16, 48, 24},
        {46, 16, 24, 107, true, 16, 24, 16},  // does not span 24: the minimum
        {43, 16, 96, 0, false, 16, 48, 24},   // the section carries no limits
        {44, 24, 96, 0, true, 24, 96, 24},
    };
    for (const TCase& C : Cases) {
        THardware Hw = FullHardware;
        Hw.PwmMin = C.Min;
        Hw.PwmMax = C.Max;
        TVorlek V = Esc(C.Layout, Hw);
        // The bootloader revision is set after Esc and alone changes the outcome: 16..48 is
        // programmable with 0 and not with 100.
        V.SetBootloaderRev(C.Bootloader);
        // Layouts 46 on carry a low and a high frequency. Layouts 40..45 carry the single
        // frequency.
        const TVorlekParameterID ID =
            C.Layout >= 46 ? Eep_Pgm_Pwm_Frequency_Lo_ID : Eep_Pgm_Pwm_Frequency_ID;
        SCOPED_TRACE(testing::Message() << int(C.Layout) << " " << int(C.Min) << ".." << int(C.Max)
                                        << " bl " << int(C.Bootloader));
        EXPECT_EQ(V.IsProgrammablePwmFreqMinMaxCapable(), C.Programmable);
        EXPECT_EQ(V.GetParameterMin(ID), C.RangeMin);
        EXPECT_EQ(V.GetParameterMax(ID), C.RangeMax);
        EXPECT_EQ(V.GetParameterValueDefault(ID), C.Default);
    }
}

// From layout 48, the high PWM maximum is one above the hardware maximum (97 for 96), and that top
// value means "by RPM". SetPwmFreqHiByRPM writes it and returns true. At layout 47 the maximum
// stays 96, the setter returns false, and 96 is only a frequency.
TEST(ParameterRules, HighPwmFrequencyByRpmFromLayout48) {
    THardware Hw = FullHardware;
    Hw.PwmMin = 24;
    Hw.PwmMax = 96;
    TVorlek V = Esc(48, Hw);
    EXPECT_EQ(V.GetParameterMax(Eep_Pgm_Pwm_Frequency_Hi_ID), 97);
    // The low frequency keeps the plain hardware maximum.
    EXPECT_EQ(V.GetParameterMax(Eep_Pgm_Pwm_Frequency_Lo_ID), 96);
    EXPECT_FALSE(V.IsPwmFreqHiByRPM());
    V.SetParameterValue(Eep_Pgm_Pwm_Frequency_Hi_ID, 97);
    EXPECT_TRUE(V.IsPwmFreqHiByRPM());
    V.SetParameterValue(Eep_Pgm_Pwm_Frequency_Hi_ID, 48);
    EXPECT_TRUE(V.SetPwmFreqHiByRPM());
    EXPECT_EQ(V._Eep_Pgm_Pwm_Frequency_Hi(), 97);

    TVorlek Older = Esc(47, Hw);
    EXPECT_EQ(Older.GetParameterMax(Eep_Pgm_Pwm_Frequency_Hi_ID), 96);
    EXPECT_FALSE(Older.SetPwmFreqHiByRPM());
    Older.SetParameterValue(Eep_Pgm_Pwm_Frequency_Hi_ID, 96);
    EXPECT_FALSE(Older.IsPwmFreqHiByRPM());
}

// Target defaults match the target name exactly ("aikon_a01" falls back to 140). Some rows apply
// only from layout 44 (HAKRC_30A, Eagle32). A default may exceed the hardware range:
// RUSH_BLADE_SPORT_F4 has 129 against limits 16..96. AIKON_A01 temperature protection reads 0,
// which is off.
TEST(ParameterRules, TargetDefaults) {
    const TSavedParamDefaults Saved;
    BuildTargetDefaults();
    struct TCase {
        const char* Target;
        uint8_t Layout;
        TVorlekParameterID ID;
        uint16_t Default;
    };
    const TCase Cases[] = {
        {"T", 48, Eep_Pgm_Comm_Timing_ID, 16},
        {"Hobbywing_XRotor_Vorlek32", 40, Eep_Pgm_Comm_Timing_ID, 0},
        {"Hobbywing_XRotor_40A_Vorlek32", 40, Eep_Pgm_Comm_Timing_ID, 0},
        {"HAKRC_30A", 43, Eep_Pgm_Comm_Timing_ID, 16},  // row used from layout 44 on
        {"HAKRC_30A", 44, Eep_Pgm_Comm_Timing_ID, 0},
        {"AIKON_A01", 48, Eep_Pgm_Temp_Prot_ID, 0},  // 256: no temperature protection
        {"HAKRC_45A", 40, Eep_Pgm_Temp_Prot_ID, 120},
        {"T", 48, Eep_Pgm_Temp_Prot_ID, 140},
        {"aikon_a01", 48, Eep_Pgm_Temp_Prot_ID, 140},  // case matters
        {"Empire_ST", 48, Eep_Pgm_Enable_Power_Prot_ID, 0},
        {"Sunrise_DHCrop_GD", 48, Eep_Pgm_Enable_Power_Prot_ID, 0},
        {"T", 48, Eep_Pgm_Enable_Power_Prot_ID, 1},
        {"Empire_GD", 48, Eep_Pgm_Nondamped_Mode_ID, 1},
        {"T", 48, Eep_Pgm_Nondamped_Mode_ID, 0},
        {"WINGTRA", 48, Eep_Pgm_Auto_Tlm_Mode_ID, 1},
        {"FrESC_80A", 48, Eep_Pgm_Auto_Tlm_Mode_ID, 1},
        {"T", 48, Eep_Pgm_Auto_Tlm_Mode_ID, 0},
        {"RF1", 45, Eep_Pgm_Pwm_Frequency_ID, 32},
        {"XILO_ESC", 45, Eep_Pgm_Pwm_Frequency_ID, 48},
        {"Eagle32", 43, Eep_Pgm_Pwm_Frequency_ID, 24},  // row used from layout 44 on
        {"Eagle32", 44, Eep_Pgm_Pwm_Frequency_ID, 96},
        {"Flycolor_X-Cross_HV", 46, Eep_Pgm_Pwm_Frequency_Lo_ID, 16},
        {"Flycolor_X-Cross_HV", 46, Eep_Pgm_Pwm_Frequency_Hi_ID, 24},
        {"Flycolor_X-Cross_HV", 45, Eep_Pgm_Pwm_Frequency_ID, 16},
        {"RUSH_BLADE_SPORT_F4", 46, Eep_Pgm_Pwm_Frequency_Lo_ID, 24},
        {"RUSH_BLADE_SPORT_F4", 46, Eep_Pgm_Pwm_Frequency_Hi_ID, 129},  // beyond 16..96
        {"RUSH_BLADE_SPORT_F4", 48, Eep_Pgm_Pwm_Frequency_Hi_ID, 129},
        {"RF1", 46, Eep_Pgm_Pwm_Frequency_Hi_ID, 32},
    };
    for (const TCase& C : Cases) {
        const TVorlek V = Esc(C.Layout, FullHardware, C.Target);
        EXPECT_EQ(V.GetParameterValueDefault(C.ID), C.Default)
            << C.Target << " layout " << int(C.Layout) << " id " << int(C.ID);
    }
    // After ParamDefaults is emptied, AIKON_A01 gets the generic 140 again. This shows that target
    // defaults are looked up in that table when a default is asked for.
    ParamDefaults.clear();
    const TVorlek Empty = Esc(48, FullHardware, "AIKON_A01");
    EXPECT_EQ(Empty.GetParameterValueDefault(Eep_Pgm_Temp_Prot_ID), 140);
}

// Direction's maximum rises from 4 to 6 at layout 42. Demag and power protection maxima rise by
// one at layout 47.
TEST(ParameterRules, RangesThatChangeWithLayoutAndThrottleDefaultsWithFirmware) {
    EXPECT_EQ(Esc(41).GetParameterMax(Eep_Pgm_Direction_ID), 4);
    EXPECT_EQ(Esc(42).GetParameterMax(Eep_Pgm_Direction_ID), 6);
    EXPECT_EQ(Esc(46).GetParameterMax(Eep_Pgm_Demag_Comp_ID), 3);
    EXPECT_EQ(Esc(47).GetParameterMax(Eep_Pgm_Demag_Comp_ID), 4);
    EXPECT_EQ(Esc(46).GetParameterMax(Eep_Pgm_Enable_Power_Prot_ID), 1);
    EXPECT_EQ(Esc(47).GetParameterMax(Eep_Pgm_Enable_Power_Prot_ID), 2);
    TVorlek V = Esc(41);
    // Writing 5 above the layout-41 maximum of 4 stores the default 1 and still returns true.
    EXPECT_TRUE(V.SetParameterValueOrDefault(Eep_Pgm_Direction_ID, 5));
    EXPECT_EQ(V._Eep_Pgm_Direction(), 1);
    // A bare TVorlek with only the firmware sub revision set shows the throttle defaults widening:
    // sub revision 30 gives 1000..2000 and 40 gives 1040..1960.
    for (const auto& [Sub, Min, Max] : {std::tuple{30, 1000, 2000}, std::tuple{40, 1040, 1960}}) {
        TVorlek W;
        W.SetParameterValue(Eep_FW_Sub_Revision_ID, static_cast<uint16_t>(Sub));
        EXPECT_EQ(W.GetParameterValueDefault(Eep_Pgm_Min_Throttle_ID), Min);
        EXPECT_EQ(W.GetParameterValueDefault(Eep_Pgm_Max_Throttle_ID), Max);
    }
}

// Enabled state follows other values. Direction 3 enables center throttle and disables throttle
// calibration, while 2 does the opposite. Beacon strength 0 disables beacon delay. Sine mode 1
// disables both PWM frequencies.
TEST(ParameterRules, EnabledDependsOnOtherSettings) {
    TVorlek V = Esc(48);
    V.SetParameterValue(Eep_Pgm_Direction_ID, 2);
    EXPECT_FALSE(V.IsParameterEnabled(Eep_Pgm_Center_Throttle_ID));
    EXPECT_TRUE(V.IsParameterEnabled(Eep_Pgm_Enable_Throttle_Cal_ID));
    V.SetParameterValue(Eep_Pgm_Direction_ID, 3);
    EXPECT_TRUE(V.IsParameterEnabled(Eep_Pgm_Center_Throttle_ID));
    EXPECT_FALSE(V.IsParameterEnabled(Eep_Pgm_Enable_Throttle_Cal_ID));
    V.SetParameterValue(Eep_Pgm_Beacon_Strength_ID, 0);
    EXPECT_FALSE(V.IsParameterEnabled(Eep_Pgm_Beacon_Delay_ID));
    EXPECT_TRUE(V.IsParameterEnabled(Eep_Pgm_Pwm_Frequency_Hi_ID));
    V.SetParameterValue(Eep_Pgm_Sine_Mode_ID, 1);
    EXPECT_FALSE(V.IsParameterEnabled(Eep_Pgm_Pwm_Frequency_Hi_ID));
    EXPECT_FALSE(V.IsParameterEnabled(Eep_Pgm_Pwm_Frequency_Lo_ID));
    EXPECT_FALSE(V.IsParameterEnabled(Eep_Pgm_Pwm_Frequency_ID));  // not carried at 48
    // Below layout 42 there is no sine mode; its no-value marker must not lock the PWM.
    TVorlek Old = Esc(41);
    // Layout 41 carries no sine mode, so writing its default leaves the 0xFF marker, and that
    // marker must not read as sine mode on.
    Old.SetParameterValueToDefault(Eep_Pgm_Sine_Mode_ID);
    EXPECT_EQ(Old._Eep_Pgm_Sine_Mode(), 0xFF);
    EXPECT_TRUE(Old.IsParameterEnabled(Eep_Pgm_Pwm_Frequency_ID));
    // Not valid is never enabled.
    EXPECT_FALSE(Esc(48, BareHardware).IsParameterEnabled(Eep_Pgm_Volt_Prot_ID));
}

TEST(ParameterRules, BrakeForceIsProgrammableWhereNonDampedModeIs) {
    struct TCase {
        uint8_t Layout, Nondamped;
        const char* Target;
        uint16_t Stored, Max;
    };
    const TCase Cases[] = {
        {48, 1, "T", 50, 100},          {48, 0, "T", 1, 1},
        {40, 0, "T", 50, 100},          {40, 0, "Gemfan_Maverick", 1, 1},
        {40, 0, "BLARM_HK_6530", 1, 1},
    };
    for (const TCase& C : Cases) {
        THardware Hw = FullHardware;
        Hw.Nondamped = C.Nondamped;
        TVorlek V = Esc(C.Layout, Hw, C.Target);
        ASSERT_TRUE(V.SetParameterValue(Eep_Pgm_Brake_On_Stop_ID, 50));
        EXPECT_EQ(V._Eep_Pgm_Brake_On_Stop(), C.Stored) << C.Target << int(C.Layout);
        EXPECT_EQ(V.GetParameterMax(Eep_Pgm_Brake_On_Stop_ID), C.Max);
        V.SetParameterValue(Eep_Pgm_Brake_On_Stop_ID, 0);
        EXPECT_EQ(V._Eep_Pgm_Brake_On_Stop(), 0);
    }
}

// LED control holds two bits per channel: bits 0,1 for the first channel, 2,3 for the second and
// 4,5 for the third.
TEST(ParameterRules, LedChannels) {
    // Fake LEDs: the section reports none, the target has red, green and blue.
    TVorlek Fake = Esc(48, BareHardware, "iFlight_VK32_4IN1");
    // The bare section reports no LEDs, yet this target shows three channels read as red, green
    // and blue, with the fourth channel off.
    EXPECT_TRUE(Fake.IsShowLEDOptionFake());
    EXPECT_EQ(Fake._HW_LED_Count(), 3);
    EXPECT_EQ(Fake.GetParameterValue(Eep_Hw_LED_Capable_2_ID), _LedBlue);
    EXPECT_EQ(Fake.GetParameterValue(Eep_Hw_LED_Capable_3_ID), _LedOff);
    // A channel counts as on only with both of its bits set: 0x0C turns on green, while 0x04 alone
    // turns on nothing.
    Fake.SetParameterValue(Eep_Pgm_LED_Control_ID, 0x0C);  // bits 2 and 3
    EXPECT_TRUE(Fake.IsLED_On(_LedGreen));
    EXPECT_FALSE(Fake.IsLED_On(_LedRed));
    Fake.SetParameterValue(Eep_Pgm_LED_Control_ID, 0x04);  // one bit only
    EXPECT_FALSE(Fake.IsLED_On(_LedGreen));
    // The name must match exactly, so the 96K variant is not treated as a fake LED target.
    EXPECT_FALSE(Esc(48, BareHardware, "GEPRC_VK32_4IN1_96K").IsShowLEDOptionFake());

    // FrESC_80A drives its red LED through the channel that reports blue.
    TVorlek Swapped = Esc(48, FullHardware, "FrESC_80A");
    // On FrESC_80A, bits 4,5 belong to the channel that reports blue, yet IsLED_On(_LedRed) is
    // true and IsLED_On(_LedBlue) false.
    Swapped.SetParameterValue(Eep_Pgm_LED_Control_ID, 0x30);  // channel 2, which is blue
    EXPECT_TRUE(Swapped.IsLED_On(_LedRed));
    EXPECT_FALSE(Swapped.IsLED_On(_LedBlue));

    TVorlek V = Esc(48);
    V.SetParameterValue(Eep_Pgm_LED_Control_ID, 0);
    // With the third argument true, the call succeeds but leaves the stored byte unchanged. With
    // false it sets or clears both bits of the channel, e.g. 0x30 | 0x03 = 0x33, then 0x33 without
    // 0x30 = 0x03.
    EXPECT_TRUE(V.SetLED_On(_LedBlue, true, true));
    EXPECT_EQ(V._Eep_Pgm_LED_Control(), 0);  // simulated
    EXPECT_TRUE(V.SetLED_On(_LedBlue, true, false));
    EXPECT_EQ(V._Eep_Pgm_LED_Control(), 0x30);
    EXPECT_TRUE(V.SetLED_On(_LedRed, true, false));
    EXPECT_EQ(V._Eep_Pgm_LED_Control(), 0x33);
    EXPECT_TRUE(V.SetLED_On(_LedBlue, false, false));
    EXPECT_EQ(V._Eep_Pgm_LED_Control(), 0x03);
    // Yellow has no channel on this ESC, so the call fails. Bare hardware has no channels at all,
    // so both set and query return false.
    EXPECT_FALSE(V.SetLED_On(_LedYellow, true, false));  // no such channel
    EXPECT_FALSE(Esc(48, BareHardware).SetLED_On(_LedRed, true, true));
    EXPECT_FALSE(Esc(48, BareHardware).IsLED_On(_LedRed));
}

// Values read by id: ids with no numeric value (invalid, dummy, flash counter, layout, MCU, name,
// note array) read NoParameterValue, and writing flash counter, name or dummy fails. A two-byte
// parameter keeps 0x1234, while a one-byte parameter keeps only its low byte 0x34.
TEST(ParameterRules, ValuesByIdAndParametersWithoutNumericDefault) {
    TVorlek V = Esc(48);
    EXPECT_EQ(V.GetParameterValue(Eep_FlashCounter_ID), NoParameterValue);
    EXPECT_FALSE(V.SetParameterValue(Eep_FlashCounter_ID, 3));
    EXPECT_FALSE(V.SetParameterValue(Eep_Name_ID, 3));
    EXPECT_FALSE(V.SetParameterValue(Eep_Dummy_ID, 3));
    for (const TVorlekParameterID ID :
         {Eep_Invalid_ID, Eep_Dummy_ID, Eep_FlashCounter_ID, Eep_ESC_Layout_ID, Eep_ESC_MCU_ID,
          Eep_Name_ID, Eep_Note_Array_ID}) {
        EXPECT_EQ(V.GetParameterValue(ID), NoParameterValue) << int(ID);
    }
    EXPECT_TRUE(V.IsParameterValueDefault(Eep_Dummy_ID));
    ASSERT_TRUE(V.SetParameterValue(Eep_Pgm_Beacon_Delay_ID, 0x1234));
    EXPECT_EQ(V.GetParameterValue(Eep_Pgm_Beacon_Delay_ID), 0x1234);
    ASSERT_TRUE(V.SetParameterValue(Eep_Pgm_Rampup_Pwr_ID, 0x1234));
    EXPECT_EQ(V.GetParameterValue(Eep_Pgm_Rampup_Pwr_ID), 0x34);  // one byte: the low byte
    // Asking name for a numeric default, or asking whether layout or MCU hold their default,
    // aborts with EAbort. Name and note array instead compare with their own default and start out
    // at it.
    EXPECT_THROW(V.GetParameterValueDefault(Eep_Name_ID), EAbort);
    EXPECT_THROW(V.IsParameterValueDefault(Eep_ESC_Layout_ID), EAbort);
    EXPECT_THROW(V.IsParameterValueDefault(Eep_ESC_MCU_ID), EAbort);
    EXPECT_TRUE(V.IsParameterValueDefault(Eep_Name_ID));
    EXPECT_TRUE(V.IsParameterValueDefault(Eep_Note_Array_ID));
    TEep_Note_Array Notes = V._Eep_Note_Array();
    // Changing a single note makes the whole array differ from its default.
    Notes[47] = 0x10;
    V.Set_Eep_Note_Array(Notes);
    EXPECT_FALSE(V.IsParameterValueDefault(Eep_Note_Array_ID));
    V.SetParameterValueToDefault(Eep_Pgm_Rampup_Pwr_ID);
    EXPECT_TRUE(V.IsParameterValueDefault(Eep_Pgm_Rampup_Pwr_ID));
    // Not carried at layout 40: no value, no default, nothing changed.
    TVorlek Old = Esc(40);
    Old.SetParameterValueToDefault(Eep_Pgm_Sine_Mode_ID);
    Old.SetParameterValueToDefault(Eep_Pgm_Pwm_Frequency_Hi_ID);
    EXPECT_TRUE(Old.IsParameterValueDefault(Eep_Pgm_Sine_Mode_ID));
    EXPECT_TRUE(Old.IsParameterValueDefault(Eep_Pgm_Pwm_Frequency_Hi_ID));
    EXPECT_TRUE(Old.IsParameterValueDefault(Eep_FlashCounter_ID));
    Old.SetParameterValue(Eep_Pgm_Rampup_Pwr_ID, 70);
    EXPECT_FALSE(Old.IsParameterValueDefault(Eep_Pgm_Rampup_Pwr_ID));
}

}  // namespace
