#pragma once

// Creating or replacing a file as a whole: written beside it and renamed over it, so a failed
// write leaves the old file whole. Header-only, so that the HEX library, which links only Qt Core,
// saves the same way as the settings store.

#include <QByteArray>
#include <QSaveFile>
#include <QString>

// Why a save failed: the step that failed ("create" or "write") and the system's reason. Step is
// empty when the file was saved.
struct TWholeFileSaveFault {
    QString Step;
    QString Reason;

    bool Failed() const { return !Step.isEmpty(); }
};

// Permissions, when given, are the new file's from its creation on: a private file is never
// readable by others, not even while it is written.
inline TWholeFileSaveFault SaveWholeFile(const QString& FileName, const QByteArray& Bytes,
                                         QFileDevice::Permissions Permissions = {}) {
    // Unbuffered, and written until every byte is down: after a write cut short (a full disk) the
    // next one meets the fault itself and carries the system's reason. A buffered flush reports
    // the short write without a reason ("Unknown error"), and commit() alone overlooks it.
    QSaveFile File(FileName);
    if (!File.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return {QStringLiteral("create"), File.errorString()};
    if (Permissions != QFileDevice::Permissions() && !File.setPermissions(Permissions))
        return {QStringLiteral("create"), File.errorString()};
    for (qsizetype Done = 0; Done < Bytes.size();) {
        const qint64 Written = File.write(Bytes.constData() + Done, Bytes.size() - Done);
        if (Written <= 0)
            return {QStringLiteral("write"), File.errorString()};
        Done += Written;
    }
    if (!File.commit())
        return {QStringLiteral("write"), File.errorString()};
    return {};
}
