/*
 * Declares TVKBInterface, whose properties and small methods forward to the owned TBootloader or
 * its com port, with the constants that set that bootloader up. A caller sets port and options,
 * calls ConnectDevice before transfers, since the erase and full-write paths check
 * DeviceConnected, and ends with DisconnectDevice. The two public event members are the link's
 * outward signals: data flow around each exchange and a lost connection.
 */
#pragma once

// TVKBInterface: the link to one ESC through its bootloader, over a serial adapter or an FVT USB
// linker, as the interface manager uses it. It owns the bootloader engine and adds the
// user-facing connect messages, the range check of writes and erases, the setup-section read
// and write, the erase of an ESC and the full firmware write with its flash-safety marker step.

#include "links/bootloader/bootloader.h"
#include "links/common/full_write_steps.h"
#include "links/common/link_events.h"

#include "foundation/util/byte_blocks.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

// Only taken by reference by the full write, so a declaration suffices.
class TVorlek;

// Name handed to the bootloader at construction.
inline constexpr char VKBInterfaceName[] = "Vorlek Bootloader interface";
// Heartbeat interval in ms, set at construction.
inline constexpr int32_t VKBHeartBeatIntervalMs = 1000;
// Baud rate set at construction; SetBaudrate changes it later.
inline constexpr int32_t VKBBaudrate = 19200;
// Bytes fetched by a setup-section read, from the address SetupAddress gives.
inline constexpr int32_t SetupSectionReadSize = 256;

// Every exchange runs on the one TBootloader made in the constructor; this class adds logging,
// events, range checks and user messages.
class TVKBInterface : public QObject {
    Q_OBJECT

  public:
    explicit TVKBInterface(QObject* AOwner);
    ~TVKBInterface() override;

    // The only virtual member; returns whether the ESC is connected after the attempt.
    virtual bool ConnectDevice(bool ShowErrors);
    bool DisconnectDevice();
    bool DeviceReset();
    bool DeviceConnectionAlive();
    // Restarts the ESC's bootloader; DeviceReset does the same under its own log title.
    bool Send_cmd_DeviceRestartBootlooder();
    bool Send_cmd_DeviceRestartApp();
    bool ReadDeviceUUID_Bytes(QByteArray& UUID);
    QByteArray UUIDCurrent() const { return FBootloader->UUIDCurrent(); }
    bool Send_cmd_DeviceReadFlash(QByteArray& Buff, uint16_t StartAddress, uint16_t NumBytes,
                                  int32_t& Blocksize);
    bool Send_cmd_DeviceReadFlash(TByteBlocks& Buff, uint16_t StartAddress, uint16_t NumBytes);
    // All three overloads read through the first, which alone reports the block size.
    bool Send_cmd_DeviceReadFlash(QByteArray& Buff, uint16_t StartAddress, uint16_t NumBytes);
    bool Send_cmd_DeviceWrite(const QByteArray& BuffStr, uint16_t StartAddress);
    bool Send_cmd_DeviceVerify(const QByteArray& BuffStr, uint16_t StartAddress, bool* PUserAborted,
                               bool Verbose);
    // Checks that a whole page from PageStartAddress lies in the changeable flash before erasing.
    bool Send_cmd_DevicePageErase(int32_t PageStartAddress);
    // Erases the first application page and the setup page.
    bool Send_cmd_DeviceEraseAll(bool Verify, bool ShowProgress, bool Silent);
    bool Send_cmd_DeviceReadVorlekSetupSection(TByteBlocks& SetupMem);
    bool Send_cmd_DeviceWriteVorlekSetupSection(const QByteArray& Buff, bool Verify);
    bool Send_cmd_DeviceWriteFull(const QByteArray& FlashStr, const TVorlek& VorlekTarget,
                                  bool Verify);
    bool DoAutoAdjust1Wire();
    // Sets the flag Aborted reports, separate from the bootloader's own connect abort.
    void DoAbort() { FAborted = true; }
    void HeartbeatOn() { FBootloader->HeartbeatOn(); }
    void HeartbeatOff() { FBootloader->HeartbeatOff(); }
    bool IsHeartbeatOn() const { return FBootloader->IsHeartbeatOn(); }
    bool IsPortAvailable() { return FBootloader->IsPortAvailable(); }
    bool Reconnecting() const { return FBootloader->Reconnecting(); }
    // Whether the bootloader still holds the line; boxes after a failed erase, write or verify
    // appear only while it does.
    bool LineHeld() { return FBootloader->LineHeld(); }
    bool EnumComPorts(bool ShowErrors) { return FBootloader->EnumComPorts(ShowErrors); }
    bool GetComPortFriendlyList(QStringList& List) const {
        return FBootloader->GetComPortList(List);
    }

    // Properties.
    TBootloader* Bootloader() const { return FBootloader; }
    int32_t Baudrate() const { return FBootloader->Baudrate(); }
    void SetBaudrate(int32_t Value) { FBootloader->SetBaudrate(Value); }
    int32_t PortIndex() const { return FBootloader->PortIndex(); }
    void SetPortIndex(int32_t Value);
    QString Port() const { return FBootloader->Port(); }
    void SetPort(const QString& Value);
    int32_t PortCount() const { return FBootloader->PortCount(); }
    bool DeviceConnected() const { return FBootloader->Connected(); }
    // The MCU id as mapped in the catalogue; MCUIdRaw is the id as read, and a raw 0 makes
    // ShowConnectError report a failed connection.
    uint16_t DeviceIDConnected() const { return FBootloader->CatalogueMCUID(); }
    uint16_t MCUIdRaw() const { return FBootloader->MCUIdRaw(); }
    TFirmwareBrand DeviceBrand() const { return FBootloader->DeviceBrand(); }
    int32_t FlashSize() const { return FBootloader->FlashSize(); }
    int32_t FlashSizeForApp() const { return FBootloader->FlashSizeForApp(); }
    int32_t FlashPageSize() const { return FBootloader->FlashPageSize(); }
    // Selects the setup address and the limit of the flash range check.
    bool Is_64k() const { return FBootloader->Is64K(); }
    uint8_t Last_ACK() const { return FBootloader->LastACK(); }
    bool AllowFVTLinkerMode() const { return FBootloader->AllowFVTLinkerMode(); }
    void SetAllowFVTLinkerMode(bool Value) { FBootloader->SetAllowFVTLinkerMode(Value); }
    bool FVTLinkerMode() const { return FBootloader->FVTLinkerMode(); }
    bool IsFVTPresent() const { return FBootloader->IsFVTPresent(); }
    TBootloaderMode BootloaderMode() const { return FBootloader->BootloaderMode(); }
    void SetBootloaderMode(TBootloaderMode Value) { FBootloader->SetBootloaderMode(Value); }
    // Compared with FirstVorlek32BootloaderRev to decide whether a setup write erases first.
    uint8_t BootloaderRev() const { return FBootloader->BootloaderRev(); }
    bool OneWire() const { return FBootloader->OneWire(); }
    void SetOneWire(bool Value) { FBootloader->SetOneWire(Value); }
    bool TestPortOnEnum() const { return FBootloader->TestPortOnEnum(); }
    void SetTestPortOnEnum(bool Value) { FBootloader->SetTestPortOnEnum(Value); }
    bool WaitforArduinoBootloader() const { return FBootloader->WaitforArduinoBootloader(); }
    void SetWaitforArduinoBootloader(bool Value) {
        FBootloader->SetWaitforArduinoBootloader(Value);
    }
    bool BluetoothLEenabled() const { return FBootloader->ComPort()->BluetoothLEenabled(); }
    void SetBluetoothLEenabled(bool Value) { FBootloader->ComPort()->SetBluetoothLEenabled(Value); }
    bool BLEselected() const { return FBootloader->ComPort()->BLEselected(); }
    int32_t ConnectDeviceRetry() const { return FBootloader->ConnectDeviceRetry(); }
    void SetConnectDeviceRetry(int32_t Value) { FBootloader->SetConnectDeviceRetry(Value); }
    bool Aborted() const { return FAborted; }
    // Fixed at 1 by its initialiser.
    uint8_t ESCNum() const { return FESCNum; }

    // Raised around each exchange with (write, on); cleared by the destructor before it
    // disconnects.
    TDeviceDataFlow FOnDeviceDataFlow;
    // Called with this link when the bootloader reports a lost connection.
    TInterfaceConnectionLostEvent FOnInterfaceConnectionLost;

  private:
    void DataFlow(bool Data_write, bool Data_on);
    // One reading exchange with the ESC: logs its title, raises the data-flow event around it and
    // logs its result.
    bool ReadExchange(const QString& Title, const std::function<bool()>& Exchange);
    void BootloaderStatusChanged(TBootloaderStatus NewStatus);
    void ShowConnectError();
    // Closes the progress display and abandons the operation when the bytes from StartAddress
    // on do not all lie in the application area.
    int32_t SetupAddress() const;

    // Set in the constructor and never reassigned, so the forwarding members need no null check.
    TBootloader* FBootloader;
    bool FAborted = false;
    uint8_t FESCNum = 1;
};
