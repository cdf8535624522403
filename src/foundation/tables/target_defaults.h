#pragma once

// Per-target defaults: a few settings whose factory value depends on the ESC model. The settings
// object looks its layout name up here when it proposes defaults.

#include <QString>

#include <cstdint>
#include <vector>

// In every value column: the target has no default of its own.
inline constexpr uint16_t NoTargetDefault = 0xFFFF;
// Temp_Prot_Def of hardware without temperature protection (its default is then 0).
inline constexpr uint16_t NoTempProtHardwareMark = 256;

struct TESCDefault {
    QString ESC_Layout;
    uint16_t Pwm_Freq_Def;
    uint16_t Pwm_Freq_Lo_Def;
    uint16_t Pwm_Freq_Hi_Def;
    uint16_t Comm_Tim_Def;
    uint16_t Temp_Prot_Def;
};

using TParamDefaults = std::vector<TESCDefault>;

// Shared by every settings object; empty until the firmware catalogue fills it from its file or
// with BuildTargetDefaults. GUI thread only.
extern TParamDefaults ParamDefaults;

// Index of the row whose layout equals Layout exactly (case-sensitive); -1 when there is none.
int FindTargetDefaults(const QString& Layout);
// Appends a row unless the layout has one already (then nothing changes and the result is false).
bool AddTargetDefaults(const QString& Layout, uint16_t PwmFreq, uint16_t PwmFreqLo,
                       uint16_t PwmFreqHi, uint16_t CommTim, uint16_t TempProt);
// Replaces the table with the built-in rows.
void BuildTargetDefaults();
