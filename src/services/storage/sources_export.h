#pragma once

#include "core/clock.h"
#include "core/date_time.h"
#include "core/enum_names.h"
#include "core/errors.h"
#include "core/json.h"
#include "core/json_read.h"
#include "models/iptv_source.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

// How a sources export carries the sources' secrets: passwords, Plex account
// tokens, addresses with credentials and Stalker MACs.
enum class SourcesSecretsMode { omitted, encrypted, plaintext };
inline constexpr EnumNames<SourcesSecretsMode, 3> kSourcesSecretsModeNames{
    "SourcesSecretsMode", {"omitted", "encrypted", "plaintext"}};

// Sealed secrets that cannot be opened: "Passphrase required", "Unsupported
// KDF", "Invalid secrets payload" or "Wrong passphrase".
class SourcesExportPassphraseException : public UserFacingError {
public:
    using UserFacingError::UserFacingError;
};

// Secrets sealed under a passphrase: PBKDF2-HMAC-SHA256 (120000 iterations
// when sealed here; counts outside PinHash's accepted range are refused)
// and AES-256-GCM; `ciphertext` ends with the 16-byte tag. The sealed content
// maps a source id to its password, "<id>::plexAccount" to its token and
// "<id>::<field>" to each other secret field of the source (addresses with
// credentials, a Stalker MAC; see source_secrets.h).
struct SourcesExportSecrets {
    static inline const QString kKdf = QStringLiteral("pbkdf2-hmac-sha256");
    static inline const QString kPlexAccountSuffix = QStringLiteral("::plexAccount");

    QString kdf = kKdf;
    int iterations = 120000;
    QByteArray salt;
    QByteArray nonce;
    QByteArray ciphertext;

    static QCoro::Task<SourcesExportSecrets> encrypt(StringMap secrets, QString passphrase);
    // Throws SourcesExportPassphraseException.
    QCoro::Task<StringMap> decrypt(QString passphrase) const;
    // Nothing for missing or invalid byte fields, a kdf that is no text, an
    // iteration count that is no number or lies outside the accepted range.
    static std::optional<SourcesExportSecrets> tryFromJson(const Json &json);
    Json toJson() const;
};

// A profile's sources as carried between installations ("kivo-sources",
// schema 1). Sources keep their secrets in memory; unless the mode is
// plaintext, toJson nulls their secret fields and masks the credentials of
// their addresses, as profile sync does.
struct SourcesExportDocument {
    static inline const QString kKind = QStringLiteral("kivo-sources");
    static inline const QString kFileName = QStringLiteral("kivo-sources.json");

    int schema = 1;
    DateTime exportedAt;
    SourcesSecretsMode secretsMode = SourcesSecretsMode::omitted;
    QList<IptvSource> sources;
    std::optional<SourcesExportSecrets> secrets;

    // Encrypted with no secret to seal becomes omitted. Throws UserFacingError
    // "Passphrase required to encrypt source secrets" for a blank passphrase.
    static QCoro::Task<SourcesExportDocument> create(std::optional<QString> passphrase,
                                                     SourcesSecretsMode mode, QList<IptvSource> sources,
                                                     const Clock &clock = Clock::system());
    Json toJson() const;
    // Indented by two spaces.
    QString encode() const;
    // Nothing for text that is not a usable document; never throws.
    static std::optional<SourcesExportDocument> tryDecode(const QString &text);
    // Nothing for an unusable document; "schema", "exportedAt" or
    // "secretsMode" of the wrong JSON kind throws DecodeError.
    static std::optional<SourcesExportDocument> tryFromJson(const Json &json);
    // The sources with their secrets put back. Throws
    // SourcesExportPassphraseException for sealed secrets that cannot be opened.
    QCoro::Task<QList<IptvSource>> materialize(std::optional<QString> passphrase) const;
};

} // namespace kivo
