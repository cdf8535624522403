// The interface manager's keys in the main settings file. A read defaults every key to the value
// the manager holds at that moment, so a missing key changes nothing.

#include "operations/manager/interface_manager.h"

#include "foundation/feedback/info_display.h"
#include "foundation/store/main_ini_file.h"

namespace {
// The four section names are used by the read and the write alike, so each key is written back
// under the section it is read from.
const QString SectionGeneral = QStringLiteral("General");
const QString SectionInterface = QStringLiteral("Interface");
const QString SectionMerge = QStringLiteral("MergeSettings");
const QString SectionMusic = QStringLiteral("MusicEditor");

// The stored interface kind is accepted only between these two enumerators, both included; any
// value outside them, a negative one among them, is read as DefaultKind.
constexpr int32_t FirstSelectableKind =
    static_cast<int32_t>(TESCInterfaceType::_K_Vorlek32_VKB_4wif_Intf);
constexpr int32_t LastSelectableKind =
    static_cast<int32_t>(TESCInterfaceType::_M_Vorlek32_VKB_CF_Intf);
constexpr TESCInterfaceType DefaultKind = TESCInterfaceType::_M_Vorlek32_VKB_CF_Intf;
}  // namespace

// With no main settings file nothing changes. The retry count, the reboot, the wait time, DTR/RTS
// and the legacy dialog keys default to the value held now; the others default to fixed values, so
// a missing key of those sets that fixed value. Most keys go through their setters, so whatever a
// setter does runs on each read.
void TVorlekInterfaceManager::ReadIniSettings() {
    TMainIniFile* Ini = GetMainIniFile();
    if (!Ini)
        return;
    FShowSuccessMsg = Ini->ReadBool(SectionGeneral, QStringLiteral("ShowSuccessMsg"), true);
    SetAutoPortScan(Ini->ReadBool(SectionInterface, QStringLiteral("AutoPortScan"), true));
    SetTestPortOnEnum(Ini->ReadBool(SectionInterface, QStringLiteral("TestPortOnEnum"), true));
    SetUseHidDevices(Ini->ReadBool(SectionInterface, QStringLiteral("UseHidDevices"), true));
    SetConnectDeviceRetry(Ini->ReadInteger(
        SectionInterface, QStringLiteral("4wifConnectDeviceRetry"), ConnectDeviceRetry()));
    // The kind is read as an integer and range-checked before it becomes a TESCInterfaceType, so a
    // hand-edited value cannot pass an unknown enumerator to SetESCInterfacetype.
    const int32_t Kind = Ini->ReadInteger(SectionInterface, QStringLiteral("InterfaceType"),
                                          static_cast<int32_t>(DefaultKind));
    SetESCInterfacetype(Kind < FirstSelectableKind || Kind > LastSelectableKind
                            ? DefaultKind
                            : static_cast<TESCInterfaceType>(Kind));
    SetRebootF7FCOnDisconnect(Ini->ReadBool(
        SectionInterface, QStringLiteral("RebootF7FCOnDisconnect"), RebootF7FCOnDisconnect()));
    // A negative wait time in the file is clamped to 0: -500 becomes 0, and 250 stays 250.
    SetExtendedWaitTimeOnFCconnect(std::max(
        0, Ini->ReadInteger(SectionInterface, QStringLiteral("ExtendedWaitTimeOnFCconnect"),
                            ExtendedWaitTimeOnFCconnect())));
    SetAutoSetDTR_RTS(Ini->ReadBool(SectionInterface, QStringLiteral("FC-4wifFCAutoSetDTR_RTS"),
                                    AutoSetDTR_RTS()));
    // The merge flags are set directly, with no setter, and take effect at the next
    // AnalyzeESCMasterSlaveData, whose Compare of each ESC with the master is given them.
    FMergeMotorDir = Ini->ReadBool(SectionMerge, QStringLiteral("MergeMotorDir"), false);
    FMergeThrottle = Ini->ReadBool(SectionMerge, QStringLiteral("MergeThrottle"), true);
    FMergeLED = Ini->ReadBool(SectionMerge, QStringLiteral("MergeLED"), false);
    FMergeCurrentSenseCalibration =
        Ini->ReadBool(SectionMerge, QStringLiteral("MergeCurrentSenseCalibration"), false);
    FMergeMusic = Ini->ReadBool(SectionMerge, QStringLiteral("MergeMusic"), false);
    FShowNumeratorInMusicScript =
        Ini->ReadBool(SectionMusic, QStringLiteral("ShowNumeratorInMusicScript"), true);
    FShowSpacesInMusicScript =
        Ini->ReadBool(SectionMusic, QStringLiteral("ShowSpacesInMusicScript"), true);
    FPlaybackMinusOneOctave =
        Ini->ReadBool(SectionMusic, QStringLiteral("PlaybackMinusOneOctave"), true);
    SetUseLegacyInfoDlg(Ini->ReadBool(SectionGeneral, QStringLiteral("UseLegacyProgressDialog"),
                                      GetUseLegacyInfoDlg()));
}

// Writes each key ReadIniSettings reads, under the same section and name; with no main settings
// file nothing is written.
void TVorlekInterfaceManager::WriteIniSettings() {
    TMainIniFile* Ini = GetMainIniFile();
    if (!Ini)
        return;
    // The kind is written as its integer enumerator value, which the next read checks against the
    // selectable range.
    Ini->WriteInteger(SectionInterface, QStringLiteral("InterfaceType"),
                      static_cast<int32_t>(FESCInterfaceType));
    Ini->WriteBool(SectionInterface, QStringLiteral("AutoPortScan"), FAutoPortScan);
    Ini->WriteBool(SectionInterface, QStringLiteral("TestPortOnEnum"), FTestPortOnEnum);
    Ini->WriteBool(SectionInterface, QStringLiteral("UseHidDevices"), FUseHidDevices);
    Ini->WriteInteger(SectionInterface, QStringLiteral("4wifConnectDeviceRetry"),
                      ConnectDeviceRetry());
    Ini->WriteBool(SectionInterface, QStringLiteral("RebootF7FCOnDisconnect"),
                   RebootF7FCOnDisconnect());
    Ini->WriteInteger(SectionInterface, QStringLiteral("ExtendedWaitTimeOnFCconnect"),
                      ExtendedWaitTimeOnFCconnect());
    Ini->WriteBool(SectionInterface, QStringLiteral("FC-4wifFCAutoSetDTR_RTS"), AutoSetDTR_RTS());
    Ini->WriteBool(SectionGeneral, QStringLiteral("ShowSuccessMsg"), FShowSuccessMsg);
    Ini->WriteBool(SectionMerge, QStringLiteral("MergeMotorDir"), FMergeMotorDir);
    Ini->WriteBool(SectionMerge, QStringLiteral("MergeThrottle"), FMergeThrottle);
    Ini->WriteBool(SectionMerge, QStringLiteral("MergeLED"), FMergeLED);
    Ini->WriteBool(SectionMerge, QStringLiteral("MergeCurrentSenseCalibration"),
                   FMergeCurrentSenseCalibration);
    Ini->WriteBool(SectionMerge, QStringLiteral("MergeMusic"), FMergeMusic);
    Ini->WriteBool(SectionMusic, QStringLiteral("ShowNumeratorInMusicScript"),
                   FShowNumeratorInMusicScript);
    Ini->WriteBool(SectionMusic, QStringLiteral("ShowSpacesInMusicScript"),
                   FShowSpacesInMusicScript);
    Ini->WriteBool(SectionMusic, QStringLiteral("PlaybackMinusOneOctave"), FPlaybackMinusOneOctave);
    Ini->WriteBool(SectionGeneral, QStringLiteral("UseLegacyProgressDialog"),
                   GetUseLegacyInfoDlg());
}
