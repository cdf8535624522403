#pragma once

// The settings of one ESC: what its setup section said, with the rules of every parameter.
// The interface manager keeps one per ESC channel plus a working and a clipboard copy; the
// pages read and write its parameters; the links consult it before a full firmware write.

#include "foundation/music/music_codec.h"
#include "foundation/settings/setup_section.h"
#include "foundation/tables/parameter_table.h"
#include "foundation/util/byte_blocks.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

// Value texts, comparing, copying and merging.
#include "foundation/settings/parameter_texts.h"
#include "foundation/settings/vorlek_merge.h"

// The colour an LED channel drives, as a capability byte names it.
enum TLedColor : uint8_t { _LedOff = 0, _LedRed = 1, _LedGreen = 2, _LedBlue = 3, _LedYellow = 4 };

// A parameter value that does not exist.
inline constexpr uint16_t NoParameterValue = 0xFFFF;

// The newest revisions this program knows.
inline constexpr uint8_t NewestFW_Main_Revision = 32;
inline constexpr uint8_t NewestFW_Sub_Revision = 100;
inline constexpr uint8_t NewestLayout_Revision = 48;
inline constexpr uint8_t WrongReleaseMainRevision = 31;

inline constexpr uint16_t AT32F421_MCU_ID = 0x1506;
// Text in front of the MCU name in the MCU field.
inline constexpr char Vorlek32MCUPrefix[] = "#Vorlek_32*";

class TVorlek;

// The short text the pages show for a section whose keys this program lacks (its status is
// _SetupKeyMissing or _SetupKeyWrong).
QString SetupKeyStateText(const TVorlek& V);

class TVorlek {
  public:
    TVorlek();

    void Init(bool ClearErrAndDetectedLayout);
    void Invalidate();
    QString GetlastErrorMsg() const { return FErrMsg; }
    bool SetLayout(const QString& aLayout);

    // Reading and writing the section.
    TSetupStatus ReadSetupByteBlocks(const TByteBlocks& SetupByteBlocks, bool ShowErrors);
    TSetupStatus ReadSetupBytes(const QByteArray& SetupBytes, bool ShowErrors);
    TSetupStatus ReadMCU(const TESC_MCU& aMCU);
    bool WriteSetupToString(QByteArray& s);
    bool FixMusicNoteCtoD();
    bool FixMissingTempProt();
    bool IsFixedMissingTempProt() const { return FFixedMissingTempProt; }

    // Parameter rules.
    bool IsParameterExisting(TVorlekParameterID ID) const;
    bool IsParameterHardEnabled(TVorlekParameterID ID) const;
    bool IsParameterValid(TVorlekParameterID ID) const;
    bool IsParameterEnabled(TVorlekParameterID ID) const;
    void GetParameterMinMaxRange(TVorlekParameterID ID, uint16_t& Min, uint16_t& Max) const;
    uint16_t GetParameterMin(TVorlekParameterID ID) const;
    uint16_t GetParameterMax(TVorlekParameterID ID) const;
    bool IsParameterValueInRange(TVorlekParameterID ID, uint16_t Value) const;
    // Throws EAbort for the layout, MCU and name ids, which have no numeric default.
    uint16_t GetParameterValueDefault(TVorlekParameterID ID) const;
    bool IsParameterValueDefault(TVorlekParameterID ID) const;
    uint16_t GetParameterValue(TVorlekParameterID ID) const;
    bool SetParameterValue(TVorlekParameterID ID, uint16_t Value);
    bool SetParameterValueToDefault(TVorlekParameterID ID);
    bool SetParameterValueOrDefault(TVorlekParameterID ID, uint16_t Value);

    // Hardware peculiarities.
    uint8_t _HW_LED_Count() const;
    bool IsShowLEDOptionFake() const;
    bool IsShowCurrentProtOptionFake() const;
    bool IsNeedAdaptHw_Current_Sense_Capable() const;
    bool IsCurrentProtectionFalselyHardEnabled() const;
    TLedColor FixedHw_LED_Capable_Value(TLedColor LedCol) const;
    bool IsProgrammableBrakeForceCapable() const;
    bool IsProgrammablePwmFreqMinMaxCapable() const;
    bool IsPwmFreqHiByRPMcapable() const;
    bool IsPwmFreqHiByRPM() const;
    bool SetPwmFreqHiByRPM();
    bool IsLED_On(TLedColor aLedCol) const;
    bool SetLED_On(TLedColor aLedCol, bool SetOn, bool Simulate);

    // Summary texts.
    QString GetInfoString() const;
    QString GetShortInfoString() const;
    QString GetShortInfoString2() const;
    QString GetESCLayoutRevInfoString() const;
    QString GetModeString() const;
    void MsgInfoString() const;

    // Revisions.
    uint8_t _Eep_FW_Main_Revision() const { return FEep_FW_Main_Revision; }
    uint8_t _Eep_FW_Sub_Revision() const { return FEep_FW_Sub_Revision; }
    uint8_t _Eep_Layout_Revision() const { return FEep_Layout_Revision; }
    int32_t FirmwareRev() const;
    QString FirmwareRevStr() const;
    bool IsVorlek32Beta() const;
    bool IsWrongReleaseKind() const;
    // The firmware revision alone (not the layout) is past the newest this program knows.
    bool IsFirmwareNewerThanSupported() const;
    bool IsUnsupportedRevision() const;
    bool IsBannedFromFlashRevision() const;

    // Parameters as stored, no rules applied.
    uint8_t _Eep_Pgm_Direction() const { return FEep_Pgm_Direction; }
    void Set_Eep_Pgm_Direction(uint8_t V) { FEep_Pgm_Direction = V; }
    uint8_t _Eep_Pgm_Rampup_Pwr() const { return FEep_Pgm_Rampup_Pwr; }
    void Set_Eep_Pgm_Rampup_Pwr(uint8_t V) { FEep_Pgm_Rampup_Pwr = V; }
    uint8_t _Eep_Pgm_Pwm_Frequency() const { return FEep_Pgm_Pwm_Frequency; }
    void Set_Eep_Pgm_Pwm_Frequency(uint8_t V) { FEep_Pgm_Pwm_Frequency = V; }
    uint8_t _Eep_Pgm_Comm_Timing() const { return FEep_Pgm_Comm_Timing; }
    void Set_Eep_Pgm_Comm_Timing(uint8_t V) { FEep_Pgm_Comm_Timing = V; }
    uint8_t _Eep_Pgm_Demag_Comp() const { return FEep_Pgm_Demag_Comp; }
    void Set_Eep_Pgm_Demag_Comp(uint8_t V) { FEep_Pgm_Demag_Comp = V; }
    uint16_t _Eep_Pgm_Min_Throttle() const { return FEep_Pgm_Min_Throttle; }
    void Set_Eep_Pgm_Min_Throttle(uint16_t V) { FEep_Pgm_Min_Throttle = V; }
    uint16_t _Eep_Pgm_Center_Throttle() const { return FEep_Pgm_Center_Throttle; }
    void Set_Eep_Pgm_Center_Throttle(uint16_t V) { FEep_Pgm_Center_Throttle = V; }
    uint16_t _Eep_Pgm_Max_Throttle() const { return FEep_Pgm_Max_Throttle; }
    void Set_Eep_Pgm_Max_Throttle(uint16_t V) { FEep_Pgm_Max_Throttle = V; }
    uint8_t _Eep_Pgm_Enable_Throttle_Cal() const { return FEep_Pgm_Enable_Throttle_Cal; }
    void Set_Eep_Pgm_Enable_Throttle_Cal(uint8_t V) { FEep_Pgm_Enable_Throttle_Cal = V; }
    uint8_t _Eep_Pgm_Temp_Prot() const { return FEep_Pgm_Temp_Prot; }
    void Set_Eep_Pgm_Temp_Prot(uint8_t V) { FEep_Pgm_Temp_Prot = V; }
    uint8_t _Eep_Pgm_Volt_Prot() const { return FEep_Pgm_Volt_Prot; }
    void Set_Eep_Pgm_Volt_Prot(uint8_t V) { FEep_Pgm_Volt_Prot = V; }
    uint8_t _Eep_Pgm_Curr_Prot() const { return FEep_Pgm_Curr_Prot; }
    void Set_Eep_Pgm_Curr_Prot(uint8_t V) { FEep_Pgm_Curr_Prot = V; }
    uint8_t _Eep_Pgm_Enable_Power_Prot() const { return FEep_Pgm_Enable_Power_Prot; }
    void Set_Eep_Pgm_Enable_Power_Prot(uint8_t V) { FEep_Pgm_Enable_Power_Prot = V; }
    uint8_t _Eep_Pgm_Brake_On_Stop() const { return FEep_Pgm_Brake_On_Stop; }
    void Set_Eep_Pgm_Brake_On_Stop(uint8_t V) { FEep_Pgm_Brake_On_Stop = V; }
    uint8_t _Eep_Pgm_Beep_Strength() const { return FEep_Pgm_Beep_Strength; }
    void Set_Eep_Pgm_Beep_Strength(uint8_t V) { FEep_Pgm_Beep_Strength = V; }
    uint8_t _Eep_Pgm_Beacon_Strength() const { return FEep_Pgm_Beacon_Strength; }
    void Set_Eep_Pgm_Beacon_Strength(uint8_t V) { FEep_Pgm_Beacon_Strength = V; }
    uint16_t _Eep_Pgm_Beacon_Delay() const { return FEep_Pgm_Beacon_Delay; }
    void Set_Eep_Pgm_Beacon_Delay(uint16_t V) { FEep_Pgm_Beacon_Delay = V; }
    uint8_t _Eep_Pgm_LED_Control() const { return FEep_Pgm_LED_Control; }
    void Set_Eep_Pgm_LED_Control(uint8_t V) { FEep_Pgm_LED_Control = V; }
    uint8_t _Eep_Pgm_Max_Acceleration() const { return FEep_Pgm_Max_Acceleration; }
    void Set_Eep_Pgm_Max_Acceleration(uint8_t V) { FEep_Pgm_Max_Acceleration = V; }
    uint8_t _Eep_Pgm_Nondamped_Mode() const { return FEep_Pgm_Nondamped_Mode; }
    void Set_Eep_Pgm_Nondamped_Mode(uint8_t V) { FEep_Pgm_Nondamped_Mode = V; }
    uint8_t _Eep_Pgm_Curr_Sense_Cal() const { return FEep_Pgm_Curr_Sense_Cal; }
    void Set_Eep_Pgm_Curr_Sense_Cal(uint8_t V) { FEep_Pgm_Curr_Sense_Cal = V; }
    uint8_t _Eep_Note_Config() const { return FEep_Note_Config; }
    void Set_Eep_Note_Config(uint8_t V) { FEep_Note_Config = V; }
    uint8_t _Eep_Pgm_Sine_Mode() const { return FEep_Pgm_Sine_Mode; }
    void Set_Eep_Pgm_Sine_Mode(uint8_t V) { FEep_Pgm_Sine_Mode = V; }
    uint8_t _Eep_Pgm_Auto_Tlm_Mode() const { return FEep_Pgm_Auto_Tlm_Mode; }
    void Set_Eep_Pgm_Auto_Tlm_Mode(uint8_t V) { FEep_Pgm_Auto_Tlm_Mode = V; }
    uint8_t _Eep_Pgm_Stall_Prot() const { return FEep_Pgm_Stall_Prot; }
    void Set_Eep_Pgm_Stall_Prot(uint8_t V) { FEep_Pgm_Stall_Prot = V; }
    uint8_t _Eep_Pgm_SBUS_Channel() const { return FEep_Pgm_SBUS_Channel; }
    void Set_Eep_Pgm_SBUS_Channel(uint8_t V) { FEep_Pgm_SBUS_Channel = V; }
    uint8_t _Eep_Pgm_SPORT_Physical_ID() const { return FEep_Pgm_SPORT_Physical_ID; }
    void Set_Eep_Pgm_SPORT_Physical_ID(uint8_t V) { FEep_Pgm_SPORT_Physical_ID = V; }
    uint8_t _Eep_Pgm_Pwm_Frequency_Lo() const { return FEep_Pgm_Pwm_Frequency_Lo; }
    void Set_Eep_Pgm_Pwm_Frequency_Lo(uint8_t V) { FEep_Pgm_Pwm_Frequency_Lo = V; }
    uint8_t _Eep_Pgm_Pwm_Frequency_Hi() const { return FEep_Pgm_Pwm_Frequency_Hi; }
    void Set_Eep_Pgm_Pwm_Frequency_Hi(uint8_t V) { FEep_Pgm_Pwm_Frequency_Hi = V; }

    // Hardware bytes.
    uint8_t _Eep_Hw_Voltage_Sense_Capable() const { return FEep_Hw_Voltage_Sense_Capable; }
    uint8_t _Eep_Hw_Current_Sense_Capable() const { return FEep_Hw_Current_Sense_Capable; }
    uint8_t _Eep_Hw_LED_Capable_0() const { return FEep_Hw_LED_Capable_0; }
    uint8_t _Eep_Hw_LED_Capable_1() const { return FEep_Hw_LED_Capable_1; }
    uint8_t _Eep_Hw_LED_Capable_2() const { return FEep_Hw_LED_Capable_2; }
    uint8_t _Eep_Hw_LED_Capable_3() const { return FEep_Hw_LED_Capable_3; }
    uint8_t _Eep_Hw_Pwm_Freq_Min() const { return FEep_Hw_Pwm_Freq_Min; }
    uint8_t _Eep_Hw_Pwm_Freq_Max() const { return FEep_Hw_Pwm_Freq_Max; }
    uint8_t _Eep_SPORT_Capable() const { return FEep_SPORT_Capable; }
    uint8_t _Eep_Nondamped_Capable() const { return FEep_Nondamped_Capable; }

    // Text fields.
    QString _Eep_ESC_Layout() const;
    // The layout name exactly as the section spells it; the target rules compare this one.
    QString ESC_Layout_Org_Str() const { return FESC_Layout_Org_Str; }
    QByteArray _Eep_ESC_Layout_Org_Bytes() const;
    QString _Eep_ESC_MCU() const;
    QString MCU_Name() const;
    QString _Eep_Name() const;
    // Longer names are cut to the field's ESC_NameSize bytes at a whole character.
    void Set_Eep_Name(const QString& Name);
    // The bytes Name takes in the name field before a cut.
    static int NameFieldLength(const QString& Name);
    const TEep_Note_Array& _Eep_Note_Array() const { return FEep_Note_Array; }
    void Set_Eep_Note_Array(const TEep_Note_Array& Notes) { FEep_Note_Array = Notes; }
    bool IsNeedLayoutNameFix() const;
    bool IsFlashFailed() const;
    bool IsSettingsRestored() const;
    // The one rule for offering to erase or reflash an ESC: its section was read whole and found
    // damaged or erased, or it carries the mark of a failed flash. Sections not read, not read
    // whole or not decipherable here are unknown, not damaged.
    bool IsDamagedOrFlashFailed() const;
    // A section no key deciphered, weighed against what else is known of the ESC (settings kept
    // for it, other ESCs the same keys deciphered): found damaged, or its cause named anew.
    void TakeUndecipheredAsDamaged(const QString& Reason);
    // The manager found the key file at fault (other ESCs fail alike): Message says so.
    void NameUndecipheredCause(const QString& Message);
    // A section no key deciphered whose cause is known to be a key file of other keys; until then
    // it may as well be damaged.
    bool IsKeyFileOfOtherKeys() const { return FStatus == _SetupKeyWrong && FKeyFileOfOtherKeys; }

    // State.
    TESCMode ESC_Mode() const { return _MULTI; }
    TSetupStatus ReadSettingResult() const { return FStatus; }
    uint16_t MCU_DeviceID() const { return FMCU_DeviceID; }
    bool Is_64k() const;
    bool UsesT2() const;
    bool IsAT32F421() const { return FMCU_DeviceID == AT32F421_MCU_ID; }
    bool IsEnciph() const { return FIsEnciph; }
    uint8_t FlashCounter() const;
    QString DetectedESCLayout() const { return FDetectedESCLayout; }
    bool IsMissingTempProt() const { return FIsMissingTempProt; }

    // Kept here for the interface manager.
    uint32_t DshotGoodFrames() const { return FDshotGoodFrames; }
    void SetDshotGoodFrames(uint32_t V) { FDshotGoodFrames = V; }
    uint32_t DshotBadFrames() const { return FDshotBadFrames; }
    void SetDshotBadFrames(uint32_t V) { FDshotBadFrames = V; }
    uint8_t InputProtocol() const { return FInputProtocol; }
    void SetInputProtocol(uint8_t V) { FInputProtocol = V; }
    uint8_t BootloaderRev() const { return FBootloaderRev; }
    void SetBootloaderRev(uint8_t V) { FBootloaderRev = V; }
    QString PriorFlashStatus() const { return FPriorFlashStatus; }
    void SetPriorFlashStatus(const QString& V) { FPriorFlashStatus = V; }

  private:
    struct TParameterField;
    static TParameterField ParameterField(TVorlekParameterID ID);
    bool IsCurrentSensing() const;
    bool IsSineModeOff() const;
    void GetPwmFrequencyRange(uint16_t& Min, uint16_t& Max) const;
    void TakeLayoutBytes(const TESC_Layout& Layout);
    void UpdateMissingTempProt();
    TSetupStatus ReadSection(const TByteBlocks& SetupByteBlocks, int& SectionSize);
    TSetupStatus ProbeCipher(TByteBlocks& Window, int& SectionSize);
    TSetupStatus ParseSection(const TeeSetupVorlek32& Section, const QByteArray& Bytes);
    void TakeParameters(const QByteArray& Bytes);
    void WriteParameters(QByteArray& s) const;
    QString ReadErrorMessage(TSetupStatus Status, int SectionSize) const;

    uint8_t FEep_FW_Main_Revision = 0;
    uint8_t FEep_FW_Sub_Revision = 0;
    uint8_t FEep_Layout_Revision = 0;
    uint8_t FEep_Pgm_Direction = 0;
    uint8_t FEep_Pgm_Rampup_Pwr = 0;
    uint8_t FEep_Pgm_Pwm_Frequency = 0;
    uint8_t FEep_Pgm_Comm_Timing = 0;
    uint8_t FEep_Pgm_Demag_Comp = 0;
    uint16_t FEep_Pgm_Min_Throttle = 0;
    uint16_t FEep_Pgm_Center_Throttle = 0;
    uint16_t FEep_Pgm_Max_Throttle = 0;
    uint8_t FEep_Pgm_Enable_Throttle_Cal = 0;
    uint8_t FEep_Pgm_Temp_Prot = 0;
    uint8_t FEep_Pgm_Volt_Prot = 0;  // without the offset: 0 = off, else (value + 24) / 10 volts
    uint8_t FEep_Pgm_Curr_Prot = 0;
    uint8_t FEep_Pgm_Enable_Power_Prot = 0;
    uint8_t FEep_Pgm_Brake_On_Stop = 0;
    uint8_t FEep_Pgm_Beep_Strength = 0;
    uint8_t FEep_Pgm_Beacon_Strength = 0;
    uint16_t FEep_Pgm_Beacon_Delay = 0;
    uint8_t FEep_Pgm_LED_Control = 0;
    uint8_t FEep_Pgm_Max_Acceleration = 0;
    uint8_t FEep_Pgm_Nondamped_Mode = 0;
    uint8_t FEep_Pgm_Curr_Sense_Cal = 0;
    uint8_t FEep_Note_Config = 0;
    uint8_t FEep_Pgm_Sine_Mode = 0;
    uint8_t FEep_Pgm_Auto_Tlm_Mode = 0;
    uint8_t FEep_Pgm_Stall_Prot = 0;
    uint8_t FEep_Pgm_SBUS_Channel = 0;
    uint8_t FEep_Pgm_SPORT_Physical_ID = 0;
    uint8_t FEep_Pgm_Pwm_Frequency_Lo = 0;
    uint8_t FEep_Pgm_Pwm_Frequency_Hi = 0;
    uint8_t FEep_FlashCounter = 0;
    uint8_t FEep_Hw_Voltage_Sense_Capable = 0;
    uint8_t FEep_Hw_Current_Sense_Capable = 0;
    uint8_t FEep_Hw_LED_Capable_0 = 0;
    uint8_t FEep_Hw_LED_Capable_1 = 0;
    uint8_t FEep_Hw_LED_Capable_2 = 0;
    uint8_t FEep_Hw_LED_Capable_3 = 0;
    uint8_t FEep_Hw_Pwm_Freq_Min = 0;
    uint8_t FEep_Hw_Pwm_Freq_Max = 0;
    uint8_t FEep_SPORT_Capable = 0;
    uint8_t FEep_Nondamped_Capable = 0;
    TESC_Layout FEep_ESC_Layout{};
    TESC_MCU FEep_ESC_MCU{};
    TESC_Name FEep_Name{};
    TEep_Note_Array FEep_Note_Array{};
    QString FESC_Layout_Org_Str;
    uint16_t FMCU_DeviceID = 0;
    bool FIsEnciph = false;
    bool FIsAlternateSettingsKey = false;
    QString FErrMsg;
    bool FKeyFileOfOtherKeys = false;  // goes with FErrMsg
    TSetupStatus FStatus = _SetupReadFailed;
    uint32_t FDshotGoodFrames = 0;
    uint32_t FDshotBadFrames = 0;
    uint8_t FInputProtocol = 0;
    uint8_t FBootloaderRev = 0;
    QString FPriorFlashStatus;
    QString FDetectedESCLayout;
    bool FFixedMissingTempProt = false;
    bool FIsMissingTempProt = false;

    // ---- Value texts and hints (parameter_texts.cpp); comparing, copying and merging
    // (vorlek_merge.cpp). An absent other ESC is a null pointer.
  public:
    // "Unknown" for a value outside the range or an id outside 1..32.
    QString GetParameterValueDesc(TVorlekParameterID ID, uint16_t Value) const;
    // Empty for a parameter that does not exist.
    TParameterValueDescList GetParameterValueDescList(TVorlekParameterID ID) const;
    // Empty for a parameter that does not exist; throws EAbort for the layout, MCU and name ids.
    QString GetParameterHint(TVorlekParameterID ID) const;

    bool Compare(const TVorlek* Source, bool CompareName, bool CompareMotorDir,
                 bool CompareThrottle, bool CompareLED, bool CompareCurr_Sense_Cal,
                 bool CompareMusic, bool CompareParameterValidity) const;
    bool CompareThrottle(const TVorlek* Source) const;
    bool Compare_Hw_LED_Capable(const TVorlek* source) const;
    // Not const: building the section may apply the music-note fix to this object.
    void CopyTo(TVorlek* Destination, TVorlekCopyOptions VorlekCopyOptions);
    TMergeResult MergeFrom(const TVorlek* Source, bool TransformName, bool TransformMotorDir,
                           bool TransformThrottle, bool TransformLED, bool TransformCurr_Sense_Cal,
                           bool TransformMusic, bool Simulate);

  private:
    // The copy of a source whose parameters were never read: what reading its section gave.
    void TakeAlternateKeyCopy(const TVorlek& Source);
};
