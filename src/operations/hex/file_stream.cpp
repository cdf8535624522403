/*
 * Reads a whole file into memory, or writes one through SaveWholeFile, and turns each failure into
 * an EFileStreamError naming the action, the file and the reason.
 */
#include "operations/hex/file_stream.h"

#include "foundation/util/whole_file_save.h"

#include <QFile>

namespace {

[[noreturn]] void RaiseFileError(const QString& Action, const QString& FileName,
                                 const QString& Reason) {
    throw EFileStreamError(
        QStringLiteral("Cannot %1 file \"%2\". %3").arg(Action, FileName, Reason));
}

}  // namespace

QByteArray ReadFileToBytes(const QString& FileName) {
    QFile File(FileName);
    if (!File.open(QIODevice::ReadOnly))
        RaiseFileError(QStringLiteral("open"), FileName, File.errorString());
    QByteArray Bytes = File.readAll();
    // readAll reports no failure itself, so the device's error state is checked after it.
    if (File.error() != QFileDevice::NoError)
        RaiseFileError(QStringLiteral("read"), FileName, File.errorString());
    return Bytes;
}

void WriteBytesToFile(const QString& FileName, const QByteArray& Bytes) {
    // The fault's own Step becomes the action word of the message.
    if (const TWholeFileSaveFault Fault = SaveWholeFile(FileName, Bytes); Fault.Failed())
        RaiseFileError(Fault.Step, FileName, Fault.Reason);
}
