/*
 * Each text is an inline constexpr char array, so every file that includes this header shares one
 * definition. The sizeof of each name counts its characters plus the closing zero.
 */
#pragma once

// The fixed user-facing texts shared by the settings model, the pages and the interface manager.
// The two characters backslash + "n" stand for a line break; every text goes through
// ConvertEscapes or FormatStr before it is shown. The parameter labels stand with the parameter
// table.

// Value words.
inline constexpr char _rsNormal[] = "Normal";
// Each direction word has a reversed form that adds "Rev.", or "Reversed" for Normal. The 3D and
// Soft pairs differ only by that ending.
inline constexpr char _rsReversed[] = "Reversed";
inline constexpr char _rsBidirectional[] = "Bidirectional 3D";
inline constexpr char _rsBidirectional_Rev[] = "Bidirectional 3D Rev.";
inline constexpr char _rsBidirectionalSoft[] = "Bidirectional Soft";
inline constexpr char _rsBidirectionalSoft_Rev[] = "Bidirectional Soft Rev.";
// On Adaptive is a third state next to Off and On. The level words from Low to Maximum carry no
// numbers.
inline constexpr char _rsOff[] = "Off";
inline constexpr char _rsOn[] = "On";
inline constexpr char _rsOnAdaptive[] = "On Adaptive";
inline constexpr char _rsAuto[] = "Auto";
inline constexpr char _rsLow[] = "Low";
inline constexpr char _rsHigh[] = "High";
inline constexpr char _rsVeryHigh[] = "Very High";
inline constexpr char _rsMaximum[] = "Maximum";
inline constexpr char _rsRelaxed[] = "Relaxed";

// Units.
inline constexpr char _rsPercentSign[] = "%";
// Units hold no blank or symbol beyond their letters: degrees are the word "deg", and Celsius is
// the single letter "C".
inline constexpr char _rsDeg[] = "deg";
inline constexpr char _rsDegCelsius[] = "C";
inline constexpr char _rskHz[] = "kHz";
inline constexpr char _rsVoltageSign[] = "V";
inline constexpr char _rsAmpereSign[] = "A";
inline constexpr char _rssec[] = "sec";
inline constexpr char _rsmin[] = "min";
// Unlike the other units, this one is a phrase with blanks.
inline constexpr char _rsPercent_per_millisecond[] = "% per millisecond";

// Common words.
inline constexpr char _rsRev[] = "Rev";
inline constexpr char _rsVorlek[] = "Vorlek";
inline constexpr char _rsMusic[] = "Music";
inline constexpr char _rsESC[] = "ESC";
inline constexpr char _rsMode[] = "Mode";
inline constexpr char _rsMCU[] = "MCU";
inline constexpr char _rsDefault[] = "Default";
inline constexpr char _rsValue_Range[] = "Value Range";
inline constexpr char _rsAll[] = "All";
inline constexpr char _rsLED[] = "LED";
inline constexpr char _rsBits[] = "Bits";
inline constexpr char _rsNoname[] = "Noname";
inline constexpr char _rsSetupFile[] = "Setup file";
inline constexpr char _rsUndoChanges[] = "Undo changes";
inline constexpr char _rsRestoreFactoryDefaultValue[] = "Restore factory default value";
inline constexpr char _rsUnknown_ESC[] = "Unknown ESC";
// It keeps the word ESC and adds a note in parentheses instead of a qualifier in front.
inline constexpr char _rsUnRead_ESC[] = "ESC (Setup still unread)";
// The revision text is literal, not a placeholder.
inline constexpr char _rsWrongReleaseKind[] = "pre-release Rev31.x prototype sample";
inline constexpr char _rsConnectToInterfaceDevice[] = "Connect to Interface/Device:";
inline constexpr char _rsInterfaceConnected[] = "Interface connected.";
inline constexpr char _rsDisconnectInterfaceDevice[] = "Disconnect Interface/Device:";
inline constexpr char _rsInterfaceDeviceNotConnected[] = "Interface/Device not connected.";
inline constexpr char _rsWaitscanning[] = "Wait, scanning...";
inline constexpr char _rsInfoTitle[] = "Info";
inline constexpr char _rsCancel[] = "Cancel";
inline constexpr char _rsCanceled[] = "Canceled";

// Hints and messages.
inline constexpr char _rsBeepStrengthAddHint[] =
    "Determines the volume of the ESC startup beep tones.";
inline constexpr char _rsBeaconStrengthAddHint[] =
    "Determines the volume of the ESC beacon and\\nDShot initiated signal tones.";
inline constexpr char _rsSettingsNotInitializedNoSave[] =
    "Settings are not initialized and cannnot be saved.";
inline constexpr char _rsMCU_IDErr[] =
    "MCU ID error!\\n\"%s\"\\n\\nUnflashed, erased or invald ESC type?";
inline constexpr char _rsAppSupportsFwRev[] =
    "This application supports firmware up to revision %d.%d.";
// Each of these three texts takes one %s.
inline constexpr char _rsFoundFirmwareRev[] = "Found firmware revision: %s";
inline constexpr char _rsFoundESCLayout[] = "Found ESC Type \"%s\"";
inline constexpr char _rsPleaseGetLatestRev[] = "Please get the latest revision of %s...";
inline constexpr char _rsCannotApply_ESCMode[] =
    "Cannot apply settings: ESC mode (MAIN - TAIL - MULTI) does not match.";
inline constexpr char _rsRevDiffTransform[] =
    "Found different versions of Vorlek.\\nSource: %s\\nDestination: %s\\nDo you want to transform "
    "the parameters to the best match?";
// One %d for the size that was found.
inline constexpr char _rsSetupSectionTooSmall[] = "Setup section size too small: %d";
inline constexpr char _rsSetupSectionErased[] = "Setup section seems to be erased";
inline constexpr char _rsSetupSectionUnknown[] = "Setup read failed for unknown reason";
// These four texts start with "enciphered - " in lower case and hold no placeholder.
inline constexpr char _rsSetupKeyMissing[] = "enciphered - the key file is missing";
inline constexpr char _rsSetupKeyUnusable[] = "enciphered - the key file cannot be used";
inline constexpr char _rsSetupKeyWrong[] = "enciphered - the key file holds other keys";
inline constexpr char _rsSetupKeyWrongOrDamaged[] =
    "enciphered - other keys or a damaged settings area";
inline constexpr char _rsNoUpdateWrongReleaseKind[] =
    "Sorry, %s seems to be a \"%s\" %s.\\n\\nIt is not possible to upgrade this ESC to a release "
    "version.";
inline constexpr char _rsHexisWrongReleaseKind[] =
    "The ESC hex file is only for prototype, made for testing only.\\nIt may not be flashed with "
    "this application revision";
inline constexpr char _rsEscIsWrongReleaseKind[] =
    "The current ESC is a prototype sample, made for testing only.\\nIt may not be upgraded with a "
    "release revision";
inline constexpr char _rsHexIsBannedFromFlashRevision[] =
    "The ESC hex file is of rev. %s, which was disabled for flashing due to a compatibility "
    "issue.\\nIt may not be flashed.";
inline constexpr char _rsFlashStdLayoutWarning[] =
    "Choosing the wrong MCU or ESC Layout may cause severe damages and/or injuries!\\n\\nPlease "
    "always check very carefully, that you are flashing the exact matching hex file to your "
    "ESC.\\nIf you are unsure, do not flash the ESC, and ask someone else for help.\\n\\nThe "
    "author of this software does not take either warranty nor responsibility for damages, "
    "injuries\\nor unwanted results caused by the use of this software.";
inline constexpr char _rsFlashStdAfterFlashWarning[] =
    "KEEP CAUTION WHILE TESTING THE ESC:\\n\\nAlways remove all propellers!\\nYou risk your "
    "health, when getting in touch with running propellers.\\n\\nUse a power supply with "
    "overcurrent protection!\\nESCs with issues or wrong parameter settings might fry itself or "
    "the motor, catch fire\\nor parts might even explode and cause serious injuries.\\n";
inline constexpr char _rsPowerDownESCafterFlash[] =
    "After flashing an ESC, it is mandatory to restart the ESC by\\ndisconnecting and reconnecting "
    "the power connection before use!";
inline constexpr char _rsMissingTempProt[] =
    "The ESC \"%s\" hardware does not support temperature protection.\\nIn order to avoid unwanted "
    "power reduction, it is set to off.\\nNow please transfer the settings to the ESC";
inline constexpr char _rsVerifyFunctionNotImplemeted[] =
    "Verify function is not yet implemeted correctly into this version of interface.\\nVerify is "
    "disabled. Please update the interface/Flight controller firmware to the latest version.";
