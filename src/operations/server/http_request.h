#pragma once

// One blocking HTTPS request over libcurl: certificate chain and host name verified, TLS 1.2 or
// newer, https only, no redirects followed, the body capped in size.

#include <QByteArray>
#include <QString>

#include <cstdint>

inline constexpr int HttpConnectTimeoutMs = 30000;
// A transfer that receives nothing for this long is abandoned.
inline constexpr int HttpResponseTimeoutS = 30;
inline constexpr const char* HttpUserAgent = "VorlekPlovix32 URI Client/1.0";

struct THttpRequest {
    QByteArray Url;
    bool Head = false;
    // The certificate authorities trusted instead of the system's; empty: the system's.
    QString CAFile;
    // A name the server's certificate must carry besides the address's host; empty: none.
    QByteArray CertificateName;
    int64_t MaxBodySize = 0;
    int ConnectTimeoutMs = HttpConnectTimeoutMs;
};

struct THttpResponse {
    // The HTTP status; 0 when no answer came.
    int32_t Code = 0;
    // The reason phrase of the status line (none in HTTP/2).
    QString StatusText;
    QByteArray Body;
    // True when the transfer failed (no connection, certificate refused, time-out, too large).
    bool Failed = false;
    QString ErrorText;
};

THttpResponse PerformHttpRequest(const THttpRequest& Request);
