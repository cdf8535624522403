#pragma once

// Server texts stored enciphered: Base64 of a 16-byte IV followed by the AES-256-CBC ciphertext
// (PKCS#7 padding) of the UTF-8 text, under the key SHA-256(pass phrase).

#include <QByteArray>
#include <QString>

#include <optional>

QString EncipherServerText(const QString& Plain, const QString& PassPhrase);
// None when the text is no such ciphertext under this pass phrase.
std::optional<QString> DecipherServerText(const QString& Stored, const QString& PassPhrase);
