/*
 * Makes the program's HTTPS requests to the update server. Each TWebHandler request deciphers the
 * stored base address and certificate name when a pass phrase is set, refuses anything but https
 * and appends the path. It then runs the request through RunHttpRequest and zeroes every buffer
 * that held the plain address or name. The handler keeps the elapsed time and the abort flag of
 * its last request for callers to read. GetServerFile and ServerFileGetter wrap one download on a
 * default-built handler.
 */
#include "operations/server/web_handler.h"

#include "foundation/feedback/msg_log.h"
#include "foundation/tables/firmware_revision.h"
#include "foundation/util/stop_watch.h"
#include "foundation/util/string_format.h"
#include "operations/hex/hex_file.h"
#include "operations/server/http_reason.h"
#include "operations/server/http_request_run.h"
#include "operations/server/secure_wipe.h"
#include "operations/server/server_text_cipher.h"

#include <QRegularExpression>
#include <QUrl>

#include <optional>

namespace {

constexpr int32_t HttpOk = 200;
constexpr int32_t HttpNotFound = 404;
// Bodies are capped at MaxHexImageSize times this factor: an image limit of 100000 bytes allows
// 400000.
constexpr int HexTextBytesPerImageByte = 4;

const QString ConnectFailedFormat = QStringLiteral("Unable to establish server connection!\\n%s");
const QString WrongCharacterText =
    QStringLiteral("Internal Error, wrong character in server connection string!");
const QString ProductFamilyMark = QStringLiteral("VORLEK");
const QString GettingDataText = QStringLiteral("Getting data...");
const QString DownloadingFormat = QStringLiteral("Downloading: %s");

// Case-insensitive, so any casing of the mark counts.
bool NamesProductFamily(const QString& Text) {
    return Text.toUpper().contains(ProductFamilyMark);
}

// The plain base address, or none with the reason in Message.
std::optional<QString> PlainBase(const TServerSettings& Settings, const QString& StoredBase,
                                 QString& Message) {
    if (StoredBase.isEmpty()) {
        Message = FormatStr(ConnectFailedFormat, {"No update server configured."});
        return std::nullopt;
    }
    // Without a pass phrase the stored text is used as it is; with one it must decipher, or no
    // request is made.
    std::optional<QString> Base = Settings.PassPhrase.isEmpty()
                                      ? std::optional<QString>(StoredBase)
                                      : DecipherServerText(StoredBase, Settings.PassPhrase);
    if (!Base) {
        Message = FormatStr(ConnectFailedFormat, {"The server settings cannot be deciphered."});
        return std::nullopt;
    }
    if (!AsciiLowerCase(*Base).startsWith("https://")) {
        SecureWipeString(*Base);
        Message = FormatStr(ConnectFailedFormat, {"Only https server addresses are used."});
        return std::nullopt;
    }
    return Base;
}

std::optional<QByteArray> PlainCertificateName(const TServerSettings& Settings) {
    // An empty name is returned empty, even with a pass phrase, rather than deciphered.
    if (Settings.PassPhrase.isEmpty() || Settings.CertificateName.isEmpty())
        return Settings.CertificateName.toUtf8();
    std::optional<QString> Name = DecipherServerText(Settings.CertificateName, Settings.PassPhrase);
    if (!Name)
        return std::nullopt;
    QByteArray Bytes = Name->toUtf8();
    // The deciphered text is zeroed once its UTF-8 copy exists; the caller wipes those bytes.
    SecureWipeString(*Name);
    return Bytes;
}

}  // namespace

int64_t MaxServerDownloadSize() {
    return static_cast<int64_t>(MaxHexImageSize()) * HexTextBytesPerImageByte;
}

TWebHandler::TWebHandler(const TServerSettings& Settings)
    : FSettings(Settings), FConnectTimeoutMs(HttpConnectTimeoutMs) {}

// Builds the address, runs the request and wipes every text that held the deciphered address or
// name. False (with Message) when no request could be made.
bool TWebHandler::Exchange(const QString& StoredBase, const QString& Path, bool Head,
                           THttpResponse& Response, QString& Message) {
    std::optional<QString> Base = PlainBase(FSettings, StoredBase, Message);
    if (!Base)
        return false;
    std::optional<QByteArray> Name = PlainCertificateName(FSettings);
    if (!Name) {
        // The base, already deciphered, is zeroed on this early return too.
        SecureWipeString(*Base);
        Message = FormatStr(ConnectFailedFormat, {"The server settings cannot be deciphered."});
        return false;
    }
    QString Address = *Base + Path;
    THttpRequest Request;
    Request.Url = Address.toUtf8();
    Request.Head = Head;
    Request.CAFile = FSettings.CAFile;
    Request.CertificateName = *Name;
    Request.MaxBodySize = MaxServerDownloadSize();
    Request.ConnectTimeoutMs = FConnectTimeoutMs;
    // The file name is shown only for a GET made through LoadServerFile, which sets FFileName just
    // for its call.
    const QString InfoText =
        Head || FFileName.isEmpty() ? GettingDataText : FormatStr(DownloadingFormat, {FFileName});
    // The elapsed time covers the request run alone, not the deciphering before it.
    const int64_t Start = GetTickCount();
    Response = RunHttpRequest(Request, InfoText);
    FElapsedTime = GetTickCount() - Start;
    FAborted = Response.Aborted;
    // The wipe follows the run because RunHttpRequest uses Request in place; the response is left
    // to the caller.
    SecureWipeString(*Base);
    SecureWipeString(Address);
    SecureWipeBytes(Request.Url);
    SecureWipeBytes(Request.CertificateName);
    SecureWipeBytes(*Name);
    return true;
}

bool TWebHandler::HttpGet(const QString& StoredBase, const QString& Path, QByteArray& Stream,
                          QString& Message, int32_t& Code) {
    // Earlier results are reset first, so ElapsedTime and Aborted describe this call even when it
    // stops early.
    FElapsedTime = 0;
    FAborted = false;
    Code = 0;
    Stream.clear();
    Message = "Unknown error";
    // A path holding a blank is refused before anything is deciphered.
    if (Path.contains(u' ')) {
        Message = FormatStr(ConnectFailedFormat, {WrongCharacterText});
        return false;
    }
    THttpResponse Response;
    if (!Exchange(StoredBase, Path, false, Response, Message))
        return false;
    Code = Response.Code;
    bool Ok = false;
    // A transport failure keeps the transport's text; an answer other than 200 takes the server's
    // reason, or the standard phrase for its code when the server sent none.
    if (Response.Failed) {
        Message = Response.ErrorText;
    } else {
        Message = Response.StatusText.isEmpty() ? HttpReasonPhrase(Code) : Response.StatusText;
        Ok = Code == HttpOk;
        if (Ok) {
            Message = "OK";
            Stream = Response.Body;
        }
    }
    if (!Ok) {
        // A message naming the product family mark is replaced by a generic one before it is
        // wrapped.
        if (NamesProductFamily(Message))
            Message = "Unknown error";
        Message = FormatStr("Server connection error!\\n(%s)", {Message});
    }
    return Ok;
}

bool TWebHandler::HttpHead(const QString& StoredBase, const QString& Path, QString& Message,
                           int32_t& Code) {
    FElapsedTime = 0;
    FAborted = false;
    Code = 0;
    Message.clear();
    if (Path.contains(u' ')) {
        Message = FormatStr(ConnectFailedFormat, {WrongCharacterText});
        return false;
    }
    THttpResponse Response;
    if (!Exchange(StoredBase, Path, true, Response, Message))
        return false;
    Code = Response.Code;
    // Unlike HttpGet, a HEAD answered with a code other than 200 leaves Message empty; only a
    // transport failure fills it.
    if (Response.Failed) {
        const QString& Error = Response.ErrorText;
        Message = NamesProductFamily(Error)
                      ? QStringLiteral("Server error")
                      : FormatStr("Unable to establish server connection! \\n(%s)", {Error});
    }
    return Code == HttpOk;
}

bool TWebHandler::LoadServerFile(const QString& StoredBase, const QString& FileName,
                                 QByteArray& Stream, QString& Message, int32_t& Code) {
    Message.clear();
    Code = 0;
    Stream.clear();
    if (!IsValidServerFileName(FileName)) {
        Message = FormatStr(ConnectFailedFormat, {WrongCharacterText});
        return false;
    }
    // FFileName lives only for this call: Exchange labels the progress display with it.
    FFileName = FileName;
    const bool Ok = HttpGet(StoredBase, QString::fromLatin1(QUrl::toPercentEncoding(FileName)),
                            Stream, Message, Code);
    FFileName.clear();
    // On failure, 404 becomes "File not found" and any other positive code besides 200 its
    // standard phrase, replacing the wrapped message.
    if (Ok)
        return true;
    // A transfer that failed without an answer, or after a good one, keeps the transport's
    // reason: it is the only one there is.
    if (Code == HttpNotFound)
        Message = "File not found";
    else if (Code > 0 && Code != HttpOk)
        Message = HttpReasonPhrase(Code);
    return false;
}

bool TWebHandler::ExistsServerFile(const QString& StoredBase, const QString& FileName,
                                   QString& Message, int32_t& Code) {
    Message.clear();
    Code = 0;
    if (!IsValidServerFileName(FileName)) {
        Message = FormatStr(ConnectFailedFormat, {WrongCharacterText});
        return false;
    }
    // Existence is a HEAD request: true only for status 200, and no body is fetched.
    return HttpHead(StoredBase, QString::fromLatin1(QUrl::toPercentEncoding(FileName)), Message,
                    Code);
}

bool TWebHandler::GetServerHexFileNames(const QString& Layout, int ModeIndex, uint8_t Main,
                                        const QByteArray& Revisions, QStringList& FileNames,
                                        QByteArray& FoundRevisions, int64_t& TotalTimeMs,
                                        int32_t& Code) {
    TotalTimeMs = 0;
    Code = 0;
    FileNames.clear();
    FoundRevisions.clear();
    // Each revision byte is split into two decimal digits for the name: byte 23 gives 2 and 3.
    // Found names and their bytes are kept in the same order.
    for (const char Byte : Revisions) {
        const auto Revision = static_cast<uint8_t>(Byte);
        const QString Name = MakeHexFileName(Layout, static_cast<TESCMode>(ModeIndex), Main,
                                             Revision / 10, Revision % 10);
        QString Message;
        if (ExistsServerFile(FSettings.FilesAddress, Name, Message, Code)) {
            FileNames << Name;
            FoundRevisions.append(Byte);
        }
        TotalTimeMs += FElapsedTime;
        // A code of 0 or less means no HTTP answer came back, so the remaining revisions are not
        // tried; a 404 moves on to the next one.
        if (Code <= 0)
            break;
    }
    return !FileNames.isEmpty();
}

bool GetServerFile(const QString& FileName, QByteArray& Stream, QString& Message,
                   int64_t& DurationMs, int32_t& Code, bool* Cancelled) {
    if (Cancelled)
        *Cancelled = false;
    TWebHandler Handler;
    if (!IsServerConfigured(Handler.Settings())) {
        LogAddLn(FormatStr("No update server configured: \"%s\" not fetched.", {FileName}));
        Message = "No update server configured.";
        DurationMs = 0;
        Code = 0;
        Stream.clear();
        return false;
    }
    const bool Ok =
        Handler.LoadServerFile(Handler.Settings().FilesAddress, FileName, Stream, Message, Code);
    DurationMs = Handler.ElapsedTime();
    if (Cancelled)
        *Cancelled = Handler.Aborted();
    return Ok;
}

TGetServerFile ServerFileGetter() {
    // Adapts GetServerFile to the TGetServerFile shape, discarding the duration and the code.
    return [](const QString& FileName, QByteArray& Data, QString& ErrorText, bool& Cancelled) {
        int64_t DurationMs = 0;
        int32_t Code = 0;
        return GetServerFile(FileName, Data, ErrorText, DurationMs, Code, &Cancelled);
    };
}

QString ResponseToString(QByteArray& Stream) {
    // Decoded with the local 8-bit codec; the raw bytes are then zeroed and emptied, so the
    // caller's buffer is empty afterwards.
    const QString Text = QString::fromLocal8Bit(Stream);
    SecureWipeBytes(Stream);
    Stream.clear();
    return Text;
}

bool IsValidServerFileName(const QString& FileName) {
    // Anchored on the whole text: "$" would also match before a final line feed.
    static const QRegularExpression Allowed(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_-][A-Za-z0-9._-]*")));
    // The first character must be a letter, digit, '_' or '-', and '.' is allowed after it:
    // "a.hex" passes, while ".x", "../a" and "a/b" fail.
    return Allowed.match(FileName).hasMatch();
}
