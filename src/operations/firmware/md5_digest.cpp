/*
 * Computes MD5 digests through OpenSSL's EVP interface, raw or as hex text for comparison with the
 * server's listed hashes.
 */
#include "operations/firmware/md5_digest.h"

#include <QString>

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

QByteArray Md5Digest(const QByteArray& Bytes) {
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> Context(EVP_MD_CTX_new(),
                                                                          &EVP_MD_CTX_free);
    // Sized for the largest digest, then cut to the Size written by the final step, 16 bytes for
    // MD5.
    QByteArray Digest(EVP_MAX_MD_SIZE, '\0');
    unsigned int Size = 0;
    // Any failing step throws instead of returning a partial digest.
    if (!Context || EVP_DigestInit_ex(Context.get(), EVP_md5(), nullptr) != 1 ||
        EVP_DigestUpdate(Context.get(), Bytes.constData(), static_cast<size_t>(Bytes.size())) !=
            1 ||
        EVP_DigestFinal_ex(Context.get(), reinterpret_cast<unsigned char*>(Digest.data()), &Size) !=
            1) {
        throw std::runtime_error("MD5 digest not available");
    }
    Digest.truncate(static_cast<qsizetype>(Size));
    return Digest;
}

QString Md5HexDigest(const QByteArray& Bytes) {
    // toHex gives 32 lowercase digits.
    return QString::fromLatin1(Md5Digest(Bytes).toHex());
}
