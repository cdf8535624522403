/*
 * Wraps the dynamically loaded HID library table from HidLibrary() in TFHid, which holds at most
 * one open device handle in FDevice and turns library failures into EFHidError. The library is
 * initialised for the first live wrapper and shut down after the last one, counted under a mutex,
 * so wrappers may be made and dropped on different threads. Open or Open(path) must succeed before
 * any transfer or string call, since each of those calls CheckActive first. Array and QByteArray
 * forms route through the pointer forms and then through Checked, which turns a -1 into an
 * exception carrying hid_error's text.
 */
#include "links/hid/hid_access.h"

#include "links/hid/hid_library.h"

#include "foundation/feedback/msg_log.h"

#include <QCoreApplication>
#include <QThread>

#include <cerrno>
#include <mutex>

namespace {

// Longest string descriptor taken from a device, in characters.
constexpr int MaxStringLength = 256;
// Buffer of the array forms of Read and GetFeatureReport.
constexpr int ReportBufferSize = 256;

// Messages for a transfer on a closed wrapper, a second Open on an open one, a failed open, and a
// failed library start or stop.
const QString InactiveText =
    QStringLiteral("Can't perform this operation on an inactive HID device");
const QString ActiveText = QStringLiteral("Can't perform this operation on an active HID device");
const QString OpenFailedText = QStringLiteral("Can't open HID device");
const QString InitFailedText = QStringLiteral("Can't initialize HIDAPI library");
const QString ExitFailedText = QStringLiteral("Can't uninitialize HIDAPI library");

// Wrappers alive; the library is initialised while there is at least one. The last wrapper
// may go on an FVT linker's worker thread, after a read that outlived the controller.
int32_t InitCount = 0;
std::mutex InitLock;

// The library's wide text (32-bit characters here), each character cut to its low 16 bits.
QString FromWide(const wchar_t* Text) {
    // A null pointer gives an empty string, and reading stops at MaxStringLength characters even
    // when no terminator comes.
    QString Result;
    if (!Text)
        return Result;
    for (int Index = 0; Index < MaxStringLength && Text[Index] != 0; ++Index)
        Result.append(QChar(static_cast<char16_t>(static_cast<uint32_t>(Text[Index]) & 0xFFFF)));
    return Result;
}

// Each UTF-16 unit becomes one wide character, and no terminator is appended; the caller's c_str()
// provides it.
std::wstring ToWide(const QString& Text) {
    std::wstring Result;
    for (const QChar Char : Text)
        Result.push_back(static_cast<wchar_t>(Char.unicode()));
    return Result;
}

// Every string is copied into a QString here, so the returned record stays valid after the
// enumeration list is freed; a null path becomes an empty string.
TFHidDevice FromInfo(const THidDeviceInfo& Info) {
    TFHidDevice Device;
    Device.DevicePath = QString::fromLatin1(Info.Path ? Info.Path : "");
    Device.Vendor = Info.VendorId;
    Device.Product = Info.ProductId;
    Device.ReleaseNumber = Info.ReleaseNumber;
    Device.SerialNumber = FromWide(Info.SerialNumber);
    Device.Manufacturer = FromWide(Info.ManufacturerString);
    Device.ProductName = FromWide(Info.ProductString);
    Device.UsagePage = Info.UsagePage;
    Device.Usage = Info.Usage;
    return Device;
}

}  // namespace

TFHid::TFHid() {
    // HidLibrary() runs before the lock and may raise a loading error, in which case InitCount is
    // left unchanged.
    const THidLibrary& Library = HidLibrary();
    std::lock_guard<std::mutex> Guard(InitLock);
    // Only the first wrapper calls hid_init, and a failed init raises before the count rises, so
    // the next constructor tries again.
    if (InitCount == 0 && Library.hid_init() != 0)
        throw EFHidError(InitFailedText);
    ++InitCount;
}

TFHid::~TFHid() {
    // The device is closed before the count drops, so hid_exit never runs while this wrapper still
    // holds a handle.
    Close();
    std::lock_guard<std::mutex> Guard(InitLock);
    if (InitCount <= 0)
        return;
    --InitCount;
    // A destructor cannot raise; the failure goes to the log instead, which lives on the GUI
    // thread.
    const bool OnGuiThread = QCoreApplication::instance() &&
                             QThread::currentThread() == QCoreApplication::instance()->thread();
    // hid_exit runs only when the count reaches zero; its failure is logged only on the GUI thread
    // and is dropped on any other thread.
    if (InitCount == 0 && HidLibrary().hid_exit() != 0 && OnGuiThread)
        LogAddLnRed(ExitFailedText);
}

void TFHid::CheckActive() const {
    if (!FDevice)
        throw EFHidError(InactiveText);
}

void TFHid::CheckInactive() const {
    if (FDevice)
        throw EFHidError(ActiveText);
}

// Used only by the array forms, which raise; the pointer forms hand -1 back to the caller.
int TFHid::Checked(int Result) {
    if (Result == -1)
        throw EFHidError(LastError());
    return Result;
}

TFHidDevices TFHid::Enumerate(int Vendor, int Product) {
    const THidLibrary& Library = HidLibrary();
    // Ids are cut to 16 bits, so 0 in either one lets the library match any device.
    THidDeviceInfo* Devices = Library.hid_enumerate(static_cast<unsigned short>(Vendor),
                                                    static_cast<unsigned short>(Product));
    TFHidDevices Result;
    for (const THidDeviceInfo* Info = Devices; Info; Info = Info->Next)
        Result.push_back(FromInfo(*Info));
    // The list is released once it has been copied, and nothing in Result points into it.
    Library.hid_free_enumeration(Devices);
    return Result;
}

void TFHid::Open(int Vendor, int Product, const QString& SerialNumber) {
    CheckInactive();
    // Serial must outlive the hid_open call, because c_str() points into it.
    const std::wstring Serial = ToWide(SerialNumber);
    // errno is cleared first, so SystemErrorCode is 0 unless the failed open set an error.
    errno = 0;
    FDevice = HidLibrary().hid_open(static_cast<unsigned short>(Vendor),
                                    static_cast<unsigned short>(Product),
                                    SerialNumber.isEmpty() ? nullptr : Serial.c_str());
    if (!FDevice)
        throw EFHidError(OpenFailedText, errno);
}

void TFHid::Open(const QString& DevicePath) {
    CheckInactive();
    // The path is handed over as UTF-8 bytes.
    const QByteArray Path = DevicePath.toUtf8();
    errno = 0;
    FDevice = HidLibrary().hid_open_path(Path.constData());
    if (!FDevice)
        throw EFHidError(OpenFailedText, errno);
}

void TFHid::Close() {
    if (!FDevice)
        return;
    HidLibrary().hid_close(FDevice);
    FDevice = nullptr;
}

void TFHid::SetBlockingMode(bool Blocking) {
    CheckActive();
    // The library takes a nonblocking flag, so the meaning of the argument is inverted here.
    Checked(HidLibrary().hid_set_nonblocking(FDevice, Blocking ? 0 : 1));
}

QString TFHid::LastError() {
    CheckActive();
    return FromWide(HidLibrary().hid_error(FDevice));
}

int TFHid::Write(const uint8_t* Data, int Size) {
    CheckActive();
    return HidLibrary().hid_write(FDevice, Data, static_cast<size_t>(Size));
}

int TFHid::Write(const QByteArray& Data) {
    return Checked(
        Write(reinterpret_cast<const uint8_t*>(Data.constData()), static_cast<int>(Data.size())));
}

int TFHid::Read(uint8_t* Data, int Size) {
    CheckActive();
    return HidLibrary().hid_read(FDevice, Data, static_cast<size_t>(Size));
}

int TFHid::Read(uint8_t* Data, int Size, int Timeout) {
    CheckActive();
    return HidLibrary().hid_read_timeout(FDevice, Data, static_cast<size_t>(Size), Timeout);
}

QByteArray TFHid::Read() {
    QByteArray Buffer(ReportBufferSize, '\0');
    // The 256-byte buffer shrinks to the count returned; a read that finds nothing gives an empty
    // array rather than an error.
    Buffer.truncate(Checked(Read(reinterpret_cast<uint8_t*>(Buffer.data()), ReportBufferSize)));
    return Buffer;
}

QByteArray TFHid::Read(int Timeout) {
    QByteArray Buffer(ReportBufferSize, '\0');
    // With a timeout, a return of 0 means nothing arrived in Timeout ms, and the buffer is
    // truncated to an empty array.
    Buffer.truncate(
        Checked(Read(reinterpret_cast<uint8_t*>(Buffer.data()), ReportBufferSize, Timeout)));
    return Buffer;
}

int TFHid::SendFeatureReport(const uint8_t* Data, int Size) {
    CheckActive();
    return HidLibrary().hid_send_feature_report(FDevice, Data, static_cast<size_t>(Size));
}

int TFHid::SendFeatureReport(const QByteArray& Data) {
    return Checked(SendFeatureReport(reinterpret_cast<const uint8_t*>(Data.constData()),
                                     static_cast<int>(Data.size())));
}

int TFHid::GetFeatureReport(uint8_t* Data, int Size) {
    CheckActive();
    return HidLibrary().hid_get_feature_report(FDevice, Data, static_cast<size_t>(Size));
}

QByteArray TFHid::GetFeatureReport(uint8_t Report) {
    QByteArray Buffer(ReportBufferSize, '\0');
    // The library expects the report id in the first byte, and the buffer is cut to the count it
    // returns.
    Buffer[0] = static_cast<char>(Report);
    Buffer.truncate(
        Checked(GetFeatureReport(reinterpret_cast<uint8_t*>(Buffer.data()), ReportBufferSize)));
    return Buffer;
}

QString TFHid::ReadString(TStringReader Reader) {
    CheckActive();
    // The buffer has one more slot than the library is allowed to fill, so the last slot stays
    // zero and FromWide always finds a terminator.
    wchar_t Text[MaxStringLength + 1] = {};
    Checked(Reader(FDevice, Text, MaxStringLength));
    return FromWide(Text);
}

QString TFHid::GetString(int Index) {
    CheckActive();
    wchar_t Text[MaxStringLength + 1] = {};
    Checked(HidLibrary().hid_get_indexed_string(FDevice, Index, Text, MaxStringLength));
    return FromWide(Text);
}

// Probes with the same call as GetString, but answers false on -1 instead of raising.
bool TFHid::GetHasString(int Index) {
    CheckActive();
    wchar_t Text[MaxStringLength + 1] = {};
    return HidLibrary().hid_get_indexed_string(FDevice, Index, Text, MaxStringLength) != -1;
}

QString TFHid::Manufacturer() {
    // These three calls pass the library's own function pointer to ReadString, which supplies the
    // buffer and the error handling.
    return ReadString(HidLibrary().hid_get_manufacturer_string);
}
QString TFHid::ProductName() {
    return ReadString(HidLibrary().hid_get_product_string);
}
QString TFHid::SerialNumber() {
    return ReadString(HidLibrary().hid_get_serial_number_string);
}
