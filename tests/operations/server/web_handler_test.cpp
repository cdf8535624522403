/*
 * Drives TWebHandler against a real local HTTPS server. The tests cover the certificate chain and
 * name checks and the refusal of a libcurl that cannot carry the request. They also cover how
 * non-OK answers, oversized and slow bodies, HEAD probes, bad names and addresses, and enciphered
 * settings are reported. Most tests go through Fetch, which builds a fresh handler for each
 * request; the server's request log then shows what actually reached the wire. Tests that change
 * process-wide state, such as the settings, the libcurl in use or the response timeout, restore it
 * with a scope guard.
 */
#include "operations/server/web_handler.h"

#include "foundation/tables/firmware_revision.h"
#include "operations/server/curl_library.h"
#include "operations/server/server_text_cipher.h"
#include "test_https_server.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>

namespace {

// Sets the program-wide server settings for its lifetime and puts back the ones found at
// construction, even when an assertion ends the test early.
class ServerSettingsScope {
  public:
    explicit ServerSettingsScope(const TServerSettings& Settings) : FPrevious(GetServerSettings()) {
        SetServerSettings(Settings);
    }
    ~ServerSettingsScope() { SetServerSettings(FPrevious); }

  private:
    TServerSettings FPrevious;
};

struct TFetch {
    bool Ok;
    QByteArray Bytes;
    QString Message;
    int32_t Code;
};

// Runs one LoadServerFile through a new handler made from Settings and gathers its four outputs.
// Result{} starts Ok as false and Code as 0.
TFetch Fetch(const TServerSettings& Settings, const QString& Name) {
    TWebHandler Handler(Settings);
    TFetch Result{};
    Result.Ok = Handler.LoadServerFile(Settings.FilesAddress, Name, Result.Bytes, Result.Message,
                                       Result.Code);
    return Result;
}

// Each case starts its own server with the listed certificate. A refusal must leave no bytes, code
// 0 and the connection-error prefix, with Reason somewhere in the message. Name mismatches,
// including a name found only in an organisational unit, mention the host; chain problems mention
// the certificate or its expiry.
TEST(WebHandler, CertificatesAreCheckedByChainAndName) {
    const struct {
        const char* Name;
        TTestCertificate Kind;
        bool Accepted;
        const char* Reason;  // part of the message of a refusal
    } Cases[] = {
        {"good", TTestCertificate::Good, true, ""},
        {"wrong host name", TTestCertificate::WrongHost, false, "host"},
        {"untrusted authority, right name", TTestCertificate::UntrustedCA, false, "certificate"},
        {"self-signed", TTestCertificate::SelfSigned, false, "certificate"},
        {"expired", TTestCertificate::Expired, false, "expired"},
        {"name only in an OU field", TTestCertificate::NameInOUOnly, false, "host"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TTestHttpsServer Server(Case.Kind);
        ASSERT_TRUE(Server.Started());
        Server.PutFile("a.hex", "payload");
        const TFetch Result = Fetch(Server.Settings(), "a.hex");
        EXPECT_EQ(Result.Ok, Case.Accepted) << Result.Message.toStdString();
        if (Case.Accepted) {
            EXPECT_EQ(Result.Bytes, "payload");
            EXPECT_EQ(Result.Code, 200);
        } else {
            EXPECT_TRUE(Result.Bytes.isEmpty());
            EXPECT_EQ(Result.Code, 0);
            EXPECT_TRUE(Result.Message.startsWith("Server connection error!\n("));
            EXPECT_TRUE(Result.Message.contains(Case.Reason))
                << Result.Message.toUtf8().replace('\n', ' ').toStdString();
        }
    }
}

// The server's certificate names localhost, so demanding another name fails even though the chain
// is good. Pointing CAFile at the self-signed certificate then replaces the trusted authority, so
// the good chain fails too.
TEST(WebHandler, TheConfiguredCertificateNameIsDemandedToo) {
    TTestHttpsServer Server;
    ASSERT_TRUE(Server.Started());
    Server.PutFile("a.hex", "payload");
    TServerSettings Settings = Server.Settings();
    Settings.CertificateName = "updates.example.org";
    EXPECT_FALSE(Fetch(Settings, "a.hex").Ok);
    Settings.CAFile = TTestCertificates::Get().CertFile(TTestCertificate::SelfSigned);
    Settings.CertificateName.clear();
    EXPECT_FALSE(Fetch(Settings, "a.hex").Ok);  // the test authority is no longer trusted
}

// A libcurl of another distribution may lack what the request relies on: the check of the name
// on the server's certificate needs a TLS back end on OpenSSL, and every option must be set. Such
// a library fails the request before anything is sent, naming itself and what it lacks; without
// a name to check, a library on another TLS back end serves. The stand-ins answer every transfer
// with "stub body"; they are loaded from a folder whose path does not name the product, which
// the handler would keep from the user.
TEST(WebHandler, ALibcurlThatCannotCarryTheRequestIsRefusedByName) {
    // Returns to the system library on every way out of the test, including a failed ASSERT.
    const auto SystemLibrary = qScopeGuard([] { CurlLibraryTesting::UseLibrary(nullptr); });
    TTestHttpsServer Server;
    ASSERT_TRUE(Server.Started());
    Server.PutFile("a.hex", "payload");
    QTemporaryDir Libraries;
    const struct {
        const char* Name;
        const char* Built;
        bool NameChecked;
        bool Served;
        const char* Reason;  // what the message says the library lacks
    } Cases[] = {
        {"GnuTLS", VORLEK_CURLSTUB_GNUTLS_PATH, true, false,
         "(libcurl 7.88.1 on GnuTLS/3.7.9) cannot check the name on the server's certificate: "
         "that needs a libcurl built on OpenSSL 3 (Debian package libcurl4)."},
        {"wolfSSL, which takes the TLS context callback", VORLEK_CURLSTUB_WOLFSSL_PATH, true, false,
         "(libcurl 7.88.1 on wolfSSL/5.5.4) cannot check the name on the server's certificate: "
         "that needs a libcurl built on OpenSSL 3 (Debian package libcurl4)."},
        {"too old for an option", VORLEK_CURLSTUB_OLD_PATH, true, false,
         "(libcurl 7.88.1 on OpenSSL/3.0.11) cannot set the option CURLOPT_PROTOCOLS_STR: An "
         "unknown option was passed in to libcurl"},
        {"GnuTLS, no name to check", VORLEK_CURLSTUB_GNUTLS_PATH, false, true, ""},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        // The stub is copied into the temporary folder, so the path in the message is that
        // folder's. The exists check lets the GnuTLS stub, used by two cases, be copied only once,
        // because QFile::copy fails when the target already exists.
        const QString Library = Libraries.filePath(QFileInfo(Case.Built).fileName());
        ASSERT_TRUE(QFile::exists(Library) || QFile::copy(Case.Built, Library));
        CurlLibraryTesting::UseLibrary(Library.toLocal8Bit().constData());
        TServerSettings Settings = Server.Settings();
        if (!Case.NameChecked)
            Settings.CertificateName.clear();
        const TFetch Result = Fetch(Settings, "a.hex");
        EXPECT_EQ(Result.Ok, Case.Served) << Result.Message.toStdString();
        if (Case.Served) {
            EXPECT_EQ(Result.Bytes, "stub body");
            continue;
        }
        EXPECT_TRUE(Result.Bytes.isEmpty());
        EXPECT_EQ(Result.Code, 0);
        // The whole message is fixed: the client's error prefix, then the library's path and what
        // it lacks.
        EXPECT_EQ(Result.Message.toStdString(),
                  QString("Server connection error!\n(The network library %1 %2)")
                      .arg(Library, Case.Reason)
                      .toStdString());
    }
    // Debian's libcurl, on OpenSSL, carries the check.
    CurlLibraryTesting::UseLibrary(nullptr);
    // Only this fetch reaches the server, because the stubs answer on their own; the log therefore
    // holds a single request.
    const TFetch System = Fetch(Server.Settings(), "a.hex");
    EXPECT_TRUE(System.Ok) << System.Message.toStdString();
    EXPECT_EQ(System.Bytes, "payload");
    EXPECT_EQ(Server.Requests(), QStringList{"GET /files/a.hex"});
}

// The fetches below go through LoadServerFile, whose message is the bare reason. HttpGet, further
// down, wraps the reason in the connection-error text.
TEST(WebHandler, AnswersOtherThanOkFailWithTheirReason) {
    TTestHttpsServer Server;
    ASSERT_TRUE(Server.Started());
    // One byte over the download limit.
    Server.PutFile("big.hex", QByteArray(MaxServerDownloadSize() + 1, 'x'));
    Server.PutFile("vorlek.hex", "x");
    const TServerSettings Settings = Server.Settings();

    const TFetch Missing = Fetch(Settings, "missing.hex");
    EXPECT_FALSE(Missing.Ok);
    EXPECT_EQ(Missing.Code, 404);
    EXPECT_EQ(Missing.Message, "File not found");

    // A redirect is reported, not followed. The code and reason are those of the 302, and no
    // request for /elsewhere may reach the server.
    const TFetch Redirect = Fetch(Settings, "redirect");
    EXPECT_FALSE(Redirect.Ok);
    EXPECT_EQ(Redirect.Code, 302);
    EXPECT_EQ(Redirect.Message, "Found");

    // A body over the limit and an endless one both end with a "larger than" message and no bytes
    // kept.
    for (const char* Name : {"big.hex", "endless"}) {
        SCOPED_TRACE(Name);
        const TFetch Big = Fetch(Settings, Name);
        EXPECT_FALSE(Big.Ok);
        EXPECT_TRUE(Big.Bytes.isEmpty());
        EXPECT_TRUE(Big.Message.contains("larger than")) << Big.Message.toStdString();
    }
    EXPECT_EQ(Server.Requests().filter("/elsewhere").size(), 0);

    TWebHandler Handler(Settings);
    // Stream starts non-empty to show that a failed get clears it.
    QByteArray Stream("old");
    QString Message;
    int32_t Code = 0;
    EXPECT_FALSE(Handler.HttpGet(Settings.FilesAddress, "VORLEK-missing", Stream, Message, Code));
    EXPECT_EQ(Message, "Server connection error!\n(File not found)");
    EXPECT_TRUE(Stream.isEmpty());
    // A reason that names the product family is not passed on.
    EXPECT_FALSE(Handler.HttpGet(Settings.FilesAddress, "busy", Stream, Message, Code));
    EXPECT_EQ(Code, 503);
    EXPECT_EQ(Message, "Server connection error!\n(Unknown error)");
}

// A server that announces a long answer and keeps sending a little of it (40 bytes every tenth
// of a second) is never too slow to give up on: only the limit of the whole request ends it.
TEST(WebHandler, ADrippingAnswerEndsAtTheWholeRequestsTimeLimit) {
    // A drip every 0.1 s keeps data arriving, so only the 3000 ms limit set here ends the request;
    // the guard restores the previous limit afterwards. The bounds expect about 2.9 s at least and
    // under 10 s. Code is 200 because the headers arrived before the limit, yet no bytes are kept.
    TTestHttpsServer Server(TTestCertificate::Good, 0.1);
    ASSERT_TRUE(Server.Started());
    const int Previous = SetHttpResponseTimeoutMs(3000);
    const auto Restore = qScopeGuard([Previous] { SetHttpResponseTimeoutMs(Previous); });
    QElapsedTimer Took;
    Took.start();
    const TFetch Result = Fetch(Server.DripSettings(), "a.hex");
    EXPECT_FALSE(Result.Ok);
    EXPECT_GE(Took.elapsed(), 2900);
    EXPECT_LT(Took.elapsed(), 10000);
    EXPECT_TRUE(Result.Bytes.isEmpty());
    EXPECT_EQ(Result.Code, 200);
    EXPECT_TRUE(Result.Message.contains("timed out")) << Result.Message.toStdString();
    EXPECT_EQ(Server.Requests(), QStringList{"GET /drip/files/a.hex"});
}

// A HEAD request answers whether the file exists. A missing file fails with 404 and an empty
// message, unlike the reason text of a failed GET.
TEST(WebHandler, HeadTellsWhetherAFileExists) {
    TTestHttpsServer Server;
    ASSERT_TRUE(Server.Started());
    Server.PutFile("A_B_multi_32_9.hex", "x");
    const TServerSettings Settings = Server.Settings();
    TWebHandler Handler(Settings);
    QString Message;
    int32_t Code = 0;
    EXPECT_TRUE(
        Handler.ExistsServerFile(Settings.FilesAddress, "A_B_multi_32_9.hex", Message, Code));
    EXPECT_FALSE(Handler.ExistsServerFile(Settings.FilesAddress, "none.hex", Message, Code));
    EXPECT_EQ(Code, 404);
    EXPECT_TRUE(Message.isEmpty());
    EXPECT_TRUE(Server.Requests().contains("HEAD /files/A_B_multi_32_9.hex"));
}

// Spaces, path parts, dot-files, query and escape characters, a line break and the empty name all
// get the same internal-error message. A plain http address and an empty address are refused next.
// The server log must stay empty, so every refusal happens before any connection.
TEST(WebHandler, NamesAndAddressesThatMustNotBeAskedForMakeNoRequest) {
    TTestHttpsServer Server;
    ASSERT_TRUE(Server.Started());
    const TServerSettings Settings = Server.Settings();
    for (const QString& Name :
         {QString("a b.hex"), QString("../x.hex"), QString(".hidden"), QString("a/b.hex"),
          QString("a?x=1"), QString("a%20b"), QString("a.hex\n"), QString()}) {
        SCOPED_TRACE(Name.toStdString());
        const TFetch Result = Fetch(Settings, Name);
        EXPECT_FALSE(Result.Ok);
        EXPECT_EQ(Result.Message,
                  "Unable to establish server connection!\nInternal Error, wrong character in "
                  "server connection string!");
    }
    TServerSettings Plain = Settings;
    Plain.FilesAddress.replace("https://", "http://");
    EXPECT_TRUE(Fetch(Plain, "a.hex").Message.contains("Only https"));
    Plain.FilesAddress.clear();
    EXPECT_TRUE(Fetch(Plain, "a.hex").Message.contains("No update server configured"));
    EXPECT_TRUE(Server.Requests().isEmpty());
}

// The address and the certificate name are stored enciphered with the pass phrase, and the handler
// deciphers both before connecting, so the file still arrives. With another phrase the request
// fails before connecting, leaving the server with only the one earlier request.
TEST(WebHandler, EncipheredSettingsAreDecipheredForTheRequest) {
    TTestHttpsServer Server;
    ASSERT_TRUE(Server.Started());
    Server.PutFile("a.hex", "payload");
    TServerSettings Settings = Server.Settings();
    Settings.PassPhrase = "pass phrase";
    Settings.FilesAddress = EncipherServerText(Settings.FilesAddress, Settings.PassPhrase);
    Settings.CertificateName = EncipherServerText("localhost", Settings.PassPhrase);
    EXPECT_FALSE(Settings.FilesAddress.contains("localhost"));
    EXPECT_EQ(Fetch(Settings, "a.hex").Bytes, "payload");

    Settings.PassPhrase = "another phrase";
    const TFetch Wrong = Fetch(Settings, "a.hex");
    EXPECT_FALSE(Wrong.Ok);
    // A wrong key almost always breaks the padding; the rare text that survives is no https
    // address.
    EXPECT_TRUE(Wrong.Message.contains("cannot be deciphered") ||
                Wrong.Message.contains("Only https"));
    EXPECT_EQ(Server.Requests().size(), 1);
}

// ServerFileGetter reads the program-wide settings at each call. Cancelled starts true to show
// that a successful call resets it. With the settings emptied, the call fails with a fixed message
// and sends nothing further.
TEST(WebHandler, ServerFilesComeFromTheProgramsSettings) {
    TTestHttpsServer Server;
    ASSERT_TRUE(Server.Started());
    Server.PutFile("list.cfg", "line\n");
    ServerSettingsScope Scope(Server.Settings());
    QByteArray Bytes;
    QString Message;
    bool Cancelled = true;
    ASSERT_TRUE(ServerFileGetter()("list.cfg", Bytes, Message, Cancelled)) << Message.toStdString();
    EXPECT_EQ(Bytes, "line\n");
    EXPECT_FALSE(Cancelled);

    SetServerSettings({});
    EXPECT_FALSE(ServerFileGetter()("list.cfg", Bytes, Message, Cancelled));
    EXPECT_EQ(Message, "No update server configured.");
    EXPECT_EQ(Server.Requests().size(), 1);
}

// Two encipherings of the same text differ because each uses a fresh IV, yet both decipher. Text
// that is not base64, or is cut short, gives no value rather than a wrong text.
TEST(ServerTextCipher, RoundTripAndDamage) {
    const QString Stored = EncipherServerText("https://example.org/files/", "phrase");
    EXPECT_EQ(DecipherServerText(Stored, "phrase"), "https://example.org/files/");
    EXPECT_NE(EncipherServerText("https://example.org/files/", "phrase"), Stored);  // fresh IV
    EXPECT_FALSE(DecipherServerText("not base64 !", "phrase").has_value());
    EXPECT_FALSE(DecipherServerText(Stored.left(20), "phrase").has_value());
}

}  // namespace

namespace {

// Of the three revision bytes asked for, files exist only for the first two, built by
// MakeHexFileName from 8,5 and 9,0. The names and revisions found come back in order and Total is
// set. Each revision costs one request, three in all.
TEST(WebHandler, HexFileNamesAreProbedRevisionByRevision) {
    TTestHttpsServer Server;
    ASSERT_TRUE(Server.Started());
    const QString Found85 = MakeHexFileName("A_B", _MULTI, 32, 8, 5);
    const QString Found90 = MakeHexFileName("A_B", _MULTI, 32, 9, 0);
    Server.PutFile(Found85, "x");
    Server.PutFile(Found90, "x");
    TWebHandler Handler(Server.Settings());
    QStringList Names;
    QByteArray Revisions;
    int64_t Total = -1;
    int32_t Code = 0;
    EXPECT_TRUE(Handler.GetServerHexFileNames("A_B", static_cast<int>(_MULTI), 32,
                                              QByteArray::fromHex("555A5B"), Names, Revisions,
                                              Total, Code));
    EXPECT_EQ(Names, (QStringList{Found85, Found90}));
    EXPECT_EQ(Revisions.toHex(), "555a");
    EXPECT_GE(Total, 0);
    EXPECT_EQ(Server.Requests().size(), 3);
}

}  // namespace
