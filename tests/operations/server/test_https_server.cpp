/*
 * Makes the test certificates and starts the Python HTTPS server that the server tests talk to.
 * TTestCertificates runs openssl once per process in a temporary folder. It makes two authorities
 * and six server certificates, each differing in host name, issuer, signer or validity.
 * TTestHttpsServer starts the script with a docroot, a certificate and key of the chosen kind, a
 * request log and a drip time, then reads the port the script prints as its first line. Tests then
 * set the status reply, put files, read the log and get settings that trust the test authority.
 */
#include "test_https_server.h"

#include "common/test_files.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>

namespace {

// openssl and the server start are each allowed up to 120 seconds, and the start is polled in
// 1-second steps.
constexpr int ServerStartBoundMs = 120000;
constexpr int ServerStartStepMs = 1000;

const QString SanLocalhost = "subjectAltName=DNS:localhost,IP:127.0.0.1";

// Runs in Folder so the relative file names land there. A run that does not finish within the
// bound, or exits non-zero, fails with the command and openssl's error text.
void RunOpenssl(const QString& Folder, const QStringList& Arguments) {
    QProcess Process;
    Process.setWorkingDirectory(Folder);
    Process.start("openssl", Arguments);
    ASSERT_TRUE(Process.waitForFinished(ServerStartBoundMs)) << "openssl did not finish";
    ASSERT_EQ(Process.exitCode(), 0) << Arguments.join(' ').toStdString() << "\n"
                                     << Process.readAllStandardError().toStdString();
}

// An unencrypted P-256 elliptic-curve key, written to Name.key.
QStringList NewKeyArguments(const QString& Name) {
    return {"-newkey", "ec",      "-pkeyopt",   "ec_paramgen_curve:prime256v1",
            "-nodes",  "-keyout", Name + ".key"};
}

// A self-signed authority (or server certificate) Name with Subject.
void MakeSelfSigned(const QString& Folder, const QString& Name, const QString& Subject,
                    const QStringList& Extra = {}) {
    // The result is valid for 3 days and written to Name.pem; Extra carries options such as the
    // SAN.
    RunOpenssl(Folder, QStringList{"req", "-x509"} + NewKeyArguments(Name) +
                           QStringList{"-out", Name + ".pem", "-subj", Subject, "-days", "3"} +
                           Extra);
}

// A certificate Name signed by the authority Ca.
void MakeSigned(const QString& Folder, const QString& Name, const QString& Ca,
                const QString& Subject, const QString& San, const QString& Days = "3") {
    // A request with the SAN asked for as an extension. The signing step below copies that
    // extension into the certificate.
    RunOpenssl(Folder, QStringList{"req"} + NewKeyArguments(Name) +
                           QStringList{"-out", Name + ".csr", "-subj", Subject, "-addext", San});
    // -CAcreateserial creates the authority's serial file on first use. The expired case passes
    // "-1" as Days, so its validity ends before it is used.
    RunOpenssl(Folder, {"x509", "-req", "-in", Name + ".csr", "-CA", Ca + ".pem", "-CAkey",
                        Ca + ".key", "-CAcreateserial", "-copy_extensions", "copy", "-out",
                        Name + ".pem", "-days", Days});
}

// Maps each kind to its file stem, so CertFile and KeyFile give stem.pem and stem.key. A value
// outside the enum gives an empty stem.
const char* BaseName(TTestCertificate Kind) {
    switch (Kind) {
        case TTestCertificate::Good:
            return "good";
        case TTestCertificate::WrongHost:
            return "wronghost";
        case TTestCertificate::UntrustedCA:
            return "untrusted";
        case TTestCertificate::SelfSigned:
            return "selfsigned";
        case TTestCertificate::Expired:
            return "expired";
        case TTestCertificate::NameInOUOnly:
            return "ouonly";
    }
    return "";
}

}  // namespace

// A function-local static, built on first use and shared by every server, so openssl runs only
// once per process.
const TTestCertificates& TTestCertificates::Get() {
    static const TTestCertificates Certificates;
    return Certificates;
}

TTestCertificates::TTestCertificates() {
    const QString Folder = FDir.path();
    MakeSelfSigned(Folder, "ca", "/CN=Vorlek Test CA");
    MakeSelfSigned(Folder, "otherca", "/CN=Other Test CA");
    MakeSigned(Folder, "good", "ca", "/CN=localhost", SanLocalhost);
    MakeSigned(Folder, "wronghost", "ca", "/CN=other.test", "subjectAltName=DNS:other.test");
    MakeSigned(Folder, "untrusted", "otherca", "/CN=localhost", SanLocalhost);
    MakeSelfSigned(Folder, "selfsigned", "/CN=localhost", {"-addext", SanLocalhost});
    MakeSigned(Folder, "expired", "ca", "/CN=localhost", SanLocalhost, "-1");
    // Here localhost appears only in the OU, while the CN and SAN name server.test.
    MakeSigned(Folder, "ouonly", "ca", "/O=Vorlek Test/OU=localhost/CN=server.test",
               "subjectAltName=DNS:server.test");
}

QString TTestCertificates::CertFile(TTestCertificate Kind) const {
    return FDir.filePath(QString(BaseName(Kind)) + ".pem");
}

QString TTestCertificates::KeyFile(TTestCertificate Kind) const {
    return FDir.filePath(QString(BaseName(Kind)) + ".key");
}

TTestHttpsServer::TTestHttpsServer(TTestCertificate Kind, double DripSeconds) {
    const TTestCertificates& Certificates = TTestCertificates::Get();
    QDir(FRoot.path()).mkpath("docroot/files");
    // The script's arguments are the docroot, the certificate and key for Kind, the request log
    // and the drip time in seconds.
    FProcess.start("python3", {QStringLiteral(VORLEK_HTTPS_TEST_SERVER), FRoot.filePath("docroot"),
                               Certificates.CertFile(Kind), Certificates.KeyFile(Kind),
                               FRoot.filePath("requests.log"), QString::number(DripSeconds)});
    // A busy machine may take long to start the interpreter: its port is waited for until the
    // server prints it or ends, the bound only a last resort against one that hangs.
    QElapsedTimer Waited;
    Waited.start();
    while (!FProcess.canReadLine() && FProcess.state() != QProcess::NotRunning &&
           Waited.elapsed() < ServerStartBoundMs)
        FProcess.waitForReadyRead(ServerStartStepMs);
    // Without a line the failure is recorded with the script's error output, and FPort is never
    // read.
    if (!FProcess.canReadLine()) {
        ADD_FAILURE() << "test server did not start within " << Waited.elapsed()
                      << " ms: " << FProcess.readAllStandardError().toStdString();
        return;
    }
    // The first line is the port as text; toInt gives 0 if it is not a number.
    FPort = FProcess.readLine().trimmed().toInt();
}

TTestHttpsServer::~TTestHttpsServer() {
    FProcess.kill();
    // Waits up to 5 seconds for the killed process to end.
    FProcess.waitForFinished(5000);
}

// The global PutFile is named with :: so this member does not call itself; files go under
// docroot/files.
void TTestHttpsServer::PutFile(const QString& Name, const QByteArray& Bytes) const {
    ::PutFile(FRoot.filePath("docroot/files/" + Name), Bytes);
}

// The reply is written as docroot/status.php and is read again on each status request.
void TTestHttpsServer::PutStatusReply(const QByteArray& Reply) const {
    ::PutFile(FRoot.filePath("docroot/status.php"), Reply);
}

// One entry per logged request, with empty lines dropped.
QStringList TTestHttpsServer::Requests() const {
    return QString::fromUtf8(FileBytes(FRoot.filePath("requests.log")))
        .split(u'\n', Qt::SkipEmptyParts);
}

TServerSettings TTestHttpsServer::Settings() const {
    const QString Base = QString("https://localhost:%1/").arg(FPort);
    return {Base + "status", Base + "files/", "localhost", TTestCertificates::Get().CAFile(), {}};
}

// The same layout as Settings, but under the server's /drip/ path.
TServerSettings TTestHttpsServer::DripSettings() const {
    const QString Base = QString("https://localhost:%1/drip/").arg(FPort);
    return {Base + "status", Base + "files/", "localhost", TTestCertificates::Get().CAFile(), {}};
}
