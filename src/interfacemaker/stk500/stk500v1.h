#pragma once

// Programmer client for the STK500 version 1 protocol (Atmel AVR061) of Arduino bootloaders:
// resets the board through DTR/RTS, gets in sync, reads the software version and the chip's
// signature, and reads or writes its flash page by page with a load-address command before each
// page. Every command and answer goes to the message log; failures show error boxes.
//
// The page lends the serial port; the client never owns it.

#include "interfacemaker/stk500/stk500_client.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdint>

class TSerialPort;

class TStk500v1 : public TStk500Client {
    Q_OBJECT

  public:
    // Without a port; OpenPort refuses until one is given.
    explicit TStk500v1(QObject* AOwner);
    // The error-and-abort box "Comport not assigned" when ComPort is null.
    TStk500v1(QObject* AOwner, TSerialPort* ComPort);
    ~TStk500v1() override;

    bool Connect();
    void Disconnect();

    bool OpenPort(bool ShowWarnings);
    void ClosePort();
    void ResetPortTimeouts();
    bool Reset();

    // Size 0: up to the end of the flash.
    bool ReadFlash(QByteArray& Data, int32_t Address, int32_t Size);
    bool WriteFlash(const QByteArray& Data, int32_t Address, bool Verify);

    bool SendCmnd_STK_GET_SYNC();
    bool SendCmnd_STK_GET_SIGN_ON();
    bool SendCmnd_STK_READ_SIGN();
    bool SendCmnd_STK_LOAD_ADDRESS(int32_t Address, bool WordAddress);
    bool SendCmnd_STK_ENTER_PROGMODE();
    bool SendCmnd_STK_LEAVE_PROGMODE();
    bool SendCmnd_STK_READ_PAGE(QByteArray& Data, uint16_t Size, uint8_t MemType);
    bool SendCmnd_STK_PROG_PAGE(const QByteArray& Data, uint16_t Size, uint8_t MemType);
    bool SendCmnd_STK_CHIP_ERASE();
    bool ReadVersion();
    bool ReadParameterValue(uint8_t Param, uint8_t& Value);
    bool WriteParameterValue(uint8_t Param, uint8_t Value);

    int32_t FlashSize() const;
    int32_t FlashPageSize() const;
    int32_t FlashSizeForApp() const;
    QString AVRDeviceName() const;
    int32_t AVRSignatureConnected() const { return FAVRSignature; }
    QString LastCMDStr() const { return FLastCMDStr; }
    QByteArray SignOnMsg() const { return FSignOnMsg; }

  private:
    bool SendCmd(uint8_t Cmd);
    bool SendCmdParam(uint8_t Cmd, const QByteArray& Params, const QString& LogText);
    bool CheckACKShort();
    bool CheckACKLong(QByteArray& Data, int Size);
    bool ReadAnswerOfUnknownLength(QByteArray& Data);
    bool ReadPort(QByteArray& Buf, int Count);
    bool WritePort(const QByteArray& Buf);
    // A failed answer: the error text names what was expected and what came.
    void SetAnswerError(uint8_t Expected, const QByteArray& Received);
    // The range must lie where the load address reaches and, for a write, below the bootloader.
    bool CheckFlashRange(int32_t Address, int32_t Size, bool Write);

    int FDeviceID = 0;
    QString FLastCMDStr;
    QByteArray FSignOnMsg;
    int32_t FAVRSignature = 0;
};

// Log names of the AVR061 command and parameter codes ("Unknown" for any other).
QString Stk500v1CommandName(uint8_t Code);
QString Stk500v1ParameterName(uint8_t Code);
