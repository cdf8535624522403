// The flight controller's state, configuration, motor and telemetry commands.

#include "links/msp/flight_ctrl_intf.h"

#include "links/msp/msp_replies.h"

#include "foundation/feedback/msg_log.h"
#include "foundation/util/stop_watch.h"
#include "foundation/util/string_format.h"

#include <algorithm>

namespace {

// API versions (major x 100 + minor) from which commands and reply fields exist.
constexpr int32_t ApiMotorConfig = 133;
constexpr int32_t ApiAdvancedConfig = 121;
// Ardupilot up to this firmware version (major x 100 + minor x 10 + patch) never answers the
// motor command.
constexpr int32_t ArdupilotSilentSetMotor = 330;

// With a DShot protocol, values up to this one stand still, and this one is the 3D neutral.
constexpr uint16_t DShotMinRunCommand = 1000;
constexpr uint16_t DShotNeutral3d = 1500;

// Telemetry values count hundredths.
constexpr double TelemetryScale = 100.0;

const std::array<const char*, 11> MotorPwmProtocolNames = {
    "PWM_TYPE_STANDARD",  "PWM_TYPE_ONESHOT125",  "PWM_TYPE_ONESHOT42", "PWM_TYPE_MULTISHOT",
    "PWM_TYPE_BRUSHED",   "PWM_TYPE_DSHOT150",    "PWM_TYPE_DSHOT300",  "PWM_TYPE_DSHOT600",
    "PWM_TYPE_DSHOT1200", "PWM_TYPE_PROSHOT1000", "PWM_TYPE_DISABLED"};

// Looks the protocol up by its raw enum value, so the table order must match TMotorPwmProtocol. A
// value past the 11 names is shown with its number: a raw 12 gives "PWM_TYPE_UNKNOWN (12)" rather
// than an out-of-range read.
QString MotorPwmProtocolName(TMotorPwmProtocol Protocol) {
    const auto Index = static_cast<std::size_t>(Protocol);
    if (Index < MotorPwmProtocolNames.size())
        return QString::fromLatin1(MotorPwmProtocolNames[Index]);
    return FormatStr(QStringLiteral("PWM_TYPE_UNKNOWN (%d)"), {Index});
}

// The 16 payload bytes of a set of motor values, each little-endian.
QByteArray MotorPayload(const TFC_MOTOR& Motors) {
    // Takes the values in motor order, low byte first, so motor 1 at 1500 (0x05DC) starts the
    // payload with 0xDC, 0x05. FCMaxMotors is 8, which gives the fixed 16 bytes.
    QByteArray Payload;
    for (const uint16_t Value : Motors) {
        Payload.append(static_cast<char>(Value & 0xFF));
        Payload.append(static_cast<char>(Value >> 8));
    }
    return Payload;
}

// ESC numbers are 1-based (1 to FCMaxMotors), so 0 is rejected. Callers index their arrays with
// ESCNum - 1 only after this check.
bool ValidMotorNum(uint8_t ESCNum) {
    return ESCNum >= 1 && ESCNum <= FCMaxMotors;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Status and configuration

void TFlightCtrlIntf::ResetStatus() {
    FC_BOXARM = false;
    FC_cycleTime = 0;
    FC_i2cErrorCounter = 0;
    FC_flightModeFlags = 0;
    FC_current_profile_index = 0;
    FC_averageSystemLoadPercent = 0;
}

// Clears the status fields before asking, so a query whose reply is never decoded leaves zeros
// rather than the previous values. The returned flag is whatever Query reports.
bool TFlightCtrlIntf::cmd_MSP_STATUS() {
    ResetStatus();
    return Query(QStringLiteral("MSP_STATUS"), MspCmd::MSP_STATUS, [this](const QByteArray& Reply) {
        const TMspStatus Status = DecodeStatus(Reply);
        FC_cycleTime = Status.CycleTime;
        FC_i2cErrorCounter = Status.I2cErrorCounter;
        FC_flightModeFlags = Status.FlightModeFlags;
        FC_current_profile_index = Status.ProfileIndex;
        FC_averageSystemLoadPercent = Status.SystemLoadPercent;
        // Arming is read from BOXARM's position in the box list. When that box is not listed, or
        // sits past bit 31, bit 0 of the mode flags stands in for it.
        if (!GetBoxStatus(BoxIdsDefault::BOXARM, FC_BOXARM))
            FC_BOXARM = FC_flightModeFlags & 1;
        if (LogIsOn()) {
            // Tick1 is refreshed here only while logging is on.
            Tick1 = GetTickCount();
            LogValue(QStringLiteral("FC_cycleTime: "), FC_cycleTime);
            LogValue(QStringLiteral("FC_i2cErrorCounter: "), FC_i2cErrorCounter);
            LogValue(QStringLiteral("FC_current_profile_index: "), FC_current_profile_index);
            LogValue(QStringLiteral("FC_averageSystemLoadPercent: "), FC_averageSystemLoadPercent);
            LogValue(QStringLiteral("ARM: "), FC_BOXARM ? 1 : 0);
        }
    });
}

// The flag bits follow the order of the box ids; a box past bit 31 has no flag to read.
bool TFlightCtrlIntf::GetBoxStatus(BoxIdsDefault BoxId, bool& Value) const {
    // FBOX_IDS holds one char per box, and its position is the flag bit. BOXARM found at position
    // 0 reads bit 0. A box found at position 35 returns false and leaves Value as the caller had
    // it.
    const qsizetype Position = FBOX_IDS.indexOf(static_cast<char>(BoxId));
    if (Position < 0 || Position >= 32)
        return false;
    Value = (FC_flightModeFlags >> Position) & 1;
    return true;
}

void TFlightCtrlIntf::ResetMisc() {
    FC_midrc = 0;
    FC_minthrottle = 0;
    FC_maxthrottle = 0;
    FC_mincommand = 0;
    FC_failsafe_throttle = 0;
    FC_GPS_Pprovider = 0;
    FC_GPS_baudrate = 0;
    FC_GPS_sbasMode = 0;
    FC_multiwiiCurrentMeterOutput = 0;
    FC_rssi_channel = 0;
    FC_mag_declination = 0;
    FC_vbatscale = 0;
    FC_vbatmincellvoltage = 0;
    FC_vbatmaxcellvoltage = 0;
    FC_vbatwarningcellvoltage = 0;
}

// The gates of MISC and MOTOR_CONFIG are exact complements. MISC serves APIs below ApiMotorConfig,
// and INAV at any version. Every other controller gets the throttle limits from MSP_MOTOR_CONFIG
// instead, and this returns false without clearing anything.
bool TFlightCtrlIntf::cmd_MSP_MISC() {
    if (FApiVersion >= ApiMotorConfig && FC_VARIANT != TFCVariant::INAVFLIGHT)
        return false;
    ResetMisc();
    return Query(QStringLiteral("MSP_MISC"), MspCmd::MSP_MISC, [this](const QByteArray& Reply) {
        const TMspMisc Misc = DecodeMisc(Reply);
        TakeValue(FC_midrc, Misc.midrc, "FC_midrc: ");
        TakeValue(FC_minthrottle, Misc.minthrottle, "FC_minthrottle: ");
        TakeValue(FC_maxthrottle, Misc.maxthrottle, "FC_maxthrottle: ");
        TakeValue(FC_mincommand, Misc.mincommand, "FC_mincommand: ");
        TakeValue(FC_failsafe_throttle, Misc.failsafe_throttle, "FC_failsafe_throttle: ");
        TakeValue(FC_GPS_Pprovider, Misc.GPS_Pprovider, "FC_GPS_Pprovider: ");
        TakeValue(FC_GPS_baudrate, Misc.GPS_baudrate, "FC_GPS_baudrate: ");
        TakeValue(FC_GPS_sbasMode, Misc.GPS_sbasMode, "FC_GPS_sbasMode: ");
        TakeValue(FC_multiwiiCurrentMeterOutput, Misc.multiwiiCurrentMeterOutput,
                  "FC_multiwiiCurrentMeterOutput: ");
        TakeValue(FC_rssi_channel, Misc.rssi_channel, "FC_rssi_channel: ");
        TakeValue(FC_mag_declination, Misc.mag_declination, "FC_mag_declination: ");
        TakeValue(FC_vbatscale, Misc.vbatscale, "FC_vbatscale: ");
        TakeValue(FC_vbatmincellvoltage, Misc.vbatmincellvoltage, "FC_vbatmincellvoltage: ");
        TakeValue(FC_vbatmaxcellvoltage, Misc.vbatmaxcellvoltage, "FC_vbatmaxcellvoltage: ");
        TakeValue(FC_vbatwarningcellvoltage, Misc.vbatwarningcellvoltage,
                  "FC_vbatwarningcellvoltage: ");
    });
}

bool TFlightCtrlIntf::cmd_MSP_MOTOR_CONFIG() {
    if (FApiVersion < ApiMotorConfig || FC_VARIANT == TFCVariant::INAVFLIGHT)
        return false;
    return Query(QStringLiteral("MSP_MOTOR_CONFIG"), MspCmd::MSP_MOTOR_CONFIG,
                 [this](const QByteArray& Reply) {
                     // Below the full configuration the telemetry fields come back cleared.
                     const TMspMotorConfig Config = DecodeMotorConfig(Reply, FApiVersion);
                     // Fills the same three throttle fields that MSP_MISC fills, so MinRunCommand
                     // reads FC_mincommand whichever command supplied it.
                     TakeValue(FC_minthrottle, Config.minthrottle, "FC_minthrottle: ");
                     TakeValue(FC_maxthrottle, Config.maxthrottle, "FC_maxthrottle: ");
                     TakeValue(FC_mincommand, Config.mincommand, "FC_mincommand: ");
                     // The motor count, pole count and telemetry flags are stored at every
                     // version. They are only logged from ApiFullConfig on, because below it the
                     // decoder leaves them cleared.
                     FC_MotorCount = Config.MotorCount;
                     FC_MotorPoleCount = Config.MotorPoleCount;
                     FC_useDshotTelemetry = Config.useDshotTelemetry;
                     FC_useESCSensor = Config.useESCSensor;
                     if (FApiVersion < ApiFullConfig)
                         return;
                     LogValue(QStringLiteral("FC_MotorCount: "), FC_MotorCount);
                     LogValue(QStringLiteral("FC_MotorPoleCount: "), FC_MotorPoleCount);
                     LogValue(QStringLiteral("FC_useDshotTelemetry: "),
                              FC_useDshotTelemetry ? 1 : 0);
                     LogValue(QStringLiteral("FC_useESCSensor: "), FC_useESCSensor ? 1 : 0);
                 });
}

void TFlightCtrlIntf::Reset3D() {
    FC_deadband3d_low = 0;
    FC_deadband3d_high = 0;
    FC_neutral3d = 0;
}

// The command name sent is MSP_MOTOR_3D_CONFIG. FC_neutral3d from it becomes the stop point that
// DecodeMotors uses for non-DShot motors when the 3D feature is on.
bool TFlightCtrlIntf::cmd_MSP_3D() {
    Reset3D();
    return Query(QStringLiteral("MSP_MOTOR_3D_CONFIG"), MspCmd::MSP_MOTOR_3D_CONFIG,
                 [this](const QByteArray& Reply) {
                     const TMsp3dConfig Config = Decode3dConfig(Reply);
                     TakeValue(FC_deadband3d_low, Config.deadband3d_low, "FC_deadband3d_low: ");
                     TakeValue(FC_deadband3d_high, Config.deadband3d_high, "FC_deadband3d_high: ");
                     TakeValue(FC_neutral3d, Config.neutral3d, "FC_neutral3d: ");
                 });
}

void TFlightCtrlIntf::ResetDeadband() {
    FC_deadband = 0;
    FC_yaw_deadband = 0;
    FC_alt_hold_deadband = 0;
    FC_deadband3d_throttle = 0;
}

// Zeroes the four deadbands first, so they read 0 unless a reply is decoded.
bool TFlightCtrlIntf::cmd_MSP_RC_DEADBAND() {
    ResetDeadband();
    return Query(QStringLiteral("MSP_RC_DEADBAND"), MspCmd::MSP_RC_DEADBAND,
                 [this](const QByteArray& Reply) {
                     const TMspRcDeadband Deadband = DecodeRcDeadband(Reply);
                     TakeValue(FC_deadband, Deadband.deadband, "FC_deadband: ");
                     TakeValue(FC_yaw_deadband, Deadband.yaw_deadband, "FC_yaw_deadband: ");
                     TakeValue(FC_alt_hold_deadband, Deadband.alt_hold_deadband,
                               "FC_alt_hold_deadband: ");
                     TakeValue(FC_deadband3d_throttle, Deadband.deadband3d_throttle,
                               "FC_deadband3d_throttle: ");
                 });
}

void TFlightCtrlIntf::ResetAdvancedConfig() {
    FC_gyro_sync_denom = 0;
    FC_pid_process_denom = 0;
    FC_useUnsyncedPwm = 0;
    FC_motorPwmProtocol = TMotorPwmProtocol::PWM_TYPE_STANDARD;
    FC_motorPwmRate = 0;
    FC_digitalIdleOffsetPercent = 0;
    FC_gyro_use_32khz = 0;
    FC_motorPwmInversion = 0;
    FC_gyro_to_use = 0;
    FC_gyro_high_fsr = 0;
    FC_gyroMovementCalibrationThreshold = 0;
    FC_gyroCalibrationDuration = 0;
    FC_gyro_offset_yaw = 0;
    FC_checkOverflow = 0;
    FC_debug_mode = 0;
    FC_DEBUG_COUNT = 0;
}

bool TFlightCtrlIntf::cmd_MSP_ADVANCED_CONFIG() {
    // Controllers whose API is below ApiAdvancedConfig are not asked. In that case the fields are
    // not reset either and keep what they held.
    if (FApiVersion < ApiAdvancedConfig)
        return false;
    ResetAdvancedConfig();
    return Query(QStringLiteral("MSP_ADVANCED_CONFIG"), MspCmd::MSP_ADVANCED_CONFIG,
                 [this](const QByteArray& Reply) { TakeAdvancedConfig(Reply); });
}

// Only the fields this API version sends are logged; the others stay 0.
void TFlightCtrlIntf::TakeAdvancedConfig(const QByteArray& Reply) {
    const TMspAdvancedConfig Config = DecodeAdvancedConfig(Reply, FApiVersion);
    TakeValue(FC_gyro_sync_denom, Config.gyro_sync_denom, "FC_gyro_sync_denom: ");
    TakeValue(FC_pid_process_denom, Config.pid_process_denom, "FC_pid_process_denom: ");
    TakeValue(FC_useUnsyncedPwm, Config.useUnsyncedPwm, "FC_useUnsyncedPwm: ");
    // The protocol is stored and logged at every version, by name through MotorPwmProtocolName.
    FC_motorPwmProtocol = Config.motorPwmProtocol;
    LogValue(QStringLiteral("FC_motorPwmProtocol: "), MotorPwmProtocolName(FC_motorPwmProtocol));
    TakeValue(FC_motorPwmRate, Config.motorPwmRate, "FC_motorPwmRate: ");
    TakeValue(FC_digitalIdleOffsetPercent, Config.digitalIdleOffsetPercent,
              "FC_digitalIdleOffsetPercent: ");
    TakeValue(FC_gyro_use_32khz, Config.gyro_use_32khz, "FC_gyro_use_32khz: ");
    // motorPwmInversion exists only from ApiMotorPwmInversion on. Below that it keeps the 0 from
    // ResetAdvancedConfig.
    if (FApiVersion >= ApiMotorPwmInversion)
        TakeValue(FC_motorPwmInversion, Config.motorPwmInversion, "FC_motorPwmInversion: ");
    // The gyro, overflow and debug fields below arrive only with ApiFullConfig.
    if (FApiVersion < ApiFullConfig)
        return;
    TakeValue(FC_gyro_to_use, Config.gyro_to_use, "FC_gyro_to_use: ");
    TakeValue(FC_gyro_high_fsr, Config.gyro_high_fsr, "FC_gyro_high_fsr: ");
    TakeValue(FC_gyroMovementCalibrationThreshold, Config.gyroMovementCalibrationThreshold,
              "FC_gyroMovementCalibrationThreshold: ");
    TakeValue(FC_gyroCalibrationDuration, Config.gyroCalibrationDuration,
              "FC_gyroCalibrationDuration: ");
    TakeValue(FC_gyro_offset_yaw, Config.gyro_offset_yaw, "FC_gyro_offset_yaw: ");
    TakeValue(FC_checkOverflow, Config.checkOverflow, "FC_checkOverflow: ");
    TakeValue(FC_debug_mode, Config.debug_mode, "FC_debug_mode: ");
    TakeValue(FC_DEBUG_COUNT, Config.DEBUG_COUNT, "FC_DEBUG_COUNT: ");
}

// ---------------------------------------------------------------------------------------------
// Motors

uint16_t TFlightCtrlIntf::MinRunCommand() const {
    // A DShot motor is taken as stopped up to the fixed 1000. Other protocols use the queried
    // FC_mincommand, which is 0 until MSP_MISC or MSP_MOTOR_CONFIG has been answered.
    return IsDShot() ? DShotMinRunCommand : FC_mincommand;
}

uint16_t TFlightCtrlIntf::Neutral3d() const {
    return IsDShot() ? DShotNeutral3d : FC_neutral3d;
}

void TFlightCtrlIntf::ClearMotorState() {
    FC_MOTOR.fill(0);
    FC_MOTOR_ACTIVE.fill(false);
    FC_MOTOR_RUNNING.fill(false);
    FC_MOTOR_ACTIVE_COUNT = 0;
    FC_MOTOR_RUNNING_COUNT = 0;
}

void TFlightCtrlIntf::DecodeMotors(const QByteArray& Reply) {
    // Clears everything first so the counts start from zero. Motors absent from the reply then
    // read as inactive.
    ClearMotorState();
    const TFC_MOTOR Values = DecodeMotorValues(Reply);
    for (int Motor = 0; Motor < FCMaxMotors; ++Motor) {
        const uint16_t Value = Values[Motor];
        FC_MOTOR[Motor] = Value;
        // A value of 0 marks an output as unused; it is neither active nor running.
        FC_MOTOR_ACTIVE[Motor] = Value != 0;
        if (!FC_MOTOR_ACTIVE[Motor])
            continue;
        ++FC_MOTOR_ACTIVE_COUNT;
        // With 3D, a motor runs whenever it is off neutral in either direction. Without 3D, it
        // runs only above the minimum command. On DShot without 3D, 1000 is active but stopped and
        // 1001 is running. With 3D on DShot, 1500 is stopped while 1400 and 1600 both run.
        FC_MOTOR_RUNNING[Motor] = FC_FEATURE_3D ? Value != Neutral3d() : Value > MinRunCommand();
        if (FC_MOTOR_RUNNING[Motor])
            ++FC_MOTOR_RUNNING_COUNT;
    }
}

bool TFlightCtrlIntf::cmd_MSP_MOTOR() {
    const bool Result =
        Query(QStringLiteral("MSP_MOTOR"), MspCmd::MSP_MOTOR, [this](const QByteArray& Reply) {
            DecodeMotors(Reply);
            for (int Motor = 0; Motor < FCMaxMotors; ++Motor)
                LogAddLn(QStringLiteral("FC_MOTOR#%1 %2%3%4")
                             .arg(Motor + 1)
                             .arg(FC_MOTOR[Motor])
                             .arg(FC_MOTOR_ACTIVE[Motor] ? QStringLiteral(" active")
                                                         : QStringLiteral(" inactive"))
                             .arg(FC_MOTOR_RUNNING[Motor] ? QStringLiteral(" RUN")
                                                          : QStringLiteral(" stop")));
        });
    // After a successful query, the eight raw values are also appended to the last log line.
    if (Result && LogIsOn()) {
        QString Values;
        for (const uint16_t Value : FC_MOTOR)
            Values += QLatin1Char(' ') + QString::number(Value);
        LogAppendToLast(Values, LogColor::Black, -1);
    }
    return Result;
}

// Clears the values and their given-flags together. cmd_MSP_SET_MOTOR then refuses until every
// motor has been given a value again.
void TFlightCtrlIntf::ForgetMotorValuesSet() {
    FC_SET_MOTOR.fill(0);
    FMotorValueGiven.fill(false);
}

// Returns the refusal text for cmd_MSP_SET_MOTOR, or an empty string when all eight motors have a
// value. If only motors 1 to 4 were set, the text names "5, 6, 7, 8".
QString TFlightCtrlIntf::MotorValuesNotGiven() const {
    QStringList Missing;
    for (int Motor = 0; Motor < FCMaxMotors; ++Motor)
        if (!FMotorValueGiven[Motor])
            Missing << QString::number(Motor + 1);
    if (Missing.isEmpty())
        return QString();
    return FormatStr(QStringLiteral("MSP_SET_MOTOR not sent: no value was set for motor %s since "
                                    "the flight controller was connected"),
                     {Missing.join(QStringLiteral(", "))});
}

bool TFlightCtrlIntf::cmd_MSP_SET_MOTOR() {
    QString Title = QStringLiteral("MSP_SET_MOTOR: ");
    for (const uint16_t Value : FC_SET_MOTOR)
        Title += QString::number(Value) + QLatin1Char(' ');
    LogAddLnBlue(Title);
    LogBeginGroup();
    // The refusal text is kept in FMotorCommandRefusal, so callers can read why nothing was sent.
    // It is empty after a command that passed the check.
    FMotorCommandRefusal = MotorValuesNotGiven();
    if (!FMotorCommandRefusal.isEmpty()) {
        LogAddLnRed(FMotorCommandRefusal);
        EndQuery(false);
        return false;
    }
    const bool Sent = send_msp(MspCmd::MSP_SET_MOTOR, MspPayload(MotorPayload(FC_SET_MOTOR)));
    bool Result = true;
    // Ardupilot up to firmware 330 sends no reply, so none is awaited and Result stays true.
    // Firmware 331, or any other variant, must answer, and then the result needs both the send and
    // the receive to succeed.
    if (FC_VARIANT != TFCVariant::ARDUPILOT || FFCVersion > ArdupilotSilentSetMotor) {
        QByteArray Reply;
        Result = Sent && recv_msp(MspCmd::MSP_SET_MOTOR, Reply);
    }
    // EndQuery closes the command on both paths, the refused one above and this one.
    EndQuery(Result);
    return Result;
}

// An ESC number outside 1 to FCMaxMotors is ignored: nothing is stored and the motor stays not
// given.
void TFlightCtrlIntf::SetMotor(uint8_t ESCNum, uint16_t Value) {
    if (!ValidMotorNum(ESCNum))
        return;
    FC_SET_MOTOR[ESCNum - 1] = Value;
    FMotorValueGiven[ESCNum - 1] = true;
}

// Takes all eight values at once and marks every motor as given.
void TFlightCtrlIntf::SetMotors(const TFC_MOTOR& Motors) {
    FC_SET_MOTOR = Motors;
    FMotorValueGiven.fill(true);
}

// Returns the value from the last decoded MSP_MOTOR reply, or 0 for an invalid ESC number.
uint16_t TFlightCtrlIntf::GetMotor(uint8_t ESCNum) const {
    return ValidMotorNum(ESCNum) ? FC_MOTOR[ESCNum - 1] : 0;
}

bool TFlightCtrlIntf::IsMotorActive(uint8_t ESCNum) const {
    return ValidMotorNum(ESCNum) && FC_MOTOR_ACTIVE[ESCNum - 1];
}

void TFlightCtrlIntf::SetMotorsAllActive(uint16_t Value) {
    // The loop stops at both MaxValidESCNum and FCMaxMotors. Only motors that read nonzero in the
    // last MSP_MOTOR reply get Value. Inactive motors keep their earlier set value and given-flag,
    // so SET_MOTOR may still refuse if they were never given one.
    const uint8_t Last = std::min<uint8_t>(MaxValidESCNum(), FCMaxMotors);
    for (uint8_t ESCNum = 1; ESCNum <= Last; ++ESCNum)
        if (IsMotorActive(ESCNum))
            SetMotor(ESCNum, Value);
}

// ---------------------------------------------------------------------------------------------
// Telemetry

bool TFlightCtrlIntf::cmd_MSP_MOTOR_TELEMETRY() {
    // This needs ApiFullConfig and the DShot telemetry flag from MSP_MOTOR_CONFIG. Before that
    // reply the flag holds whatever it was last given.
    if (FApiVersion < ApiFullConfig || !FC_useDshotTelemetry)
        return false;
    return Query(
        QStringLiteral("MSP_MOTOR_TELEMETRY"), MspCmd::MSP_MOTOR_TELEMETRY,
        [this](const QByteArray& Reply) {
            // Both the RPM sum and FC_MotorCount are rebuilt from the ESC entries in this reply.
            // Entries past that count in FC_ESC_TLM_Data keep their older contents.
            FCumulativRPM = 0;
            const std::vector<TFC_ESC_Tlm> Escs = DecodeMotorTelemetry(Reply, FCMaxMotors);
            FC_MotorCount = static_cast<uint8_t>(Escs.size());
            // The per-ESC breakdown is logged only at log level 4 or above. IVP, VOLT and CUR are
            // divided by 100, so a VOLT of 1680 logs 16.8.
            const bool Detail = LogIsOn() && Loglevel >= 4;
            if (Detail)
                LogAddLn(QStringLiteral("ESC_TLM_Data:"));
            for (int Esc = 0; Esc < FC_MotorCount; ++Esc) {
                // Copies the whole record, including IVP, VOLT, CUR and CONS, into the shared
                // telemetry array.
                const TFC_ESC_Tlm& Tlm = FC_ESC_TLM_Data[Esc] = Escs[Esc];
                FCumulativRPM += Tlm.RPM;
                if (!Detail)
                    continue;
                LogAddLn(FormatStr(QStringLiteral("ESC#%d:"), {Esc + 1}));
                LogBeginGroup();
                LogAddLn(FormatStr(QStringLiteral("RPM: %d"), {Tlm.RPM}));
                LogAddLn(FormatStr(QStringLiteral("IVP: %f"), {Tlm.IVP / TelemetryScale}));
                LogAddLn(FormatStr(QStringLiteral("TEMP: %d"), {Tlm.TEMP}));
                LogAddLn(FormatStr(QStringLiteral("VOLT: %f"), {Tlm.VOLT / TelemetryScale}));
                LogAddLn(FormatStr(QStringLiteral("CUR: %f"), {Tlm.CUR / TelemetryScale}));
                LogAddLn(FormatStr(QStringLiteral("CONS: %d"), {Tlm.CONS}));
                LogEndGroup();
            }
        });
}

bool TFlightCtrlIntf::cmd_MSP_ESC_SENSOR_DATA() {
    if (!useESCSensor())
        return false;
    // The motor count is zeroed up front. If the query fails, it stays 0 along with the TEMP and
    // RPM cleared below.
    FC_MotorCount = 0;
    const bool Result = Query(
        QStringLiteral("MSP_ESC_SENSOR_DATA"), MspCmd::MSP_ESC_SENSOR_DATA,
        [this](const QByteArray& Reply) {
            FCumulativRPM = 0;
            const std::vector<TFC_ESC_Tlm> Escs =
                DecodeEscSensorData(Reply, FCMaxMotors, FC_MotorPoleCount);
            FC_MotorCount = static_cast<uint8_t>(Escs.size());
            for (int Esc = 0; Esc < FC_MotorCount; ++Esc) {
                // Only TEMP and RPM are written here. IVP, VOLT, CUR and CONS keep whatever
                // MSP_MOTOR_TELEMETRY last stored.
                TFC_ESC_Tlm& Tlm = FC_ESC_TLM_Data[Esc];
                Tlm.TEMP = Escs[Esc].TEMP;
                Tlm.RPM = Escs[Esc].RPM;
                FCumulativRPM += Tlm.RPM;
                LogAddLn(
                    QStringLiteral("ESC#%1 %2c %3rpm").arg(Esc + 1).arg(Tlm.TEMP).arg(Tlm.RPM));
            }
        });
    if (!Result)
        for (TFC_ESC_Tlm& Tlm : FC_ESC_TLM_Data) {
            Tlm.TEMP = 0;
            Tlm.RPM = 0;
        }
    return Result;
}

// ---------------------------------------------------------------------------------------------
// Data flash

bool TFlightCtrlIntf::cmd_MSP_DATAFLASH_SUMMARY() {
    // Sent with no reply handler and no request data; only the outcome of Query comes back.
    return Query(QStringLiteral("MSP_DATAFLASH_SUMMARY"), MspCmd::MSP_DATAFLASH_SUMMARY);
}

bool TFlightCtrlIntf::cmd_MSP_DATAFLASH_READ(uint32_t Address, uint16_t len) {
    // Address (32-bit) and length (16-bit), little-endian.
    const std::array<uint8_t, 6> Request = {
        static_cast<uint8_t>(Address),       static_cast<uint8_t>(Address >> 8),
        static_cast<uint8_t>(Address >> 16), static_cast<uint8_t>(Address >> 24),
        static_cast<uint8_t>(len),           static_cast<uint8_t>(len >> 8)};
    return Query(
        QStringLiteral("MSP_DATAFLASH_READ"), MspCmd::MSP_DATAFLASH_READ,
        [](const QByteArray& Reply) {
            // Only the size of the returned block is logged; its bytes are not kept here.
            LogAddLnBlue(FormatStr(QStringLiteral("Length: %d"), {Reply.size()}));
        },
        Request);
}
