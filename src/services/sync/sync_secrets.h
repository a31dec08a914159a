#pragma once

#include "core/json.h"
#include "services/sync/profile_snapshot.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <optional>

namespace kivo {

// Keeps the secrets of synced sections (source passwords, Plex account
// tokens, addresses that carry credentials, a Stalker MAC, the proxy
// password) out of the target's document. With a sync passphrase every
// source object and the proxy settings carry "sealedSecrets" (AES-256-GCM
// under a PBKDF2-HMAC-SHA256 key; the parameters under the document's
// "secretsKdf"); without one the fields are hidden and each device keeps its
// own. Sealing the same text again under the same key gives the same blob,
// so an unchanged merge encodes to the same document. One instance serves
// one run, from one worker task at a time.
class SyncSecretSealer {
public:
    static inline const QString kSealedKey = QStringLiteral("sealedSecrets");
    static inline const QString kKdfKey = QStringLiteral("secretsKdf");

    // A blank passphrase counts as none.
    explicit SyncSecretSealer(std::optional<QString> passphrase);

    bool hasPassphrase() const { return m_passphrase.has_value(); }

    // Puts back, in `theirs`, the secrets sealed in the decoded document
    // `document`; where nothing opens (no passphrase, another one, no seal),
    // the hidden fields take the local values of the same source.
    void open(ProfileSnapshot &theirs, const Json &document, const ProfileSnapshot &local);
    // The document of a wire snapshot with its secrets sealed or hidden.
    Json sealedDocument(const ProfileSnapshot &wire);

    // Whether a source object or the proxy settings hold a secret in clear.
    static bool holdsClearSecret(const Json &sectionData, const QString &sectionName);

private:
    struct Key {
        QByteArray salt;
        int iterations = 0;
        QByteArray bytes;
    };
    const Key &sealingKey();
    Json seal(const Json &plain);
    std::optional<Json> unseal(const Json &blob, const Key &key);

    std::optional<QString> m_passphrase;
    std::optional<Key> m_key;
    // Compact plaintext to the blob that sealed it under m_key.
    QHash<QString, Json> m_blobs;
};

} // namespace kivo
