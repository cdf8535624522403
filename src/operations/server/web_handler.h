#pragma once

// The client of the update and firmware server: GET and HEAD requests that return when done, run
// as long operations with the progress display and its Cancel (http_request_run.h). A handler
// serves one request sequence. No box is shown here; the messages are for the callers to show.

#include "operations/server/get_server_file.h"
#include "operations/server/http_request.h"
#include "operations/server/server_settings.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>

// The largest download: the HEX text of the largest image the catalogue can hold, with room for
// short lines and line ends.
int64_t MaxServerDownloadSize();

class TWebHandler {
  public:
    explicit TWebHandler(const TServerSettings& Settings = GetServerSettings());

    // StoredBase is an address of the settings (enciphered when they carry a pass phrase); Path
    // is appended to it. True on status 200 with the body in Stream.
    bool HttpGet(const QString& StoredBase, const QString& Path, QByteArray& Stream,
                 QString& Message, int32_t& Code);
    bool HttpHead(const QString& StoredBase, const QString& Path, QString& Message, int32_t& Code);
    // FileName: letters, digits, ".", "_" and "-" only, not led by ".".
    bool LoadServerFile(const QString& StoredBase, const QString& FileName, QByteArray& Stream,
                        QString& Message, int32_t& Code);
    bool ExistsServerFile(const QString& StoredBase, const QString& FileName, QString& Message,
                          int32_t& Code);
    // HEAD requests for the firmware files of Layout and Mode with main revision Main and each
    // sub revision byte (sub * 10 + subsub) of Revisions, stopping when the server stops
    // answering. True when at least one was found.
    bool GetServerHexFileNames(const QString& Layout, int ModeIndex, uint8_t Main,
                               const QByteArray& Revisions, QStringList& FileNames,
                               QByteArray& FoundRevisions, int64_t& TotalTimeMs, int32_t& Code);
    void SetConnectTimeout(int Ms) { FConnectTimeoutMs = Ms; }
    // Milliseconds of the last GET or HEAD.
    int64_t ElapsedTime() const { return FElapsedTime; }
    // True when the user cancelled the last GET or HEAD.
    bool Aborted() const { return FAborted; }
    const TServerSettings& Settings() const { return FSettings; }

  private:
    bool Exchange(const QString& StoredBase, const QString& Path, bool Head,
                  THttpResponse& Response, QString& Message);

    TServerSettings FSettings;
    int FConnectTimeoutMs;
    // The file of the running download, named on the progress display.
    QString FFileName;
    int64_t FElapsedTime = 0;
    bool FAborted = false;
};

// A file of the firmware-files folder with a handler of its own: true with the bytes in Stream,
// else false with the message; DurationMs is the request's time. Cancelled, when given, tells
// whether the user cancelled the request.
bool GetServerFile(const QString& FileName, QByteArray& Stream, QString& Message,
                   int64_t& DurationMs, int32_t& Code, bool* Cancelled = nullptr);
// GetServerFile for the catalogue and the defaults file.
TGetServerFile ServerFileGetter();

// The bytes as text (platform encoding); the bytes are then overwritten and emptied.
QString ResponseToString(QByteArray& Stream);

// True for a name that may go into a request path.
bool IsValidServerFileName(const QString& FileName);
