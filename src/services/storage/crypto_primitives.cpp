/*
 * Wraps OpenSSL's random source, PBKDF2, constant-time comparison and AES-256-GCM in functions on
 * QByteArray, and adds a strict Base64 reader. Sealing puts the tag behind the ciphertext and
 * opening splits that same layout, so a sealed value goes back in unchanged with the same key and
 * nonce. The nonce is not part of the output; the caller has to keep it. Failures while producing
 * bytes throw UserFacingError, whereas input that cannot be opened or decoded gives nothing.
 */
#include "services/storage/crypto_primitives.h"

#include "core/errors.h"

#include <QString>
#include <memory>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace kivo {

namespace {

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// The non-const data() detaches a shared array first, so writing through this pointer cannot
// change another copy.
unsigned char *bytes(QByteArray &a) {
    return reinterpret_cast<unsigned char *>(a.data());
}
const unsigned char *bytes(const QByteArray &a) {
    return reinterpret_cast<const unsigned char *>(a.constData());
}

} // namespace

QByteArray secureRandomBytes(int count) {
    QByteArray out(count, '\0');
    // A count of 0 skips OpenSSL and gives an empty array. RAND_bytes reports success only as 1,
    // so each other result counts as failure.
    if (count > 0 && RAND_bytes(bytes(out), count) != 1)
        throw UserFacingError(QStringLiteral("No secure random source"));
    return out;
}

QByteArray pbkdf2HmacSha256(const QByteArray &password, const QByteArray &salt, int iterations,
                            int keyBytes) {
    if (iterations <= 0 || keyBytes <= 0)
        throw UserFacingError(QStringLiteral("Key derivation failed (bad parameters)"));
    QByteArray key(keyBytes, '\0');
    if (PKCS5_PBKDF2_HMAC(password.constData(), int(password.size()), bytes(salt), int(salt.size()),
                          iterations, EVP_sha256(), keyBytes, bytes(key)) != 1)
        throw UserFacingError(QStringLiteral("Key derivation failed"));
    return key;
}

bool constantTimeEquals(const QByteArray &a, const QByteArray &b) {
    // A difference in length returns early and so shows in the timing; only the contents are
    // compared in constant time.
    if (a.size() != b.size())
        return false;
    return a.isEmpty() || CRYPTO_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

QByteArray aesGcmSeal(const QByteArray &key, const QByteArray &nonce, const QByteArray &plain) {
    if (key.size() != kAesGcmKeyBytes || nonce.size() != kAesGcmNonceBytes)
        throw UserFacingError(QStringLiteral("Encryption failed (bad key or nonce length)"));
    // GCM does not pad: 100 plain bytes give 100 cipher bytes, and with the tag a result of 116.
    QByteArray cipher(plain.size() + kAesGcmTagBytes, '\0');
    CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int len = 0;
    int tail = 0;
    // The order is fixed: choose the cipher, set the nonce length, then load key and nonce. The
    // tag can be fetched only after the final step. The chain stops at the first failure, a null
    // context included.
    const bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
                    EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kAesGcmNonceBytes, nullptr) == 1 &&
                    EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, bytes(key), bytes(nonce)) == 1 &&
                    EVP_EncryptUpdate(ctx.get(), bytes(cipher), &len, bytes(plain), int(plain.size())) == 1 &&
                    EVP_EncryptFinal_ex(ctx.get(), bytes(cipher) + len, &tail) == 1 &&
                    EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kAesGcmTagBytes,
                                        bytes(cipher) + len + tail) == 1;
    if (!ok)
        throw UserFacingError(QStringLiteral("Encryption failed"));
    cipher.resize(len + tail + kAesGcmTagBytes);
    return cipher;
}

std::optional<QByteArray> aesGcmOpen(const QByteArray &key, const QByteArray &nonce,
                                     const QByteArray &cipherAndTag) {
    // Exactly 16 bytes pass this check: they are a bare tag with an empty ciphertext.
    if (key.size() != kAesGcmKeyBytes || nonce.size() != kAesGcmNonceBytes ||
        cipherAndTag.size() < kAesGcmTagBytes)
        return std::nullopt;
    const QByteArray cipher = cipherAndTag.left(cipherAndTag.size() - kAesGcmTagBytes);
    QByteArray tag = cipherAndTag.right(kAesGcmTagBytes);
    QByteArray plain(cipher.size(), '\0');
    CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int len = 0;
    int tail = 0;
    // The expected tag must be set before the final step, which compares it. Until then the plain
    // buffer holds unauthenticated bytes, so a failure gives nothing instead of that buffer.
    const bool ok =
        ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kAesGcmNonceBytes, nullptr) == 1 &&
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, bytes(key), bytes(nonce)) == 1 &&
        EVP_DecryptUpdate(ctx.get(), bytes(plain), &len, bytes(cipher), int(cipher.size())) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kAesGcmTagBytes, tag.data()) == 1 &&
        EVP_DecryptFinal_ex(ctx.get(), bytes(plain) + len, &tail) == 1;
    if (!ok)
        return std::nullopt;
    plain.resize(len + tail);
    return plain;
}

std::optional<QByteArray> decodeBase64Strict(const QString &text) {
    const QByteArray ascii = text.toLatin1();
    // toLatin1 replaces characters that Latin-1 cannot hold; converting back and comparing detects
    // them.
    if (QString::fromLatin1(ascii) != text)
        return std::nullopt;
    // Without the abort option Qt skips characters outside the alphabet and decodes the rest.
    QByteArray::FromBase64Result result = QByteArray::fromBase64Encoding(
        ascii, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return std::nullopt;
    return std::move(result.decoded);
}

} // namespace kivo
