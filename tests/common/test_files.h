#pragma once

// Whole files in and out of the tests' temporary folders.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QString>

// The whole file; empty when it cannot be read.
inline QByteArray FileBytes(const QString& Path) {
    QFile File(Path);
    return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray();
}

// Creates or replaces the file with Bytes (an empty file without them); a file that cannot be
// written fails the test.
inline void PutFile(const QString& Path, const QByteArray& Bytes = {}) {
    QFile File(Path);
    ASSERT_TRUE(File.open(QIODevice::WriteOnly | QIODevice::Truncate)) << Path.toStdString();
    ASSERT_EQ(File.write(Bytes), Bytes.size()) << Path.toStdString();
}
