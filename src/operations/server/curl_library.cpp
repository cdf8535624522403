#include "operations/server/curl_library.h"

#include <QStringList>

#include <dlfcn.h>

#include <mutex>
#include <optional>
#include <string>

namespace {

// The runtime library of Debian's libcurl4 (built on OpenSSL, which the certificate name check
// relies on).
constexpr const char* SystemLibraryName = "libcurl.so.4";

std::mutex LoadLock;
// Only a library that loaded whole is kept: a failed load is tried again at the next request,
// so that installing the library helps without a restart.
std::optional<TCurlLibrary> Loaded;
std::string LibraryName = SystemLibraryName;

QString LastLoaderError() {
    const char* Text = dlerror();
    return Text ? QString::fromLocal8Bit(Text) : QStringLiteral("unknown error");
}

template <typename TFunction>
bool Resolve(void* Handle, TFunction& Slot, const char* Name) {
    dlerror();
    void* Symbol = dlsym(Handle, Name);
    Slot = reinterpret_cast<TFunction>(Symbol);
    return Symbol != nullptr;
}

bool ResolveAll(void* Handle, TCurlLibrary& Library) {
    return Resolve(Handle, Library.GlobalInit, "curl_global_init") &&
           Resolve(Handle, Library.EasyInit, "curl_easy_init") &&
           Resolve(Handle, Library.EasySetopt, "curl_easy_setopt") &&
           Resolve(Handle, Library.EasyPerform, "curl_easy_perform") &&
           Resolve(Handle, Library.EasyGetinfo, "curl_easy_getinfo") &&
           Resolve(Handle, Library.EasyStrerror, "curl_easy_strerror") &&
           Resolve(Handle, Library.EasyCleanup, "curl_easy_cleanup") &&
           Resolve(Handle, Library.VersionInfo, "curl_version_info");
}

// The system's text names the file or the function that failed.
QString LoadError() {
    return QStringLiteral("The network library libcurl could not be loaded: ") + LastLoaderError() +
           QStringLiteral(" (Debian package ") + QLatin1String(CurlLibraryPackage) +
           QLatin1Char(')');
}

std::optional<TCurlLibrary> LoadLibrary(QString& Error) {
    void* Handle = dlopen(LibraryName.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!Handle) {
        Error = LoadError();
        return std::nullopt;
    }
    TCurlLibrary Library{};
    Library.FileName = QString::fromStdString(LibraryName);
    if (!ResolveAll(Handle, Library)) {
        Error = LoadError();
        dlclose(Handle);
        return std::nullopt;
    }
    // libcurl's initialisation may not run on two threads at once: this runs under the lock.
    Library.GlobalInit(CURL_GLOBAL_DEFAULT);
    return Library;
}

}  // namespace

// A build with several back ends names them all and brackets those not in use.
QString CurlTlsBackEnd(const TCurlLibrary& Library) {
    const char* Names = Library.VersionInfo(CURLVERSION_NOW)->ssl_version;
    for (const QString& Name :
         QString::fromLatin1(Names ? Names : "").split(' ', Qt::SkipEmptyParts))
        if (!Name.startsWith('('))
            return Name;
    return {};
}

QString CurlLibraryDescription(const TCurlLibrary& Library) {
    const QString BackEnd = CurlTlsBackEnd(Library);
    return QStringLiteral("%1 (libcurl %2 on %3)")
        .arg(Library.FileName, QString::fromLatin1(Library.VersionInfo(CURLVERSION_NOW)->version),
             BackEnd.isEmpty() ? QStringLiteral("no TLS") : BackEnd);
}

const TCurlLibrary* CurlLibrary(QString& Error) {
    const std::lock_guard<std::mutex> Lock(LoadLock);
    if (!Loaded)
        Loaded = LoadLibrary(Error);
    return Loaded ? &*Loaded : nullptr;
}

void CurlLibraryTesting::UseLibrary(const char* Path) {
    const std::lock_guard<std::mutex> Lock(LoadLock);
    LibraryName = Path ? Path : SystemLibraryName;
    Loaded.reset();
}
