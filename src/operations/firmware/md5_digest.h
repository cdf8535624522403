#pragma once

#include <QByteArray>
#include <QString>

// The 16 raw bytes of the MD5 digest of Bytes.
QByteArray Md5Digest(const QByteArray& Bytes);
// The digest as 32 lower-case hexadecimal digits.
QString Md5HexDigest(const QByteArray& Bytes);
