#pragma once

#include "foundation/feedback/msg_log.h"

#include <QByteArray>
#include <QString>

#include <functional>

// Downloads a file of the server's firmware-files folder: true with its bytes in Data, or false
// with the user-facing reason in ErrorText; Cancelled tells that the user cancelled the request,
// which is the user's own act and no error to show. The catalogue is handed one, so tests can
// serve files without a server.
using TGetServerFile = std::function<bool(const QString& FileName, QByteArray& Data,
                                          QString& ErrorText, bool& Cancelled)>;

// Logs the line for a server request the user cancelled (What, then that the user cancelled it)
// and returns it.
inline QString LogServerRequestCancelled(const QString& What) {
    const QString Line = What + QStringLiteral(": cancelled by the user.");
    LogAddLnPurple(Line);
    return Line;
}
