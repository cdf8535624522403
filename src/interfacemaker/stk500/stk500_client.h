#pragma once

// What the two programmer clients share: the port the Make Interfaces page lends them, the reset
// of an Arduino board into its bootloader, their last error text and their error boxes.

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdint>
#include <initializer_list>

class TSerialPort;

// Command bytes as the protocols write them.
QByteArray BytesOf(std::initializer_list<uint8_t> Values);

// The error-and-abort box "Comport not assigned" when no port was lent.
void RequireComPort(const TSerialPort* ComPort);
// Drops RTS and DTR, then raises them again: the board restarts into its bootloader.
void ResetArduinoBoard(TSerialPort& ComPort);
// Another port name or rate closes an open port first, so the next open uses it.
void SelectComPortName(TSerialPort& ComPort, const QString& Value);
void SelectComPortBaudrate(TSerialPort& ComPort, int32_t Value);

// Error boxes of one client. A failure inside an operation that reports its own failure (a
// command inside a flash write, the read-back of a verify) shows no box of its own, so one
// failure gives one box; a caller that tells the user itself switches them off altogether.
class TStk500ErrorBoxes {
  public:
    bool Enabled = true;

    void Show(const QString& Text) const;

    // While one lives, inner failures show no box.
    class TInner {
      public:
        explicit TInner(TStk500ErrorBoxes& Boxes) : FBoxes(Boxes) { ++FBoxes.FInnerDepth; }
        ~TInner() { --FBoxes.FInnerDepth; }
        TInner(const TInner&) = delete;
        TInner& operator=(const TInner&) = delete;

      private:
        TStk500ErrorBoxes& FBoxes;
    };

  private:
    int FInnerDepth = 0;
};

// The base of both clients: the lent port (never owned) and how failures are told.
class TStk500Client : public QObject {
    Q_OBJECT

  public:
    bool PortOpened() const;
    QString Port() const;
    void SetPort(const QString& Value);
    int32_t Baudrate() const;
    void SetBaudrate(int32_t Value);
    TSerialPort* ComPort() const { return FComPort; }
    QString LastError() const { return FLastStk500v2Err; }
    // False: failures show no box; the caller reports LastError itself.
    void SetShowErrors(bool Value) { FErrorBoxes.Enabled = Value; }
    // The last write or read stopped at a page because the user or the closing window cancelled.
    bool Canceled() const { return FCanceled; }
    // Bytes at the top of the flash the bootloader keeps; writes stay below them.
    int32_t BootloaderSize() const { return FBootloaderSize; }
    void SetBootloaderSize(int32_t Value) { FBootloaderSize = Value; }

  protected:
    TStk500Client(QObject* AOwner, TSerialPort* ComPort) : QObject(AOwner), FComPort(ComPort) {}

    // Asked between pages: true, with the error text set, once the operation is to stop.
    bool CancelRequested();

    TSerialPort* FComPort;
    bool FCanceled = false;
    // 1 KB until the caller names the board's.
    int32_t FBootloaderSize = 1024;
    QString FLastStk500v2Err;
    TStk500ErrorBoxes FErrorBoxes;
};
