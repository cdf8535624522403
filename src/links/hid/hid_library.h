#pragma once

// The hidapi library (hidraw back end), loaded at run time: its device record as the library
// lays it out, and the table of the functions we call. The library is loaded once and stays.

#include <cstddef>
#include <string>
#include <vector>

// The library's enumeration record, in the library's layout (fields after Next unused).
struct THidDeviceInfo {
    char* Path;
    unsigned short VendorId;
    unsigned short ProductId;
    wchar_t* SerialNumber;
    unsigned short ReleaseNumber;
    wchar_t* ManufacturerString;
    wchar_t* ProductString;
    unsigned short UsagePage;
    unsigned short Usage;
    int InterfaceNumber;
    THidDeviceInfo* Next;
};

// The library's opaque device handle.
struct THidDevice;

struct THidLibrary {
    int (*hid_init)();
    int (*hid_exit)();
    THidDeviceInfo* (*hid_enumerate)(unsigned short VendorId, unsigned short ProductId);
    void (*hid_free_enumeration)(THidDeviceInfo* Devices);
    THidDevice* (*hid_open)(unsigned short VendorId, unsigned short ProductId,
                            const wchar_t* SerialNumber);
    THidDevice* (*hid_open_path)(const char* Path);
    int (*hid_write)(THidDevice* Device, const unsigned char* Data, size_t Length);
    int (*hid_read_timeout)(THidDevice* Device, unsigned char* Data, size_t Length,
                            int Milliseconds);
    int (*hid_read)(THidDevice* Device, unsigned char* Data, size_t Length);
    int (*hid_set_nonblocking)(THidDevice* Device, int NonBlock);
    int (*hid_send_feature_report)(THidDevice* Device, const unsigned char* Data, size_t Length);
    int (*hid_get_feature_report)(THidDevice* Device, unsigned char* Data, size_t Length);
    void (*hid_close)(THidDevice* Device);
    int (*hid_get_manufacturer_string)(THidDevice* Device, wchar_t* Text, size_t MaxLength);
    int (*hid_get_product_string)(THidDevice* Device, wchar_t* Text, size_t MaxLength);
    int (*hid_get_serial_number_string)(THidDevice* Device, wchar_t* Text, size_t MaxLength);
    int (*hid_get_indexed_string)(THidDevice* Device, int Index, wchar_t* Text, size_t MaxLength);
    const wchar_t* (*hid_error)(THidDevice* Device);
};

// The loaded library's functions. Loads the library on first use; raises EFHidError with the
// system's text, ": " and the missing function's name, or every library name tried and the
// Debian package that ships the library, when that fails.
const THidLibrary& HidLibrary();

namespace HidLibraryTesting {
// The next load takes the library from Path (the system's library again when null), or tries
// Paths in turn; a library loaded before is forgotten, not unloaded. Only while no TFHid exists.
void UseLibrary(const char* Path);
void UseLibraries(const std::vector<std::string>& Paths);
}  // namespace HidLibraryTesting
