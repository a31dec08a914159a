// The records a library is built from and answers with: shared lists, its
// options, the sync-worker client of a source and the work snapshot, and the
// services and records the holder names without needing their headers.
#pragma once

#include "core/clock.h"
#include "providers/library/network/library_network.h"
#include "services/network/http_client.h"
#include "services/network/network_settings.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

class AppLocalizations;
class BackgroundActionQueue;
class CastService;
class ConnectivityProbe;
class EpgProgramDb;
class EpgReminderService;
class ForYouRemoteEnricher;
class KivoImageCache;
class LibraryStore;
class LiveChannelDb;
class LocalRecommender;
class ParentalLockProvider;
class PreferenceStore;
class SecureStore;
class SyncClient;
class SyncSchedulerState;
class TmdbLocalDiscovery;
class TorrentStreamService;
class VodCatalogDb;
struct HomeShelfSnapshot;
struct IptvCategory;
struct LibraryState;
struct MediaItem;

// A list shared between readers; "the same list" means the same pointer.
template <typename T> using SharedList = std::shared_ptr<const std::vector<T>>;

template <typename T> SharedList<T> makeSharedList(std::vector<T> items = {}) {
    return std::make_shared<const std::vector<T>>(std::move(items));
}

// A sync-worker client of one source: whether it holds a worker process now,
// and closing it.
class SourceSyncClient {
public:
    virtual ~SourceSyncClient() = default;
    virtual bool hasWorkerProcess() const = 0;
    virtual QCoro::Task<> close() = 0;
};

// The work-state record journalled with UI stalls.
struct LibraryWorkDebugSnapshot {
    QString route;
    QString stallPhase;
    qint64 yieldAgeMs = 0;
    bool foreground = true;
    bool shellActive = true;
    bool thawing = false;
    bool quiet = false;
    QString syncPhase;
    QStringList playlistIds;
    QStringList guideIds;
    QStringList vodIds;
    QStringList liveIds;
    QStringList deepIds;
    std::optional<QString> status;

    QString toLogLine() const;
    // Ids cut to their first 8 characters, sorted.
    static QStringList shortIds(const QSet<QString> &ids);
};

// What the composition root hands a library besides the profile.
struct LibraryProviderOptions {
    Clock *clock = nullptr;           // the system clock when null
    PreferenceStore *prefs = nullptr; // the process-wide stores when null
    SecureStore *secure = nullptr;
    NetworkSettings network = NetworkSettings::fromEnvironment();
    // The 10-foot TV layout is on (the desktop UI is off).
    bool tvLayout = false;
    LibraryClientBuilders clients;
    // The artwork cache (the process-wide one when null): it downloads
    // through the metadata scope client and is throttled until the home
    // reveal settles.
    KivoImageCache *imageCache = nullptr;
    // The guide reminder service (the process-wide one when null).
    EpgReminderService *reminders = nullptr;
    // The serial catalogue sync queue; without it no sync job counts as running.
    const SyncSchedulerState *syncScheduler = nullptr;
    // The sync-worker client of guide and live dump jobs; by default one that
    // starts the running program as the worker.
    std::function<std::shared_ptr<SyncClient>()> guideSyncClient;
    // Registers the stall listener and the stall hints; off in unit tests
    // that run several libraries at once.
    bool watchUiStalls = true;
    // Watches the sync trigger file; development builds only, never otherwise.
    bool agentSyncTrigger = true;
    // The connectivity answers of the network checks (the platform's when null).
    ConnectivityProbe *connectivity = nullptr;
    // Makes the profile's cast service on the library's clock; when unset,
    // one with the host's Cast channel and capabilities.
    std::function<std::unique_ptr<CastService>(Clock &clock)> castService;
};

} // namespace kivo
