/*
 * Turns a PIN into a salted, self-describing JSON record and checks a PIN against such a record.
 * Both directions trim the PIN and go through derive, which does the slow key stretching on a
 * worker. Encoding reports bad input by throwing, whereas verification turns every failure it
 * meets into false.
 */
#include "services/storage/pin_hash.h"

#include "compat/kivo_compute.h"
#include "core/errors.h"
#include "core/json.h"
#include "services/storage/crypto_primitives.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace kivo {

namespace {

const QString kPinDeriveLabel = QStringLiteral("pin-derive");

std::optional<QByteArray> base64Member(const Json &object, const char *name) {
    const auto it = object.find(name);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return decodeBase64Strict(QString::fromStdString(it->get<std::string>()));
}

} // namespace

void PinHash::assertShape(const QString &pin) {
    if (pin.size() < 4 || pin.size() > 8)
        throw UserFacingError(QStringLiteral("PIN must be 4\u20138 digits"));
    // Compares against ASCII '0' to '9', so digits of other scripts are refused. The length is
    // tested first, so "12a" gets the length error.
    for (const QChar c : pin) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            throw UserFacingError(QStringLiteral("PIN must be numeric"));
    }
}

QCoro::Task<QByteArray> PinHash::derive(QString secret, QByteArray salt, int iterations) {
    // The closure owns the password bytes and the salt, since it runs on another thread and must
    // not refer to this frame's parameters.
    auto work = [password = secret.toUtf8(), salt = std::move(salt), iterations] {
        return pbkdf2HmacSha256(password, salt, iterations, kKeyBytes);
    };
    QCoro::Task<QByteArray> task = kivoCompute(std::move(work), kPinDeriveLabel);
    co_return co_await task;
}

QCoro::Task<QString> PinHash::encode(QString pin) {
    const QString trimmed = pin.trimmed();
    assertShape(trimmed);
    // A fresh salt for each record means that setting the same PIN twice gives different hashes.
    const QByteArray salt = secureRandomBytes(kSaltBytes);
    auto step1 = derive(trimmed, salt, kIterations);
    const QByteArray key = co_await step1;
    Json record = Json::object();
    record["v"] = kVersion;
    record["salt"] = salt.toBase64().toStdString();
    record["hash"] = key.toBase64().toStdString();
    record["iterations"] = kIterations;
    co_return QString::fromStdString(record.dump());
}

QCoro::Task<bool> PinHash::verify(QString pin, QString record) {
    if (record.isEmpty())
        co_return false;
    QByteArray salt;
    QByteArray hash;
    // Used when the record has no count or a null one; otherwise the record's own count applies,
    // so older records survive a change of kIterations.
    int iterations = kIterations;
    try {
        const Json object = Json::parse(record.toStdString());
        if (!object.is_object())
            co_return false;
        const std::optional<QByteArray> s = base64Member(object, "salt");
        const std::optional<QByteArray> h = base64Member(object, "hash");
        if (!s || !h)
            co_return false;
        salt = *s;
        hash = *h;
        const auto it = object.find("iterations");
        if (it != object.end() && !it->is_null()) {
            if (!it->is_number())
                co_return false;
            // The fraction is dropped before the range test, so 99999.9 is refused and 120000.5
            // counts as 120000. Testing the double first keeps the conversion to int within range.
            const double count = std::trunc(it->get<double>());
            if (!acceptsIterations(count))
                co_return false;
            iterations = int(count);
        }
    } catch (const std::exception &) {
        co_return false;
    }
    QByteArray derived;
    try {
        // Awaited inside the try because the task rethrows a worker's exception at this point. The
        // PIN's shape is not checked here.
        auto step2 = derive(pin.trimmed(), salt, iterations);
        derived = co_await step2;
    } catch (const std::exception &) {
        co_return false;
    }
    co_return constantTimeEquals(derived, hash);
}

} // namespace kivo
