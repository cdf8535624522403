// A stand-in libcurl: the functions the program calls, with a TLS back end named by CURLSTUB_TLS
// and the option CURLSTUB_REFUSED refused as a build without it refuses it. A transfer answers
// 200 with a body of its own at once, so a request that should have been refused shows that it
// went ahead.

#include <curl/curl.h>

#include <cstdarg>
#include <cstring>

// curl.h may map the calls onto type-checking macros.
#undef curl_easy_setopt
#undef curl_easy_getinfo

// libcurl's own declarations put the variable arguments after an enum, which is passed as an
// int: the compiler's warning about va_start there does not apply.
#pragma GCC diagnostic ignored "-Wvarargs"

namespace {

struct TStubHandle {
    curl_write_callback Write = nullptr;
    void* WriteData = nullptr;
    curl_write_callback Header = nullptr;
    void* HeaderData = nullptr;
    long ResponseCode = 0;
};

const char Body[] = "stub body";

CURLcode Refusal(CURLoption Option) {
    return Option == CURLOPT_SSL_CTX_FUNCTION ? CURLE_NOT_BUILT_IN : CURLE_UNKNOWN_OPTION;
}

}  // namespace

extern "C" {

CURLcode curl_global_init(long) {
    return CURLE_OK;
}

CURL* curl_easy_init() {
    return new TStubHandle;
}

void curl_easy_cleanup(CURL* Curl) {
    delete static_cast<TStubHandle*>(Curl);
}

CURLcode curl_easy_setopt(CURL* Curl, CURLoption Option, ...) {
    if (Option == CURLSTUB_REFUSED)
        return Refusal(Option);
    auto* Handle = static_cast<TStubHandle*>(Curl);
    va_list Args;
    va_start(Args, Option);
    switch (Option) {
        case CURLOPT_WRITEFUNCTION:
            Handle->Write = va_arg(Args, curl_write_callback);
            break;
        case CURLOPT_WRITEDATA:
            Handle->WriteData = va_arg(Args, void*);
            break;
        case CURLOPT_HEADERFUNCTION:
            Handle->Header = va_arg(Args, curl_write_callback);
            break;
        case CURLOPT_HEADERDATA:
            Handle->HeaderData = va_arg(Args, void*);
            break;
        default:
            break;
    }
    va_end(Args);
    return CURLE_OK;
}

CURLcode curl_easy_perform(CURL* Curl) {
    auto* Handle = static_cast<TStubHandle*>(Curl);
    char Status[] = "HTTP/1.1 200 OK\r\n";
    if (Handle->Header)
        Handle->Header(Status, 1, std::strlen(Status), Handle->HeaderData);
    char Data[sizeof Body];
    std::memcpy(Data, Body, sizeof Body);
    if (Handle->Write)
        Handle->Write(Data, 1, std::strlen(Data), Handle->WriteData);
    Handle->ResponseCode = 200;
    return CURLE_OK;
}

CURLcode curl_easy_getinfo(CURL* Curl, CURLINFO Info, ...) {
    if (Info != CURLINFO_RESPONSE_CODE)
        return CURLE_UNKNOWN_OPTION;
    va_list Args;
    va_start(Args, Info);
    *va_arg(Args, long*) = static_cast<TStubHandle*>(Curl)->ResponseCode;
    va_end(Args);
    return CURLE_OK;
}

const char* curl_easy_strerror(CURLcode Code) {
    switch (Code) {
        case CURLE_NOT_BUILT_IN:
            return "A requested feature, protocol or option was not found built-in in this "
                   "libcurl due to a build-time decision.";
        case CURLE_UNKNOWN_OPTION:
            return "An unknown option was passed in to libcurl";
        default:
            return "Stub error";
    }
}

curl_version_info_data* curl_version_info(CURLversion) {
    static curl_version_info_data Data = [] {
        curl_version_info_data Info{};
        Info.age = CURLVERSION_NOW;
        Info.version = "7.88.1";
        Info.version_num = 0x075801;
        Info.ssl_version = CURLSTUB_TLS;
        return Info;
    }();
    return &Data;
}

}  // extern "C"
