#pragma once

// A real HTTPS server on 127.0.0.1 for the server-client tests, with certificates made by the
// openssl command for the occasion: one trusted test authority and the faulty certificates a
// client must refuse.

#include "operations/server/server_settings.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

enum class TTestCertificate {
    Good,         // the test authority's, for localhost and 127.0.0.1
    WrongHost,    // the test authority's, for other.test only
    UntrustedCA,  // for localhost, from an authority the client does not trust
    SelfSigned,   // for localhost, signed by itself
    Expired,      // the test authority's, for localhost, expired
    NameInOUOnly  // the test authority's, "localhost" only as an organisational unit
};

// The certificates, made once per test program.
class TTestCertificates {
  public:
    static const TTestCertificates& Get();
    QString CAFile() const { return FDir.filePath("ca.pem"); }
    QString CertFile(TTestCertificate Kind) const;
    QString KeyFile(TTestCertificate Kind) const;

  private:
    TTestCertificates();
    QTemporaryDir FDir;
};

class TTestHttpsServer {
  public:
    // DripSeconds: the pause between the pieces of an answer below /drip/.
    explicit TTestHttpsServer(TTestCertificate Kind = TTestCertificate::Good,
                              double DripSeconds = 20.0);
    ~TTestHttpsServer();
    TTestHttpsServer(const TTestHttpsServer&) = delete;
    TTestHttpsServer& operator=(const TTestHttpsServer&) = delete;

    bool Started() const { return FPort > 0; }
    int Port() const { return FPort; }
    // Serves Bytes at /files/<Name>.
    void PutFile(const QString& Name, const QByteArray& Bytes) const;
    // The reply of the status script (/status.php).
    void PutStatusReply(const QByteArray& Reply) const;
    // "METHOD PATH" of every request so far.
    QStringList Requests() const;
    // Settings that reach this server and trust only the test authority.
    TServerSettings Settings() const;
    // The same, with every answer dripping (see DripSeconds).
    TServerSettings DripSettings() const;

  private:
    QTemporaryDir FRoot;
    QProcess FProcess;
    int FPort = 0;
};
