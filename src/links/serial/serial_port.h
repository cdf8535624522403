#pragma once

// The one serial-port object of the program: the port list with the selection kept by device
// path, opening and closing with log lines, reads that wait for a whole reply, writes, flushes,
// the modem lines, the removed-adapter check and the capture of system errors into a text.

#include "links/serial/serial_layer.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

// Speed of a freshly created port, in bit/s.
constexpr int32_t SerialDefaultBaudrate = 19200;
// Read time-out of a freshly created port, in ms.
constexpr int32_t SerialDefaultReadTimeout = 500;
// Write time-out the constructor asks for; writes never time out, so it has no effect.
constexpr int32_t SerialDefaultWriteTimeout = 3000;
// Receive block size hint after every open, and the fixed transmit size, in bytes.
constexpr int32_t SerialMtuSize = 1024;
// Time an Arduino bootloader needs to give up after DTR/RTS reset it, in ms.
constexpr int32_t ArduinoBootloaderWaitMs = 2000;

class TSerialPort : public QObject {
    Q_OBJECT

  public:
    explicit TSerialPort(QObject* AOwner);
    // The links' constructor: IntfName labels the open and close log lines.
    TSerialPort(QObject* AOwner, const QString& IntfName);
    // Runs on a serial component the caller provides (tests use a fake one).
    TSerialPort(QObject* AOwner, std::unique_ptr<TLComPort> ComPort);
    ~TSerialPort() override;

    bool Open(bool ShowWarnings);
    bool Close();
    bool IsPortAvailable() const;
    bool IsConnectedAndPortAvailable() const;
    bool CheckConnectedAndPortAvailable(bool ShowError);

    bool WriteBuf(const void* Buf, int dwBytesToWrite);
    bool WriteBytes(const QByteArray& Buf);
    bool WriteByte(uint8_t Buf);
    bool Read(void* Buf, int BytesToRead);
    bool ReadBytes(QByteArray& Buf, int BytesToRead);

    void ClearInput();
    void ClearOutput();
    void Clear();

    bool EnumComPorts(bool ShowErrors);
    void PortIndexToDeviceName();
    bool GetComPortList(QStringList& List, bool Friendly) const;

    void SetDTR();
    void ClearDTR();
    void SetRTS();
    void ClearRTS();

    void ShowLastErrMsg() const;

    QString Port() const;
    void SetPort(const QString& Value);
    int32_t PortIndex() const { return FPortIndex; }
    void SetPortIndex(int32_t Value);
    int32_t PortCount() const { return static_cast<int32_t>(FPortList.size()); }
    QString ParentInterfaceName() const { return FParentInterfaceName; }
    void SetParentInterfaceName(const QString& Value) { FParentInterfaceName = Value; }

    int32_t Baudrate();
    void SetBaudrate(int32_t Value);
    int32_t CustomBaudrate() { return Baudrate(); }
    void SetCustomBaudrate(int32_t Value) { SetBaudrate(Value); }

    int32_t ReadTotalTimeoutConstant() const { return FComPort->InputTimeout; }
    void SetReadTotalTimeoutConstant(int32_t Value) { FComPort->InputTimeout = Value; }
    // Kept for the links that set them; the line has no such time-outs.
    int32_t ReadIntervalTimeout() const { return 0; }
    void SetReadIntervalTimeout(int32_t) {}
    int32_t ReadTotalTimeoutMultiplier() const { return 0; }
    void SetReadTotalTimeoutMultiplier(int32_t) {}
    int32_t WriteTotalTimeoutMultiplier() const { return 0; }
    void SetWriteTotalTimeoutMultiplier(int32_t) {}
    int32_t WriteTotalTimeoutConstant() const { return 0; }
    void SetWriteTotalTimeoutConstant(int32_t) {}

    bool Connected() const { return FComPort->Active(); }
    QString LastErrorMsg() const { return FLastErrorMsg; }
    int32_t LastErrorCode() const { return FLastErrorCode; }
    QString DeviceName() const { return FDeviceName; }
    bool HideErrorsTmp() const { return FHideErrorsTmp; }
    void SetHideErrorsTmp(bool Value) { FHideErrorsTmp = Value; }
    bool ListenToEvents() const { return FListenToEvents; }
    void SetListenToEvents(bool Value) { FListenToEvents = Value; }
    QString LogFile() const { return FComPort->LogFile; }
    void SetLogFile(const QString& Value) { FComPort->LogFile = Value; }
    bool TestPortOnEnum() const { return FTestPortOnEnum; }
    void SetTestPortOnEnum(bool Value) { FTestPortOnEnum = Value; }
    bool AutoSetDTR_RTS() const { return FAutoSetDTR_RTS; }
    void SetAutoSetDTR_RTS(bool Value) { FAutoSetDTR_RTS = Value; }
    bool WaitforArduinoBootloader() const { return FWaitforArduinoBootloader; }
    void SetWaitforArduinoBootloader(bool Value) { FWaitforArduinoBootloader = Value; }

    // Bluetooth LE does not exist on this platform: fixed answers for the links that ask.
    bool BluetoothLEenabled() const { return FBluetoothLEenabled; }
    void SetBluetoothLEenabled(bool) { FBluetoothLEenabled = false; }
    bool BLEselected() const { return false; }
    int32_t MTU_RX_Size() const { return FNON_BLE_MTU_RX_Size; }
    int32_t MTU_TX_Size() const { return SerialMtuSize; }
    int32_t BLE_MTU_RX_idx() const { return 0; }
    void SetBLE_MTU_RX_idx(int32_t) {}
    int32_t BLE_MTU_TX_idx() const { return 0; }
    void SetBLE_MTU_TX_idx(int32_t) {}
    int32_t NON_BLE_MTU_RX_Size() const { return FNON_BLE_MTU_RX_Size; }
    void SetNON_BLE_MTU_RX_Size(int32_t Value) { FNON_BLE_MTU_RX_Size = Value; }

  private:
    void Setup();
    void ComPortError(const EComPortError& Error);
    // Close for the Boolean operations and the error handler, which hand no error on.
    void CloseQuietly();
    void OpenPortByIndex();
    void WaitForArduinoBootloader();
    void LogPortList() const;
    bool IndexInList(int32_t Index) const { return Index >= 0 && Index < FPortList.size(); }

    bool FClosing = false;
    QString FDeviceName;
    QStringList FPortList;
    QStringList FPortFriendlyList;
    QString FLastErrorMsg;
    QString FParentInterfaceName;
    std::unique_ptr<TLComPort> FComPort;
    bool FHideErrorsTmp = false;
    int32_t FPortIndex = -1;
    int32_t FBaudrate = SerialDefaultBaudrate;
    int32_t FLastErrorCode = 0;
    bool FListenToEvents = false;
    bool FTestPortOnEnum = false;
    bool FAutoSetDTR_RTS = false;
    bool FWaitforArduinoBootloader = false;
    bool FBluetoothLEenabled = false;
    int32_t FNON_BLE_MTU_RX_Size = 0;
};
