#include "operations/server/http_request.h"

#include "foundation/util/string_format.h"
#include "operations/server/curl_library.h"

#include <QList>

#include <openssl/opensslv.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <memory>

namespace {

constexpr long HttpsOnlyTls12 = CURL_SSLVERSION_TLSv1_2;

const char OptionRefusedMsg[] = "The network library %s cannot set the option %s: %s";
const char NoNameCheckMsg[] =
    "The network library %s cannot check the name on the server's certificate: that needs a "
    "libcurl built on OpenSSL %d (Debian package %s).";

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

// Sets libcurl's options one by one; the first one the library refuses is kept as the reason
// to give up: a request without one of them would not be the request we mean (another
// protocol, no time limit, no certificate name check).
class TCurlOptions {
  public:
    TCurlOptions(const TCurlLibrary& Library, CURL* Curl) : FLibrary(Library), FCurl(Curl) {}

    template <typename TValue>
    void Set(CURLoption Option, const char* Name, TValue Value) {
        if (!FError.isEmpty())
            return;
        const CURLcode Code = FLibrary.EasySetopt(FCurl, Option, Value);
        if (Code != CURLE_OK)
            FError = FormatStr(OptionRefusedMsg, {CurlLibraryDescription(FLibrary), Name,
                                                  QString::fromUtf8(FLibrary.EasyStrerror(Code))});
    }
    // Empty while every option was set.
    const QString& Error() const { return FError; }

  private:
    const TCurlLibrary& FLibrary;
    CURL* FCurl;
    QString FError;
};

// An option with its name, for the message that names a refused one.
#define CURL_OPTION(Option) Option, #Option

QString SetOptions(const TCurlLibrary& Library, CURL* Curl, const THttpRequest& Request,
                   TTransfer& Transfer, char* ErrorBuffer) {
    TCurlOptions Options(Library, Curl);
    Options.Set(CURL_OPTION(CURLOPT_URL), Request.Url.constData());
    Options.Set(CURL_OPTION(CURLOPT_PROTOCOLS_STR), "https");
    Options.Set(CURL_OPTION(CURLOPT_FOLLOWLOCATION), 0L);
    Options.Set(CURL_OPTION(CURLOPT_USERAGENT), HttpUserAgent);
    Options.Set(CURL_OPTION(CURLOPT_SSLVERSION), HttpsOnlyTls12);
    Options.Set(CURL_OPTION(CURLOPT_SSL_VERIFYPEER), 1L);
    Options.Set(CURL_OPTION(CURLOPT_SSL_VERIFYHOST), 2L);
    if (!Request.CAFile.isEmpty()) {
        const QByteArray CAFile = Request.CAFile.toLocal8Bit();
        Options.Set(CURL_OPTION(CURLOPT_CAINFO), CAFile.constData());  // copied by libcurl
        Options.Set(CURL_OPTION(CURLOPT_CAPATH), nullptr);
    }
    if (!Request.CertificateName.isEmpty()) {
        Options.Set(CURL_OPTION(CURLOPT_SSL_CTX_FUNCTION), OnSslContext);
        Options.Set(CURL_OPTION(CURLOPT_SSL_CTX_DATA), &Request);
    }
    Options.Set(CURL_OPTION(CURLOPT_CONNECTTIMEOUT_MS),
                static_cast<long>(Request.ConnectTimeoutMs));
    Options.Set(CURL_OPTION(CURLOPT_TIMEOUT_MS), static_cast<long>(Request.ResponseTimeoutMs));
    Options.Set(CURL_OPTION(CURLOPT_NOPROGRESS), 0L);
    Options.Set(CURL_OPTION(CURLOPT_XFERINFOFUNCTION), OnProgress);
    Options.Set(CURL_OPTION(CURLOPT_XFERINFODATA), &Request);
    Options.Set(CURL_OPTION(CURLOPT_NOSIGNAL), 1L);
    Options.Set(CURL_OPTION(CURLOPT_NOBODY), Request.Head ? 1L : 0L);
    Options.Set(CURL_OPTION(CURLOPT_WRITEFUNCTION), OnBody);
    Options.Set(CURL_OPTION(CURLOPT_WRITEDATA), &Transfer);
    Options.Set(CURL_OPTION(CURLOPT_HEADERFUNCTION), OnHeader);
    Options.Set(CURL_OPTION(CURLOPT_HEADERDATA), &Transfer);
    Options.Set(CURL_OPTION(CURLOPT_ERRORBUFFER), ErrorBuffer);
    return Options.Error();
}

#undef CURL_OPTION

// OnSslContext hands libcurl's TLS context to our OpenSSL: only a libcurl on OpenSSL of the same
// major version passes it one that our OpenSSL can work on. Another back end may refuse the
// callback or, worse, take it and pass a context of its own kind.
bool CarriesCertificateNameCheck(const TCurlLibrary& Library) {
    return CurlTlsBackEnd(Library).startsWith(
        QStringLiteral("OpenSSL/%1.").arg(OPENSSL_VERSION_MAJOR));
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
    if (!Request.CertificateName.isEmpty() && !CarriesCertificateNameCheck(*Library))
        return FailedResponse(FormatStr(
            NoNameCheckMsg,
            {CurlLibraryDescription(*Library), OPENSSL_VERSION_MAJOR, CurlLibraryPackage}));
    const std::unique_ptr<CURL, void (*)(CURL*)> Curl(Library->EasyInit(), Library->EasyCleanup);
    if (!Curl)
        return FailedResponse("The HTTPS client could not be started.");
    THttpResponse Response;
    TTransfer Transfer{&Request, &Response};
    char ErrorBuffer[CURL_ERROR_SIZE] = {};
    const QString OptionError = SetOptions(*Library, Curl.get(), Request, Transfer, ErrorBuffer);
    if (!OptionError.isEmpty())
        return FailedResponse(OptionError);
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
