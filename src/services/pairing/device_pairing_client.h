#pragma once

#include "core/errors.h"
#include "models/sync_settings.h"
#include "services/deep_links/pair_link.h"
#include "services/network/http_client.h"
#include "services/pairing/pairing_payload.h"
#include "services/storage/sources_export.h"
#include "services/storage/sources_import.h"

#include <QList>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stop_token>

namespace kivo {

// A pairing call the other device refused or answered unusably; printed as
// "Bad state: " and the message.
class DevicePairingError : public UserFacingError {
public:
    using UserFacingError::UserFacingError;
    QString printed() const { return QStringLiteral("Bad state: ") + message(); }
};

struct DevicePairSourceInfo {
    QString id;
    QString name;
    // "custom" when the answer gave none.
    QString type;

    // Nothing without an id or a name.
    static std::optional<DevicePairSourceInfo> tryFromJson(const Json &object);
    bool operator==(const DevicePairSourceInfo &) const = default;
};

struct DevicePairSession {
    int sourceCount = 0;
    QList<DevicePairSourceInfo> sources;
    bool syncConfigured = false;
};

struct DevicePairPullResult {
    // Secrets opened: the sources hold their passwords in memory only.
    SourcesExportDocument document;
    std::optional<SyncSettings> syncSettings;
};

struct DevicePairPushResult {
    int count = 0;
    std::optional<PairingSyncApplyResult> sync;
    std::optional<QString> profileName;
    std::optional<QString> syncError;
};

// The phone's side of a pairing server: looks at, pulls and pushes the
// sources of the device a pair link or a typed PIN names. Secrets travel
// sealed under the session's secret both ways.
class DevicePairingClient {
public:
    static constexpr std::chrono::milliseconds kHeadTimeout{20000};

    // Null: a client over Qt's network stack of its own.
    explicit DevicePairingClient(KivoPairRequest request, std::shared_ptr<HttpClient> http = nullptr);
    ~DevicePairingClient();

    const KivoPairRequest &request() const { return m_request; }

    QCoro::Task<DevicePairSession> fetchSession();
    // sourceIds given (even empty): only those.
    QCoro::Task<DevicePairPullResult> pullSources(bool includeSyncSettings = false,
                                                  std::optional<QSet<QString>> sourceIds = std::nullopt);
    QCoro::Task<DevicePairPushResult> pushSources(SourcesExportDocument document, SourcesImportMode mode,
                                                  std::optional<SyncSettings> syncSettings = std::nullopt,
                                                  bool addAsNewProfile = false,
                                                  std::optional<QString> profileName = std::nullopt);
    // Aborts calls in flight; later calls fail.
    void close();

private:
    QCoro::Task<Json> postJson(QString path, Json body);
    // The sealing passphrase: the secret the server checks.
    QString sessionSecret() const { return m_request.authSecret(); }

    KivoPairRequest m_request;
    std::shared_ptr<HttpClient> m_http;
    std::stop_source m_stop;
};

} // namespace kivo
