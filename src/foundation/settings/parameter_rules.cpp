// What the program knows about the firmware's settings: per parameter id whether a section of a
// layout revision carries it, whether the hardware supports it, its range and its default.

#include "foundation/settings/vorlek.h"
#include "foundation/tables/target_defaults.h"
#include "foundation/util/silent_abort.h"

#include <algorithm>
#include <array>

namespace {

// Targets with rules of their own; compared with the layout name as the section spells it.
const QString HobbywingXRotor = "Hobbywing_XRotor_Vorlek32";
// Each name is matched by exact QString equality against ESC_Layout_Org_Str(), either in
// LayoutIsOneOf or by a direct ==, so a layout spelled or cased any other way gets the generic
// rules.
const QString HobbywingXRotor40A = "Hobbywing_XRotor_40A_Vorlek32";
const QString SunriseDHCropST = "Sunrise_DHCrop_ST";
const QString SunriseDHCropGD = "Sunrise_DHCrop_GD";
const QString EmpireST = "Empire_ST";
const QString EmpireGD = "Empire_GD";
const QString FrESC80A = "FrESC_80A";
const QString Wingtra = "WINGTRA";
const QString RF1 = "RF1";
const QString XiloESC = "XILO_ESC";
const QString IFlightVK32_4IN1 = "iFlight_VK32_4IN1";
const QString GEPRCVK32_4IN1 = "GEPRC_VK32_4IN1";
const QString KSVorlek32_30A = "KS_Vorlek_32_30A";
const QString SpedixGS30A = "Spedix_GS30A_V1_1";
const QString GemfanMaverick = "Gemfan_Maverick";
const QString BlarmHK6530 = "BLARM_HK_6530";

// Used as ExistsFrom or HwFrom: a layout revision compared with >= 0 always passes, so the
// parameter exists and may be hardware-enabled on every section.
constexpr int AlwaysExists = 0;
constexpr int NeverExists = 256;  // above every layout revision a byte can hold
// Used as ExistsBelow and MaxRaisedFrom: 256 is never reached by a byte revision, so the parameter
// never stops existing and the maximum is never raised.
constexpr int NoUpperLayout = 256;

// Throttle defaults changed with firmware 32.4.
constexpr int32_t ThrottleDefaultsChangeRev = 32040;
// Temperature-protection default of a target without temperature protection.
constexpr uint16_t NoTempProtMark = 256;
// The PWM frequency range offered when the hardware limits are not programmable (see
// GetPwmFrequencyRange).
constexpr uint16_t FixedPwmFreqMin = 16;
constexpr uint16_t FixedPwmFreqMax = 48;
// Starting value of PwmFrequencyDefault, kept when the hardware limits span it strictly or are not
// programmable.
constexpr uint16_t PwmFreqBaseDefault = 24;
// RF1 and XILO_ESC get these fixed PWM defaults; for the single PWM frequency they win over the
// target table, for the low and high frequencies a table row from layout 46 can still replace
// them.
constexpr uint16_t RF1PwmFreq = 32;
constexpr uint16_t XiloPwmFreq = 48;
// From this layout revision the top value of the high PWM frequency means "follow the RPM".
constexpr uint8_t PwmFreqHiByRPMLayout = 48;
// Bootloaders from this revision on honour the hardware's PWM limits (0 = unknown revision).
constexpr uint8_t PwmFreqMinMaxBootloaderRev = 107;

// Hardware bytes use 0xFF for "not present"; the sense, LED and PWM limit checks below all test
// against it.
constexpr uint8_t NoHwValue = 0xFF;
// Direction values 3 and above count as bidirectional; this switches between the Bidirectional and
// NotBidirectional enable rules.
constexpr uint8_t Bidirectional3DDirection = 3;

// How IsParameterHardEnabled decides, once the layout has reached HwFrom, whether the board
// supports the parameter.
enum class THwRule : uint8_t { Yes, VoltageSense, CurrentSense, LedChannels, Nondamped, Sport };
// Extra condition checked by IsParameterEnabled on top of validity; each one depends on another
// setting or flag of the same section.
enum class TEnabledRule : uint8_t {
    Always,
    SineOff,
    Bidirectional,
    NotBidirectional,
    TempProt,
    Beacon
};
// FixedRange takes Min/Max from the row; the other three compute the range from hardware bytes in
// GetParameterMinMaxRange.
enum class TRangeRule : uint8_t { FixedRange, BrakeForce, PwmFrequency, PwmFrequencyHi };
// None: no value (0xFFFF); Abort: a text or array parameter, which has no numeric default.
enum class TDefaultRule : uint8_t { Given, None, Abort, Computed };

using TDefaultFunc = int32_t (*)(const TVorlek&);

// One rule row per parameter id; the exists, hardware and enable checks, the range and the default
// are all read from this row through RuleOf.
struct TParameterRule {
    int ExistsFrom;   // layout revision from which a section carries the parameter
    int ExistsBelow;  // layout revision from which it no longer does
    int HwFrom;       // layout revision from which the hardware rule can hold
    THwRule Hw;
    TEnabledRule Enabled;
    TRangeRule Range;
    // Min and Max are read only for FixedRange; the computed ranges ignore them, which is why
    // those rows carry 0, 0.
    uint16_t Min;
    uint16_t Max;
    int MaxRaisedFrom;  // layout revision from which the maximum is RaisedMax
    uint16_t RaisedMax;
    // DefaultValue is read only for Given and DefaultFunc only for Computed; None and Abort rows
    // leave both unused.
    TDefaultRule Default;
    uint16_t DefaultValue;
    TDefaultFunc DefaultFunc;
};

// Looks the layout name up in the target defaults table; a negative index means the target is
// unknown and gives nullptr, which every caller checks before reading a field.
const TESCDefault* TargetRow(const TVorlek& V) {
    const int Idx = FindTargetDefaults(V.ESC_Layout_Org_Str());
    return Idx < 0 ? nullptr : &ParamDefaults[static_cast<size_t>(Idx)];
}

// Linear search with exact string equality; an empty list always gives false.
bool LayoutIsOneOf(const TVorlek& V, std::initializer_list<QString> Names) {
    return std::find(Names.begin(), Names.end(), V.ESC_Layout_Org_Str()) != Names.end();
}

// Shared default for the single, low and high PWM frequency. Example: hardware limits 16 .. 48
// span 24 strictly, so 24 stays; limits 32 .. 64 do not, so the hardware minimum 32 becomes the
// value.
int32_t PwmFrequencyDefault(const TVorlek& V, TVorlekParameterID ID) {
    int32_t Value = PwmFreqBaseDefault;
    if (V.IsProgrammablePwmFreqMinMaxCapable()) {
        // Both comparisons are strict: limits 24 .. 48 do not span the base, and the minimum 24 is
        // taken instead, which gives the same number.
        const bool SpansBase = V._Eep_Hw_Pwm_Freq_Min() < PwmFreqBaseDefault &&
                               V._Eep_Hw_Pwm_Freq_Max() > PwmFreqBaseDefault;
        Value = SpansBase ? PwmFreqBaseDefault : V._Eep_Hw_Pwm_Freq_Min();
    }
    // Checked after the hardware step so that these two targets override whatever the limits gave.
    const bool IsRF1 = V.ESC_Layout_Org_Str() == RF1;
    const bool IsXilo = V.ESC_Layout_Org_Str() == XiloESC;
    if (IsRF1)
        Value = RF1PwmFreq;
    if (IsXilo)
        Value = XiloPwmFreq;
    const TESCDefault* Row = TargetRow(V);
    const uint8_t L = V._Eep_Layout_Revision();
    // The single PWM frequency uses the table row from layout 44 on, unless the target is RF1 or
    // XILO_ESC, whose fixed value is returned untouched.
    if (ID == Eep_Pgm_Pwm_Frequency_ID) {
        if (IsRF1 || IsXilo)
            return Value;
        if (L >= 44 && Row && Row->Pwm_Freq_Def != NoParameterValue)
            Value = Row->Pwm_Freq_Def;
        return Value;
    }
    // Low and high frequency from layout 46: the table's common PWM default comes first and the
    // id's own column, when set, replaces it. Example: common 24, low 16, high unset gives low 16
    // and high 24.
    if (L >= 46 && Row) {
        if (Row->Pwm_Freq_Def != NoParameterValue)
            Value = Row->Pwm_Freq_Def;
        // Any id other than the low one reads the high column; only the three wrappers below call
        // this function.
        const uint16_t Own =
            ID == Eep_Pgm_Pwm_Frequency_Lo_ID ? Row->Pwm_Freq_Lo_Def : Row->Pwm_Freq_Hi_Def;
        if (Own != NoParameterValue)
            Value = Own;
    }
    return Value;
}

// The two XRotor targets get 0 on any layout; other targets use the table value from layout 44
// when it has one, else 16.
int32_t CommTimingDefault(const TVorlek& V) {
    if (LayoutIsOneOf(V, {HobbywingXRotor, HobbywingXRotor40A}))
        return 0;
    const TESCDefault* Row = TargetRow(V);
    if (V._Eep_Layout_Revision() >= 44 && Row && Row->Comm_Tim_Def != NoParameterValue) {
        return Row->Comm_Tim_Def;
    }
    return 16;
}

// Unlike the other table lookups this one has no layout condition. A table value of 256 means the
// target has no temperature protection and maps to 0; an unknown target or a missing value gives
// 140.
int32_t TempProtDefault(const TVorlek& V) {
    const TESCDefault* Row = TargetRow(V);
    if (Row && Row->Temp_Prot_Def != NoParameterValue) {
        return Row->Temp_Prot_Def == NoTempProtMark ? 0 : Row->Temp_Prot_Def;
    }
    return 140;
}

// A sense byte outside 24 .. 40 comes from a corrupt section or a new board: its difference
// would reach the ESC as a threshold the firmware does not know (or wrap around below the
// offset), so the default is held inside the parameter's own range.
int32_t VoltProtDefault(const TVorlek& V) {
    const uint8_t HwV = V._Eep_Hw_Voltage_Sense_Capable();
    // The <= test keeps the uint8 difference below from reaching zero or going negative; no sense
    // hardware also gives 0.
    if (HwV == NoHwValue || HwV <= VoltProtOffset)
        return 0;
    // Capped at the parameter's maximum, which the rule row fixes at 16, so a sense byte 20 above
    // the offset still gives 16.
    return std::min<int32_t>(HwV - VoltProtOffset, V.GetParameterMax(Eep_Pgm_Volt_Prot_ID));
}

// The hardware byte itself is the default; a board without current sense (0xFF) gets 0.
int32_t CurrProtDefault(const TVorlek& V) {
    const uint8_t HwC = V._Eep_Hw_Current_Sense_Capable();
    return HwC == NoHwValue ? 0 : HwC;
}

// Firmware revisions below the change value default to 1000, later ones to 1040.
int32_t MinThrottleDefault(const TVorlek& V) {
    return V.FirmwareRev() < ThrottleDefaultsChangeRev ? 1000 : 1040;
}

// Firmware revisions below the change value default to 2000, later ones to 1960.
int32_t MaxThrottleDefault(const TVorlek& V) {
    return V.FirmwareRev() < ThrottleDefaultsChangeRev ? 2000 : 1960;
}

// Power protection defaults to off only on the four Sunrise and Empire targets.
int32_t PowerProtDefault(const TVorlek& V) {
    return LayoutIsOneOf(V, {SunriseDHCropST, SunriseDHCropGD, EmpireST, EmpireGD}) ? 0 : 1;
}

// The bool converts to 1 for the two Empire targets and 0 for all others.
int32_t NondampedDefault(const TVorlek& V) {
    return LayoutIsOneOf(V, {EmpireST, EmpireGD});
}

int32_t AutoTlmDefault(const TVorlek& V) {
    return LayoutIsOneOf(V, {FrESC80A, Wingtra});
}

// These three wrappers give PwmFrequencyDefault the one-argument TDefaultFunc shape the rule table
// stores.
int32_t PwmFreqDefault(const TVorlek& V) {
    return PwmFrequencyDefault(V, Eep_Pgm_Pwm_Frequency_ID);
}
int32_t PwmFreqLoDefault(const TVorlek& V) {
    return PwmFrequencyDefault(V, Eep_Pgm_Pwm_Frequency_Lo_ID);
}
int32_t PwmFreqHiDefault(const TVorlek& V) {
    return PwmFrequencyDefault(V, Eep_Pgm_Pwm_Frequency_Hi_ID);
}

using enum THwRule;
using enum TEnabledRule;
using enum TRangeRule;
using enum TDefaultRule;
// Short aliases keep the table rows on one line each; the array is indexed directly by parameter
// id, so row order must follow the id numbering.
constexpr int A = AlwaysExists;
constexpr int N = NeverExists;
constexpr int U = NoUpperLayout;

// One row per id. Exists: [ExistsFrom, ExistsBelow); hardware-enabled: layout from HwFrom and
// the hardware rule; range: Min .. Max, Max becoming RaisedMax from layout MaxRaisedFrom.
const std::array<TParameterRule, VorlekParameterCount> ParameterRules = {{
    // ExistsFrom, Below, HwFrom, Hw, Enabled, Range, Min, Max, RaisedFrom, RaisedMax, Default
    {N, U, A, Yes, Always, FixedRange, 0, 255, U, 0, None, 0, nullptr},  // Eep_Invalid_ID
    {A, U, A, Yes, Always, FixedRange, 32, 64, U, 0, None, 0, nullptr},
    {A, U, A, Yes, Always, FixedRange, 0, 9, U, 0, None, 0, nullptr},
    {A, U, A, Yes, Always, FixedRange, 64, 128, U, 0, None, 0, nullptr},
    {A, U, A, Yes, Always, FixedRange, 1, 4, 42, 6, Given, 1, nullptr},  // direction
    {A, U, A, Yes, Always, FixedRange, 3, 150, U, 0, Given, 50, nullptr},
    {A, 46, A, Yes, SineOff, PwmFrequency, 0, 0, U, 0, Computed, 0, PwmFreqDefault},
    {A, U, A, Yes, Always, FixedRange, 0, 31, U, 0, Computed, 0, CommTimingDefault},
    {A, U, A, Yes, Always, FixedRange, 1, 3, 47, 4, Given, 2, nullptr},  // demag compensation
    {A, U, A, Yes, Always, FixedRange, 900, 2100, U, 0, Computed, 0, MinThrottleDefault},
    {A, U, A, Yes, Bidirectional, FixedRange, 900, 2100, U, 0, Given, 1500, nullptr},
    {A, U, A, Yes, Always, FixedRange, 900, 2100, U, 0, Computed, 0, MaxThrottleDefault},
    {A, U, A, Yes, NotBidirectional, FixedRange, 0, 1, U, 0, Given, 1, nullptr},
    {A, U, A, Yes, TempProt, FixedRange, 0, 255, U, 0, Computed, 0, TempProtDefault},
    {A, U, A, VoltageSense, Always, FixedRange, 0, 16, U, 0, Computed, 0, VoltProtDefault},
    {A, U, A, CurrentSense, Always, FixedRange, 0, 200, U, 0, Computed, 0, CurrProtDefault},
    {A, U, A, Yes, Always, FixedRange, 0, 1, 47, 2, Computed, 0, PowerProtDefault},
    {A, U, A, Yes, Always, BrakeForce, 0, 0, U, 0, Given, 0, nullptr},
    {A, U, A, Yes, Always, FixedRange, 0, 254, U, 0, Given, 40, nullptr},
    {A, U, A, Yes, Always, FixedRange, 0, 255, U, 0, Given, 80, nullptr},
    {A, U, A, Yes, Beacon, FixedRange, 0, 3600, U, 0, Given, 600, nullptr},
    {A, U, A, LedChannels, Always, FixedRange, 0, 255, U, 0, Given, 0, nullptr},
    {A, U, A, Yes, Always, FixedRange, 0, 255, U, 0, Given, 0, nullptr},  // max acceleration
    {41, U, 41, Nondamped, Always, FixedRange, 0, 1, U, 0, Computed, 0, NondampedDefault},
    {41, U, 41, CurrentSense, Always, FixedRange, 1, 254, U, 0, Given, 100, nullptr},
    {41, U, A, Yes, Always, FixedRange, 0, 255, U, 0, Given, 0xFF, nullptr},  // music off
    {42, U, A, Yes, Always, FixedRange, 0, 1, U, 0, Given, 0, nullptr},       // sine mode
    {42, U, A, Yes, Always, FixedRange, 0, 1, U, 0, Computed, 0, AutoTlmDefault},
    {43, U, A, Yes, Always, FixedRange, 0, 1, U, 0, Given, 1, nullptr},    // stall protection
    {45, U, A, Yes, Always, FixedRange, 0, 17, U, 0, Given, 17, nullptr},  // SBUS channel (17 off)
    {45, U, 45, Sport, Always, FixedRange, 0, 28, U, 0, Given, 0, nullptr},
    {46, U, A, Yes, SineOff, PwmFrequency, 0, 0, U, 0, Computed, 0, PwmFreqLoDefault},
    {46, U, A, Yes, SineOff, PwmFrequencyHi, 0, 0, U, 0, Computed, 0, PwmFreqHiDefault},
    {N, U, A, Yes, Always, FixedRange, 0, 255, U, 0, None, 0, nullptr},   // Eep_Dummy_ID
    {N, U, A, Yes, Always, FixedRange, 0, 255, U, 0, None, 0, nullptr},   // Eep_FlashCounter_ID
    {A, U, A, Yes, Always, FixedRange, 0, 255, U, 0, None, 0, nullptr},   // voltage sense
    {A, U, A, Yes, Always, FixedRange, 0, 255, U, 0, None, 0, nullptr},   // current sense
    {A, U, A, Yes, Always, FixedRange, 0, 255, U, 0, None, 0, nullptr},   // LED capable 0
    {A, U, A, Yes, Always, FixedRange, 0, 255, U, 0, None, 0, nullptr},   // LED capable 1
    {A, U, A, Yes, Always, FixedRange, 0, 255, U, 0, None, 0, nullptr},   // LED capable 2
    {A, U, A, Yes, Always, FixedRange, 0, 255, U, 0, None, 0, nullptr},   // LED capable 3
    {44, U, A, Yes, Always, FixedRange, 0, 255, U, 0, None, 0, nullptr},  // PWM minimum
    {44, U, A, Yes, Always, FixedRange, 0, 255, U, 0, None, 0, nullptr},  // PWM maximum
    {45, U, A, Yes, Always, FixedRange, 0, 255, U, 0, None, 0, nullptr},  // SPORT capable
    {41, U, A, Yes, Always, FixedRange, 0, 255, U, 0, None, 0, nullptr},  // non-damped capable
    {A, U, A, Yes, Always, FixedRange, 0, 255, U, 0, Abort, 0, nullptr},  // layout
    {A, U, A, Yes, Always, FixedRange, 0, 255, U, 0, Abort, 0, nullptr},  // MCU
    {A, U, A, Yes, Always, FixedRange, 0, 255, U, 0, Abort, 0, nullptr},  // name
    {41, U, A, Yes, Always, FixedRange, 0, 255, U, 0, None, 0, nullptr},  // note array
}};

// An id at or past the table end falls back to the Eep_Invalid_ID row, which never exists and has
// no default, so a bad id reads as absent instead of indexing out of bounds.
const TParameterRule& RuleOf(TVorlekParameterID ID) {
    return ParameterRules[ID < VorlekParameterCount ? ID : Eep_Invalid_ID];
}

}  // namespace

// Member pointer to the parameter's storage: Byte for one-byte fields, Word for 16-bit ones,
// neither for ids without a numeric field.
struct TVorlek::TParameterField {
    uint8_t TVorlek::*Byte = nullptr;
    uint16_t TVorlek::*Word = nullptr;
};

// Maps an id to its storage member, so that Get and Set need no switch of their own. Ids that fall
// to the default case make GetParameterValue return NoParameterValue and SetParameterValue return
// false.
TVorlek::TParameterField TVorlek::ParameterField(TVorlekParameterID ID) {
    switch (ID) {
        case Eep_FW_Main_Revision_ID:
            return {&TVorlek::FEep_FW_Main_Revision};
        case Eep_FW_Sub_Revision_ID:
            return {&TVorlek::FEep_FW_Sub_Revision};
        case Eep_Layout_Revision_ID:
            return {&TVorlek::FEep_Layout_Revision};
        case Eep_Pgm_Direction_ID:
            return {&TVorlek::FEep_Pgm_Direction};
        case Eep_Pgm_Rampup_Pwr_ID:
            return {&TVorlek::FEep_Pgm_Rampup_Pwr};
        case Eep_Pgm_Pwm_Frequency_ID:
            return {&TVorlek::FEep_Pgm_Pwm_Frequency};
        case Eep_Pgm_Comm_Timing_ID:
            return {&TVorlek::FEep_Pgm_Comm_Timing};
        case Eep_Pgm_Demag_Comp_ID:
            return {&TVorlek::FEep_Pgm_Demag_Comp};
        case Eep_Pgm_Min_Throttle_ID:
            // The throttle values and the beacon delay are 16-bit, so the byte slot is nullptr and
            // the word slot is filled.
            return {nullptr, &TVorlek::FEep_Pgm_Min_Throttle};
        case Eep_Pgm_Center_Throttle_ID:
            return {nullptr, &TVorlek::FEep_Pgm_Center_Throttle};
        case Eep_Pgm_Max_Throttle_ID:
            return {nullptr, &TVorlek::FEep_Pgm_Max_Throttle};
        case Eep_Pgm_Enable_Throttle_Cal_ID:
            return {&TVorlek::FEep_Pgm_Enable_Throttle_Cal};
        case Eep_Pgm_Temp_Prot_ID:
            return {&TVorlek::FEep_Pgm_Temp_Prot};
        case Eep_Pgm_Volt_Prot_ID:
            return {&TVorlek::FEep_Pgm_Volt_Prot};
        case Eep_Pgm_Curr_Prot_ID:
            return {&TVorlek::FEep_Pgm_Curr_Prot};
        case Eep_Pgm_Enable_Power_Prot_ID:
            return {&TVorlek::FEep_Pgm_Enable_Power_Prot};
        case Eep_Pgm_Brake_On_Stop_ID:
            return {&TVorlek::FEep_Pgm_Brake_On_Stop};
        case Eep_Pgm_Beep_Strength_ID:
            return {&TVorlek::FEep_Pgm_Beep_Strength};
        case Eep_Pgm_Beacon_Strength_ID:
            return {&TVorlek::FEep_Pgm_Beacon_Strength};
        case Eep_Pgm_Beacon_Delay_ID:
            return {nullptr, &TVorlek::FEep_Pgm_Beacon_Delay};
        case Eep_Pgm_LED_Control_ID:
            return {&TVorlek::FEep_Pgm_LED_Control};
        case Eep_Pgm_Max_Acceleration_ID:
            return {&TVorlek::FEep_Pgm_Max_Acceleration};
        case Eep_Pgm_Nondamped_Mode_ID:
            return {&TVorlek::FEep_Pgm_Nondamped_Mode};
        case Eep_Pgm_Curr_Sense_Cal_ID:
            return {&TVorlek::FEep_Pgm_Curr_Sense_Cal};
        case Eep_Note_Config_ID:
            return {&TVorlek::FEep_Note_Config};
        case Eep_Pgm_Sine_Mode_ID:
            return {&TVorlek::FEep_Pgm_Sine_Mode};
        case Eep_Pgm_Auto_Tlm_Mode_ID:
            return {&TVorlek::FEep_Pgm_Auto_Tlm_Mode};
        case Eep_Pgm_Stall_Prot_ID:
            return {&TVorlek::FEep_Pgm_Stall_Prot};
        case Eep_Pgm_SBUS_Channel_ID:
            return {&TVorlek::FEep_Pgm_SBUS_Channel};
        case Eep_Pgm_SPORT_Physical_ID_ID:
            return {&TVorlek::FEep_Pgm_SPORT_Physical_ID};
        case Eep_Pgm_Pwm_Frequency_Lo_ID:
            return {&TVorlek::FEep_Pgm_Pwm_Frequency_Lo};
        case Eep_Pgm_Pwm_Frequency_Hi_ID:
            return {&TVorlek::FEep_Pgm_Pwm_Frequency_Hi};
        case Eep_Hw_Voltage_Sense_Capable_ID:
            return {&TVorlek::FEep_Hw_Voltage_Sense_Capable};
        case Eep_Hw_Current_Sense_Capable_ID:
            return {&TVorlek::FEep_Hw_Current_Sense_Capable};
        case Eep_Hw_LED_Capable_0_ID:
            return {&TVorlek::FEep_Hw_LED_Capable_0};
        case Eep_Hw_LED_Capable_1_ID:
            return {&TVorlek::FEep_Hw_LED_Capable_1};
        case Eep_Hw_LED_Capable_2_ID:
            return {&TVorlek::FEep_Hw_LED_Capable_2};
        case Eep_Hw_LED_Capable_3_ID:
            return {&TVorlek::FEep_Hw_LED_Capable_3};
        case Eep_Hw_Pwm_Freq_Min_ID:
            return {&TVorlek::FEep_Hw_Pwm_Freq_Min};
        case Eep_Hw_Pwm_Freq_Max_ID:
            return {&TVorlek::FEep_Hw_Pwm_Freq_Max};
        case Eep_SPORT_Capable_ID:
            return {&TVorlek::FEep_SPORT_Capable};
        case Eep_Nondamped_Capable_ID:
            return {&TVorlek::FEep_Nondamped_Capable};
        default:
            return {};  // no value of its own: 0, the dummy, the flash counter, texts
    }
}

// Half-open interval on the layout revision. Example: the single PWM frequency row runs from 0 to
// below 46, so layouts 46 and up carry only the low and high frequencies.
bool TVorlek::IsParameterExisting(TVorlekParameterID ID) const {
    const TParameterRule& Rule = RuleOf(ID);
    return FEep_Layout_Revision >= Rule.ExistsFrom && FEep_Layout_Revision < Rule.ExistsBelow;
}

// The two VK32 4-in-1 targets count as current sensing even when their byte is 0xFF. KS and Spedix
// targets never do: with 0xFF the first test fails, otherwise they are flagged as falsely enabled.
bool TVorlek::IsCurrentSensing() const {
    return IsShowCurrentProtOptionFake() ||
           (FEep_Hw_Current_Sense_Capable != NoHwValue && !IsCurrentProtectionFalselyHardEnabled());
}

// The layout must first reach HwFrom; the non-damped mode and SPORT rows start at 41 and 45, so
// older sections report them unsupported whatever the capability bytes say.
bool TVorlek::IsParameterHardEnabled(TVorlekParameterID ID) const {
    const TParameterRule& Rule = RuleOf(ID);
    if (FEep_Layout_Revision < Rule.HwFrom)
        return false;
    switch (Rule.Hw) {
        case Yes:
            return true;
        case VoltageSense:
            return FEep_Hw_Voltage_Sense_Capable != NoHwValue;
        case CurrentSense:
            return IsCurrentSensing();
        case LedChannels:
            return _HW_LED_Count() != 0;
        case Nondamped:
            return FEep_Nondamped_Capable == 1;
        case Sport:
            return FEep_SPORT_Capable == 1;
    }
    // Reached only for a value outside the listed enumerators.
    return false;
}

// Valid means the section carries the parameter and the board supports it; the enable rules and
// SetParameterValueOrDefault build on this.
bool TVorlek::IsParameterValid(TVorlekParameterID ID) const {
    return IsParameterExisting(ID) && IsParameterHardEnabled(ID);
}

// A section without a sine mode (layouts below 42) runs without sine modulation; its
// no-value marker must not lock the PWM frequency.
bool TVorlek::IsSineModeOff() const {
    return !IsParameterExisting(Eep_Pgm_Sine_Mode_ID) || FEep_Pgm_Sine_Mode == 0;
}

// Validity is checked first, so an enabled parameter is always valid; the rule then adds its
// dependency on another setting.
bool TVorlek::IsParameterEnabled(TVorlekParameterID ID) const {
    if (!IsParameterValid(ID))
        return false;
    switch (RuleOf(ID).Enabled) {
        case Always:
            return true;
        case SineOff:
            return IsSineModeOff();
        case Bidirectional:
            return FEep_Pgm_Direction >= Bidirectional3DDirection;
        case NotBidirectional:
            return FEep_Pgm_Direction < Bidirectional3DDirection;
        case TempProt:
            return !FIsMissingTempProt;
        case Beacon:
            return FEep_Pgm_Beacon_Strength != 0;
    }
    return false;
}

// The hardware limits are used only when IsProgrammablePwmFreqMinMaxCapable accepts them;
// otherwise the fixed 16 .. 48.
void TVorlek::GetPwmFrequencyRange(uint16_t& Min, uint16_t& Max) const {
    if (IsProgrammablePwmFreqMinMaxCapable()) {
        Min = FEep_Hw_Pwm_Freq_Min;
        Max = FEep_Hw_Pwm_Freq_Max;
    } else {
        Min = FixedPwmFreqMin;
        Max = FixedPwmFreqMax;
    }
}

// Fills both bounds according to the row's range rule. Example: direction is 1 .. 4 below layout
// 42 and 1 .. 6 from 42; brake force is 0 .. 100 with programmable brake force, else an on/off 0
// .. 1.
void TVorlek::GetParameterMinMaxRange(TVorlekParameterID ID, uint16_t& Min, uint16_t& Max) const {
    const TParameterRule& Rule = RuleOf(ID);
    switch (Rule.Range) {
        case FixedRange:
            Min = Rule.Min;
            // A MaxRaisedFrom of 256 keeps the row's own maximum on every layout.
            Max = FEep_Layout_Revision >= Rule.MaxRaisedFrom ? Rule.RaisedMax : Rule.Max;
            return;
        case BrakeForce:
            Min = 0;
            Max = IsProgrammableBrakeForceCapable() ? 100 : 1;
            return;
        case PwmFrequency:
            GetPwmFrequencyRange(Min, Max);
            return;
        case PwmFrequencyHi:
            GetPwmFrequencyRange(Min, Max);
            if (IsPwmFreqHiByRPMcapable())
                ++Max;  // the extra top value: follow the RPM
            return;
    }
}

// Each of these helpers recomputes the whole range and returns one bound.
uint16_t TVorlek::GetParameterMin(TVorlekParameterID ID) const {
    uint16_t Min = 0, Max = 0;
    GetParameterMinMaxRange(ID, Min, Max);
    return Min;
}

uint16_t TVorlek::GetParameterMax(TVorlekParameterID ID) const {
    uint16_t Min = 0, Max = 0;
    GetParameterMinMaxRange(ID, Min, Max);
    return Max;
}

// Both bounds are inclusive.
bool TVorlek::IsParameterValueInRange(TVorlekParameterID ID, uint16_t Value) const {
    uint16_t Min = 0, Max = 0;
    GetParameterMinMaxRange(ID, Min, Max);
    return Min <= Value && Value <= Max;
}

// A target's own default may lie outside the range the program offers (96 kHz where the
// bootloader leaves only 16 .. 48): it stays as it is, so that reading such an ESC keeps its
// value instead of rewriting it.
uint16_t TVorlek::GetParameterValueDefault(TVorlekParameterID ID) const {
    // Text and array ids throw EAbort before the existence check, so asking for their default
    // raises the exception on every section.
    const TParameterRule& Rule = RuleOf(ID);
    if (Rule.Default == Abort)
        throw EAbort();
    // Missing parameters and None rows give NoParameterValue, which SetParameterValue writes to a
    // one-byte field as 0xFF.
    if (!IsParameterExisting(ID) || Rule.Default == None)
        return NoParameterValue;
    // Computed defaults are int32 and are narrowed to 16 bits here.
    return static_cast<uint16_t>(Rule.Default == Given ? Rule.DefaultValue
                                                       : Rule.DefaultFunc(*this));
}

bool TVorlek::IsParameterValueDefault(TVorlekParameterID ID) const {
    if (ID == Eep_Name_ID)
        return _Eep_Name().isEmpty();
    if (ID == Eep_Note_Array_ID)
        return FEep_Note_Array == DEFAULT32_Eep_Note_Array;
    // A parameter the section does not carry has neither value nor default; its one-byte field
    // holds the no-value byte 0xFF, which must not count as a changed value.
    if (!IsParameterExisting(ID))
        return true;
    // For an existing id with a None default the comparison is against 0xFFFF, which a one-byte
    // field never holds, so such an id counts as changed.
    return GetParameterValue(ID) == GetParameterValueDefault(ID);
}

// On the two VK32 4-in-1 targets with unset LED bytes, channels 0 .. 3 read as red, green, blue
// and off, whatever the stored bytes hold.
uint16_t TVorlek::GetParameterValue(TVorlekParameterID ID) const {
    if (ID >= Eep_Hw_LED_Capable_0_ID && ID <= Eep_Hw_LED_Capable_3_ID && IsShowLEDOptionFake()) {
        constexpr std::array<TLedColor, 4> FakeLeds = {_LedRed, _LedGreen, _LedBlue, _LedOff};
        return FakeLeds[ID - Eep_Hw_LED_Capable_0_ID];
    }
    // Reads through the member pointer; ids without a field give NoParameterValue.
    const TParameterField Field = ParameterField(ID);
    if (Field.Byte)
        return this->*Field.Byte;
    if (Field.Word)
        return this->*Field.Word;
    return NoParameterValue;
}

// Returns false without a change for ids without a field; otherwise stores the value and returns
// true, with no range check.
bool TVorlek::SetParameterValue(TVorlekParameterID ID, uint16_t Value) {
    const TParameterField Field = ParameterField(ID);
    if (!Field.Byte && !Field.Word)
        return false;
    // Without programmable brake force only on/off exists, so any non-zero value becomes the
    // maximum 1. Example: 60 is stored as 1.
    if (ID == Eep_Pgm_Brake_On_Stop_ID && !IsProgrammableBrakeForceCapable() && Value != 0) {
        Value = GetParameterMax(ID);
    }
    if (Field.Word) {
        this->*Field.Word = Value;
    } else {
        // Only the low byte is kept: 300 becomes 44 and NoParameterValue becomes 0xFF.
        this->*Field.Byte = static_cast<uint8_t>(Value & 0xFF);
    }
    return true;
}

// Can throw EAbort for text ids, through GetParameterValueDefault.
bool TVorlek::SetParameterValueToDefault(TVorlekParameterID ID) {
    return SetParameterValue(ID, GetParameterValueDefault(ID));
}

// A value is kept only when the parameter is valid and the value lies inside the range; anything
// else is replaced by the default. A valid parameter that its enable rule switches off still keeps
// its value.
bool TVorlek::SetParameterValueOrDefault(TVorlekParameterID ID, uint16_t Value) {
    if (IsParameterValid(ID) && IsParameterValueInRange(ID, Value)) {
        return SetParameterValue(ID, Value);
    }
    return SetParameterValueToDefault(ID);
}

// Counts channels whose colour byte is 1 .. 254; 0 and 0xFF mean no LED. The reads go through
// GetParameterValue, so the VK32 substitute colours are counted too.
uint8_t TVorlek::_HW_LED_Count() const {
    uint8_t Count = 0;
    for (int Id = Eep_Hw_LED_Capable_0_ID; Id <= Eep_Hw_LED_Capable_3_ID; ++Id) {
        const uint16_t Colour = GetParameterValue(static_cast<TVorlekParameterID>(Id));
        if (Colour >= 1 && Colour <= 254)
            ++Count;
    }
    return Count;
}

// The substitute applies only to the two VK32 4-in-1 targets and only when all four LED bytes are
// 0 or all are 0xFF; a mix keeps the stored bytes.
bool TVorlek::IsShowLEDOptionFake() const {
    if (!LayoutIsOneOf(*this, {IFlightVK32_4IN1, GEPRCVK32_4IN1}))
        return false;
    const std::array<uint8_t, 4> Leds = {FEep_Hw_LED_Capable_0, FEep_Hw_LED_Capable_1,
                                         FEep_Hw_LED_Capable_2, FEep_Hw_LED_Capable_3};
    const auto AllAre = [&Leds](uint8_t B) {
        return std::all_of(Leds.begin(), Leds.end(), [B](uint8_t L) { return L == B; });
    };
    return AllAre(0) || AllAre(NoHwValue);
}

// Lets IsCurrentSensing offer current protection on these two targets although their hardware byte
// says no sense.
bool TVorlek::IsShowCurrentProtOptionFake() const {
    return LayoutIsOneOf(*this, {IFlightVK32_4IN1, GEPRCVK32_4IN1}) &&
           FEep_Hw_Current_Sense_Capable == NoHwValue;
}

bool TVorlek::IsNeedAdaptHw_Current_Sense_Capable() const {
    return LayoutIsOneOf(*this, {KSVorlek32_30A, SpedixGS30A});
}

// True for the KS and Spedix targets whenever their sense byte is set, which makes
// IsCurrentSensing give false for them.
bool TVorlek::IsCurrentProtectionFalselyHardEnabled() const {
    return FEep_Hw_Current_Sense_Capable != NoHwValue && IsNeedAdaptHw_Current_Sense_Capable();
}

// Only FrESC_80A changes a colour: red and blue are swapped, and every other colour, and every
// colour on any other target, is returned unchanged. Both LED methods below apply it before
// looking for the channel.
TLedColor TVorlek::FixedHw_LED_Capable_Value(TLedColor LedCol) const {
    if (FESC_Layout_Org_Str != FrESC80A)
        return LedCol;  // its red and blue are wired swapped
    if (LedCol == _LedRed)
        return _LedBlue;
    if (LedCol == _LedBlue)
        return _LedRed;
    return LedCol;
}

// From layout 41 brake force follows the non-damped hardware rule, so the capability byte must be
// 1. Below 41 every target except the two listed has it.
bool TVorlek::IsProgrammableBrakeForceCapable() const {
    if (FEep_Layout_Revision >= 41)
        return IsParameterHardEnabled(Eep_Pgm_Nondamped_Mode_ID);
    return !LayoutIsOneOf(*this, {GemfanMaverick, BlarmHK6530});
}

// All of these must hold: both limit ids exist (layout 44 on), neither byte is 0 or 0xFF, the
// maximum is strictly above the minimum, and the bootloader revision is unknown or at least 107.
// Example: limits 16 and 16 fail, so the fixed 16 .. 48 is used.
bool TVorlek::IsProgrammablePwmFreqMinMaxCapable() const {
    const auto Given = [](uint8_t B) { return B != 0 && B != NoHwValue; };
    return IsParameterExisting(Eep_Hw_Pwm_Freq_Min_ID) &&
           IsParameterExisting(Eep_Hw_Pwm_Freq_Max_ID) && Given(FEep_Hw_Pwm_Freq_Min) &&
           Given(FEep_Hw_Pwm_Freq_Max) && FEep_Hw_Pwm_Freq_Max > FEep_Hw_Pwm_Freq_Min &&
           (FBootloaderRev == 0 || FBootloaderRev >= PwmFreqMinMaxBootloaderRev);
}

bool TVorlek::IsPwmFreqHiByRPMcapable() const {
    return FEep_Layout_Revision >= PwmFreqHiByRPMLayout;
}

// The maximum already includes the extra top value, so equality means "follow the RPM".
bool TVorlek::IsPwmFreqHiByRPM() const {
    return IsPwmFreqHiByRPMcapable() && GetParameterValue(Eep_Pgm_Pwm_Frequency_Hi_ID) ==
                                            GetParameterMax(Eep_Pgm_Pwm_Frequency_Hi_ID);
}

// Returns false below layout 48; otherwise writes that extra top value, and the write succeeds
// because the high frequency has a field.
bool TVorlek::SetPwmFreqHiByRPM() {
    if (!IsPwmFreqHiByRPMcapable())
        return false;
    return SetParameterValue(Eep_Pgm_Pwm_Frequency_Hi_ID,
                             GetParameterMax(Eep_Pgm_Pwm_Frequency_Hi_ID));
}

namespace {

constexpr int LedChannelCount = 4;

// Returns the first channel, 0 .. 3, whose reported colour matches; if two channels share a
// colour, the lower one wins, and -1 means no channel has it.
int LedChannelOf(const TVorlek& V, TLedColor Colour) {
    for (int Channel = 0; Channel < LedChannelCount; ++Channel) {
        const auto Id = static_cast<TVorlekParameterID>(Eep_Hw_LED_Capable_0_ID + Channel);
        if (V.GetParameterValue(Id) == Colour)
            return Channel;
    }
    return -1;
}

}  // namespace

// Each channel owns a two-bit group in the LED control byte, shifted by twice the channel number;
// the LED counts as on only when every bit of LedChannelOnBits is set in that group.
bool TVorlek::IsLED_On(TLedColor aLedCol) const {
    if (!IsParameterValid(Eep_Pgm_LED_Control_ID))
        return false;
    const int Channel = LedChannelOf(*this, FixedHw_LED_Capable_Value(aLedCol));
    if (Channel < 0)
        return false;
    const uint8_t Bits = LedChannelOnBits << (2 * Channel);
    return (FEep_Pgm_LED_Control & Bits) == Bits;
}

// Fails when the control parameter is not valid or no channel carries the colour. With Simulate it
// stops after these checks and writes nothing.
bool TVorlek::SetLED_On(TLedColor aLedCol, bool SetOn, bool Simulate) {
    if (!IsParameterValid(Eep_Pgm_LED_Control_ID))
        return false;
    const int Channel = LedChannelOf(*this, FixedHw_LED_Capable_Value(aLedCol));
    if (Channel < 0)
        return false;
    if (Simulate)
        return true;
    const uint8_t Bits = LedChannelOnBits << (2 * Channel);
    // Sets or clears only this channel's bits; the other channels' bits keep their values.
    const uint8_t Control = SetOn ? (FEep_Pgm_LED_Control | Bits) : (FEep_Pgm_LED_Control & ~Bits);
    SetParameterValue(Eep_Pgm_LED_Control_ID, Control);
    // Reads the byte back, so the result tells whether the LED now shows the requested state.
    return IsLED_On(aLedCol) == SetOn;
}
