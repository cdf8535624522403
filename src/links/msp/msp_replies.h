#pragma once

// The replies of a flight controller taken apart: bytes in, values out, no I/O. The link's
// queries call these after a reply has passed the frame check; tests and fuzz targets call them
// directly. A value that a short reply does not reach reads as 0 (as the firmware of the time
// did not send it), so only the command line's version line can fail as a whole.

#include "links/msp/flight_ctrl_types.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

// API versions (major x 100 + minor) from which reply fields exist.
inline constexpr int32_t ApiMotorPwmInversion = 136;
inline constexpr int32_t ApiFullConfig = 142;
inline constexpr int32_t ApiProtocolRenumbered = 143;

// MSP_API_VERSION: the MSP protocol version and the two parts of the API version.
struct TMspApiVersion {
    uint8_t Protocol = 0;
    uint8_t Major = 0;
    uint8_t Minor = 0;
};
TMspApiVersion DecodeApiVersion(const QByteArray& Reply);

// MSP_FC_VARIANT: the firmware's four-letter identifier and the variant it names
// (FCFW_UNKNOWN for one we do not know).
struct TMspVariant {
    QString Identifier;
    TFCVariant Variant = TFCVariant::FCFW_UNKNOWN;
};
TMspVariant DecodeVariant(const QByteArray& Reply);

// MSP_BOXNAMES: the flight-mode box names, separated by ';', up to the reply's zero byte; none
// for a reply without a name.
QStringList DecodeBoxNames(const QByteArray& Reply);

// MSP_MOTOR: one 16-bit value per motor, little-endian; bytes the reply lacks read as 0.
TFC_MOTOR DecodeMotorValues(const QByteArray& Reply);

// MSP_FC_VERSION: the three numbers and, from API 1.46 on, the version as text.
struct TMspFcVersion {
    uint8_t Major = 0;
    uint8_t Minor = 0;
    uint8_t Patch = 0;
    QString Text;  // empty when the reply holds none
};
TMspFcVersion DecodeFcVersion(const QByteArray& Reply);

// MSP_BOARD_INFO, as far as the reply reaches. MCUTypeId is NoMCUTypeId when the reply does not
// hold it.
inline constexpr uint8_t NoMCUTypeId = 255;
// The board names its MCU in text instead of an id of the table.
inline constexpr uint8_t NamedMCUTypeId = 254;
struct TMspBoardInfo {
    QString Identifier;
    uint16_t HardwareRevision = 0;
    uint8_t OSD = 0;
    uint8_t Capabilities = 0;  // bit 0 VCP ... bit 6 RX bind
    QString TargetName;
    QString BoardName;
    QString Manufacturer;
    QString Signature;
    uint8_t MCUTypeId = NoMCUTypeId;
};
TMspBoardInfo DecodeBoardInfo(const QByteArray& Reply);
// The MCU type for the log: the id and its name ("1 = F40X"). From API minor 44 on the table
// is shifted by two; the ids that mean "by name" and "none" are never shifted into it.
QString MCUTypeText(uint8_t MCUTypeId, uint8_t ApiMinor);

// MSP_BUILD_INFO: date (11 characters), time (8) and the git revision.
inline constexpr int GitRevisionLength = 7;
struct TMspBuildInfo {
    QString Date;
    QString Time;
    QString GitRevision;
};
TMspBuildInfo DecodeBuildInfo(const QByteArray& Reply);

// The line the command line prints for "version", in the compact form of older firmware
// ("Betaflight/SIMF4 4.3.1 Jul 13 2022 / 03:32:52 (8d4f005)") or the spaced form of newer
// ("Betaflight / STM32F405 (S405) 4.5.1 Nov  8 2024 / 12:00:00 (77d01ba3b) MSP API: 1.46").
struct TCliVersionLine {
    QString Variant;
    QString Target;
    uint8_t Major = 0;
    uint8_t Minor = 0;
    uint8_t Patch = 0;
    // All three version numbers were numbers; otherwise the missing ones read as 0.
    bool VersionComplete = false;
    QString BuildDate;
    QString BuildTime;
    QString GitRevision;
    QString ApiVersion;  // spaced form only; empty when absent
};
// Parses the line between the first and the second prompt character of the answer; nothing
// when the second prompt never came.
std::optional<TCliVersionLine> ParseCliVersionAnswer(const QString& Answer);

// MSP_STATUS, as far as the reply reaches.
struct TMspStatus {
    uint16_t CycleTime = 0;
    uint16_t I2cErrorCounter = 0;
    uint32_t FlightModeFlags = 0;  // bit n: the box at position n of the box ids is on
    uint8_t ProfileIndex = 0;
    uint16_t SystemLoadPercent = 0;
};
TMspStatus DecodeStatus(const QByteArray& Reply);

// MSP_MOTOR_TELEMETRY: a count byte, then per ESC its RPM (32 bits), invalid frames, temperature
// (8 bits), voltage, current and consumption (16 bits each), little-endian. At most MaxEscs
// ESCs, whatever the count says; values past the end of the reply read as 0.
std::vector<TFC_ESC_Tlm> DecodeMotorTelemetry(const QByteArray& Reply, int MaxEscs);
// MSP_ESC_SENSOR_DATA: a count byte, then per ESC its temperature (8 bits) and its speed in
// hundreds of electrical RPM (16 bits), which MotorPoleCount (when not 0) turns into the
// motor's RPM. Temperature and RPM only; bounds as above.
std::vector<TFC_ESC_Tlm> DecodeEscSensorData(const QByteArray& Reply, int MaxEscs,
                                             uint8_t MotorPoleCount);

// MSP_FEATURE_CONFIG: the feature mask, bit n for the feature of value n.
uint32_t DecodeFeatureConfig(const QByteArray& Reply);

// MSP_MISC (older firmware and INAV). The fields keep the names of the link's values.
struct TMspMisc {
    uint16_t midrc = 0;
    uint16_t minthrottle = 0;
    uint16_t maxthrottle = 0;
    uint16_t mincommand = 0;
    uint16_t failsafe_throttle = 0;
    uint8_t GPS_Pprovider = 0;
    uint8_t GPS_baudrate = 0;
    uint8_t GPS_sbasMode = 0;
    uint8_t multiwiiCurrentMeterOutput = 0;
    uint8_t rssi_channel = 0;
    uint16_t mag_declination = 0;
    uint8_t vbatscale = 0;
    uint8_t vbatmincellvoltage = 0;
    uint8_t vbatmaxcellvoltage = 0;
    uint8_t vbatwarningcellvoltage = 0;
};
TMspMisc DecodeMisc(const QByteArray& Reply);

// MSP_MOTOR_CONFIG: the throttle range, and from ApiFullConfig on the motor count, the pole
// count and the two telemetry switches (which stay 0 below it, whatever the reply holds).
struct TMspMotorConfig {
    uint16_t minthrottle = 0;
    uint16_t maxthrottle = 0;
    uint16_t mincommand = 0;
    uint8_t MotorCount = 0;
    uint8_t MotorPoleCount = 0;
    bool useDshotTelemetry = false;
    bool useESCSensor = false;
};
TMspMotorConfig DecodeMotorConfig(const QByteArray& Reply, int32_t ApiVersion);

// MSP_MOTOR_3D_CONFIG.
struct TMsp3dConfig {
    uint16_t deadband3d_low = 0;
    uint16_t deadband3d_high = 0;
    uint16_t neutral3d = 0;
};
TMsp3dConfig Decode3dConfig(const QByteArray& Reply);

// MSP_RC_DEADBAND.
struct TMspRcDeadband {
    uint8_t deadband = 0;
    uint8_t yaw_deadband = 0;
    uint8_t alt_hold_deadband = 0;
    uint16_t deadband3d_throttle = 0;
};
TMspRcDeadband DecodeRcDeadband(const QByteArray& Reply);

// MSP_ADVANCED_CONFIG, with the fields that ApiVersion's firmware sends (the others stay 0).
// From ApiProtocolRenumbered on, protocol values from 8 up sit one below ours and are moved up.
struct TMspAdvancedConfig {
    uint8_t gyro_sync_denom = 0;
    uint8_t pid_process_denom = 0;
    uint8_t useUnsyncedPwm = 0;
    TMotorPwmProtocol motorPwmProtocol = TMotorPwmProtocol::PWM_TYPE_STANDARD;
    uint16_t motorPwmRate = 0;
    uint16_t digitalIdleOffsetPercent = 0;
    uint8_t gyro_use_32khz = 0;
    uint8_t motorPwmInversion = 0;  // from ApiMotorPwmInversion
    uint8_t gyro_to_use = 0;        // this and the rest from ApiFullConfig
    uint8_t gyro_high_fsr = 0;
    uint8_t gyroMovementCalibrationThreshold = 0;
    uint16_t gyroCalibrationDuration = 0;
    uint16_t gyro_offset_yaw = 0;
    uint8_t checkOverflow = 0;
    uint8_t debug_mode = 0;
    uint8_t DEBUG_COUNT = 0;
};
TMspAdvancedConfig DecodeAdvancedConfig(const QByteArray& Reply, int32_t ApiVersion);
