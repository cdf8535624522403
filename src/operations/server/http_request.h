#pragma once

// One blocking HTTPS request over libcurl (loaded at the first request): certificate chain and host
// name verified, TLS 1.2 or newer, https only, no redirects followed, the body capped in size, the
// whole request limited in time and abandoned when its cancel flag is raised from another thread.

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>

inline constexpr int HttpConnectTimeoutMs = 30000;
// The whole request, connection to last byte: a server that drips its answer cannot hold the
// program longer than this.
inline constexpr int HttpResponseTimeoutMs = 30000;
inline constexpr const char* HttpUserAgent = "VorlekPlovix32 URI Client/1.0";
inline constexpr const char* HttpAbortedText = "Operation aborted by user";

// The time limit every new request gets; tests shorten it. Returns the one it replaces.
int SetHttpResponseTimeoutMs(int Ms);
int GetHttpResponseTimeoutMs();

struct THttpRequest {
    QByteArray Url;
    bool Head = false;
    // The certificate authorities trusted instead of the system's; empty: the system's.
    QString CAFile;
    // A name the server's certificate must carry besides the address's host; empty: none.
    QByteArray CertificateName;
    int64_t MaxBodySize = 0;
    int ConnectTimeoutMs = HttpConnectTimeoutMs;
    int ResponseTimeoutMs = GetHttpResponseTimeoutMs();
    // Raised (from any thread) to abandon the request; none: it runs to its end or its limit.
    const std::atomic<bool>* Cancel = nullptr;
};

struct THttpResponse {
    // The HTTP status; 0 when no answer came.
    int32_t Code = 0;
    // The reason phrase of the status line (none in HTTP/2).
    QString StatusText;
    QByteArray Body;
    // True when the transfer failed (network library not loaded, no connection, certificate
    // refused, time-out, too large, cancelled).
    bool Failed = false;
    bool Aborted = false;
    QString ErrorText;
};

THttpResponse PerformHttpRequest(const THttpRequest& Request);
