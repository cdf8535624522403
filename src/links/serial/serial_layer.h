#pragma once

// Our serial component: one serial device node in raw 8N1 mode on POSIX termios, poll and ioctl.
// Every failure is first handed to the error event and then raised as EComPortError, so the one
// owner (TSerialPort) decides in its handler what a failure does to the port.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <stdexcept>

// A failure of the serial component: Code is the operating system's error number, 0 for a
// time-out or a failure of the component itself.
class EComPortError : public std::runtime_error {
  public:
    EComPortError(int32_t Code, const QString& Msg)
        : std::runtime_error(Msg.toStdString()), ErrorCode(Code), Message(Msg) {}
    int32_t ErrorCode;
    QString Message;
};

// What the error event decides: Fail lets the failure continue to the caller of the component
// operation as EComPortError; Abort turns it into the silent abort.
enum class TComErrorAction { Fail, Abort };

// How the line speed is given: one of the standard rates by its termios code, the speed the
// device already has, or a custom rate in bit/s for each direction.
enum class TComSpeedKind { Standard, Default, Custom };

struct TComSpeed {
    TComSpeedKind Kind = TComSpeedKind::Default;
    uint32_t Code = 0;  // termios code of a standard rate
    uint32_t InSpeed = 0;
    uint32_t OutSpeed = 0;
};

// The standard rates; every other rate is set as a custom speed.
extern const int32_t StandardBaudrates[31];
// The termios code of a standard rate, or -1 when the rate is not one of them.
int32_t StandardBaudrateCode(int32_t Rate);
// The rate of a termios code, or -1 for an unknown code.
int32_t StandardCodeBaudrate(uint32_t Code);

class TLComPort {
  public:
    using TErrorEvent =
        std::function<void(TLComPort& Sender, const EComPortError& Error, TComErrorAction& Action)>;

    TLComPort();
    virtual ~TLComPort();
    TLComPort(const TLComPort&) = delete;
    TLComPort& operator=(const TLComPort&) = delete;

    TErrorEvent OnError;

    QString DeviceName;
    // Longest wait of Read for its bytes, in milliseconds.
    int32_t InputTimeout = 0;
    // Data bits, parity and stop bits are fixed at 8N1; the component has no option sets.
    // The speed the next Open applies.
    TComSpeed Speed;
    // Name of a trace file; the component writes none.
    QString LogFile;

    // Opens DeviceName for reading and writing, not as controlling terminal, without waiting for
    // a carrier; applies raw 8N1 and the speed, and discards both queues.
    void Open();
    void Close();
    bool Active() const { return FHandle >= 0; }

    // Applies Speed to the open device, or only stores it while closed.
    void SetSpeed(const TComSpeed& Value);
    // The speed the open device reports; Speed while closed.
    TComSpeed DeviceSpeed();

    // Waits until Count bytes have arrived or InputTimeout has passed; a time-out fails with code
    // 0 and "Timeout" and leaves the bytes that did arrive queued.
    void Read(void* Buf, int Count);
    // Hands the bytes to the driver without waiting for their transmission.
    void Write(const void* Buf, int Count);
    // Received, unread bytes.
    int InputCount();
    void ClearInput();
    void ClearOutput();
    void Clear();

    virtual void SetDTR();
    virtual void ClearDTR();
    virtual void SetRTS();
    virtual void ClearRTS();

    // True when Path opens for reading and writing (not blocking) and its input can be flushed.
    bool TestPort(const QString& Path);

    // The serial devices of the system: every "serial" line of the kernel's driver table gives a
    // node prefix, and each existing prefix + 0 .. prefix + 255 is listed, in table order.
    static QStringList EnumDevices();
    // The environment variable that names extra device paths to list after the real ports.
    static constexpr char ExtraPortsVariable[] = "VORLEK_EXTRA_PORTS";
    // Those of the extra paths that exist now, in the variable's order.
    static QStringList ExtraDevices();

  protected:
    static void AppendExtraDevices(QStringList& Devices);

    // Reports a failure to the error event, then raises it. Never returns.
    [[noreturn]] void RaiseError(int32_t Code, const QString& Msg);
    [[noreturn]] void RaiseSystemError(int Errno);
    void CheckActive();
    // Raises or drops modem-line bits; a line without modem lines (a pseudo-terminal) is no error.
    virtual void ChangeModemLines(int Bits, bool On);

  private:
    void ApplySettings();
    // Moves whatever the driver holds into the receive buffer, waiting at most WaitMs for some.
    void FillReceiveBuffer(int WaitMs);
    int DriverInputCount();
    // Discards the driver's queues (TCIFLUSH or TCIOFLUSH).
    void FlushDriver(int Queues);

    int FHandle = -1;
    // Bytes taken from the driver by a read that then timed out; they stay queued for the next.
    QByteArray FReceived;
};

namespace SerialLayerTesting {
// Enumeration reads DriverTable and puts Root in front of every node prefix found in it; tests
// point both at fixtures. Empty texts restore the kernel's table and the real root.
void SetDeviceTable(const QString& DriverTable, const QString& Root);
}  // namespace SerialLayerTesting
