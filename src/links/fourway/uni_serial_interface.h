#pragma once

// The client of a 4-way interface: a stand-alone adapter board on a serial port of its own, or a
// flight controller in passthrough whose port it shares. It connects the interface and one ESC
// behind it at a time, keeps the link alive, and reads, writes, verifies and erases the ESC's
// flash through the ESC's bootloader.
//
// Every device command runs through one transaction engine: build the request, write it, read
// and check the reply, resend it on the interface's packet errors and, for flash commands,
// reconnect the ESC (by its unique id) when it stops answering. Everything runs on the GUI
// thread with blocking reads; the keep-alive timer fires on that thread too.

#include "foundation/constants.h"
#include "foundation/tables/mcu_catalogue.h"
#include "foundation/util/byte_blocks.h"
#include "links/common/keep_alive.h"
#include "links/common/link_events.h"
#include "links/fourway/four_way_protocol.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>

class TSerialPort;
class TVorlek;
enum class TFlashMarkerForm : uint8_t;

// Highest ESC number an interface serves.
inline constexpr int32_t FourWayMaxEscNum = 8;
// The line speed of a stand-alone adapter, in bit/s.
inline constexpr int32_t FourWayAdapterBaudrate = 38400;

// "20.0.0.4" for 20004: the hundreds as two digits, then the rest as two digits.
QString FormatInterfaceVersion(uint16_t V);

class TUniSerialInterface : public QObject {
    Q_OBJECT

  public:
    explicit TUniSerialInterface(QObject* AOwner);
    ~TUniSerialInterface() override;

    // The port and the interface.
    bool OpenPort(bool ShowErrors);
    bool ClosePort();
    bool ConnectInterface();
    bool SetInterfaceMode(TUniInterfaceMode NewInterfaceMode, bool offline, bool ShowErrors);
    bool DisconnectInterface();
    bool IsPortAvailable() const;
    // The interface still answers on a port that is there. A line that is lost, its port gone
    // or its interface silent, is told by the owner of the link, once, with what became of the
    // ESCs: no command's own box blames the ESC for it.
    bool LineHeld() const;
    void SharePort(TSerialPort* AComPort);
    bool EnumComPorts(bool ShowErrors);
    void GetComPortFriendlyList(QStringList& List) const;

    // The ESC.
    bool ConnectDevice(bool ShowErrors, int32_t ReconnectWaitTime);
    bool DisconnectDevice(bool ForceResetDevice);
    bool DeviceReset();
    bool ReConnectDevice(bool ShowErrors);
    bool ReadDeviceUUID_Bytes(QByteArray& Buffer);
    bool CheckDeviceConnectionAlive();
    bool CheckInterfaceConnectionAlive();
    void ClearDevice();
    void Clear();

    // Keep-alive.
    void HeartbeatOn();
    void HeartbeatOff();
    bool IsHeartbeatOn() const { return FKeepAlive.IsOn(); }

    // Single commands.
    bool Send_cmd_ProtocolGetVersion();
    bool Send_cmd_InterfaceGetVersion();
    bool Send_cmd_InterfaceSetMode(TUniInterfaceMode NewInterfaceMode);
    bool Send_cmd_InterfaceExit();
    bool Send_cmd_InterfaceTestAlive();
    bool Send_cmd_DeviceTestAlive();
    bool Send_cmd_DeviceReset();
    bool Send_cmd_DeviceInitFlash();

    // Flash operations.
    bool Send_cmd_DeviceReadFlash(TByteBlocks& Buff, uint16_t StartAddress, uint16_t NumBytes);
    bool Send_cmd_DeviceReadFlash(QByteArray& Buff, uint16_t StartAddress, uint16_t NumBytes);
    bool Send_cmd_DeviceReadVorlekSetupSection(TByteBlocks& SetupMem);
    bool Send_cmd_DeviceWrite(const QByteArray& BuffStr, uint16_t StartAddress);
    bool Send_cmd_DeviceVerify(const QByteArray& BuffStr, uint16_t StartAddress, bool* PUserAborted,
                               bool Verbose);
    bool Send_cmd_DevicePageErase(uint16_t StartAddress);
    bool Send_cmd_DeviceEraseAll(bool Verify, bool ShowProgress, bool Silent);
    bool Send_cmd_DeviceWriteVorlekSetupSection(const QByteArray& WriteMem, bool Verify);
    bool Send_cmd_DeviceWriteFull(const QByteArray& FlashStr, const TVorlek& VorlekTarget,
                                  bool Verify);

    // Properties.
    int32_t Baudrate() const;
    void SetBaudrate(int32_t Value);
    uint8_t ESCNum() const { return FESCNum; }
    void SetESCNum(uint8_t Value);
    bool IsArduino4wayInterface() const { return FIsArduino4wayInterface; }
    void SetIsArduino4wayInterface(bool Value) { FIsArduino4wayInterface = Value; }
    TSerialPort* ComPort() const { return FComPort; }
    bool DeviceConnected() const { return FDeviceConnected; }
    uint16_t DeviceIDConnected() const { return FDeviceConnected ? FMCUInfo.ID : 0; }
    TFirmwareBrand DeviceBrand() const { return FDeviceBrand; }
    int32_t FlashSize() const { return FDeviceConnected ? FMCUInfo.Flash : 0; }
    int32_t FlashSizeForApp() const;
    int32_t FlashPageSize() const { return FDeviceConnected ? FMCUInfo.Page : 0; }
    bool InterfaceConnected() const { return FInterfaceConnected; }
    uint16_t InterfaceVersion() const { return FInterfaceVersion; }
    QString InterfaceVersionStr() const { return FormatInterfaceVersion(FInterfaceVersion); }
    TUniInterfaceMode InterfaceMode() const { return FInterfaceMode; }
    TUniInterfaceMode InterfaceModeDetected() const { return FInterfaceModeDetected; }
    QString InterfaceName() const { return FInterfaceName; }
    uint8_t ProtocolVersion() const { return FProtocolVersion; }
    bool AutoCheck1Wire() const { return FAutoCheck1Wire; }
    void SetAutoCheck1Wire(bool Value) { FAutoCheck1Wire = Value; }
    TAckErrorCode Last_ACK() const { return FLast_ACK; }
    QString LastUniSerErr() const { return FLastUniSerErr; }
    uint8_t LineState() const { return FLineState; }
    bool OneWire() const { return FOneWire; }
    void SetOneWire(bool Value) { FOneWire = Value; }
    int32_t PortCount() const;
    int32_t PortIndex() const;
    void SetPortIndex(int32_t Value);
    QString Port() const;
    void SetPort(const QString& Value);
    bool SupportsMultiESC() const { return FSupportsMultiESC; }
    TDeviceDataFlow OnDeviceDataFlow() const { return FOnDeviceDataFlow; }
    void SetOnDeviceDataFlow(const TDeviceDataFlow& Value) { FOnDeviceDataFlow = Value; }
    TInterfaceConnectionLostEvent OnInterfaceConnectionLost() const {
        return FOnInterfaceConnectionLost;
    }
    void SetOnInterfaceConnectionLost(const TInterfaceConnectionLostEvent& Value) {
        FOnInterfaceConnectionLost = Value;
    }
    int32_t MTU_RX() const;
    uint8_t BootloaderRev() const { return FBootloaderRev; }
    uint8_t MaxValidESCNum() const { return static_cast<uint8_t>(FMaxValidEscNum); }
    void SetMaxValidESCNum(uint8_t Value);
    bool Is_64k() const { return FDeviceConnected && FlashSize() == 65536; }
    bool TestPortOnEnum() const;
    void SetTestPortOnEnum(bool Value);
    uint16_t MCUIdRaw() const { return FMCUidRaw; }
    bool BluetoothLEenabled() const;
    void SetBluetoothLEenabled(bool Value);
    bool BLEselected() const;
    int32_t ConnectDeviceRetry() const { return FConnectDeviceRetry; }
    void SetConnectDeviceRetry(int32_t Value) { FConnectDeviceRetry = Value; }
    QByteArray UUIDCurrent() const { return FUUIDCurrent; }
    bool HeartBeatCheckPortOnly() const { return FHeartBeatCheckPortOnly; }
    int32_t HeartbeatIntervalMs() const;

  private:
    // Transaction engine.
    bool SendCommand(TSerialInterfaceCmd_ID Cmd, const QByteArray& Params, uint16_t Address);
    bool TransactWithReconnect(TSerialInterfaceCmd_ID Cmd, const QByteArray& Params,
                               uint16_t Address);
    bool Transact(TSerialInterfaceCmd_ID Cmd, const QByteArray& Params, uint16_t Address);
    bool SendFrame();
    bool ReceiveFrame();
    bool SendAliveCheck(bool (TUniSerialInterface::*Send)());
    void DropLateBytes();
    bool WriteFrame(const QByteArray& Data);
    bool Send_InterfaceListen();
    bool Check1WireConnection();
    bool Send_cmd_InterfaceGetName();

    // Pieces of the engine.
    int ReadUpTo(QByteArray& Buff, int Count);
    void SetReadTimeout(int32_t Ms);
    bool ReadReply(QByteArray& Header);
    bool ReadHeader(QByteArray& Header, bool& ProbeSent);
    // The reply read names the request's command and an address its firmware answers it with.
    bool AnswersRequest() const;
    bool IsOtherReply() const;
    bool WaitForEscHeaderByte(QByteArray& Header);
    bool WriteProbe(bool& ProbeSent);
    bool ProbeAnswered();
    void EmptyLine(int MaxBytes, const QString& Label);
    void DataFlow(bool Data_write, bool Data_on);
    void LogFrame(bool Received, const QByteArray& Frame);
    void LogTransactEnd(bool Accepted);

    // Pieces of the connection.
    bool CheckVersionGates();
    void ShowConnectInterfaceError(const QString& Text);
    // Why the interface did not connect on a port that is still there.
    QString NoInterfaceAnswerText() const;
    bool ConnectAttempts(bool DisplayWasActive, int32_t ReconnectWaitTime);
    void CheckInterfaceStillAnswers();
    void ShowConnectDeviceError();
    void LogInitFlashResult(bool Success);
    bool EvaluateInitFlash();
    void InterfaceLost();
    void DoHeartbeat();

    // Pieces of the flash operations.
    bool Send_cmd_DeviceRead(QByteArray& Buff, uint16_t StartAddress, uint16_t NumBytes,
                             int32_t& BlockSize);
    bool WriteBlock(const QByteArray& Block, uint16_t Address, int& Repeats);
    uint16_t SetupAddress() const;

    uint8_t FESCNum = 1;
    bool FIsArduino4wayInterface = false;
    TSerialPort* FComPort = nullptr;
    bool FDeviceConnected = false;
    TMCUInfo FMCUInfo;
    uint16_t FMCUidRaw = 0;
    int64_t FEndTime = 0;
    bool FInterfaceConnected = false;
    QString FInterfaceName;
    TAckErrorCode FLast_ACK = ACK_OK;
    uint8_t FLineState = 0;
    QString FLastUniSerErr;
    bool FOneWire = false;
    uint8_t FProtocolVersion = 0;
    uint16_t FInterfaceVersion = 0;
    int64_t FStartTime = 0;
    bool FSupportsMultiESC = false;
    int64_t FTimeDifference = 0;
    TSerialInterfaceCmd_ID I_CMD_ID = _UNKNOWN;
    uint16_t I_ADRESS = 0;
    QByteArray I_PARAM;
    uint8_t I_PARAM_LEN = 0;
    uint16_t O_ADRESS = 0;
    TSerialInterfaceCmd_ID O_CMD_ID = _UNKNOWN;
    QByteArray O_PARAM;
    uint8_t O_PARAM_LEN = 0;
    TDeviceDataFlow FOnDeviceDataFlow;
    TInterfaceConnectionLostEvent FOnInterfaceConnectionLost;
    TUniInterfaceMode FInterfaceMode = imVorlek32_VKB;
    QString FIntfPref;
    TFirmwareBrand FDeviceBrand = TFirmwareBrand::_BrandNone;
    TUniInterfaceMode FInterfaceModeDetected = imVorlek32_VKB;
    uint8_t FBootloaderRev = 0;
    int32_t PgEraseProg = 0;
    bool FSharedPort = false;
    bool FAutoCheck1Wire = true;
    bool FHeartBeatCheckPortOnly = false;
    int32_t FMaxValidEscNum = FourWayMaxEscNum;
    int32_t FConnectDeviceRetry = 5;
    QByteArray FUUIDCurrent;
    bool FIsExecute_cmdExExecuting = false;
    // An alive check runs: its answer may come only after what a busy interface still owes.
    bool FAliveCheckRuns = false;
    // The last exchange did not end with a whole reply of its own: more of it may still come.
    bool FLateBytesPossible = false;
    bool FConnectionRecovered = false;
    int32_t FHeartBeatInterval = 1000;
    TKeepAlive FKeepAlive{this, [this] { DoHeartbeat(); }, FHeartBeatInterval};
};
