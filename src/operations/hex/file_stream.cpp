#include "operations/hex/file_stream.h"

#include <QFile>
#include <QSaveFile>

namespace {

[[noreturn]] void RaiseFileError(const char* Action, const QFileDevice& File) {
    throw EFileStreamError(QStringLiteral("Cannot %1 file \"%2\". %3")
                               .arg(QLatin1String(Action), File.fileName(), File.errorString()));
}

}  // namespace

QByteArray ReadFileToBytes(const QString& FileName) {
    QFile File(FileName);
    if (!File.open(QIODevice::ReadOnly))
        RaiseFileError("open", File);
    QByteArray Bytes = File.readAll();
    if (File.error() != QFileDevice::NoError)
        RaiseFileError("read", File);
    return Bytes;
}

void WriteBytesToFile(const QString& FileName, const QByteArray& Bytes) {
    // Written beside the file and renamed over it, so a failed write leaves the old file whole.
    // The flush comes first: a short write there (a full disk) is an error, which commit()
    // overlooks, renaming the cut file into place.
    QSaveFile File(FileName);
    if (!File.open(QIODevice::WriteOnly))
        RaiseFileError("create", File);
    if (File.write(Bytes) != Bytes.size() || !File.flush() || !File.commit())
        RaiseFileError("write", File);
}
