#pragma once

// libcurl, loaded at the first server request rather than at start: the library and the many it
// needs in turn cost the program's start a noticeable time, and most runs never ask the server.
// Its header still gives the types and constants; the calls go through this table.

#include <QString>

#include <curl/curl.h>

// The functions of libcurl we call, named after them (curl.h defines macros under the names
// themselves).
struct TCurlLibrary {
    CURLcode (*GlobalInit)(long Flags);
    CURL* (*EasyInit)();
    CURLcode (*EasySetopt)(CURL* Curl, CURLoption Option, ...);
    CURLcode (*EasyPerform)(CURL* Curl);
    CURLcode (*EasyGetinfo)(CURL* Curl, CURLINFO Info, ...);
    const char* (*EasyStrerror)(CURLcode Code);
    void (*EasyCleanup)(CURL* Curl);
    curl_version_info_data* (*VersionInfo)(CURLversion Age);
    // The file it was loaded from, as asked for.
    QString FileName;
};

// The Debian package of the library the program looks for.
inline constexpr const char* CurlLibraryPackage = "libcurl4";

// The TLS back end the library runs on, as it names it ("OpenSSL/3.0.11"); empty for none.
QString CurlTlsBackEnd(const TCurlLibrary& Library);
// The library for a message: its file, version and TLS back end.
QString CurlLibraryDescription(const TCurlLibrary& Library);

// The loaded and initialised library, loaded on the first call from any thread; null when it
// cannot be loaded or lacks a function, with Error set to a text for the user then.
const TCurlLibrary* CurlLibrary(QString& Error);

namespace CurlLibraryTesting {
// The next load takes the library from Path (the system's library again when null); a library
// loaded before is forgotten, not unloaded. Only while no request runs.
void UseLibrary(const char* Path);
}  // namespace CurlLibraryTesting
