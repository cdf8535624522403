#pragma once

// The fixed facts about every ESC setting: its id, its name (also its key in setup files and
// the name of its form controls), where it lives in the 192-byte setup section and the label the
// user sees. Also the ESC modes and the input-protocol names.

#include <QString>

#include <array>
#include <cstdint>

enum TVorlekParameterID : uint8_t {
    Eep_Invalid_ID = 0,
    Eep_FW_Main_Revision_ID = 1,
    Eep_FW_Sub_Revision_ID = 2,
    Eep_Layout_Revision_ID = 3,
    Eep_Pgm_Direction_ID = 4,
    Eep_Pgm_Rampup_Pwr_ID = 5,
    Eep_Pgm_Pwm_Frequency_ID = 6,
    Eep_Pgm_Comm_Timing_ID = 7,
    Eep_Pgm_Demag_Comp_ID = 8,
    Eep_Pgm_Min_Throttle_ID = 9,
    Eep_Pgm_Center_Throttle_ID = 10,
    Eep_Pgm_Max_Throttle_ID = 11,
    Eep_Pgm_Enable_Throttle_Cal_ID = 12,
    Eep_Pgm_Temp_Prot_ID = 13,
    Eep_Pgm_Volt_Prot_ID = 14,
    Eep_Pgm_Curr_Prot_ID = 15,
    Eep_Pgm_Enable_Power_Prot_ID = 16,
    Eep_Pgm_Brake_On_Stop_ID = 17,
    Eep_Pgm_Beep_Strength_ID = 18,
    Eep_Pgm_Beacon_Strength_ID = 19,
    Eep_Pgm_Beacon_Delay_ID = 20,
    Eep_Pgm_LED_Control_ID = 21,
    Eep_Pgm_Max_Acceleration_ID = 22,
    Eep_Pgm_Nondamped_Mode_ID = 23,
    Eep_Pgm_Curr_Sense_Cal_ID = 24,
    Eep_Note_Config_ID = 25,
    Eep_Pgm_Sine_Mode_ID = 26,
    Eep_Pgm_Auto_Tlm_Mode_ID = 27,
    Eep_Pgm_Stall_Prot_ID = 28,
    Eep_Pgm_SBUS_Channel_ID = 29,
    Eep_Pgm_SPORT_Physical_ID_ID = 30,
    Eep_Pgm_Pwm_Frequency_Lo_ID = 31,
    Eep_Pgm_Pwm_Frequency_Hi_ID = 32,
    Eep_Dummy_ID = 33,
    Eep_FlashCounter_ID = 34,
    Eep_Hw_Voltage_Sense_Capable_ID = 35,
    Eep_Hw_Current_Sense_Capable_ID = 36,
    Eep_Hw_LED_Capable_0_ID = 37,
    Eep_Hw_LED_Capable_1_ID = 38,
    Eep_Hw_LED_Capable_2_ID = 39,
    Eep_Hw_LED_Capable_3_ID = 40,
    Eep_Hw_Pwm_Freq_Min_ID = 41,
    Eep_Hw_Pwm_Freq_Max_ID = 42,
    Eep_SPORT_Capable_ID = 43,
    Eep_Nondamped_Capable_ID = 44,
    Eep_ESC_Layout_ID = 45,
    Eep_ESC_MCU_ID = 46,
    Eep_Name_ID = 47,
    Eep_Note_Array_ID = 48,
};

inline constexpr int VorlekParameterCount = 49;
inline constexpr TVorlekParameterID LastVorlekParameterID = Eep_Note_Array_ID;

// The offset of an id that has no place in the setup section.
inline constexpr uint8_t ParameterNotStored = 255;

// An id outside 0..48 is answered like Eep_Invalid_ID.
QString GetParameterName(TVorlekParameterID ID);
QString GetParameterLabel(TVorlekParameterID ID);
uint8_t GetParameterOffset(TVorlekParameterID ID);
// 1, 2 (16-bit value, little-endian in the section), 16 or 48.
uint8_t GetParameterSize(TVorlekParameterID ID);
// The first id whose name equals Name, ignoring the case of A-Z only; Eep_Invalid_ID for none.
TVorlekParameterID FindParameterByName(const QString& Name);

enum TESCMode : uint8_t { _MAIN = 0, _TAIL = 1, _MULTI = 2, _INVALID_MODE = 3 };

// "Main", "Tail", "Multi" or "INVALID"; an undefined value gives "INVALID".
QString GetModeName(TESCMode Mode);

// Indexed by the input-protocol byte the settings object reports for an ESC.
inline constexpr std::array<const char*, 8> sInputProtocols = {
    "Unknown", "PWM", "OneShot125", "OneShot42", "MultiShot", "DShot", "ProShot", "SBUS"};

// The name of an input-protocol byte; a byte without a protocol reads as "Unknown".
QString InputProtocolName(uint8_t Protocol);
