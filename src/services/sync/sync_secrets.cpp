/*
 * Moves secrets out of the document before it is uploaded and back into the snapshot after it is
 * downloaded. In a run, open comes first: it derives the key from the document's own parameters,
 * unseals each source and the proxy settings, and falls back to local values. sealedDocument then
 * hides the secrets again and, with a passphrase, seals them. The two share m_key and m_blobs:
 * blobs that opened are remembered by plaintext, so secrets that did not change go back out as the
 * same bytes. The blobs in m_blobs must always belong to the key that will seal next.
 */
#include "services/sync/sync_secrets.h"

#include "models/iptv_source.h"
#include "models/proxy_settings.h"
#include "models/source_secrets.h"
#include "services/storage/crypto_primitives.h"
#include "services/storage/pin_hash.h"

#include <nlohmann/json.hpp>

namespace kivo {

namespace {

const QString kSources = QStringLiteral("sources");
const QString kProxy = QStringLiteral("proxySettings");
const char *const kKdfName = "pbkdf2-hmac-sha256";

// A missing key and a value that is not a string both read as empty. JSON that is not an object
// does too, because find then returns end().
QString textOf(const Json &object, const char *key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// The record's own JSON form, so that equal sources give equal text on every device.
Json canonicalSource(const Json &source) {
    // A source that does not parse is passed on as it came, so it is neither dropped nor able to
    // stop the sync.
    try {
        if (const std::optional<IptvSource> s = IptvSource::tryFromJson(source))
            return s->toJson();
    } catch (const std::exception &) {
    }
    return source;
}

Json canonicalProxy(const Json &proxy) {
    try {
        return ProxySettings::fromJson(proxy).toJson();
    } catch (const std::exception &) {
        return proxy;
    }
}

// Follows sections, the name and data, and gives null when a step is missing or a container is not
// an object. The pointer refers into the document, so it lasts only while that part is unchanged.
const Json *sectionData(const Json &document, const QString &name) {
    const auto sections = document.find("sections");
    if (sections == document.end() || !sections->is_object())
        return nullptr;
    const auto section = sections->find(name.toStdString());
    if (section == sections->end() || !section->is_object())
        return nullptr;
    const auto data = section->find("data");
    return data == section->end() ? nullptr : &*data;
}

// The cast is valid because the caller's document is itself not const; it only reuses the lookup
// above.
Json *mutableSectionData(Json &document, const QString &name) {
    return const_cast<Json *>(sectionData(document, name));
}

// Keeps the section's stamp, so restoring secrets does not make the section look newer. Does
// nothing when the section is absent, and relies on each name occurring once, because the data is
// moved into the match.
void replaceSection(ProfileSnapshot &snapshot, const QString &name, Json data) {
    for (auto &[n, s] : snapshot.sections)
        if (n == name)
            s = SnapshotSection::of(s.updatedAt, std::move(data));
}

} // namespace

SyncSecretSealer::SyncSecretSealer(std::optional<QString> passphrase) {
    // Trimmed once here, so " abc " and "abc" derive the same key for the same salt and
    // iterations.
    if (passphrase && !passphrase->trimmed().isEmpty())
        m_passphrase = passphrase->trimmed();
}

bool SyncSecretSealer::holdsClearSecret(const Json &data, const QString &sectionName) {
    if (sectionName == kProxy)
        return data.is_object() && !textOf(data, "password").isEmpty();
    if (sectionName != kSources || !data.is_array())
        return false;
    // One entry alone is no secret: the object also carries the source's id, which open compares.
    for (const Json &source : data)
        if (source.is_object() && sourceSecrets(source).size() > 1)
            return true;
    return false;
}

// Derives a key with a new random salt only when open did not adopt the document's key. Needs a
// passphrase, so callers test for one first.
const SyncSecretSealer::Key &SyncSecretSealer::sealingKey() {
    if (!m_key) {
        Key key;
        key.salt = secureRandomBytes(PinHash::kSaltBytes);
        key.iterations = PinHash::kIterations;
        key.bytes = pbkdf2HmacSha256(m_passphrase->toUtf8(), key.salt, key.iterations);
        m_key = std::move(key);
        // Blobs made under another key could not be opened with the parameters written beside this
        // one.
        m_blobs.clear();
    }
    return *m_key;
}

Json SyncSecretSealer::seal(const Json &plain) {
    const QString text = compactJson(plain);
    // A hit returns the earlier blob unchanged. Sealing again would draw a new nonce and so change
    // the document although no secret did.
    if (const auto it = m_blobs.constFind(text); it != m_blobs.constEnd())
        return *it;
    const Key &key = sealingKey();
    // AES-GCM must not use a nonce twice under one key, so each new blob draws its own.
    const QByteArray nonce = secureRandomBytes(kAesGcmNonceBytes);
    Json blob = Json::object();
    blob["nonce"] = nonce.toBase64().toStdString();
    blob["ciphertext"] = aesGcmSeal(key.bytes, nonce, text.toUtf8()).toBase64().toStdString();
    m_blobs.insert(text, blob);
    return blob;
}

std::optional<Json> SyncSecretSealer::unseal(const Json &blob, const Key &key) {
    if (!blob.is_object())
        return std::nullopt;
    const std::optional<QByteArray> nonce = decodeBase64Strict(textOf(blob, "nonce"));
    const std::optional<QByteArray> cipher = decodeBase64Strict(textOf(blob, "ciphertext"));
    if (!nonce || !cipher || nonce->size() != kAesGcmNonceBytes)
        return std::nullopt;
    const std::optional<QByteArray> plain = aesGcmOpen(key.bytes, *nonce, *cipher);
    if (!plain)
        return std::nullopt;
    // Parsing without exceptions yields a discarded value for malformed text, which the object
    // test below turns into none.
    Json value = Json::parse(plain->toStdString(), nullptr, false);
    if (!value.is_object())
        return std::nullopt;
    // Keyed by the compact form written anew, because seal looks blobs up by that form, whatever
    // spacing the plaintext had.
    m_blobs.insert(compactJson(value), blob);
    return value;
}

void SyncSecretSealer::open(ProfileSnapshot &theirs, const Json &document, const ProfileSnapshot &local) {
    // The document's key, when this device's passphrase derives one that opens its seals.
    std::optional<Key> key;
    if (m_passphrase) {
        const auto kdf = document.find(kKdfKey.toStdString());
        if (kdf != document.end() && kdf->is_object() && textOf(*kdf, "kdf") == QLatin1String(kKdfName)) {
            const std::optional<QByteArray> salt = decodeBase64Strict(textOf(*kdf, "salt"));
            const auto iterations = kdf->find("iterations");
            // The count comes from the document, so it must be one PinHash accepts before it is
            // narrowed to int and spent on the derivation.
            if (salt && iterations != kdf->end() && iterations->is_number_integer() &&
                PinHash::acceptsIterations(double(iterations->get<std::int64_t>()))) {
                Key k;
                k.salt = *salt;
                k.iterations = int(iterations->get<std::int64_t>());
                k.bytes = pbkdf2HmacSha256(m_passphrase->toUtf8(), k.salt, k.iterations);
                key = std::move(k);
            }
        }
    }
    // Together these decide whether the document's key is kept. With three seals of which two open
    // and one does not, both are true: the key is dropped, the remembered blobs are cleared, and
    // the next seal derives a new key.
    bool opened = false;
    bool refused = false;
    auto openSeal = [&](const Json &object) -> std::optional<Json> {
        const auto blob = object.find(kSealedKey.toStdString());
        // No seal or no key sets neither flag; only a failed attempt counts as refused.
        if (blob == object.end() || !key)
            return std::nullopt;
        std::optional<Json> plain = unseal(*blob, *key);
        (plain ? opened : refused) = true;
        return plain;
    };

    const SnapshotSection *localSources = local.section(kSources);
    // Points into the local snapshot, which must stay unchanged during this call. When an id
    // occurs twice, the later source wins.
    QHash<QString, const Json *> localById;
    if (localSources && localSources->value().is_array())
        for (const Json &source : localSources->value())
            if (source.is_object())
                localById.insert(textOf(source, "id"), &source);

    if (const SnapshotSection *sources = theirs.section(kSources); sources && sources->value().is_array()) {
        Json out = Json::array();
        for (const Json &element : sources->value()) {
            if (!element.is_object()) {
                out.push_back(element);
                continue;
            }
            Json source = element;
            const std::optional<Json> plain = openSeal(source);
            // Removed whether or not it opened, so the seal never becomes part of the merged
            // source.
            source.erase(kSealedKey.toStdString());
            const QString id = textOf(source, "id");
            // The id sealed inside must match the visible one, so a blob sitting on the wrong
            // source is not applied; that source takes the local secrets instead.
            if (plain && textOf(*plain, "id") == id) {
                for (auto it = plain->begin(); it != plain->end(); ++it)
                    if (it.key() != "id")
                        source[it.key()] = it.value();
            } else if (const Json *mine = localById.value(id)) {
                fillSourceSecretsFrom(source, *mine);
            }
            out.push_back(canonicalSource(source));
        }
        // Must follow the loop, because `sources` refers to the section that is replaced here.
        replaceSection(theirs, kSources, std::move(out));
    }
    if (const SnapshotSection *proxy = theirs.section(kProxy); proxy && proxy->value().is_object()) {
        Json data = proxy->value();
        const std::optional<Json> plain = openSeal(data);
        data.erase(kSealedKey.toStdString());
        // An opened seal is final even without a password: sealedDocument seals an empty object
        // for an empty one, so clearing the password reaches other devices. Local values step in
        // only when nothing opened and the document shows no password.
        if (plain) {
            data["password"] = plain->contains("password") ? (*plain)["password"] : Json("");
        } else if (const SnapshotSection *mine = local.section(kProxy);
                   mine && textOf(data, "password").isEmpty() && !textOf(mine->value(), "password").isEmpty()) {
            data["password"] = mine->value()["password"];
        }
        replaceSection(theirs, kProxy, canonicalProxy(data));
    }
    // Seals that open keep the document's key, so unchanged secrets seal to the same blobs.
    if (key && opened && !refused)
        m_key = std::move(key);
    else
        m_blobs.clear();
}

Json SyncSecretSealer::sealedDocument(const ProfileSnapshot &wire) {
    Json document = wire.toJson();
    if (Json *sources = mutableSectionData(document, kSources); sources && sources->is_array()) {
        for (Json &source : *sources) {
            if (!source.is_object())
                continue;
            // Taken before the source is overwritten below. With a passphrase a seal is added to
            // each source object, whatever secrets it has.
            const Json secrets = sourceSecrets(source);
            Json hidden = withoutSourceSecrets(source);
            if (m_passphrase)
                hidden[kSealedKey.toStdString()] = seal(secrets);
            source = std::move(hidden);
        }
    }
    if (Json *proxy = mutableSectionData(document, kProxy); proxy && proxy->is_object()) {
        Json plain = Json::object();
        if (!textOf(*proxy, "password").isEmpty()) {
            plain["password"] = (*proxy)["password"];
            (*proxy)["password"] = nullptr;
        }
        if (m_passphrase)
            (*proxy)[kSealedKey.toStdString()] = seal(plain);
    }
    // Must come after the sealing above, because the first seal may be what creates m_key. Without
    // these parameters no other device could derive the key.
    if (m_passphrase && m_key) {
        Json kdf = Json::object();
        kdf["kdf"] = kKdfName;
        kdf["iterations"] = m_key->iterations;
        kdf["salt"] = m_key->salt.toBase64().toStdString();
        document[kKdfKey.toStdString()] = std::move(kdf);
    }
    return document;
}

} // namespace kivo
