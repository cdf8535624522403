#pragma once

// Whole files as bytes, with the platform's file error when a file cannot be opened or written.

#include "foundation/util/message_error.h"

#include <QByteArray>
#include <QString>

// A file that cannot be opened, created, read or written; the text names the file and the cause.
class EFileStreamError : public EMessageError<> {
  public:
    using EMessageError::EMessageError;
};

// The whole file, read from its start. Throws EFileStreamError when it cannot be read.
QByteArray ReadFileToBytes(const QString& FileName);
// Creates or replaces the file with Bytes (a failed write leaves the old file). Throws
// EFileStreamError when it cannot be written.
void WriteBytesToFile(const QString& FileName, const QByteArray& Bytes);
