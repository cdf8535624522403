#pragma once

// TFHid: one HID device through the hidapi library, with enumeration of the HID devices. Every
// checked failure of the library becomes an EFHidError; the pointer forms of the transfers
// report failure by -1 instead.

#include "links/hid/hid_error.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

struct THidDevice;

struct TFHidDevice {
    QString DevicePath;
    uint16_t Vendor = 0;
    uint16_t Product = 0;
    uint16_t ReleaseNumber = 0;
    QString SerialNumber;
    QString Manufacturer;
    QString ProductName;
    uint16_t UsagePage = 0;
    uint16_t Usage = 0;
};

using TFHidDevices = std::vector<TFHidDevice>;

using TFDeviceArrivalEvent = std::function<void(void* Sender, const QString& DeviceName)>;
using TFDeviceRemovedEvent = std::function<void(void* Sender, const QString& DeviceName)>;

class TFHid {
  public:
    // Loads the library when needed and initialises it for the first wrapper.
    TFHid();
    // Shuts the library down after the last wrapper.
    ~TFHid();
    TFHid(const TFHid&) = delete;
    TFHid& operator=(const TFHid&) = delete;

    bool Active() const { return FDevice != nullptr; }

    // Devices with these ids (0 matches any), in the library's order.
    TFHidDevices Enumerate(int Vendor, int Product);
    // The first device with these ids; an empty serial number matches any.
    void Open(int Vendor, int Product, const QString& SerialNumber);
    void Open(const QString& DevicePath);
    void Close();
    void SetBlockingMode(bool Blocking);
    QString LastError();

    // First byte: report id. Bytes written, or -1.
    int Write(const uint8_t* Data, int Size);
    int Write(const QByteArray& Data);
    // Blocking; bytes read, or -1.
    int Read(uint8_t* Data, int Size);
    // Waits at most Timeout ms; 0 when nothing came, -1 on failure.
    int Read(uint8_t* Data, int Size, int Timeout);
    QByteArray Read();
    QByteArray Read(int Timeout);

    int SendFeatureReport(const uint8_t* Data, int Size);
    int SendFeatureReport(const QByteArray& Data);
    // Data[0] holds the report id on entry.
    int GetFeatureReport(uint8_t* Data, int Size);
    QByteArray GetFeatureReport(uint8_t Report);

    QString GetString(int Index);
    bool GetHasString(int Index);
    QString Manufacturer();
    QString ProductName();
    QString SerialNumber();

    // Kept for the owner; the wrapper never raises them.
    TFDeviceArrivalEvent OnDeviceArrival;
    TFDeviceRemovedEvent OnDeviceRemoved;

  private:
    void CheckActive() const;
    void CheckInactive() const;
    // Raises the device's error text when Result is -1; otherwise hands Result back.
    int Checked(int Result);
    using TStringReader = int (*)(THidDevice*, wchar_t*, size_t);
    QString ReadString(TStringReader Reader);

    THidDevice* FDevice = nullptr;
};
