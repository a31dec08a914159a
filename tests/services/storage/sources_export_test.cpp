#include "services/storage/sources_export.h"

#include "crypto_check.h"
#include "support/run_task.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kivo;
using kivo::test::runTask;

namespace {

const DateTime kCreated = DateTime::fromMsSinceEpoch(1'650'000'000'000);

IptvSource source(const QString &id, std::optional<QString> password,
                  std::optional<QString> plexToken = std::nullopt) {
    IptvSource s(id, QStringLiteral("Source ") + id,
                 plexToken ? IptvSourceType::plex : IptvSourceType::xtream, kCreated);
    s.serverUrl = QStringLiteral("http://panel.example/") + id;
    s.username = QStringLiteral("user");
    s.password = std::move(password);
    s.plexAccountToken = std::move(plexToken);
    return s;
}

QList<IptvSource> withSecrets() {
    return {source(QStringLiteral("s1"), QStringLiteral("secret-one")),
            source(QStringLiteral("s2"), std::nullopt),
            source(QStringLiteral("p1"), QStringLiteral("server-token"), QStringLiteral("account-token"))};
}

QString message(const std::function<void()> &f) {
    try {
        f();
    } catch (const UserFacingError &e) {
        return e.message();
    }
    return {};
}

bool anySourceHas(const Json &doc, const char *key) {
    for (const Json &s : doc["sources"])
        if (s.contains(key))
            return true;
    return false;
}

Json documentJson(const char *mode = "omitted") {
    Json j = Json::object();
    j["schema"] = 1;
    j["kind"] = "kivo-sources";
    j["exportedAt"] = "2024-05-06T07:08:09.123Z";
    j["secretsMode"] = mode;
    j["sources"] = Json::array({source(QStringLiteral("s1"), std::nullopt).toJson()});
    return j;
}

} // namespace

TEST(SourcesExportTest, ModesAndWhatTheJsonCarries) {
    ManualClock clock;
    const SourcesExportDocument plain = runTask(
        SourcesExportDocument::create(std::nullopt, SourcesSecretsMode::plaintext, withSecrets(), clock));
    const Json pj = plain.toJson();
    EXPECT_EQ(pj["secretsMode"], "plaintext");
    EXPECT_EQ(pj["sources"][0]["password"], "secret-one");
    EXPECT_EQ(pj["sources"][2]["plexAccountToken"], "account-token");
    EXPECT_FALSE(pj.contains("secrets"));
    std::vector<std::string> keys;
    for (auto it = pj.begin(); it != pj.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"schema", "kind", "exportedAt", "secretsMode", "sources"}));
    EXPECT_EQ(pj["exportedAt"], DateTime::nowUtc(clock).toIso().toStdString());
    EXPECT_TRUE(pj["exportedAt"].get<std::string>().ends_with("Z"));

    const SourcesExportDocument omitted = runTask(
        SourcesExportDocument::create(std::nullopt, SourcesSecretsMode::omitted, withSecrets(), clock));
    EXPECT_FALSE(anySourceHas(omitted.toJson(), "password"));
    EXPECT_FALSE(anySourceHas(omitted.toJson(), "plexAccountToken"));
    EXPECT_EQ(omitted.sources[0].password, QStringLiteral("secret-one")); // kept in memory

    const SourcesExportDocument sealed = runTask(SourcesExportDocument::create(
        QStringLiteral(" pass phrase "), SourcesSecretsMode::encrypted, withSecrets(), clock));
    const Json sj = sealed.toJson();
    EXPECT_EQ(sj["secretsMode"], "encrypted");
    EXPECT_FALSE(anySourceHas(sj, "password"));
    EXPECT_FALSE(anySourceHas(sj, "plexAccountToken"));
    EXPECT_EQ(sj["secrets"]["kdf"], "pbkdf2-hmac-sha256");
    EXPECT_EQ(sj["secrets"]["iterations"], 120000);
    EXPECT_FALSE(sealed.encode().contains(QStringLiteral("secret-one")));
    EXPECT_TRUE(sealed.encode().contains(QStringLiteral("\n  \"kind\": \"kivo-sources\"")));

    // Nothing to seal: omitted, no passphrase needed.
    const SourcesExportDocument nothing = runTask(SourcesExportDocument::create(
        std::nullopt, SourcesSecretsMode::encrypted, {source(QStringLiteral("s2"), QString())}, clock));
    EXPECT_EQ(nothing.toJson()["secretsMode"], "omitted");
    EXPECT_FALSE(nothing.toJson().contains("secrets"));

    for (const std::optional<QString> &blank :
         {std::optional<QString>(), std::optional<QString>(QStringLiteral("  "))}) {
        EXPECT_EQ(message([&] {
                      runTask(SourcesExportDocument::create(blank, SourcesSecretsMode::encrypted,
                                                            withSecrets(), clock));
                  }),
                  QStringLiteral("Passphrase required to encrypt source secrets"));
    }
}

TEST(SourcesExportTest, RoundTripPutsSecretsBack) {
    const SourcesExportDocument sealed = runTask(SourcesExportDocument::create(
        QStringLiteral("correct horse"), SourcesSecretsMode::encrypted, withSecrets()));
    const std::optional<SourcesExportDocument> read = SourcesExportDocument::tryDecode(sealed.encode());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->secretsMode, SourcesSecretsMode::encrypted);
    EXPECT_FALSE(read->sources[0].password);

    const QList<IptvSource> back = runTask(read->materialize(QStringLiteral("  correct horse ")));
    ASSERT_EQ(back.size(), 3);
    EXPECT_EQ(back[0].password, QStringLiteral("secret-one"));
    EXPECT_FALSE(back[1].password);
    EXPECT_EQ(back[2].password, QStringLiteral("server-token"));
    EXPECT_EQ(back[2].plexAccountToken, QStringLiteral("account-token"));

    EXPECT_EQ(message([&] { runTask(read->materialize(QStringLiteral("wrong horse"))); }),
              QStringLiteral("Wrong passphrase"));
    EXPECT_EQ(message([&] { runTask(read->materialize(std::nullopt)); }),
              QStringLiteral("Passphrase required"));
    EXPECT_THROW(runTask(read->materialize(QStringLiteral("  "))), SourcesExportPassphraseException);

    // Plaintext and omitted documents give their sources as they are.
    const SourcesExportDocument plain =
        runTask(SourcesExportDocument::create(std::nullopt, SourcesSecretsMode::plaintext, withSecrets()));
    const QList<IptvSource> plainBack =
        runTask(SourcesExportDocument::tryDecode(plain.encode())->materialize(std::nullopt));
    EXPECT_EQ(plainBack[0].password, QStringLiteral("secret-one"));
}

// Every field profile sync treats as a secret, on every kind of source that
// holds one.
TEST(SourcesExportTest, NoSecretInEitherModeAndSealedOnesComeBack) {
    IptvSource m3u(QStringLiteral("m1"), QStringLiteral("Playlist"), IptvSourceType::m3u, kCreated);
    m3u.playlistUrl =
        QStringLiteral("http://alice:userinfo-pw@lists.example/get.php?username=alice&password=m3u-pw"
                       "&type=m3u_plus&token=tok-123");
    m3u.epgUrl = QStringLiteral("http://lists.example/xmltv.php?username=alice&password=guide-pw");
    IptvSource stalker(QStringLiteral("st1"), QStringLiteral("Portal"), IptvSourceType::stalker, kCreated);
    stalker.serverUrl = QStringLiteral("http://portal.example/c/");
    stalker.username = QStringLiteral("00:1A:79:AB:CD:EF");
    IptvSource xtream = source(QStringLiteral("x1"), QStringLiteral("xtream-pw"));
    xtream.alternateServerUrl = QStringLiteral("http://backup.example/?api_key=alt-key");
    const IptvSource plex =
        source(QStringLiteral("p1"), QStringLiteral("server-token"), QStringLiteral("account-token"));
    const QList<IptvSource> sources{m3u, stalker, xtream, plex};
    const QStringList secrets{
        QStringLiteral("userinfo-pw"), QStringLiteral("m3u-pw"),       QStringLiteral("tok-123"),
        QStringLiteral("guide-pw"),    QStringLiteral("1A:79:AB"),     QStringLiteral("xtream-pw"),
        QStringLiteral("alt-key"),     QStringLiteral("server-token"), QStringLiteral("account-token")};

    for (const SourcesSecretsMode mode : {SourcesSecretsMode::omitted, SourcesSecretsMode::encrypted}) {
        const SourcesExportDocument doc =
            runTask(SourcesExportDocument::create(QStringLiteral("pass phrase"), mode, sources));
        const QString text = doc.encode();
        for (const QString &secret : secrets)
            EXPECT_FALSE(text.contains(secret, Qt::CaseInsensitive))
                << kSourcesSecretsModeNames.stdName(mode) << " holds " << secret.toStdString();
        // The addresses stay readable, their credentials masked.
        const std::optional<SourcesExportDocument> read = SourcesExportDocument::tryDecode(text);
        ASSERT_TRUE(read);
        ASSERT_EQ(read->sources.size(), 4);
        EXPECT_TRUE(
            read->sources[0].playlistUrl->startsWith(QStringLiteral("http://***:***@lists.example/get.php?")))
            << read->sources[0].playlistUrl->toStdString();
        EXPECT_FALSE(read->sources[1].username);
        EXPECT_EQ(read->sources[1].serverUrl, stalker.serverUrl);
    }

    // Sealed, everything comes back as it was, through the import's reading.
    const SourcesExportDocument sealed = runTask(
        SourcesExportDocument::create(QStringLiteral("pass phrase"), SourcesSecretsMode::encrypted, sources));
    const std::optional<SourcesExportDocument> read = SourcesExportDocument::tryDecode(sealed.encode());
    ASSERT_TRUE(read);
    const QList<IptvSource> back = runTask(read->materialize(QStringLiteral("pass phrase")));
    ASSERT_EQ(back.size(), sources.size());
    for (qsizetype i = 0; i < sources.size(); ++i)
        EXPECT_EQ(back[i].toJson(), sources[i].toJson()) << i;
}

TEST(SourcesExportTest, TamperingFailsAsWrongPassphrase) {
    const SourcesExportDocument sealed = runTask(
        SourcesExportDocument::create(QStringLiteral("pw"), SourcesSecretsMode::encrypted, withSecrets()));
    ASSERT_TRUE(sealed.secrets);
    auto flipped = [](QByteArray bytes, int at) {
        bytes[at] = char(bytes[at] ^ 0x01);
        return bytes;
    };
    const SourcesExportSecrets &s = *sealed.secrets;
    std::vector<SourcesExportSecrets> variants(4, s);
    variants[0].ciphertext = flipped(s.ciphertext, 0);
    variants[1].ciphertext = flipped(s.ciphertext, int(s.ciphertext.size()) - 1); // the tag
    variants[2].nonce = flipped(s.nonce, 3);
    variants[3].salt = flipped(s.salt, 5);
    for (const SourcesExportSecrets &v : variants)
        EXPECT_EQ(message([&] { runTask(v.decrypt(QStringLiteral("pw"))); }),
                  QStringLiteral("Wrong passphrase"));

    SourcesExportSecrets shortPayload = s;
    shortPayload.ciphertext = s.ciphertext.right(16);
    EXPECT_EQ(message([&] { runTask(shortPayload.decrypt(QStringLiteral("pw"))); }),
              QStringLiteral("Invalid secrets payload"));
    SourcesExportSecrets otherKdf = s;
    otherKdf.kdf = QStringLiteral("scrypt");
    EXPECT_EQ(message([&] { runTask(otherKdf.decrypt(QStringLiteral("pw"))); }),
              QStringLiteral("Unsupported KDF"));
}

TEST(SourcesExportTest, LenientReading) {
    EXPECT_TRUE(SourcesExportDocument::tryFromJson(documentJson()));
    auto with = [](const char *key, const Json &value) {
        Json j = documentJson();
        j[key] = value;
        return j;
    };
    auto without = [](const char *key) {
        Json j = documentJson();
        j.erase(key);
        return j;
    };
    const Json refused[] = {
        with("kind", "other"), without("kind"),
        with("schema", 2),     with("exportedAt", "yesterday"),
        without("exportedAt"), with("sources", Json::object()),
        without("sources"),    with("secretsMode", "encrypted"), // no secrets
    };
    for (const Json &j : refused)
        EXPECT_FALSE(SourcesExportDocument::tryFromJson(j)) << j.dump();

    const std::optional<SourcesExportDocument> oldSchema =
        SourcesExportDocument::tryFromJson(with("schema", 0));
    ASSERT_TRUE(oldSchema);
    EXPECT_EQ(oldSchema->schema, 0);
    EXPECT_EQ(SourcesExportDocument::tryFromJson(without("schema"))->schema, 1);
    EXPECT_EQ(SourcesExportDocument::tryFromJson(with("secretsMode", "sealed"))->secretsMode,
              SourcesSecretsMode::omitted);

    Json mixed = documentJson();
    mixed["sources"].push_back(7);
    mixed["sources"].push_back(Json{{"id", "x"}, {"type", "nonsense"}});
    mixed["sources"].push_back(Json{{"id", 5}, {"type", "m3u"}});
    EXPECT_EQ(SourcesExportDocument::tryFromJson(mixed)->sources.size(), 1);

    // Members of the wrong kind are type failures; tryDecode turns them into nothing.
    EXPECT_THROW(SourcesExportDocument::tryFromJson(with("schema", "1")), DecodeError);
    EXPECT_THROW(SourcesExportDocument::tryFromJson(with("secretsMode", 3)), DecodeError);
    EXPECT_FALSE(SourcesExportDocument::tryDecode(QString::fromStdString(with("exportedAt", 5).dump())));
    EXPECT_FALSE(SourcesExportDocument::tryDecode(QStringLiteral("[1]")));
    EXPECT_FALSE(SourcesExportDocument::tryDecode(QStringLiteral("{")));
}

TEST(SourcesExportTest, SealedSecretsReading) {
    const Json good = {{"salt", "AAAAAAAAAAAAAAAAAAAAAA=="},
                       {"nonce", "AAAAAAAAAAAAAAAA"},
                       {"ciphertext", "AAAAAAAAAAAAAAAAAAAAAAA="}};
    const std::optional<SourcesExportSecrets> read = SourcesExportSecrets::tryFromJson(good);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->kdf, QStringLiteral("pbkdf2-hmac-sha256"));
    EXPECT_EQ(read->iterations, 120000);
    auto with = [&](const char *key, const Json &value) {
        Json j = good;
        j[key] = value;
        return j;
    };
    const Json refused[] = {
        with("salt", 1),
        with("nonce", "@@@"),
        Json{{"salt", "AAAA"}, {"nonce", "AAAA"}},
        with("kdf", 3),
        with("iterations", "many"),
        // Iteration counts outside the accepted range are refused.
        with("iterations", 1),
        with("iterations", 50'000'000),
    };
    for (const Json &j : refused)
        EXPECT_FALSE(SourcesExportSecrets::tryFromJson(j)) << j.dump();
    Json sealedDoc = documentJson("encrypted");
    sealedDoc["secrets"] = with("iterations", 1);
    EXPECT_FALSE(SourcesExportDocument::tryFromJson(sealedDoc));
}

TEST(SourcesExportTest, SealedSecretsAgreeWithIndependentAesGcm) {
    const SourcesExportDocument sealed = runTask(SourcesExportDocument::create(
        QStringLiteral("open sesame"), SourcesSecretsMode::encrypted, withSecrets()));
    QString why;
    const std::optional<QString> plain =
        kivo::test::runCryptoCheck({QStringLiteral("open"), QStringLiteral("open sesame"),
                                    QString::fromStdString(sealed.secrets->toJson().dump())},
                                   &why);
    if (!plain)
        GTEST_SKIP() << why.toStdString();
    const Json map = Json::parse(plain->toStdString());
    EXPECT_EQ(map["s1"], "secret-one");
    EXPECT_EQ(map["p1"], "server-token");
    EXPECT_EQ(map["p1::plexAccount"], "account-token");
    EXPECT_FALSE(map.contains("s2"));

    // A document sealed elsewhere opens here.
    const std::optional<QString> foreign =
        kivo::test::runCryptoCheck({QStringLiteral("seal"), QStringLiteral("elsewhere"),
                                    QStringLiteral(R"({"s1":"from-python","n":3})")});
    ASSERT_TRUE(foreign);
    Json doc = documentJson("encrypted");
    doc["secrets"] = Json::parse(foreign->toStdString());
    const std::optional<SourcesExportDocument> read = SourcesExportDocument::tryFromJson(doc);
    ASSERT_TRUE(read);
    EXPECT_EQ(runTask(read->materialize(QStringLiteral("elsewhere")))[0].password,
              QStringLiteral("from-python"));
    EXPECT_EQ(message([&] { runTask(read->materialize(QStringLiteral("elsewhere!"))); }),
              QStringLiteral("Wrong passphrase"));
}
