/*
 * Zeroes a string's or byte array's own storage in place through OpenSSL's cleanse call, skipping
 * empty ones.
 */
#include "operations/server/secure_wipe.h"

#include <openssl/crypto.h>

void SecureWipeString(QString& Text) {
    if (!Text.isEmpty())
        OPENSSL_cleanse(Text.data(), static_cast<size_t>(Text.size()) * sizeof(QChar));
}

void SecureWipeBytes(QByteArray& Bytes) {
    if (!Bytes.isEmpty())
        OPENSSL_cleanse(Bytes.data(), static_cast<size_t>(Bytes.size()));
}
