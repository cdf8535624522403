/*
 * Loads the HID library with dlopen on first demand, trying each name in LibraryNames in order,
 * and fills a THidLibrary table with dlsym. The table is cached in Loaded and handed out by
 * reference. Any failure raises EFHidError and leaves Loaded empty, so the next HidLibrary() call
 * loads again. The test hooks swap the name list and drop the cache; they do not close the handle
 * already open.
 */
#include "links/hid/hid_library.h"

#include "links/hid/hid_error.h"

#include <QStringList>

#include <dlfcn.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// The name the library is known by, then the name Debian's runtime package ships.
const std::vector<std::string> SystemLibraryNames = {"libhidapi-hidraw.so",
                                                     "libhidapi-hidraw.so.0"};
const QString LibraryPackage = QStringLiteral("libhidapi-hidraw0");

std::optional<THidLibrary> Loaded;
// Starts as the system names; the test hooks replace it, and the next load reads it.
std::vector<std::string> LibraryNames = SystemLibraryNames;

QString LastLoaderError() {
    const char* Text = dlerror();
    return Text ? QString::fromLocal8Bit(Text) : QString();
}

// The system's text for the last name that failed, then every name tried and the package that
// ships the library, so that the user knows what to install.
void* OpenLibrary() {
    QString Error;
    QStringList Tried;
    // Only the loader text of the last failed name is kept, while every tried name goes into the
    // message.
    for (const std::string& Name : LibraryNames) {
        // RTLD_NOW makes dlopen resolve all of the library's symbols at open time, so an
        // incomplete library fails here rather than at its first call.
        if (void* Handle = dlopen(Name.c_str(), RTLD_NOW | RTLD_LOCAL))
            return Handle;
        Error = LastLoaderError();
        Tried.append(QString::fromStdString(Name));
    }
    throw EFHidError(Error + QStringLiteral(": ") + Tried.join(QStringLiteral(", ")) +
                     QStringLiteral(" (Debian package ") + LibraryPackage + QLatin1Char(')'));
}

template <typename TFunction>
void Resolve(void* Handle, TFunction& Slot, const char* Name) {
    // Clears any stale loader error, so that LastLoaderError describes this lookup only.
    dlerror();
    void* Symbol = dlsym(Handle, Name);
    if (!Symbol)
        throw EFHidError(LastLoaderError() + QStringLiteral(": ") + QString::fromLatin1(Name));
    Slot = reinterpret_cast<TFunction>(Symbol);
}

// The handle is never closed, so the function pointers stay valid for the rest of the program.
THidLibrary LoadLibrary() {
    void* Handle = OpenLibrary();
    THidLibrary Library{};
#define VORLEK_RESOLVE(Name) Resolve(Handle, Library.Name, #Name)
    VORLEK_RESOLVE(hid_init);
    VORLEK_RESOLVE(hid_exit);
    VORLEK_RESOLVE(hid_enumerate);
    VORLEK_RESOLVE(hid_free_enumeration);
    VORLEK_RESOLVE(hid_open);
    VORLEK_RESOLVE(hid_open_path);
    VORLEK_RESOLVE(hid_write);
    VORLEK_RESOLVE(hid_read_timeout);
    VORLEK_RESOLVE(hid_read);
    VORLEK_RESOLVE(hid_set_nonblocking);
    VORLEK_RESOLVE(hid_send_feature_report);
    VORLEK_RESOLVE(hid_get_feature_report);
    VORLEK_RESOLVE(hid_close);
    VORLEK_RESOLVE(hid_get_manufacturer_string);
    VORLEK_RESOLVE(hid_get_product_string);
    VORLEK_RESOLVE(hid_get_serial_number_string);
    VORLEK_RESOLVE(hid_get_indexed_string);
    VORLEK_RESOLVE(hid_error);
#undef VORLEK_RESOLVE
    return Library;
}

}  // namespace

const THidLibrary& HidLibrary() {
    // Loaded is set only after every symbol has resolved; a raised error leaves it empty.
    if (!Loaded)
        Loaded = LoadLibrary();
    return *Loaded;
}

void HidLibraryTesting::UseLibrary(const char* Path) {
    UseLibraries(Path ? std::vector<std::string>{Path} : SystemLibraryNames);
}

void HidLibraryTesting::UseLibraries(const std::vector<std::string>& Paths) {
    LibraryNames = Paths;
    // Resetting the cache makes the next HidLibrary() call reload from the new names.
    Loaded.reset();
}
