/*
 * Maps every setting id to its key name, its byte offset and size in the setup section, and its
 * display label, through one constexpr row table indexed directly by id. A compile-time check
 * proves that row i carries id i, which is what lets InfoOf index without searching; InfoOf also
 * folds any id past the last one onto row 0. The four getters each read one column through InfoOf,
 * while FindParameterByName walks the name column in row order. Mode and input-protocol names come
 * from small fixed arrays, and an out-of-range value is sent to a fallback entry.
 */
#include "foundation/tables/parameter_table.h"

#include "foundation/util/string_format.h"

#include <algorithm>

namespace {

// The language unit's parameter labels.
constexpr char _rsInvalid[] = "Invalid";
// Labels are display text only, converted with fromUtf8 in GetParameterLabel; they may differ from
// the setting they name (the beep strength is labelled as a volume), and they never take part in
// name lookups.
constexpr char _rsMain_Revision[] = "Main Revision";
constexpr char _rsSub_Revision[] = "Sub Revision";
constexpr char _rsEeprom_Layout_Revision[] = "Eeprom Layout Revision";
constexpr char _rsMotor_Direction[] = "Motor Direction";
constexpr char _rsRampup_Power[] = "Rampup Power";
constexpr char _rsPWM_Frequency[] = "PWM Frequency";
constexpr char _rsMotor_Timing[] = "Motor Timing";
constexpr char _rsDemag_Compensation[] = "Demag Compensation";
constexpr char _rsMinimum_Throttle[] = "Minimum Throttle";
constexpr char _rsCenter_Throttle[] = "Center Throttle";
constexpr char _rsMaximum_Throttle[] = "Maximum Throttle";
constexpr char _rsThrottle_Cal_Enable[] = "Throttle Cal Enable";
constexpr char _rsTemperature_Protection[] = "Temperature Protection";
constexpr char _rsLow_Voltage_Protection[] = "Low Voltage Protection";
constexpr char _rsCurrent_Protection[] = "Current Protection";
constexpr char _rsLow_RPM_Power_Protect[] = "Low RPM Power Protect";
constexpr char _rsBrake_on_Stop[] = "Brake On Stop";
constexpr char _rsBeep_Strength[] = "Startup Beep Volume";
constexpr char _rsBeacon_Strength[] = "Beacon/Signal Volume";
constexpr char _rsBeacon_Delay[] = "Beacon Delay";
constexpr char _rsLED_Control[] = "LED Control";
constexpr char _rsMaximum_Acceleration[] = "Maximum Acceleration";
constexpr char _rsNondamped_Mode[] = "Non Damped Mode";
constexpr char _rsCurr_Sense_Cal[] = "Current Sense Calibration";
constexpr char _rsEep_Note_Config[] = "Music Note Config";
constexpr char _rsEep_Pgm_Sine_Mode[] = "Sine Modulation Mode";
constexpr char _rsEep_Pgm_Auto_Tlm_Mode[] = "Auto Telemetry";
constexpr char _rsEep_Pgm_Stall_Prot[] = "Stall Protection";
constexpr char _rsSBUS_Channel[] = "SBUS Channel";
constexpr char _rsSPORT_Physical_ID[] = "S.PORT Physical ID";
constexpr char _rsPWM_Frequency_Lo[] = "PWM Frequency Low";
constexpr char _rsPwm_Frequency_Hi[] = "PWM Frequency High";
constexpr char _rsDummy[] = "Dummy";
constexpr char _rsFlashCounter[] = "FlashCounter";
constexpr char _rsVoltage_Sense_Capable[] = "Voltage Sense Capable";
constexpr char _rsCurrent_Sense_Capable[] = "Current Sense Capable";
constexpr char _rsLED_Capable_0[] = "LED Capable_0";
constexpr char _rsLED_Capable_1[] = "LED Capable_1";
constexpr char _rsLED_Capable_2[] = "LED Capable_2";
constexpr char _rsLED_Capable_3[] = "LED Capable_3";
constexpr char _rsPwm_Freq_Min_Capable[] = "PWM Freq Min Capable";
constexpr char _rsPwm_Freq_Max_Capable[] = "PWM Freq Max Capable";
constexpr char _rsSPORT_Capable[] = "S.PORT Capable";
constexpr char _rsNondamped_Capable[] = "Non-damped Capable";
constexpr char _rsESC_Layout[] = "ESC Layout";
constexpr char _rsESC_MCU[] = "ESC MCU";
constexpr char _rsName[] = "Name";
constexpr char _rsEep_Note_Array[] = "Startup Music Data";

// One setting's row. Offset is the first byte in the 192-byte setup section, or ParameterNotStored
// for row 0, and Size is the byte count from there: Eep_Pgm_Min_Throttle_ID at 8 with size 2
// covers bytes 8 and 9, and Eep_Note_Array_ID at 144 with size 48 ends at byte 191, the section's
// last. Name is the key FindParameterByName matches and need not spell the enum, e.g. id 9's key
// is Eep_Pgm_Ppm_Min_Throttle.
struct TParameterInfo {
    TVorlekParameterID ID;
    const char* Name;
    uint8_t Offset;
    uint8_t Size;
    const char* Label;
};

// Eep_Pgm_Pwm_Frequency_ID and Eep_Pgm_Pwm_Frequency_Lo_ID share offset 5 on purpose: the
// layout revision decides which of the two a section carries.
// clang-format off
constexpr std::array<TParameterInfo, VorlekParameterCount> ParameterInfos = {{
    {Eep_Invalid_ID,                  "Eep_Invalid",                  ParameterNotStored, 1, _rsInvalid},
    {Eep_FW_Main_Revision_ID,         "Eep_FW_Main_Revision",          0,  1, _rsMain_Revision},
    {Eep_FW_Sub_Revision_ID,          "Eep_FW_Sub_Revision",           1,  1, _rsSub_Revision},
    {Eep_Layout_Revision_ID,          "Eep_Layout_Revision",           2,  1, _rsEeprom_Layout_Revision},
    {Eep_Pgm_Direction_ID,            "Eep_Pgm_Direction",             3,  1, _rsMotor_Direction},
    {Eep_Pgm_Rampup_Pwr_ID,           "Eep_Pgm_Rampup_Pwr",            4,  1, _rsRampup_Power},
    {Eep_Pgm_Pwm_Frequency_ID,        "Eep_Pgm_Pwm_Freq",              5,  1, _rsPWM_Frequency},
    {Eep_Pgm_Comm_Timing_ID,          "Eep_Pgm_Comm_Timing",           6,  1, _rsMotor_Timing},
    {Eep_Pgm_Demag_Comp_ID,           "Eep_Pgm_Demag_Comp",            7,  1, _rsDemag_Compensation},
    {Eep_Pgm_Min_Throttle_ID,         "Eep_Pgm_Ppm_Min_Throttle",      8,  2, _rsMinimum_Throttle},
    {Eep_Pgm_Center_Throttle_ID,      "Eep_Pgm_Ppm_Center_Throttle",  10,  2, _rsCenter_Throttle},
    {Eep_Pgm_Max_Throttle_ID,         "Eep_Pgm_Ppm_Max_Throttle",     12,  2, _rsMaximum_Throttle},
    {Eep_Pgm_Enable_Throttle_Cal_ID,  "Eep_Pgm_Enable_Throttle_Cal",  14,  1, _rsThrottle_Cal_Enable},
    {Eep_Pgm_Temp_Prot_ID,            "Eep_Pgm_Temp_Prot_Enable",     15,  1, _rsTemperature_Protection},
    {Eep_Pgm_Volt_Prot_ID,            "Eep_Pgm_Volt_Prot",            16,  1, _rsLow_Voltage_Protection},
    {Eep_Pgm_Curr_Prot_ID,            "Eep_Pgm_Curr_Prot",            17,  1, _rsCurrent_Protection},
    {Eep_Pgm_Enable_Power_Prot_ID,    "Eep_Pgm_Enable_Power_Prot",    18,  1, _rsLow_RPM_Power_Protect},
    {Eep_Pgm_Brake_On_Stop_ID,        "Eep_Pgm_Brake_On_Stop",        19,  1, _rsBrake_on_Stop},
    {Eep_Pgm_Beep_Strength_ID,        "Eep_Pgm_Beep_Strength",        20,  1, _rsBeep_Strength},
    {Eep_Pgm_Beacon_Strength_ID,      "Eep_Pgm_Beacon_Strength",      21,  1, _rsBeacon_Strength},
    {Eep_Pgm_Beacon_Delay_ID,         "Eep_Pgm_Beacon_Delay",         22,  2, _rsBeacon_Delay},
    {Eep_Pgm_LED_Control_ID,          "Eep_Pgm_LED_Control",          24,  1, _rsLED_Control},
    {Eep_Pgm_Max_Acceleration_ID,     "Eep_Pgm_Max_Acceleration",     25,  1, _rsMaximum_Acceleration},
    {Eep_Pgm_Nondamped_Mode_ID,       "Eep_Pgm_Nondamped_Mode",       26,  1, _rsNondamped_Mode},
    {Eep_Pgm_Curr_Sense_Cal_ID,       "Eep_Pgm_Curr_Sense_Cal",       27,  1, _rsCurr_Sense_Cal},
    {Eep_Note_Config_ID,              "Eep_Note_Config",              28,  1, _rsEep_Note_Config},
    {Eep_Pgm_Sine_Mode_ID,            "Eep_Pgm_Sine_Mode",            29,  1, _rsEep_Pgm_Sine_Mode},
    {Eep_Pgm_Auto_Tlm_Mode_ID,        "Eep_Pgm_Auto_Tlm_Mode",        30,  1, _rsEep_Pgm_Auto_Tlm_Mode},
    {Eep_Pgm_Stall_Prot_ID,           "Eep_Pgm_Stall_Prot",           31,  1, _rsEep_Pgm_Stall_Prot},
    {Eep_Pgm_SBUS_Channel_ID,         "Eep_Pgm_SBUS_Channel",         32,  1, _rsSBUS_Channel},
    {Eep_Pgm_SPORT_Physical_ID_ID,    "Eep_Pgm_SPORT_Physical_ID",    33,  1, _rsSPORT_Physical_ID},
    {Eep_Pgm_Pwm_Frequency_Lo_ID,     "Eep_Pgm_Pwm_Frequency_Lo",      5,  1, _rsPWM_Frequency_Lo},
    {Eep_Pgm_Pwm_Frequency_Hi_ID,     "Eep_Pgm_Pwm_Frequency_Hi",     34,  1, _rsPwm_Frequency_Hi},
    {Eep_Dummy_ID,                    "Eep_Dummy",                    35,  1, _rsDummy},
    {Eep_FlashCounter_ID,             "Eep_FlashCounter",             47,  1, _rsFlashCounter},
    {Eep_Hw_Voltage_Sense_Capable_ID, "Eep_Hw_Voltage_Sense_Capable", 48,  1, _rsVoltage_Sense_Capable},
    {Eep_Hw_Current_Sense_Capable_ID, "Eep_Hw_Current_Sense_Capable", 49,  1, _rsCurrent_Sense_Capable},
    {Eep_Hw_LED_Capable_0_ID,         "Eep_Hw_LED_Capable_0",         50,  1, _rsLED_Capable_0},
    {Eep_Hw_LED_Capable_1_ID,         "Eep_Hw_LED_Capable_1",         51,  1, _rsLED_Capable_1},
    {Eep_Hw_LED_Capable_2_ID,         "Eep_Hw_LED_Capable_2",         52,  1, _rsLED_Capable_2},
    {Eep_Hw_LED_Capable_3_ID,         "Eep_Hw_LED_Capable_3",         53,  1, _rsLED_Capable_3},
    {Eep_Hw_Pwm_Freq_Min_ID,          "Eep_Hw_Pwm_Freq_Min",          54,  1, _rsPwm_Freq_Min_Capable},
    {Eep_Hw_Pwm_Freq_Max_ID,          "Eep_Hw_Pwm_Freq_Max",          55,  1, _rsPwm_Freq_Max_Capable},
    {Eep_SPORT_Capable_ID,            "Eep_SPORT_Capable",            62,  1, _rsSPORT_Capable},
    {Eep_Nondamped_Capable_ID,        "Eep_Nondamped_Capable",        63,  1, _rsNondamped_Capable},
    {Eep_ESC_Layout_ID,               "Eep_ESC_Layout",               64, 16, _rsESC_Layout},
    {Eep_ESC_MCU_ID,                  "Eep_ESC_MCU",                  96, 16, _rsESC_MCU},
    {Eep_Name_ID,                     "Eep_Name",                    128, 16, _rsName},
    {Eep_Note_Array_ID,               "Eep_Note_Array",              144, 48, _rsEep_Note_Array},
}};
// clang-format on

constexpr bool RowsFollowTheIds() {
    // Checks all 49 rows and fails at the first whose ID differs from its position; it is
    // evaluated by the static_assert below.
    for (int i = 0; i < VorlekParameterCount; ++i) {
        if (ParameterInfos[i].ID != i) {
            return false;
        }
    }
    return true;
}
// Inserting or reordering a row breaks the build instead of InfoOf: adding a row ahead of
// Eep_Pgm_Direction_ID would move that row to index 5 while its ID stays 4.
static_assert(RowsFollowTheIds(), "a parameter row is out of place");

// Direct index by id, valid because of the check above. TVorlekParameterID is one byte, so values
// 49..255 can reach here; they get row 0, which reads as name Eep_Invalid, label Invalid, offset
// 255 and size 1, so id 60 gives offset 255.
const TParameterInfo& InfoOf(TVorlekParameterID ID) {
    return ID <= LastVorlekParameterID ? ParameterInfos[ID] : ParameterInfos[Eep_Invalid_ID];
}

}  // namespace

// Key names are plain ASCII, so Latin-1 conversion keeps them exactly.
QString GetParameterName(TVorlekParameterID ID) {
    return QString::fromLatin1(InfoOf(ID).Name);
}

QString GetParameterLabel(TVorlekParameterID ID) {
    return QString::fromUtf8(InfoOf(ID).Label);
}

// Callers must test the result against ParameterNotStored before using it as a section index,
// since row 0 and every out-of-range id return 255, past the section's 192 bytes.
uint8_t GetParameterOffset(TVorlekParameterID ID) {
    return InfoOf(ID).Offset;
}

// Offset plus size gives the end of the setting's bytes; for a 16-byte field such as Eep_Name_ID,
// 128 + 16 = 144, where Eep_Note_Array_ID begins.
uint8_t GetParameterSize(TVorlekParameterID ID) {
    return InfoOf(ID).Size;
}

// A linear scan in row order, so the first matching row wins. Row 0 is named Eep_Invalid, so
// asking for that name returns Eep_Invalid_ID just as a miss does, and callers cannot tell the two
// apart.
TVorlekParameterID FindParameterByName(const QString& Name) {
    const auto Found = std::find_if(
        ParameterInfos.begin(), ParameterInfos.end(),
        [&](const TParameterInfo& P) { return SameTextAscii(Name, QString::fromLatin1(P.Name)); });
    return Found == ParameterInfos.end() ? Eep_Invalid_ID : Found->ID;
}

// ModeNames is laid out so that _INVALID_MODE, 3, indexes its own INVALID entry; the bound check
// sends values 4..255 to that same entry.
QString GetModeName(TESCMode Mode) {
    static constexpr std::array<const char*, 4> ModeNames = {"Main", "Tail", "Multi", "INVALID"};
    return QString::fromLatin1(Mode < ModeNames.size() ? ModeNames[Mode]
                                                       : ModeNames[_INVALID_MODE]);
}

// The bound check sends bytes 8..255 to index 0, so both 0 and, say, 9 read as Unknown, while 5
// reads as DShot.
QString InputProtocolName(uint8_t Protocol) {
    return QString::fromLatin1(sInputProtocols[Protocol < sInputProtocols.size() ? Protocol : 0]);
}
