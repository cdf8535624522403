#pragma once

#include <QByteArray>
#include <QString>

// Overwrites every character (byte) with 0 in place, length unchanged, so a server address or key
// does not linger in freed memory. A shared copy is detached first, so other holders keep theirs.
void SecureWipeString(QString& Text);
void SecureWipeBytes(QByteArray& Bytes);
