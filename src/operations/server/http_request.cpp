#include "operations/server/http_request.h"

#include "foundation/util/string_format.h"
#include "operations/server/curl_library.h"

#include <QList>

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <memory>

namespace {

constexpr long HttpsOnlyTls12 = CURL_SSLVERSION_TLSv1_2;

std::atomic<int> ResponseTimeoutMs = HttpResponseTimeoutMs;

struct TTransfer {
    const THttpRequest* Request;
    THttpResponse* Response;
    bool TooLarge = false;
};

bool ExceedsCap(const TTransfer& Transfer, int64_t Size) {
    return Transfer.Request->MaxBodySize > 0 && Size > Transfer.Request->MaxBodySize;
}

size_t OnBody(char* Data, size_t Size, size_t Count, void* User) {
    auto* Transfer = static_cast<TTransfer*>(User);
    const size_t Bytes = Size * Count;
    QByteArray& Body = Transfer->Response->Body;
    if (ExceedsCap(*Transfer, Body.size() + static_cast<int64_t>(Bytes))) {
        Transfer->TooLarge = true;
        return 0;
    }
    Body.append(Data, static_cast<qsizetype>(Bytes));
    return Bytes;
}

// Takes the reason phrase from the status line and refuses an announced body past the cap.
size_t OnHeader(char* Data, size_t Size, size_t Count, void* User) {
    auto* Transfer = static_cast<TTransfer*>(User);
    const size_t Bytes = Size * Count;
    const QByteArray Line = QByteArray(Data, static_cast<qsizetype>(Bytes)).trimmed();
    if (Line.startsWith("HTTP/")) {
        const QList<QByteArray> Parts = Line.split(' ');
        Transfer->Response->StatusText =
            Parts.size() > 2 ? QString::fromLatin1(Line.mid(Parts[0].size() + Parts[1].size() + 2))
                             : QString();
    } else if (Line.toLower().startsWith("content-length:")) {
        bool Ok = false;
        const int64_t Length = Line.mid(15).trimmed().toLongLong(&Ok);
        if (Ok && ExceedsCap(*Transfer, Length)) {
            Transfer->TooLarge = true;
            return 0;
        }
    }
    return Bytes;
}

// Called by libcurl about once a second and on every piece of data; non-zero abandons the transfer.
int OnProgress(void* User, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* Request = static_cast<const THttpRequest*>(User);
    return Request->Cancel && Request->Cancel->load() ? 1 : 0;
}

// Makes the handshake also demand the configured name on the server's certificate, beside the
// host name of the address that libcurl checks itself.
CURLcode OnSslContext(CURL*, void* SslContext, void* User) {
    const auto* Request = static_cast<const THttpRequest*>(User);
    X509_VERIFY_PARAM* Param = SSL_CTX_get0_param(static_cast<SSL_CTX*>(SslContext));
    if (X509_VERIFY_PARAM_set1_host(Param, Request->CertificateName.constData(),
                                    static_cast<size_t>(Request->CertificateName.size())) != 1)
        return CURLE_SSL_CERTPROBLEM;
    return CURLE_OK;
}

void SetOptions(const TCurlLibrary& Library, CURL* Curl, const THttpRequest& Request,
                TTransfer& Transfer, char* ErrorBuffer) {
    Library.EasySetopt(Curl, CURLOPT_URL, Request.Url.constData());
    Library.EasySetopt(Curl, CURLOPT_PROTOCOLS_STR, "https");
    Library.EasySetopt(Curl, CURLOPT_FOLLOWLOCATION, 0L);
    Library.EasySetopt(Curl, CURLOPT_USERAGENT, HttpUserAgent);
    Library.EasySetopt(Curl, CURLOPT_SSLVERSION, HttpsOnlyTls12);
    Library.EasySetopt(Curl, CURLOPT_SSL_VERIFYPEER, 1L);
    Library.EasySetopt(Curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!Request.CAFile.isEmpty()) {
        const QByteArray CAFile = Request.CAFile.toLocal8Bit();
        Library.EasySetopt(Curl, CURLOPT_CAINFO, CAFile.constData());  // copied by libcurl
        Library.EasySetopt(Curl, CURLOPT_CAPATH, nullptr);
    }
    if (!Request.CertificateName.isEmpty()) {
        Library.EasySetopt(Curl, CURLOPT_SSL_CTX_FUNCTION, OnSslContext);
        Library.EasySetopt(Curl, CURLOPT_SSL_CTX_DATA, &Request);
    }
    Library.EasySetopt(Curl, CURLOPT_CONNECTTIMEOUT_MS,
                       static_cast<long>(Request.ConnectTimeoutMs));
    Library.EasySetopt(Curl, CURLOPT_TIMEOUT_MS, static_cast<long>(Request.ResponseTimeoutMs));
    Library.EasySetopt(Curl, CURLOPT_NOPROGRESS, 0L);
    Library.EasySetopt(Curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
    Library.EasySetopt(Curl, CURLOPT_XFERINFODATA, &Request);
    Library.EasySetopt(Curl, CURLOPT_NOSIGNAL, 1L);
    Library.EasySetopt(Curl, CURLOPT_NOBODY, Request.Head ? 1L : 0L);
    Library.EasySetopt(Curl, CURLOPT_WRITEFUNCTION, OnBody);
    Library.EasySetopt(Curl, CURLOPT_WRITEDATA, &Transfer);
    Library.EasySetopt(Curl, CURLOPT_HEADERFUNCTION, OnHeader);
    Library.EasySetopt(Curl, CURLOPT_HEADERDATA, &Transfer);
    Library.EasySetopt(Curl, CURLOPT_ERRORBUFFER, ErrorBuffer);
}

THttpResponse FailedResponse(const QString& Text) {
    THttpResponse Response;
    Response.Failed = true;
    Response.ErrorText = Text;
    return Response;
}

}  // namespace

int SetHttpResponseTimeoutMs(int Ms) {
    return ResponseTimeoutMs.exchange(Ms);
}

int GetHttpResponseTimeoutMs() {
    return ResponseTimeoutMs.load();
}

THttpResponse PerformHttpRequest(const THttpRequest& Request) {
    QString LoadError;
    const TCurlLibrary* Library = CurlLibrary(LoadError);
    if (!Library)
        return FailedResponse(LoadError);
    const std::unique_ptr<CURL, void (*)(CURL*)> Curl(Library->EasyInit(), Library->EasyCleanup);
    if (!Curl)
        return FailedResponse("The HTTPS client could not be started.");
    THttpResponse Response;
    TTransfer Transfer{&Request, &Response};
    char ErrorBuffer[CURL_ERROR_SIZE] = {};
    SetOptions(*Library, Curl.get(), Request, Transfer, ErrorBuffer);
    const CURLcode Result = Library->EasyPerform(Curl.get());
    long Code = 0;
    Library->EasyGetinfo(Curl.get(), CURLINFO_RESPONSE_CODE, &Code);
    Response.Code = static_cast<int32_t>(Code);
    if (Result != CURLE_OK) {
        Response.Failed = true;
        if (Result == CURLE_ABORTED_BY_CALLBACK) {
            Response.Aborted = true;
            Response.ErrorText = HttpAbortedText;
        } else if (Transfer.TooLarge) {
            Response.ErrorText =
                FormatStr("The download is larger than %d bytes.", {Request.MaxBodySize});
        } else {
            Response.ErrorText = QString::fromLocal8Bit(
                ErrorBuffer[0] != '\0' ? ErrorBuffer : Library->EasyStrerror(Result));
        }
        Response.Body.clear();
    }
    return Response;
}
