/*
 * Enciphers and deciphers server texts with AES-256-CBC through OpenSSL's EVP calls. Each
 * encipherment draws a fresh random IV and stores it in front of the ciphertext, and the key is
 * the SHA-256 digest of the pass phrase's UTF-8 bytes. Both directions share one cipher runner.
 * Every temporary buffer that held the key, the phrase or the plain text is zeroed before it is
 * released.
 */
#include "operations/server/server_text_cipher.h"

#include "operations/server/secure_wipe.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

namespace {

// IvSize equals the AES block size, so it also serves as the padding slack and as the divisor a
// ciphertext length must meet.
constexpr int IvSize = 16;
constexpr int KeySize = 32;

using TCipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

QByteArray KeyOf(const QString& PassPhrase) {
    QByteArray Phrase = PassPhrase.toUtf8();
    QByteArray Key(KeySize, '\0');
    unsigned int Size = 0;
    // SHA-256 writes exactly KeySize (32) bytes into Key.
    EVP_Digest(Phrase.constData(), static_cast<size_t>(Phrase.size()),
               reinterpret_cast<unsigned char*>(Key.data()), &Size, EVP_sha256(), nullptr);
    SecureWipeBytes(Phrase);
    return Key;
}

// Runs the cipher over Input; none when OpenSSL refuses (a wrong key shows as bad padding).
std::optional<QByteArray> RunCipher(bool Encrypt, const QByteArray& Key, const QByteArray& Iv,
                                    const QByteArray& Input) {
    const TCipherContext Context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    // One extra block of room: PKCS#7 padding adds at most 16 bytes on encipherment, so a 20-byte
    // input gives 32 bytes, and decipherment only shrinks the data.
    QByteArray Output(Input.size() + IvSize, '\0');
    int Size = 0;
    int FinalSize = 0;
    const auto* KeyBytes = reinterpret_cast<const unsigned char*>(Key.constData());
    const auto* IvBytes = reinterpret_cast<const unsigned char*>(Iv.constData());
    auto* Out = reinterpret_cast<unsigned char*>(Output.data());
    if (!Context ||
        EVP_CipherInit_ex(Context.get(), EVP_aes_256_cbc(), nullptr, KeyBytes, IvBytes,
                          Encrypt ? 1 : 0) != 1 ||
        EVP_CipherUpdate(Context.get(), Out, &Size,
                         reinterpret_cast<const unsigned char*>(Input.constData()),
                         static_cast<int>(Input.size())) != 1 ||
        EVP_CipherFinal_ex(Context.get(), Out + Size, &FinalSize) != 1) {
        SecureWipeBytes(Output);
        return std::nullopt;
    }
    // Keeps only what Update and Final together wrote.
    Output.truncate(Size + FinalSize);
    return Output;
}

}  // namespace

QString EncipherServerText(const QString& Plain, const QString& PassPhrase) {
    QByteArray Iv(IvSize, '\0');
    RAND_bytes(reinterpret_cast<unsigned char*>(Iv.data()), IvSize);
    QByteArray Key = KeyOf(PassPhrase);
    QByteArray Text = Plain.toUtf8();
    const std::optional<QByteArray> Cipher = RunCipher(true, Key, Iv, Text);
    SecureWipeBytes(Key);
    SecureWipeBytes(Text);
    return Cipher ? QString::fromLatin1((Iv + *Cipher).toBase64()) : QString();
}

std::optional<QString> DecipherServerText(const QString& Stored, const QString& PassPhrase) {
    const auto Result =
        QByteArray::fromBase64Encoding(Stored.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    const QByteArray& Decoded = Result.decoded;
    // At least one ciphertext block must follow the IV, in whole blocks: 48 decoded bytes pass (32
    // of ciphertext), 40 do not (24 is no multiple of 16).
    if (!Result || Decoded.size() <= IvSize || (Decoded.size() - IvSize) % IvSize != 0)
        return std::nullopt;
    QByteArray Key = KeyOf(PassPhrase);
    std::optional<QByteArray> Plain =
        RunCipher(false, Key, Decoded.left(IvSize), Decoded.mid(IvSize));
    SecureWipeBytes(Key);
    if (!Plain)
        return std::nullopt;
    const QString Text = QString::fromUtf8(*Plain);
    SecureWipeBytes(*Plain);
    return Text;
}
