#pragma once

#include <QByteArray>
#include <QString>
#include <qcoro/qcorotask.h>

namespace kivo {

// PIN records: a trimmed PIN of 4 to 8 ASCII digits stretched with
// PBKDF2-HMAC-SHA256 under a random 16-byte salt, kept as the compact JSON
// {"v":1,"salt":<Base64>,"hash":<Base64 of 32 bytes>,"iterations":120000}.
// The PIN itself is never stored.
class PinHash {
public:
    static constexpr int kVersion = 1;
    static constexpr int kIterations = 120000;
    // Records (and sealed documents) with a count outside this range are refused.
    static constexpr int kMinIterations = 100000;
    static constexpr int kMaxIterations = 1000000;
    static constexpr int kSaltBytes = 16;
    static constexpr int kKeyBytes = 32;

    PinHash() = delete;

    // Throws UserFacingError "PIN must be 4–8 digits" or "PIN must be numeric"
    // (in that order of checks). Does not trim.
    static void assertShape(const QString &pin);
    // The record of the trimmed PIN; the shape error comes before any salt is drawn.
    static QCoro::Task<QString> encode(QString pin);
    // True only when the trimmed PIN matches the record; never throws. Empty,
    // malformed records and iteration counts outside the accepted range give false.
    static QCoro::Task<bool> verify(QString pin, QString record);
    // The 32-byte key of `secret` (UTF-8), derived on a worker thread.
    static QCoro::Task<QByteArray> derive(QString secret, QByteArray salt, int iterations);

    static bool acceptsIterations(double iterations) {
        return iterations >= kMinIterations && iterations <= kMaxIterations;
    }
};

} // namespace kivo
