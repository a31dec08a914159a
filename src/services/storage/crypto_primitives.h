#pragma once

#include <QByteArray>
#include <optional>

namespace kivo {

inline constexpr int kAesGcmKeyBytes = 32;
inline constexpr int kAesGcmNonceBytes = 12;
inline constexpr int kAesGcmTagBytes = 16;

// `count` bytes of the system's secure random source; throws UserFacingError
// when it cannot give them.
QByteArray secureRandomBytes(int count);

// PBKDF2 with HMAC-SHA256; throws UserFacingError for a non-positive
// iteration or key length or when the derivation fails.
QByteArray pbkdf2HmacSha256(const QByteArray &password, const QByteArray &salt, int iterations,
                            int keyBytes = 32);

// Equal length and equal bytes; the time taken does not depend on where the
// arrays differ.
bool constantTimeEquals(const QByteArray &a, const QByteArray &b);

// AES-256-GCM without associated data: the ciphertext followed by the
// 16-byte tag. Throws UserFacingError for a bad key or nonce length.
QByteArray aesGcmSeal(const QByteArray &key, const QByteArray &nonce, const QByteArray &plain);
// Nothing when the tag does not authenticate or the input is too short.
std::optional<QByteArray> aesGcmOpen(const QByteArray &key, const QByteArray &nonce,
                                     const QByteArray &cipherAndTag);

// Strict standard Base64 (with padding); nothing for invalid text.
std::optional<QByteArray> decodeBase64Strict(const QString &text);

} // namespace kivo
