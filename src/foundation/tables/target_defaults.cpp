/*
 * Keeps per-layout default values for five settings: a constexpr list of 228 built-in layouts,
 * each pointing at one of 22 shared value sets, and the global vector ParamDefaults that lookups
 * actually search. BuildTargetDefaults empties the vector and copies every built-in row into it
 * through AddTargetDefaults, which refuses a layout already present, so the first row for a layout
 * wins. FindTargetDefaults is the exact, case-sensitive search both rely on. Nothing is found
 * until BuildTargetDefaults has run, and rerunning it discards any layouts added since.
 */
#include "foundation/tables/target_defaults.h"

#include <array>

// Shared, mutable state: empty at start, filled in built-in row order by BuildTargetDefaults and
// appended to by AddTargetDefaults. The indices FindTargetDefaults returns point into it.
TParamDefaults ParamDefaults;

namespace {

// One value set. Its field order is PwmFreq, PwmFreqLo, PwmFreqHi, CommTim, TempProt, the same
// order AddTargetDefaults takes, so the value-set braces below and the call in BuildTargetDefaults
// must keep that order or values land in the wrong setting.
struct TDefaultValues {
    uint16_t PwmFreq;
    uint16_t PwmFreqLo;
    uint16_t PwmFreqHi;
    uint16_t CommTim;
    uint16_t TempProt;
};

// A built-in row: the layout as a narrow string, turned into a QString with fromLatin1 only when
// BuildTargetDefaults copies it, plus its own copy of one of the G value sets.
struct TBuiltInDefault {
    const char* Layout;
    TDefaultValues Values;
};

// A short alias of NoTargetDefault so each value set reads as an aligned grid of five columns.
constexpr uint16_t None = NoTargetDefault;

// Most targets share one of these value sets.
// clang-format off
constexpr TDefaultValues G1  = {  48, None, None, None, None};
// Each set fills some columns and leaves the rest None; G2 sets only CommTim, to 0, while G4 adds
// PwmFreq 96 to that.
constexpr TDefaultValues G2  = {None, None, None,    0, None};
constexpr TDefaultValues G3  = {None, None, None, None,  256};
constexpr TDefaultValues G4  = {  96, None, None,    0, None};
constexpr TDefaultValues G5  = {  48, None, None, None,  256};
constexpr TDefaultValues G6  = {  96, None, None, None, None};
// G7 gives TempProt the value 0, which differs from leaving it None as G1 does; the two sets are
// otherwise equal.
constexpr TDefaultValues G7  = {  48, None, None, None,    0};
constexpr TDefaultValues G8  = {  48, None, None,    0, None};
// G9 and G19 are the only sets that give PwmFreqHi, and G19 alone gives PwmFreqLo while leaving
// PwmFreq as None.
constexpr TDefaultValues G9  = {  16, None,   24,    0, None};
constexpr TDefaultValues G10 = {  48, None, None, None,  140};
constexpr TDefaultValues G11 = {  96, None, None, None,  256};
constexpr TDefaultValues G12 = {None, None, None,    0,  120};
// G12 and G13 differ only in TempProt, 120 against 256; both set CommTim to 0.
constexpr TDefaultValues G13 = {None, None, None,    0,  256};
constexpr TDefaultValues G14 = {None, None, None, None,  120};
// G15 and G18 both give PwmFreq 128; G15 also sets CommTim to 0.
constexpr TDefaultValues G15 = { 128, None, None,    0, None};
constexpr TDefaultValues G16 = {None, None, None, None,  125};
// Sets G17 to G22 each serve a single layout in the table below (G17 only LeoGlider), so editing
// one changes just that target.
constexpr TDefaultValues G17 = {  24, None, None,    0, None};
constexpr TDefaultValues G18 = { 128, None, None, None, None};
constexpr TDefaultValues G19 = {None,   24,  129,    0,    0};
constexpr TDefaultValues G20 = {None, None, None, None,    0};
constexpr TDefaultValues G21 = {  24, None, None, None,  256};
constexpr TDefaultValues G22 = {  32, None, None,    0,  256};

// Near-twins such as RUSH_BLADE_SPORT / RUSH_BLADE-SPORT and Pro-Tronic / Pro-Tronik are
// different targets as the firmware names them.
constexpr std::array<TBuiltInDefault, 228> BuiltInTargetDefaults = {{
    {"AIKON_A01",                      G3},
    {"AIKON_AK32PRO_50A_4IN1_MINI_6S", G6},
    {"AIKON_AT_02",                    G3},
    {"AIKON_AT_03",                    G3},
    {"AIKON_AT_04",                    G3},
    {"AIKON_AT_05",                    G5},
    {"AIKON_G02",                      G1},
    {"Airbot_Wraith32_AT",             G3},
    {"AocodaRC_VK32_4IN1_40A",         G6},
    {"APEX_F4",                        G7},
    {"ATF4_01",                        G3},
    {"ATF4_02",                        G3},
    {"ATF4_04",                        G11},
    {"Axisflying_ESC",                 G1},
    {"BETAFPV_20A_AT",                 G3},
    {"BETAFPV-16A-32bit-V1_1",         G2},
    {"BETAFPV-16A-32bit-V2_0",         G2},
    {"C-80A-12S-4IN1",                 G2},
    {"CRATER_ESC",                     G2},
    {"DARWIN_F4_60",                   G1},
    {"DMD_ESC",                        G3},
    {"Dualsky_Summit_X_R523",          G2},
    {"Eagle32",                        G4},
    {"F4A_AIO",                        G1},
    {"FL1_Afterburner",                G4},
    {"FL1_F3",                         G8},
    {"FL1_Megabolt",                   G8},
    {"FL1_Megabolt_C",                 G4},
    {"FL1_Megabolt_D",                 G4},
    {"FL1_Megabolt_E",                 G4},
    {"Flycolor_Raptor_5",              G1},
    {"Flycolor_Raptor_5_G071",         G1},
    {"Flycolor_Raptor_5_RGB",          G1},
    {"Flycolor_X_Cross_2",             G1},
    {"Flycolor_X_Cross_VK_32",         G2},
    {"Flycolor_X_Cross_VK_32_35A",     G2},
    {"Flycolor_X_Cross_HV3_G071",      G9},
    {"Flycolor_X_Cross_HV3_G2",        G9},
    {"Flycolor_X-Cross_HV",            G9},
    {"Forward_F3_ESC",                 G1},
    {"FOXEER_Reaper_4IN1_65A_96",      G1},
    {"FOXEER_Reaper_F4_80A_128",       G5},
    {"FOXEER_Reaper_Mini_4IN1_45A_96", G1},
    {"FOXEER_Reaper_Mini_4IN1_60A_96", G1},
    {"FOXEER_Reaper4IN1_65A_128",      G1},
    {"FOXEER_Reaper4IN1_F4_65A_128",   G5},
    {"FOXEER_ReaperM4IN1_F4_45A_128",  G5},
    {"FOXEER_ReaperM4IN1_F4_60A_128",  G5},
    {"FOXEER_ReaperMini4IN1_45A_128",  G1},
    {"FOXEER_ReaperMini4IN1_60A_128",  G1},
    {"Furling32",                      G1},
    {"Furling32_4in1",                 G8},
    {"Furling32_4in1_B",               G4},
    {"Furling32_4in1_C",               G4},
    {"Furling32_4in1_E",               G4},
    {"Furling32_A",                    G8},
    {"Furling32_F4",                   G10},
    {"Furling32_Metal",                G1},
    {"Furling32_Metal_F4",             G7},
    {"Furling32_Mini",                 G1},
    {"Furling32_V2_C",                 G4},
    {"GEPRC_VK32_4IN1_96K",            G6},
    {"GEPRC_VK32_PRO_96K",             G6},
    {"GEPRC_F4_4in1_V1",               G1},
    {"GEPRC_G071_4IN1_96K",            G6},
    {"GetFPV",                         G1},
    {"HAKRC_30A",                      G2},
    {"HAKRC_35A",                      G2},
    {"HAKRC_45A",                      G12},
    {"HAKRC_603",                      G2},
    {"HAKRC_AT421",                    G5},
    {"HAKRC_VK32_40A_128K",            G3},
    {"HAKRC_E45A",                     G12},
    {"HAKRC_E50A",                     G12},
    {"HAKRC-40-K42",                   G3},
    {"HAKRC-60-K42",                   G3},
    {"Helsel_EKUAT",                   G2},
    {"Helsel_EKUAT_2",                 G1},
    {"Hobbywing_VK32_AT421",           G13},
    {"IFLIGHT_8S_Vorlek32_96K",        G6},
    {"iFlight_VK32_4IN1_96K",          G1},
    {"iFlight_VK32_Hybrid_96K",        G6},
    {"iFlight_VK32_PRO_96K",           G6},
    {"iFlight_VK32_PRO_V2_96K",        G6},
    {"IFLIGHT_BLITZ_G071_01",          G1},
    {"IFLIGHT_BLITZ_G4",               G1},
    {"IFLIGHT_G071_4IN1_96K",          G6},
    {"IFLIGHT_G071_8S_96K",            G6},
    {"IFLIGHT_G071_PRO_96K",           G6},
    {"IFLIGHT_X-CLASS_12S",            G2},
    {"IFLIGHT_X-CLASS_12S_96K",        G4},
    {"JHEMCU_ESC32",                   G5},
    {"Jhemcu_G071_ESC",                G1},
    {"Kakute_AIO",                     G1},
    {"LeoGlider",                      G17},
    {"LHRC_Fixed_Wing",                G14},
    {"LHRC_Fixed_Wing_GD230",          G14},
    {"Lumenier_Razor_4in1",            G1},
    {"Lumenier_Razor_Pro_F3",          G1},
    {"Lumenier_Razor_Pro_F4",          G7},
    {"Lumenier_Razor32",               G1},
    {"LUX_AIO",                        G1},
    {"LUXAIO",                         G18},
    {"MAMBA_25A",                      G2},
    {"MAMBA_306",                      G2},
    {"MAMBA_506",                      G2},
    {"MAMBA_F40_128K_MINI_F4201",      G3},
    {"MAMBA_F40_MINI_PRO",             G2},
    {"MAMBA_F40_MINI_PRO_F401",        G5},
    {"MAMBA_F45_128K_F4201",           G3},
    {"MAMBA_F45_128K_F4201S",          G3},
    {"MAMBA_F50_VK32",                 G2},
    {"MAMBA_F50_VK32_F401",            G5},
    {"MAMBA_F50_VK32_F4110",           G1},
    {"MAMBA_F50_PRO",                  G2},
    {"MAMBA_F55_128K_F4201",           G3},
    {"MAMBA_F55_128K_F4201S",          G3},
    {"MAMBA_F55_VK32_F4",              G1},
    {"MAMBA_F60_VK32",                 G2},
    {"MAMBA_F60_VK32_F4",              G1},
    {"MAMBA_F60_VK32_F401",            G5},
    {"MAMBA_F60_PRO",                  G2},
    {"MAMBA_F65_128K_F4201",           G3},
    {"MAMBA_F65_128K_F4201S",          G3},
    {"MAMBA_RACE_F60_VK32",            G2},
    {"MAMBA_RACE_F65_VK32_F401",       G5},
    {"MAMBA_RACE_F75_VK32",            G2},
    {"MAMBA_RACE_F75_VK32_F401",       G5},
    {"MAMBA5_Reactor_44",              G1},
    {"Master_F45_96K_F401",            G5},
    {"Master_F55_96K_F401",            G5},
    {"Master_F65_128K_4110",           G1},
    {"Master_F65_96K_F401",            G5},
    {"MFE_ESC_32",                     G13},
    {"Neutron_G071_Vorlek32_128K",     G6},
    {"Neutron_G071_Vorlek32_96K",      G6},
    {"Neutron_X-CLASS_12S",            G2},
    {"Neutron_X-CLASS_12S_128K",       G4},
    {"Neutron_X-CLASS_12S_96K",        G4},
    {"NeutronRC-G071PD",               G6},
    {"Pro-Tronic_BF32_18A",            G9},
    {"Pro-Tronic_BF32_23A",            G9},
    {"Pro-Tronic_BF32_30A",            G9},
    {"Pro-Tronik_BF32_18A",            G9},
    {"Pro-Tronik_BF32_23A",            G9},
    {"Pro-Tronik_BF32_30A",            G9},
    {"PYRO-32F3",                      G1},
    {"Razor_4in1_F4",                  G7},
    {"Razor4in1_B",                    G4},
    {"RCTimer_Ares_60A",               G1},
    {"RDQ_32_Bit",                     G1},
    {"RDQ_32_Bit_AT",                  G7},
    {"Redux32_F4_Nano",                G1},
    {"Redux32_F4_Nano_V2",             G7},
    {"Redux32_F4_Pro",                 G5},
    {"RUSH_BLADE_EXPLORER_HV",         G15},
    {"RUSH_BLADE_EXTREME",             G15},
    {"RUSH_BLADE_EXTREME_MINI",        G1},
    {"RUSH_BLADE_RACING",              G8},
    {"RUSH_BLADE_SPEED",               G4},
    {"RUSH_BLADE_SPORT",               G8},
    {"RUSH_BLADE_SPORT_F4",            G19},
    {"RUSH_BLADE_SUPER",               G4},
    {"RUSH_BLADE-SPORT",               G8},
    {"Siskin_AT",                      G3},
    {"Siskin_AT_32_Plus",              G3},
    {"Siskin_AT_32_Plus_NTC",          G20},
    {"SKYSTARS_Jupiter_35A_F4_128K",   G7},
    {"SKYSTARS_KM60V2_F4_128K_4IN1",   G7},
    {"SKYSTARS_KM65_65A_F4_128K_4IN1", G7},
    {"SKYSTARS_KO45pro_Butter_128K",   G1},
    {"SKYSTARS_KO45Pro_F4_128K_4IN1",  G7},
    {"SKYSTARS_KO60_60A_F4_128K_4IN1", G7},
    {"SKYSTARS_MVP60A_F4_128K_4IN1",   G7},
    {"SKYSTARS_Uranus_35A_F4_128K",    G7},
    {"Spedix_Mini_GS_40F_4IN1",        G16},
    {"Spedix_Mini_GS40_4IN1",          G16},
    {"SpeedyBee_4in1",                 G8},
    {"SpeedyBee_4in1_V22",             G1},
    {"SpeedyBee_VK32_45A_V3",          G3},
    {"SpeedyBee_VK32_50A",             G10},
    {"SpeedyBee_VK32_55A",             G10},
    {"SpeedyBee_VK32_65A",             G10},
    {"SpeedyBee_VK32_80A",             G10},
    {"ST_G0_02_96k",                   G1},
    {"ST_L4_02_96k",                   G1},
    {"T_Motor_AM216A",                 G9},
    {"T_Motor_F_4IN1_F3",              G1},
    {"T_Motor_P60A_4IN1_V2",           G2},
    {"TEKKO32",                        G2},
    {"TMOTOR_G071_F35A",               G8},
    {"TEKKO32_4in1",                   G2},
    {"TEKKO32_F3",                     G8},
    {"TEKKO32_F3_4in1",                G8},
    {"TEKKO32_F3_4in1_B",              G4},
    {"TEKKO32_F3_B",                   G8},
    {"Tekko32_F3_C",                   G4},
    {"TEKKO32_F3_Metal",               G8},
    {"TEKKO32_F3_Metal_B",             G8},
    {"TEKKO32_F3_Mini",                G8},
    {"TEKKO32_F4",                     G21},
    {"TEKKO32_F4_45A_4in1",            G1},
    {"TEKKO32_F4_4in1",                G1},
    {"TEKKO32_F4_4in1_G",              G7},
    {"TEKKO32_F4_4in1_H",              G7},
    {"TEKKO32_F4_4in1_I",              G5},
    {"Tmotor_32Bit",                   G2},
    {"TMOTOR_AT32_V50ASE",             G22},
    {"Tmotor_FG0_01",                  G1},
    {"Tmotor_FG0_02",                  G1},
    {"TMOTOR_G071_C80A",               G2},
    {"TMOTOR_G071N_F55APROIII",        G2},
    {"TMOTOR_L4_01_96k",               G6},
    {"TMOTOR_T4_01",                   G11},
    {"TMOTOR_T4_02",                   G11},
    {"TMOTOR_T4_03",                   G11},
    {"TMOTOR_XCLASS_ESC_HV",           G9},
    {"TRANSTECN_50A",                  G2},
    {"VIVAFPV_45A_VK32",               G2},
    {"VIVAFPV_45A_VK32_2",             G1},
    {"VLV_F3A_80HV_V2",                G9},
    {"VLV_F3A_80HV_V3",                G9},
    {"WUDI",                           G4},
    {"XILO_ESC",                       G1},
    {"XILO_ESC_B",                     G4},
    {"XILO_ESC_F4",                    G7},
    {"Zeus_ESC_G",                     G1},
    {"Zeus_ESC_G_128",                 G1},
}};
// clang-format on

}  // namespace

// Exact, case-sensitive QString comparison over every stored entry, so LUX_AIO and LUXAIO, or
// Tekko32_F3_C and a lowercase spelling of it, are different keys. Because AddTargetDefaults calls
// this for each add, BuildTargetDefaults makes 0 + 1 + ... + 227 = 25,878 comparisons when every
// layout is new.
int FindTargetDefaults(const QString& Layout) {
    for (size_t i = 0; i < ParamDefaults.size(); ++i) {
        if (ParamDefaults[i].ESC_Layout == Layout) {
            // An index rather than a reference, so it stays valid across later appends, though the
            // clear in BuildTargetDefaults makes it stale.
            return static_cast<int>(i);
        }
    }
    // -1 for any layout not stored, which includes every layout while ParamDefaults is still empty
    // before BuildTargetDefaults.
    return -1;
}

// Appends a layout with its five values. On a duplicate it returns false and leaves the stored
// entry untouched, so a later add cannot override an earlier one, built-in or not.
bool AddTargetDefaults(const QString& Layout, uint16_t PwmFreq, uint16_t PwmFreqLo,
                       uint16_t PwmFreqHi, uint16_t CommTim, uint16_t TempProt) {
    if (FindTargetDefaults(Layout) >= 0) {
        return false;
    }
    // Brace initialisation fills the element's members in declaration order, so these arguments
    // must stay in the order of that type's fields.
    ParamDefaults.push_back({Layout, PwmFreq, PwmFreqLo, PwmFreqHi, CommTim, TempProt});
    return true;
}

// Clearing first makes the call repeatable; without it a second run would reject every built-in
// row as a duplicate. As a result, layouts added by other callers before this call are lost, so
// any such additions must come after it.
void BuildTargetDefaults() {
    ParamDefaults.clear();
    // Rows are added in table order, so ParamDefaults indices follow the table; if a layout were
    // listed twice, the ignored false from AddTargetDefaults would keep only its first row.
    for (const TBuiltInDefault& Row : BuiltInTargetDefaults) {
        const TDefaultValues& V = Row.Values;
        // fromLatin1 suits these ASCII layout names; the values pass field by field in the order
        // AddTargetDefaults declares.
        AddTargetDefaults(QString::fromLatin1(Row.Layout), V.PwmFreq, V.PwmFreqLo, V.PwmFreqHi,
                          V.CommTim, V.TempProt);
    }
}
