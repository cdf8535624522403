#pragma once

// Small pieces every subsystem takes for granted: the interface, connection and firmware-family
// enumerations with their display texts, the reserved ESC names, the ESC setup-area addresses and
// the bootloader-revision tests.

#include <QByteArray>
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>

// A fixed table indexed by an enumeration.
template <typename TEnum, typename TValue, std::size_t N>
struct TEnumTable {
    std::array<TValue, N> Items;
    const TValue& operator[](TEnum Index) const {
        return Items.at(static_cast<std::size_t>(Index));
    }
};

// Interface kinds. 0-11 belong to older ESC families and are only shown; 12-14 are the interfaces
// of the 32-bit family; 15 means that no interface is chosen.
enum class TESCInterfaceType : uint8_t {
    _A_Sil_C2_Toolstick_Intf,
    _B_Sil_C2_4wif_Intf,
    _C_Sil_VKB_Com_Intf,
    _D_Sil_VKB_4wif_Intf,
    _E_Sil_VKB_CF_Intf,
    _1_Atm_VKB_Com_Intf,
    _2_Atm_VKB_4wif_Intf,
    _3_Atm_SK_4wif_Intf,
    _4_Atm_SK_AULinker_Intf,
    _5_Atm_SK_TGYLinker_Intf,
    _6_Atm_VKB_CF_Intf,
    _X_Atm_Isp_Intf,
    _K_Vorlek32_VKB_4wif_Intf,
    _L_Vorlek32_VKB_Com_Intf,
    _M_Vorlek32_VKB_CF_Intf,
    _InterfaceInvalid,
};
inline constexpr std::size_t ESCInterfaceTypeCount = 16;

enum class TConnectionMode : uint8_t {
    con_None,
    con_Vorlek32_Bootloader,
    con_Silabs_C2,
    con_Vorlek_Bootloader,
    con_SimonK_Bootloader,
    con_ISP,
};
inline constexpr std::size_t ConnectionModeCount = 6;

enum class TFirmwareBrand : uint8_t { _BrandNone, _BrandSiLabs, _BrandAtmel, _BrandVorlek32 };

// Result of adding a file to the firmware catalogue.
enum class TAddHexFileResult : uint8_t { _AddSkipped, _AddNew, _AddReplaced };

// One entry per ESC slot 1-8 (index 0 is ESC 1).
inline constexpr std::size_t ESCSlotCount = 8;
using TESCBoolArray = std::array<bool, ESCSlotCount>;

// Status of one ESC slot; its fields belong to the interface manager, which defines it.
struct TESCrec;
using TESCArray = std::array<TESCrec, ESCSlotCount>;

extern const TEnumTable<TESCInterfaceType, QString, ESCInterfaceTypeCount> ESCInterfaceShorts;
extern const TEnumTable<TESCInterfaceType, QString, ESCInterfaceTypeCount> ESCInterfaceTitles;
extern const TEnumTable<TESCInterfaceType, QString, ESCInterfaceTypeCount> ESCInterfaceShortTitles;
extern const TEnumTable<TConnectionMode, QString, ConnectionModeCount> ConnectionModeStrs;

// Reserved ESC names, 16 characters each, and the ASCII bytes of the first two as they stand in
// the setup section's name field. A full firmware write stores BytesFlashFailed as the name
// before it erases, so that an interrupted flash leaves a recognisable ESC.
inline constexpr int ReservedNameLength = 16;
inline constexpr char sgFlashFailed[] = "**FLASH*FAILED**";
inline constexpr char sgSettingsRestored[] = "*****INVALID****";
inline constexpr char sgSettingsUnknown[] = "*****UNKNOWN****";
extern const QByteArray BytesFlashFailed;
extern const QByteArray BytesSettingsRestored;

// The music editor's preview file, in sMusicDir.
inline constexpr char sWavFile[] = "MusicTest.wav";

// ESC setup area in flash. The 64 KB column applies when the MCU catalogue says the MCU has 64 KB.
inline constexpr uint16_t SetupSectionAddress32K = 0x7C00;
inline constexpr uint16_t SetupSectionAddress64K = 0xF800;
inline constexpr uint16_t SetupSectionEndAddress32K = 0x8000;  // first address after the area
inline constexpr uint16_t SetupSectionEndAddress64K = 0xFF00;
inline constexpr uint16_t DeviceRamReadAddress32K = 0xEB00;
inline constexpr uint16_t DeviceRamReadAddress64K = 0xFA00;

constexpr uint16_t GetSetupSectionAddress(bool Is64K) {
    return Is64K ? SetupSectionAddress64K : SetupSectionAddress32K;
}
constexpr uint16_t GetSetupSectionEndAddress(bool Is64K) {
    return Is64K ? SetupSectionEndAddress64K : SetupSectionEndAddress32K;
}
constexpr uint16_t GetDeviceRamReadAddress(bool Is64K) {
    return Is64K ? DeviceRamReadAddress64K : DeviceRamReadAddress32K;
}

// Revision bytes of the 32-bit family's bootloaders.
inline constexpr uint8_t FirstVorlek32BootloaderRev = 101;
inline constexpr uint8_t LastVorlek32BootloaderRev = 122;

constexpr bool IsVorlek32BootloaderRev(uint8_t Rev) {
    return Rev >= FirstVorlek32BootloaderRev && Rev <= LastVorlek32BootloaderRev;
}
// A revision byte of another bootloader family (0 means none was reported).
constexpr bool IsOtherBootloaderRev(uint8_t Rev) {
    return Rev != 0 && !IsVorlek32BootloaderRev(Rev);
}

// A name character as the user can read it: the character itself above 32, "#<code>" otherwise.
QString CharToDisplayString(uint8_t Ch);

// Texts of this unit.
inline constexpr char _rsUnknown[] = "Unknown";
inline constexpr char _rsESCFeatureDisabled[] = "ESC hardware does not support this feature";
inline constexpr char _rsThrottle_Min_Max_Hint[] =
    "%s\\n%s (us)\\nDifference between MIN and MAX must not fall below %d (us)";
inline constexpr char _rsEnable_Throttel_Calibration_hint[] =
    "Remove checkmark here if throttle calibration by transmitter/FC is not needed.\\nThis "
    "prevents the ESC from entering throttle calibration mode unintentionally.";
inline constexpr char _rsClick_Enter_Music_Editor[] = "Click to enter the Music Editor";
