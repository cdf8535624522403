#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// Downloads a file of the server's firmware-files folder: true with its bytes in Data, or false
// with the user-facing reason in ErrorText. The catalogue is handed one, so tests can serve files
// without a server.
using TGetServerFile =
    std::function<bool(const QString& FileName, QByteArray& Data, QString& ErrorText)>;
