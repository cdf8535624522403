#pragma once

// The link to a multirotor flight controller speaking MSP version 1 over a serial port: identity
// and configuration queries, motor values and ESC telemetry, the controller's command line, its
// reboot, and the 4-way passthrough through which the ESCs behind it are reached.
//
// Every operation runs on the GUI thread, blocks while it waits for bytes and reports failure
// through its result, the message log and, where the user must act, an error box; none throws.

#include "links/common/link_events.h"
#include "links/fourway/uni_serial_interface.h"
#include "links/msp/flight_ctrl_types.h"
#include "links/msp/msp_frame.h"
#include "links/msp/msp_replies.h"
#include "links/msp/msp_reply_order.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

class TSerialPort;
class TVorlek;

// Defaults of a new link.
inline constexpr int32_t FCDefaultBaudrate = 115200;
inline constexpr int32_t FCReadTimeoutMs = 500;
inline constexpr int32_t FCWriteTimeoutMs = 3000;

class TFlightCtrlIntf : public QObject {
    Q_OBJECT

  public:
    explicit TFlightCtrlIntf(QObject* AOwner);
    ~TFlightCtrlIntf() override;

    void Clear();

    // Port handling.
    bool OpenPort(bool ShowWarnings);
    bool ClosePort();
    void SetReadTimeOut(int32_t ReadTotalConst);
    void SetWriteTimeOut(int32_t WriteTotalConst);
    bool EnumComPorts(bool ShowErrors);
    bool GetComPortFriendlyList(QStringList& List) const;
    bool IsPortAvailable() const;
    QString Port() const;
    void SetPort(const QString& Value);
    int32_t PortIndex() const;
    void SetPortIndex(int32_t Value);
    int32_t PortCount() const;
    int32_t Baudrate() const { return FBaudrate; }
    void SetBaudrate(int32_t Value);
    bool HideComErrors() const;
    void SetHideComErrors(bool Value);
    bool TestPortOnEnum() const;
    void SetTestPortOnEnum(bool Value);
    bool AutoSetDTR_RTS() const;
    void SetAutoSetDTR_RTS(bool Value);
    bool BluetoothLEenabled() const;
    void SetBluetoothLEenabled(bool Value);
    bool BLEselected() const;
    bool RebootF7FCOnDisconnect() const { return FRebootF7FCOnDisconnect; }
    void SetRebootF7FCOnDisconnect(bool Value) { FRebootF7FCOnDisconnect = Value; }
    int32_t ExtendedWaitTimeOnConnect() const { return FExtendedWaitTimeOnConnect; }
    void SetExtendedWaitTimeOnConnect(int32_t Value) { FExtendedWaitTimeOnConnect = Value; }

    // Events, handed on to the 4-way client, which raises them.
    TDeviceDataFlow OnDeviceDataFlow() const { return FOnDeviceDataFlow; }
    void SetOnDeviceDataFlow(const TDeviceDataFlow& Value);
    TInterfaceConnectionLostEvent OnInterfaceConnectionLost() const {
        return FOnInterfaceConnectionLost;
    }
    void SetOnInterfaceConnectionLost(const TInterfaceConnectionLostEvent& Value);

    // MSP transport.
    bool send_msp(uint8_t opcode, std::span<const uint8_t> data);
    bool recv_msp_raw(uint8_t& opcode, QByteArray& data);
    bool recv_msp(uint8_t opcode, QByteArray& data);
    void ClearRecvBuffer(int nBytesToRead);

    // Link state.
    TIntfMode IntfMode() const;
    bool InterfaceConnected() const { return IntfMode() == TIntfMode::if_4way; }
    bool InterfaceConnectedMSP() const { return FInterfaceConnectedMSP; }
    QString IntfPref() const { return FIntfPref; }
    int32_t ApiVersion() const { return FApiVersion; }
    QString ApiVersionStr() const { return FApiVersionStr; }
    int32_t FCVersion() const { return FFCVersion; }
    QByteArray BoxIds() const { return FBOX_IDS; }
    QStringList BoxNames() const { return FBOX_NAMES; }
    uint8_t CurrentEscCount() const { return FCurrentEscCount; }
    uint8_t MaxValidESCNum() const;

    // Connection, identity and command line.
    bool ConnectInterfaceMSP();
    bool DisconnectInterface(bool FastClose);
    bool cmd_MSP_Version();
    bool cmd_MSP_API_Version();
    bool cmd_MSP_FC_VARIANT();
    bool cmd_MSP_FC_VERSION();
    bool cmd_MSP_BOARD_INFO();
    bool cmd_MSP_BUILD_INFO();
    bool cmd_MSP_FEATURE_CONFIG();
    bool cmd_MSP_BOXIDS();
    bool cmd_MSP_BOXNAMES();
    bool cmd_MSP_HeartBeat();
    bool cmd_MSP_4Way_Deactivate(bool ForceExit);
    bool cmd_MSP_REBOOT(int64_t msWaitfor);
    bool cmd_MSP_WaitForReboot(int64_t TimeOut);
    bool cmd_Start_Booloader();
    QString CLI_Clear();
    bool CheckIsCliActive();
    bool cmd_CLI_Enter();
    bool cmd_CLI_Exit();
    bool cmd_CLI_Version();
    bool CLI_Mode() const { return FCLI_Mode_Active; }
    void SetCLI_Mode(bool Value);
    QString VariantName() const { return FCVariantName(FC_VARIANT); }
    QString FCVersionStr() const;
    QString InterfaceVersionStr() const;
    TFCVariant FCVariant() const { return FC_VARIANT; }

    // Queries, motors and telemetry.
    bool cmd_MSP_STATUS();
    bool cmd_MSP_MISC();
    bool cmd_MSP_MOTOR_CONFIG();
    bool cmd_MSP_3D();
    bool cmd_MSP_RC_DEADBAND();
    bool cmd_MSP_ADVANCED_CONFIG();
    bool cmd_MSP_MOTOR();
    bool cmd_MSP_SET_MOTOR();
    bool cmd_MSP_MOTOR_TELEMETRY();
    bool cmd_MSP_ESC_SENSOR_DATA();
    bool cmd_MSP_DATAFLASH_SUMMARY();
    bool cmd_MSP_DATAFLASH_READ(uint32_t Address, uint16_t len);
    bool GetBoxStatus(BoxIdsDefault BoxId, bool& Value) const;

    // 4-way passthrough: motors checked, then the ESCs behind the controller.
    bool Connect4wayInterface();
    bool cmd_MSP_CheckMotorStopped(bool& IsMotorStopped, bool WarnMotorIsRunning);
    // Checks the motors (with the refusal boxes) before it switches, so that no caller can enter
    // passthrough while the controller is armed or a motor turns.
    bool cmd_MSP_4Way_Init();

    // ESC operations, handed to the 4-way client.
    bool ConnectDevice(bool ShowErrors);
    bool DisconnectDevice(bool ForceResetDevice);
    bool DeviceReset();
    bool DeviceConnectionAlive();
    bool ReadDeviceUUID_Bytes(QByteArray& UUID);
    QByteArray UUIDCurrent() const;
    bool Send_cmd_DevicePageErase(int32_t PageStartAddress);
    bool Send_cmd_DeviceEraseAll(bool Verify, bool ShowProgress, bool Silent);
    bool Send_cmd_DeviceReadFlash(QByteArray& Buff, uint16_t StartAddress, uint16_t NumBytes);
    bool Send_cmd_DeviceReadFlash(TByteBlocks& Buff, uint16_t StartAddress, uint16_t NumBytes);
    bool Send_cmd_DeviceReadVorlekSetupSection(TByteBlocks& SetupMem);
    bool Send_cmd_DeviceWriteVorlekSetupSection(const QByteArray& Buff, bool Verify);
    bool Send_cmd_DeviceWrite(const QByteArray& BuffStr, uint16_t StartAddress);
    bool Send_cmd_DeviceWriteFull(const QByteArray& FlashStr, const TVorlek& VorlekTarget,
                                  bool Verify);
    bool Send_cmd_DeviceVerify(const QByteArray& BuffStr, uint16_t StartAddress, bool* PUserAborted,
                               bool Verbose);
    void HeartbeatOff();
    void HeartbeatOn();
    bool IsHeartbeatOn() const;
    bool SetESCNum(uint8_t NewESCNum);
    uint8_t GetESCNum() const;

    // The ESC and the 4-way side, as the client sees them.
    uint16_t DeviceIDConnected() const;
    uint16_t MCUIdRaw() const;
    int32_t FlashSize() const;
    int32_t FlashSizeForApp() const;
    int32_t FlashPageSize() const;
    bool DeviceConnected() const;
    TFirmwareBrand DeviceBrand() const;
    uint8_t BootloaderRev() const;
    TAckErrorCode Last_ACK() const;
    uint16_t InterfaceVersion4way() const;
    QString InterfaceVersion4wayStr() const;
    TUniInterfaceMode Interface4wayModeDetected() const;
    TUniInterfaceMode Interface4wayMode() const;
    bool Is_64k() const;
    int32_t ConnectDeviceRetry() const;
    void SetConnectDeviceRetry(int32_t Value);
    QString InterfaceName4way() const;

    // Motor values; ESCNum counts from 1. A number outside 1..8 is ignored (reads as 0/False).
    // cmd_MSP_SET_MOTOR sends the set values only when every one of the eight was given since
    // the port was opened: a controller takes a value nobody set (0) as 1000, which in 3D mode
    // turns the motor in full reverse.
    void SetMotor(uint8_t ESCNum, uint16_t Value);
    void SetMotors(const TFC_MOTOR& Motors);
    uint16_t GetMotor(uint8_t ESCNum) const;
    TFC_MOTOR GetMotors() const { return FC_MOTOR; }
    bool IsMotorActive(uint8_t ESCNum) const;
    void SetMotorsAllActive(uint16_t Value);
    TFC_ESC_TLM_DATA GetESCTlmData() const { return FC_ESC_TLM_Data; }
    // Why the last cmd_MSP_SET_MOTOR wrote nothing to the line; empty after one that went out.
    QString MotorCommandRefusal() const { return FMotorCommandRefusal; }
    // Counts the openings of the port: outputs read on an earlier one may be those of another
    // controller, or of this one before it restarted.
    uint32_t ConnectionSerial() const { return FConnectionSerial; }

    uint16_t Minthrottle() const { return FC_minthrottle; }
    uint16_t Maxthrottle() const { return FC_maxthrottle; }
    uint16_t Mincommand() const { return FC_mincommand; }
    uint16_t MinRunCommand() const;
    uint16_t Neutral3d() const;
    bool IsDShot() const { return FC_motorPwmProtocol > TMotorPwmProtocol::PWM_TYPE_BRUSHED; }
    bool IsArmed() const { return FC_BOXARM; }
    bool IsFeature3D() const { return FC_FEATURE_3D; }
    uint16_t CycleTime() const { return FC_cycleTime; }
    uint8_t MotorCount() const { return FC_MotorCount; }
    bool useDshotTelemetry() const { return FC_useDshotTelemetry; }
    bool useESCSensor() const { return FC_useESCSensor || FC_FEATURE_ESC_SENSOR; }
    bool useRealRPMTelemetry() const { return FC_MotorPoleCount != 0; }
    uint32_t CumulativRPM() const { return FCumulativRPM; }

    // Values the controller reported (sources in the queries).
    uint8_t FC_alt_hold_deadband = 0;
    uint8_t FC_API_VERSION_MAJOR = 0;
    uint8_t FC_API_VERSION_MINOR = 0;
    uint32_t FC_averageSystemLoadPercent = 0;
    bool FC_TARGET_HAS_SOFTSERIAL = false;
    bool FC_TARGET_HAS_VCP = false;
    bool FC_TARGET_IS_UNIFIED = false;
    bool FC_TARGET_HAS_FLASH_BOOTLOADER = false;
    bool FC_TARGET_SUPPORTS_CUSTOM_DEFAULTS = false;
    bool FC_TARGET_HAS_CUSTOM_DEFAULTS = false;
    bool FC_TARGET_SUPPORTS_RX_BIND = false;
    uint16_t FC_BOARD_HARDWARE_REVISION = 0;
    QString FC_BOARD_IDENTIFIER;
    QString FC_BOARD_MANUFACTURER;
    QString FC_BOARD_NAME;
    uint8_t FC_BOARD_OSD = 0;
    QString FC_BOARD_SIGNATURE;
    QString FC_BOARD_TARGETNAME;
    bool FC_BOXARM = false;
    QString FC_BUILD_DATE;
    QString FC_BUILD_TIME;
    uint8_t FC_checkOverflow = 0;
    uint8_t FC_current_profile_index = 0;
    uint16_t FC_cycleTime = 0;
    uint8_t FC_deadband = 0;
    uint16_t FC_deadband3d_high = 0;
    uint16_t FC_deadband3d_low = 0;
    uint16_t FC_deadband3d_throttle = 0;
    uint8_t FC_DEBUG_COUNT = 0;
    uint8_t FC_debug_mode = 0;
    uint16_t FC_digitalIdleOffsetPercent = 0;
    TFC_ESC_TLM_DATA FC_ESC_TLM_Data{};
    uint16_t FC_failsafe_throttle = 0;
    bool FC_FEATURE_3D = false;
    bool FC_FEATURE_AIRMODE = false;
    bool FC_FEATURE_ANTI_GRAVITY = false;
    bool FC_FEATURE_CHANNEL_FORWARDING = false;
    bool FC_FEATURE_DASHBOARD = false;
    bool FC_FEATURE_DYNAMIC_FILTER = false;
    bool FC_FEATURE_ESC_SENSOR = false;
    bool FC_FEATURE_GPS = false;
    bool FC_FEATURE_INFLIGHT_ACC_CAL = false;
    bool FC_FEATURE_LED_STRIP = false;
    bool FC_FEATURE_MOTOR_STOP = false;
    bool FC_FEATURE_OSD = false;
    bool FC_FEATURE_RANGEFINDER = false;
    bool FC_FEATURE_RSSI_ADC = false;
    bool FC_FEATURE_RX_MSP = false;
    bool FC_FEATURE_RX_PARALLEL_PWM = false;
    bool FC_FEATURE_RX_PPM = false;
    bool FC_FEATURE_RX_SERIAL = false;
    bool FC_FEATURE_RX_SPI = false;
    bool FC_FEATURE_SERVO_TILT = false;
    bool FC_FEATURE_SOFTSERIAL = false;
    bool FC_FEATURE_SOFTSPI = false;
    bool FC_FEATURE_TELEMETRY = false;
    bool FC_FEATURE_TRANSPONDER = false;
    uint32_t FC_flightModeFlags = 0;
    QString FC_GIT_REVISION;
    uint8_t FC_GPS_baudrate = 0;
    uint8_t FC_GPS_Pprovider = 0;
    uint8_t FC_GPS_sbasMode = 0;
    uint8_t FC_gyro_high_fsr = 0;
    uint16_t FC_gyro_offset_yaw = 0;
    uint8_t FC_gyro_sync_denom = 0;
    uint8_t FC_gyro_to_use = 0;
    uint8_t FC_gyro_use_32khz = 0;
    uint16_t FC_gyroCalibrationDuration = 0;
    uint8_t FC_gyroMovementCalibrationThreshold = 0;
    uint16_t FC_i2cErrorCounter = 0;
    uint16_t FC_mag_declination = 0;
    uint16_t FC_maxthrottle = 0;
    uint8_t FC_MCU_TYPE_ID = 0;
    uint16_t FC_midrc = 0;
    uint16_t FC_mincommand = 0;
    uint16_t FC_minthrottle = 0;
    TFC_MOTOR FC_MOTOR{};
    std::array<bool, FCMaxMotors> FC_MOTOR_ACTIVE{};
    int32_t FC_MOTOR_ACTIVE_COUNT = 0;
    std::array<bool, FCMaxMotors> FC_MOTOR_RUNNING{};
    int32_t FC_MOTOR_RUNNING_COUNT = 0;
    uint8_t FC_MotorCount = 0;
    uint8_t FC_MotorPoleCount = 0;
    uint8_t FC_motorPwmInversion = 0;
    TMotorPwmProtocol FC_motorPwmProtocol = TMotorPwmProtocol::PWM_TYPE_STANDARD;
    uint16_t FC_motorPwmRate = 0;
    uint8_t FC_MSP_PROTOCOL_VERSION = 0;
    uint8_t FC_multiwiiCurrentMeterOutput = 0;
    uint16_t FC_neutral3d = 0;
    uint8_t FC_pid_process_denom = 0;
    uint8_t FC_rssi_channel = 0;
    TFC_MOTOR FC_SET_MOTOR{};
    bool FC_useDshotTelemetry = false;
    bool FC_useESCSensor = false;
    uint8_t FC_useUnsyncedPwm = 0;
    TFCVariant FC_VARIANT = TFCVariant::FCFW_UNKNOWN;
    uint8_t FC_vbatmaxcellvoltage = 0;
    uint8_t FC_vbatmincellvoltage = 0;
    uint8_t FC_vbatscale = 0;
    uint8_t FC_vbatwarningcellvoltage = 0;
    uint8_t FC_VERSION_MAJOR = 0;
    uint8_t FC_VERSION_MINOR = 0;
    uint8_t FC_VERSION_PATCH_LEVEL = 0;
    uint8_t FC_yaw_deadband = 0;

    // Start (program clock, ms) and duration of the last motor check.
    int64_t Tick1 = 0;
    int64_t Tick2 = 0;

  private:
    // Byte operations on the port; all give False while the port is closed.
    std::optional<uint8_t> ReadByte(int TimeOut);
    bool WriteByte(uint8_t Value);
    bool WriteBytes(const QByteArray& Bytes);
    TMspByteOutcome ReadByteExpect(TMspReplyParser& Parser);
    void LogReplyFrame(const TMspReplyParser& Parser, bool Result);
    // Sends a resynchronising request ahead of a request of opcode when the order asks for one.
    void ResyncIfDue(uint8_t opcode);
    void LogBrokenFrame(const TMspReplyParser& Parser);

    // One query: logs the title and opens its group, sends the request, waits for the reply,
    // hands a valid reply to Decode, then closes the group with the result (EndQuery). False
    // without a valid reply.
    using TReplyDecoder = std::function<void(const QByteArray& Reply)>;
    bool Query(const QString& Title, uint8_t Command, const TReplyDecoder& Decode = {},
               std::span<const uint8_t> Request = {});
    void EndQuery(bool Result);
    void LogValue(const QString& Label, const QString& Value);
    void LogValue(const QString& Label, int64_t Value);
    // Keeps a decoded value in its field and logs it under Label.
    template <typename TValue>
    void TakeValue(TValue& Field, TValue Value, const char* Label) {
        Field = Value;
        LogValue(QString::fromLatin1(Label), static_cast<int64_t>(Value));
    }

    // Pieces of connecting, the command line and the reboot wait.
    // Lost: the controller went away while it was signed on to; told as a lost connection.
    bool ConnectSteps(bool& OpenFailed, bool& Lost);
    void LogConnected();
    void TakeBoardInfo(const QByteArray& Reply);
    void LogBoardInfo(int Length);
    // Characters until none comes, at most MaxChars of them; with DropPastMax the characters
    // beyond are read too and dropped, so the line is left empty. The first character may come
    // late (see CliFirstCharTimeoutMs), or after a whole port read time-out when that is longer.
    QString ReadCliAnswer(int MaxChars, bool StopAtSecondPrompt, bool DropPastMax = false);
    bool WriteCliCommand(const QByteArray& Command);
    void TakeCliVersion(const TCliVersionLine& Line);
    void ResetFeatures();
    void ResetBoardInfo();
    void ResetStatus();
    void ResetMisc();
    void Reset3D();
    void ResetDeadband();
    void ResetAdvancedConfig();
    void TakeAdvancedConfig(const QByteArray& Reply);
    void ClearMotorState();
    // The set values start anew, none of them given.
    void ForgetMotorValuesSet();
    // Why the set values may not go out (motors without a value given); empty when they may.
    QString MotorValuesNotGiven() const;
    void DecodeMotors(const QByteArray& Reply);
    // The passthrough command and the start of the 4-way client, without the motor check.
    bool Enter4way();
    void ShowMotorCheckRefusal(bool Running);
    void ShowFourWayInitFailure() const;

    TSerialPort* FComPort;
    TUniSerialInterface* FUniSerialIntf;
    QString FIntfPref;
    int32_t FApiVersion = 0;
    QString FApiVersionStr;
    int32_t FBaudrate = FCDefaultBaudrate;
    QByteArray FBOX_IDS;
    QStringList FBOX_NAMES;
    bool FCLI_Mode_Active = false;
    // The last receive ended without a single byte (a silent line or a vanished device).
    bool FLastReplySilent = false;
    // The last receive read a whole frame with a good checksum, whatever its direction.
    bool FLastReplyWhole = false;
    TMspReplyOrder FReplyOrder;
    uint8_t FCurrentEscCount = 0;
    int32_t FFCVersion = 0;
    bool FInterfaceConnectedMSP = false;
    bool FMSP_4way_Active = false;
    bool FRebootF7FCOnDisconnect = false;
    uint32_t FCumulativRPM = 0;
    // Which of FC_SET_MOTOR were given since the port was opened.
    std::array<bool, FCMaxMotors> FMotorValueGiven{};
    QString FMotorCommandRefusal;
    uint32_t FConnectionSerial = 0;
    int32_t FExtendedWaitTimeOnConnect = 0;
    TDeviceDataFlow FOnDeviceDataFlow;
    TInterfaceConnectionLostEvent FOnInterfaceConnectionLost;
};
