#pragma once

// TBootloader: the session with the bootloader of one ESC on its signal wire, over a serial
// port or an FVT USB linker. Sign-on and the checks of the ESC it finds, frames with their echo
// on a 1-wire line, replies with their acknowledgement, flash reads, writes and verifies in
// blocks with retries, the reconnect that accepts only the same ESC, 1-wire detection and the
// keep-alive. Everything runs on the GUI thread; the wire format is in bootloader_frame.h.

#include "links/bootloader/bootloader_frame.h"
#include "links/common/flash_range.h"
#include "links/common/keep_alive.h"
#include "links/hid/fvt_usb_linker.h"
#include "links/serial/serial_port.h"

#include "foundation/constants.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

enum class TBootloaderStatus : uint8_t {
    stLostConnection,
    stDisconnected,
    stConnecting,
    stConnected
};

using TBootloaderStatusChangedEvent =
    std::function<void(QObject* Sender, TBootloaderStatus NewStatus)>;
using TConnectEvent = std::function<void(QObject* Sender, const TDeviceInfo& DeviceInfo)>;

// Port name of the FVT USB linker in the port list, and its entry in the friendly list.
inline constexpr char FVTPortName[] = "FVT USB";
inline constexpr char FVTPortListSuffix[] = " Linker [HID]";

// Pause between sign-on attempts and the limits of Connect.
inline constexpr int32_t ConnectPauseMs = 250;
inline constexpr int32_t ConnectFVTFailedLimit = 1;
inline constexpr int32_t ConnectRetryFailedLimit = 100;
// Wait of a sign-on from the boot-init frame to the sign frame, in ms.
inline constexpr int32_t BootInitPauseMs = 2500;
// Read time-out for the first byte of the boot information, in ms.
inline constexpr int32_t BootInfoFirstByteTimeOutMs = 50;
inline constexpr int32_t ConnectDisplayMax = 5000;

// Keep-alive interval after creation, in ms.
inline constexpr int32_t HeartBeatDefaultIntervalMs = 2000;

// Flash transfers.
inline constexpr int32_t ReadBlockMax = 256;
inline constexpr int32_t ReadReplyOverhead = 3;  // CRC and ACK after the data
inline constexpr int32_t BlockAlign = 8;
inline constexpr int32_t TransferAttempts = 4;
inline constexpr int32_t ReconnectsPerBlock = 3;
inline constexpr int32_t VerifyRetries = 3;
inline constexpr int32_t VerifyRetryPauseMs = 250;
inline constexpr int32_t ShowProgressAbove = 256;

// Reconnect.
inline constexpr int32_t UUIDLength = 12;
inline constexpr int32_t UUIDReadLength = 16;
// An adapter that re-enumerates is back within the re-open steps; one that stays away is
// reported as gone within 3 s of its removal.
inline constexpr int32_t ReopenPortTries = 20;
inline constexpr int32_t ReopenPortStepMs = 100;
inline constexpr int32_t ReconnectTries = 5;
inline constexpr int32_t ReconnectWaitMs = 500;
// The whole reconnect of one lost ESC gives up after this, in ms: an ESC that is coming back
// signs on well within it, and a pulled battery must not hold the program (a dead ESC is
// reported within 15 s of falling silent, the run's end included).
inline constexpr int32_t ReconnectBoundMs = 6000;

// Defaults of a new engine.
inline constexpr int32_t BootloaderDefaultBaudrate = 115200;
inline constexpr int32_t BootloaderReadTimeOutMs = 500;
inline constexpr int32_t BootloaderWriteTimeOutMs = 3000;
// Bits a byte takes on the line: start, eight data bits, stop.
inline constexpr int32_t LineBitsPerByte = 10;
// Echo read time-out: twice the frame length plus this, in ms.
inline constexpr int32_t EchoTimeOutOverheadMs = 250;
// Bytes of a failed reply are waited out for at most this many times the reply's own time-out, so
// that a line that keeps talking cannot hold the next frame back for ever.
inline constexpr int32_t StragglerWaitLimitFactor = 4;

class TBootloader : public QObject {
    Q_OBJECT

  public:
    // NewCreate: the owner and the label handed to the serial port for its log lines.
    TBootloader(QObject* AOwner, const QString& InterfName);
    ~TBootloader() override;

    // Frames and replies.
    bool SendStr(const QByteArray& Str, bool WithCRC);
    bool SendStrCRC(const QByteArray& Str) { return SendStr(Str, true); }
    QByteArray RecvString(int len);
    bool CheckStrACK(QByteArray& Input, int len, bool AddLogIndent);
    bool CheckAck();
    int32_t CalcCMDAckTimeOut(int32_t BytesToGet) const;
    bool AllowLog() const { return CmdAllowsLog(FLastCMD); }

    // Commands.
    bool SendCMD_Param(uint8_t aCMD, uint8_t aParam);
    bool SendCMDRun(bool RestartBootloader);
    bool SendCMDProgramFlash(uint8_t RepeatCount);
    bool SendCMDEraseFlash(uint8_t PageCount);
    bool SendCMDFlashRead(uint8_t BytesToRead);
    bool SendCMDVerifyFlashArm(uint8_t RepeatCount);
    bool SendCMDKeepAlive();
    bool SendCMDSetAddress(int32_t iAddress);
    bool SendCMDSetBuffer(uint8_t Option, const QByteArray& BuffStr);
    bool SendCMDBootInitAndSign(const QByteArray& ABootSign);
    bool SendCMDBootstart(const QByteArray& ABootSign);
    bool Connect(int32_t ReconnectWaitTime);

    // Transport.
    bool OpenPort();
    bool ClosePort();
    bool Disconnect();
    bool EnumComPorts(bool ShowErrors);
    bool GetComPortList(QStringList& List) const;
    bool IsPortAvailable();
    // The ESC still answers on a port that is there. A line that is lost, its port gone or its
    // ESC silent past the reconnect, is told by the owner of the link, once, with what became of
    // the ESC: no command's own box blames the ESC for it.
    bool LineHeld();
    bool IsConnectedAndPortAvailable();
    void SetReadTimeOut(int32_t ReadTotalConst);
    int32_t GetReadTimeOut() const;
    void SetWriteTimeOut(int32_t Value);
    int32_t GetWriteTimeOut() const;

    // Flash transfers, reconnect, unique id, line detection.
    bool ReadFlash(QByteArray& Buff, uint16_t StartAddress, uint16_t NumBytes, int32_t& BlockSize);
    bool WriteFlashARM(int32_t StartAddress, const QByteArray& BuffStr);
    bool ErasePage(int32_t Address);
    bool VerifyFlashARM(int32_t StartAddress, const QByteArray& BuffStr, bool* PUserAborted,
                        bool Verbose);
    bool ReConnectDevice();
    bool ReadDeviceUUID_Bytes(QByteArray& UUID);
    bool Detect1WireCon();

    // Keep-alive.
    void HeartbeatOn();
    void HeartbeatOff();
    bool IsHeartbeatOn() const { return FKeepAlive.IsOn(); }

    // Properties.
    TBootloaderStatus Status() const { return FStatus; }
    void SetStatus(TBootloaderStatus Value);
    bool Connected() const { return FStatus > TBootloaderStatus::stConnecting; }
    bool ConnectAborted() const { return FConnectAborted; }
    // A reconnect looks for the ESC: a lost connection raised meanwhile may yet come back.
    bool Reconnecting() const { return FReconnecting; }
    const TDeviceInfo& DeviceInfo() const { return FDeviceInfo; }
    TFirmwareBrand DeviceBrand() const { return FDeviceBrand; }
    TBootloaderMode BootloaderMode() const { return FBootloaderMode; }
    void SetBootloaderMode(uint8_t Value);
    void SetBootloaderMode(TBootloaderMode Value) {
        SetBootloaderMode(static_cast<uint8_t>(Value));
    }
    QByteArray Bootsign() const { return FBootsign; }
    uint8_t BootloaderRev() const { return FBootloaderRev; }
    uint16_t MCUIdRaw() const { return FMCUIdRaw; }
    uint8_t LastACK() const { return FLastACK; }
    int32_t SizeOfBootInfo() const { return FSizeOfBootInfo; }
    bool OneWire() const { return FOneWire; }
    void SetOneWire(bool Value) { FOneWire = Value; }
    // The catalogue id of the MCU while connected, 0 otherwise.
    uint16_t DeviceIDConnected() const;
    // The catalogue id of the MCU of the last sign-on, connected or not.
    uint16_t CatalogueMCUID() const;
    QByteArray LastEcho() const { return FLastEcho; }
    QByteArray UUIDCurrent() const { return FUUIDCurrent; }

    QString Port() const;
    void SetPort(const QString& Value);
    int32_t PortIndex() const;
    void SetPortIndex(int32_t Value);
    int32_t PortCount() const;
    int32_t Baudrate() const;
    void SetBaudrate(int32_t Value);
    bool FVTLinkerMode() const { return FFVTLinkerMode; }
    bool IsFVTPresent() const { return FIsFVTPresent; }
    bool AllowFVTLinkerMode() const { return FAllowFVTLinkerMode; }
    void SetAllowFVTLinkerMode(bool Value);
    int32_t HeartBeatInterval() const { return FHeartBeatInterval; }
    void SetHeartBeatInterval(int32_t Value) { FHeartBeatInterval = Value; }
    QString InterfaceName() const { return FInterfaceName; }
    void SetInterfaceName(const QString& Value) { FInterfaceName = Value; }
    TSerialPort* ComPort() const { return FComPort; }
    bool TestPortOnEnum() const { return FComPort->TestPortOnEnum(); }
    void SetTestPortOnEnum(bool Value) { FComPort->SetTestPortOnEnum(Value); }
    bool WaitforArduinoBootloader() const { return FComPort->WaitforArduinoBootloader(); }
    void SetWaitforArduinoBootloader(bool Value) { FComPort->SetWaitforArduinoBootloader(Value); }
    int32_t FlashSize() const;
    int32_t FlashPageSize() const;
    int32_t FlashSizeForApp() const;
    bool Is64K() const;
    int32_t ConnectDeviceRetry() const { return FConnectDeviceRetry; }
    void SetConnectDeviceRetry(int32_t Value) { FConnectDeviceRetry = Value; }

    TBootloaderStatusChangedEvent FOnStatusChanged;
    TConnectEvent FOnConnect;

    // Marks an exchange of frames in progress, so that a keep-alive tick waits for its end. The
    // link holds one around its operations of several steps.
    class TExchangeScope {
      public:
        explicit TExchangeScope(TBootloader& Owner) : FScope(Owner.FKeepAlive) {}

      private:
        TKeepAlive::TExchangeScope FScope;
    };

  private:
    bool ParseBootInfo(const QByteArray& Info);
    void ClearDeviceInfo();
    bool TransportOpen() const;
    bool WriteFrame(const QByteArray& Frame);
    // What the line still needs for the last frame written, in ms.
    int32_t LineTimeLeftMs() const;
    bool CheckEcho(const QByteArray& Frame);
    void ExpectStragglers(int32_t ReplyTimeOut, int32_t Bytes);
    void DiscardStragglers();
    void LogSentFrame(const QByteArray& Frame, bool WithCRC, bool Ok);
    void LogReply(const QByteArray& Raw, const TReplyVerdict& Verdict, bool SignFrame);
    void LogDeviceBlock();
    bool SignOnLoop(int32_t Pause, int32_t FailedLimit, bool& Aborted, bool& DisplayOpened);
    bool JudgeConnectedDevice();
    bool ReadBlock(uint32_t Address, int Count, QByteArray& Block, bool& Broken);
    bool WriteBlock(uint32_t Address, const QByteArray& Block);
    bool VerifyBlock(uint32_t Address, const QByteArray& Block, int Retries, bool Verbose,
                     bool& Cancelled, bool& NoAnswerOnVerify);
    bool ReConnectSteps(const QString& SavedText);
    void LineStoppedAnswering();
    // Text with, after a reconnect that failed, how to recover the ESC.
    QString TransferErrorText(const QString& Text) const;
    bool IsSameDevice(const QByteArray& RememberedUUID, uint16_t RememberedID,
                      uint8_t RememberedRev);
    void HeartBeatTimerTimer();
    void SetFVTLinkerMode(bool Value);

    TBootloaderStatus FStatus = TBootloaderStatus::stDisconnected;
    TSerialPort* FComPort;
    TDeviceInfo FDeviceInfo;
    uint8_t FbrOK = 0;
    uint8_t FLastACK = 0;
    int32_t FLastBuffSendSize = 0;
    uint8_t FLastCMD = 0;
    uint8_t FLastCMDParam = 0;
    QByteArray FBootstartAnswer;
    uint16_t LastOutCRC = 0;
    uint16_t LastInCRC = 0;
    int32_t FSizeOfBootInfo = 256;
    QByteArray FBootsign;
    bool FOneWire = true;
    TFirmwareBrand FDeviceBrand = TFirmwareBrand::_BrandNone;
    TFVT_USBLinker* FLinker;
    bool FFVTLinkerMode = false;
    QString FInfName;
    bool FIsFVTPresent = false;
    int32_t FHeartBeatInterval = HeartBeatDefaultIntervalMs;
    QString FInterfaceName;
    bool FAllowFVTLinkerMode = false;
    QByteArray FLastEcho;
    TBootloaderMode FBootloaderMode = TBootloaderMode::BootClassic;
    uint8_t FBootloaderRev = 0;
    int64_t FStartTime = 0;
    int64_t FEndTime = 0;
    uint16_t FMCUIdRaw = 0;
    QByteArray FUUIDCurrent;
    int32_t FConnectDeviceRetry = 0;
    bool FConnectAborted = false;
    TKeepAlive FKeepAlive;
    bool FReconnecting = false;
    // Program clock at which the running reconnect gives up; 0 outside a reconnect.
    int64_t FReconnectDeadline = 0;
    // The last reconnect of the running transfer failed.
    bool FESCLost = false;
    // Program clock at which the line has carried the last frame written.
    int64_t FLineFreeAt = 0;
    // After a failed reply: how long the line must stay quiet, from the failure or the last byte
    // that came since, before the next frame goes out (0: nothing is awaited), and when it failed,
    // on the line clock (LineClockMs): a pause that takes no time on the line does not shorten it.
    int32_t FStragglerQuietMs = 0;
    int64_t FStragglersFromMs = 0;
};
