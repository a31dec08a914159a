/*
 * Turns a list of sources into an export document and back, with their secrets omitted, in plain
 * text or sealed under a passphrase. create() gathers the secrets into one map and encrypts it,
 * and toJson() strips them from each source unless the mode is plaintext. Reading goes through
 * tryDecode() and tryFromJson(), which leave sealed secrets closed; materialize() then decrypts
 * them and puts them back into the sources. Both directions name a secret with secretKeyOf(), so
 * the two must stay in step.
 */
#include "services/storage/sources_export.h"

#include "core/json_answer.h"
#include "models/source_secrets.h"
#include "services/storage/crypto_primitives.h"
#include "services/storage/pin_hash.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace kivo {

namespace {

// Keeps each key once: a repeated key gets the later value but stays at its first position. Two
// sources with the same id therefore share one entry per field, holding the last value.
void putSecret(StringMap &map, const QString &key, const QString &value) {
    for (auto &entry : map) {
        if (entry.first == key) {
            entry.second = value;
            return;
        }
    }
    map.append({key, value});
}

// The password under the source's id, the Plex account token under
// "<id>::plexAccount", every other secret field under "<id>::<field>".
QString secretKeyOf(const QString &id, const QString &field) {
    // These keys are written inside the sealed payload and looked up again by materialize().
    // Changing a form would leave that field unfilled for files exported before. For id "a", the
    // password is under "a" and a field "token" would be under "a::token".
    if (field == QLatin1String("password"))
        return id;
    if (field == QLatin1String("plexAccountToken"))
        return id + SourcesExportSecrets::kPlexAccountSuffix;
    return id + QStringLiteral("::") + field;
}

StringMap secretsOf(const QList<IptvSource> &sources) {
    StringMap map;
    for (const IptvSource &s : sources) {
        const Json source = s.toJson();
        // get<std::string>() throws on anything but text, so this relies on sourceSecretKeys()
        // naming only fields that hold strings.
        for (const QString &field : sourceSecretKeys(source))
            putSecret(map, secretKeyOf(s.id, field),
                      QString::fromStdString(source[field.toStdString()].get<std::string>()));
    }
    return map;
}

// Used for both export and import, so " abc " at export opens with "abc" later. A passphrase of
// blanks alone counts as none. encrypt() and decrypt() themselves do not trim.
std::optional<QString> trimmedPassphrase(const std::optional<QString> &passphrase) {
    if (!passphrase)
        return std::nullopt;
    const QString t = passphrase->trimmed();
    return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
}

// An absent member and one that is not text both give nullopt, which makes tryFromJson() refuse
// the whole secrets block.
std::optional<QByteArray> base64Field(const Json &json, const char *name) {
    const auto it = json.find(name);
    if (it == json.end() || !it->is_string())
        return std::nullopt;
    return decodeBase64Strict(QString::fromStdString(it->get<std::string>()));
}

std::string base64Text(const QByteArray &bytes) {
    return bytes.toBase64().toStdString();
}

} // namespace

// ---- sealed secrets ------------------------------------------------------------

QCoro::Task<SourcesExportSecrets> SourcesExportSecrets::encrypt(StringMap secrets, QString passphrase) {
    SourcesExportSecrets sealed;
    // Salt and nonce are new for each export, so the same passphrase and secrets give a different
    // key and payload. Both are stored with the iteration count, because decrypt() needs them to
    // derive the key again.
    sealed.salt = secureRandomBytes(PinHash::kSaltBytes);
    sealed.iterations = PinHash::kIterations;
    auto step1 = PinHash::derive(passphrase, sealed.salt, sealed.iterations);
    const QByteArray key = co_await step1;
    Json object = Json::object();
    for (const auto &entry : std::as_const(secrets))
        object[entry.first.toStdString()] = entry.second.toStdString();
    sealed.nonce = secureRandomBytes(kAesGcmNonceBytes);
    sealed.ciphertext = aesGcmSeal(key, sealed.nonce, QByteArray::fromStdString(object.dump()));
    co_return sealed;
}

QCoro::Task<StringMap> SourcesExportSecrets::decrypt(QString passphrase) const {
    // The coroutine suspends while the key is derived, and the object may be gone by then; the
    // copy lives in the coroutine's own frame.
    const SourcesExportSecrets self = *this;
    // Checked before deriving, so an iteration count outside the accepted range costs no work.
    if (self.kdf != kKdf || !PinHash::acceptsIterations(self.iterations))
        throw SourcesExportPassphraseException(QStringLiteral("Unsupported KDF"));
    // The ciphertext ends in the GCM tag, and the sealed JSON is at least "{}", so a payload no
    // longer than the tag holds no secrets.
    if (self.ciphertext.size() <= kAesGcmTagBytes)
        throw SourcesExportPassphraseException(QStringLiteral("Invalid secrets payload"));
    QByteArray key;
    try {
        auto step2 = PinHash::derive(passphrase, self.salt, self.iterations);
        key = co_await step2;
    } catch (const std::exception &) {
        throw SourcesExportPassphraseException(QStringLiteral("Wrong passphrase"));
    }
    // GCM checks the tag, so a wrong key and altered bytes both give no plaintext. The two cannot
    // be told apart and are reported alike.
    const std::optional<QByteArray> plain = aesGcmOpen(key, self.nonce, self.ciphertext);
    if (!plain)
        throw SourcesExportPassphraseException(QStringLiteral("Wrong passphrase"));
    Json object;
    try {
        // fromUtf8() replaces invalid bytes instead of failing, so converting back reveals them: a
        // lone byte FF returns as EF BF BD, and the comparison fails.
        const QString text = QString::fromUtf8(*plain);
        if (text.toUtf8() != *plain)
            throw std::runtime_error("not UTF-8");
        object = json::parseAnswer(*plain);
    } catch (const std::exception &) {
        throw SourcesExportPassphraseException(QStringLiteral("Wrong passphrase"));
    }
    if (!object.is_object())
        throw SourcesExportPassphraseException(QStringLiteral("Invalid secrets payload"));
    StringMap map;
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.value().is_string())
            putSecret(map, QString::fromStdString(it.key()),
                      QString::fromStdString(it.value().get<std::string>()));
    }
    co_return map;
}

std::optional<SourcesExportSecrets> SourcesExportSecrets::tryFromJson(const Json &json) {
    if (!json.is_object())
        return std::nullopt;
    SourcesExportSecrets s;
    const std::optional<QByteArray> salt = base64Field(json, "salt");
    const std::optional<QByteArray> nonce = base64Field(json, "nonce");
    const std::optional<QByteArray> cipher = base64Field(json, "ciphertext");
    if (!salt || !nonce || !cipher)
        return std::nullopt;
    s.salt = *salt;
    s.nonce = *nonce;
    s.ciphertext = *cipher;
    // "kdf" and "iterations" may be absent and then keep the struct's defaults, but a wrong type
    // refuses the block. An unknown kdf name is accepted here and refused by decrypt().
    if (const auto it = json.find("kdf"); it != json.end()) {
        if (!it->is_string())
            return std::nullopt;
        s.kdf = QString::fromStdString(it->get<std::string>());
    }
    if (const auto it = json.find("iterations"); it != json.end()) {
        if (!it->is_number())
            return std::nullopt;
        // The range is tested on the double, before the cast, because converting a double that
        // does not fit an int is undefined. A fraction is dropped first, so 1000.9 is judged as
        // 1000.
        const double count = std::trunc(it->get<double>());
        if (!PinHash::acceptsIterations(count))
            return std::nullopt;
        s.iterations = int(count);
    }
    return s;
}

Json SourcesExportSecrets::toJson() const {
    Json j = Json::object();
    j["kdf"] = kdf.toStdString();
    j["iterations"] = iterations;
    j["salt"] = base64Text(salt);
    j["nonce"] = base64Text(nonce);
    j["ciphertext"] = base64Text(ciphertext);
    return j;
}

// ---- document ------------------------------------------------------------------

QCoro::Task<SourcesExportDocument> SourcesExportDocument::create(std::optional<QString> passphrase,
                                                                 SourcesSecretsMode mode,
                                                                 QList<IptvSource> sources,
                                                                 const Clock &clock) {
    SourcesExportDocument doc;
    // `clock` is a reference, so it is read here, before the coroutine can suspend.
    doc.exportedAt = DateTime::nowUtc(clock);
    doc.sources = sources;
    doc.secretsMode = mode;
    if (mode == SourcesSecretsMode::encrypted) {
        const StringMap secrets = secretsOf(sources);
        if (secrets.isEmpty()) {
            // With nothing to seal no passphrase is asked for, and the mode must change:
            // tryFromJson() refuses an encrypted document that has no secrets block.
            doc.secretsMode = SourcesSecretsMode::omitted;
        } else {
            const std::optional<QString> pass = trimmedPassphrase(passphrase);
            // Thrown rather than exporting without the secrets, so the caller learns that they
            // would be missing.
            if (!pass)
                throw UserFacingError(QStringLiteral("Passphrase required to encrypt source secrets"));
            auto step3 = SourcesExportSecrets::encrypt(secrets, *pass);
            doc.secrets = co_await step3;
        }
    }
    co_return doc;
}

Json SourcesExportDocument::toJson() const {
    Json j = Json::object();
    j["schema"] = schema;
    j["kind"] = kKind.toStdString();
    j["exportedAt"] = exportedAt.toUtc().toIso().toStdString();
    j["secretsMode"] = std::string(kSourcesSecretsModeNames.stdName(secretsMode));
    Json list = Json::array();
    for (const IptvSource &s : sources) {
        Json source = s.toJson();
        // The document still holds the sources with their secrets, even in encrypted mode; this is
        // where they are kept out of the output. Secret fields still present as null are erased
        // too. The inner loop runs over the field names, so erasing from `source` does not disturb
        // it.
        if (secretsMode != SourcesSecretsMode::plaintext) {
            source = withoutSourceSecrets(source);
            for (const QString &field : sourceSecretFieldNames())
                if (const auto it = source.find(field.toStdString()); it != source.end() && it->is_null())
                    source.erase(it);
        }
        list.push_back(std::move(source));
    }
    j["sources"] = std::move(list);
    if (secrets)
        j["secrets"] = secrets->toJson();
    return j;
}

QString SourcesExportDocument::encode() const {
    // Two-space indent. The replace handler puts U+FFFD in place of invalid UTF-8, where the
    // default would throw.
    return QString::fromStdString(toJson().dump(2, ' ', false, Json::error_handler_t::replace));
}

std::optional<SourcesExportDocument> SourcesExportDocument::tryDecode(const QString &text) {
    // tryFromJson() and the parser may throw; here both kinds of failure become nullopt.
    try {
        const Json json = json::parseAnswer(text);
        if (!json.is_object())
            return std::nullopt;
        return tryFromJson(json);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// Refuses in two ways, which direct callers must handle: nullopt for another kind, a newer schema
// or a missing part, and DecodeError when "schema", "exportedAt" or "secretsMode" has the wrong
// type.
std::optional<SourcesExportDocument> SourcesExportDocument::tryFromJson(const Json &json) {
    if (!json.is_object())
        return std::nullopt;
    const auto kind = json.find("kind");
    if (kind == json.end() || !kind->is_string() || kind->get<std::string>() != kKind.toStdString())
        return std::nullopt;

    SourcesExportDocument doc;
    if (const auto it = json.find("schema"); it != json.end()) {
        if (!it->is_number())
            throw DecodeError(QStringLiteral("schema is not a number"));
        // Fractions are dropped before the test, so 1.9 passes as 1 while 2 is refused as too new.
        const double schema = std::trunc(it->get<double>());
        if (schema > 1)
            return std::nullopt;
        // The test above bounds the value from above and this one from below, so the cast to int
        // fits: -5e12 becomes -1'000'000'000.
        doc.schema = schema < -1e9 ? -1'000'000'000 : int(schema);
    }
    QString exportedAt;
    if (const auto it = json.find("exportedAt"); it != json.end()) {
        if (!it->is_string())
            throw DecodeError(QStringLiteral("exportedAt is not text"));
        exportedAt = QString::fromStdString(it->get<std::string>());
    }
    const std::optional<DateTime> at = DateTime::parseIso(exportedAt);
    if (!at)
        return std::nullopt;
    doc.exportedAt = at->toUtc();
    if (const auto it = json.find("secretsMode"); it != json.end()) {
        if (!it->is_string())
            throw DecodeError(QStringLiteral("secretsMode is not text"));
        // An unknown mode name is read as omitted, and materialize() then returns the sources as
        // they stand, even if a secrets block is there.
        doc.secretsMode = kSourcesSecretsModeNames.fromName(QString::fromStdString(it->get<std::string>()),
                                                            SourcesSecretsMode::omitted);
    }
    const auto sources = json.find("sources");
    if (sources == json.end() || !sources->is_array())
        return std::nullopt;
    for (const Json &element : *sources) {
        if (!element.is_object())
            continue;
        try {
            if (std::optional<IptvSource> source = IptvSource::tryFromJson(element))
                doc.sources.append(std::move(*source));
        } catch (const DecodeError &) {
            // A source that cannot be read is left out.
        }
    }
    // A malformed block gives nullopt here, which refuses the document only when the mode is
    // encrypted.
    if (const auto it = json.find("secrets"); it != json.end() && it->is_object())
        doc.secrets = SourcesExportSecrets::tryFromJson(*it);
    if (doc.secretsMode == SourcesSecretsMode::encrypted && !doc.secrets)
        return std::nullopt;
    return doc;
}

QCoro::Task<QList<IptvSource>> SourcesExportDocument::materialize(std::optional<QString> passphrase) const {
    const SourcesExportDocument self = *this;
    // Only encrypted documents need the passphrase; for the other modes it is ignored.
    if (self.secretsMode != SourcesSecretsMode::encrypted || !self.secrets)
        co_return self.sources;
    const std::optional<QString> pass = trimmedPassphrase(passphrase);
    if (!pass)
        throw SourcesExportPassphraseException(QStringLiteral("Passphrase required"));
    auto step4 = self.secrets->decrypt(*pass);
    const StringMap map = co_await step4;
    QList<IptvSource> out = self.sources;
    for (IptvSource &s : out) {
        Json source = s.toJson();
        bool filled = false;
        // Goes through every known secret field, not those in `source`, because the export has
        // stripped them from it.
        for (const QString &field : sourceSecretFieldNames()) {
            // A missing or empty value leaves the field as exported, so a source without stored
            // secrets goes through unchanged.
            if (const QString *value = stringMapValue(map, secretKeyOf(s.id, field));
                value && !value->isEmpty()) {
                source[field.toStdString()] = value->toStdString();
                filled = true;
            }
        }
        if (!filled)
            continue;
        try {
            // The source is rebuilt from its JSON, so filled-in values pass the same decoding as
            // an imported source. If that gives nothing, `s` keeps its exported form.
            if (std::optional<IptvSource> opened = IptvSource::tryFromJson(source))
                s = std::move(*opened);
        } catch (const DecodeError &) {
            // A source whose secrets do not fit keeps the form it was exported in.
        }
    }
    co_return out;
}

} // namespace kivo
