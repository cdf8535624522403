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
};

// The loaded and initialised library, loaded on the first call from any thread; null when it
// cannot be loaded or lacks a function, with Error set to a text for the user then.
const TCurlLibrary* CurlLibrary(QString& Error);

namespace CurlLibraryTesting {
// The next load takes the library from Path (the system's library again when null); a library
// loaded before is forgotten, not unloaded. Only while no request runs.
void UseLibrary(const char* Path);
}  // namespace CurlLibraryTesting
