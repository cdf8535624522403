#pragma once

// What a flight controller reports about itself over MSP: its firmware variant, feature bits,
// flight-mode boxes, motor protocol, motor values and ESC telemetry.

#include <QString>

#include <array>
#include <cstdint>

enum class TIntfMode : uint8_t { if_None = 0, if_MSP = 1, if_4way = 2 };

enum class TFCVariant : uint8_t {
    FCFW_UNKNOWN = 0,
    MULTIWII = 1,
    BASEFLIGHT = 2,
    CLEANFLIGHT = 3,
    BETAFLIGHT = 4,
    INAVFLIGHT = 5,
    RACEFLIGHT = 6,
    DRONIN = 7,
    ARDUPILOT = 8,
    KISS = 9,
    EMUF = 10,
};
inline constexpr int FCVariantCount = 11;

// Bit numbers of the controller's feature mask.
enum class FC_Features : uint8_t {
    _RX_PPM,
    _VBAT,
    _INFLIGHT_ACC_CAL,
    _RX_SERIAL,
    _MOTOR_STOP,
    _SERVO_TILT,
    _SOFTSERIAL,
    _GPS,
    _FAILSAFE,
    _RANGEFINDER,
    _TELEMETRY,
    _CURRENT_METER,
    _3D,
    _RX_PARALLEL_PWM,
    _RX_MSP,
    _RSSI_ADC,
    _LED_STRIP,
    _DASHBOARD,
    _OSD,
    _BLACKBOX,
    _CHANNEL_FORWARDING,
    _TRANSPONDER,
    _AIRMODE,
    _NONAME1,
    _NONAME2,
    _RX_SPI,
    _SOFTSPI,
    _ESC_SENSOR,
    _ANTI_GRAVITY,
    _DYNAMIC_FILTER,
};

enum class TRebootType : uint8_t {
    MSP_REBOOT_FIRMWARE = 0,
    MSP_REBOOT_BOOTLOADER = 1,
    MSP_REBOOT_MSC = 2,
    MSP_REBOOT_MSC_UTC = 3,
    MSP_REBOOT_COUNT = 4,
};

enum class TMotorPwmProtocol : uint8_t {
    PWM_TYPE_STANDARD = 0,
    PWM_TYPE_ONESHOT125 = 1,
    PWM_TYPE_ONESHOT42 = 2,
    PWM_TYPE_MULTISHOT = 3,
    PWM_TYPE_BRUSHED = 4,
    PWM_TYPE_DSHOT150 = 5,
    PWM_TYPE_DSHOT300 = 6,
    PWM_TYPE_DSHOT600 = 7,
    PWM_TYPE_DSHOT1200 = 8,
    PWM_TYPE_PROSHOT1000 = 9,
    PWM_TYPE_DISABLED = 10,
};

// Permanent flight-mode box ids; the value is the id the controller uses.
enum class BoxIdsDefault : uint8_t {
    BOXARM,
    BOXANGLE,
    BOXHORIZON,
    BOXBARO,
    BOXANTIGRAVITY,
    BOXMAG,
    BOXHEADFREE,
    BOXHEADADJ,
    BOXCAMSTAB,
    BOXCAMTRIG,
    BOXGPSHOME,
    BOXGPSHOLD,
    BOXPASSTHRU,
    BOXBEEPERON,
    BOXLEDMAX,
    BOXLEDLOW,
    BOXLLIGHTS,
    BOXCALIB,
    BOXGOV,
    BOXOSD,
    BOXTELEMETRY,
    BOXGTUNE,
    BOXRANGEFINDER,
    BOXSERVO1,
    BOXSERVO2,
    BOXSERVO3,
    BOXBLACKBOX,
    BOXFAILSAFE,
    BOXAIRMODE,
    BOX3D,
    BOXFPVANGLEMIX,
    BOXBLACKBOXERASE,
    BOXCAMERA1,
    BOXCAMERA2,
    BOXCAMERA3,
    BOXFLIPOVERAFTERCRASH,
    BOXPREARM,
    BOXBEEPGPSCOUNT,
    BOX3DONASWITCH,
    BOXVTXPITMODE,
    BOXUSER1,
    BOXUSER2,
    BOXUSER3,
    BOXUSER4,
    BOXPIDAUDIO,
    BOXPARALYZE,
    BOXGPSRESCUE,
    BOXACROTRAINER,
    BOXVTXCONTROLDISABLE,
    BOXLAUNCHCONTROL,
};

// Motor outputs and ESCs the controller has at most; index 0 is motor or ESC 1.
inline constexpr int FCMaxMotors = 8;

// Motor output values in the controller's units.
using TFC_MOTOR = std::array<uint16_t, FCMaxMotors>;

// Telemetry of one ESC.
struct TFC_ESC_Tlm {
    uint8_t TEMP = 0;   // degrees Celsius
    uint32_t RPM = 0;   // revolutions per minute
    uint16_t IVP = 0;   // invalid telemetry frames, hundredths of a percent
    uint16_t VOLT = 0;  // hundredths of a volt
    uint16_t CUR = 0;   // hundredths of an ampere
    uint16_t CONS = 0;  // mAh as reported
};
using TFC_ESC_TLM_DATA = std::array<TFC_ESC_Tlm, FCMaxMotors>;

// The variant's four-letter identifier and its name.
QString FCVariantIdentifier(TFCVariant Variant);
QString FCVariantName(TFCVariant Variant);
// The name of an MCU type index of the board information.
QString GetMCUTypeName(uint8_t Index);
