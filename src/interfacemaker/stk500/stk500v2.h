#pragma once

// Programmer client for the STK500 version 2 protocol (Atmel AVR068), used in Arduino
// bootloader mode for the Arduino Mega 2560 and in ISP mode for chips of its ISP table: every
// command is framed with a sequence number and a checksum and its answer checked field by field;
// while connected a heartbeat every 2000 ms watches the link. Flash and EEPROM are read and
// written in blocks behind one load-address command. Every exchange goes to the message log;
// failures show error boxes.
//
// The page lends the serial port; the client never owns it. All calls and the heartbeat run on
// the GUI thread.

#include "interfacemaker/stk500/stk500_client.h"
#include "links/bootloader/bootloader.h"
#include "links/common/link_events.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdint>

class QTimer;
class TSerialPort;

// How often the heartbeat asks whether the bootloader is still there, in ms.
inline constexpr int Stk500v2HeartbeatIntervalMs = 2000;

class TStk500v2 : public TStk500Client {
    Q_OBJECT

  public:
    // Without a port; OpenPort refuses until one is given.
    explicit TStk500v2(QObject* AOwner);
    // The error-and-abort box "Comport not assigned" when ComPort is null.
    TStk500v2(QObject* AOwner, TSerialPort* ComPort);
    ~TStk500v2() override;

    bool Connect();
    bool Disconnect();
    bool OpenPort(bool ShowWarnings);
    bool ClosePort();
    void ResetPortTimeouts();

    bool SignOn(bool ShowError);
    bool HeartBeat();
    bool EnterProgMode();
    bool LeaveProgMode();
    bool ReadSignature();

    // Size 0: up to the end of the memory.
    bool ReadFlash(QByteArray& Data, int32_t Address, int32_t Size);
    bool WriteFlash(const QByteArray& Data, int32_t Address, bool Verify);
    bool ReadEEProm(QByteArray& Data, int32_t Address, int32_t Size);
    bool WriteEEProm(const QByteArray& Data, int32_t Address, bool Verify);
    // Checks that the bootloader erases; with Fix a bootloader that does not is helped by
    // writing the application flash erased.
    bool ChipErase(bool Fix);

    int32_t FlashSize() const;
    int32_t FlashPageSize() const;
    int32_t EEPromSize() const;
    int32_t FlashSizeForApp() const;
    QString AVRDeviceName() const;
    int32_t AVRSignatureConnected() const { return FAVRSignature; }
    QByteArray ProgSignature() const { return FProgSignature; }
    TBootloaderStatus Status() const { return FStatus; }
    bool Connected() const { return FConnected; }
    bool ArduinoBLMode() const { return FArduinoBLMode; }
    void SetArduinoBLMode(bool Value) { FArduinoBLMode = Value; }
    bool IsFixedSKBootErase() const { return FIsFixedSKBootErase; }
    uint8_t SequenceNumber() const { return SEQENCE_NUMBER; }
    // The fuses are never read; they stay 0.
    uint8_t hfuse() const { return Fhfuse; }
    uint8_t lfuse() const { return Flfuse; }
    uint8_t lockbyte() const { return Flockbyte; }
    uint8_t efuse() const { return Fefuse; }

    TDeviceDataFlow OnDeviceDataFlow;
    TInterfaceConnectionLostEvent OnInterfaceConnectionLost;

  private:
    struct TMemory;
    static const TMemory FlashMemory;
    static const TMemory EEPromMemory;

    bool SendCommand(const QByteArray& Body);
    bool ExchangeFrame(const QByteArray& Body, QString& Stage, QString& Reason);
    bool ReceiveAnswer(QString& Reason);
    bool ReadAnswerBytes(QByteArray& Frame, int Count, int64_t Start);
    bool FailReceive(const QString& Text, int LogLevel, QString& Reason);
    void RaiseDataFlow(const QByteArray& Body, bool On);

    bool GetParameter(uint8_t Param);
    bool LoadAddress(uint32_t Address);
    bool ReadSignatureByte(uint8_t Index, uint8_t& Value);
    bool ReadSignatureIsp();
    void Reset();
    bool ProgModeCommand(const QString& Heading, const QByteArray& Body, const QString& FailedText);

    bool ReadMemory(const TMemory& Memory, QByteArray& Data, int32_t Address, int32_t Size);
    bool ReadBlock(const TMemory& Memory, QByteArray& Data, int Size);
    bool ProgramBlock(uint8_t Cmd, const QByteArray& Data);
    // The word address of a byte address, flagged for chips of more than 64 K words.
    uint32_t FlashLoadAddress(int32_t Address) const;
    bool WriteFlashBlocks(const QByteArray& Data, int32_t Address, int BlockSize);
    QString FlashVerifyError(const QByteArray& Data, int32_t Address);
    bool WriteEEPromAttempt(const QByteArray& Data, int32_t Address, bool Verify);
    bool WriteErased(int32_t Address, int32_t Size);
    bool CheckWriteRange(int32_t Address, int32_t Size, int32_t MemorySize);

    void SetStatus(TBootloaderStatus Value);
    void StartHeartbeatTimer();
    void StopHeartbeatTimer();
    void HeartbeatTick();

    QTimer* FKeepAliveTimer;
    uint8_t SEQENCE_NUMBER = 0;
    QByteArray FParameter;
    uint8_t FAnswerID = 0;
    uint8_t FCMD_Status = 0;
    QByteArray FProgSignature;
    int32_t FAVRSignature = 0;
    uint8_t Fhfuse = 0;
    uint8_t Flfuse = 0;
    uint8_t Flockbyte = 0;
    uint8_t Fefuse = 0;
    QString FLastCMDStr;
    int FISPParamIxd = 0;
    int64_t FReadWaitTimeout = 0;
    TBootloaderStatus FStatus = TBootloaderStatus::stDisconnected;
    bool FIsFixedSKBootErase = false;
    bool FConnected = false;
    bool FArduinoBLMode = false;
};
