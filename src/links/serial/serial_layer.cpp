/*
 * Drives one serial device node as a raw 8N1 line through termios2 ioctls, poll, read and write,
 * and lists the system's serial nodes. Open stores the handle, then ApplySettings sets raw mode
 * and speed and Clear empties both queues. Read fills FReceived from the driver through
 * FillReceiveBuffer until enough bytes are there or one deadline passes, so bytes from a timed-out
 * read wait for the next. Every failure goes through RaiseError, which hands it to OnError and
 * then throws. Enumeration reads a driver table whose path and node root sit in file-wide state
 * behind DeviceTableLock.
 */
#include "links/serial/serial_layer.h"

#include "foundation/util/silent_abort.h"
#include "foundation/util/stop_watch.h"

// termios2 (custom speeds) comes from the kernel headers, which clash with <termios.h>; this
// file therefore speaks to the terminal through ioctl alone.
#include <asm/termbits.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace {

// SetDeviceTable falls back to this path when it is given an empty table.
const QString KernelDriverTable = QStringLiteral("/proc/tty/drivers");
// The node prefix sits in columns 22 to 35 of the driver table.
constexpr int DriverPrefixColumn = 21;
constexpr int DriverPrefixWidth = 14;
// Each prefix is tried with the numbers 0 to 255, so one prefix costs 256 stat calls.
constexpr int MaxNodeNumber = 255;
// Largest piece taken from the driver at once.
constexpr int ReceiveChunk = 4096;

// These texts are raised with code 0, which marks a failure of the component rather than of the
// system.
const QString TimeoutText = QStringLiteral("Timeout");
const QString ClosedPortText = QStringLiteral("Can't perform this operation on a closed port");
const QString ShortWriteText = QStringLiteral("Incomplete write");

// Pairs a standard rate with its termios code, in both lookup directions.
struct TBaudCode {
    int32_t Rate;
    uint32_t Code;
};

// The rates appear in the same order as in StandardBaudrates, and both lists hold 31 entries.
// Lookups scan linearly, and the first match wins.
const TBaudCode BaudCodes[] = {
    {0, B0},
    {50, B50},
    {75, B75},
    {110, B110},
    {134, B134},
    {150, B150},
    {200, B200},
    {300, B300},
    {600, B600},
    {1200, B1200},
    {1800, B1800},
    {2400, B2400},
    {4800, B4800},
    {9600, B9600},
    {19200, B19200},
    {38400, B38400},
    {57600, B57600},
    {115200, B115200},
    {230400, B230400},
    {460800, B460800},
    {500000, B500000},
    {576000, B576000},
    {921600, B921600},
    {1000000, B1000000},
    {1152000, B1152000},
    {1500000, B1500000},
    {2000000, B2000000},
    {2500000, B2500000},
    {3000000, B3000000},
    {3500000, B3500000},
    {4000000, B4000000},
};

// Guards DeviceTable and DeviceRoot. EnumDevices copies both under the lock and reads the file
// without holding it.
std::mutex DeviceTableLock;
QString DeviceTable = KernelDriverTable;
// Empty by default, so the paths listed are the table's prefix plus the number, with nothing in
// front.
QString DeviceRoot;

// The strerror text, decoded from the local 8-bit encoding.
QString SystemErrorText(int Errno) {
    return QString::fromLocal8Bit(strerror(Errno));
}

// True when stat succeeds. The kind of node is not checked.
bool NodeExists(const QString& Path) {
    struct stat Info;
    return stat(QFile::encodeName(Path).constData(), &Info) == 0;
}

// O_NONBLOCK only keeps the open itself from waiting. ApplySettings clears it afterwards.
int OpenNode(const QString& Path) {
    return ::open(QFile::encodeName(Path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
}

}  // namespace

const int32_t StandardBaudrates[31] = {
    0,      50,      75,      110,     134,     150,     200,     300,     600,    1200,   1800,
    2400,   4800,    9600,    19200,   38400,   57600,   115200,  230400,  460800, 500000, 576000,
    921600, 1000000, 1152000, 1500000, 2000000, 2500000, 3000000, 3500000, 4000000};

// A rate of 115200 gives B115200. A rate such as 250000 is not in the table and gives -1, which
// SpeedForRate turns into a custom speed.
int32_t StandardBaudrateCode(int32_t Rate) {
    for (const TBaudCode& Entry : BaudCodes)
        if (Entry.Rate == Rate)
            return static_cast<int32_t>(Entry.Code);
    return -1;
}

// The reverse lookup. It is used to fill c_ispeed for a standard code and to report a device's
// rate.
int32_t StandardCodeBaudrate(uint32_t Code) {
    for (const TBaudCode& Entry : BaudCodes)
        if (Entry.Code == Code)
            return Entry.Rate;
    return -1;
}

TLComPort::TLComPort() = default;

// Closes without raising and without the error event, unlike Close.
TLComPort::~TLComPort() {
    if (FHandle >= 0)
        ::close(FHandle);
}

// Action starts as Fail, so EComPortError is thrown when there is no handler or when the handler
// leaves Action alone. The handler runs before the throw and may already have closed the port, as
// TSerialPort's does for system errors.
void TLComPort::RaiseError(int32_t Code, const QString& Msg) {
    EComPortError Error(Code, Msg);
    TComErrorAction Action = TComErrorAction::Fail;
    if (OnError)
        OnError(*this, Error, Action);
    if (Action == TComErrorAction::Abort)
        throw EAbort();
    throw Error;
}

void TLComPort::RaiseSystemError(int Errno) {
    RaiseError(Errno, SystemErrorText(Errno));
}

void TLComPort::CheckActive() {
    if (!Active())
        RaiseError(0, ClosedPortText);
}

// Does nothing on an open port, so the settings are not applied again. Clearing FReceived keeps
// bytes from an earlier session out of the new one.
void TLComPort::Open() {
    if (Active())
        return;
    // Not blocking, so a line without carrier cannot hold the open; CLOCAL then ignores it.
    const int Handle = OpenNode(DeviceName);
    if (Handle < 0)
        RaiseSystemError(errno);
    FHandle = Handle;
    FReceived.clear();
    ApplySettings();
    Clear();
}

// Reads the current settings, then makes the line raw: no input, output or local processing, 8
// data bits, receiver on and modem control ignored.
void TLComPort::ApplySettings() {
    struct termios2 Settings;
    if (ioctl(FHandle, TCGETS2, &Settings) < 0)
        RaiseSystemError(errno);
    Settings.c_iflag = 0;
    Settings.c_oflag = 0;
    Settings.c_lflag = 0;
    // Only the baud bits survive, so a Default speed keeps whatever rate the device already had.
    Settings.c_cflag &= CBAUD;
    Settings.c_cflag |= CS8 | CREAD | CLOCAL;
    // With VMIN and VTIME at zero, read returns at once with what is there. All waiting happens in
    // poll.
    std::fill(std::begin(Settings.c_cc), std::end(Settings.c_cc), 0);
    if (ioctl(FHandle, TCSETS2, &Settings) < 0)
        RaiseSystemError(errno);
    // Applied here because Speed may have been set while the port was closed.
    SetSpeed(Speed);
    // Reads wait in poll; the handle itself blocks, as the component promises.
    const int Flags = fcntl(FHandle, F_GETFL);
    if (Flags < 0 || fcntl(FHandle, F_SETFL, Flags & ~O_NONBLOCK) < 0)
        RaiseSystemError(errno);
}

// The handle is cleared before close, so the port counts as inactive even when close fails and
// raises.
void TLComPort::Close() {
    if (!Active())
        return;
    const int Handle = FHandle;
    FHandle = -1;
    FReceived.clear();
    if (::close(Handle) < 0)
        RaiseSystemError(errno);
}

// Speed is stored first, so a value set while closed takes effect at the next Open. Default leaves
// the device's rate untouched.
void TLComPort::SetSpeed(const TComSpeed& Value) {
    Speed = Value;
    if (!Active() || Value.Kind == TComSpeedKind::Default)
        return;
    struct termios2 Settings;
    if (ioctl(FHandle, TCGETS2, &Settings) < 0)
        RaiseSystemError(errno);
    Settings.c_cflag &= ~CBAUD;
    if (Value.Kind == TComSpeedKind::Standard) {
        Settings.c_cflag |= Value.Code;
        Settings.c_ispeed = static_cast<speed_t>(StandardCodeBaudrate(Value.Code));
        Settings.c_ospeed = Settings.c_ispeed;
    } else {
        // BOTHER makes the driver take the rates from c_ispeed and c_ospeed, which lets the two
        // directions differ.
        Settings.c_cflag |= BOTHER;
        Settings.c_ispeed = Value.InSpeed;
        Settings.c_ospeed = Value.OutSpeed;
    }
    if (ioctl(FHandle, TCSETS2, &Settings) < 0)
        RaiseSystemError(errno);
}

// While open, the result is never Default: BOTHER is reported as Custom and any other baud bits as
// Standard with the raw code.
TComSpeed TLComPort::DeviceSpeed() {
    if (!Active())
        return Speed;
    struct termios2 Settings;
    if (ioctl(FHandle, TCGETS2, &Settings) < 0)
        RaiseSystemError(errno);
    TComSpeed Result;
    const uint32_t Code = Settings.c_cflag & CBAUD;
    if (Code == BOTHER) {
        Result.Kind = TComSpeedKind::Custom;
        Result.InSpeed = Settings.c_ispeed;
        Result.OutSpeed = Settings.c_ospeed;
    } else {
        Result.Kind = TComSpeedKind::Standard;
        Result.Code = Code;
    }
    return Result;
}

// The number of bytes the driver has received that no read has taken yet.
int TLComPort::DriverInputCount() {
    int Count = 0;
    if (ioctl(FHandle, FIONREAD, &Count) < 0)
        RaiseSystemError(errno);
    return Count;
}

// One poll and at most one read of up to 4096 bytes. An interrupted poll or read returns quietly,
// and the caller's loop tries again.
void TLComPort::FillReceiveBuffer(int WaitMs) {
    struct pollfd Wait = {FHandle, POLLIN, 0};
    const int Ready = poll(&Wait, 1, WaitMs);
    if (Ready < 0) {
        if (errno == EINTR)
            return;
        RaiseSystemError(errno);
    }
    // The wait passed with nothing readable; Read decides from the deadline whether to go on.
    if (Ready == 0)
        return;
    char Chunk[ReceiveChunk];
    const ssize_t Got = ::read(FHandle, Chunk, sizeof(Chunk));
    if (Got < 0) {
        if (errno == EINTR || errno == EAGAIN)
            return;
        RaiseSystemError(errno);
    }
    // Readable with nothing to read: the line has hung up (device gone). Waiting on would spin.
    if (Got == 0)
        RaiseSystemError(EIO);
    FReceived.append(Chunk, static_cast<int>(Got));
    LineBytesMoved(DeviceName, 0, Got);
}

// The deadline is fixed once, so all chunks share one wait. For example, with Count 10, 4 bytes
// buffered and 8 arriving, 10 are copied out and the other 2 stay in FReceived.
void TLComPort::Read(void* Buf, int Count) {
    CheckActive();
    if (Count <= 0)
        return;
    // ReplyWaitMs turns InputTimeout into the length of the wait.
    const int64_t Deadline = GetTickCount() + ReplyWaitMs(InputTimeout);
    while (FReceived.size() < Count) {
        const int64_t Left = Deadline - GetTickCount();
        if (Left <= 0) {
            // One last look, so bytes that came in with the deadline are not missed.
            FillReceiveBuffer(0);
            if (FReceived.size() >= Count)
                break;
            ReplyWaitRanOut();
            RaiseError(0, TimeoutText);
        }
        FillReceiveBuffer(static_cast<int>(Left));
    }
    std::memcpy(Buf, FReceived.constData(), static_cast<size_t>(Count));
    FReceived.remove(0, Count);
}

// One write, retried only when a signal interrupts it. The bytes it did pass on are reported
// before a short write raises.
void TLComPort::Write(const void* Buf, int Count) {
    CheckActive();
    if (Count <= 0)
        return;
    ssize_t Written;
    do {
        Written = ::write(FHandle, Buf, static_cast<size_t>(Count));
    } while (Written < 0 && errno == EINTR);
    if (Written < 0)
        RaiseSystemError(errno);
    LineBytesMoved(DeviceName, Written, 0);
    if (Written < Count)
        RaiseError(0, ShortWriteText);
}

// The bytes already taken into FReceived plus those still in the driver.
int TLComPort::InputCount() {
    CheckActive();
    return static_cast<int>(FReceived.size()) + DriverInputCount();
}

// Both the component's own buffer and the driver's input queue must be emptied, or stale bytes
// would survive.
void TLComPort::ClearInput() {
    CheckActive();
    FReceived.clear();
    FlushDriver(TCIFLUSH);
}

// Nothing is buffered locally for output, so only the driver queue is flushed.
void TLComPort::ClearOutput() {
    CheckActive();
    if (ioctl(FHandle, TCFLSH, TCOFLUSH) < 0)
        RaiseSystemError(errno);
}

void TLComPort::Clear() {
    CheckActive();
    FReceived.clear();
    FlushDriver(TCIOFLUSH);
}

// The input the driver held is dropped as if it had been read: it has arrived, so it is no longer
// on its way (LineBytesMoved).
void TLComPort::FlushDriver(int Queues) {
    // The count is taken before the flush, because afterwards the driver holds nothing.
    const int Dropped = DriverInputCount();
    if (ioctl(FHandle, TCFLSH, Queues) < 0)
        RaiseSystemError(errno);
    LineBytesMoved(DeviceName, 0, Dropped);
}

void TLComPort::ChangeModemLines(int Bits, bool On) {
    CheckActive();
    // ENOTTY and EINVAL are the errors a node without modem lines returns. Any other error raises.
    if (ioctl(FHandle, On ? TIOCMBIS : TIOCMBIC, &Bits) < 0 && errno != ENOTTY && errno != EINVAL)
        RaiseSystemError(errno);
}

void TLComPort::SetDTR() {
    ChangeModemLines(TIOCM_DTR, true);
}
void TLComPort::ClearDTR() {
    ChangeModemLines(TIOCM_DTR, false);
}
void TLComPort::SetRTS() {
    ChangeModemLines(TIOCM_RTS, true);
}
void TLComPort::ClearRTS() {
    ChangeModemLines(TIOCM_RTS, false);
}

// The port already open at Path counts as usable without being opened a second time. Any other
// node is opened, has its input flushed and is closed again, so testing discards that node's
// pending input.
bool TLComPort::TestPort(const QString& Path) {
    if (Active() && Path == DeviceName)
        return true;
    const int Handle = OpenNode(Path);
    if (Handle < 0)
        return false;
    const bool Flushed = ioctl(Handle, TCFLSH, TCIFLUSH) == 0;
    ::close(Handle);
    return Flushed;
}

QStringList TLComPort::EnumDevices() {
    QString Table;
    QString Root;
    {
        std::lock_guard<std::mutex> Guard(DeviceTableLock);
        Table = DeviceTable;
        Root = DeviceRoot;
    }
    QStringList Devices;
    QFile File(Table);
    // An unreadable table gives an empty list, without the extra devices either.
    if (!File.open(QIODevice::ReadOnly | QIODevice::Text))
        return Devices;
    const QStringList Lines = QString::fromLocal8Bit(File.readAll()).split(QLatin1Char('\n'));
    for (const QString& RawLine : Lines) {
        const QString Line = RawLine.trimmed();
        // Only lines whose trimmed text ends in "serial" are used. The prefix is cut from the
        // untrimmed line at fixed columns, so the columns must line up.
        if (!Line.endsWith(QLatin1String("serial")))
            continue;
        const QString Prefix = RawLine.mid(DriverPrefixColumn, DriverPrefixWidth).trimmed();
        if (Prefix.isEmpty())
            continue;
        // A prefix P gives Root+P+"0" through Root+P+"255", and only the nodes that exist are
        // listed.
        for (int Number = 0; Number <= MaxNodeNumber; ++Number) {
            const QString Path = Root + Prefix + QString::number(Number);
            if (NodeExists(Path))
                Devices.append(Path);
        }
    }
    // Extra paths come last, and any path already listed is skipped.
    AppendExtraDevices(Devices);
    return Devices;
}

// Simulated devices (pseudo-terminals) are no nodes of a serial driver. A person who points the
// program at them names them in VORLEK_EXTRA_PORTS, separated by ":"; they come after the real
// ports, and only while they exist (a simulator started later appears at its path then).
QStringList TLComPort::ExtraDevices() {
    // The variable is read again on each call. Empty parts, repeated paths and paths that do not
    // exist now are left out.
    QStringList Devices;
    const QStringList Extra =
        qEnvironmentVariable(ExtraPortsVariable).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString& Path : Extra)
        if (!Devices.contains(Path) && NodeExists(Path))
            Devices.append(Path);
    return Devices;
}

void TLComPort::AppendExtraDevices(QStringList& Devices) {
    for (const QString& Path : ExtraDevices())
        if (!Devices.contains(Path))
            Devices.append(Path);
}

// The table falls back to the kernel's when it is empty, while the root is stored as given, so an
// empty root puts nothing in front.
void SerialLayerTesting::SetDeviceTable(const QString& DriverTable, const QString& Root) {
    std::lock_guard<std::mutex> Guard(DeviceTableLock);
    DeviceTable = DriverTable.isEmpty() ? KernelDriverTable : DriverTable;
    DeviceRoot = Root;
}
