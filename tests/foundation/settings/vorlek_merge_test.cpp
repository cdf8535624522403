/*
 * Tests how one TVorlek takes settings from another and how two are compared. Build turns a short
 * TEsc description into an object read from a setup_builder section and then changes some values.
 * Snapshot flattens everything a merge could touch into bytes, so the table of merge cases can run
 * each merge first simulated, which must leave the snapshot unchanged, and then for real. Further
 * tests cover the switches guarding name, direction, throttle, LED, current-sense calibration and
 * music, and conversions between layout revisions and hardware limits. They also cover Compare,
 * CompareThrottle, and CopyTo with its options.
 */
#include "foundation/settings/vorlek_merge.h"

#include "common/scripted_msg_dialogs.h"
#include "foundation/cipher/cipher_key_folder.h"
#include "foundation/feedback/msg_log.h"
#include "foundation/log_tree_text.h"
#include "foundation/settings/read_esc.h"
#include "foundation/settings/setup_section_builder.h"
#include "foundation/settings/vorlek.h"
#include "foundation/tables/saved_param_defaults.h"
#include "foundation/tables/target_defaults.h"
#include "foundation/util/string_format.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using setup_builder::MakeSection;

// An ESC as read from a healthy section of a layout revision (direction 2, ramp-up 60, demag 3,
// throttles 1100/1480/1900, brake 1, LEDs red/green/blue with green on, high PWM 40 of
// 16 .. 96 kHz), with some values changed afterwards.
struct TEsc {
    // Passed to MakeSection, which gives the sub-revision byte and the fields that belong to this
    // layout revision.
    uint8_t Layout = 48;
    // False clears the non-damped capability byte that MakeSection sets to 1 from layout 41 on.
    bool BrakeForce = true;    // programmable brake force (needs the non-damped capability)
    // Overwrites the PWM maximum that MakeSection sets to 96. A high-PWM value one above this
    // maximum counts as PWM by RPM, as the cases with 97 and 49 show.
    uint8_t PwmMax = 96;       // hardware PWM maximum
    // Only a value below 3 matters: it clears the third LED capability byte, which leaves two
    // channels.
    uint8_t LedChannels = 3;   // red, green, blue in this order
    uint8_t FirstNote = 0x10;  // of the start-up music
    // Applied in order through SetParameterValue after the section has been read, so they bypass
    // whatever ReadEsc derived from the bytes.
    std::vector<std::pair<TVorlekParameterID, uint16_t>> Values = {};
};

// The section is changed before ReadEsc, so ReadEsc sees the hardware bytes as an ESC would store
// them. Only the listed Values are set on the object afterwards.
TVorlek Build(const TEsc& E) {
    TeeSetupVorlek32 S = MakeSection(E.Layout);
    if (!E.BrakeForce)
        S.Eep_Nondamped_Capable = 0;
    S.Eep_Hw_Pwm_Freq_Max = E.PwmMax;
    if (E.LedChannels < 3)
        S.Eep_Hw_LED_Capable_2 = 0;
    S.Eep_Note_Array[0] = E.FirstNote;
    // ReadEsc is where capability bytes turn into object state, such as whether the brake is
    // on/off or a force, and the PWM limits.
    TVorlek V = ReadEsc(S);
    for (const auto& [ID, Value] : E.Values)
        V.SetParameterValue(ID, Value);
    return V;
}

// Everything of an object that a merge could change.
QByteArray Snapshot(const TVorlek& V) {
    // WriteSetupToString is called on a copy, so the object under test is left as it was.
    TVorlek Copy = V;
    QByteArray Bytes;
    Copy.WriteSetupToString(Bytes);
    // Every parameter ID from 0 to LastVorlekParameterID is appended as two bytes, low byte first.
    // A value held in the object but not in the section bytes therefore still shows in the
    // snapshot.
    for (int Id = 0; Id <= LastVorlekParameterID; ++Id) {
        const uint16_t Value = V.GetParameterValue(static_cast<TVorlekParameterID>(Id));
        Bytes.append(static_cast<char>(Value & 0xFF)).append(static_cast<char>(Value >> 8));
    }
    // The name and the note array are appended as well, so the snapshot catches a simulated merge
    // that changed only the name or the music.
    Bytes.append(V._Eep_Name().toUtf8());
    Bytes.append(BufToBytes(V._Eep_Note_Array()));
    return Bytes;
}

// Per the table, a result is never lowered. _MergeSucceededByDifferentRev sticks once reached, and
// _MergeSucceeded only replaces _MergeNotNeeded.
TEST(MergeResult, ConversionSticksAndTakeOverOnlyLiftsNotNeeded) {
    struct TCase {
        TMergeResult Result, Reached, Expected;
    };
    const TCase Cases[] = {
        {_MergeNotNeeded, _MergeNotNeeded, _MergeNotNeeded},
        {_MergeNotNeeded, _MergeSucceeded, _MergeSucceeded},
        {_MergeNotNeeded, _MergeSucceededByDifferentRev, _MergeSucceededByDifferentRev},
        {_MergeSucceeded, _MergeSucceededByDifferentRev, _MergeSucceededByDifferentRev},
        {_MergeSucceededByDifferentRev, _MergeSucceeded, _MergeSucceededByDifferentRev},
        {_MergeSucceededByDifferentRev, _MergeNotNeeded, _MergeSucceededByDifferentRev},
        {_MergeSucceeded, _MergeNotNeeded, _MergeSucceeded},
    };
    for (const TCase& C : Cases) {
        EXPECT_EQ(MergeResultRaised(C.Result, C.Reached), C.Expected)
            << int(C.Result) << " + " << int(C.Reached);
    }
}

// The six flags are in the order MergeFrom and Compare take them, so the positional constants
// below each switch on one of them. For example, MotorDir{false, true} sets only the second flag.
struct TSwitches {
    bool Name = false, MotorDir = false, Throttle = false, LED = false, CurrSenseCal = false,
         Music = false;
};
// NoSwitch still lets plain values such as Rampup through; the flags only guard the groups they
// name.
constexpr TSwitches NoSwitch{};
constexpr TSwitches AllButMusic{true, true, true, true, true, false};
constexpr TSwitches MotorDir{false, true};
constexpr TSwitches Throttle{false, false, true};
constexpr TSwitches LED{false, false, false, true};
constexpr TSwitches Music{false, false, false, false, false, true};

// Forwards the flags positionally. Simulate true asks for the result without changing Target,
// which the table test checks through Snapshot.
TMergeResult Merge(TVorlek& Target, const TVorlek& Source, const TSwitches& S, bool Simulate) {
    return Target.MergeFrom(&Source, S.Name, S.MotorDir, S.Throttle, S.LED, S.CurrSenseCal, S.Music,
                            Simulate);
}

// One row of the merge table: a source and a target description, the switches, and the parameter
// whose stored value is checked after the real merge.
struct TMergeCase {
    const char* What;
    TEsc Source;
    TEsc Target;
    TSwitches Switches;
    TVorlekParameterID ID;
    TMergeResult Result;
    uint16_t Stored;  // the target's value of ID after the real merge
};

using P = std::pair<TVorlekParameterID, uint16_t>;
// Short names so that the table rows fit on a few lines.
constexpr auto Dir = Eep_Pgm_Direction_ID;
constexpr auto Brake = Eep_Pgm_Brake_On_Stop_ID;
constexpr auto PwmHi = Eep_Pgm_Pwm_Frequency_Hi_ID;
constexpr auto Rampup = Eep_Pgm_Rampup_Pwr_ID;

// Worked conversions in the rows. Direction 6 from layout 42 becomes 4 in a layout-41 target but
// stays 6 in a layout-42 target. Demag 4 becomes 3 and power protection 2 becomes 1 in a layout-46
// target. Brake force 40 becomes on (1), and on/off 1 becomes force 100. High PWM 97, by RPM under
// max 96, becomes 49 under max 48 and 96 at layout 46. A fixed 90 is clamped to 48. Music is taken
// with its switch even when equal.
const TMergeCase MergeCases[] = {
    {"identical", {}, {}, AllButMusic, Rampup, _MergeNotNeeded, 60},
    {"music is taken even when equal", {}, {}, Music, Eep_Note_Config_ID, _MergeSucceeded, 0x84},
    {"music notes taken",
     {.FirstNote = 0x22},
     {},
     Music,
     Eep_Note_Config_ID,
     _MergeSucceeded,
     0x84},
    {"music notes kept without the switch",
     {.FirstNote = 0x22},
     {},
     AllButMusic,
     Eep_Note_Config_ID,
     _MergeNotNeeded,
     0x84},
    {"plain value", {.Values = {P{Rampup, 80}}}, {}, NoSwitch, Rampup, _MergeSucceeded, 80},
    {"soft direction into a layout without it",
     {.Layout = 42, .Values = {P{Dir, 6}}},
     {.Layout = 41},
     MotorDir,
     Dir,
     _MergeSucceededByDifferentRev,
     4},
    {"soft direction into a layout with it",
     {.Layout = 42, .Values = {P{Dir, 6}}},
     {.Layout = 42},
     MotorDir,
     Dir,
     _MergeSucceeded,
     6},
    {"direction kept without its switch",
     {.Values = {P{Dir, 6}}},
     {},
     NoSwitch,
     Dir,
     _MergeNotNeeded,
     2},
    {"a later plain take-over keeps the conversion",
     {.Layout = 42, .Values = {P{Dir, 5}, P{Rampup, 80}}},
     {.Layout = 41},
     MotorDir,
     Rampup,
     _MergeSucceededByDifferentRev,
     80},
    {"demagnetisation above the range",
     {.Values = {P{Eep_Pgm_Demag_Comp_ID, 4}}},
     {.Layout = 46},
     NoSwitch,
     Eep_Pgm_Demag_Comp_ID,
     _MergeSucceededByDifferentRev,
     3},
    {"power protection above the range",
     {.Values = {P{Eep_Pgm_Enable_Power_Prot_ID, 2}}},
     {.Layout = 46},
     NoSwitch,
     Eep_Pgm_Enable_Power_Prot_ID,
     _MergeSucceededByDifferentRev,
     1},
    {"throttle kept without its switch",
     {.Values = {P{Eep_Pgm_Min_Throttle_ID, 1200}}},
     {},
     NoSwitch,
     Eep_Pgm_Min_Throttle_ID,
     _MergeNotNeeded,
     1100},
    {"throttle taken with its switch",
     {.Values = {P{Eep_Pgm_Min_Throttle_ID, 1200}}},
     {},
     Throttle,
     Eep_Pgm_Min_Throttle_ID,
     _MergeSucceeded,
     1200},
    {"current-sense calibration kept without its switch",
     {.Values = {P{Eep_Pgm_Curr_Sense_Cal_ID, 120}}},
     {},
     NoSwitch,
     Eep_Pgm_Curr_Sense_Cal_ID,
     _MergeNotNeeded,
     110},
    {"brake force into on/off brake: any force means on",
     {.Values = {P{Brake, 40}}},
     {.BrakeForce = false},
     NoSwitch,
     Brake,
     _MergeSucceededByDifferentRev,
     1},
    {"no brake force into on/off brake",
     {.Values = {P{Brake, 0}}},
     {.BrakeForce = false},
     NoSwitch,
     Brake,
     _MergeSucceededByDifferentRev,
     0},
    {"on/off brake into brake force",
     {.BrakeForce = false},
     {},
     NoSwitch,
     Brake,
     _MergeSucceededByDifferentRev,
     100},
    {"high PWM by RPM into an ESC that can",
     {.Values = {P{PwmHi, 97}}},
     {.PwmMax = 48},
     NoSwitch,
     PwmHi,
     _MergeSucceeded,
     49},
    {"high PWM by RPM into an ESC that cannot",
     {.Values = {P{PwmHi, 97}}},
     {.Layout = 46},
     NoSwitch,
     PwmHi,
     _MergeSucceededByDifferentRev,
     96},
    {"fixed high PWM above the range stays fixed",
     {.Values = {P{PwmHi, 90}}},
     {.PwmMax = 48},
     NoSwitch,
     PwmHi,
     _MergeSucceededByDifferentRev,
     48},
    {"LED states taken with the switch",
     {.Values = {P{Eep_Pgm_LED_Control_ID, 0x03}}},
     {},
     LED,
     Eep_Pgm_LED_Control_ID,
     _MergeSucceeded,
     0x03},
    {"LED states kept without the switch",
     {.Values = {P{Eep_Pgm_LED_Control_ID, 0x03}}},
     {},
     NoSwitch,
     Eep_Pgm_LED_Control_ID,
     _MergeNotNeeded,
     0x0C},
};

// Both calls must return the same result, so the simulated run predicts the real one exactly.
TEST(MergeFrom, TableOfCasesSimulatedThenReal) {
    for (const TMergeCase& Case : MergeCases) {
        SCOPED_TRACE(Case.What);
        const TVorlek Source = Build(Case.Source);
        TVorlek Target = Build(Case.Target);
        // The snapshot is taken before the simulated call so that any change it makes, even to the
        // name or notes, is caught.
        const QByteArray Before = Snapshot(Target);
        EXPECT_EQ(Merge(Target, Source, Case.Switches, true), Case.Result);
        EXPECT_EQ(Snapshot(Target), Before) << "a simulated merge changed the target";
        // The real merge runs on the unchanged target, so its result must equal the one the
        // simulation gave.
        EXPECT_EQ(Merge(Target, Source, Case.Switches, false), Case.Result);
        EXPECT_EQ(Target.GetParameterValue(Case.ID), Case.Stored);
    }
}

// Name and notes lie outside the parameter values, so this test checks them directly rather than
// through the table's single ID.
TEST(MergeFrom, NameAndMusicNotesAreTakenOnlyWithTheirSwitches) {
    TVorlek Source = Build({});
    Source.Set_Eep_Name("Rear Right");
    TEep_Note_Array Notes = Source._Eep_Note_Array();
    Notes[10] = 0x22;
    Source.Set_Eep_Note_Array(Notes);

    TVorlek Target = Build({});
    // With every switch off, the differing name and note 10 are both kept, and the merge reports
    // nothing needed.
    EXPECT_EQ(Merge(Target, Source, NoSwitch, false), _MergeNotNeeded);
    EXPECT_EQ(Target._Eep_Name(), "Front Left");
    EXPECT_NE(Target._Eep_Note_Array(), Notes);

    // Designated initialisers switch on only Name and Music. Both are taken, and the result is
    // plain success because no conversion was involved.
    EXPECT_EQ(Merge(Target, Source, {.Name = true, .Music = true}, false), _MergeSucceeded);
    EXPECT_EQ(Target._Eep_Name(), "Rear Right");
    EXPECT_EQ(Target._Eep_Note_Array(), Notes);
}

// A null source is accepted with every switch on. It reports _MergeNotNeeded and leaves the
// snapshot identical.
TEST(MergeFrom, AbsentSourceChangesNothing) {
    TVorlek Target = Build({});
    const QByteArray Before = Snapshot(Target);
    EXPECT_EQ(Target.MergeFrom(nullptr, true, true, true, true, true, true, false),
              _MergeNotNeeded);
    EXPECT_EQ(Snapshot(Target), Before);
}

// BuildTargetDefaults loads the target table with Saved in scope, so that the AIKON_A01 target
// with an AT32F421 reads as lacking temperature protection.
TEST(MergeFrom, TemperatureProtectionStaysAsItIsWhereTheHardwareLacksIt) {
    const TSavedParamDefaults Saved;
    BuildTargetDefaults();
    TeeSetupVorlek32 S = MakeSection(48, "AIKON_A01", "AT32F421");
    TVorlek Lacking = ReadEsc(S);
    // The lacking ESC reads its temperature protection as 0 even though MakeSection stored 120.
    ASSERT_TRUE(Lacking.IsMissingTempProt());
    ASSERT_EQ(Lacking.GetParameterValue(Eep_Pgm_Temp_Prot_ID), 0);
    TVorlek Protected = Build({});
    ASSERT_EQ(Protected.GetParameterValue(Eep_Pgm_Temp_Prot_ID), 120);

    // Neither direction changes the value: 120 is not forced into the ESC that lacks protection,
    // and its 0 does not turn protection off in the other.
    EXPECT_EQ(Lacking.MergeFrom(&Protected, false, false, false, false, false, false, false),
              _MergeNotNeeded);
    EXPECT_EQ(Lacking.GetParameterValue(Eep_Pgm_Temp_Prot_ID), 0);
    EXPECT_EQ(Protected.MergeFrom(&Lacking, false, false, false, false, false, false, false),
              _MergeNotNeeded);
    EXPECT_EQ(Protected.GetParameterValue(Eep_Pgm_Temp_Prot_ID), 120);
}

// Passes one flag for all six switches, with Validity as the last argument.
bool CompareAll(const TVorlek& Target, const TVorlek* Source, bool Switch, bool Validity) {
    return Target.Compare(Source, Switch, Switch, Switch, Switch, Switch, Switch, Validity);
}

TEST(Compare, WithItselfUnderEverySwitchAndNeverWithNothing) {
    const TVorlek V = Build({});
    // Bits 0 to 127 cover every combination of the seven flags, and an object must equal itself
    // under each.
    for (int Bits = 0; Bits < 128; ++Bits) {
        const auto On = [Bits](int Bit) { return (Bits >> Bit & 1) != 0; };
        EXPECT_TRUE(V.Compare(&V, On(0), On(1), On(2), On(3), On(4), On(5), On(6))) << Bits;
    }
    // A null source never compares equal, even with every flag off.
    EXPECT_FALSE(CompareAll(V, nullptr, false, false));
}

// Each pair differs only in a group guarded by one switch. With all flags but that one on, the
// objects compare equal; with only that flag on, they differ.
TEST(Compare, EachSwitchGuardsItsSettings) {
    const TVorlek V = Build({});
    TVorlek Renamed = Build({});
    Renamed.Set_Eep_Name("Rear Right");
    EXPECT_TRUE(V.Compare(&Renamed, false, true, true, true, true, true, true));
    EXPECT_FALSE(V.Compare(&Renamed, true, false, false, false, false, false, false));

    const TVorlek Direction = Build({.Values = {P{Dir, 1}}});
    EXPECT_TRUE(V.Compare(&Direction, true, false, true, true, true, true, true));
    EXPECT_FALSE(V.Compare(&Direction, false, true, false, false, false, false, false));

    const TVorlek Throttles = Build({.Values = {P{Eep_Pgm_Max_Throttle_ID, 2000}}});
    EXPECT_TRUE(V.Compare(&Throttles, true, true, false, true, true, true, true));
    EXPECT_FALSE(V.Compare(&Throttles, false, false, true, false, false, false, false));

    const TVorlek Calibration = Build({.Values = {P{Eep_Pgm_Curr_Sense_Cal_ID, 90}}});
    EXPECT_TRUE(V.Compare(&Calibration, true, true, true, true, false, true, true));
    EXPECT_FALSE(V.Compare(&Calibration, false, false, false, false, true, false, false));

    const TVorlek MusicConfig = Build({.Values = {P{Eep_Note_Config_ID, 0x23}}});
    EXPECT_TRUE(V.Compare(&MusicConfig, true, true, true, true, true, false, true));
    EXPECT_FALSE(V.Compare(&MusicConfig, false, false, false, false, false, true, false));
    // Notes and note config are both guarded by the music flag. Note 47 is changed here to reach
    // the end of the note array.
    TVorlek MusicNotes = Build({});
    TEep_Note_Array Notes = MusicNotes._Eep_Note_Array();
    Notes[47] = 0x22;
    MusicNotes.Set_Eep_Note_Array(Notes);
    EXPECT_FALSE(V.Compare(&MusicNotes, false, false, false, false, false, true, false));

    const TVorlek Leds = Build({.Values = {P{Eep_Pgm_LED_Control_ID, 0x03}}});
    EXPECT_TRUE(V.Compare(&Leds, true, true, true, false, true, true, true));
    EXPECT_FALSE(V.Compare(&Leds, false, false, false, true, false, false, false));

    const TVorlek Rampup = Build({.Values = {P{Eep_Pgm_Rampup_Pwr_ID, 80}}});
    // Rampup has no switch, so a differing ramp-up power makes the objects unequal even with every
    // flag off.
    EXPECT_FALSE(CompareAll(V, &Rampup, false, false));
}

// The ESC built here has three LED channels. 0xCC differs from its 0x0C only in bits 6 and 7,
// which it lacks, so the LED comparison ignores them.
TEST(Compare, LedControlComparesTheChannelsNotTheByte) {
    const TVorlek V = Build({});
    // Bits 6 and 7 belong to the fourth channel, which this ESC lacks.
    const TVorlek SpareBits = Build({.Values = {P{Eep_Pgm_LED_Control_ID, 0xCC}}});
    EXPECT_TRUE(CompareAll(V, &SpareBits, true, true));
    const TVorlek TwoChannels = Build({.LedChannels = 2});
    // Clearing the third capability byte makes the hardware differ. Compare then fails with the
    // LED flag on and passes with every flag off.
    EXPECT_FALSE(V.Compare_Hw_LED_Capable(&TwoChannels));
    EXPECT_FALSE(CompareAll(V, &TwoChannels, true, false));
    EXPECT_TRUE(CompareAll(V, &TwoChannels, false, false));
    EXPECT_TRUE(V.Compare_Hw_LED_Capable(&SpareBits));
    // As in Compare, a null object fails the hardware check.
    EXPECT_FALSE(V.Compare_Hw_LED_Capable(nullptr));
}

// 0xFF in the current-sense capability byte leaves current protection and calibration unset in
// NoSensing. They count as a difference only when the last flag asks for parameters that are valid
// on one side alone.
TEST(Compare, ParameterValidOnlyHereCountsWhenAsked) {
    TeeSetupVorlek32 S = MakeSection(48);
    S.Eep_Hw_Current_Sense_Capable = 0xFF;  // no current protection, no calibration
    const TVorlek NoSensing = ReadEsc(S);
    const TVorlek V = Build({});
    EXPECT_TRUE(CompareAll(V, &NoSensing, true, false));
    EXPECT_FALSE(CompareAll(V, &NoSensing, true, true));
}

// Values 0 and 7 compare equal, both meaning off, while the default 1 differs from 0.
TEST(Compare, NonDampedModeOtherThanOneCountsAsOff) {
    const TVorlek Off = Build({.Values = {P{Eep_Pgm_Nondamped_Mode_ID, 0}}});
    const TVorlek Odd = Build({.Values = {P{Eep_Pgm_Nondamped_Mode_ID, 7}}});
    const TVorlek On = Build({});
    EXPECT_TRUE(CompareAll(Off, &Odd, true, true));
    EXPECT_FALSE(CompareAll(Off, &On, true, true));
}

// 97 is one above max 96 and 49 one above max 48, so both ESCs run high PWM by RPM and compare
// equal despite different values and limits.
TEST(Compare, HighPwmByRpmOnBothIsEqualWhateverTheValues) {
    const TVorlek Wide = Build({.Values = {P{PwmHi, 97}}});
    const TVorlek Narrow = Build({.PwmMax = 48, .Values = {P{PwmHi, 49}}});
    ASSERT_TRUE(Wide.IsPwmFreqHiByRPM());
    ASSERT_TRUE(Narrow.IsPwmFreqHiByRPM());
    EXPECT_TRUE(CompareAll(Wide, &Narrow, true, true));
    const TVorlek Fixed49 = Build({.Values = {P{PwmHi, 49}}});
    // A fixed 49 under max 96 is a real frequency, so it differs from Narrow's by-RPM 49 even
    // though the numbers are the same.
    EXPECT_FALSE(CompareAll(Fixed49, &Narrow, true, true));
}

// After each merge the converted on/off brake must compare equal to the force it came from: 0 maps
// to off, and 40 or 100 map to on.
TEST(Compare, BrakeForceAndOnOffBrakeStayEqualAfterAMerge) {
    for (const uint16_t Force : {0, 40, 100}) {
        const TVorlek Programmable = Build({.Values = {P{Brake, Force}}});
        TVorlek OnOff = Build({.BrakeForce = false});
        OnOff.MergeFrom(&Programmable, false, false, false, false, false, false, false);
        EXPECT_TRUE(CompareAll(OnOff, &Programmable, true, true)) << Force;
        // The on/off ESC lacks the non-damped mode, which the brake force comes with.
        EXPECT_TRUE(CompareAll(Programmable, &OnOff, true, false)) << Force;
    }
    // Without a merge, force 40 against off (0) is a real difference.
    const TVorlek Braking = Build({.Values = {P{Brake, 40}}});
    const TVorlek NotBraking = Build({.BrakeForce = false, .Values = {P{Brake, 0}}});
    EXPECT_FALSE(CompareAll(NotBraking, &Braking, true, true));
}

TEST(CompareThrottle, AllThreeEqual) {
    const TVorlek V = Build({});
    // Layout 46 holds the same three throttles as layout 48, so only the values count. A different
    // centre value alone is enough to differ.
    const TVorlek Same = Build({.Layout = 46});
    const TVorlek Centre = Build({.Values = {P{Eep_Pgm_Center_Throttle_ID, 1500}}});
    EXPECT_TRUE(V.CompareThrottle(&Same));
    EXPECT_FALSE(V.CompareThrottle(&Centre));
    EXPECT_FALSE(V.CompareThrottle(nullptr));
}

QByteArray SectionOf(const TVorlek& V) {
    TVorlek Copy = V;
    QByteArray Bytes;
    Copy.WriteSetupToString(Bytes);
    return Bytes;
}

// With no options the copy takes the section bytes but not the status fields. The layout-41
// destination gets the source's layout-48 section and reads it successfully.
TEST(CopyTo, NormalSourceGivesTheSameSectionAndOptionalStatus) {
    TVorlek Source = Build({.Values = {P{Rampup, 80}}});
    Source.SetBootloaderRev(110);
    Source.SetDshotGoodFrames(500);
    Source.SetDshotBadFrames(7);
    Source.SetInputProtocol(5);

    TVorlek Plain = Build({.Layout = 41});
    Source.CopyTo(&Plain, {});
    EXPECT_EQ(Plain.ReadSettingResult(), _SetupReadSuccess);
    EXPECT_EQ(SectionOf(Plain), SectionOf(Source));
    EXPECT_EQ(Plain.BootloaderRev(), 0);
    EXPECT_EQ(Plain.DshotGoodFrames(), 0u);
    EXPECT_EQ(Plain.InputProtocol(), 0);

    TVorlek Full;
    // CopyStatus brings the frame counts and input protocol, and CopyBootlRev brings the
    // bootloader revision. The default-constructed destination ends with the same section as
    // Source.
    Source.CopyTo(&Full, {CopyStatus, CopyBootlRev});
    EXPECT_EQ(SectionOf(Full), SectionOf(Source));
    EXPECT_EQ(Full.BootloaderRev(), 110);
    EXPECT_EQ(Full.DshotGoodFrames(), 500u);
    EXPECT_EQ(Full.DshotBadFrames(), 7u);
    EXPECT_EQ(Full.InputProtocol(), 5);

    Source.CopyTo(nullptr, {CopyStatus});  // nothing happens
}

// Destination's limits come from its bootloader revision, not from the source. 49 is one above its
// maximum of 48, which is the by-RPM form of Source's 97.
TEST(CopyTo, HighPwmByRpmFollowsTheDestinationsLimits) {
    TVorlek Source = Build({.Values = {P{PwmHi, 97}}});
    ASSERT_TRUE(Source.IsPwmFreqHiByRPM());
    TVorlek Destination;
    Destination.SetBootloaderRev(100);  // too old for the hardware PWM limits: 16 .. 48 kHz
    Source.CopyTo(&Destination, {});
    EXPECT_TRUE(Destination.IsPwmFreqHiByRPM());
    EXPECT_EQ(Destination.GetParameterValue(PwmHi), 49);
}

// Copying an unread source wipes an object that was read: it ends unread, with an empty name,
// error text and detected layout.
TEST(CopyTo, UnreadSourceResetsTheDestinationAndItStaysUnread) {
    TVorlek Unread;
    TVorlek Destination = Build({});
    Unread.CopyTo(&Destination, {CopyStatus, CopyBootlRev});
    EXPECT_EQ(Destination.ReadSettingResult(), _SetupNotRead);
    EXPECT_EQ(Destination._Eep_Name(), "");
    EXPECT_EQ(Destination.GetlastErrorMsg(), "");
    EXPECT_EQ(Destination.DetectedESCLayout(), "");
}

// An ESC whose section was enciphered with the alternate key: the keys that the reader knows as
// alternate were the main keys of the ESC that wrote it.
QByteArray AlternateKeySection() {
    // The test key file text with key 1 swapped for key 2, so that the writer's main key is the
    // reader's alternate one.
    QByteArray AltKeyAsMain = TestKeyFileText();
    AltKeyAsMain.replace(KeyHex(TestKey(1)), KeyHex(TestKey(2)));
    const TCipherKeyFolder WriterKeys(AltKeyAsMain);
    // The section is enciphered while WriterKeys is in scope. The reader below builds its own
    // TCipherKeyFolder before reading.
    return setup_builder::Enciphered(setup_builder::Bytes(MakeSection(48)), false, false);
}

TEST(CopyTo, AlternateKeySourceKeepsItsStatusInTheCopy) {
    const QByteArray Stored = AlternateKeySection();
    const TCipherKeyFolder Keys;
    TVorlek Source;
    // Reading with the reader's keys succeeds only through the alternate key, and that status goes
    // with the wrong release kind.
    ASSERT_EQ(Source.ReadSetupBytes(Stored, false), _SetupAlternateKey);
    ASSERT_TRUE(Source.IsWrongReleaseKind());

    TVorlek Destination = Build({.Values = {P{Rampup, 80}}});
    // Even with no options, the copy carries the alternate-key status, layout, MCU, firmware
    // revision and section bytes over to a destination that was read normally.
    Source.CopyTo(&Destination, {});
    EXPECT_EQ(Destination.ReadSettingResult(), _SetupAlternateKey);
    EXPECT_TRUE(Destination.IsWrongReleaseKind());
    EXPECT_EQ(Destination._Eep_ESC_Layout(), Source._Eep_ESC_Layout());
    EXPECT_EQ(Destination.MCU_DeviceID(), Source.MCU_DeviceID());
    EXPECT_EQ(Destination.FirmwareRev(), Source.FirmwareRev());
    EXPECT_EQ(Destination.DetectedESCLayout(), Source.DetectedESCLayout());
    EXPECT_EQ(SectionOf(Destination), SectionOf(Source));
}

TEST(CopyTo, WritesNothingToTheLogAndLeavesLoggingOn) {
    TVorlek Source = Build({});
    // A layout revision that the firmware revision never writes: the copy fails to read it.
    Source.SetParameterValue(Eep_Layout_Revision_ID, 41);
    // The log is cleared and switched on first, so any entry or switch-off during CopyTo would
    // show.
    LogClear();
    LogSwitchOn();
    TVorlek Destination;
    Source.CopyTo(&Destination, {});
    // The copy reads the section back and rejects layout 41 under that firmware revision, yet the
    // log stays on and empty.
    EXPECT_EQ(Destination.ReadSettingResult(), _SetupReadFailed);
    EXPECT_TRUE(LogIsOn());
    EXPECT_EQ(LogTreeText(LogItems()), "");
    LogSwitchOff();
    LogClear();
}

}  // namespace
