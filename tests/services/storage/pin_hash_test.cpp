/*
 * Pins down the JSON record that stands for a stored PIN and the rules for accepting one. Encoding
 * trims and checks the PIN, derives a key from it with a new salt, and writes salt, key and
 * iteration count as text; verifying derives again from the values in the record and compares. The
 * helpers build records directly from derive, so a test can choose the salt and count or spoil a
 * field. The last test compares the derivation with a separate implementation and is skipped if
 * that cannot be run.
 */
#include "services/storage/pin_hash.h"

#include "core/errors.h"
#include "core/json.h"
#include "crypto_check.h"
#include "support/run_task.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kivo;
using kivo::test::runTask;

namespace {

// Gives the message of the refusal, or an empty string if the PIN is accepted, so one table can
// hold both outcomes.
QString shapeError(const QString &pin) {
    try {
        PinHash::assertShape(pin);
    } catch (const UserFacingError &e) {
        return e.message();
    }
    return {};
}

// dump() without an indent puts the record on one line with no spaces between its parts.
QString recordText(const Json &record) {
    return QString::fromStdString(record.dump());
}

// Builds the same fields as the encoder, but with the caller's salt and count. That makes records
// repeatable and allows counts the encoder does not use.
Json recordFor(const QString &pin, const QByteArray &salt, int iterations) {
    const QByteArray key = runTask(PinHash::derive(pin, salt, iterations));
    Json r = Json::object();
    r["v"] = 1;
    r["salt"] = salt.toBase64().toStdString();
    r["hash"] = key.toBase64().toStdString();
    r["iterations"] = iterations;
    return r;
}

} // namespace

TEST(PinHashTest, ShapeCheckReportsLengthBeforeDigits) {
    const QString length = QStringLiteral("PIN must be 4\u20138 digits");
    const QString numeric = QStringLiteral("PIN must be numeric");
    // "abc" breaks both rules and must report the length. "12a4" and " 1234" have four and five
    // characters, so they pass the length check and fail on the letter and the space.
    const struct {
        QString pin;
        QString error;
    } cases[] = {
        {QStringLiteral("1234"), {}},
        {QStringLiteral("12345678"), {}},
        {QStringLiteral("123"), length},
        {QStringLiteral("123456789"), length},
        {QString(), length},
        {QStringLiteral("abc"), length},
        {QStringLiteral("12a4"), numeric},
        {QStringLiteral(" 1234"), numeric},                    // not trimmed here
        {QStringLiteral("\u0661\u0662\u0663\u0664"), numeric}, // Arabic-Indic digits are not ASCII digits
    };
    for (const auto &c : cases)
        EXPECT_EQ(shapeError(c.pin), c.error) << c.pin.toStdString();
}

TEST(PinHashTest, EncodeWritesCompactRecordThatVerifiesTrimmed) {
    const QString record = runTask(PinHash::encode(QStringLiteral("  4821 ")));
    // The PIN was given with spaces around it, but the record is compact and holds none.
    EXPECT_FALSE(record.contains(QLatin1Char(' ')));
    const Json parsed = Json::parse(record.toStdString());
    // Collected in iteration order, so the comparison fixes the order of the fields too. It relies
    // on Json keeping insertion order; a sorted object would give hash, iterations, salt, v.
    std::vector<std::string> keys;
    for (auto it = parsed.begin(); it != parsed.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"v", "salt", "hash", "iterations"}));
    EXPECT_EQ(parsed["v"], 1);
    EXPECT_EQ(parsed["iterations"], 120000);
    // Base64 writes 4 characters for every 3 bytes begun: a 16-byte salt takes 6 groups, 24
    // characters, and a 32-byte key takes 11 groups, 44 characters.
    EXPECT_EQ(parsed["salt"].get<std::string>().size(), 24u);
    EXPECT_EQ(parsed["hash"].get<std::string>().size(), 44u);

    EXPECT_TRUE(runTask(PinHash::verify(QStringLiteral("4821"), record)));
    EXPECT_TRUE(runTask(PinHash::verify(QStringLiteral(" 4821  "), record)));
    EXPECT_FALSE(runTask(PinHash::verify(QStringLiteral("4822"), record)));
    EXPECT_FALSE(runTask(PinHash::verify(QStringLiteral("48"), record))); // wrong shape: false, no throw
}

TEST(PinHashTest, EncodingsOfOnePinDifferAndBothVerify) {
    const QString a = runTask(PinHash::encode(QStringLiteral("1111")));
    const QString b = runTask(PinHash::encode(QStringLiteral("1111")));
    const Json ja = Json::parse(a.toStdString());
    const Json jb = Json::parse(b.toStdString());
    // The salt is new for each encoding and changes the key with it. Two records therefore cannot
    // be compared to learn whether the PINs are equal; only verify can tell.
    EXPECT_NE(ja["salt"], jb["salt"]);
    EXPECT_NE(ja["hash"], jb["hash"]);
    EXPECT_TRUE(runTask(PinHash::verify(QStringLiteral("1111"), a)));
    EXPECT_TRUE(runTask(PinHash::verify(QStringLiteral("1111"), b)));
}

TEST(PinHashTest, EncodeRefusesWrongShape) {
    try {
        // Four characters with the spaces but two without. The length message shows that trimming
        // comes before the shape check; untrimmed, this would fail as not numeric.
        runTask(PinHash::encode(QStringLiteral(" 12 ")));
        FAIL() << "expected a shape error";
    } catch (const UserFacingError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("PIN must be 4\u20138 digits"));
    }
    EXPECT_THROW(runTask(PinHash::encode(QStringLiteral("12x45"))), UserFacingError);
}

TEST(PinHashTest, MalformedRecordsVerifyFalse) {
    const QByteArray salt(16, '\x07');
    const Json good = recordFor(QStringLiteral("2468"), salt, 120000);
    // Proves the starting record valid first. Otherwise the cases below could be false for a
    // reason they share rather than for the field they spoil.
    ASSERT_TRUE(runTask(PinHash::verify(QStringLiteral("2468"), recordText(good))));

    // Both helpers change a copy, so good stays intact and the changes do not add up from case to
    // case.
    auto with = [&](const char *key, const Json &value) {
        Json r = good;
        r[key] = value;
        return recordText(r);
    };
    auto without = [&](const char *key) {
        Json r = good;
        r.erase(key);
        return recordText(r);
    };
    // The correct key without its last byte: a matching beginning must not be enough.
    const QByteArray key31 =
        QByteArray::fromBase64(QByteArray::fromStdString(good["hash"].get<std::string>())).left(31);
    const QString cases[] = {
        QString(),
        QStringLiteral("not json"),
        QStringLiteral("[1,2]"),
        QStringLiteral("\"text\""),
        without("salt"),
        without("hash"),
        with("salt", 12),
        with("salt", "***not base64***"),
        with("hash", Json()),
        with("iterations", "120000"),
        with("hash", key31.toBase64().toStdString()),
        // Counts outside the accepted range are refused, even when they match.
        recordText(recordFor(QStringLiteral("2468"), salt, 1000)),
        with("iterations", 5'000'000),
    };
    // The result must be false and not an exception, so a damaged record acts like a wrong PIN for
    // the caller.
    for (const QString &record : cases)
        EXPECT_FALSE(runTask(PinHash::verify(QStringLiteral("2468"), record))) << record.toStdString();
}

TEST(PinHashTest, RecordWithoutIterationsUsesDefaultAndOwnCountIsHonoured) {
    const QByteArray salt = QByteArray::fromHex("00112233445566778899aabbccddeeff");
    Json noCount = recordFor(QStringLiteral("97531"), salt, 120000);
    // A missing count and a null one both stand for 120000, the count this key was derived with.
    noCount.erase("iterations");
    EXPECT_TRUE(runTask(PinHash::verify(QStringLiteral("97531"), recordText(noCount))));
    Json nullCount = noCount;
    nullCount["iterations"] = nullptr;
    EXPECT_TRUE(runTask(PinHash::verify(QStringLiteral("97531"), recordText(nullCount))));

    // Differs from the default on purpose: a verifier that ignored the field would derive with
    // 120000 and fail.
    Json other = recordFor(QStringLiteral("97531"), salt, 150000);
    // Cut off, this is 150000 and matches the key; rounded, it would be 150001 and give another
    // one.
    other["iterations"] = 150000.7; // truncated
    EXPECT_TRUE(runTask(PinHash::verify(QStringLiteral("97531"), recordText(other))));
}

TEST(PinHashTest, AgreesWithIndependentPbkdf2) {
    QString why;
    const QByteArray salt = QByteArray::fromHex("a1b2c3d4e5f60718293a4b5c6d7e8f90");
    // Passes the PIN, the salt in Base64 and the count. An empty result means the other
    // implementation gave no answer, with the reason in why.
    const std::optional<QString> theirs =
        kivo::test::runCryptoCheck({QStringLiteral("derive"), QStringLiteral("123456"),
                                    QString::fromLatin1(salt.toBase64()), QStringLiteral("120000")},
                                   &why);
    if (!theirs)
        GTEST_SKIP() << why.toStdString();
    const QByteArray ours = runTask(PinHash::derive(QStringLiteral("123456"), salt, 120000));
    EXPECT_EQ(QString::fromLatin1(ours.toBase64()), *theirs);

    // A record made by our encoder checks out with the other implementation...
    const QString record = runTask(PinHash::encode(QStringLiteral("80085")));
    const Json parsed = Json::parse(record.toStdString());
    const std::optional<QString> check = kivo::test::runCryptoCheck(
        {QStringLiteral("derive"), QStringLiteral("80085"),
         QString::fromStdString(parsed["salt"].get<std::string>()), QStringLiteral("120000")});
    // The first call has already worked, so an empty result from here on is a failure and not a
    // reason to skip.
    ASSERT_TRUE(check);
    EXPECT_EQ(*check, QString::fromStdString(parsed["hash"].get<std::string>()));

    // ...and a record made by the other implementation verifies here.
    const std::optional<QString> foreign =
        kivo::test::runCryptoCheck({QStringLiteral("pin-record"), QStringLiteral("0042")});
    ASSERT_TRUE(foreign);
    // The leading zeros count: read as a number this PIN would shrink to 42, too short to be
    // accepted.
    EXPECT_TRUE(runTask(PinHash::verify(QStringLiteral("0042"), *foreign)));
    EXPECT_FALSE(runTask(PinHash::verify(QStringLiteral("0043"), *foreign)));
}
